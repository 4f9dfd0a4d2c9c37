/*
 * Draws a capsule progress bar: the track spans the widget's width and the fill covers the clamped
 * fraction of it, both with a radius of half the bar height. setValue keeps the raw value, so
 * value() returns what was given; clamping happens only when painting.
 */
#include "app/design/VeskProgressBar.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"

#include <QPainter>

#include <cmath>

namespace vesk {

VeskProgressBar::VeskProgressBar(double value, Token fill, Token track, double height, QWidget* parent)
    : QWidget(parent), value_(value), fill_(fill), track_(track), height_(height)
{
    setObjectName(QStringLiteral("veskProgressBar"));
    // Rounded up so a fractional bar height is never cut off.
    setFixedHeight(int(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VeskProgressBar::setValue(double value)
{
    value_ = value;
    update();
}

double VeskProgressBar::clampedFraction(double value)
{
    // NaN fails every comparison below, so it has to be caught first; it draws as a full bar.
    if (std::isnan(value)) return 1;
    if (value < 0) return 0;
    if (value >= 1) return 1;
    return value;
}

QSize VeskProgressBar::sizeHint() const { return {120, int(std::ceil(height_))}; }

void VeskProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme s = schemeOf(this);
    const QRectF whole(0, 0, width(), height_);
    const double radius = height_ / 2;
    p.fillPath(continuousRoundedRect(whole, radius), color(track_, s));
    // Example: 0.25 on a bar 200 pixels wide fills 50 pixels; a zero width skips the fill
    // entirely.
    const double w = clampedFraction(value_) * width();
    if (w > 0) p.fillPath(continuousRoundedRect(QRectF(0, 0, w, height_), radius), color(fill_, s));
}

} // namespace vesk
