#include "core/records/JobStatus.h"

namespace vesk {

std::string JobStatus::starting() { return "Starting\u2026"; }

std::string JobStatus::file(std::int64_t index, std::int64_t count, const std::string& name)
{
    return "[" + std::to_string(index) + "/" + std::to_string(count) + "] " + name;
}

std::string JobStatus::closing(std::string line, std::int64_t failed, bool cancelled)
{
    if (failed > 0) line += ", " + std::to_string(failed) + " FAILED";
    return cancelled ? "Cancelled \u2014 " + line : line;
}

} // namespace vesk
