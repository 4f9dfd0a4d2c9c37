#pragma once
// The Import section once a run has finished. After a clean run: safe to eject, how many files
// came ashore and one card per library. After a cancelled run or any failed file it says to keep
// the card and shows the model's summary instead, with no per-library cards.
#include <QWidget>

class QHBoxLayout;

namespace vesk {

class AppState;
class TokenLabel;
class VeskGhostButton;

class SafeView final : public QWidget {
public:
    explicit SafeView(AppState& state, QWidget* parent = nullptr);
    void refresh();

private:
    AppState& state_;
    QWidget* badge_;
    TokenLabel* caption_;
    TokenLabel* headline_;
    TokenLabel* sentence_;
    TokenLabel* summary_;
    QWidget* cards_;
    QHBoxLayout* cardsLayout_;
    VeskGhostButton* importMore_;
};

} // namespace vesk
