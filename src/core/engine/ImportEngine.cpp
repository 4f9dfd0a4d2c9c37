#include "core/engine/ImportEngine.h"

#include "core/base/Cancellation.h"
#include "core/engine/ChunkPipeline.h"
#include "core/engine/CameraFolders.h"
#include "core/engine/DestinationChecker.h"
#include "core/platform/FileDates.h"
#include "core/engine/FileHashing.h"
#include "core/store/ImportDatabase.h"
#include "core/engine/PauseController.h"
#include "core/base/Uuid.h"
#include "core/base/Unicode.h"
#include "core/engine/VerifiedCopy.h"
#include "core/base/VeskError.h"
#include "core/engine/WorkerPool.h"
#include "core/platform/FileSystem.h"
#include "core/platform/WriteRefusal.h"
#include "core/platform/IoFaults.h"
#include "core/platform/MountTable.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <map>
#include <unordered_map>
#include <system_error>
#include <sys/stat.h>

namespace vesk {

namespace stdfs = std::filesystem;

// What one run keeps between files, shared by the files in flight.
struct ImportEngine::RunState {
    std::vector<dev_t> rootDevices;       // each root's volume when the run started
    std::optional<dev_t> cardDevice;      // the card's volume as scanned
    std::optional<stdfs::path> cardRoot;  // the card's own folder
    std::optional<dev_t> cardRootDevice;  // the volume that folder lies on
    std::optional<fs::FileSystemPlace> cardPlace; // that folder's place on its file system
    std::vector<fs::UniqueFd> rootFolders; // each root as opened then
    std::mutex mutex;                     // guards cleanedFolders, brokenMarkerFolders and mounts
    std::set<stdfs::path> cleanedFolders; // stale temporaries already removed this run
    std::set<stdfs::path> brokenMarkerFolders; // of those, where a marker the drive broke stays
    std::vector<MountEntry> mounts;       // the mount table as last read
    // By root, on the run's thread: copies there are published over reservations of their names
    // (fs::mayPublishOverReservation, then as the drive's publishes show).
    std::vector<char> reserving;
    // By root, read when the run starts: the copies earlier runs left damaged there, by path
    // relative to the root, and whether the drive keeps inode numbers.
    std::vector<std::unordered_map<std::string, FailedCopy>> failedCopies;
    std::vector<char> stableInodes;
    // By root, on the run's thread: the paths (below the root) of the records of the run's own
    // copies it has yet to settle, those it recorded as pending and the failed ones it replaced.
    // Each goes once its copy is read back; a failed read-back records it as failed instead.
    std::vector<std::set<std::string>> ownRecords;
    // The run's: its pause holds the copies under way and their read-backs between chunks.
    PauseController* control = nullptr;

    // Whether the file at path below root r, with the facts st, is a copy an earlier run left
    // damaged: the run's own to replace.
    bool ownFailedCopyAt(std::size_t r, const stdfs::path& root, const stdfs::path& path, const struct ::stat& st) const {
        return ownCopyAt(r, root, path, st) != nullptr;
    }
    // Its record (a pending one: a copy a killed run never read back); null where it is none.
    const FailedCopy* ownCopyAt(std::size_t r, const stdfs::path& root, const stdfs::path& path,
                                const struct ::stat& st) const {
        if (failedCopies[r].empty() || !S_ISREG(st.st_mode)) return nullptr;
        const auto it = failedCopies[r].find(path.lexically_relative(root).generic_string());
        if (it == failedCopies[r].end()) return nullptr;
        const auto facts = Hashing::FileIdentity::of(st);
        return it->second.stillThere({{}, facts.size, facts.modifiedNs, static_cast<std::int64_t>(facts.inode), {}, 0},
                                     stableInodes[r] != 0)
                   ? &it->second
                   : nullptr;
    }

    // Where the file open as fd lies on its file system.
    std::optional<fs::FileSystemPlace> placeOf(int fd) {
        std::lock_guard lock(mutex);
        return fs::fileSystemPlace(fd, mounts);
    }
};

namespace {

constexpr const char* kCompleted = "completed";
constexpr const char* kCompletedWithErrors = "completed_with_errors";
constexpr const char* kCancelled = "cancelled";

bool somethingAt(const stdfs::path& path) { return fs::stat(path).has_value(); }

// A scanned file carries the size and modification time its scan read: a file that no longer has
// them is not the one the user reviewed (another card sits at the same place, or it was rewritten)
// and is refused. A record from no scan carries no time and is taken as it is.
bool matchesScan(const ScannedFile& file, std::int64_t size, std::int64_t modifiedNs) {
    if (!file.modificationTime) return true;
    return size == file.fileSize && modifiedNs == dates::toUnixNanos(*file.modificationTime);
}

// Why a place fails when it lies on the card.
struct LiesOnCard final : std::exception {
    const char* what() const noexcept override { return "the library's folder lies on the card"; }
};

// Whether the folder or file open as fd lies on the card: inside the card's own folder on its file
// system, however it is reached (a link, a bind mount of a card folder as a library root, a card
// that is a folder of the library's own file system); where that place cannot be told, on the
// card's volume while the library root is not, or below the card's folder by device and inode.
template <class State>
bool liesOnCard(int fd, dev_t rootDevice, State& state) {
    struct ::stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (state.cardPlace) {
        if (st.st_dev != state.cardPlace->device) return false;
        if (const auto place = state.placeOf(fd)) return fs::liesWithin(*place, *state.cardPlace);
    }
    if (state.cardDevice && st.st_dev == *state.cardDevice && st.st_dev != rootDevice) return true;
    if (!state.cardRoot || st.st_dev != state.cardRootDevice) return false;
    std::error_code ec;
    stdfs::path where = stdfs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec) return false;
    if (S_ISREG(st.st_mode)) where = where.parent_path();
    const fs::Nesting nesting = fs::nesting(where, *state.cardRoot);
    return nesting == fs::Nesting::same || nesting == fs::Nesting::inside;
}

// Whether the file open as fd is the card file that was read (the copy hard-linked to it, or
// the card reached through a mount).
bool isCardFile(int fd, const VerifiedCopy::Staged& read) {
    const auto identity = Hashing::identityOf(fd);
    return identity && identity->device == read.sourceDevice && identity->inode == read.sourceInode;
}

// What a library holds at a file's place, read in this run through one open file: the digest of
// a regular file of the card file's size, with the identity it kept from before the read until
// after it, also under its name; nothing for another kind of entry or another size (other
// content, known without reading it); or why a file of that size could not be read (it confirms
// nothing). A file that changes while it is read is read again; one that never holds still is
// other content.
struct HeldCopy {
    std::optional<std::string> digest;
    std::optional<std::string> unreadable;
    std::optional<Hashing::FileIdentity> identity; // of what was read, with the digest
    // Changed so shortly before the read, on a file system that keeps times in whole seconds
    // (FAT drives), that a later change could leave its times as they are: its identity alone
    // proves nothing then, only its content. (Finer times change with every change after a read.)
    bool racy = false;
};
// How long before a read a whole-second change time must lie for a later change to show in it.
constexpr std::int64_t kRacyNs = 3'000'000'000;
std::int64_t nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
HeldCopy readHeldCopy(const stdfs::path& path, std::int64_t size) noexcept {
    try {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::int64_t readAt = nowNs();
            if (!Hashing::identityAt(path)) return {}; // gone, or no regular file
            const fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
            if (!fd) {
                if (errno == ENOENT || errno == ELOOP) return {}; // replaced meanwhile by a link, or gone
                throw std::system_error(errno, std::generic_category(), "open " + path.string());
            }
            struct ::stat st {};
            if (::fstat(fd.get(), &st) != 0) throw std::system_error(errno, std::generic_category(), "stat " + path.string());
            if (!S_ISREG(st.st_mode) || st.st_size != size) return {};
            const Hashing::FileIdentity before = Hashing::FileIdentity::of(st);
            std::string digest = Hashing::sha256(fd.get());
            if (Hashing::identityOf(fd.get()) == before && Hashing::identityAt(path) == before)
                return {std::move(digest), std::nullopt, before,
                        before.changedNs % 1'000'000'000 == 0 && before.changedNs > readAt - kRacyNs};
        }
        return {};
    } catch (const std::exception& e) {
        return {std::nullopt, errorDescription(e), std::nullopt};
    } catch (...) {
        return {std::nullopt, std::string("unknown error"), std::nullopt};
    }
}

// Counts the copy at path, read as `read`, as the card file's: only when path still leads to that
// very file, unchanged (for a racy read: still of that content). Gives it the capture date and
// returns the identity it has then; none when anything changed since it was read (it must be
// proved again). The card file itself (source) is never counted nor re-dated: LiesOnCard.
std::optional<Hashing::FileIdentity> countHeld(const stdfs::path& path, const HeldCopy& read, Date date,
                                               const VerifiedCopy::Staged& source) {
    const fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd && isCardFile(fd.get(), source)) throw LiesOnCard();
    if (!fd || !read.identity || Hashing::identityOf(fd.get()) != read.identity) return std::nullopt;
    try {
        if (read.racy && (Hashing::sha256(fd.get()) != read.digest || Hashing::identityOf(fd.get()) != read.identity))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    FileDates::apply(date, path);
    const auto now = Hashing::identityOf(fd.get());
    if (!now || now->size != read.identity->size || Hashing::identityAt(path) != now) return std::nullopt;
    return now;
}

// The identity a staged copy has under the name it was just published as; none when that name no
// longer leads to it.
std::optional<Hashing::FileIdentity> publishedIdentity(const std::optional<Hashing::FileIdentity>& staged,
                                                       const stdfs::path& name) {
    const auto now = Hashing::identityAt(name);
    if (!staged || !now || now->device != staged->device || now->inode != staged->inode || now->size != staged->size)
        return std::nullopt;
    return now;
}

// The longest file name most file systems take, in bytes.
constexpr std::size_t kNameMax = 255;

// name's stem followed by suffix and name's extension, the stem cut short at a UTF-8 character
// boundary where the whole would not fit kNameMax bytes.
std::string withSuffix(const std::string& name, const std::string& suffix) {
    const std::string ext = fs::pathExtension(std::string_view(name));
    std::string stem = fs::stem(name);
    const std::string tail = suffix + (ext.empty() ? "" : "." + ext);
    return std::string(unicode::truncatedUtf8(stem, tail.size() < kNameMax ? kNameMax - tail.size() : 0)) + tail;
}

// Failures in the order of the roots, whichever step met them.
void inRootOrder(std::vector<ImportEngine::FileResult::DestinationFailure>& failures,
                 const std::vector<stdfs::path>& roots) {
    std::stable_sort(failures.begin(), failures.end(), [&](const auto& a, const auto& b) {
        auto at = [&](const stdfs::path& root) { return std::find(roots.begin(), roots.end(), root) - roots.begin(); };
        return at(a.root) < at(b.root);
    });
}

// The last resort of the free-name rule: the stem, "-", a new UUID and the extension.
stdfs::path uniquePath(const stdfs::path& taken) {
    return taken.parent_path() / withSuffix(taken.filename().native(), "-" + Uuid::random().toString());
}

// Publishes copy under the first free name beside taken and returns that name. Trying each
// candidate with a no-replace rename finds the same name as testing them, without a race.
// The new name's folder is not synced here.
stdfs::path publishUnderFreeName(VerifiedCopy::StagedCopy& copy, const stdfs::path& taken) {
    for (int n = 2; n <= 999; ++n) {
        stdfs::path candidate = ImportEngine::candidatePath(taken, n);
        if (copy.publish(candidate, false)) return candidate;
    }
    stdfs::path last = uniquePath(taken);
    if (!copy.publish(last, false)) throw VeskError::destinationNotWritable(last.string());
    return last;
}

// Makes the entries of folders durable, all at once (syncs of one file system then share one
// journal commit); returns each folder's error, 0 when synced.
std::vector<int> syncFoldersTogether(const std::vector<stdfs::path>& folders) {
    std::vector<int> errors(folders.size(), 0);
    auto one = [&](std::size_t i) {
        const fs::UniqueFd fd(::open(folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) errors[i] = errno;
        else if (io::fsync(fd.get()) != 0) errors[i] = errno;
    };
    WorkerGroup others;
    for (std::size_t i = 1; i < folders.size(); ++i) others.run([&one, i] { one(i); });
    if (!folders.empty()) one(0);
    others.wait();
    return errors;
}

} // namespace

ImportEngine::ImportEngine(ImportDatabase& database, PathTemplate pathTemplate, bool verify, const Clock& clock)
    : database_(&database), pathBuilder_(std::move(pathTemplate)), verify_(verify), clock_(&clock) {}

stdfs::path ImportEngine::candidatePath(const stdfs::path& taken, int n) {
    return taken.parent_path() / withSuffix(taken.filename().native(), " (" + std::to_string(n) + ")");
}

std::optional<int> ImportEngine::candidateNumber(std::string_view takenName, std::string_view name) {
    const std::string ext = fs::pathExtension(takenName);
    const std::string tail = ext.empty() ? std::string(")") : ")." + ext;
    if (name.size() <= tail.size() || !name.ends_with(tail)) return std::nullopt;
    const std::size_t close = name.size() - tail.size();
    const std::size_t open = name.rfind(" (", close);
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view digits = name.substr(open + 2, close - open - 2);
    if (digits.empty() || digits.size() > 3 || digits.front() == '0') return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 2) return std::nullopt;
    // Only the very name the rule gives (with its stem shortened the same way, if it was).
    if (withSuffix(std::string(takenName), " (" + std::to_string(n) + ")") != name) return std::nullopt;
    return n;
}

