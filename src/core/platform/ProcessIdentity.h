#pragma once
// Who a running process is, told apart from a later process that got the same id: the process id
// plus the moment it started, written as "<boot id>/<start in clock ticks since boot>" (from
// /proc). A record of it tells, later, whether that very process still runs.

#include <cstdint>
#include <string>

#include <sys/types.h>

namespace vesk {

struct ProcessIdentity {
    std::int64_t pid = 0;
    std::string start; // empty when it could not be read

    // This process.
    static ProcessIdentity current();
    // The process with this id now running, or an empty start when there is none.
    static ProcessIdentity of(pid_t pid);

    // Whether the process recorded here still runs: the same id, started at the same moment of
    // the same boot. A record without a start is never taken as running.
    bool isRunning() const;

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

} // namespace vesk
