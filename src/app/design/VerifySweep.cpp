/*
 * Draws four stacked capsules whose width and opacity pulse over time. Each paint reads the clock
 * once, and bar() turns that time and the bar's delay into a phase, then an eased intensity, then
 * a rectangle and an opacity. The 16 ms precise timer only requests repaints. It runs from show to
 * hide and starts only when animations are enabled, so otherwise the widget keeps the frame of its
 * last paint.
 */
#include "app/design/VerifySweep.h"

#include "app/design/Animations.h"
#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"

#include <QDateTime>
#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vesk {

double secondsSinceReferenceDate()
{
    constexpr qint64 kReferenceUnixMs = 978307200000LL; // 2001-01-01 00:00:00 UTC
    return double(QDateTime::currentMSecsSinceEpoch() - kReferenceUnixMs) / 1000.0;
}

// Fields in Config order: widths, barHeight, spacing, scale, period in seconds, delays. Each delay
// is 0.16 s after the one before, so each bar lags the bar above it.
VerifySweep::Config VerifySweep::inlinePreset() { return {{15, 19, 16, 20}, 2.5, 2, 1, 1.5, {0, 0.16, 0.32, 0.48}}; }

VerifySweep::Config VerifySweep::large(double scale)
{
    // Scale multiplies only the geometry; period and delays stay the same, so large and inline
    // sweeps pulse at the same rate.
    return {{96, 118, 104, 124}, 14, 11, scale, 1.5, {0, 0.16, 0.32, 0.48}};
}

VerifySweep::VerifySweep(const Config& config, QWidget* parent)
    : QWidget(parent), config_(config), clock_(secondsSinceReferenceDate)
{
    setObjectName(QStringLiteral("verifySweep"));
    timer_.setInterval(16);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    const QSize hint = sizeHint();
    // The minimum size is the full-intensity size, so a layout never clips the widest bar.
    setMinimumSize(hint);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void VerifySweep::setClock(Clock clock)
{
    clock_ = std::move(clock);
    update();
}

double VerifySweep::intensity(double p)
{
    // Raw rises linearly from 0 to 1 over the first 22% of the phase and falls back to 0 over the
    // rest; a quadratic ease-in-out follows. Example: p = 0.055 gives raw 0.25 and 0.125; p = 0.11
    // gives raw 0.5 and 0.5.
    const double raw = p < 0.22 ? p / 0.22 : 1 - (p - 0.22) / 0.78;
    if (raw <= 0) return 0;
    if (raw > 1) return 1;
    if (raw < 0.5) return 2 * raw * raw;
    const double q = 2 - 2 * raw;
    return 1 - q * q / 2;
}

double VerifySweep::phase(double t, double delay, double period)
{
    // The inner fmod is negative when t is less than delay; adding one period and taking fmod
    // again brings it into [0, period). Example: t 0.1, delay 0.32, period 1.5 gives -0.22, then
    // 1.28, then about 0.853.
    return std::fmod(period + std::fmod(t - delay, period), period) / period;
}

VerifySweep::Bar VerifySweep::bar(const Config& c, int i, double t, double widgetWidth)
{
    const std::size_t k = std::size_t(i);
    const double e = intensity(phase(t, c.delays[k], c.period));
    const double h = c.barHeight * c.scale;
    // The width runs from 86% of the configured width at rest to 100% at peak, and the opacity
    // runs from 0.25 to 1.
    const double w = c.widths[k] * c.scale * (0.86 + 0.14 * e);
    const double y = i * (h + c.spacing * c.scale);
    return {QRectF((widgetWidth - w) / 2, y, w, h), 0.25 + 0.75 * e};
}

QSize VerifySweep::sizeHint() const
{
    // Height is four bars and three gaps. Inline: 4 × 2.5 + 3 × 2 = 16 high and 20 wide.
    const double w = *std::max_element(config_.widths.begin(), config_.widths.end()) * config_.scale;
    const double h = 4 * config_.barHeight * config_.scale + 3 * config_.spacing * config_.scale;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void VerifySweep::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto colors = rodira(schemeOf(this));
    const double t = clock_ ? clock_() : 0;
    // Centres the stack vertically. It is clamped to 0 below, so a widget shorter than the hint
    // draws from its top.
    const double top = (height() - sizeHint().height()) / 2.0;
    for (int i = 0; i < 4; ++i) {
        const Bar b = bar(config_, i, t, width());
        p.setOpacity(b.opacity);
        p.fillPath(continuousRoundedRect(b.rect.translated(0, std::max(0.0, top)), b.rect.height() / 2),
                   colors[std::size_t(i)]);
    }
}

void VerifySweep::showEvent(QShowEvent* event)
{
    if (animations::enabled()) timer_.start();
    QWidget::showEvent(event);
}

void VerifySweep::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QWidget::hideEvent(event);
}

void VerifySweep::changeEvent(QEvent* event)
{
    // The rodira colours are read per scheme at paint time, so a scheme change only needs a
    // repaint.
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

} // namespace vesk
