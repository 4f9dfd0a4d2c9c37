#include "app/design/DashedButton.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/VeskFonts.h"

#include <QPainter>

#include <cmath>

namespace vesk {

DashedButton::DashedButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    focusRing::track(*this);
}

QSize DashedButton::sizeHint() const
{
    const QFont font = veskFont(fonts::sans, 13, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    return {int(std::ceil(metrics.horizontalAdvance(shownText(font, text())) + 30)), int(std::ceil(metrics.height() + 18))};
}

void DashedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    if (isDown()) p.setOpacity(0.6);
    QPen pen(color(Token::chromeBorder, scheme), 1);
    // Dash lengths are in units of the pen width: 4 on, 4 off at width 1.
    pen.setDashPattern({4, 4});
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawPath(insetStrokePath(QRectF(rect()), 9, 1));
    const QFont font = veskFont(fonts::sans, 13, QFont::DemiBold);
    p.setFont(font);
    p.setPen(color(Token::textSecondary, scheme));
    p.drawText(rect(), Qt::AlignCenter, shownText(font, text()));
    focusRing::paint(p, *this, rect(), 9);
}

QString DashedButton::shownText(const QFont& font, const QString& text)
{
    // The full-width plus is missing from the interface font and often from every fallback;
    // a plain plus stands in for it on screen (the button's text keeps the real one).
    const QChar fullWidthPlus(0xFF0B);
    if (text.startsWith(fullWidthPlus) && !QFontMetricsF(font).inFont(fullWidthPlus))
        return QLatin1Char('+') + text.mid(1);
    return text;
}

} // namespace vesk
