/*
 * Draws a checkable box from a Look fixed at construction: ticked, it is an accent-filled rounded
 * square with a bold check in the on-accent colour; unticked, an optional fill under a 1.5-pixel
 * ring.
 */
#include "app/design/TickBox.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"

#include <QPainter>

namespace vesk {

TickBox::TickBox(QWidget* parent) : TickBox(Look{}, parent) {}

TickBox::TickBox(const Look& look, QWidget* parent) : QAbstractButton(parent), look_(look)
{
    setCheckable(true);
    // The look cannot change after construction, so the size fixed here stays right.
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    focusRing::track(*this);
}

void TickBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    // The box sits drop pixels down; with the default look it is 19×19 at the origin, and with a
    // drop of 3 the widget is 22 tall.
    const QRectF r(0, look_.drop, look_.side, look_.side);
    if (isChecked()) {
        p.fillPath(continuousRoundedRect(r, look_.radius), color(Token::accent, scheme));
        SymbolIcon::paint(p, r, QStringLiteral("checkmark"), look_.checkSize, color(Token::onAccent, scheme), QFont::Bold);
        // The ticked box takes the focus ring's on-accent form, the unticked one the plain form.
        focusRing::paintOnAccent(p, *this, r, look_.radius);
    } else {
        if (look_.offFill) p.fillPath(continuousRoundedRect(r, look_.radius), color(*look_.offFill, scheme));
        // darkRing replaces ring only in the dark scheme, and only when it is set.
        const Token ring = scheme == ColorScheme::dark && look_.darkRing ? *look_.darkRing : look_.ring;
        p.setPen(QPen(color(ring, scheme), 1.5));
        p.drawPath(insetStrokePath(r, look_.radius, 1.5));
        focusRing::paint(p, *this, r, look_.radius);
    }
}

} // namespace vesk
