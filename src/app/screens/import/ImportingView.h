#pragma once
// The Import section while a run is going: how many files come in, the progress card with
// pause/resume/cancel, and the speed and time left. Everything follows the model, since the tray
// item controls the same run.
#include <QWidget>

namespace vesk {

class AppState;
class TokenLabel;
class VeskGhostButton;
class VeskProgressBar;

class ImportingView final : public QWidget {
public:
    explicit ImportingView(AppState& state, QWidget* parent = nullptr);
    void refresh();

private:
    AppState& state_;
    TokenLabel* headline_;
    TokenLabel* subtitle_;
    TokenLabel* title_;
    TokenLabel* count_;
    VeskProgressBar* bar_;
    TokenLabel* detail_;
    VeskGhostButton* pause_;
    VeskGhostButton* resume_;
};

} // namespace vesk
