#include "core/platform/ProcessIdentity.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace vesk {

namespace {

std::string firstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot. The command name (field
// 2) is in parentheses and may hold blanks and parentheses itself, so fields are counted after the
// last ")".
std::string startTicks(pid_t pid) {
    const std::string stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int n = 3; n <= 22; ++n)
        if (!(fields >> field)) return {};
    return field;
}

} // namespace

ProcessIdentity ProcessIdentity::current() { return of(::getpid()); }

ProcessIdentity ProcessIdentity::of(pid_t pid) {
    ProcessIdentity identity{pid, {}};
    const std::string boot = firstLine("/proc/sys/kernel/random/boot_id");
    const std::string ticks = startTicks(pid);
    if (!boot.empty() && !ticks.empty()) identity.start = boot + "/" + ticks;
    return identity;
}

bool ProcessIdentity::isRunning() const {
    if (pid <= 0 || start.empty()) return false;
    return of(static_cast<pid_t>(pid)).start == start;
}

} // namespace vesk
