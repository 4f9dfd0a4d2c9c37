/*
 * Computes the icon's four bars on a 32-unit grid scaled to the requested side and draws them as
 * rounded rectangles. While animating, each bar's width and opacity follow the same pulse, shifted
 * by that bar's delay; at rest both stay at full value. paint and pixmap both go through bars.
 */
#include "app/shell/RodiraIcon.h"

#include <QPainter>

#include <cmath>

namespace vesk::RodiraIcon {
namespace {

struct BarShape {
    double x, y, width, height, delay;
};
constexpr std::array<BarShape, 4> kBars = {{
    {8, 4, 16, 4, 0},
    {6, 11, 20, 4, 0.16},
    {7, 18, 17, 4, 0.32},
    {5, 25, 22, 4, 0.48},
}};
constexpr double kPeriod = 1.5;

double eased(double p)
{
    // The pulse rises over the first 22% of the period and falls over the rest, each leg eased
    // quadratically in and out. Both p = 0.11 and p = 0.61 give r = 0.5 and a value of 0.5.
    const double r = p < 0.22 ? p / 0.22 : 1 - (p - 0.22) / 0.78;
    if (r <= 0) return 0;
    if (r > 1) return 1;
    if (r < 0.5) return 2 * r * r;
    return 1 - (2 - 2 * r) * (2 - 2 * r) / 2;
}

} // namespace

std::array<Bar, 4> bars(double side, bool animating, double time)
{
    // One grid unit; 32 units span the side.
    const double s = side * 0.03125;
    std::array<Bar, 4> out{};
    for (std::size_t i = 0; i < kBars.size(); ++i) {
        const BarShape& b = kBars[i];
        double k = 1, a = 1;
        if (animating) {
            // The second fmod keeps the phase in [0, 1.5) for times before a bar's delay: time 0
            // with delay 0.16 gives −0.16, then 1.34.
            const double u = std::fmod(std::fmod(time - b.delay, kPeriod) + kPeriod, kPeriod);
            const double e = eased(u / kPeriod);
            k = 0.86 + 0.14 * e;
            a = 0.25 + 0.75 * e;
        }
        // Narrows the bar about its own centre: at side 32 the top bar with k 0.86 is 13.76 wide
        // from x 9.12, still centred at 16. A radius of half the height gives round ends.
        const double left = s * (b.x + b.width / 2) - s * b.width * k / 2;
        out[i] = {QRectF(left, s * b.y, s * b.width * k, s * b.height), s * b.height / 2, a};
    }
    return out;
}

void paint(QPainter& painter, const QRectF& rect, bool animating, double time, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Bar& b : bars(rect.width(), animating, time)) {
        QColor c = color;
        c.setAlphaF(float(color.alphaF() * b.opacity));
        painter.setBrush(c);
        painter.drawRoundedRect(b.rect.translated(rect.topLeft()), b.radius, b.radius);
    }
    painter.restore();
}

QPixmap pixmap(int side, bool animating, double time, const QColor& color)
{
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, side, side), animating, time, color);
    return pm;
}

} // namespace vesk::RodiraIcon
