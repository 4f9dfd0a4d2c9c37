/*
 * Paints a rounded rectangle behind its children from a Look: a fill, then an optional border
 * stroked inside the edge. The token colours are resolved from the widget's scheme at each paint,
 * so a scheme change needs only a repaint. Named factories build the card look and the surface
 * look.
 */
#include "app/design/RoundedPanel.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"

#include <QPainter>

namespace vesk {

namespace {

// The token's colour with its alpha replaced, not multiplied.
QColor tinted(Token token, double alpha, ColorScheme scheme)
{
    QColor c = color(token, scheme);
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

RoundedPanel::RoundedPanel(Look look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {}

// Differs from the Look constructor only in its object name and an expanding horizontal policy.
RoundedPanel::RoundedPanel(Card, QWidget* parent) : RoundedPanel(cardLook(), parent)
{
    setObjectName(QStringLiteral("veskCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

RoundedPanel* RoundedPanel::card(QWidget* parent) { return new RoundedPanel(Card{}, parent); }

RoundedPanel* RoundedPanel::surface(Token fill, qreal radius, QWidget* parent)
{
    return new RoundedPanel(surfaceLook(fill, radius), parent);
}

RoundedPanel::Look RoundedPanel::cardLook()
{
    Look look{Token::card, 1, Token::cardBorder, 1, kCardRadius, 1, {}};
    look.join = Qt::MiterJoin;
    return look;
}

RoundedPanel::Look RoundedPanel::surfaceLook(Token fill, qreal radius)
{
    return {fill, 1, Token::cardBorder, 1, radius, 1, {}};
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto scheme = schemeOf(this);
    const QRectF r(rect());
    // A negative radius makes a capsule: a panel 30 high gets a radius of 15.
    const qreal radius = look_.radius < 0 ? r.height() / 2 : look_.radius;
    if (look_.fill) p.fillPath(continuousRoundedRect(r, radius), tinted(*look_.fill, look_.fillAlpha, scheme));
    if (!look_.border) return;
    QPen pen(tinted(*look_.border, look_.borderAlpha, scheme), look_.lineWidth);
    pen.setJoinStyle(look_.join);
    if (!look_.dashes.isEmpty()) {
        // Qt counts dash lengths in pen widths.
        QVector<qreal> pattern;
        // Dash lengths are given in points: with a 2-wide line, {4, 2} becomes {2, 1} pen widths.
        for (qreal d : look_.dashes) pattern << d / look_.lineWidth;
        pen.setDashPattern(pattern);
    }
    p.strokePath(insetStrokePath(r, radius, look_.lineWidth), pen);
}

} // namespace vesk
