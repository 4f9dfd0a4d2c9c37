/*
 * Draws a label in the onAccent colour on an accent-filled rounded rectangle whose corner radius
 * is half its shorter side, giving a capsule, or a circle when the widget is square. An empty size
 * is replaced by the text's ceiled advance and height plus padding. For example, an advance of 7.3
 * and a height of 15.2 with the default 16 × 4 padding give 24 × 20.
 */
#include "app/design/AccentBadge.h"

#include "app/design/Scheme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vesk {

AccentBadge::AccentBadge(const QString& text, const QFont& font, QSize size, QWidget* parent, QSize padding)
    : QWidget(parent), text_(text), font_(font)
{
    if (size.isEmpty()) {
        const QFontMetricsF m(font_);
        size = QSize(int(std::ceil(m.horizontalAdvance(text_))) + padding.width(),
                     int(std::ceil(m.height())) + padding.height());
    }
    setFixedSize(size);
}

void AccentBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Colours are looked up at each paint, so the badge follows a change of scheme.
    const ColorScheme s = schemeOf(this);
    p.setPen(Qt::NoPen);
    p.setBrush(color(Token::accent, s));
    const qreal r = std::min(width(), height()) / 2.0;
    p.drawRoundedRect(QRectF(rect()), r, r);
    p.setFont(font_);
    p.setPen(color(Token::onAccent, s));
    p.drawText(rect(), Qt::AlignCenter, text_);
}

} // namespace vesk
