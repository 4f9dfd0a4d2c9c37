/*
 * Wraps the read, write, fsync, listing, naming and look-up system calls so tests can arm faults
 * per operation kind. Each wrapper asks injected() for its operation's slot: that counts the call,
 * may first run a test's action on the calling thread, and tells it to fail, corrupt its data or
 * end a read. Arming sets one slot and raises anyArmed, and reset clears all of them. Until
 * something is armed, every wrapper takes one relaxed load and then makes the plain call.
 */
#include "core/platform/IoFaults.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace vesk::io {
namespace {

// Per-operation state, all atomic so wrappers on several threads can count and check it without a
// lock; only the action itself is guarded by actionMutex.
struct Slot {
    std::atomic<long> calls{0};
    std::atomic<long> failFrom{0}; // 0: disarmed
    std::atomic<long> failCount{0};
    std::atomic<int> errorNumber{0};
    std::atomic<bool> corrupt{false}; // the call goes through with its data changed
    std::atomic<bool> end{false};     // a read returns 0 at once
    std::atomic<long> actionAt{0};    // 0: none
    std::atomic<bool> actionEach{false}; // the action runs at every call
};

enum class Action { none, fail, corrupt, end };

// One slot per Op, which holds only while stat stays the last enumerator.
constexpr int kOps = static_cast<int>(Op::stat) + 1;

std::atomic<bool> anyArmed{false};
Slot slots[kOps];
std::atomic<int> directReadError{0}; // 0: direct reads go through
std::atomic<int> statFaultError{0};  // 0: no entry's look-up fails by name
std::string statFaultName;           // under actionMutex
std::atomic<bool> fuseShown{false};
std::string fuseFolder;              // under actionMutex: shown as FUSE at and below
std::mutex actionMutex;
std::function<void()> actions[kOps];
// Thread-local, so an action sees the descriptor and target of the call that ran it, even with
// calls on other threads at once.
thread_local int actionDescriptor = -1;         // the call's descriptor while its action runs
thread_local const char* actionTarget = nullptr; // the call's new name while its action runs

// What to do with this call (on descriptor fd, -1 for none; naming the path target, or none); sets
// errno for a failure.
Action injected(Op op, int fd = -1, const char* target = nullptr) {
    if (!anyArmed.load(std::memory_order_relaxed)) return Action::none;
    Slot& s = slots[static_cast<int>(op)];
    // Calls are numbered from 1 since arming: the first call after failNth sees n == 1.
    const long n = s.calls.fetch_add(1) + 1;
    const bool each = s.actionEach.load();
    if (each || s.actionAt.load() == n) {
        std::function<void()> action;
        {
            std::lock_guard lock(actionMutex);
            // An action for every call is copied so it stays for the next one; an nth-call action
            // is moved out, so it runs once. It runs after the lock is released, so an action may
            // itself call wrappers or arm faults.
            if (each) action = actions[static_cast<int>(op)];
            else action = std::move(actions[static_cast<int>(op)]);
        }
        if (action) {
            actionDescriptor = fd;
            actionTarget = target;
            action();
            actionDescriptor = -1;
            actionTarget = nullptr;
        }
    }
    const long from = s.failFrom.load();
    // The failing window is [from, from + count): with failFrom 3 and failCount 2, calls 3 and 4
    // are faulted and call 5 goes through. Corrupt wins over end, and end over a plain failure.
    if (from > 0 && n >= from && n < from + s.failCount.load()) {
        if (s.corrupt.load()) return Action::corrupt;
        if (s.end.load()) return Action::end;
        errno = s.errorNumber.load();
        return Action::fail;
    }
    return Action::none;
}

// A read of fd refused because fd was opened for direct I/O; sets errno.
bool directReadRefused(int fd) {
    // Checked before injected(), so a refused direct read is not counted as a call of Op::read.
    // When fcntl cannot read the flags, the read goes through.
    if (!anyArmed.load(std::memory_order_relaxed)) return false;
    const int error = directReadError.load();
    if (error == 0) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || !(flags & O_DIRECT)) return false;
    errno = error;
    return true;
}

} // namespace

