#include "core/engine/ReorganizeEngine.h"

#include "core/engine/ChunkPipeline.h"

#include "core/base/Cancellation.h"
#include "core/platform/FileDates.h"
#include "core/engine/FileScanner.h"
#include "core/engine/FolderSyncBatch.h"
#include "core/engine/FileHashing.h"
#include "core/engine/ImportEngine.h"
#include "core/engine/VerifiedCopy.h"
#include "core/base/Unicode.h"
#include "core/base/Uuid.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/WriteRefusal.h"
#include "core/platform/IoFaults.h"
#include "core/platform/MountTable.h"
#include "core/records/RiderPlacement.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <set>
#include <utility>
#include <stdexcept>
#include <unordered_map>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vesk {

namespace stdfs = std::filesystem;

namespace {

// The path with symbolic links resolved and "." / ".." removed, as far as it exists.
fs::Path resolved(const fs::Path& path) {
    std::error_code error;
    fs::Path result = stdfs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

// The same-place test with the library root resolved once and each source folder once, not
// every file on its own. Library paths are built from cleaned names below the resolved root;
// a folder link inside the library that this misses is caught by the file-identity test that
// comes before anything is changed.
class Places {
public:
    explicit Places(const fs::Path& libraryRoot) : resolvedRoot_(resolved(libraryRoot)) {}

    // The file already lies at its place (relative to the library root).
    bool samePlace(const fs::Path& source, const fs::Path& relative) {
        return (resolvedFolder(source.parent_path()) / source.filename()).native() ==
               (resolvedRoot_ / relative).native();
    }

private:
    const fs::Path& resolvedFolder(const fs::Path& folder) {
        auto it = folders_.find(folder.native());
        if (it == folders_.end()) it = folders_.emplace(folder.native(), resolved(folder)).first;
        return it->second;
    }

    fs::Path resolvedRoot_;
    std::unordered_map<std::string, fs::Path> folders_;
};

} // namespace

struct ReorganizeEngine::RunState {
    RunState(const fs::Path& root, bool deleteOriginals, std::stop_token stop)
        : libraryRoot(root), places(root), deleteOriginals(deleteOriginals), stop(std::move(stop)) {}

    const fs::Path& libraryRoot;
    Places places;
    bool deleteOriginals;
    std::stop_token stop;
    Result result;
    dev_t libraryDevice = 0;          // the library root's drive when the run began
    std::set<fs::Path> readyFolders;  // made and cleared of stale temporaries this run
    std::vector<MountEntry> mountTable = mounts::read("/proc").value_or(std::vector<MountEntry>{});
    std::map<fs::Path, fs::DriveOf> folderDrives; // each folder resolved once a run

    // A rename is tried only between folders of one drive (the rule the screen names the mode by);
    // a refused rename still falls back to a verified copy.
    bool sameDrive(const fs::Path& sourceFolder, const fs::Path& targetFolder) {
        const auto source = driveOf(sourceFolder);
        if (!source) return false;
        const auto target = driveOf(targetFolder);
        return target && *source == *target;
    }
    // The digest of a file placed in the library, whose content the run read, for its index.
    void noteDigest(const fs::Path& file, const std::string& digest, std::int64_t size) {
        const fs::Path rel = file.lexically_relative(libraryRoot);
        if (rel.empty() || *rel.begin() == "..") return;
        if (auto record = Hashing::digestRecord(libraryRoot, rel.generic_string(), digest, size))
            result.digests.push_back(std::move(*record));
    }
    // A folder that cannot be resolved is asked again next time rather than remembered.
    std::optional<fs::DriveOf> driveOf(const fs::Path& folder) {
        if (const auto it = folderDrives.find(folder); it != folderDrives.end()) return it->second;
        auto drive = fs::driveOf(folder, mountTable);
        if (drive) folderDrives.emplace(folder, *drive);
        return drive;
    }

    // Copies published without deleting their originals whose folders are not synced yet: they
    // count once their folder is.
    FolderSyncBatch<const ScannedFile*> unsynced;

    void addUnsynced(const fs::Path& folder, const ScannedFile& file) {
        if (unsynced.add(folder, &file)) settle();
    }

