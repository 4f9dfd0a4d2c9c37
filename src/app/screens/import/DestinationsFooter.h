#pragma once
// The panel under the import review: the libraries the copies go to (tick, mount state, path,
// remove), "＋ Add destination", the model's error text, the copy-mode switch and the import
// button. Mount states are read in refresh(), when a value it shows changes, never while painting.
#include <QWidget>

class QVBoxLayout;
class QHBoxLayout;

namespace vesk {

class AppState;
class FastCopyToggle;
class ImportButton;
class TokenLabel;

class DestinationsFooter final : public QWidget {
public:
    explicit DestinationsFooter(AppState& state, QWidget* parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    TokenLabel* hint_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    TokenLabel* error_;
    FastCopyToggle* toggle_;
    ImportButton* importButton_;
};

} // namespace vesk
