/*
 * Paints its text centred in one font and token colour, with the plain focus ring over it; its
 * size is the text's extent plus a small margin.
 */
#include "app/design/TextButton.h"

#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"

#include <QPainter>

#include <cmath>

namespace vesk {

TextButton::TextButton(const QString& text, const QFont& font, Token token, QWidget* parent)
    : QAbstractButton(parent), font_(font), token_(token)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    focusRing::track(*this);
}

QSize TextButton::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    // The advance and height are rounded up, then 2 and 4 pixels are added, so an advance of 57.3
    // gives a width of 60.
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2, int(std::ceil(metrics.height())) + 4};
}

void TextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The opacity also covers the ring drawn after the text.
    if (isDown()) p.setOpacity(0.6);
    p.setFont(font_);
    p.setPen(color(token_, schemeOf(this)));
    p.drawText(rect(), Qt::AlignCenter, text());
    focusRing::paint(p, *this, rect(), focusRing::kPlainRadius);
}

} // namespace vesk
