#pragma once
// Transfer rate and time left of a running job, over a sliding window of readings of the job's
// running byte total.

#include "core/base/Date.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace vesk {

class ThroughputMeter {
public:
    explicit ThroughputMeter(double windowSeconds) : window_(windowSeconds) {}

    void reset() { samples_.clear(); }

    // Records the running total at a moment; readings older than the window are dropped, but
    // the two newest always stay.
    void record(std::int64_t bytes, Date at);

    // Bytes per second between the oldest and newest reading; none when they are 1 ms or less
    // apart or the total did not grow.
    std::optional<double> bytesPerSecond() const;

    // Seconds until totalBytes at the current rate; 0 when nothing is left; none without a rate.
    std::optional<double> secondsRemaining(std::int64_t totalBytes) const;

    double window() const { return window_; }

private:
    struct Sample {
        Date time;
        std::int64_t bytes;
    };
    std::deque<Sample> samples_;
    double window_;
};

} // namespace vesk
