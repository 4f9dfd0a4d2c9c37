#include "core/platform/FileSystem.h"

#include "core/base/Hashing.h"
#include "core/platform/IoFaults.h"
#include "core/platform/MountTable.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <memory>
#include <sys/sysmacros.h>
#include <cerrno>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <span>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vesk::fs {
namespace {

std::system_error sysError(int err, const std::string& what) {
    return std::system_error(err, std::generic_category(), what);
}

// A file time as a Date, or none when Date cannot hold it (the nanosecond count would overflow,
// about the years before 1678 and after 2261): such a time is no date, never a wrapped one.
std::optional<Date> fromTimestamp(std::int64_t sec, std::uint32_t nsec) {
    using Seconds = std::chrono::duration<std::int64_t>;
    constexpr std::int64_t kPerSecond = Date::duration(Seconds(1)).count();
    constexpr std::int64_t kMaxSeconds = Date::duration::max().count() / kPerSecond - 1;
    constexpr std::int64_t kMinSeconds = Date::duration::min().count() / kPerSecond + 1;
    if (sec > kMaxSeconds || sec < kMinSeconds || nsec >= 1000000000u) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(Seconds(sec)) +
                std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(nsec)));
}

} // namespace

std::optional<Date> FileFacts::creationDate() const {
    if (birthTime && (!modificationTime || *birthTime < *modificationTime)) return birthTime;
    return modificationTime;
}

std::optional<FileFacts> stat(const Path& path, bool followLinks) {
    std::error_code ec;
    return stat(path, followLinks, ec);
}

