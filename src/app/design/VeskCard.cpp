/*
 * Paints a card: it fills a continuous rounded rectangle with the card token, then strokes the
 * border path with the cardBorder token. Both colours are read from the widget's scheme at each
 * paint.
 */
#include "app/design/VeskCard.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"

#include <QPainter>

namespace vesk {

VeskCard::VeskCard(int spacing, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("veskCard"));
    setContentsMargins(spacing, spacing, spacing, spacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void VeskCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme s = schemeOf(this);
    const QRectF r = rect();
    p.fillPath(continuousRoundedRect(r, kRadius), color(Token::card, s));
    QPen pen(color(Token::cardBorder, s), kBorderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // The fill comes first, so the border lies over its edge.
    p.strokePath(insetStrokePath(r, kRadius, kBorderWidth), pen);
}

} // namespace vesk
