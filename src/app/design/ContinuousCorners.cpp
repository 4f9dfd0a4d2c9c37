/*
 * Builds rounded-rectangle paths whose corners are each made of three cubic segments, plus an
 * inset variant for strokes and a fill-then-border helper that uses both. Degenerate cases fall
 * back to Qt shapes: an empty rect gives an empty path, a non-positive radius gives a plain rect,
 * and a radius of half the shorter side or more gives Qt's circular capsule.
 */
#include "app/design/ContinuousCorners.h"

#include <QPainter>

#include <algorithm>

namespace vesk {
namespace {

// Bézier coefficients of a continuous corner, in units of the radius, measured from the corner.
constexpr qreal kRun = 1.52866483;
constexpr qreal kA = 1.08849296, kB = 0.86840694, kC = 0.63149399, kD = 0.07491100;
constexpr qreal kE = 0.37282401, kF = 0.16906001;

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const qreal shorter = std::min(rect.width(), rect.height());
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    if (radius >= shorter / 2) {
        const qreal r = shorter / 2;
        path.addRoundedRect(rect, r, r);
        return path;
    }
    // Keep the corner runs inside the edges; shrink the radius when they would overlap.
    const qreal r = std::min(radius, shorter / 2 / kRun);
    const qreal l = rect.left(), t = rect.top(), rt = rect.right(), b = rect.bottom();

    // The path starts where the top-left corner run ends and goes clockwise. Each corner's three
    // cubics are mirrored from the top-right one by flipping signs on x, y or both.
    path.moveTo(l + kRun * r, t);
    path.lineTo(rt - kRun * r, t);
    path.cubicTo(rt - kA * r, t, rt - kB * r, t, rt - kC * r, t + kD * r);
    path.cubicTo(rt - kE * r, t + kF * r, rt - kF * r, t + kE * r, rt - kD * r, t + kC * r);
    path.cubicTo(rt, t + kB * r, rt, t + kA * r, rt, t + kRun * r);
    path.lineTo(rt, b - kRun * r);
    path.cubicTo(rt, b - kA * r, rt, b - kB * r, rt - kD * r, b - kC * r);
    path.cubicTo(rt - kF * r, b - kE * r, rt - kE * r, b - kF * r, rt - kC * r, b - kD * r);
    path.cubicTo(rt - kB * r, b, rt - kA * r, b, rt - kRun * r, b);
    path.lineTo(l + kRun * r, b);
    path.cubicTo(l + kA * r, b, l + kB * r, b, l + kC * r, b - kD * r);
    path.cubicTo(l + kE * r, b - kF * r, l + kF * r, b - kE * r, l + kD * r, b - kC * r);
    path.cubicTo(l, b - kB * r, l, b - kA * r, l, b - kRun * r);
    path.lineTo(l, t + kRun * r);
    path.cubicTo(l, t + kA * r, l, t + kB * r, l + kD * r, t + kC * r);
    path.cubicTo(l + kF * r, t + kE * r, l + kE * r, t + kF * r, l + kC * r, t + kD * r);
    path.cubicTo(l + kB * r, t, l + kA * r, t, l + kRun * r, t);
    path.closeSubpath();
    return path;
}

QPainterPath insetStrokePath(const QRectF& rect, qreal radius, qreal lineWidth)
{
    const qreal h = lineWidth / 2;
    // For example, with a line width of 1, a 0..100 rect becomes 0.5..99.5 and radius 8 becomes
    // 7.5. The radius never drops below 0.
    return continuousRoundedRect(rect.adjusted(h, h, -h, -h), std::max<qreal>(0, radius - h));
}

void paintBorderedSurface(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                          const QColor& border)
{
    // The fill uses the full rect and the border its 1-pixel inset, so the stroke lies on the
    // fill's edge without spilling past it.
    painter.fillPath(continuousRoundedRect(rect, radius), fill);
    painter.strokePath(insetStrokePath(rect, radius, 1), QPen(border, 1));
}

} // namespace vesk