namespace {

std::optional<FileFacts> statxAt(int dirFd, const char* path, bool followLinks, std::error_code& error) {
    struct statx sx {};
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    if (io::statx(dirFd, path, flags, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME | STATX_INO,
                  &sx) != 0) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    error.clear();
    FileFacts f;
    f.isRegular = S_ISREG(sx.stx_mode);
    f.isDirectory = S_ISDIR(sx.stx_mode);
    f.isSymlink = S_ISLNK(sx.stx_mode);
    f.size = static_cast<std::int64_t>(sx.stx_size);
    f.modificationTime = fromTimestamp(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    if (sx.stx_mask & STATX_CTIME) f.changeTime = fromTimestamp(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
    if (sx.stx_mask & STATX_BTIME) f.birthTime = fromTimestamp(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    f.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    f.inode = sx.stx_ino;
    return f;
}

} // namespace

std::optional<FileFacts> stat(const Path& path, bool followLinks, std::error_code& error) {
    return statxAt(AT_FDCWD, path.c_str(), followLinks, error);
}

std::optional<FileFacts> statAt(int folderFd, const char* name, bool followLinks) {
    std::error_code ec;
    return statxAt(folderFd, name, followLinks, ec);
}

std::optional<FileFacts> statAt(int folderFd, const char* name, bool followLinks, std::error_code& error) {
    return statxAt(folderFd, name, followLinks, error);
}

UniqueFd openFolder(const Path& folder) {
    return UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

std::optional<VolumeCapacity> volumeCapacity(const Path& path) {
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
    const auto blockSize = static_cast<std::int64_t>(sv.f_frsize);
    return VolumeCapacity{static_cast<std::int64_t>(sv.f_blocks) * blockSize,
                          static_cast<std::int64_t>(sv.f_bavail) * blockSize};
}

bool keepsInodeNumbers(const Path& path) {
    // FUSE drivers, and the kernel's FAT and exFAT, number files afresh at each mount.
    constexpr decltype(statfs::f_type) kRenumbering[] = {0x65735546 /* fuse */, 0x4d44 /* msdos, vfat */,
                                                         0x2011BAB0 /* exfat */};
    struct statfs drive {};
    if (io::statfs(path.c_str(), &drive) != 0) return true;
    return std::find(std::begin(kRenumbering), std::end(kRenumbering), drive.f_type) == std::end(kRenumbering);
}

bool mayPublishOverReservation(const Path& path) {
    struct statfs drive {};
    return io::statfs(path.c_str(), &drive) == 0 && drive.f_type == 0x65735546; // FUSE
}

std::int64_t availableBytes(const Path& path) {
    const auto capacity = volumeCapacity(path);
    return capacity ? capacity->availableBytes : 0;
}

std::int64_t totalBytes(const Path& path) {
    const auto capacity = volumeCapacity(path);
    return capacity ? capacity->totalBytes : 0;
}

bool isWritableDirectory(const Path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // access() reports EROFS for a read-only mount even to root.
    return ::access(path.c_str(), W_OK | X_OK) == 0;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

UniqueFd openForReading(const Path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw sysError(errno, "open " + path.string());
    return UniqueFd(fd);
}

UniqueFd createExclusive(const Path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) throw sysError(errno, "create " + path.string());
    return UniqueFd(fd);
}

void fsyncFd(int fd) {
    if (io::fsync(fd) != 0) throw sysError(errno, "fsync");
}

Path ensurePrivateFolder(const Path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return folder;
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (ec) throw std::system_error(ec, "create " + folder.parent_path().string());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "create " + folder.string());
    return folder;
}

void fsyncDirectory(const Path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw sysError(errno, "open folder " + folder.string());
    UniqueFd owned(fd);
    fsyncFd(fd);
}

namespace {

constexpr std::string_view kMarkerPrefix = ".vesk-";
constexpr std::string_view kMarkerSuffix = ".reserve";
constexpr std::size_t kMarkerDigits = 16;
// FAT keeps modification times in steps of two seconds.
constexpr std::int64_t kTimeSlack = 2;

// What a marker records, written before the reservation is made: the reserved name, then the
// modification time (seconds, nanoseconds) and size of the file to be renamed over it, so that
// the next run gives that file its own time back should a kill come between the rename and the
// setting of its time on a drive whose rename stamps it. (Markers of earlier versions hold the
// name alone, or the name and the reservation's modification time on a second line.)
constexpr std::string_view kMovedTag = "moved ";

std::string markerRecord(std::string_view name, const struct stat& moving) {
    return std::string(name) + "\n" + std::string(kMovedTag) + std::to_string(moving.st_mtim.tv_sec) + " " +
           std::to_string(moving.st_mtim.tv_nsec) + " " + std::to_string(moving.st_size) + "\n";
}

struct MarkerRecord {
    std::string name;
    std::optional<std::int64_t> seconds; // the reservation's time, in records that hold one
    struct Moved {
        struct timespec time {};
        std::int64_t size = 0;
    };
    std::optional<Moved> moved; // the file to be renamed over the reservation, in records that hold it
};

// The whole text as a decimal integer (a leading "-" allowed).
std::optional<std::int64_t> integerOf(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || text.front() == '+')
        return std::nullopt;
    return value;
}

// "moved <seconds> <nanoseconds> <size>".
std::optional<MarkerRecord::Moved> parseMoved(std::string_view line) {
    if (!line.starts_with(kMovedTag)) return std::nullopt;
    line.remove_prefix(kMovedTag.size());
    std::vector<std::int64_t> fields;
    for (std::size_t at = 0; fields.size() < 3;) {
        const auto space = line.find(' ', at);
        const auto value = integerOf(line.substr(at, space == std::string_view::npos ? space : space - at));
        if (!value) return std::nullopt;
        fields.push_back(*value);
        if (space == std::string_view::npos) break;
        at = space + 1;
    }
    if (fields.size() != 3 || fields[1] < 0 || fields[1] >= 1'000'000'000 || fields[2] < 0) return std::nullopt;
    MarkerRecord::Moved moved;
    moved.time.tv_sec = static_cast<time_t>(fields[0]);
    moved.time.tv_nsec = static_cast<long>(fields[1]);
    moved.size = fields[2];
    return moved;
}

// The record in text for the marker named entry: the name must be the one the marker is named
// after (a name may hold a line break, so every reading is tried against it).
std::optional<MarkerRecord> parseMarkerRecord(std::string_view text, std::string_view entry) {
    if (!text.ends_with('\n')) return std::nullopt;
    text.remove_suffix(1);
    const auto cut = text.rfind('\n');
    if (cut != std::string_view::npos && cut != 0 && cut + 1 != text.size()) {
        const std::string_view name = text.substr(0, cut), last = text.substr(cut + 1);
        if (reservationMarkerName(name) == entry) {
            if (auto moved = parseMoved(last)) return MarkerRecord{std::string(name), std::nullopt, std::move(moved)};
            if (last.size() <= 19 && last.find_first_not_of("-0123456789") == std::string_view::npos)
                if (const auto seconds = integerOf(last)) return MarkerRecord{std::string(name), seconds, std::nullopt};
        }
    }
    if (!text.empty() && reservationMarkerName(text) == entry) return MarkerRecord{std::string(text), std::nullopt, std::nullopt};
    return std::nullopt;
}

// The reservation `name` inside folderFd is still the empty file made as `made`.
bool stillReservation(int folderFd, const std::string& name, const struct stat& made) {
    struct stat named {};
    return ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode) &&
           named.st_dev == made.st_dev && named.st_ino == made.st_ino && named.st_size == 0;
}

// Sets the access and modification times of `name` inside folderFd (AT_FDCWD: a path) so that
// they read back through this mount as `wanted`, within the drive's time step. FAT keeps local
// wall-clock time with no zone, and FUSE FAT drivers convert through their own TZ on one way only
// (fusefat reads back a set time shifted by the zone's offset); the kernel's drivers and exFAT
// ones return what was set. So the correction comes from what the mount reads back: a shift of
// whole quarter-hours is taken off and the time set again, until it reads back right (a second
// round serves a daylight-saving change between the two times). A time the drive cannot store
// (FAT keeps the years 1980 to 2107; fusefat wraps the others round) is clamped into those years,
// and of the times tried the one that reads back closest to `wanted` is the one left set.
// Returns utimensat's errno, or 0.
int setTimesReadingBack(int folderFd, const char* name, struct timespec wanted, int flags) {
    constexpr std::int64_t kNs = 1'000'000'000;
    constexpr std::int64_t kQuarterHour = 900 * kNs;
    constexpr std::int64_t kStep = kTimeSlack * kNs;
    constexpr std::int64_t kLargestShift = 26 * 3600 * kNs; // zone offsets, twice over DST
    // FAT's years, a day inside either end: a wall-clock time there is storable in every zone.
    constexpr std::int64_t kFatEarliest = 315'619'200 * kNs;   // 1980-01-02 00:00:00 UTC
    constexpr std::int64_t kFatLatest = 4'354'473'600 * kNs;   // 2107-12-30 00:00:00 UTC
    const auto ns = [](const struct timespec& t) { return std::int64_t(t.tv_sec) * kNs + t.tv_nsec; };
    const auto spec = [](std::int64_t n) {
        struct timespec t {};
        t.tv_sec = static_cast<time_t>(n >= 0 ? n / kNs : -((-n + kNs - 1) / kNs));
        t.tv_nsec = static_cast<long>(n - std::int64_t(t.tv_sec) * kNs);
        return t;
    };
    const auto setTo = [&](const struct timespec& t) {
        const struct timespec times[2] = {t, t};
        return ::utimensat(folderFd, name, times, flags) != 0 ? errno : 0;
    };
    // Times whose nanosecond count would overflow are set as they are.
    const bool inRange = wanted.tv_sec > -9'000'000'000 && wanted.tv_sec < 9'000'000'000;
    struct timespec set = wanted;
    struct timespec best = wanted;
    std::int64_t bestDistance = -1; // of best's read-back from wanted; -1 before the first
    std::int64_t goal = ns(wanted); // what the corrections aim at: wanted, or where it was clamped
    bool clamped = false;
    for (int round = 0; round < 4; ++round) {
        if (const int err = setTo(set)) return err;
        struct stat st {};
        if (!inRange || ::fstatat(folderFd, name, &st, flags & AT_SYMLINK_NOFOLLOW) != 0) return 0;
        const std::int64_t distance = std::llabs(ns(st.st_mtim) - ns(wanted));
        // A correction never leaves a time further from the one asked for than one tried before.
        if (bestDistance >= 0 && distance >= bestDistance) return setTo(best);
        best = set;
        bestDistance = distance;
        if (std::llabs(ns(st.st_mtim) - goal) <= kStep) return 0;
        const std::int64_t off = ns(st.st_mtim) - goal;
        if (std::llabs(off) > kLargestShift) {
            // Not a zone's shift: a time outside FAT's years that the drive stored wrapped round.
            const std::int64_t at = ns(wanted);
            if (clamped || (at >= kFatEarliest && at <= kFatLatest)) return 0;
            clamped = true;
            goal = at < kFatEarliest ? kFatEarliest : kFatLatest;
            set = spec(goal);
            bestDistance = std::numeric_limits<std::int64_t>::max();
            continue;
        }
        const std::int64_t quarters = (off + (off >= 0 ? kQuarterHour / 2 : -kQuarterHour / 2)) / kQuarterHour;
        // Only a zone's shift is taken off; any other difference is the drive's own.
        if (quarters == 0 || std::llabs(off - quarters * kQuarterHour) > kStep) return 0;
        set = spec(ns(set) - quarters * kQuarterHour);
    }
    return 0;
}

// The third way to publish: for file systems with neither RENAME_NOREPLACE nor hard links.
RenameOutcome renameOverReservation(const Path& from, const Path& to, int linkError) {
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) throw sysError(errno, "rename " + from.string());
    // Only a file can take a file's place.
    if (!S_ISREG(source.st_mode)) throw sysError(linkError, "link " + from.string());
    const Path folder = to.has_parent_path() ? to.parent_path() : Path(".");
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) throw sysError(errno, "open folder " + folder.string());
    const std::string name = to.filename().native();
    const std::string markerName = reservationMarkerName(name);

    // The marker comes first and stays locked throughout: another publish of this name waits for
    // nothing and is told the name is taken; a marker a crash left is cleared once.
    UniqueFd marker;
    for (int attempt = 0; attempt < 4 && !marker; ++attempt) {
        const int fd = ::openat(folderFd.get(), markerName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int err = errno;
            if (err == EEXIST && removeIfStaleReservation(folderFd.get(), markerName)) continue;
            if (err == EEXIST) return RenameOutcome::targetExists;
            throw sysError(err, "create " + (folder / markerName).string());
        }
        marker.reset(fd);
        ::flock(fd, LOCK_EX);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0) marker.reset(); // taken for a crashed one's
    }
    if (!marker) return RenameOutcome::targetExists;
    // Closed before it goes: a FUSE driver keeps a file removed while open under a hidden name
    // of its own until it is closed, one more write into the folder (which the FAT driver may
    // put into a file published there).
    const auto dropMarker = [&] {
        marker.reset();
        ::unlinkat(folderFd.get(), markerName.c_str(), 0);
    };

