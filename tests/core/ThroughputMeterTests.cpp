// Transfer rate and time left over a sliding window.
#include "core/engine/ThroughputMeter.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {
const Date base = dates::fromUnixSeconds(1'000'000'000.0);
Date afterBase(double seconds) {
    return base + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}
} // namespace

TEST(ThroughputMeter, RateAndTimeLeft) {
    ThroughputMeter m(5.0);
    EXPECT_FALSE(m.bytesPerSecond());
    m.record(10'000'000, afterBase(0));
    EXPECT_FALSE(m.bytesPerSecond()); // one sample
    EXPECT_FALSE(m.secondsRemaining(1));
    m.record(30'000'000, afterBase(1));
    EXPECT_DOUBLE_EQ(*m.bytesPerSecond(), 20'000'000.0);
    EXPECT_DOUBLE_EQ(*m.secondsRemaining(70'000'000), 2.0);
    EXPECT_DOUBLE_EQ(*m.secondsRemaining(30'000'000), 0.0);
    EXPECT_DOUBLE_EQ(*m.secondsRemaining(1), 0.0);
    m.reset();
    EXPECT_FALSE(m.bytesPerSecond());

    m.record(0, afterBase(0));
    m.record(5, base + std::chrono::milliseconds(1)); // not more than 1 ms apart
    EXPECT_FALSE(m.bytesPerSecond());
    m.reset();
    m.record(5, afterBase(0));
    m.record(5, afterBase(3)); // no growth
    EXPECT_FALSE(m.bytesPerSecond());
}

TEST(ThroughputMeter, WindowKeepsAtLeastTwoSamples) {
    ThroughputMeter m(5.0);
    m.record(0, afterBase(0));
    m.record(100, afterBase(1));
    m.record(200, afterBase(2));
    m.record(800, afterBase(8));
    // 0 and 1 dropped; 2 survives with 8 although it is older than the window.
    EXPECT_DOUBLE_EQ(*m.bytesPerSecond(), 600.0 / 6.0);

    ThroughputMeter exact(5.0);
    exact.record(0, afterBase(0));
    exact.record(100, afterBase(1));
    exact.record(500, afterBase(5)); // exactly the window after the oldest: kept
    EXPECT_DOUBLE_EQ(*exact.bytesPerSecond(), 100.0);
}
