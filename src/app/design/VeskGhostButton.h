#pragma once
// A secondary action drawn as an outline: Instrument Sans semibold at the given size in the
// secondary text colour, a 1-pixel chrome border in a 9-radius continuous rounded rectangle.
// Pressed draws at 0.6; a disabled ghost button looks like an enabled one (it only ignores clicks).

#include <QAbstractButton>

namespace vesk {

class VeskGhostButton : public QAbstractButton {
public:
    VeskGhostButton(const QString& text, double size, QWidget* parent = nullptr);

    void setSymbol(const QString& symbolName);

    // 0.6 pressed, 1 otherwise; the enabled flag is not read.
    static double opacity(bool pressed);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    QString symbol_;
};

} // namespace vesk