    // The proof that a reservation of this name is ours, durable before the reservation exists:
    // no kill leaves an empty file at the name without a marker that names it.
    const std::string record = markerRecord(name, source);
    if (!io::writeAll(marker.get(), record.data(), record.size()) || io::fsync(marker.get()) != 0 ||
        io::fsync(folderFd.get()) != 0) {
        const int err = errno;
        dropMarker();
        throw sysError(err, "reserve " + to.string());
    }

    const int reservedFd = ::openat(folderFd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (reservedFd < 0) {
        const int err = errno;
        dropMarker();
        if (err == EEXIST) return RenameOutcome::targetExists;
        if (err == EXDEV) return RenameOutcome::crossDevice;
        throw sysError(err, "create " + to.string());
    }
    UniqueFd reservation(reservedFd);
    struct stat made {};
    const auto giveUp = [&](int err, const std::string& what) -> RenameOutcome {
        if (stillReservation(folderFd.get(), name, made)) ::unlinkat(folderFd.get(), name.c_str(), 0);
        dropMarker();
        throw sysError(err, what);
    };
    if (::fstat(reservedFd, &made) != 0) {
        const int err = errno;
        ::unlinkat(folderFd.get(), name.c_str(), 0); // just made, empty
        dropMarker();
        throw sysError(err, "create " + to.string());
    }
    // Closed before anything is renamed over it: a FUSE driver keeps a file replaced while open
    // under a hidden name of its own until it is closed, more writes into the folder (which the
    // FAT driver may put into a file published there).
    reservation.reset();
    // Renamed over only while it is still the empty file made here.
    if (!stillReservation(folderFd.get(), name, made)) {
        dropMarker();
        return RenameOutcome::targetExists;
    }
    if (io::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        if (err != EXDEV) return giveUp(err, "rename " + from.string());
        if (stillReservation(folderFd.get(), name, made)) ::unlinkat(folderFd.get(), name.c_str(), 0);
        dropMarker();
        return RenameOutcome::crossDevice;
    }
    // Some drivers (fusefat) stamp a renamed file with the time of the rename: it keeps its own
    // (a longer name keeps the stamp, see kLongestReservedName).
    struct stat renamed {};
    if (::fstatat(folderFd.get(), name.c_str(), &renamed, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(renamed.st_mode) &&
        renamed.st_size == source.st_size && name.size() <= kLongestReservedName &&
        (renamed.st_mtim.tv_sec != source.st_mtim.tv_sec || renamed.st_mtim.tv_nsec != source.st_mtim.tv_nsec)) {
        // The staged file's time as this mount reads it back: set as it stands, a driver that
        // shifts what is set would shift it once more.
        setTimesReadingBack(folderFd.get(), name.c_str(), source.st_mtim, AT_SYMLINK_NOFOLLOW);
    }
    // The file is durable under its name before the marker goes; should that fail, the marker
    // stays and the next run finds a non-empty file there and keeps it.
    if (io::fsync(folderFd.get()) == 0) dropMarker();
    return RenameOutcome::renamed;
}

} // namespace

std::string reservationMarkerName(std::string_view name) {
    const std::string digest = Hashing::sha256(std::as_bytes(std::span(name.data(), name.size())));
    return std::string(kMarkerPrefix) + digest.substr(0, kMarkerDigits) + std::string(kMarkerSuffix);
}

bool hasHexForm(std::string_view name, std::string_view prefix, std::size_t digits, std::string_view suffix) {
    if (name.size() != prefix.size() + digits + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    for (char c : name.substr(prefix.size(), digits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool isReservationMarkerName(std::string_view name) {
    return hasHexForm(name, kMarkerPrefix, kMarkerDigits, kMarkerSuffix);
}

bool isReservationAt(int folderFd, std::string_view name) {
    const std::string entry(name);
    struct stat st {};
    if (::fstatat(folderFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
        return false;
    const std::string marker = reservationMarkerName(name);
    return ::fstatat(folderFd, marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool isReservation(const Path& file) {
    const UniqueFd folder = openFolder(file.has_parent_path() ? file.parent_path() : Path("."));
    return folder && isReservationAt(folder.get(), file.filename().native());
}

UniqueFd lockAbandonedAt(int folderFd, const char* name) {
    UniqueFd fd(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fd;
    struct stat opened {}, named {};
    // A live writer holds its lock for as long as its file exists.
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino)
        return UniqueFd();
    return fd;
}

bool removeIfStaleReservation(int folderFd, std::string_view name) {
    if (!isReservationMarkerName(name)) return false;
    const std::string entry(name);
    const UniqueFd fd = lockAbandonedAt(folderFd, entry.c_str());
    if (!fd) return false;
    std::array<char, 512> buffer{};
    struct stat marker {};
    if (::fstat(fd.get(), &marker) != 0 || marker.st_size > static_cast<off_t>(buffer.size())) return false;
    ssize_t n;
    do n = ::pread(fd.get(), buffer.data(), buffer.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0 || n != marker.st_size) return false;
    const auto record = parseMarkerRecord(std::string_view(buffer.data(), static_cast<std::size_t>(n)), entry);
    // A file with other text under a marker's name is someone else's.
    if (n > 0 && !record) return false;
    // Without its record no reservation was made: whatever has the name stays. With it, an empty
    // regular file at the name is the reservation when it is of the recorded time or, where the
    // record holds none, no older than the marker (within the drive's time step).
    if (record) {
        struct stat reserved {};
        const std::int64_t since = record->seconds ? *record->seconds : static_cast<std::int64_t>(marker.st_mtim.tv_sec);
        const bool named = ::fstatat(folderFd, record->name.c_str(), &reserved, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISREG(reserved.st_mode);
        if (named && reserved.st_size == 0) {
            const std::int64_t age = since - static_cast<std::int64_t>(reserved.st_mtim.tv_sec);
            if (record->seconds ? std::llabs(age) <= kTimeSlack : age <= kTimeSlack)
                ::unlinkat(folderFd, record->name.c_str(), 0);
        } else if (const auto& moved = record->moved;
                   named && moved && reserved.st_size > 0 && reserved.st_size == moved->size &&
                   record->name.size() <= kLongestReservedName &&
                   std::llabs(static_cast<std::int64_t>(reserved.st_mtim.tv_sec) - moved->time.tv_sec) > kTimeSlack) {
            // The file was renamed over the reservation, and the kill came before it had its own
            // time back from a drive whose rename stamps it: it gets it now.
            if (setTimesReadingBack(folderFd, record->name.c_str(), moved->time, AT_SYMLINK_NOFOLLOW) != 0) return false;
        }
    }
    return ::unlinkat(folderFd, entry.c_str(), 0) == 0;
}

namespace {

// renameat2(RENAME_NOREPLACE), else link + unlink; none, with the link's error, where the file
// system knows neither.
std::optional<RenameOutcome> renameByKernel(const Path& from, const Path& to, int& linkError) {
    if (io::renameNoReplace(from.c_str(), to.c_str()) == 0) return RenameOutcome::renamed;
    const int err = errno;
    if (err == EEXIST) return RenameOutcome::targetExists;
    if (err == EXDEV) return RenameOutcome::crossDevice;
    if (err != EINVAL && err != ENOSYS) throw sysError(err, "rename " + from.string());
    // The file system does not know RENAME_NOREPLACE: link fails when the target exists.
    if (io::link(from.c_str(), to.c_str()) == 0) {
        if (io::unlink(from.c_str()) != 0) throw sysError(errno, "unlink " + from.string());
        return RenameOutcome::renamed;
    }
    linkError = errno;
    if (linkError == EEXIST) return RenameOutcome::targetExists;
    if (linkError == EXDEV) return RenameOutcome::crossDevice;
    if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS && linkError != EMLINK)
        throw sysError(linkError, "link " + from.string());
    return std::nullopt;
}

} // namespace

RenameOutcome renameNoReplace(const Path& from, const Path& to, bool* overReservation) {
    int linkError = 0;
    if (overReservation) *overReservation = false;
    if (const auto outcome = renameByKernel(from, to, linkError)) return *outcome;
    // Nor hard links.
    if (overReservation) *overReservation = true;
    return renameOverReservation(from, to, linkError);
}

RenameOutcome renameReplacing(const Path& from, const Path& to,
                              const std::function<bool(const struct ::stat&)>& replaceable) {
    struct stat there {};
    if (::lstat(to.c_str(), &there) != 0) {
        if (errno != ENOENT) throw sysError(errno, "stat " + to.string());
        return renameNoReplace(from, to);
    }
    if (!S_ISREG(there.st_mode) || !replaceable(there)) return RenameOutcome::targetExists;
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) throw sysError(errno, "rename " + from.string());
    if (io::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        if (err == EXDEV) return RenameOutcome::crossDevice;
        throw sysError(err, "rename " + from.string());
    }
    const Path folder = to.has_parent_path() ? to.parent_path() : Path(".");
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat renamed {};
    const std::string name = to.filename().native();
    if (folderFd && ::fstatat(folderFd.get(), name.c_str(), &renamed, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(renamed.st_mode) && renamed.st_size == source.st_size && name.size() <= kLongestReservedName &&
        (renamed.st_mtim.tv_sec != source.st_mtim.tv_sec || renamed.st_mtim.tv_nsec != source.st_mtim.tv_nsec))
        setTimesReadingBack(folderFd.get(), name.c_str(), source.st_mtim, AT_SYMLINK_NOFOLLOW);
    return RenameOutcome::renamed;
}

std::optional<RenameOutcome> renameNoReplaceUnreserved(const Path& from, const Path& to) {
    int linkError = 0;
    return renameByKernel(from, to, linkError);
}

void setModificationTime(const Path& path, Date time) {
    // Whole seconds (floored) and the nanoseconds left, without a nanosecond total that could
    // overflow for a Date of coarser ticks.
    const auto sinceEpoch = time.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const std::int64_t sec = whole.count();
    const std::int64_t rem = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - whole).count();
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rem);
    if (const int err = setTimesReadingBack(AT_FDCWD, path.c_str(), ts, 0))
        throw sysError(err, "set times " + path.string());
}

bool isHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

bool isPackageName(std::string_view name) {
    static const std::array<std::string_view, 7> kPackages = {
        "app", "bundle", "photoslibrary", "aplibrary", "fcpbundle", "imovielibrary", "photolibrary"};
    std::string ext = pathExtension(name);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(kPackages.begin(), kPackages.end(), ext) != kPackages.end();
}

std::string pathExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot + 1));
}

std::string pathExtension(const Path& path) { return pathExtension(std::string_view(path.filename().native())); }

std::string stem(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string(name);
    return std::string(name.substr(0, dot));
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { if (d) ::closedir(d); }
};

bool readEntries(const Path& folder, bool skipHidden, std::vector<WalkEntry>& out, int& err) {
    std::unique_ptr<DIR, DirCloser> dir(io::opendir(folder.c_str()));
    if (!dir) {
        err = errno;
        return false;
    }
    errno = 0;
    while (struct dirent* de = ::readdir(dir.get())) {
        std::string_view name(de->d_name);
        if (name == "." || name == "..") continue;
        if (skipHidden && isHiddenName(name)) continue;
        WalkEntry e;
        e.path = folder / std::string(name);
        unsigned char type = de->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(e.path.c_str(), &st) == 0) {
                if (S_ISDIR(st.st_mode)) type = DT_DIR;
                else if (S_ISREG(st.st_mode)) type = DT_REG;
                else if (S_ISLNK(st.st_mode)) type = DT_LNK;
            }
        }
        e.isDirectory = type == DT_DIR;
        e.isRegular = type == DT_REG;
        e.isSymlink = type == DT_LNK;
        out.push_back(std::move(e));
        errno = 0;
    }
    if (errno != 0) {
        err = errno;
        return false;
    }
    // Siblings share the folder prefix, so comparing the whole native texts orders them by name
    // (and far faster than path comparison, which goes component by component).
    std::sort(out.begin(), out.end(), [](const WalkEntry& a, const WalkEntry& b) { return a.path.native() < b.path.native(); });
    return true;
}

bool walkFolder(const Path& folder, const std::function<bool(const WalkEntry&)>& visit,
                const WalkOptions& options, const std::stop_token& stop, WalkResult& result) {
    std::vector<WalkEntry> entries;
    int err = 0;
    if (!readEntries(folder, options.skipHidden, entries, err)) {
        result.complete = false;
        result.unreadable.push_back(folder);
        return true; // skip this folder, go on
    }
    for (auto& e : entries) {
        if (stop.stop_requested()) {
            result.complete = false;
            return false;
        }
        if (e.isSymlink && options.followSymlinks) {
            struct stat st {};
            if (::stat(e.path.c_str(), &st) == 0) {
                e.isDirectory = S_ISDIR(st.st_mode);
                e.isRegular = S_ISREG(st.st_mode);
            }
        }
        if (!visit(e)) {
            result.complete = false;
            return false;
        }
        const bool enter = e.isDirectory && !(e.isSymlink && !options.followSymlinks) &&
                           !(options.skipPackages && isPackageName(e.path.filename().native()));
        if (enter && !walkFolder(e.path, visit, options, stop, result)) return false;
    }
    return true;
}

} // namespace

WalkResult walk(const Path& root, const std::function<bool(const WalkEntry&)>& visit,
                const WalkOptions& options, std::stop_token stop) {
    WalkResult result;
    walkFolder(root, visit, options, stop, result);
    return result;
}

std::vector<NamedEntry> listNames(const Path& folder, bool skipHidden) {
    std::unique_ptr<DIR, DirCloser> dir(io::opendir(folder.c_str()));
    if (!dir) throw sysError(errno, "list " + folder.string());
    std::vector<NamedEntry> out;
    errno = 0;
    while (struct dirent* de = ::readdir(dir.get())) {
        std::string_view name(de->d_name);
        if (name == "." || name == "..") continue;
        if (skipHidden && isHiddenName(name)) continue;
        unsigned char type = de->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISDIR(st.st_mode)) type = DT_DIR;
                else if (S_ISREG(st.st_mode)) type = DT_REG;
                else if (S_ISLNK(st.st_mode)) type = DT_LNK;
            }
        }
        out.push_back(NamedEntry{std::string(name), type == DT_DIR, type == DT_REG, type == DT_LNK});
        errno = 0;
    }
    if (errno != 0) throw sysError(errno, "list " + folder.string());
    std::sort(out.begin(), out.end(), [](const NamedEntry& a, const NamedEntry& b) { return a.name < b.name; });
    return out;
}

