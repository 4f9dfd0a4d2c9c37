#pragma once
// The I/O seam. Code that must survive read, write, fsync and naming failures calls these
// wrappers instead of the system calls, so tests can make the n-th call of one kind fail (or run
// something just before it, as another process might).
// With no fault armed they are the plain system calls.

#include <cstddef>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

namespace vesk::io {

// rename replaces its target; renameNoReplace is renameat2 with RENAME_NOREPLACE.
// stat covers every look-up of a file's facts (fs::stat, fs::statAt).
enum class Op { read, write, fsync, list, rename, renameNoReplace, link, unlink, stat };

ssize_t read(int fd, void* buffer, std::size_t count);
ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset);
ssize_t write(int fd, const void* buffer, std::size_t count);
int fsync(int fd);
// Makes everything written to the file system holding fd durable (counted as Op::fsync).
int syncfs(int fd);
// Opens a folder for listing (Op::list).
DIR* opendir(const char* path);
// Opens the folder name inside the open folder dirfd for listing, never through a symbolic link
// (Op::list).
DIR* opendirAt(int dirfd, const char* name);
int rename(const char* from, const char* to);
int renameNoReplace(const char* from, const char* to);
int link(const char* from, const char* to);
int unlink(const char* path);
// statx(2) (Op::stat).
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buffer);
// statfs(2), never failed nor counted; a drive shown as FUSE (Faults::showAsFuse) reports the FUSE type.
int statfs(const char* path, struct statfs* buffer);

// Writes every byte or fails; returns false with errno set.
bool writeAll(int fd, const void* buffer, std::size_t count);

// Test control: from now on the nth call (1-based) of op fails with errorNumber.
// count > 1 makes that many consecutive calls fail. Counting starts when armed.
struct Faults {
    static void failNth(Op op, long nth, int errorNumber, long count = 1);
    // The nth call of op (read or write) goes through with the first byte of its data flipped,
    // as a failing medium or cable might.
    static void corruptNth(Op op, long nth);
    // The nth read returns 0 without reading, as a reader that ends before the file does.
    static void endNth(Op op, long nth);
    // The nth call of op first runs action (on the calling thread), then goes through: for
    // tests that must make something happen at an exact point of a copy.
    static void onNth(Op op, long nth, std::function<void()> action);
    // Every call of op first runs action, on its own thread, calls on several threads at once
    // included (so the action must be safe to run so).
    static void onEach(Op op, std::function<void()> action);
    // Inside such an action: the descriptor of the call (read, write, fsync), else -1.
    static int descriptor();
    // Inside such an action: the new name of the call (rename, renameNoReplace, link) or the folder
    // opened by path for listing (opendir), else empty.
    static std::string target();
    // From now on every read of a descriptor opened for direct I/O (O_DIRECT) fails with
    // errorNumber, as drivers that refuse direct reads do; other reads go through (and are not
    // counted as calls of Op::read).
    static void failDirectReads(int errorNumber);
    // From now on every look-up of the facts of an entry with this name (Op::stat, the last
    // component of the path) fails with errorNumber, as a damaged inode does; other look-ups go
    // through and are counted as usual.
    static void failStatOf(std::string name, int errorNumber);
    // From now on the drive of every path at or below folder reports itself as FUSE (io::statfs),
    // as a FAT stick mounted through a FUSE driver does.
    static void showAsFuse(std::string folder);
    static void reset();
    static long calls(Op op); // calls seen since the last arm or reset
};

// Arms a fault for the lifetime of the object and resets on scope exit.
class ScopedFault {
public:
    ScopedFault(Op op, long nth, int errorNumber, long count = 1) { Faults::failNth(op, nth, errorNumber, count); }
    struct Corrupt {};
    ScopedFault(Corrupt, Op op, long nth) { Faults::corruptNth(op, nth); }
    ~ScopedFault() { Faults::reset(); }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
};

} // namespace vesk::io
