/*
 * Turns a long job into the reason given for keeping the computer awake, and a transfer's speed
 * and remaining seconds into progress text.
 */
#include "core/records/LongJob.h"

#include "core/base/FileSize.h"

#include <cmath>

namespace vesk {

std::string keepAwakeReason(LongJob job)
{
    switch (job) {
    case LongJob::import: return "Importing media to your drives";
    case LongJob::mirror: return "Backing up your library";
    }
    // Reached only for a value outside the enumerators; it gives empty text.
    return {};
}

std::string speedText(std::int64_t bytesPerSecond) { return formatFileSize(bytesPerSecond) + "/s"; }

std::string timeLeftText(double seconds)
{
    if (!(seconds >= 2)) return "almost done"; // also NaN
    const double s = std::round(seconds);
    // Seconds are rounded first: 59.4 gives "about 59s left", while 59.6 rounds to 60 and falls
    // through to "about 1 min left".
    if (s <= 59) return "about " + std::to_string(static_cast<long long>(s)) + "s left";
    const auto m = static_cast<long long>(std::round(seconds / 60));
    if (m <= 59) return "about " + std::to_string(m) + " min left";
    // Hours come from the rounded minutes: 5390 s is 90 min, "about 1h 30m left"; 3590 s rounds to
    // 60 min, "about 1h left".
    const long long h = m / 60;
    const long long r = m % 60;
    if (r > 0) return "about " + std::to_string(h) + "h " + std::to_string(r) + "m left";
    return "about " + std::to_string(h) + "h left";
}

} // namespace vesk