std::vector<WalkEntry> listDirectory(const Path& folder, bool skipHidden) {
    std::vector<WalkEntry> out;
    int err = 0;
    if (!readEntries(folder, skipHidden, out, err)) throw sysError(err, "list " + folder.string());
    return out;
}

bool liesWithin(const Path& inner, const Path& outer) {
    std::error_code ec;
    Path a = std::filesystem::weakly_canonical(inner, ec);
    if (ec) a = inner.lexically_normal();
    ec.clear();
    Path b = std::filesystem::weakly_canonical(outer, ec);
    if (ec) b = outer.lexically_normal();
    // A trailing separator leaves an empty last component; it names the same folder.
    auto components = [](const Path& p) {
        std::vector<Path> out;
        for (const auto& c : p)
            if (!c.empty() && c != ".") out.push_back(c);
        return out;
    };
    const auto in = components(a);
    const auto out = components(b);
    if (out.size() > in.size()) return false;
    return std::equal(out.begin(), out.end(), in.begin());
}

bool overlaps(const Path& a, const Path& b) { return liesWithin(a, b) || liesWithin(b, a); }

namespace {

// Whether path itself or a folder above it (links resolved) has the device and inode of `identity`.
bool folderOrAncestorIs(const Path& path, const FileFacts& identity) {
    std::error_code ec;
    Path p = std::filesystem::canonical(path, ec);
    if (ec) return false;
    for (;;) {
        if (const auto facts = stat(p, true); facts && facts->sameFileAs(identity)) return true;
        if (!p.has_relative_path()) return false;
        p = p.parent_path();
    }
}

} // namespace

