#pragma once
// The one filled call to action of a view: Instrument Sans 14.5 semibold on the accent colour in an
// 11-radius continuous rounded rectangle, dimmed while pressed and when disabled.

#include <QAbstractButton>

namespace vesk {

class VeskPrimaryButton : public QAbstractButton {
public:
    explicit VeskPrimaryButton(const QString& text, QWidget* parent = nullptr);

    // Optional symbol before the text.
    void setSymbol(const QString& symbolName);

    // 1 at rest, 0.85 pressed, 0.45 disabled (pressed or not).
    static double opacity(bool enabled, bool pressed);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

} // namespace vesk
