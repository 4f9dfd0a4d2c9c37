#pragma once
// Rounded rectangles with continuous ("squircle") corners: the curvature eases into the straight
// edges instead of jumping to a circular arc, as the kit's cards, buttons and rows are drawn.

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace vesk {

// A closed path of rect with continuous corners of the given radius. The corner run is about 1.53 ×
// radius along each edge; when the rect is too small for that, the radius shrinks to fit, and a
// radius of half the shorter side or more gives a capsule.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// The same shape inset by half a line width, so a stroke of that width stays inside rect.
QPainterPath insetStrokePath(const QRectF& rect, qreal radius, qreal lineWidth);

// A bordered surface: rect filled with continuous corners, and a 1-pixel border inside its edge.
void paintBorderedSurface(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                          const QColor& border);

} // namespace vesk
