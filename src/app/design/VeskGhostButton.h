#pragma once
// A secondary action drawn as an outline: Instrument Sans semibold at the given size in the
// secondary text colour, a 1-pixel chrome border in a 9-radius continuous rounded rectangle.
// Pressed draws at 0.6; disabled draws at 0.4, so a button that does nothing never looks live.

#include <QAbstractButton>

namespace vesk {

class VeskGhostButton : public QAbstractButton {
public:
    VeskGhostButton(const QString& text, double size, QWidget* parent = nullptr);

    void setSymbol(const QString& symbolName);

    // 0.4 disabled, else 0.6 pressed, else 1.
    static double opacity(bool pressed, bool enabled = true);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    QString symbol_;
};

} // namespace vesk