    void settle() {
        unsynced.settle([&](const ScannedFile* file, int error) {
            if (error) {
                result.failures.push_back(file->fileName + ": " + std::error_code(error, std::generic_category()).message());
            } else {
                ++result.relocated;
                result.bytesRelocated += file->fileSize;
            }
        });
    }
};

namespace {

// How often a file looks again at its place when a name it chose was taken meanwhile.
constexpr int kPlacementAttempts = 4;

bool anyEntryAt(const fs::Path& path) { return fs::stat(path).has_value(); }

// One file under two names (a hard link, a case-insensitive drive, a link to it): it is already
// in place, and removing "the other copy" would remove the only one.
bool sameFile(const fs::Path& a, const fs::Path& b) {
    const auto first = fs::stat(a, true);
    const auto second = fs::stat(b, true);
    return first && second && first->sameFileAs(*second);
}

// The digest of the item at the library path as its drive holds it, or none when it is not a
// regular file or cannot be synced or read: such an item counts as other content.
std::optional<std::string> durableDigest(const fs::Path& file, const std::stop_token& stop) {
    try {
        return Hashing::sha256FromMedium(file, true, stop);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Originals go aside under ".vesk-aside-<8 hex>-<their name>" while their removal is checked.
constexpr std::string_view kAsidePrefix = ".vesk-aside-";
constexpr std::size_t kAsideDigits = 8;
// The longest file name most file systems take, in bytes.
constexpr std::size_t kLongestName = 255;
// The most of the original's name an aside name has room for.
constexpr std::size_t kKeptRoom = kLongestName - kAsidePrefix.size() - kAsideDigits - 1;

// The original's name as its aside name keeps it: whole where the aside name then fits kLongestName
// bytes, else with its stem cut short at a character boundary (the whole name is then recorded
// beside it, so that an original a crash left aside comes back under it).
std::string keptName(const std::string& name) {
    constexpr std::size_t room = kKeptRoom;
    if (name.size() <= room) return name;
    const std::string extension = fs::pathExtension(std::string_view(name));
    const std::string tail = extension.empty() || extension.size() + 1 >= room ? "" : "." + extension;
    return std::string(unicode::truncatedUtf8(tail.empty() ? name : fs::stem(name), room - tail.size())) + tail;
}

// The original's own name in such an aside name, or none.
std::optional<std::string> nameBeforeAside(std::string_view name) {
    if (!name.starts_with(kAsidePrefix)) return std::nullopt;
    name.remove_prefix(kAsidePrefix.size());
    if (name.size() <= kAsideDigits + 1 || name[kAsideDigits] != '-') return std::nullopt;
    for (char c : name.substr(0, kAsideDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return std::string(name.substr(kAsideDigits + 1));
}

// Where the aside name cuts the original's name, the whole name is recorded beside it before the
// original goes aside, under ".vesk-aside-<the same 8 hex>.name", and goes once the aside name does.
constexpr std::string_view kNameRecordSuffix = ".name";

fs::Path nameRecordOf(const fs::Path& aside) {
    const std::string name = aside.filename().native();
    return aside.parent_path() / (name.substr(0, kAsidePrefix.size() + kAsideDigits) + std::string(kNameRecordSuffix));
}

bool isNameRecord(std::string_view name) { return fs::hasHexForm(name, kAsidePrefix, kAsideDigits, kNameRecordSuffix); }

// Throws when the record cannot be made durable (the original then stays where it is).
void writeNameRecord(const fs::Path& record, const std::string& name) {
    const fs::UniqueFd fd = fs::createExclusive(record, 0600);
    if (!io::writeAll(fd.get(), name.data(), name.size()))
        throw std::system_error(errno, std::generic_category(), "write " + record.string());
    fs::fsyncFd(fd.get());
    fs::fsyncDirectory(record.parent_path());
}

// The whole name recorded beside the aside name asideName in the open folder, when it is a name
// that aside name keeps cut as kept.
std::optional<std::string> recordedName(int folderFd, const std::string& asideName, const std::string& kept) {
    const std::string record = nameRecordOf(asideName).native();
    const fs::UniqueFd fd(::openat(folderFd, record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::array<char, kLongestName + 1> buffer{};
    const ssize_t n = ::pread(fd.get(), buffer.data(), buffer.size(), 0);
    if (n <= 0 || static_cast<std::size_t>(n) > kLongestName) return std::nullopt;
    std::string name(buffer.data(), static_cast<std::size_t>(n));
    if (name.find_first_of(std::string_view("/\0", 2)) != std::string::npos || name == "." || name == ".." ||
        keptName(name) != kept)
        return std::nullopt;
    return name;
}

// Renames aside to name, or to the first free name beside it when name is taken; returns where
// it went. Throws when neither can be done.
fs::Path renameBack(const fs::Path& aside, const fs::Path& name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        fs::Path to = attempt == 0 ? name : ImportEngine::nextAvailablePath(name);
        if (fs::renameNoReplace(aside, to) == fs::RenameOutcome::renamed) return to;
    }
    throw std::system_error(EEXIST, std::generic_category(), "Cannot restore " + name.string() + " from " + aside.string());
}

// On a drive without RENAME_NOREPLACE or hard links an original goes aside by a rename over a
// reservation of its aside name. A kill before that rename leaves the reservation (an empty file)
// and its marker, the original still under its own name: this removes the reservation of the
// aside name `name` in the open folder with its marker, unless a live rename holds them. Returns
// whether they went.
bool removeAsideReservation(int folderFd, const std::string& name) {
    const std::string marker = fs::reservationMarkerName(name);
    {
        const fs::UniqueFd held = fs::lockAbandonedAt(folderFd, marker.c_str());
        if (!held) return false; // none (what is there is the original), or a live rename's
        struct stat st {};
        // A marker without its record was made before anything was renamed over the reservation.
        if (::fstat(held.get(), &st) == 0 && st.st_size == 0) {
            ::unlinkat(folderFd, name.c_str(), 0);
            return ::unlinkat(folderFd, marker.c_str(), 0) == 0;
        }
    }
    // With its record: only what is still provably the reservation made then.
    return fs::removeIfStaleReservation(folderFd, marker) && !fs::statAt(folderFd, name.c_str());
}

// What a kill left in a folder (entries: its listing, hidden entries included) is cleared, and
// the originals left aside go back under their names (or the first free ones beside them): first
// the reservations of aside names (their originals never went), then stale markers with the
// reservations they prove and temporary files. Cleared entries leave entries. Returns whether an
// original was aside. Failures are ignored: a file then stays where it is.
bool restoreLeftAside(const fs::Path& folder, std::vector<fs::WalkEntry>& entries) {
    // All a kill leaves (aside names, reservations, markers, temporary files) is hidden files.
    if (std::none_of(entries.begin(), entries.end(), [](const fs::WalkEntry& entry) {
            return entry.isRegular && fs::isHiddenName(entry.path.filename().native());
        }))
        return false;
    const fs::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) return false;
    bool cleared = false;
    for (const auto& entry : entries) {
        const std::string name = entry.path.filename().native();
        if (!entry.isRegular || !fs::isHiddenName(name)) continue;
        struct stat st {};
        if (nameBeforeAside(name) && ::fstatat(folderFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_size == 0)
            cleared = removeAsideReservation(folderFd.get(), name) || cleared;
    }
    for (const auto& entry : entries)
        if (entry.isRegular && fs::isHiddenName(entry.path.filename().native()))
            cleared = VerifiedCopy::removeIfStaleTemporaryAt(folderFd.get(), entry.path.filename().native()) || cleared;
    if (cleared)
        std::erase_if(entries, [&](const fs::WalkEntry& entry) {
            return !fs::statAt(folderFd.get(), entry.path.filename().c_str());
        });

    bool any = false;
    std::set<std::string> stillAside; // the names of their records
    for (const auto& entry : entries) {
        if (!entry.isRegular) continue;
        const std::string asideName = entry.path.filename().native();
        if (const auto name = nameBeforeAside(asideName)) {
            any = true;
            const std::string record = nameRecordOf(asideName).native();
            try {
                renameBack(entry.path, folder / recordedName(folderFd.get(), asideName, *name).value_or(*name));
            } catch (const std::exception&) {
                stillAside.insert(record);
            }
        }
    }
    // A record goes with its aside name (or was made before a kill that came before the rename).
    for (const auto& entry : entries) {
        const std::string name = entry.path.filename().native();
        if (entry.isRegular && isNameRecord(name) && !stillAside.contains(name)) {
            ::unlinkat(folderFd.get(), name.c_str(), 0);
            any = true;
        }
    }
    return any;
}

// The same in folder and every folder below it that a scan enters, before the scan: an original
// left aside is back by the next run that looks at its folder.
void restoreLeftAsideBelow(const fs::Path& folder) {
    std::vector<fs::WalkEntry> entries;
    try {
        entries = fs::listDirectory(folder, false);
    } catch (const std::exception&) {
        return; // the scan reports a folder it cannot list
    }
    restoreLeftAside(folder, entries);
    for (const auto& entry : entries) {
        const std::string name = entry.path.filename().native();
        if (entry.isDirectory && !entry.isSymlink && !fs::isHiddenName(name) && !fs::isPackageName(name))
            restoreLeftAsideBelow(entry.path);
    }
}

// An original a crash left aside under a cut name that came back without the record of its whole
// name has that cut name: the library's file of size bytes beside target whose name the cut name
// keeps, or none.
std::optional<fs::Path> underWholeName(const fs::Path& target, std::int64_t size) {
    const std::string cut = target.filename().native();
    // A cut ends at a character boundary, up to three bytes short of the room.
    if (cut.size() > kKeptRoom || cut.size() + 3 < kKeptRoom) return std::nullopt;
    std::vector<fs::NamedEntry> entries;
    try {
        entries = fs::listNames(target.parent_path());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    for (const auto& entry : entries) {
        if (!entry.isRegular || entry.name.size() <= kKeptRoom || keptName(entry.name) != cut) continue;
        const fs::Path whole = target.parent_path() / entry.name;
        if (const auto facts = fs::stat(whole); facts && facts->isRegular && facts->size == size) return whole;
    }
    return std::nullopt;
}

// Whether the library's copy opens as a regular file of size bytes whose content, read from its
// drive, has digest. Throws Cancelled; any other failure is a no.
enum class CopyCheck { good, missing, bad };
CopyCheck checkCopy(const fs::Path& copy, std::int64_t size, const std::string& digest, const std::stop_token& stop) {
    const fs::UniqueFd fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? CopyCheck::missing : CopyCheck::bad;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) return CopyCheck::bad;
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    try {
        return Hashing::sha256(fd.get(), stop) == digest ? CopyCheck::good : CopyCheck::bad;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        return CopyCheck::bad;
    }
}

// The path of file below root, "/"-joined, or none when it lies outside.
std::optional<std::string> pathBelow(const fs::Path& root, const fs::Path& file) {
    const fs::Path rel = file.lexically_relative(root);
    if (rel.empty() || *rel.begin() == ".." || rel == ".") return std::nullopt;
    return rel.generic_string();
}

// The facts of a library file about to move (none outside the library), so that the digest the
// index knows for it follows it.
std::optional<FileDigest> factsBeforeMove(const fs::Path& root, const fs::Path& file) {
    const auto rel = pathBelow(root, file);
    return rel ? Hashing::digestRecord(root, *rel, {}) : std::nullopt;
}

// Notes that the library file with the facts before now lies at to, with the facts it has there.
void noteMove(ReorganizeResult& result, const fs::Path& root, const std::optional<FileDigest>& before,
              const fs::Path& to) {
    if (!before) return;
    const auto rel = pathBelow(root, to);
    if (!rel) return;
    if (auto after = Hashing::digestRecord(root, *rel, {})) result.moves.push_back({*before, std::move(*after)});
}

// The original as it was when its bytes were first read: it is removed only if it is still that
// file, unchanged (size, modification and change time, inode), just before the removal.
class Original {
public:
    explicit Original(const fs::Path& path) : path_(path), fd_(fs::openForReading(path)) {
        if (::fstat(fd_.get(), &facts_) != 0) throw std::system_error(errno, std::generic_category(), path.string());
    }

    bool unchanged() const {
        const auto was = Hashing::FileIdentity::of(facts_);
        return Hashing::identityOf(fd_.get()) == was && Hashing::identityAt(path_) == was;
    }

    // Removes the original now that copy holds its content (digest), or keeps it. The original is
    // first renamed aside in its own folder: only when what went aside is the original, unchanged,
    // and the copy still opens with its size and digest is the aside name unlinked; on any doubt
    // the original is renamed back. So a file renamed over the original at the last moment is
    // what goes aside and comes back (sourceChanged), and a "copy" that is the original itself
    // under another name (a case-insensitive drive that gives one file two inode numbers) vanishes
    // with it and returns with it: in place, nothing removed. Another copy that fails the check
    // throws verificationFailed.
    // A library original that comes back (at libraryRoot) is noted as moved: the rename changed
    // its change time, and it may come back under a free name.
    void remove(const fs::Path& copy, const std::string& digest, const std::stop_token& stop,
                ReorganizeEngine::Result& result, const fs::Path& libraryRoot) const {
        if (!unchanged()) throw VeskError::sourceChanged(path_.filename().string());
        const std::optional<FileDigest> before = factsBeforeMove(libraryRoot, path_);
        const std::string name = path_.filename().native();
        const fs::Path aside = path_.parent_path() / asideName();
        std::optional<fs::Path> record;
        if (keptName(name) != name) {
            record = nameRecordOf(aside);
            writeNameRecord(*record, name);
        }
        const auto dropRecord = [&] {
            if (record) ::unlink(record->c_str());
        };
        const std::time_t since = std::time(nullptr);
        // A longer name goes aside only where the drive renames without a reservation: else the
        // original stays, and its copy with it.
        const auto outcome = name.size() <= fs::kLongestReservedName ? fs::renameNoReplace(path_, aside)
                                                                     : fs::renameNoReplaceUnreserved(path_, aside);
        if (!outcome) {
            dropRecord();
            throw std::runtime_error("Cannot remove " + path_.string() +
                                     ": the name is too long for this drive to set it aside safely");
        }
        if (*outcome != fs::RenameOutcome::renamed) {
            dropRecord();
            throw std::system_error(EEXIST, std::generic_category(), "Cannot remove " + path_.string());
        }
        bool isAside = true;
        const auto restore = [&] {
            isAside = false;
            const fs::Path back = putBack(aside);
            dropRecord();
            noteMove(result, libraryRoot, before, back);
        };
        try {
            if (!wentAside(aside, since)) {
                restore();
                throw VeskError::sourceChanged(path_.filename().string());
            }
            if (const CopyCheck check = checkCopy(copy, facts_.st_size, digest, stop); check != CopyCheck::good) {
                restore();
                // Gone while the original was aside and back with it: one file under two names.
                // (Its drive may still report the gone name from a cache, so only an open counts.)
                if (check == CopyCheck::missing && checkCopy(copy, facts_.st_size, digest, stop) == CopyCheck::good)
                    return;
                throw VeskError::verificationFailed(path_.filename().string(), copy.string());
            }
            if (io::unlink(aside.c_str()) != 0)
                throw std::system_error(errno, std::generic_category(), "Cannot remove " + path_.string());
            dropRecord();
        } catch (...) {
            if (isAside) restore();
            throw;
        }
        ++result.deletedOriginals;
    }

private:
    // A hidden name in the original's folder that keeps the original's name in it.
    std::string asideName() const {
        const auto bytes = Uuid::random().bytes();
        static constexpr char kHex[] = "0123456789abcdef";
        std::string name(kAsidePrefix);
        for (std::size_t i = 0; i < kAsideDigits / 2; ++i) {
            name.push_back(kHex[bytes[i] >> 4]);
            name.push_back(kHex[bytes[i] & 0xf]);
        }
        return name + "-" + keptName(path_.filename().native());
    }

    // What the aside name holds is the original, unchanged (a rename changes its change time).
    // Its bytes were just read and checked, so on a FUSE drive, whose driver may stamp a renamed
    // file with the time of the rename (at or after since, within FAT's two-second step), its
    // identity and size judge.
    bool wentAside(const fs::Path& aside, std::time_t since) const {
        struct stat now {}, named {};
        if (::fstat(fd_.get(), &now) != 0 || ::lstat(aside.c_str(), &named) != 0 || named.st_dev != facts_.st_dev ||
            named.st_ino != facts_.st_ino || now.st_size != facts_.st_size)
            return false;
        if (now.st_mtim.tv_sec == facts_.st_mtim.tv_sec && now.st_mtim.tv_nsec == facts_.st_mtim.tv_nsec) return true;
        constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
        struct statfs drive {};
        return now.st_mtim.tv_sec >= since - 2 && ::fstatfs(fd_.get(), &drive) == 0 && drive.f_type == kFuseMagic;
    }

    // Back under its name, or under the first free name beside it should its name have been
    // taken meanwhile. Throws when neither can be done (the file then stays under the aside name,
    // and the next pruning of its folder tries again).
    fs::Path putBack(const fs::Path& aside) const { return renameBack(aside, path_); }

    fs::Path path_;
    fs::UniqueFd fd_;
    struct stat facts_ {};
};

// Files that the Apple file manager leaves behind and that alone do not make a folder worth keeping.
bool isClutter(const fs::WalkEntry& entry) {
    const std::string name = entry.path.filename().native();
    return entry.isRegular && (name == ".DS_Store" || name.starts_with("._"));
}

void removeIfEmpty(const fs::Path& folder) {
    std::vector<fs::WalkEntry> entries;
    try {
        entries = fs::listDirectory(folder, false);
    } catch (const std::exception&) {
        return; // unlistable: keep whatever it holds
    }
    if (restoreLeftAside(folder, entries) || !std::all_of(entries.begin(), entries.end(), isClutter)) return;
    for (const auto& entry : entries) ::unlink(entry.path.c_str());
    ::rmdir(folder.c_str());
}

} // namespace

bool ReorganizeEngine::isAsideName(std::string_view name) { return nameBeforeAside(name) || isNameRecord(name); }

ReorganizeEngine::ReorganizeEngine(PathTemplate pathTemplate, CameraIdentifier identifier)
    : pathTemplate_(pathTemplate), pathBuilder_(std::move(pathTemplate)), identifier_(std::move(identifier)) {}

stdfs::path ReorganizeEngine::targetURL(const ScannedFile& file, const stdfs::path& libraryRoot) const {
    return pathBuilder_.path(file, DestinationPathBuilder::cameraName(file), libraryRoot);
}

stdfs::path ReorganizeEngine::relativeTarget(const ScannedFile& file) const { return targetURL(file, {}); }

std::vector<ScannedFile> ReorganizeEngine::scanFolder(const stdfs::path& folder, std::stop_token stop,
                                                      std::vector<stdfs::path>* unlisted) const {
    std::vector<ScannedFile> files = FileScanner(identifier_).scan(folder, {}, false, {}, std::move(stop), unlisted);
    // In a library laid out anew, a file keeps the camera its folders name where they are laid out
    // by the library's layout (or already by the new one, after an interrupted run); its name
    // tells the camera only where no folder does ("Unknown_Camera" names none). A path the
    // library's layout matches is read by it alone: a layout without a camera level names none.
    // A file without an embedded date keeps the day its folders name under the same layout: the
    // file's own time may be one that its drive shifted (a FUSE FAT driver's zone conversion) or
    // that another zone reads as another day. Where it names that day anyway, it stays as it is.
    if (sourceLayout_)
        for (auto& file : files) {
            const std::string relative = file.sourceURL.lexically_relative(folder).native();
            const PathTemplate& layout = sourceLayout_->matches(relative) ? *sourceLayout_ : pathTemplate_;
            auto camera = layout.cameraName(relative);
            if (camera && *camera != DestinationPathBuilder::kUnknownCameraName) file.cameraName = std::move(camera);
            if (!layout.matches(relative)) continue;
            const auto day = layout.captureDate(relative);
            if (!day || dates::startOfLocalDay(file.captureDate) == *day) continue;
            // The scanner dates a file without an embedded date by its own dates.
            const auto facts = fs::stat(file.sourceURL, true);
            if (facts && facts->creationDate() == file.captureDate) file.captureDate = *day;
        }
    return files;
}

ReorganizeEngine::Plan ReorganizeEngine::plan(const std::vector<ScannedFile>& files,
                                              const stdfs::path& libraryRoot) const {
    Plan plan;
    plan.fileCount = static_cast<std::int64_t>(files.size());
    Places places(libraryRoot);
    const RiderPlacement riders(files);
    for (const auto& file : files) {
        plan.totalBytes += file.fileSize;
        plan.largestFileBytes = std::max(plan.largestFileBytes, file.fileSize);
        const fs::Path relative = relativeTarget(riders.placed(file));
        const fs::Path target = libraryRoot / relative;
        if (places.samePlace(file.sourceURL, relative)) {
            ++plan.alreadyInPlace;
        } else if (const auto there = fs::stat(target);
                   // A reservation a crash left is no file: the run clears it and places the file there.
                   there && !(there->isRegular && there->size == 0 && fs::isReservation(target))) {
            const std::int64_t size = there->isRegular ? there->size : -1;
            ++(size == file.fileSize ? plan.alreadyInPlace : plan.collisions);
        } else {
            ++plan.toRelocate;
        }
    }
    plan.availableBytes = fs::availableBytes(libraryRoot);
    return plan;
}

ReorganizeEngine::Plan ReorganizeEngine::plan(const std::vector<stdfs::path>& sourceFolders,
                                              const stdfs::path& libraryRoot, std::stop_token stop) const {
    Plan total;
    for (const auto& folder : sourceFolders) {
        const Plan one = plan(scanFolder(folder, stop), libraryRoot);
        total.fileCount += one.fileCount;
        total.totalBytes += one.totalBytes;
        total.alreadyInPlace += one.alreadyInPlace;
        total.toRelocate += one.toRelocate;
        total.collisions += one.collisions;
        total.largestFileBytes = std::max(total.largestFileBytes, one.largestFileBytes);
    }
    total.availableBytes = fs::availableBytes(libraryRoot);
    return total;
}

ReorganizeEngine::Plan ReorganizeEngine::plan(const stdfs::path& sourceFolder, const stdfs::path& libraryRoot,
                                              std::stop_token stop) const {
    return plan(std::vector<stdfs::path>{sourceFolder}, libraryRoot, std::move(stop));
}

ReorganizeEngine::Result ReorganizeEngine::run(const stdfs::path& sourceFolder, const stdfs::path& libraryRoot,
                                               bool deleteOriginals, const ProgressHandler& onProgress,
                                               std::stop_token stop) const {
    return run(std::vector<stdfs::path>{sourceFolder}, libraryRoot, deleteOriginals, onProgress, std::move(stop));
}

ReorganizeEngine::Result ReorganizeEngine::run(const std::vector<stdfs::path>& sourceFolders,
                                               const stdfs::path& libraryRoot, bool deleteOriginals,
                                               const ProgressHandler& onProgress, std::stop_token stop) const {
    const ChunkPipeline::IdleBuffersRelease releaseBuffers;
    // Nothing is written where a drive takes no writes of ours: the library filed into, and the
    // folders originals leave. A folder only copied from is read, and what a crash left aside
    // in it stays as it is.
    WriteRefusal::check(libraryRoot);
    std::vector<char> readOnly;
    for (const auto& folder : sourceFolders) {
        if (deleteOriginals) WriteRefusal::check(folder);
        readOnly.push_back(WriteRefusal::of(folder).has_value());
    }
    const auto rootFacts = fs::stat(libraryRoot, true);
    if (!rootFacts || !fs::isWritableDirectory(libraryRoot))
        throw VeskError::destinationNotWritable(libraryRoot.string());

    // Every folder is scanned before anything is touched: the totals are known and a failing
    // scan changes nothing.
    std::vector<std::vector<ScannedFile>> scanned;
    scanned.reserve(sourceFolders.size());
    std::vector<stdfs::path> unreadable;
    std::int64_t leftOver = 0; // found, but not in the confirmed plan
    Progress progress;
    for (std::size_t f = 0; f < sourceFolders.size(); ++f) {
        const auto& folder = sourceFolders[f];
        if (!readOnly[f]) restoreLeftAsideBelow(folder);
        std::vector<stdfs::path> unlisted;
        scanned.push_back(scanFolder(folder, stop, &unlisted));
        unreadable.insert(unreadable.end(), unlisted.begin(), unlisted.end());
        if (confirmed_)
            leftOver += std::erase_if(scanned.back(), [&](const ScannedFile& file) {
                const auto it = confirmed_->find(file.sourceURL);
                return it == confirmed_->end() || it->second != file.fileSize;
            });
        for (const auto& file : scanned.back()) {
            ++progress.count;
            progress.totalBytes += file.fileSize;
        }
    }

    RunState state(libraryRoot, deleteOriginals, stop);
    state.libraryDevice = rootFacts->device;
    state.result.leftForNextPlan = leftOver;
    // Files in folders that could not be listed stay behind: say so, so the run never looks complete.
    for (const auto& folder : unreadable)
        state.result.failures.push_back(folder.filename().string() + ": " +
                                        VeskError::sourceNotReadable(folder.string()).what());
    // What the run learnt for the index so far goes to the record handler, when there is one.
    const auto handOver = [&] {
        if (!recordHandler_ || (state.result.digests.empty() && state.result.moves.empty())) return;
        recordHandler_(std::exchange(state.result.digests, {}), std::exchange(state.result.moves, {}));
    };
    const auto finish = [&] {
        state.settle();
        handOver();
        return state.result;
    };
    int sinceHandOver = 0;
    for (std::size_t f = 0; f < sourceFolders.size(); ++f) {
        const RiderPlacement riders(scanned[f]);
        for (const auto& file : scanned[f]) {
            if (stop.stop_requested()) return finish();
            ++progress.index;
            progress.currentFile = file.fileName;
            if (onProgress) onProgress(progress);
            try {
                relocate(file, riders.placed(file), state);
            } catch (const Cancelled&) {
                return finish();
            } catch (const std::exception& error) {
                state.result.failures.push_back(file.fileName + ": " + errorDescription(error));
            }
            progress.bytesProcessed += file.fileSize;
            if (++sinceHandOver >= recordBatchFiles_) {
                handOver();
                sinceHandOver = 0;
            }
        }
        state.settle();
        if (deleteOriginals) {
            removeEmptyDirectories(sourceFolders[f]);
            state.readyFolders.clear(); // pruning may have removed some
        }
    }
    return finish();
}

void ReorganizeEngine::relocate(const ScannedFile& file, const ScannedFile& placement, RunState& state) const {
    Result& result = state.result;
    const fs::Path& source = file.sourceURL;
    const fs::Path relative = relativeTarget(placement);
    if (state.places.samePlace(source, relative)) {
        ++result.alreadyInPlace;
        return;
    }
    const fs::Path target = state.libraryRoot / relative;
    // A library drive that went away must not turn into folders on whatever disk now holds its
    // mount point (and the originals must not be removed for copies made there).
    const auto rootFacts = fs::stat(state.libraryRoot, true);
    if (!rootFacts || !rootFacts->isDirectory || rootFacts->device != state.libraryDevice)
        throw VeskError::destinationNotWritable(state.libraryRoot.string());
    const fs::Path folder = target.parent_path();
    if (!state.readyFolders.contains(folder)) {
        std::error_code error;
        stdfs::create_directories(folder, error);
        if (error) throw std::system_error(error, "Cannot create folder " + folder.string());
        VerifiedCopy::removeStaleTemporaries(folder);
        state.readyFolders.insert(folder);
    }

    for (int attempt = 1;; ++attempt) {
        fs::Path destination = target;
        const bool taken = anyEntryAt(target);
        const std::optional<fs::Path> whole = taken ? std::nullopt : underWholeName(target, file.fileSize);
        if (taken || whole) {
            const fs::Path& there = taken ? target : *whole;
            if (sameFile(source, there)) {
                ++result.alreadyInPlace;
                return;
            }
            // Before an original goes because its content is already here, both are read from
            // their drives: the library's item once it is durable, the original past its cached
            // pages, so neither a copy still in memory nor a misread stands in for the bytes.
            std::optional<Original> original;
            if (state.deleteOriginals) original.emplace(source);
            const std::string sourceDigest = state.deleteOriginals
                                                 ? Hashing::sha256FromMedium(source, false, state.stop)
                                                 : Hashing::sha256(source, state.stop);
            // Here, or under one of the free names beside it that an earlier run gave it.
            std::optional<fs::Path> present;
            if (durableDigest(there, state.stop) == sourceDigest) {
                present = there;
            } else if (auto earlier = taken ? ImportEngine::presentUnderFreeName(target, file.fileSize, sourceDigest)
                                            : std::nullopt) {
                if (sameFile(source, *earlier)) {
                    ++result.alreadyInPlace;
                    return;
                }
                if (!state.deleteOriginals || durableDigest(*earlier, state.stop) == sourceDigest) present = *earlier;
            }
            if (present) {
                ++result.alreadyInPlace;
                // Stamped only once the original is gone, or proven to be this very file under
                // another spelling (a case-insensitive drive): stamped before, the original's own
                // time would have changed under the check that it is unchanged.
                if (original) original->remove(*present, sourceDigest, state.stop, result, state.libraryRoot);
                FileDates::apply(file.captureDate, *present);
                // An original that stays is this very file: stamped under its own name too, so that
                // a drive that gives each spelling its own inode shows no stale time under it.
                if (original && anyEntryAt(source)) FileDates::apply(file.captureDate, source);
                state.noteDigest(*present, sourceDigest, file.fileSize);
                return;
            }
            if (taken) destination = ImportEngine::nextAvailablePath(target);
        }

        // A name taken between the look and the placing is never replaced: look again.
        if (place(file, destination, state)) return;
        if (attempt == kPlacementAttempts) throw VeskError::destinationNotWritable(destination.string());
    }
}

bool ReorganizeEngine::place(const ScannedFile& file, const fs::Path& destination, RunState& state) {
    Result& result = state.result;
    const fs::Path& source = file.sourceURL;
    if (state.deleteOriginals && state.sameDrive(source.parent_path(), destination.parent_path())) {
        // Within one drive a rename moves the file without reading or writing it. Should the drive
        // refuse it all the same (EXDEV), the file is copied instead. A library file takes the
        // digest its index knows to its new place.
        const std::optional<FileDigest> before = factsBeforeMove(state.libraryRoot, source);
        switch (fs::renameNoReplace(source, destination)) {
        case fs::RenameOutcome::renamed:
            ++result.deletedOriginals;
            FileDates::apply(file.captureDate, destination);
            noteMove(result, state.libraryRoot, before, destination);
            ++result.relocated;
            result.bytesRelocated += file.fileSize;
            return true;
        case fs::RenameOutcome::targetExists: return false;
        case fs::RenameOutcome::crossDevice: break;
        }
    }
    std::optional<Original> original;
    if (state.deleteOriginals) original.emplace(source);
    VerifiedCopy::Staged staged = VerifiedCopy::stage(source, {destination}, {}, state.stop);
    VerifiedCopy::StagedCopy& copy = staged.copies.front();
    auto mismatch = [&] { return VeskError::verificationFailed(source.filename().string(), destination.string()); };
    if (copy.readBackDigest(state.stop) != staged.digest) throw mismatch();
    // A new file, never the original: dated before it is published, so it has its date also
    // where the original stays.
    copy.applyDate(file.captureDate);
    if (!state.deleteOriginals) {
        if (!copy.publish(destination, false)) return false;
        state.addUnsynced(destination.parent_path(), file);
        state.noteDigest(destination, staged.digest, file.fileSize);
        return true;
    }
    // The copy holds what was read; the original goes only when its own bytes, read again from
    // its drive, are what was read.
    if (Hashing::sha256FromMedium(source, false, state.stop) != staged.digest) throw mismatch();
    if (!original->unchanged()) throw VeskError::sourceChanged(source.filename().string());
    if (!copy.publish(destination)) return false;
    // A library file copied and removed has moved: what its index knows of it goes along.
    const std::optional<FileDigest> before = factsBeforeMove(state.libraryRoot, source);
    original->remove(destination, staged.digest, state.stop, result, state.libraryRoot);
    noteMove(result, state.libraryRoot, before, destination);
    state.noteDigest(destination, staged.digest, file.fileSize);
    ++result.relocated;
    result.bytesRelocated += file.fileSize;
    return true;
}

void ReorganizeEngine::removeEmptyDirectories(const stdfs::path& folder) {
    std::error_code error;
    const fs::Path root = stdfs::canonical(folder, error);
    if (error) return;
    // Hidden folders are neither listed nor entered; packages are entered; links never.
    std::vector<fs::Path> folders;
    fs::walk(
        root,
        [&](const fs::WalkEntry& entry) {
            if (entry.isDirectory && !entry.isSymlink) folders.push_back(entry.path);
            return true;
        },
        fs::WalkOptions{.skipHidden = true, .skipPackages = false, .followSymlinks = false});
    // Deepest first, so a parent comes after the children whose removal may empty it.
    auto depth = [](const fs::Path& p) { return std::distance(p.begin(), p.end()); };
    std::stable_sort(folders.begin(), folders.end(),
                     [&](const fs::Path& a, const fs::Path& b) { return depth(a) > depth(b); });
    for (const auto& f : folders)
        if (f != root) removeIfEmpty(f);
    try {
        auto entries = fs::listDirectory(root, false);
        restoreLeftAside(root, entries);
    } catch (const std::exception&) {
    }
}

} // namespace vesk
