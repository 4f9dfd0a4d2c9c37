#pragma once
// The verified/fast copy switch: a button that flips AppState.fastCopy and shows the mode the next
// import or backup will use (symbol, word, colour and hover help change together).
#include <QAbstractButton>

namespace vesk {

class AppState;

class FastCopyToggle final : public QAbstractButton {
public:
    explicit FastCopyToggle(AppState& state, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    AppState& state_;
    QString symbol_;
};

} // namespace vesk
