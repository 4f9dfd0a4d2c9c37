#pragma once
// The status line of a running copy or re-organise: "Starting…" until the first file, then the
// file at hand with its place in the run; the closing line of a run that returned; and what a plan
// says while another job writes into its libraries.
#include <cstdint>
#include <string>

namespace vesk {

struct JobStatus {
    // "Starting…"
    static std::string starting();
    // "[3/120] IMG_0003.JPG"
    static std::string file(std::int64_t index, std::int64_t count, const std::string& name);
    // line, then ", F FAILED" when files failed, led by "Cancelled — " after a cancel, so a
    // cancelled or partly failed run never reads like a finished one.
    static std::string closing(std::string line, std::int64_t failed, bool cancelled);
    // "“A” is being written by an import — the plan is worked out again when it ends" (byJob: "an
    // import", "a backup", …).
    static std::string beingWritten(const std::string& library, const std::string& byJob);
};

} // namespace vesk