Nesting nesting(const Path& a, const Path& b) {
    const auto factsA = stat(a, true);
    const auto factsB = stat(b, true);
    if (!factsA || !factsB || !factsA->isDirectory || !factsB->isDirectory) return Nesting::apart;
    if (factsA->sameFileAs(*factsB)) return Nesting::same;
    if (folderOrAncestorIs(a, *factsB)) return Nesting::inside;
    if (folderOrAncestorIs(b, *factsA)) return Nesting::holds;
    return Nesting::apart;
}

bool sameDrive(const Path& a, const Path& b, const Path& procRoot) {
    const auto table = mounts::read(procRoot);
    return table && sameDrive(a, b, *table);
}

bool sameDrive(const Path& a, const Path& b, const std::vector<MountEntry>& table) {
    const auto first = driveOf(a, table);
    if (!first) return false;
    const auto second = driveOf(b, table);
    return second && *first == *second;
}

std::optional<DriveOf> driveOf(const Path& path, const std::vector<MountEntry>& table) {
    std::error_code ec;
    const Path resolved = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    // One device can be mounted at two places (a bind mount): a rename between them still fails,
    // so the mount must be the same, not only the device.
    const MountEntry* holder = mounts::holderOf(table, resolved);
    if (!holder) return std::nullopt;
    const auto facts = stat(resolved, true);
    if (!facts) return std::nullopt;
    return DriveOf{holder, facts->device};
}

