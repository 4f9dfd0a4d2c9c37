/*
 * Paints a bordered surface in its fill token's colour, with the card-border colour and the radius
 * given at construction. The colours are looked up on each paint, so they follow a change of
 * scheme.
 */
#include "app/design/VeskSurface.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"

#include <QPainter>

namespace vesk {

VeskSurface::VeskSurface(Token fill, double radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

void VeskSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme s = schemeOf(this);
    paintBorderedSurface(p, rect(), radius_, color(fill_, s), color(Token::cardBorder, s));
}

} // namespace vesk
