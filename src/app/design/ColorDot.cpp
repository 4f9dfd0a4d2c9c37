/*
 * Paints a fixed-size dot or tile. The colour comes from the callback for the scheme in force at
 * each paint, so it follows scheme changes.
 */
#include "app/design/ColorDot.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"

#include <QPainter>

namespace vesk {

ColorDot::ColorDot(QSizeF size, double radius, std::function<QColor(ColorScheme)> fill, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(std::move(fill))
{
    setFixedSize(size.toSize());
}

void ColorDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = fill_(schemeOf(this));
    // A negative radius draws a plain ellipse filling the rect. A radius of zero or more uses
    // continuous corners.
    if (radius_ < 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
    } else {
        p.fillPath(continuousRoundedRect(QRectF(rect()), radius_), fill);
    }
}

} // namespace vesk