ssize_t read(int fd, void* buffer, std::size_t count) {
    if (directReadRefused(fd)) return -1;
    const Action action = injected(Op::read, fd);
    if (action == Action::fail) return -1;
    if (action == Action::end) return 0;
    ssize_t r;
    do r = ::read(fd, buffer, count);
    while (r < 0 && errno == EINTR);
    // Only a read that returned bytes is corrupted: the lowest bit of the first byte is flipped
    // after the real read.
    if (action == Action::corrupt && r > 0) static_cast<unsigned char*>(buffer)[0] ^= 1;
    return r;
}

ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
    if (directReadRefused(fd)) return -1;
    const Action action = injected(Op::read, fd);
    if (action == Action::fail) return -1;
    if (action == Action::end) return 0;
    ssize_t r;
    do r = ::pread(fd, buffer, count, offset);
    while (r < 0 && errno == EINTR);
    if (action == Action::corrupt && r > 0) static_cast<unsigned char*>(buffer)[0] ^= 1;
    return r;
}

ssize_t write(int fd, const void* buffer, std::size_t count) {
    const Action action = injected(Op::write, fd);
    if (action == Action::fail) return -1;
    std::vector<unsigned char> changed;
    // The change is made on a private copy, so the caller's buffer is left as it was while the
    // bytes written differ in their first byte.
    if (action == Action::corrupt && count > 0) {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        changed.assign(bytes, bytes + count);
        changed[0] ^= 1;
        buffer = changed.data();
    }
    ssize_t r;
    do r = ::write(fd, buffer, count);
    while (r < 0 && errno == EINTR);
    return r;
}

int fsync(int fd) {
    if (injected(Op::fsync, fd) == Action::fail) return -1;
    int r;
    do r = ::fsync(fd);
    while (r < 0 && errno == EINTR);
    return r;
}

int syncfs(int fd) {
    // Counted under Op::fsync, so failNth(Op::fsync, …) covers both fsync and syncfs calls in one
    // sequence.
    if (injected(Op::fsync, fd) == Action::fail) return -1;
    return ::syncfs(fd);
}

DIR* opendir(const char* path) {
    if (injected(Op::list, -1, path) == Action::fail) return nullptr;
    return ::opendir(path);
}

DIR* opendirAt(int dirfd, const char* name) {
    // No target is passed, so Faults::target() is empty inside an action run by this call.
    if (injected(Op::list) == Action::fail) return nullptr;
    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    // On fdopendir failure the descriptor is closed, but the errno from fdopendir is kept for the
    // caller.
    if (!dir) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return dir;
}

int rename(const char* from, const char* to) {
    if (injected(Op::rename, -1, to) == Action::fail) return -1;
    return ::rename(from, to);
}