void createFoldersBelow(int rootFd, const Path& root, const Path& folder, const std::function<void(int)>& check) {
    const Path relative = folder.lexically_relative(root);
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) throw std::system_error(ec, "Cannot create folder " + folder.string());
        const UniqueFd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (at) check(at.get());
        return;
    }
    UniqueFd at(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (const auto& part : relative) {
        if (part == ".") continue;
        if (at) check(at.get());
        if (!at || (::mkdirat(at.get(), part.c_str(), 0755) != 0 && errno != EEXIST)) {
            const int error = errno;
            throw sysError(error, "Cannot create folder " + folder.string());
        }
        at = UniqueFd(::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!at) {
            const int error = errno;
            throw sysError(error, "Cannot create folder " + folder.string());
        }
    }
    if (at) check(at.get());
}

std::optional<FileSystemPlace> fileSystemPlace(int fd, std::vector<MountEntry>& table) {
    struct ::stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    std::error_code ec;
    Path where = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec || !where.is_absolute()) return std::nullopt;
    // The mount the file was opened through, named by the kernel beside the open file.
    std::string mountID;
    if (FILE* info = std::fopen(("/proc/self/fdinfo/" + std::to_string(fd)).c_str(), "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, info))
            if (std::string_view text(line); text.starts_with("mnt_id:")) {
                text.remove_prefix(7);
                while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
                while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
                mountID = std::string(text);
            }
        std::fclose(info);
    }
    if (mountID.empty()) return std::nullopt;
    const auto inTable = [&] {
        return std::find_if(table.rbegin(), table.rend(), [&](const MountEntry& e) { return e.mountID == mountID; });
    };
    auto mount = inTable();
    if (mount == table.rend())
        if (auto now = mounts::read("/proc")) {
            table = std::move(*now);
            mount = inTable();
        }
    if (mount == table.rend() || !mounts::isWithin(where, mount->mountPoint)) return std::nullopt;
    const Path below = where.lexically_relative(mount->mountPoint);
    Path path = mount->root;
    if (!below.empty() && below != ".") path /= below;
    return FileSystemPlace{st.st_dev, path.lexically_normal()};
}

bool liesWithin(const FileSystemPlace& inner, const FileSystemPlace& outer) {
    return inner.device == outer.device && mounts::isWithin(inner.path, outer.path);
}

} // namespace vesk::fs
