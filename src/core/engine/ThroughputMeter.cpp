/*
 * Samples of (time, running total) sit in a deque; the rate is the total's growth across the kept
 * samples' time span, and time left divides the bytes still due by it.
 */
#include "core/engine/ThroughputMeter.h"

namespace vesk {
namespace {

double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

} // namespace

void ThroughputMeter::record(std::int64_t bytes, Date at) {
    samples_.push_back({at, bytes});
    while (samples_.size() > 2 && secondsBetween(samples_.front().time, at) > window_) samples_.pop_front();
}

std::optional<double> ThroughputMeter::bytesPerSecond() const {
    if (samples_.empty()) return std::nullopt;
    const Sample& oldest = samples_.front();
    const Sample& newest = samples_.back();
    const double span = secondsBetween(oldest.time, newest.time);
    const std::int64_t growth = newest.bytes - oldest.bytes;
    // E.g. 4 MB growth over 2 s gives 2 MB/s; 1 ms or less, or no growth, gives none.
    if (span > 0.001 && growth >= 1) return static_cast<double>(growth) / span;
    return std::nullopt;
}

std::optional<double> ThroughputMeter::secondsRemaining(std::int64_t totalBytes) const {
    const auto rate = bytesPerSecond();
    if (!rate || *rate <= 0) return std::nullopt;
    // A rate implies samples, so back() exists.
    const std::int64_t remaining = totalBytes - samples_.back().bytes;
    if (remaining < 1) return 0.0;
    return static_cast<double>(remaining) / *rate;
}

} // namespace vesk
