#pragma once
// The tray icon: the four-bar mark on a 32-unit grid, pulsing from top to bottom while a job runs
// (each bar widens about its centre and brightens in turn, 0.16 s apart, every 1.5 s).

#include <QColor>
#include <QPixmap>
#include <QRectF>

#include <array>

class QPainter;

namespace vesk::RodiraIcon {

struct Bar {
    QRectF rect; // in the drawing's coordinates, y growing downwards
    double radius;
    double opacity;
};

// The four bars drawn into a square of side `side` at time t (seconds since 2001-01-01 UTC).
// At rest (not animating) every bar has full width and opacity.
std::array<Bar, 4> bars(double side, bool animating, double time);

// Fills the bars into rect (its width sets the scale) in the given colour.
void paint(QPainter& painter, const QRectF& rect, bool animating, double time, const QColor& color = Qt::black);

// The icon as a pixmap of side × side pixels.
QPixmap pixmap(int side, bool animating, double time, const QColor& color);

} // namespace vesk::RodiraIcon
