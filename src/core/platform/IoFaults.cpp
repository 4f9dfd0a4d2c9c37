#include "core/platform/IoFaults.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace vesk::io {
namespace {

struct Slot {
    std::atomic<long> calls{0};
    std::atomic<long> failFrom{0}; // 0: disarmed
    std::atomic<long> failCount{0};
    std::atomic<int> errorNumber{0};
};

std::atomic<bool> anyArmed{false};
Slot slots[4];

// True when this call should fail; sets errno.
bool injected(Op op) {
    if (!anyArmed.load(std::memory_order_relaxed)) return false;
    Slot& s = slots[static_cast<int>(op)];
    const long n = s.calls.fetch_add(1) + 1;
    const long from = s.failFrom.load();
    if (from > 0 && n >= from && n < from + s.failCount.load()) {
        errno = s.errorNumber.load();
        return true;
    }
    return false;
}

} // namespace

ssize_t read(int fd, void* buffer, std::size_t count) {
    if (injected(Op::read)) return -1;
    ssize_t r;
    do r = ::read(fd, buffer, count);
    while (r < 0 && errno == EINTR);
    return r;
}

ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
    if (injected(Op::read)) return -1;
    ssize_t r;
    do r = ::pread(fd, buffer, count, offset);
    while (r < 0 && errno == EINTR);
    return r;
}

ssize_t write(int fd, const void* buffer, std::size_t count) {
    if (injected(Op::write)) return -1;
    ssize_t r;
    do r = ::write(fd, buffer, count);
    while (r < 0 && errno == EINTR);
    return r;
}

int fsync(int fd) {
    if (injected(Op::fsync)) return -1;
    int r;
    do r = ::fsync(fd);
    while (r < 0 && errno == EINTR);
    return r;
}

DIR* opendir(const char* path) {
    if (injected(Op::list)) return nullptr;
    return ::opendir(path);
}

bool writeAll(int fd, const void* buffer, std::size_t count) {
    const char* p = static_cast<const char*>(buffer);
    while (count > 0) {
        const ssize_t w = write(fd, p, count);
        if (w < 0) return false;
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        count -= static_cast<std::size_t>(w);
    }
    return true;
}

void Faults::failNth(Op op, long nth, int errorNumber, long count) {
    Slot& s = slots[static_cast<int>(op)];
    s.calls = 0;
    s.errorNumber = errorNumber;
    s.failCount = count;
    s.failFrom = nth;
    anyArmed = true;
}

void Faults::reset() {
    anyArmed = false;
    for (auto& s : slots) {
        s.calls = 0;
        s.failFrom = 0;
        s.failCount = 0;
        s.errorNumber = 0;
    }
}

long Faults::calls(Op op) { return slots[static_cast<int>(op)].calls.load(); }

} // namespace vesk::io