stdfs::path ImportEngine::nextAvailablePath(const stdfs::path& taken) {
    for (int n = 2; n <= 999; ++n) {
        stdfs::path candidate = candidatePath(taken, n);
        if (!somethingAt(candidate)) return candidate;
    }
    return uniquePath(taken);
}

namespace {

struct HeldUnderFreeName {
    stdfs::path path;
    HeldCopy held; // as read
};

// An earlier import may have put this very content under one of the free names beside the taken
// one ("stem (n).ext"): then it is present there and no further copy is made. Sizes are compared
// before anything is hashed.
std::optional<HeldUnderFreeName> heldUnderFreeName(const stdfs::path& taken, std::int64_t size,
                                                   const std::string& digest) {
    std::vector<fs::WalkEntry> entries;
    try {
        entries = fs::listDirectory(taken.parent_path(), false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string takenName = taken.filename().native();
    std::vector<std::pair<int, stdfs::path>> candidates;
    for (auto& entry : entries) {
        const std::string name = entry.path.filename().native();
        if (const auto n = ImportEngine::candidateNumber(takenName, name)) {
            if (entry.isRegular) candidates.emplace_back(*n, std::move(entry.path));
        } else if (!entry.isDirectory) {
            VerifiedCopy::removeIfStaleTemporary(entry.path);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [n, path] : candidates) {
        const auto facts = fs::stat(path);
        if (!facts || !facts->isRegular || facts->size != size) continue;
        const HeldCopy held = readHeldCopy(path, size);
        if (held.digest == digest) return HeldUnderFreeName{path, held};
    }
    return std::nullopt;
}

} // namespace

std::optional<stdfs::path> ImportEngine::presentUnderFreeName(const stdfs::path& taken, std::int64_t size,
                                                              const std::string& digest) {
    auto held = heldUnderFreeName(taken, size, digest);
    return held ? std::optional(std::move(held->path)) : std::nullopt;
}

// What a file's copy leaves for publishing: its places, its copies written and checked under
// temporary names, and the roots where it failed so far.
struct ImportEngine::Staged {
    struct Place {
        std::size_t root;
        stdfs::path path;
        // An earlier run's copy stands there, to be replaced: a damaged one (fresh) or, unless it
        // holds the file, one a killed run never read back (existing).
        bool replaces = false;
    };
    // replace: a copy of the run's own that does not hold the file, replaced at its place.
    enum class Found { present, clash, replace, failed };
    std::vector<Place> fresh, existing;
    // Roots where nothing is at the file's place but files of its name and size are under other
    // camera folders of its day; one proved by content joins existing as present.
    struct Elsewhere {
        std::size_t root;
        stdfs::path path; // its own place
        std::vector<stdfs::path> places;
        bool proved = false;
    };
    std::vector<Elsewhere> elsewhere;
    VerifiedCopy::Staged first;
    std::vector<bool> good;                                       // per fresh place
    std::vector<Found> found;                                     // per existing place
    std::vector<std::optional<VerifiedCopy::StagedCopy>> clashes; // per existing place
    std::vector<HeldCopy> held;                                   // per existing place found present: as read
    std::vector<FileResult::DestinationFailure> failures;
    bool read = false; // the source was read (not when every root failed before)
};

ImportEngine::Staged ImportEngine::stageCopies(const ScannedFile& file, const ScannedFile& placement,
                                               const std::vector<std::string>& cameraNames,
                                               const std::vector<stdfs::path>& roots,
                                               const std::function<void(std::int64_t)>& onBytes,
                                               std::stop_token stop, RunState& state,
                                               const std::function<void()>& onWritten) const {
    Staged out;
    // A failure at one root fails the file there only; the other roots go on.
    auto failAt = [&](std::size_t root, const std::string& error) { out.failures.push_back({roots[root], error}); };
    auto& fresh = out.fresh;
    auto& existing = out.existing;

    // Refused before any folder is made for it.
    const auto onScannedDevice = [&](dev_t device) { return !scannedDevice_ || device == *scannedDevice_; };
    if (file.modificationTime || scannedDevice_) {
        const auto facts = fs::stat(file.sourceURL, true);
        const std::int64_t modified = facts && facts->modificationTime ? dates::toUnixNanos(*facts->modificationTime) : -1;
        if (facts && (!matchesScan(file, facts->size, modified) || !onScannedDevice(facts->device)))
            throw VeskError::sourceChangedSinceScan(file.fileName);
    }

    // Where the file goes under each root, and whether something is already there.
    for (std::size_t r = 0; r < roots.size(); ++r) {
        const auto& root = roots[r];
        try {
            // A library drive that went away must not turn into folders on whatever disk now
            // holds its mount point.
            const auto rootFacts = fs::stat(root, true);
            if (!rootFacts || !rootFacts->isDirectory || rootFacts->device != state.rootDevices[r])
                throw VeskError::destinationNotWritable(root.string());
            const std::string& cameraName = cameraNames[r];
            stdfs::path destination = pathBuilder_.path(placement, cameraName, root);
            const stdfs::path folder = destination.parent_path();
            try {
                // Each folder on the way is looked at before anything is made in it.
                fs::createFoldersBelow(state.rootFolders[r].get(), root, folder, [&](int fd) {
                    if (liesOnCard(fd, state.rootDevices[r], state)) throw LiesOnCard();
                });
            } catch (const LiesOnCard& e) {
                throw VeskError::copyFailed(file.fileName, destination.string(), e.what());
            }
            bool firstVisit;
            {
                std::lock_guard lock(state.mutex);
                firstVisit = state.cleanedFolders.insert(folder).second;
            }
            if (firstVisit && VerifiedCopy::removeStaleTemporaries(folder)) {
                std::lock_guard lock(state.mutex);
                state.brokenMarkerFolders.insert(folder);
            }
            struct ::stat there {};
            if (::lstat(destination.c_str(), &there) == 0) {
                // A copy an earlier run left damaged here is replaced in place; one a killed run
                // never read back is compared, and replaced in place unless it holds the file;
                // anything else standing here is compared.
                const FailedCopy* own = state.ownCopyAt(r, root, destination, there);
                if (own && !own->pending) fresh.push_back({r, std::move(destination), true});
                else existing.push_back({r, std::move(destination), own != nullptr});
            } else if (auto others = DestinationChecker(pathBuilder_.pathTemplate)
                                         .otherCameraPlaces(placement, cameraName, root);
                       !others.empty()) {
                // A file of its name and size under another camera folder of its day: an earlier
                // import named the group's camera otherwise. Proved or not once the source is read.
                out.elsewhere.push_back({r, std::move(destination), std::move(others)});
            } else {
                fresh.push_back({r, std::move(destination)});
            }
        } catch (const std::exception& e) {
            failAt(r, errorDescription(e));
        }
    }

    // Every root failed already: the source is not read for nothing.
    if (fresh.empty() && existing.empty() && out.elsewhere.empty() && !out.failures.empty()) return out;
    out.read = true;

    // First read: the source to every fresh destination (or only hashed when there is none). A
    // destination that fails drops out and the source is read again for the others; progress
    // does not go back meanwhile.
    VerifiedCopy::Staged& first = out.first;
    std::int64_t shown = 0;
    const std::function<void(std::int64_t)> onNewBytes = [&](std::int64_t n) {
        if (n <= shown) return;
        shown = n;
        if (onBytes) onBytes(n);
    };
    for (;;) {
        std::vector<stdfs::path> paths;
        for (const auto& place : fresh) paths.push_back(place.path);
        try {
            first = VerifiedCopy::stage(file.sourceURL, paths, onNewBytes, stop, std::nullopt, verify_, onWritten,
                                        state.control);
            // The file that was opened and read, not only the one looked at above, is the scanned
            // one (its copies go with `first` when it is not).
            if (!matchesScan(file, first.bytes, first.sourceModifiedNs) || !onScannedDevice(first.sourceDevice))
                throw VeskError::sourceChangedSinceScan(file.fileName);
            if (sourceReadTwice_) VerifiedCopy::readSourceAgain(file.sourceURL, first, stop, state.control);
            break;
        } catch (const Cancelled&) {
            throw;
        } catch (const VerifiedCopy::DestinationError& e) {
            const Staged::Place failed = fresh[e.index()];
            failAt(failed.root, VeskError::copyFailed(file.fileName, failed.path.string(), e.what()).description());
            fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(e.index()));
        } catch (const VeskError&) {
            throw; // the source changed while it was read
        } catch (const std::exception& e) {
            // The source failed, not a library: the file fails at every library still in play,
            // each naming its own copy, and what failed before at the others stays theirs.
            const std::string why = errorDescription(e);
            for (const auto* places : {&fresh, &existing})
                for (const auto& place : *places)
                    failAt(place.root, VeskError::copyFailed(file.fileName, place.path.string(), why).description());
            for (const auto& place : out.elsewhere)
                failAt(place.root, VeskError::copyFailed(file.fileName, place.path.string(), why).description());
            inRootOrder(out.failures, roots);
            fresh.clear();
            existing.clear();
            out.elsewhere.clear();
            out.read = false;
            return out;
        }
    }
    // From here on the file is finished even when a stop arrives: its bytes are read and written,
    // and a stop only ends the run before the next file. (A second copy under a free name is the
    // exception: it reads the source again, and a stop cuts it short.)
    out.good.assign(fresh.size(), true);
    if (verify_)
        for (std::size_t i = 0; i < fresh.size(); ++i)
            if (first.readBackDigests[i] != first.digest) {
                failAt(fresh[i].root, VeskError::verificationFailed(file.fileName, fresh[i].path.string()).description());
                first.copies[i].discard();
                out.good[i] = false;
            }

    // Nothing to write: the source is read in full, and the next file may start while the
    // libraries' copies are read.
    if (fresh.empty() && onWritten) onWritten();

    // Existing names: only content read now proves a file present. The same content counts as
    // present, there or under one of the free names an earlier import gave it; different content
    // gets a second copy under a free name. A copy that cannot be read confirms nothing: the file
    // fails at that library. The libraries' copies are read at once.
    std::vector<HeldCopy> held(existing.size());
    {
        WorkerGroup others;
        for (std::size_t i = 1; i < existing.size(); ++i)
            others.run([&held, &existing, &first, i] { held[i] = readHeldCopy(existing[i].path, first.bytes); });
        if (!existing.empty()) held[0] = readHeldCopy(existing[0].path, first.bytes);
        others.wait();
    }
    out.found.assign(existing.size(), Staged::Found::present);
    out.clashes.resize(existing.size());
    out.held.resize(existing.size());
    for (std::size_t i = 0; i < existing.size(); ++i) {
        std::optional<HeldCopy> proved;
        if (held[i].digest == first.digest) {
            proved = held[i];
        } else if (existing[i].replaces) {
            // The run's own copy, not the file: written again at its place below.
        } else if (auto earlier = heldUnderFreeName(existing[i].path, first.bytes, first.digest)) {
            existing[i].path = std::move(earlier->path);
            proved = std::move(earlier->held);
        }
        if (proved) {
            // The card's own file, reached through something in the library, is no copy of it.
            const fs::UniqueFd fd(::open(existing[i].path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
            if (fd && (isCardFile(fd.get(), first) || liesOnCard(fd.get(), state.rootDevices[existing[i].root], state))) {
                failAt(existing[i].root, VeskError::copyFailed(file.fileName, existing[i].path.string(),
                                                               LiesOnCard().what())
                                             .description());
                out.found[i] = Staged::Found::failed;
                continue;
            }
            out.held[i] = std::move(*proved);
            continue;
        }
        if (held[i].unreadable && !existing[i].replaces) {
            failAt(existing[i].root,
                   VeskError::copyFailed(file.fileName, existing[i].path.string(),
                                         "the copy already there cannot be read to confirm it (" + *held[i].unreadable + ")")
                       .description());
            out.found[i] = Staged::Found::failed;
            continue;
        }
        const stdfs::path newPath = existing[i].replaces ? existing[i].path : nextAvailablePath(existing[i].path);
        try {
            VerifiedCopy::Staged second;
            try {
                second = VerifiedCopy::stage(file.sourceURL, {newPath}, {}, stop, std::nullopt, false, {}, state.control);
            } catch (const VerifiedCopy::DestinationError& e) {
                std::rethrow_exception(e.cause());
            }
            const std::string check =
                verify_ ? second.copies.front().readBackDigest(stop, state.control) : second.digest;
            if (second.digest != first.digest || check != first.digest)
                throw VeskError::verificationFailed(file.fileName, newPath.string());
            out.clashes[i] = std::move(second.copies.front());
            out.found[i] = existing[i].replaces ? Staged::Found::replace : Staged::Found::clash;
        } catch (const Cancelled&) {
            throw;
        } catch (const VeskError& e) {
            failAt(existing[i].root, e.description());
            out.found[i] = Staged::Found::failed;
        } catch (const std::exception& e) {
            failAt(existing[i].root, VeskError::copyFailed(file.fileName, newPath.string(), errorDescription(e)).description());
            out.found[i] = Staged::Found::failed;
        }
    }
    // Under another camera folder, only content read now proves the file there (counted there as
    // a copy already at its place); else it is placed at its own place when published.
    for (auto& other : out.elsewhere) {
        for (const auto& place : other.places) {
            HeldCopy read = readHeldCopy(place, first.bytes);
            if (read.digest != first.digest) continue;
            const fs::UniqueFd fd(::open(place.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
            if (fd && (isCardFile(fd.get(), first) || liesOnCard(fd.get(), state.rootDevices[other.root], state)))
                continue;
            existing.push_back({other.root, place});
            out.found.push_back(Staged::Found::present);
            out.clashes.emplace_back();
            out.held.push_back(std::move(read));
            other.proved = true;
            break;
        }
    }
    return out;
}

ImportEngine::CopyOutcome ImportEngine::publishCopies(Staged& staged, const ScannedFile& file,
                                                      const std::vector<stdfs::path>& roots,
                                                      RunState& state, const std::vector<std::string>& places,
                                                      std::stop_token stop) const {
    CopyOutcome outcome;
    outcome.placeByRoot.resize(roots.size());
    // The file counted at a place, and the identity its digest is recorded under.
    auto counted = [&](std::size_t root, const stdfs::path& path, std::optional<Hashing::FileIdentity> identity) {
        outcome.paths.push_back(path.string());
        outcome.identities.push_back(identity);
        outcome.placeByRoot[root] = path.string();
    };
    // A copy found already there, counted; on a drive that publishes over reservations it is read
    // back like a published one should the run write into its folder later (its driver may write
    // that folder's entries into it).
    auto countedFound = [&](std::size_t root, const stdfs::path& path, std::optional<Hashing::FileIdentity> identity) {
        counted(root, path, identity);
        if (state.reserving[root]) outcome.unconfirmed.push_back({root, path.string(), true});
    };
    outcome.failures = std::move(staged.failures);
    auto failAt = [&](std::size_t root, const std::string& error) { outcome.failures.push_back({roots[root], error}); };
    if (!staged.read) return outcome;
    // The copy may have been made a while ago: a library drive that went away since gets nothing
    // under the bare mount point, and that is its failure there, whatever the copy met.
    std::vector<bool> rootHere(roots.size(), false);
    for (std::size_t r = 0; r < roots.size(); ++r) {
        const auto facts = fs::stat(roots[r], true);
        rootHere[r] = facts && facts->isDirectory && facts->device == state.rootDevices[r];
        if (rootHere[r]) continue;
        std::erase_if(outcome.failures, [&](const auto& f) { return f.root == roots[r]; });
        failAt(r, VeskError::destinationNotWritable(roots[r].string()).description());
    }
    auto here = [&](std::size_t r) { return static_cast<bool>(rootHere[r]); };
    // A damaged copy of an earlier run, replaced: its record goes once the new copy reads back
    // (a read-back that fails records the new copy).
    auto forgetFailedCopy = [&](std::size_t r, const stdfs::path& path) {
        state.ownRecords[r].insert(path.lexically_relative(roots[r]).generic_string());
    };
    auto& first = staged.first;
    const auto& fresh = staged.fresh;
    auto& existing = staged.existing;

    // Every copy is written and checked: now they appear under their names, dated. Their folders
    // are synced together once all are named; a copy whose folder cannot be synced fails there.
    struct Named {
        std::size_t root;
        stdfs::path path;
    };
    std::vector<Named> named;
    outcome.digest = first.digest;
    // A copy just published at root under name: how it was published tells how the drive publishes.
    auto published = [&](std::size_t root, const VerifiedCopy::StagedCopy& copy, const stdfs::path& name) {
        state.reserving[root] = copy.publishedOverReservation();
        if (copy.publishedOverReservation()) outcome.unconfirmed.push_back({root, name.string(), false});
        named.push_back({root, name});
    };
    // Publishes a staged copy under its name or the first free one beside it and counts it there.
    auto publishNew = [&](std::size_t root, VerifiedCopy::StagedCopy& copy, const stdfs::path& taken, bool tryTaken) {
        const auto identity = Hashing::identityOf(copy.fd());
        stdfs::path name = tryTaken && copy.publish(taken, false) ? taken : publishUnderFreeName(copy, taken);
        counted(root, name, publishedIdentity(identity, name));
        published(root, copy, name);
    };
    // A copy already at a place, or under a free name beside it, counted when it holds still;
    // false when it no longer is the card file's content as read.
    auto countIfHeld = [&](std::size_t root, const stdfs::path& path) {
        const HeldCopy held = readHeldCopy(path, first.bytes);
        std::optional<HeldUnderFreeName> at;
        if (held.digest == first.digest) at = HeldUnderFreeName{path, held};
        else at = heldUnderFreeName(path, first.bytes, first.digest);
        if (!at) return false;
        const auto identity = countHeld(at->path, at->held, file.captureDate, first);
        if (identity) countedFound(root, at->path, identity);
        return identity.has_value();
    };
    // A place whose copy is not (or no longer) the one read: what is there now is proved, and
    // where it is not the card file, the card file is copied again, under the place's name when
    // that is free, else under a free name.
    auto placeAgain = [&](std::size_t root, const stdfs::path& place) {
        try {
            if (countIfHeld(root, place)) return;
            VerifiedCopy::Staged again;
            try {
                again = VerifiedCopy::stage(file.sourceURL, {place}, {}, stop, std::nullopt, false, {}, state.control);
            } catch (const VerifiedCopy::DestinationError& e) {
                std::rethrow_exception(e.cause());
            }
            const std::string check = verify_ ? again.copies.front().readBackDigest(stop, state.control) : again.digest;
            if (again.digest != first.digest || check != first.digest)
                throw VeskError::verificationFailed(file.fileName, place.string());
            again.copies.front().applyDate(file.captureDate);
            publishNew(root, again.copies.front(), place, true);
        } catch (const VeskError& e) {
            failAt(root, e.description());
        } catch (const std::exception& e) {
            failAt(root, VeskError::copyFailed(file.fileName, place.string(), errorDescription(e)).description());
        }
    };
    // The place at a root as the run has it now (a sidecar follows its photo's copy).
    auto placeAt = [&](std::size_t root, const stdfs::path& staged) {
        return root < places.size() && !places[root].empty() ? stdfs::path(places[root]) : staged;
    };
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (!staged.good[i]) continue;
        auto& copy = first.copies[i];
        const stdfs::path target = placeAt(fresh[i].root, fresh[i].path);
        if (!here(fresh[i].root)) {
            copy.discard();
            continue;
        }
        if (target.parent_path() != fresh[i].path.parent_path()) {
            // Its photo's copy is in another folder: the file is placed there anew, as it stands now.
            copy.discard();
            placeAgain(fresh[i].root, target);
            continue;
        }
        try {
            copy.applyDate(file.captureDate);
            const auto identity = Hashing::identityOf(copy.fd());
            const std::size_t r = fresh[i].root;
            const auto ownFailed = [&](const struct ::stat& st) { return state.ownFailedCopyAt(r, roots[r], target, st); };
            // A damaged copy an earlier run left there is replaced, and read back like a copy
            // published over a reservation; its record goes.
            const bool replaces = fresh[i].replaces && target == fresh[i].path;
            if (replaces ? copy.publishReplacing(target, ownFailed, false) : copy.publish(target, false)) {
                counted(r, target, publishedIdentity(identity, target));
                if (replaces) {
                    // Tells nothing of how the drive publishes.
                    outcome.unconfirmed.push_back({r, target.string(), false});
                    named.push_back({r, target});
                    forgetFailedCopy(r, target);
                } else {
                    published(r, copy, target);
                }
            } else if (countIfHeld(fresh[i].root, target)) {
                // The same content arrived under that name meanwhile.
                copy.discard();
            } else {
                publishNew(fresh[i].root, copy, target, false);
            }
        } catch (const std::exception& e) {
            failAt(fresh[i].root, VeskError::copyFailed(file.fileName, target.string(), errorDescription(e)).description());
        }
    }
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (staged.found[i] == Staged::Found::failed) continue;
        if (!here(existing[i].root)) continue;
        const std::size_t root = existing[i].root;
        const stdfs::path& place = existing[i].path;
        if (placeAt(root, place) != place) { // its place moved since it was looked at
            if (staged.clashes[i]) staged.clashes[i]->discard();
            placeAgain(root, placeAt(root, place));
            continue;
        }
        if (staged.found[i] == Staged::Found::present) {
            // Only when the copy read is still there, unchanged; another program may have changed it.
            try {
                if (const auto identity = countHeld(place, staged.held[i], file.captureDate, first))
                    countedFound(root, place, identity);
                else
                    placeAgain(root, place);
            } catch (const LiesOnCard& e) {
                failAt(root, VeskError::copyFailed(file.fileName, place.string(), e.what()).description());
            }
            continue;
        }
        try {
            auto& copy = *staged.clashes[i];
            copy.applyDate(file.captureDate);
            if (staged.found[i] == Staged::Found::replace) {
                // Read back like a copy published over a reservation; its record goes then.
                const auto identity = Hashing::identityOf(copy.fd());
                const auto ownCopy = [&](const struct ::stat& st) { return state.ownFailedCopyAt(root, roots[root], place, st); };
                if (copy.publishReplacing(place, ownCopy, false)) {
                    counted(root, place, publishedIdentity(identity, place));
                    outcome.unconfirmed.push_back({root, place.string(), false});
                    named.push_back({root, place});
                    forgetFailedCopy(root, place);
                } else if (countIfHeld(root, place)) {
                    copy.discard();
                } else {
                    publishNew(root, copy, place, false);
                }
            } else {
                publishNew(root, copy, place, false);
            }
        } catch (const VeskError& e) {
            failAt(existing[i].root, e.description());
        } catch (const std::exception& e) {
            failAt(existing[i].root,
                   VeskError::copyFailed(file.fileName, existing[i].path.string(), errorDescription(e)).description());
        }
    }
    // Not under another camera folder after all: a copy of its own at its place.
    for (const auto& other : staged.elsewhere)
        if (!other.proved && here(other.root)) placeAgain(other.root, placeAt(other.root, other.path));
    std::vector<stdfs::path> folders;
    for (const auto& n : named)
        if (std::find(folders.begin(), folders.end(), n.path.parent_path()) == folders.end())
            folders.push_back(n.path.parent_path());
    const std::vector<int> errors = syncFoldersTogether(folders);
    for (const auto& n : named) {
        const int error = errors[std::find(folders.begin(), folders.end(), n.path.parent_path()) - folders.begin()];
        if (error == 0) {
            outcome.wroteNewCopy = true;
            outcome.written.push_back(n.path.string());
            continue;
        }
        const auto at = std::find(outcome.paths.begin(), outcome.paths.end(), n.path.string());
        if (at != outcome.paths.end()) {
            outcome.identities.erase(outcome.identities.begin() + (at - outcome.paths.begin()));
            outcome.paths.erase(at);
        }
        std::erase_if(outcome.unconfirmed, [&](const auto& u) { return u.path == n.path.string(); });
        outcome.placeByRoot[n.root].reset();
        failAt(n.root, VeskError::copyFailed(file.fileName, n.path.string(),
                                             errorDescription(std::system_error(error, std::generic_category(), "fsync")))
                           .description());
    }
    inRootOrder(outcome.failures, roots);
    return outcome;
}

// One file's copy, made on a worker thread ahead of the reports. The run's thread reports its
// progress in list order; before the file is admitted (its progress reported live) the byte
// totals just wait in `totals`, afterwards every chunk waits until its total has been reported,
// so a callback acts on the copy at the very point it describes, as a stop or a change of the
// source does. Dropping the job cancels the copy, waits for it and removes what it wrote.
struct ImportEngine::FileJob {
    struct Total {
        std::int64_t bytes;
        bool waited; // the copy waited for this report (and met any stop asked for in it itself)
    };
    // Shared by the jobs of one run and its thread.
    struct Sync {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t generation = 0; // counts the jobs' changes of state
    };

    FileJob(Sync& sync, std::size_t index, std::size_t buffers, std::vector<stdfs::path> places,
            const std::stop_token& runStop)
        : sync(sync), index(index), buffers(buffers), places(std::move(places)),
          forward(runStop, [this] { cancel.request_stop(); }) {}
    FileJob(const FileJob&) = delete;
    FileJob& operator=(const FileJob&) = delete;
    ~FileJob() {
        {
            std::lock_guard lock(sync.mutex);
            abandoned = true;
        }
        cancel.request_stop();
        sync.changed.notify_all();
        worker.wait();
    }

    // On the copy's thread: a new byte total of the first read.
    void reached(std::int64_t bytes) {
        std::unique_lock lock(sync.mutex);
        const bool wait = admitted;
        totals.push_back({bytes, wait});
        ++pushed;
        ++sync.generation;
        sync.changed.notify_all();
        if (wait) sync.changed.wait(lock, [&] { return reported >= pushed || abandoned; });
    }
    void changed(const std::function<void()>& change) {
        {
            std::lock_guard lock(sync.mutex);
            change();
            ++sync.generation;
        }
        sync.changed.notify_all();
    }

    Sync& sync;
    const std::size_t index;              // in the file list
    const std::size_t buffers;            // chunk buffers the copy may hold
    const std::vector<stdfs::path> places; // per root where it could be told, for clashes between jobs
    std::stop_source cancel;
    std::stop_callback<std::function<void()>> forward; // the run's stop cancels the copy

    // Under sync.mutex:
    std::deque<Total> totals; // not yet reported
    std::int64_t pushed = 0, reported = 0;
    bool admitted = false;
    bool abandoned = false;
    bool written = false; // every byte read and written: the next file's copy may start
    bool done = false;
    std::optional<Staged> staged;
    std::exception_ptr error;

    WorkerGroup worker; // last: waited for before the rest goes
};

ImportEngine::Summary ImportEngine::run(const std::vector<ScannedFile>& listed,
                                        const std::optional<CameraProfile>& camera,
                                        const std::vector<stdfs::path>& destinationRoots, PauseController* control,
                                        const std::function<void(const Progress&)>& onProgress,
                                        const std::function<void(const ScannedFile&)>& onFileComplete,
                                        std::stop_token stop) {
    const ChunkPipeline::IdleBuffersRelease releaseBuffers;

    // A library whose drive takes no writes of ours refuses the whole run before anything is written.
    for (const auto& root : destinationRoots) WriteRefusal::check(root);
    RunState state;
    for (const auto& root : destinationRoots) {
        const auto facts = fs::stat(root, true);
        if (!facts || !fs::isWritableDirectory(root)) throw VeskError::destinationNotWritable(root.string());
        state.rootDevices.push_back(facts->device);
        state.rootFolders.emplace_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!state.rootFolders.back()) throw VeskError::destinationNotWritable(root.string());
        state.reserving.push_back(fs::mayPublishOverReservation(root));
        auto& failed = state.failedCopies.emplace_back();
        try {
            for (auto& copy : database_->failedCopies(IndexedFile::rootKey(root.native()))) {
                std::string path = copy.relPath;
                failed.emplace(std::move(path), std::move(copy));
            }
        } catch (const std::exception&) {
            failed.clear(); // none known: what stands there is compared as any file
        }
        state.stableInodes.push_back(failed.empty() || fs::keepsInodeNumbers(root));
        state.ownRecords.emplace_back();
    }
    state.cardDevice = scannedDevice_;
    state.control = control;
    state.cardRoot = cardRoot_;
    if (cardRoot_) {
        if (const auto facts = fs::stat(*cardRoot_, true)) state.cardRootDevice = facts->device;
        const fs::UniqueFd card(::open(cardRoot_->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (card) state.cardPlace = state.placeOf(card.get());
    }

    // A sidecar whose photo is in the list is copied right after it, wherever the list has it.
    std::vector<ScannedFile> reordered;
    if (const auto order = RiderPlacement::photosFirst(listed);
        !std::is_sorted(order.begin(), order.end())) {
        reordered.reserve(order.size());
        for (std::size_t i : order) reordered.push_back(listed[i]);
    }
    const std::vector<ScannedFile>& files = reordered.empty() ? listed : reordered;

    std::int64_t total = 0;
    for (const auto& f : files) total += f.fileSize;
    // What the path rule reads of each file: a sidecar goes where its photo goes.
    RiderPlacement riders = cardPhotos_;
    riders.add(files);
    const std::vector<ScannedFile> placements = riders.placed(files);
    // Each file's camera folder at each library: where its group already is there (the whole
    // card's files tell), else the one the naming rule gives it. Settled before anything is written,
    // so every file of a group at a day goes to one folder.
    std::vector<std::vector<std::string>> cameraAt(files.size());
    CameraFolders cameraFolders(pathBuilder_.pathTemplate, cardFiles_.empty() ? placements : riders.placed(cardFiles_),
                                camera);
    for (std::size_t i = 0; i < files.size(); ++i)
        for (const auto& root : destinationRoots) cameraAt[i].push_back(cameraFolders.at(placements[i], root));
    // The last file of the list that writes into each folder or below it (by the folder's path):
    // on a drive that publishes over reservations (known at the start or shown by a publish), the
    // copies published there, and those found there, are read back after it.
    std::vector<std::unordered_map<std::string, std::size_t>> lastWriteInto(destinationRoots.size());
    // On such a drive, each file's place as foreseen (empty where it cannot be told): the copies a
    // folder is to get are recorded from it before the first is published there.
    std::vector<std::vector<stdfs::path>> foreseen(destinationRoots.size());
    for (std::size_t r = 0; r < destinationRoots.size(); ++r) {
        if (state.reserving[r]) foreseen[r].resize(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            stdfs::path folder;
            try {
                stdfs::path place = pathBuilder_.path(placements[i], cameraAt[i][r], destinationRoots[r]);
                folder = place.parent_path();
                if (state.reserving[r]) foreseen[r][i] = std::move(place);
            } catch (const std::exception&) {
                continue; // nothing is written for it
            }
            for (;; folder = folder.parent_path()) {
                lastWriteInto[r][folder.native()] = i;
                if (folder == destinationRoots[r] || folder == folder.parent_path()) break;
            }
        }
    }
    // A sidecar whose photo is in the list (before it now) goes beside it under the photo's name
    // at each library, also where the photo went in under a free name.
    // Of several photos of its name, the one that leads (a RAW file), as the reordering put it.
    std::vector<std::optional<std::size_t>> photoOf(files.size());
    {
        std::unordered_map<std::string, std::size_t> photos;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].mediaType != MediaType::sidecar) {
                const auto [it, added] = photos.try_emplace(RiderPlacement::stem(files[i]), i);
                if (!added && RiderPlacement::leadsOver(files[i], files[it->second])) it->second = i;
            } else if (const auto it = photos.find(RiderPlacement::stem(files[i])); it != photos.end()) {
                photoOf[i] = it->second;
            }
        }
    }
    // A sidecar whose photo is on the card but not in the run goes beside that photo's copy in each
    // library, found there as the review finds it (under another camera folder too).
    std::vector<std::vector<std::string>> besideCardPhoto(files.size());
    if (!cardFiles_.empty()) {
        std::unordered_map<std::string, std::size_t> cardPhotos; // by stem: the photo that leads
        for (std::size_t i = 0; i < cardFiles_.size(); ++i) {
            if (cardFiles_[i].mediaType == MediaType::sidecar) continue;
            const auto [it, added] = cardPhotos.try_emplace(RiderPlacement::stem(cardFiles_[i]), i);
            if (!added && RiderPlacement::leadsOver(cardFiles_[i], cardFiles_[it->second])) it->second = i;
        }
        const DestinationChecker checker(pathBuilder_.pathTemplate);
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].mediaType != MediaType::sidecar || photoOf[i]) continue;
            const auto it = cardPhotos.find(RiderPlacement::stem(files[i]));
            if (it == cardPhotos.end()) continue;
            const ScannedFile& photo = cardFiles_[it->second];
            for (const auto& root : destinationRoots) {
                std::string place;
                try {
                    const auto copy = checker.photoCopyPlace(photo, cameraFolders.at(photo, root), root);
                    if (copy && !copy->empty())
                        place = (copy->parent_path() / RiderPlacement::nameBeside(photo.fileName, copy->filename().native(),
                                                                                 files[i].fileName))
                                    .string();
                } catch (const std::exception&) {
                    // Not found: the sidecar keeps its own place.
                }
                besideCardPhoto[i].push_back(std::move(place));
            }
        }
    }
    std::vector<std::vector<std::optional<std::string>>> namesHeld(files.size()); // per file, per root
    // Per root, the sidecar's place there: beside its photo's copy, under that copy's stem; empty
    // where it keeps its own (and with it the free names beside its own that hold its content).
    auto placesFor = [&](std::size_t index) {
        if (!photoOf[index]) return besideCardPhoto[index];
        std::vector<std::string> places;
        const ScannedFile& photo = files[*photoOf[index]];
        for (const auto& held : namesHeld[*photoOf[index]]) {
            if (!held) {
                places.emplace_back();
                continue;
            }
            const stdfs::path copy(*held);
            places.push_back(
                (copy.parent_path() / RiderPlacement::nameBeside(photo.fileName, copy.filename().native(), files[index].fileName))
                    .string());
        }
        return places;
    };
    const std::string sourcePath = listed.empty() ? std::string("unknown") : listed.front().sourceURL.parent_path().string();
    const std::optional<std::string> sessionCameraID = camera ? std::optional(camera->id) : std::nullopt;

    Summary summary;
    summary.sessionID = database_->startSession(sessionCameraID, sourcePath);
    if (sessionStarted_) sessionStarted_(summary.sessionID);

    std::vector<ImportDatabase::ImportRecord> pending;
    std::int64_t bytesDone = 0;
    // As the session counts them: the files and, apart, the sidecars with a copy written somewhere.
    std::int64_t copiedFiles = 0, copiedSidecars = 0, copiedBytes = 0;
    bool stopped = false;
    const auto fileCount = static_cast<std::int64_t>(files.size());
    Date lastWrite = clock_->now();

    // The digests of the copies in place, for each library's index: the import's records name
    // only the card file. A digest the index never gets only leaves that file to the name, size
    // and time comparison, so failing to store one fails nothing.
    DigestsByRoot pendingDigests;
    // The copies read back as verified whose records of the run's own copies go with their
    // digests (readBack: by root, until their file is taken; settledCopies: by root key, with
    // pendingDigests), so a copy never holds its digest beside its pending record.
    std::vector<std::set<std::string>> readBack(destinationRoots.size());
    std::map<std::string, std::vector<std::string>> settledCopies;
    // Each under the identity of the file that was read or written, not whatever stands at its path now.
    auto noteDigests = [&](const CopyOutcome& outcome) {
        for (std::size_t i = 0; i < outcome.paths.size(); ++i) {
            for (std::size_t r = 0; r < destinationRoots.size(); ++r) {
                const auto& root = destinationRoots[r];
                const stdfs::path rel = stdfs::path(outcome.paths[i]).lexically_relative(root);
                if (rel.empty() || *rel.begin() == "..") continue;
                const std::string key = IndexedFile::rootKey(root.native());
                if (readBack[r].erase(rel.generic_string()) != 0) settledCopies[key].push_back(rel.generic_string());
                if (outcome.identities[i])
                    pendingDigests[key].push_back(
                        Hashing::digestRecord(rel.generic_string(), outcome.digest, *outcome.identities[i]));
                break;
            }
        }
    };
    auto writeDigests = [&] {
        for (auto& [root, paths] : settledCopies) pendingDigests[root]; // a root with records alone too
        for (const auto& [root, digests] : pendingDigests) {
            try {
                const auto settled = settledCopies.find(root);
                database_->recordDigests(root, digests, {},
                                         settled == settledCopies.end() ? std::vector<std::string>() : settled->second);
            } catch (const std::exception&) {
            }
        }
        pendingDigests.clear();
        settledCopies.clear();
    };
    // The session's counts go with every write, so a run that never closes it still tells them.
    auto writePending = [&](std::int64_t files, std::int64_t sidecars, std::int64_t bytes) {
        database_->recordImports(pending, summary.sessionID, files, bytes, sidecars);
        pending.clear();
        writeDigests();
        lastWrite = clock_->now();
    };
    auto writeDue = [&] {
        const Date now = clock_->now();
        return pending.size() >= batchSize || now - lastWrite >= batchInterval || now < lastWrite;
    };
    // While a long file is copied, the records of the files before it do not wait for its end.
    // A failure here is no failure of that file: the records stay pending for the next write.
    auto writeIfDueMidFile = [&] {
        if (pending.empty() || !writeDue()) return;
        try {
            writePending(copiedFiles, copiedSidecars, copiedBytes);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            lastWrite = clock_->now(); // tried: the next attempt comes at the next interval
        }
    };

    // A file's outcome, counted and recorded where some root holds it (or where none is asked to).
    auto take = [&](std::size_t index, FileResult result, std::optional<CopyOutcome> outcome) {
        const ScannedFile& file = files[index];
        try {
            if (outcome && !outcome->failures.empty()) {
                std::string text;
                for (const auto& f : outcome->failures) text += (text.empty() ? "" : "; ") + f.error;
                result.error = std::move(text);
                result.failedDestinations = std::move(outcome->failures);
            }
            if (outcome && (!outcome->paths.empty() || !result.error)) {
                pending.push_back({file, outcome->digest, file.cameraID ? file.cameraID : sessionCameraID, outcome->paths});
                noteDigests(*outcome);
                const bool sidecar = file.mediaType == MediaType::sidecar;
                const std::int64_t filesNow = copiedFiles + (outcome->wroteNewCopy && !sidecar ? 1 : 0);
                const std::int64_t sidecarsNow = copiedSidecars + (outcome->wroteNewCopy && sidecar ? 1 : 0);
                const std::int64_t bytesNow = copiedBytes + (outcome->wroteNewCopy ? file.fileSize : 0);
                if (writeDue()) writePending(filesNow, sidecarsNow, bytesNow);
                copiedFiles = filesNow;
                copiedSidecars = sidecarsNow;
                copiedBytes = bytesNow;
                result.destinationPaths = std::move(outcome->paths);
                result.verified = true;
                result.skipped = !outcome->wroteNewCopy;
                result.writtenPaths = std::move(outcome->written);
            }
        } catch (const std::exception& e) {
            result.error = errorDescription(e);
        }
        const bool succeeded = !result.error;
        summary.results.push_back(std::move(result));
        if (succeeded && onFileComplete) onFileComplete(file);
    };

    // Files wait here, in list order, until their copies published over reservations are read
    // back by their names after the run's last write into their folders (the driver of such a
    // drive may yet write a folder's entries into a file published there); then they are taken.
    struct Waiting {
        std::size_t index;
        FileResult result;
        std::optional<CopyOutcome> outcome;
        std::size_t unread = 0; // of outcome->unconfirmed
    };
    std::deque<std::unique_ptr<Waiting>> waiting;
    // The copies to read back (a waiting file, and which of its unconfirmed copies), by the file
    // after which their folders get no further write; those of folders not foreseen at the run's end.
    std::multimap<std::size_t, std::pair<Waiting*, std::size_t>> due;
    // Read-backs end between chunks once the run is stopped or cancelled.
    std::stop_source halt;
    const std::stop_callback haltOnStop(stop, [&halt] { halt.request_stop(); });
    std::optional<std::stop_callback<std::function<void()>>> haltOnCancel;
    if (control) haltOnCancel.emplace(control->cancellation(), [&halt] { halt.request_stop(); });
    auto hold = [&](std::size_t index, FileResult result, std::optional<CopyOutcome> outcome) {
        waiting.push_back(std::make_unique<Waiting>(Waiting{index, std::move(result), std::move(outcome)}));
        Waiting& w = *waiting.back();
        if (!w.outcome) return;
        for (std::size_t k = 0; k < w.outcome->unconfirmed.size(); ++k) {
            const auto& copy = w.outcome->unconfirmed[k];
            const auto& folders = lastWriteInto[copy.root];
            const auto last = folders.find(stdfs::path(copy.path).parent_path().native());
            // A copy found there stands as found where the run writes nothing into its folder after it.
            if (copy.found && (last == folders.end() || last->second <= index)) continue;
            due.emplace(last == folders.end() || last->second < index ? files.size() : last->second, std::pair{&w, k});
            ++w.unread;
        }
    };
    // Before the first copy of a file is published into a folder of a drive that publishes over
    // reservations, the copies the run is to publish there (the places foreseen for the files of
    // the list from it on where nothing, or a copy of the application's own, stands) are recorded
    // as its own, pending, in one write: a run killed before their read-back leaves them known. A
    // failure to record them leaves them as any file.
    std::vector<std::set<stdfs::path>> recordedFolders(destinationRoots.size());
    auto recordPendingFrom = [&](std::size_t index) {
        for (std::size_t r = 0; r < destinationRoots.size(); ++r) {
            if (!state.reserving[r] || foreseen[r].empty() || foreseen[r][index].empty()) continue;
            const stdfs::path folder = foreseen[r][index].parent_path();
            if (!recordedFolders[r].insert(folder).second) continue;
            std::vector<FailedCopy> copies;
            const auto now = static_cast<std::int64_t>(::time(nullptr));
            for (std::size_t i = index; i < files.size(); ++i) {
                const stdfs::path& place = foreseen[r][i];
                if (place.empty() || place.parent_path() != folder) continue;
                struct ::stat st {};
                if (::lstat(place.c_str(), &st) == 0 && !state.ownFailedCopyAt(r, destinationRoots[r], place, st)) continue;
                copies.push_back({place.lexically_relative(destinationRoots[r]).generic_string(), files[i].fileSize,
                                  dates::toUnixNanos(files[i].captureDate), 0, {}, now, true});
            }
            if (copies.empty()) continue;
            try {
                database_->recordFailedCopies(IndexedFile::rootKey(destinationRoots[r].native()), copies);
            } catch (const std::exception&) {
                continue;
            }
            for (auto& copy : copies) state.ownRecords[r].insert(std::move(copy.relPath));
        }
    };
    // The record of the copy at path below root r, read back as verified: it goes with the
    // copy's digest, once its file is taken.
    auto copyReadBack = [&](std::size_t r, const std::string& path) {
        const std::string rel = stdfs::path(path).lexically_relative(destinationRoots[r]).generic_string();
        if (state.ownRecords[r].erase(rel) != 0) readBack[r].insert(rel);
    };
    // At the run's end the records of the run's own copies it settled go: those read back whose
    // file was not taken, and the rest when it was not stopped (its copies were published without
    // a reservation, or never), else those of places where nothing stands; the others stay for the
    // next run to read.
    auto settleOwnRecords = [&] {
        for (std::size_t r = 0; r < destinationRoots.size(); ++r) {
            std::vector<std::string> gone(readBack[r].begin(), readBack[r].end());
            readBack[r].clear();
            for (auto it = state.ownRecords[r].begin(); it != state.ownRecords[r].end();) {
                if (stopped && somethingAt(destinationRoots[r] / *it)) {
                    ++it;
                    continue;
                }
                gone.push_back(*it);
                it = state.ownRecords[r].erase(it);
            }
            try {
                database_->clearFailedCopies(IndexedFile::rootKey(destinationRoots[r].native()), gone);
            } catch (const std::exception&) {
            }
        }
    };
    // A copy the drive changed once written (or, found there, while the run wrote beside it) is
    // the application's own: the index keeps it as such, with no digest, for a later run to
    // replace. A failure to record it leaves it a file like any other.
    auto keepFailedCopy = [&](const stdfs::path& root, const std::string& path, std::string read) {
        const stdfs::path rel = stdfs::path(path).lexically_relative(root);
        struct ::stat st {};
        if (rel.empty() || *rel.begin() == "..") return;
        for (std::size_t r = 0; r < destinationRoots.size(); ++r)
            if (destinationRoots[r] == root) state.ownRecords[r].erase(rel.generic_string());
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        const auto facts = Hashing::FileIdentity::of(st);
        try {
            database_->recordFailedCopies(IndexedFile::rootKey(root.native()),
                                          {{rel.generic_string(), facts.size, facts.modifiedNs,
                                            static_cast<std::int64_t>(facts.inode), std::move(read),
                                            static_cast<std::int64_t>(::time(nullptr))}});
        } catch (const std::exception&) {
        }
        ++summary.changedAfterWritten;
    };
    // Reads back one copy by its name: it holds the file only as it was verified; one that
    // differs, or cannot be read, fails the file at its root and is neither counted nor recorded.
    // Throws Cancelled, leaving the copy unread.
    auto confirm = [&](Waiting& w, std::size_t k) {
        if (control && !control->checkpoint()) throw Cancelled();
        CopyOutcome& outcome = *w.outcome;
        const std::size_t root = outcome.unconfirmed[k].root;
        const std::string path = outcome.unconfirmed[k].path;
        const auto before = Hashing::identityAt(path);
        std::optional<std::string> failure;
        std::string read; // what the failing read found
        try {
            // The driver may answer a read wrongly once; a copy that truly differs differs again.
            if (VerifiedCopy::readBackPublished(path, halt.get_token(), control) != outcome.digest) {
                read = VerifiedCopy::readBackPublished(path, halt.get_token(), control);
                if (read != outcome.digest) failure = "The copy changed after it was written: " + path;
            }
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& e) {
            failure = VeskError::copyFailed(files[w.index].fileName, path, errorDescription(e)).description();
        }
        --w.unread;
        const auto at = std::find(outcome.paths.begin(), outcome.paths.end(), path);
        if (at == outcome.paths.end()) return;
        auto& identity = outcome.identities[static_cast<std::size_t>(at - outcome.paths.begin())];
        if (!failure) {
            // Its digest goes with the identity it kept throughout the read.
            identity = before && Hashing::identityAt(path) == before ? before : std::nullopt;
            copyReadBack(root, path);
            return;
        }
        keepFailedCopy(destinationRoots[root], path, read);
        outcome.identities.erase(outcome.identities.begin() + (at - outcome.paths.begin()));
        outcome.paths.erase(at);
        std::erase(outcome.written, path);
        outcome.wroteNewCopy = !outcome.written.empty();
        outcome.failures.push_back({destinationRoots[root], std::move(*failure)});
        inRootOrder(outcome.failures, destinationRoots);
    };
    // Reads back the copies whose folders the run is done with once file `through` is, shown as
    // files checked of those to check (with the file reported last). Sidecars are read back too
    // but not counted: the figure counts files, as the run's total does.
    auto confirmDue = [&](std::size_t through, Progress shown) {
        const auto counted = [&](const Waiting* w) { return files[w->index].mediaType != MediaType::sidecar; };
        std::set<const Waiting*> toCheck;
        bool any = false;
        for (auto it = due.begin(); it != due.end() && it->first <= through; ++it) {
            any = true;
            if (counted(it->second.first)) toCheck.insert(it->second.first);
        }
        if (!any) return;
        shown.filesChecked = 0;
        shown.filesToCheck = static_cast<std::int64_t>(toCheck.size());
        if (onProgress && !toCheck.empty()) onProgress(shown);
        while (!due.empty() && due.begin()->first <= through) {
            const auto [w, k] = due.begin()->second;
            confirm(*w, k);
            due.erase(due.begin());
            if (w->unread == 0 && counted(w) && onProgress) {
                ++shown.filesChecked;
                onProgress(shown);
            }
        }
    };
    // Takes the waiting files whose copies are all read back, in list order; at the run's end
    // (atEnd) every such file, the others dropped uncounted.
    auto release = [&](bool atEnd) {
        while (!waiting.empty() && (atEnd || waiting.front()->unread == 0)) {
            const std::unique_ptr<Waiting> w = std::move(waiting.front());
            waiting.pop_front();
            if (w->unread == 0) take(w->index, std::move(w->result), std::move(w->outcome));
            else summary.unread.push_back(files[w->index]);
        }
        if (atEnd) due.clear();
    };

    // The copies in flight, in list order: the reported file's first, then those running ahead.
    FileJob::Sync sync;
    std::deque<std::unique_ptr<FileJob>> jobs;
    std::size_t nextJob = 0; // the first file whose copy has not started
    auto buffersFor = [&](const ScannedFile& f) {
        const std::size_t pipeline = f.fileSize < static_cast<std::int64_t>(ChunkPipeline::chunkSize) ? 1 : 3;
        return pipeline + (verify_ ? destinationRoots.size() : 0);
    };
    auto placesOf = [&](std::size_t index) {
        std::vector<stdfs::path> places;
        const ScannedFile& f = placements[index];
        for (std::size_t r = 0; r < destinationRoots.size(); ++r) {
            try {
                places.push_back(pathBuilder_.path(f, cameraAt[index][r], destinationRoots[r]));
            } catch (const std::exception&) {
                // The copy meets the failure itself.
            }
        }
        return places;
    };
    auto startJob = [&](std::vector<stdfs::path> places) {
        const ScannedFile& file = files[nextJob];
        const ScannedFile& placement = placements[nextJob];
        jobs.push_back(std::make_unique<FileJob>(sync, nextJob, buffersFor(file), std::move(places), stop));
        ++nextJob;
        FileJob* job = jobs.back().get();
        const std::vector<std::string>& cameraNames = cameraAt[nextJob - 1];
        job->worker.run([this, job, &file, &placement, &cameraNames, &destinationRoots, &state] {
            std::optional<Staged> staged;
            std::exception_ptr error;
            try {
                staged = stageCopies(file, placement, cameraNames,
                                     destinationRoots, [job](std::int64_t n) { job->reached(n); },
                                     job->cancel.get_token(), state,
                                     [job] { job->changed([job] { job->written = true; }); });
            } catch (...) {
                error = std::current_exception();
            }
            job->changed([&] {
                job->staged = std::move(staged);
                job->error = error;
                job->done = true;
            });
        });
        // The file after it starts coming into memory while this one is copied.
        if (nextJob < files.size()) VerifiedCopy::prefetch(files[nextJob].sourceURL);
    };
    // Starts the reported file's copy if it has not started, and the copies after it as far as
    // the limits allow, each once every byte of the one before it is written.
    auto startJobs = [&](std::size_t reporting) {
        while (nextJob < files.size()) {
            if (nextJob > reporting) {
                if (jobs.size() >= maxFilesInFlight || stop.stop_requested()) return;
                // One copy in flight on a drive that publishes over reservations: its driver loses
                // track of files written side by side in a folder.
                if (std::find(state.reserving.begin(), state.reserving.end(), 1) != state.reserving.end()) return;
                if (control && (control->isPaused() || control->isCancelled())) return;
                std::size_t held = 0;
                {
                    std::lock_guard lock(sync.mutex);
                    if (!jobs.empty() && !jobs.back()->written && !jobs.back()->done) return;
                    for (const auto& job : jobs)
                        if (!job->done) held += job->buffers;
                }
                if (held + buffersFor(files[nextJob]) > bufferBudget) return;
                // A file bound for the name of one in flight waits for it, and then finds its copy there.
                auto places = placesOf(nextJob);
                for (const auto& job : jobs)
                    for (const auto& place : job->places)
                        if (std::find(places.begin(), places.end(), place) != places.end()) return;
                startJob(std::move(places));
            } else {
                startJob(placesOf(nextJob));
            }
        }
    };

    try {
        for (std::size_t index = 0; index < files.size(); ++index) {
            const ScannedFile& file = files[index];
            if (stop.stop_requested()) {
                stopped = true;
                break;
            }
            if (control) {
                if (control->isPaused()) {
                    // Nothing runs on while the run waits: copies made ahead are dropped, and
                    // start again once it goes on.
                    jobs.clear();
                    nextJob = index;
                    if (!pending.empty()) writePending(copiedFiles, copiedSidecars, copiedBytes);
                }
                if (!control->checkpoint()) {
                    stopped = true;
                    break;
                }
            }
            Progress progress{static_cast<std::int64_t>(index) + 1, fileCount, file.fileName,
                              bytesDone, total};
            if (onProgress) onProgress(progress);
            writeIfDueMidFile();
            if (stop.stop_requested()) { // asked for as the file began: it is not copied
                stopped = true;
                break;
            }
            startJobs(index);
            FileJob& job = *jobs.front();
            job.changed([&] { job.admitted = true; });

            // Report the copy's progress until it is done. A stop asked for in the report of a total
            // the copy had passed unwaited cuts the file there, as it would have cut the copy.
            bool cut = false;
            for (std::uint64_t seen = 0;;) {
                std::unique_lock lock(sync.mutex);
                sync.changed.wait(lock, [&] { return !job.totals.empty() || job.done || sync.generation != seen; });
                seen = sync.generation;
                if (!job.totals.empty()) {
                    const FileJob::Total reached = job.totals.front();
                    job.totals.pop_front();
                    lock.unlock();
                    progress.bytesCopied = bytesDone + reached.bytes;
                    if (onProgress) onProgress(progress);
                    writeIfDueMidFile();
                    job.changed([&] { ++job.reported; });
                    if (!reached.waited && reached.bytes < file.fileSize && stop.stop_requested()) {
                        cut = true;
                        break;
                    }
                    continue;
                }
                if (job.done) break;
                lock.unlock();
                startJobs(index);
            }
            if (cut) {
                stopped = true;
                break;
            }

            FileResult result{file, {}, false, false, std::nullopt, {}, {}};
            std::optional<CopyOutcome> outcome;
            try {
                if (job.error) std::rethrow_exception(job.error);
                if (beforeCount_) beforeCount_(file);
                recordPendingFrom(index);
                outcome = publishCopies(*job.staged, file, destinationRoots, state, placesFor(index), stop);
                namesHeld[index] = outcome->placeByRoot;
            } catch (const Cancelled&) {
                stopped = true;
                break;
            } catch (const std::exception& e) {
                result.error = errorDescription(e);
            }
            jobs.pop_front();
            bytesDone += file.fileSize;
            hold(index, std::move(result), std::move(outcome));
            try {
                progress.bytesCopied = bytesDone;
                confirmDue(index, progress);
            } catch (const Cancelled&) {
                stopped = true;
                break;
            }
            release(false);
        }
        jobs.clear(); // copies made ahead of a stop leave nothing
        // The run writes no more: every copy still to read back is read now, unless it was stopped.
        if (!stopped) {
            try {
                const std::string last = files.empty() ? std::string() : files.back().fileName;
                confirmDue(files.size(), Progress{fileCount, fileCount, last, total, total});
            } catch (const Cancelled&) {
                stopped = true;
            }
        }
        release(true);
        settleOwnRecords();
        // Every folder written into on a drive that publishes over reservations keeps none of the
        // run's markers; one the drive broke stays, and its folder is named, as is any folder the
        // run looked into where an earlier run's broken marker stays.
        std::set<std::string> damaged;
        {
            std::lock_guard lock(state.mutex);
            for (const auto& folder : state.brokenMarkerFolders) damaged.insert(folder.native());
        }
        for (std::size_t r = 0; r < destinationRoots.size(); ++r) {
            if (!state.reserving[r]) continue;
            for (const auto& [folder, last] : lastWriteInto[r])
                if (VerifiedCopy::clearReservationMarkers(folder)) damaged.insert(folder);
        }
        summary.damagedFolders.assign(damaged.begin(), damaged.end());
        if (!pending.empty()) writePending(copiedFiles, copiedSidecars, copiedBytes);
        const std::string status = stopped ? kCancelled : summary.failed().empty() ? kCompleted : kCompletedWithErrors;
        database_->finishSession(summary.sessionID, copiedFiles, copiedBytes, status, copiedSidecars);
    } catch (...) {
        jobs.clear();
        // The run ends with the failure, but the copies it made keep their records and its session
        // is not left "running", as far as the database allows.
        try {
            if (!pending.empty()) database_->recordImports(pending);
            writeDigests();
        } catch (...) {
        }
        try {
            database_->finishSession(summary.sessionID, copiedFiles, copiedBytes,
                                     stopped ? kCancelled : kCompletedWithErrors, copiedSidecars);
        } catch (...) {
        }
        throw;
    }
    return summary;
}

} // namespace vesk
