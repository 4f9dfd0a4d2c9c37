/*
 * Formats the status lines of a running job; closing() marks a finished run's line so that
 * failures and a cancel show.
 */
#include "core/records/JobStatus.h"

namespace vesk {

std::string JobStatus::starting() { return "Starting\u2026"; }

std::string JobStatus::file(std::int64_t index, std::int64_t count, const std::string& name)
{
    return "[" + std::to_string(index) + "/" + std::to_string(count) + "] " + name;
}

std::string JobStatus::closing(std::string line, std::int64_t failed, bool cancelled)
{
    // The failures are appended before the cancel prefix goes on: "Copied 120 files" with 3 failed
    // and a cancel becomes "Cancelled — Copied 120 files, 3 FAILED".
    if (failed > 0) line += ", " + std::to_string(failed) + " FAILED";
    return cancelled ? "Cancelled \u2014 " + line : line;
}

std::string JobStatus::beingWritten(const std::string& library, const std::string& byJob)
{
    return "\u201C" + library + "\u201D is being written by " + byJob + " \u2014 the plan is worked out again when it ends";
}

} // namespace vesk
