#pragma once
// The long jobs that hold the computer awake while they run, what the system is told of them, and
// the words of their progress: speed and time left.
#include <cstdint>
#include <string>

namespace vesk {

enum class LongJob { import, mirror };

// Why the computer stays awake while the job runs: "Importing media to your drives".
std::string keepAwakeReason(LongJob job);

// "38.1 MB/s".
std::string speedText(std::int64_t bytesPerSecond);
// "about 8 min left", "about 1h 30m left"; "almost done" under two seconds (and for NaN).
std::string timeLeftText(double seconds);

} // namespace vesk
