/*
 * Draws a drive symbol. geometry derives the body outline and the light from a width alone. The
 * constructor fixes the widget to that width and 0.72 of it, rounded up, and paintEvent centres
 * the frame, strokes the body and fills the light in the tint.
 */
#include "app/screens/backup/DriveGlyph.h"

#include "app/design/ContinuousCorners.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace vesk {

DriveGlyph::Geometry DriveGlyph::geometry(qreal width)
{
    Geometry g;
    g.height = 0.72 * width;
    // Width 20 gives height 14.4, line width 1.9, corner radius 5.76, and a light of diameter 3.23
    // centred at (5.7, 8.7).
    g.lineWidth = std::max(0.095 * width, 1.4);
    g.body = continuousRoundedRect(QRectF(0, 0, width, g.height), 0.4 * g.height);
    const qreal s = g.lineWidth;
    const qreal diameter = 1.7 * s;
    const QPointF centre(3 * s, g.height - 3 * s);
    g.light.addEllipse(centre, diameter / 2, diameter / 2);
    return g;
}

DriveGlyph::DriveGlyph(QColor tint, qreal width, QWidget* parent) : QWidget(parent), tint_(tint), width_(width)
{
    setFixedSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(0.72 * width)));
    setAttribute(Qt::WA_TranslucentBackground);
}

void DriveGlyph::paintEvent(QPaintEvent*)
{
    const auto g = geometry(width_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // This centres the unrounded frame inside the rounded-up widget size.
    p.translate((width() - width_) / 2.0, (height() - g.height) / 2.0);
    p.setPen(QPen(tint_, g.lineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(g.body);
    p.setPen(Qt::NoPen);
    p.setBrush(tint_);
    p.drawPath(g.light);
}

} // namespace vesk
