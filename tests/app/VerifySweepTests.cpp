/*
 * Tests VerifySweep, a four-bar pulsing animation. It covers the intensity curve over a cycle's
 * phase, how phase and a bar's delay map a time to width and opacity, the sizes of the large and
 * inline presets, and the widget's painting and ticking. The static functions take the time
 * explicitly, so most checks need no clock or widget.
 */
#include "KitTestSupport.h"

#include "app/design/Animations.h"
#include "app/design/Scheme.h"
#include "app/design/VerifySweep.h"

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;

TEST(VerifySweep, IntensityTable)
{
    // Intensity rises from 0 to 1 over the first 0.22 of the cycle and falls back through 0.805.
    // At phase 1.0 it is 0 again.
    const double p[] = {0, 0.055, 0.11, 0.165, 0.22, 0.415, 0.61, 0.805};
    const double e[] = {0, 0.125, 0.5, 0.875, 1, 0.875, 0.5, 0.125};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(VerifySweep::intensity(p[i]), e[i], 1e-9) << p[i];
        // A time of p × 1.5 with delay 0 lands on phase p. Width scales from 86% to 100%, and
        // opacity from 0.25 to 1, with intensity.
        const VerifySweep::Bar b = VerifySweep::bar({{100, 100, 100, 100}, 10, 0, 1, 1.5, {0, 0, 0, 0}}, 0, p[i] * 1.5, 100);
        EXPECT_NEAR(b.rect.width(), 100 * (0.86 + 0.14 * e[i]), 1e-6);
        EXPECT_NEAR(b.opacity, 0.25 + 0.75 * e[i], 1e-9);
    }
    EXPECT_EQ(VerifySweep::intensity(1.0), 0);
}

TEST(VerifySweep, PhaseStaysInRangeBeforeTheDelayAndPeaks033sAfterIt)
{
    // Negative times, times before the 0.48 delay and a very large time all wrap into [0, 1).
    for (double t : {-3.7, -0.01, 0.0, 0.47, 1e9 + 0.3}) {
        const double p = VerifySweep::phase(t, 0.48, 1.5);
        EXPECT_GE(p, 0);
        EXPECT_LT(p, 1);
    }
    const auto c = VerifySweep::large(1);
    // 1500 is 1000 periods of 1.5 s, so t0 sits at the start of bar 2's cycle, where the bar is
    // dimmest.
    const double t0 = 1500.0 + 0.32; // at bar 2's delay, modulo the period
    const auto dim = VerifySweep::bar(c, 2, t0, 200);
    EXPECT_NEAR(dim.opacity, 0.25, 1e-9);
    EXPECT_NEAR(dim.rect.width(), 104 * 0.86, 1e-6);
    // 0.33 s later the phase is 0.33 / 1.5 = 0.22, the peak of the intensity table.
    const auto bright = VerifySweep::bar(c, 2, t0 + 0.33, 200);
    EXPECT_NEAR(bright.opacity, 1, 1e-9);
    EXPECT_NEAR(bright.rect.width(), 104, 1e-6);
}

TEST(VerifySweep, SizesAtHalfScaleAndInlinePreset)
{
    // The bar's delay plus 0.33 s puts bar i at its peak, where its width and opacity are full.
    auto atRest = [](const VerifySweep::Config& c, int i) { return VerifySweep::bar(c, i, c.delays[std::size_t(i)] + 0.33, 300); };
    const auto large = VerifySweep::large(0.5);
    const double widths[] = {48, 59, 52, 62};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(atRest(large, i).rect.width(), widths[i], 1e-9);
        EXPECT_NEAR(atRest(large, i).rect.height(), 7, 1e-9);
        // Bars are centred in the 300-wide area passed to bar().
        EXPECT_NEAR(atRest(large, i).rect.center().x(), 150, 1e-9);
    }
    EXPECT_NEAR(atRest(large, 1).rect.top() - atRest(large, 0).rect.bottom(), 5.5, 1e-9);
    const auto in = VerifySweep::inlinePreset();
    const double inlineWidths[] = {15, 19, 16, 20};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(atRest(in, i).rect.width(), inlineWidths[i], 1e-9);
    EXPECT_NEAR(atRest(in, 0).rect.height(), 2.5, 1e-9);
    EXPECT_NEAR(atRest(in, 1).rect.top() - atRest(in, 0).rect.bottom(), 2, 1e-9);
}

TEST(VerifySweep, DrawsLayerColoursOfTheSchemeAndTicksOnlyWhileVisible)
{
    QWidget window;
    applyScheme(&window, ColorScheme::dark);
    auto* sweep = new VerifySweep(VerifySweep::large(1), &window);
    // A fixed clock at 0.33 s keeps the top bar at peak brightness for the grab.
    sweep->setClock([] { return 0.33; }); // top bar at full brightness
    sweep->resize(sweep->sizeHint());
    window.resize(200, 100);
    const QImage img = sweep->grab().toImage();
    // The top bar's pixel takes the scheme's first rodira colour.
    EXPECT_TRUE(test::near(img.pixelColor(sweep->width() / 2, 7), rodira(ColorScheme::dark)[0]));

    // Ticking needs animations enabled and the sweep actually visible. Hiding either the sweep or
    // its window stops it. Animations are switched off again at the end so later tests do not
    // inherit them.
    animations::setEnabled(true);
    window.show();
    EXPECT_TRUE(sweep->isTicking());
    sweep->hide();
    EXPECT_FALSE(sweep->isTicking());
    sweep->show();
    EXPECT_TRUE(sweep->isTicking());
    window.hide();
    EXPECT_FALSE(sweep->isTicking());
    animations::setEnabled(false);
}
} // namespace VESK_UNITY_ID
