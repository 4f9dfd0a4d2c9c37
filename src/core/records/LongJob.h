#pragma once
// The long jobs that hold the computer awake while they run, and what the system is told of them.
#include <string>

namespace vesk {

enum class LongJob { import, mirror };

// Why the computer stays awake while the job runs: "Importing media to your drives".
std::string keepAwakeReason(LongJob job);

} // namespace vesk
