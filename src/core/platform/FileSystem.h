#pragma once
// Linux file-system layer of the core: file facts, free space, exclusive create, no-replace
// rename, fsync, and the directory walker that skips hidden entries and package folders.

#include "core/base/Date.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

namespace vesk {
struct MountEntry;
}

namespace vesk::fs {

using Path = std::filesystem::path;

struct FileFacts {
    bool isRegular = false;
    bool isDirectory = false;
    bool isSymlink = false;
    std::int64_t size = 0;
    // None where the file system records none, or its time lies beyond what Date can hold.
    std::optional<Date> birthTime;
    std::optional<Date> modificationTime;
    std::optional<Date> changeTime; // of the inode: any write, rename or time change moves it
    dev_t device = 0;
    ino_t inode = 0;

    // The earlier of birth and modification time: copies get their modification time set to
    // the capture date, and Linux cannot set a birth time.
    std::optional<Date> creationDate() const;
    bool sameFileAs(const FileFacts& other) const { return device == other.device && inode == other.inode; }
};

// lstat-like (a symlink is described, not followed) unless followLinks; none when it fails.
std::optional<FileFacts> stat(const Path& path, bool followLinks = false);
std::optional<FileFacts> stat(const Path& path, bool followLinks, std::error_code& error);

// Like stat, for the entry `name` of a folder held open (openFolder): the kernel resolves one name
// instead of a whole path.
std::optional<FileFacts> statAt(int folderFd, const char* name, bool followLinks = false);
std::optional<FileFacts> statAt(int folderFd, const char* name, bool followLinks, std::error_code& error);

// Free space of the volume holding path: f_bavail * f_frsize; 0 when it cannot be read.
std::int64_t availableBytes(const Path& path);
std::int64_t totalBytes(const Path& path);

// Total (f_blocks * f_frsize) and available (f_bavail * f_frsize) bytes of the volume holding path;
// none when statvfs fails.
struct VolumeCapacity {
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;
};
std::optional<VolumeCapacity> volumeCapacity(const Path& path);

// Whether the drive holding path keeps a file's inode number from one mount to the next. FUSE
// drivers and the kernel's FAT and exFAT number files anew at each mount, so there an inode
// number tells nothing about a file seen before a replug. True when it cannot be read.
bool keepsInodeNumbers(const Path& path);

// Whether copies to the drive holding path may be published over a reservation of their names
// (renameNoReplace): FUSE drives may have neither no-replace renames nor hard links. A publish
// then tells for sure.
bool mayPublishOverReservation(const Path& path);

// An existing directory that this process can create files in (a read-only mount is not).
bool isWritableDirectory(const Path& path);

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept { if (this != &o) { reset(); fd_ = o.release(); } return *this; }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { int f = fd_; fd_ = -1; return f; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens a folder only to look entries up by name (O_PATH); an invalid handle when it fails.
UniqueFd openFolder(const Path& folder);
// Opens for reading (O_CLOEXEC); throws std::system_error.
UniqueFd openForReading(const Path& path);
// O_CREAT|O_EXCL|O_NOFOLLOW|O_WRONLY|O_CLOEXEC with mode 0644; throws std::system_error (EEXIST when taken).
UniqueFd createExclusive(const Path& path, mode_t mode = 0644);

// Creates folder (and the folders it lies in) below root, through root's folder open as rootFd:
// a drive that goes away meanwhile gets them on its own file system, never on the one that now
// holds its mount point. check sees each folder of the chain, open, before anything is made in it,
// and the last one; it throws to refuse one (links in the chain are followed, so a folder may lie
// elsewhere). A folder that is not below root is made by its path and only the last is checked.
void createFoldersBelow(int rootFd, const Path& root, const Path& folder, const std::function<void(int)>& check);

// fsync through the I/O seam; throws std::system_error.
void fsyncFd(int fd);
// Opens the folder and fsyncs it, so a rename or create inside it is durable. Throws std::system_error.
void fsyncDirectory(const Path& folder);
// Creates the folder (mode 0700) and its missing parents when it is missing; returns it.
// Throws std::system_error.
Path ensurePrivateFolder(const Path& folder);

enum class RenameOutcome { renamed, targetExists, crossDevice };
// The one way anything is published under a final name: a rename that never replaces what is
// there. renameat2(RENAME_NOREPLACE); where the file system does not know it, link + unlink; where
// it has no hard links either (FUSE FAT/exFAT drivers), a regular file reserves the final name by
// an exclusive create and is renamed over that reservation, with a hidden marker beside it that
// lets the next run remove a reservation a crash left (removeIfStaleReservation). EXDEV is
// reported as crossDevice (the caller copies instead). Other failures throw std::system_error.
// overReservation, when given, tells whether the third way was taken: such a drive's driver may
// write into a file it published there when its folder is written later (fusefat).
RenameOutcome renameNoReplace(const Path& from, const Path& to, bool* overReservation = nullptr);
// The same by its first two ways only: on a drive that knows neither, nothing is renamed and none
// is returned.
std::optional<RenameOutcome> renameNoReplaceUnreserved(const Path& from, const Path& to);
// Publishes from under the name `to` where a file the caller may replace stands there (replaceable
// tells from its facts; a file it refuses, or anything but a regular file, is kept and
// targetExists returned); where nothing stands there, as renameNoReplace. A file renamed over
// keeps its own time on drives whose rename stamps it. Other failures throw std::system_error.
RenameOutcome renameReplacing(const Path& from, const Path& to,
                              const std::function<bool(const struct ::stat&)>& replaceable);
// The longest name a rename over a reservation serves in full: the FUSE FAT driver loses the
// content of a file with a longer name renamed over a reservation (or has its times set just
// after such a rename), and may then refuse to make another long name in that folder.
constexpr std::size_t kLongestReservedName = 200;

// The hidden marker that stands beside a reservation of `name` for as long as it may exist:
// created (and locked), and its record of the reserved name made durable, before the reservation
// is made; it goes once the file has taken its place.
std::string reservationMarkerName(std::string_view name);
bool isReservationMarkerName(std::string_view name);
// Removes the marker `name` inside the open folder when no live publish holds it and it is ours:
// empty (made, and the crash came before its record) or holding the record of the name it is
// named after. With it goes the reservation it records when that is still provably the one made
// then: an empty regular file no older than the marker (or of the time that records of earlier
// versions hold), within the drive's time step. Anything else under the reserved name (a
// published copy, a user's file), and a user's file that only has a marker's name, is kept.
// A file of the recorded size that was renamed over the reservation gets back the time the record
// gives it, should a kill have left it with the time a driver's rename stamped on it.
// Returns whether the marker went. Never throws.
bool removeIfStaleReservation(int folderFd, std::string_view name);

// Whether the entry `name` inside the open folder is a reservation of its name, live or left by a
// crash: an empty regular file with its marker beside it. It holds no one's file: walks that
// collect media pass it by, and only a run's clean-up (removeIfStaleReservation) removes it.
bool isReservationAt(int folderFd, std::string_view name);
bool isReservation(const Path& file);

// For clean-ups of what a crashed writer left: the regular file `name` inside the open folder,
// opened and locked without waiting; an invalid handle when it is no regular file, a live writer
// holds its lock, or the name no longer leads to the file opened.
UniqueFd lockAbandonedAt(int folderFd, const char* name);
// name is prefix, then digits lower-case hexadecimal digits, then suffix.
bool hasHexForm(std::string_view name, std::string_view prefix, std::size_t digits, std::string_view suffix);

// Sets the modification (and access) time; Linux cannot set a birth time. Throws std::system_error.
void setModificationTime(const Path& path, Date time);

// Hidden: the name starts with ".". Package: a folder whose extension is a known bundle kind.
bool isHiddenName(std::string_view name);
bool isPackageName(std::string_view name);

// One entry seen by the walker.
struct WalkEntry {
    Path path;
    bool isDirectory = false;
    bool isRegular = false;
    bool isSymlink = false;
};

struct WalkOptions {
    bool skipHidden = true;
    bool skipPackages = true;  // the folder is reported but not entered
    bool followSymlinks = false; // links are reported (isSymlink) and never entered
};

// Depth-first walk below root (root itself not reported). visit returns false to stop the walk.
// A folder that cannot be listed is skipped; the walk reports whether everything was listed.
struct WalkResult {
    bool complete = true;  // false when a folder could not be listed or the walk was stopped
    std::vector<Path> unreadable;
};
WalkResult walk(const Path& root, const std::function<bool(const WalkEntry&)>& visit,
                const WalkOptions& options = {}, std::stop_token stop = {});

// The entries directly inside folder (hidden ones skipped when asked), sorted by name.
// Throws std::system_error when the folder cannot be listed.
std::vector<WalkEntry> listDirectory(const Path& folder, bool skipHidden = true);

// One entry of a folder by name alone, for walks that build a path only where they need one.
struct NamedEntry {
    std::string name;
    bool isDirectory = false;
    bool isRegular = false;
    bool isSymlink = false;
};
// The entries directly inside folder (hidden ones skipped when asked), sorted by name.
// Throws std::system_error when the folder cannot be listed.
std::vector<NamedEntry> listNames(const Path& folder, bool skipHidden = true);

// The extension after the last dot of the file name ("" when none), as written.
std::string pathExtension(const Path& path);
std::string pathExtension(std::string_view fileName);
// The file name without its extension.
std::string stem(std::string_view fileName);

// True when inner is outer or lies below it. Both paths are made canonical (links resolved, as far
// as they exist) and compared by whole components, so "/a/lib2" does not lie within "/a/lib".
bool liesWithin(const Path& inner, const Path& outer);
// True when one of the two lies within the other (or they are the same folder).
bool overlaps(const Path& a, const Path& b);
// How folder a stands to folder b, judged by device and inode rather than by path, so a folder
// reached through a bind mount or a link is known as the one it is: the same folder, inside b,
// holding b, or apart (also when either cannot be read).
enum class Nesting { apart, same, inside, holds };
Nesting nesting(const Path& a, const Path& b);

// Both paths lie on one drive: their canonical forms are held by the same mount (the deepest
// mount point of the table that holds them) and stat to the same device. A path that cannot be
// resolved, or a mount table that cannot be read, counts as another drive. procRoot holds
// self/mountinfo.
bool sameDrive(const Path& a, const Path& b, const Path& procRoot = "/proc");
// The same with a table read beforehand (one read for many questions).
bool sameDrive(const Path& a, const Path& b, const std::vector<MountEntry>& table);
// What sameDrive compares of one path: the mount that holds its canonical form and the device it
// stats to; none when the path cannot be resolved or no mount holds it. Two paths are on one drive
// when both have one and they are equal, so a caller with many paths can look each folder up once.
struct DriveOf {
    const MountEntry* mount = nullptr;
    dev_t device = 0;
    friend bool operator==(const DriveOf&, const DriveOf&) = default;
};
std::optional<DriveOf> driveOf(const Path& path, const std::vector<MountEntry>& table);

// Where an open file or folder lies on its file system: the device and its path from that file
// system's own root, whichever mount it was reached through (a bind mount of a folder shows the
// folder it mounts, a link the place it leads to). table is the mount table as last read, read
// again from /proc when the open file's mount is not in it (a mount made since). None when the
// place cannot be told.
struct FileSystemPlace {
    dev_t device = 0;
    Path path; // from the file system's root, "/" for the root itself
};
std::optional<FileSystemPlace> fileSystemPlace(int fd, std::vector<MountEntry>& table);
// Whether inner is outer or lies below it on the same file system, judged by those places.
bool liesWithin(const FileSystemPlace& inner, const FileSystemPlace& outer);

} // namespace vesk::fs
