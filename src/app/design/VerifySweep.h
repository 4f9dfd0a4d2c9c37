#pragma once
// The animated indicator of four stacked capsules in the logo's layer colours that brighten and
// widen in turn from top to bottom. Its look is a pure function of the clock, so two indicators
// with the same configuration pulse in step; it ticks (about 60 times a second) only while visible.

#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

namespace vesk {

class VerifySweep : public QWidget {
public:
    struct Config {
        std::array<double, 4> widths;
        double barHeight;
        double spacing;
        double scale;
        double period;
        std::array<double, 4> delays;
    };

    // Seconds since 2001-01-01 00:00:00 UTC.
    using Clock = std::function<double()>;

    static Config inlinePreset();
    static Config large(double scale);

    explicit VerifySweep(const Config& config, QWidget* parent = nullptr);

    void setClock(Clock clock);
    const Config& config() const { return config_; }
    bool isTicking() const { return timer_.isActive(); }

    // Brightness 0…1 of a phase 0…1: a quick rise over the first 22%, a slow fall, eased.
    static double intensity(double phase);
    // Phase 0 ≤ p < 1 of a bar with the given delay at time t, for any t.
    static double phase(double t, double delay, double period);

    struct Bar {
        QRectF rect; // in widget coordinates, already stretched about its centre
        double opacity;
    };
    // Bar i as drawn at time t in a widget of the given width.
    static Bar bar(const Config& config, int i, double t, double widgetWidth);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Config config_;
    Clock clock_;
    QTimer timer_;
};

// Seconds since 2001-01-01 00:00:00 UTC, now.
double secondsSinceReferenceDate();

} // namespace vesk