int renameNoReplace(const char* from, const char* to) {
    if (injected(Op::renameNoReplace, -1, to) == Action::fail) return -1;
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int link(const char* from, const char* to) {
    if (injected(Op::link, -1, to) == Action::fail) return -1;
    return ::link(from, to);
}

int unlink(const char* path) {
    if (injected(Op::unlink) == Action::fail) return -1;
    return ::unlink(path);
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buffer) {
    // The call is counted before the name check, so a look-up refused by name still counts as a
    // call of Op::stat.
    if (injected(Op::stat) == Action::fail) return -1;
    if (statFaultError.load(std::memory_order_relaxed) != 0 && anyArmed.load(std::memory_order_relaxed)) {
        const std::string_view text(path);
        const auto slash = text.rfind('/');
        // Only the last component is compared: with a path "dir/x.jpg" and a failing name "x.jpg",
        // the look-up fails.
        const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
        std::lock_guard lock(actionMutex);
        if (name == statFaultName) {
            errno = statFaultError.load();
            return -1;
        }
    }
    return ::statx(dirfd, path, flags, mask, buffer);
}

int statfs(const char* path, struct statfs* buffer) {
    const int result = ::statfs(path, buffer);
    if (result == 0 && fuseShown.load(std::memory_order_relaxed) && anyArmed.load(std::memory_order_relaxed)) {
        const std::string_view text(path);
        std::lock_guard lock(actionMutex);
        // The folder matches on whole components: a folder "/m/a" covers "/m/a" and "/m/a/b" but
        // not "/m/ab".
        if (text.starts_with(fuseFolder) && (text.size() == fuseFolder.size() || text[fuseFolder.size()] == '/'))
            buffer->f_type = 0x65735546;
    }
    return result;
}

bool writeAll(int fd, const void* buffer, std::size_t count) {
    const char* p = static_cast<const char*>(buffer);
    while (count > 0) {
        // Goes through the seam's write, so armed write faults also hit each partial write of this
        // loop.
        const ssize_t w = write(fd, p, count);
        if (w < 0) return false;
        // A write of 0 bytes would never finish the loop, so it is reported as EIO.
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
    // The call count restarts here, so nth counts from this arming. Action settings of the slot
    // are left as they are.
    s.calls = 0;
    s.errorNumber = errorNumber;
    s.failCount = count;
    s.corrupt = false;
    s.end = false;
    // failFrom is stored after the fields it depends on, since a nonzero failFrom is what makes
    // injected() start faulting.
    s.failFrom = nth;
    anyArmed = true;
}

void Faults::corruptNth(Op op, long nth) {
    Slot& s = slots[static_cast<int>(op)];
    s.calls = 0;
    // Only the single nth call is corrupted.
    s.failCount = 1;
    s.corrupt = true;
    s.end = false;
    s.failFrom = nth;
    anyArmed = true;
}

void Faults::endNth(Op op, long nth) {
    Slot& s = slots[static_cast<int>(op)];
    s.calls = 0;
    s.failCount = 1;
    s.corrupt = false;
    s.end = true;
    s.failFrom = nth;
    anyArmed = true;
}

void Faults::onNth(Op op, long nth, std::function<void()> action) {
    Slot& s = slots[static_cast<int>(op)];
    {
        std::lock_guard lock(actionMutex);
        // The action is stored before actionAt, so a call that matches nth finds it in place.
        actions[static_cast<int>(op)] = std::move(action);
    }
    s.calls = 0;
    s.actionEach = false;
    s.actionAt = nth;
    anyArmed = true;
}

void Faults::onEach(Op op, std::function<void()> action) {
    Slot& s = slots[static_cast<int>(op)];
    {
        std::lock_guard lock(actionMutex);
        actions[static_cast<int>(op)] = std::move(action);
    }
    s.calls = 0;
    s.actionAt = 0;
    s.actionEach = true;
    anyArmed = true;
}

int Faults::descriptor() {
    return actionDescriptor;
}

std::string Faults::target() {
    return actionTarget ? std::string(actionTarget) : std::string();
}

void Faults::failStatOf(std::string name, int errorNumber) {
    {
        std::lock_guard lock(actionMutex);
        statFaultName = std::move(name);
    }
    statFaultError = errorNumber;
    anyArmed = true;
}

void Faults::showAsFuse(std::string folder) {
    {
        std::lock_guard lock(actionMutex);
        fuseFolder = std::move(folder);
    }
    fuseShown = true;
    anyArmed = true;
}

void Faults::failDirectReads(int errorNumber) {
    directReadError = errorNumber;
    anyArmed = true;
}

void Faults::reset() {
    // Cleared first so wrappers return to the fast path while the slots are emptied. The stored
    // stat-fault name and FUSE folder stay, but their flags are off.
    anyArmed = false;
    directReadError = 0;
    statFaultError = 0;
    fuseShown = false;
    {
        std::lock_guard lock(actionMutex);
        for (auto& a : actions) a = nullptr;
    }
    for (auto& s : slots) {
        s.calls = 0;
        s.failFrom = 0;
        s.failCount = 0;
        s.errorNumber = 0;
        s.corrupt = false;
        s.end = false;
        s.actionAt = 0;
        s.actionEach = false;
    }
}

// Counts only calls made while something was armed: with nothing armed, injected() returns before
// counting.
long Faults::calls(Op op) { return slots[static_cast<int>(op)].calls.load(); }

} // namespace vesk::io
