#include "core/engine/MirrorEngine.h"

#include "core/engine/ChunkPipeline.h"
#include "core/base/Cancellation.h"
#include "core/engine/FileHashing.h"

#include "core/platform/FileDates.h"
#include "core/records/MediaType.h"
#include "core/engine/FolderSyncBatch.h"
#include "core/engine/HandOver.h"
#include "core/engine/OrderedWork.h"
#include "core/engine/PauseController.h"
#include "core/engine/ReadAhead.h"
#include "core/engine/RunThreads.h"
#include "core/engine/TaskQueue.h"
#include "core/engine/VerifiedCopy.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/WriteRefusal.h"
#include "core/platform/IoFaults.h"
#include "core/platform/MountTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <stdexcept>
#include <mutex>
#include <optional>
#include <thread>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vesk {
namespace stdfs = std::filesystem;

namespace {

// What a target holds at a file's relative path: its size when it is a regular file, kOther for
// anything else, kNothing when nothing is there.
constexpr std::int64_t kNothing = -2;
constexpr std::int64_t kOther = -1;
// In a run's list: a copy an earlier run wrote that failed its check stands there, to be replaced.
constexpr std::int64_t kOwnFailedCopy = -3;

// A file as the walk found it: its size (or kOther, kNothing) and the facts a digest an index
// knows is matched by (FileDigest::standsFor).
struct Seen {
    std::int64_t size = kNothing;
    std::int64_t modified = 0; // nanoseconds since 1970
    std::int64_t changed = 0;
    std::int64_t inode = 0;

    FileDigest facts() const { return FileDigest{{}, size, modified, inode, {}, changed}; }
};

// One media file of a source folder.
struct SourceFile {
    std::string name;
    Seen seen; // its size is 0 when it cannot be read
};

// A run of files of one source folder (in path order, no subfolder between them) with what each
// target holds for each of them: there[t * files.size() + k].
struct FileGroup {
    const std::string& folder; // relative to the resolved root, "" or ending in "/"
    const std::vector<SourceFile>& files;
    const std::vector<Seen>& there;
};

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool isMediaName(std::string_view name) {
    return mediaTypeFromExtension(fs::pathExtension(name)).has_value();
}

Seen describe(const struct stat& st) {
    const auto identity = Hashing::FileIdentity::of(st);
    return {S_ISREG(st.st_mode) ? identity.size : kOther, identity.modifiedNs, identity.changedNs,
            static_cast<std::int64_t>(identity.inode)};
}

// Walks the source below its resolved root and, beside it, the same folders under every target:
// each source folder is listed once, its files are looked up in it and in each target folder by
// name (fstatat on the open folders, no path building), and the files are handed on in the order
// of their full path text. One thread lists the source, a few look the files up, folder by
// folder, and the calling thread takes them in order. Hidden entries, name reservations and
// package contents are skipped; links are neither followed nor listed. Folders below the root
// that cannot be listed are collected; the root itself throws sourceNotReadable. Only a walk
// that clears leftovers (a run's, never a plan's) removes the reservations a crash left on the
// targets.
class SideBySideWalk {
public:
    SideBySideWalk(const fs::Path& sourceRoot, const std::vector<stdfs::path>& targets, bool clearsLeftovers)
        : sourceRoot_(sourceRoot), targets_(targets), clearsLeftovers_(clearsLeftovers) {}

    // The resolved source root (an existing folder) or a throw of sourceNotReadable.
    fs::Path resolveRoot() {
        const auto facts = fs::stat(sourceRoot_, true);
        std::error_code error;
        fs::Path root = facts && facts->isDirectory ? stdfs::canonical(sourceRoot_, error) : fs::Path();
        if (root.empty() || error) throw VeskError::sourceNotReadable(sourceRoot_.string());
        return root;
    }

    void run(const std::function<void(const FileGroup&)>& visit) {
        const fs::Path root = resolveRoot();
        DirPtr dir(io::opendir(root.c_str()));
        if (!dir) throw VeskError::sourceNotReadable(sourceRoot_.string());
        auto rootFolders = std::make_shared<Folders>();
        rootFolders->source = fs::UniqueFd(::fcntl(::dirfd(dir.get()), F_DUPFD_CLOEXEC, 0));
        for (const auto& target : targets_)
            rootFolders->targets.emplace_back(::open(target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));

        OrderedWork<Group> work;
        bool rootListed = true;
        std::exception_ptr listingError;
        RunThreads lookers;
        const bool clears = clearsLeftovers_;
        for (unsigned i = 0; i < lookerCount(); ++i)
            lookers.run([&work, clears] { work.work([clears](Group& group) { lookUp(group, clears); }); });
        std::thread lister([&] {
            try {
                std::string folder;
                rootListed = walkFolder(std::move(dir), folder, rootFolders, work);
            } catch (...) {
                listingError = std::current_exception();
            }
            work.finish();
        });
        try {
            while (auto group = work.take())
                if (!group->files.empty()) visit(FileGroup{group->folder, group->files, group->there});
        } catch (...) {
            work.abandon();
            lister.join();
            throw;
        }
        lister.join();
        lookers.wait();
        if (listingError) std::rethrow_exception(listingError);
        if (!rootListed) throw VeskError::sourceNotReadable(sourceRoot_.string());
    }

    // Folders below the root that could not be listed, relative to it, in path order.
    std::vector<std::string> unreadable;

private:
    // A source folder and the same folder under each target (-1 where it does not exist).
    struct Folders {
        fs::UniqueFd source;
        std::vector<fs::UniqueFd> targets;
    };

    struct Item {
        std::string key; // the name, with "/" appended for a folder: sorting by it gives path order
        bool isFolder = false;
        Seen seen; // kNothing until looked up, unless the listing had to look
    };

    struct Group {
        std::string folder;
        std::vector<SourceFile> files;
        std::shared_ptr<const Folders> folders;
        std::vector<Seen> there; // what each target holds for each file: there[t * files + k]
    };

    // Looking up folders beside the walk pays off up to a few threads; more only queue in the
    // file system.
    static unsigned lookerCount() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        return std::clamp(cores - 1, 1u, 4u);
    }

    // Looks the group's files up in the source folder (those the listing has not) and in each
    // target folder.
    static void lookUp(Group& group, bool clearsLeftovers) {
        const int sourceFd = group.folders->source.get();
        std::erase_if(group.files, [&](SourceFile& file) {
            if (file.seen.size != kNothing) return false;
            struct stat st {};
            if (::fstatat(sourceFd, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                file.seen = Seen{0};
                return false;
            }
            // An empty file may be the reservation of a name a publish holds, or a crash left.
            if (st.st_size == 0 && S_ISREG(st.st_mode) && fs::isReservationAt(sourceFd, file.name)) return true;
            file.seen = describe(st);
            return false;
        });
        const std::size_t n = group.files.size();
        const auto& targets = group.folders->targets;
        group.there.assign(n * targets.size(), Seen{});
        for (std::size_t t = 0; t < targets.size(); ++t) {
            const int targetFd = targets[t].get();
            if (targetFd < 0) continue;
            for (std::size_t k = 0; k < n; ++k) {
                const char* name = group.files[k].name.c_str();
                struct stat st {};
                if (::fstatat(targetFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                // An empty file may be a name reservation that a crashed publish left: it is no
                // copy. A run that clears leftovers removes it (what then has the name counts);
                // another passes it by.
                if (S_ISREG(st.st_mode) && st.st_size == 0 &&
                    (clearsLeftovers
                         ? fs::removeIfStaleReservation(targetFd, fs::reservationMarkerName(group.files[k].name)) &&
                               ::fstatat(targetFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0
                         : fs::isReservationAt(targetFd, name)))
                    continue;
                group.there[t * n + k] = describe(st);
            }
        }
    }

    // False when the folder could not be listed (nothing of it has been handed on then).
    bool walkFolder(DirPtr dir, std::string& folder, const std::shared_ptr<const Folders>& folders,
                    OrderedWork<Group>& out) {
        const int fd = ::dirfd(dir.get());
        std::vector<Item> items;
        errno = 0;
        while (const struct dirent* entry = ::readdir(dir.get())) {
            const std::string_view name(entry->d_name);
            if (fs::isHiddenName(name)) { // also "." and ".."
                errno = 0;
                continue;
            }
            unsigned char type = entry->d_type;
            Seen seen;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
                    if (type == DT_REG && st.st_size == 0 && fs::isReservationAt(fd, name)) {
                        errno = 0;
                        continue;
                    }
                    seen = describe(st);
                }
            }
            if (type == DT_DIR && !fs::isPackageName(name)) {
                items.push_back({std::string(name) + "/", true, {}});
            } else if (type == DT_REG && isMediaName(name)) {
                items.push_back({std::string(name), false, seen});
            }
            errno = 0;
        }
        if (errno != 0) return false;
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });

        std::vector<SourceFile> files;
        // False once the taker has gone: the walk then ends early.
        auto handOn = [&] {
            if (files.empty()) return true;
            const bool taken = out.put(Group{folder, std::move(files), folders, {}});
            files.clear();
            return taken;
        };
        for (auto& item : items) {
            if (!item.isFolder) {
                files.push_back({std::move(item.key), item.seen});
                continue;
            }
            if (!handOn()) return true;
            item.key.pop_back();
            const std::size_t mark = folder.size();
            folder += item.key;
            DirPtr child(io::opendirAt(fd, item.key.c_str()));
            bool listed = false;
            if (child) {
                auto childFolders = std::make_shared<Folders>();
                childFolders->source = fs::UniqueFd(::fcntl(::dirfd(child.get()), F_DUPFD_CLOEXEC, 0));
                childFolders->targets.reserve(folders->targets.size());
                for (const auto& parent : folders->targets)
                    childFolders->targets.emplace_back(parent ? ::openat(parent.get(), item.key.c_str(),
                                                                         O_PATH | O_DIRECTORY | O_CLOEXEC)
                                                              : -1);
                folder += '/';
                listed = walkFolder(std::move(child), folder, childFolders, out);
                folder.pop_back();
            }
            if (!listed) unreadable.push_back(folder);
            folder.resize(mark);
        }
        handOn();
        return true;
    }

    fs::Path sourceRoot_;
    const std::vector<stdfs::path>& targets_;
    bool clearsLeftovers_;
};

// The failed copies recorded for one target, by path: the file found at such a path is the
// application's own while it is still the one left there.
struct MirrorFailedCopies {
    std::unordered_map<std::string, FailedCopy> byPath;
    bool stableInodes = true;

    bool standing(const std::string& relPath, const Seen& held) const { return standingCopy(relPath, held) != nullptr; }
    // The record of the copy still standing at relPath; null where none stands there.
    const FailedCopy* standingCopy(const std::string& relPath, const Seen& held) const {
        if (byPath.empty() || held.size < 0) return nullptr;
        const auto it = byPath.find(relPath);
        return it != byPath.end() && it->second.stillThere(held.facts(), stableInodes) ? &it->second : nullptr;
    }
};

std::vector<MirrorFailedCopies> loadMirrorFailedCopies(const MirrorEngine::FailedCopyLoad& load,
                                                       const std::vector<stdfs::path>& targets) {
    std::vector<MirrorFailedCopies> all(targets.size());
    if (!load) return all;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        try {
            for (auto& copy : load(targets[t])) {
                std::string path = copy.relPath;
                all[t].byPath.emplace(std::move(path), std::move(copy));
            }
        } catch (const std::exception&) {
            all[t].byPath.clear(); // none known: what stands there counts as it is
        }
        if (!all[t].byPath.empty()) all[t].stableInodes = fs::keepsInodeNumbers(targets[t]);
    }
    return all;
}

// Hashes a relative folder's text so a folder can be looked up by a view of an entry's path,
// without a string made for each file.
struct MirrorFolderHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using MirrorFolderSet = std::unordered_set<std::string, MirrorFolderHash, std::equal_to<>>;

// By target, the last entry of the run's list that writes into each folder ("" or ending in "/")
// or below it.
using LastWrites = std::vector<std::unordered_map<std::string, std::size_t, MirrorFolderHash, std::equal_to<>>>;

// The target root's own folder name, also when it is written with a trailing "/".
std::string folderName(const fs::Path& root) {
    fs::Path trimmed = root;
    while (trimmed.has_relative_path() && trimmed.filename().empty()) trimmed = trimmed.parent_path();
    return trimmed.filename().string();
}

// One media file of the source, in the run's list.
struct Entry {
    std::string relativePath; // below the resolved root, no leading "/"
    std::size_t index = 0;      // in the run's list
    std::size_t nameOffset = 0; // where the file name starts in relativePath
    std::int64_t size = 0;
    Seen seen; // the source file as the walk found it
    bool needsCopy = false;

    std::string name() const { return relativePath.substr(nameOffset); }
};

// The digests an index knows for the files of one root, by path: a file found with the facts a
// digest was taken from needs no read to be compared.
class KnownDigests {
public:
    KnownDigests() = default;
    KnownDigests(const DigestTablesByRoot& known, const std::string& key, const fs::Path& root) {
        const auto it = known.find(key);
        if (it == known.end() || it->second.empty()) return;
        table_ = &it->second;
        stableInodes_ = fs::keepsInodeNumbers(root);
    }

    // The step in which the drive keeps times: the drives that number files anew at each mount
    // are the FAT family, which keeps two-second steps.
    int timeStep() const { return stableInodes_ ? 1 : 2; }

    // The digest known for the regular file at relPath as the walk found it; none when none was
    // taken from it in that state.
    std::optional<std::string> of(std::string_view relPath, const Seen& seen) const {
        if (seen.size < 0 || !table_) return std::nullopt;
        return table_->find(relPath, seen.facts(), stableInodes_);
    }
    // The same as its 32 bytes, held by the table; null for none.
    const DigestTable::Digest* digestOf(std::string_view relPath, const Seen& seen) const {
        if (seen.size < 0 || !table_) return nullptr;
        return table_->findDigest(relPath, seen.facts(), stableInodes_, &next_);
    }
    // What the index knows of the content of the regular file at relPath as the walk found it.
    DigestTable::Knowledge knowledge(std::string_view relPath, const Seen& seen) const {
        if (seen.size < 0 || !table_) return {};
        return table_->knowledge(relPath, seen.facts(), stableInodes_, &next_);
    }
    // Whether the index's row of the regular file at relPath holds other facts than the walk
    // found: it then learns what was seen (seenOtherwise).
    bool outdated(std::string_view relPath, const Seen& seen) const {
        if (seen.size < 0 || seen.modified == 0 || !table_) return false;
        return table_->outdated(relPath, seen.facts(), stableInodes_, &nextLooked_);
    }

private:
    bool stableInodes_ = true;
    const DigestTable* table_ = nullptr; // into the digests given
    mutable std::size_t next_ = 0;       // the row after the last found: paths come in walk order
    mutable std::size_t nextLooked_ = 0; // the same for outdated, which every file passes
};

// What a run learns for the libraries' indexes, by root key in the order learned: kept in the
// result, or, with a record handler, handed to it in batches of one root's digests as they fill
// and at the end, so a first run over many files holds a batch rather than all it read. With a
// handler, the records of the run's own copies it settled go in the batch of that root that
// follows (Result::failedCopiesGone otherwise), so a copy read back loses its pending record in
// the write that takes its digest.
class DigestNotes {
public:
    DigestNotes(MirrorEngine::Result& kept, const MirrorEngine::RecordHandler& handler, std::size_t batchFiles)
        : kept_(kept), handler_(handler), batchFiles_(std::max<std::size_t>(1, batchFiles)) {}
    DigestNotes(const DigestNotes&) = delete;
    DigestNotes& operator=(const DigestNotes&) = delete;

    void add(const std::string& key, FileDigest digest) {
        auto& list = kept_.digests[key];
        list.push_back(std::move(digest));
        if (handler_ && list.size() >= batchFiles_) hand(key, list);
    }
    // The record of the run's own copy at relPath below the root of key is settled: it goes.
    void settle(const std::string& key, std::string relPath) {
        (handler_ ? settled_ : kept_.failedCopiesGone)[key].push_back(std::move(relPath));
    }
    // Hands over what is left; with a handler the result keeps none.
    void flush() {
        if (!handler_) return;
        for (auto& [key, list] : kept_.digests)
            if (!list.empty()) hand(key, list);
        for (auto& [key, paths] : settled_)
            if (!paths.empty()) handler_(key, {}, std::exchange(paths, {}));
        kept_.digests.clear();
    }

private:
    void hand(const std::string& key, std::vector<FileDigest>& list) {
        std::vector<std::string> settled;
        if (const auto it = settled_.find(key); it != settled_.end()) settled = std::exchange(it->second, {});
        handler_(key, std::exchange(list, {}), std::move(settled));
    }

    MirrorEngine::Result& kept_;
    const MirrorEngine::RecordHandler& handler_;
    std::size_t batchFiles_;
    std::map<std::string, std::vector<std::string>> settled_; // by root key, for the next batch
};

// What a plan or run found at relPath where its index's row says otherwise, for that index to
// note; none where the row stands. No digest: nothing was read.
std::optional<FileDigest> seenOtherwise(const KnownDigests& known, std::string_view relPath, const Seen& found) {
    if (!known.outdated(relPath, found)) return std::nullopt;
    return FileDigest{std::string(relPath), found.size, found.modified, found.inode, {}, found.changed};
}

// The known digests, read on threads of their own (one per root) from the moment a plan or run
// begins, so the index is read while the folders are walked.
class DigestLoading {
public:
    DigestLoading(const MirrorEngine::DigestLoad& load, const stdfs::path& source, const std::vector<stdfs::path>& targets) {
        if (!load) return;
        std::vector<stdfs::path> roots{source};
        roots.insert(roots.end(), targets.begin(), targets.end());
        std::vector<DigestTable*> into;
        for (const auto& root : roots) into.push_back(&tables_[root.string()]);
        for (std::size_t i = 0; i < roots.size(); ++i) {
            if (std::find(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(i), into[i]) != into.begin() + static_cast<std::ptrdiff_t>(i))
                continue; // a root given twice is read once
            threads_.emplace_back([this, &load, root = roots[i], table = into[i]] {
                try {
                    *table = load(root);
                } catch (...) {
                    *table = {}; // unknown: what they would have told is read and compared instead
                }
                ++done_;
            });
        }
    }
    DigestLoading(const DigestLoading&) = delete;
    DigestLoading& operator=(const DigestLoading&) = delete;
    ~DigestLoading() { join(); }

    // Whether the digests can be had without waiting.
    bool ready() const { return done_ == threads_.size(); }
    // The digests, once read.
    const DigestTablesByRoot& get() {
        join();
        return tables_;
    }

private:
    void join() {
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }

    DigestTablesByRoot tables_;
    std::atomic<std::size_t> done_ = 0;
    std::vector<std::thread> threads_;
};

using FileRead = ReadAhead::FileRead;

// Files up to this size are read and hashed on the thread that wants their digest: handing a
// small file's one chunk to a hashing thread costs more than hashing it.
constexpr std::int64_t kHashedInPlace = 1 << 20;

// Reads the file through one open file. Throws when it cannot be read, is not of the size
// expected, or changed while it was read; Cancelled between chunks once stop is asked. A pause of
// control holds it between chunks.
FileRead readDigest(const fs::Path& file, std::int64_t size, const std::stop_token& stop, PauseController* control) {
    throwIfCancelled(stop);
    const fs::UniqueFd fd = fs::openForReading(file);
    const auto before = Hashing::identityOf(fd.get());
    std::string digest;
    if (before && before->size <= kHashedInPlace) {
        Hashing::Sha256 hash;
        std::array<std::byte, 65536> chunk;
        while (true) {
            betweenChunks(control, stop);
            const ssize_t n = io::read(fd.get(), chunk.data(), chunk.size());
            if (n < 0) throw std::system_error(errno, std::generic_category(), "read " + file.string());
            if (n == 0) break;
            hash.update(std::span<const std::byte>(chunk.data(), static_cast<std::size_t>(n)));
        }
        digest = hash.finish();
    } else {
        digest = Hashing::sha256(fd.get(), stop, control);
    }
    if (!before || before->size != size || Hashing::identityOf(fd.get()) != before)
        throw std::runtime_error(file.string() + " changed while it was read");
    return {std::move(digest), *before};
}

// What became of one file on one target. A copy that is published is not counted until its
// folder has been synced.
struct TargetOutcome {
    // cut: the run was stopped while it compared or copied the file there; nothing is told of it.
    enum Kind { published, skipped, conflict, failed, cut } kind = failed;
    std::string reason; // why it failed
    // Skipped where the run writes into the folder later: the content proven, and the record of
    // the file there read for it, which waits for what becomes of the copy.
    std::string digest;
    std::optional<FileDigest> heldRecord;
    // The same content where both indexes knew it, as the source's table holds it: made into
    // text only for a file that waits to be read back.
    const DigestTable::Digest* knownDigest = nullptr;
};

// The copying part of a run: mirrors one entry at a time onto every target that lacks it and
// syncs each target folder after its files (in batches), before they count as copied.
class Backup {
public:
    // Each file copied is read a second time (MirrorEngine::setSourceReadTwice).
    void readSourceTwice(bool on) { sourceReadTwice_ = on; }

    Backup(const fs::Path& root, std::string sourceKey, const std::vector<stdfs::path>& targets,
           const std::vector<dev_t>& targetDevices, bool verify, const DigestTablesByRoot& known,
           MirrorEngine::Result& result, DigestNotes& notes, const std::vector<MirrorFailedCopies>& failedCopies,
           const LastWrites& lastWrites, const std::vector<char>& ownPending,
           const MirrorEngine::PendingCopyRecord& pendingRecord)
        : root_(root), sourceKey_(std::move(sourceKey)), targets_(targets), targetDevices_(targetDevices),
          verify_(verify), result_(result), notes_(notes), knownSource_(known, sourceKey_, root_),
          failedCopies_(failedCopies), lastWrites_(lastWrites), ownPending_(ownPending), pendingRecord_(pendingRecord) {
        for (const auto& target : targets_) knownTargets_.emplace_back(known, target.string(), target);
        targetPlaces_.resize(targets_.size());
        preparedFolders_.resize(targets_.size());
        checkedFolders_.resize(targets_.size());
        foldersWithin_.resize(targets_.size());
        unconfirmed_.resize(targets_.size());
        recordedUpTo_.resize(targets_.size(), 0);
        recordedPending_.resize(targets_.size());
        for (const auto& target : targets_) reserving_.push_back(fs::mayPublishOverReservation(target));
        // Read before any copy, so a mount table read never comes between a copy's reads.
        if (auto table = mounts::read("/proc")) mounts_ = std::move(*table);
    }

    ~Backup() {
        finishAll();
        settle();
        if (cleaner_.joinable()) {
            toClean_.finish();
            cleaner_.join();
        }
        for (const auto& [i, folder] : damagedMeanwhile_) nameDamaged(i, folder);
    }

    // there: what each target held at the entry's path when the source was walked. A copy is
    // written on a worker thread, the next one begun once every byte of it is written
    // (awaitWritten), so its fsync and read back go on beside the entries after it. What became
    // of each entry is taken in list order, its copies published then.
    void mirror(const Entry& entry, const Seen* there) {
        Pending p;
        p.entry = &entry;
        // Most entries are taken at once: their lists are kept for the next one.
        p.outcomes = std::move(spareOutcomes_);
        p.outcomes.assign(targets_.size(), TargetOutcome{});
        std::vector<std::size_t>& sameSize = spareSameSize_;
        sameSize.clear();
        sourceDigest_.reset();
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            TargetOutcome& outcome = p.outcomes[i];
            if (ownPending_[entry.index * targets_.size() + i]) {
                // A copy a killed run published and never read back: read now, whatever the index
                // knows; the source's content counts, other content is replaced as a failed copy is.
                if (!prepare(entry, i, outcome, true)) continue;
                compareContent(entry, {i}, nullptr, p.outcomes);
                if (outcome.kind == TargetOutcome::conflict) {
                    outcome = {};
                    p.fresh.push_back(i);
                    p.replacing.resize(targets_.size());
                    p.replacing[i] = 1;
                }
            } else if (there[i].size == kOwnFailedCopy) {
                // A copy an earlier run left damaged: replaced as a reservation is.
                if (prepare(entry, i, outcome, true)) {
                    p.fresh.push_back(i);
                    p.replacing.resize(targets_.size());
                    p.replacing[i] = 1;
                }
            } else if (there[i].size != kNothing) {
                if (!prepare(entry, i, outcome, false)) continue;
                outcome.kind = TargetOutcome::conflict;
                if (there[i].size == entry.size) sameSize.push_back(i);
            } else if (prepare(entry, i, outcome, true)) {
                p.fresh.push_back(i);
            }
        }
        if (!sameSize.empty()) compareContent(entry, sameSize, there, p.outcomes);
        for (std::size_t i : p.fresh)
            if (reserving_[i]) recordPendingFrom(entry, i);
        // Nothing to copy and nothing before it still in flight: taken at once. (Only this
        // thread changes the list; the workers change only the entries they copy.)
        if (p.fresh.empty() && pending_.empty()) {
            finish(p);
            spareOutcomes_ = std::move(p.outcomes);
            return;
        }
        // One copy in flight on a drive that publishes over reservations: its driver loses
        // track of files written side by side in a folder.
        const bool alone = std::any_of(p.fresh.begin(), p.fresh.end(), [&](std::size_t i) { return reserving_[i]; });
        if (alone) finishReady(0);
        pending_.push_back(std::make_unique<Pending>(std::move(p)));
        Pending& added = *pending_.back();
        if (!added.fresh.empty()) {
            added.folders.resize(targets_.size());
            added.overReservation.resize(targets_.size());
            added.copying = true;
            ++copiesInFlight_;
            awaitWritten();
            lastCopy_ = &added;
            copiers_.submit([this, &added] {
                copyEntry(added);
                {
                    std::lock_guard lock(copiesMutex_);
                    added.copying = false;
                    added.written = true;
                }
                copiesChanged_.notify_all();
            });
        }
        finishReady(alone ? 0 : kMostCopiesInFlight - 1);
    }

    // Waits until every byte of the last copy begun is written (or it ended). The run asks it
    // before it reports and begins the next copy: copies are written one at a time, and the
    // entries that need none are taken meanwhile.
    void awaitWritten() {
        if (!lastCopy_) return;
        {
            std::unique_lock lock(copiesMutex_);
            copiesChanged_.wait(lock, [&] { return lastCopy_->written; });
        }
        lastCopy_ = nullptr;
    }

    // Clears the folders of target i (relative, "" or ending in "/") that get no copy of what a
    // crashed copy left, beside the copies, while the target is still the drive the run began with.
    void clearLater(const std::vector<std::string>& folders, std::size_t i) {
        const auto rootFacts = fs::stat(targets_[i], true);
        if (!rootFacts || !rootFacts->isDirectory || rootFacts->device != targetDevices_[i]) return;
        for (const auto& folder : folders) cleanLater(i, folder);
    }

    // The run's pause and cancel, which its reads answer to: reads in progress end between chunks
    // once halt is asked (a cancel asks it).
    void answerTo(PauseController* control, std::stop_token halt) {
        control_ = control;
        halt_ = std::move(halt);
    }

    // Starts reading ahead the files of the run's list (entries, with what each target held:
    // there[e * targets + i]) that are to be compared and whose digests are unknown.
    void readAhead(const std::deque<Entry>& entries, const std::vector<Seen>& there) {
        entries_ = &entries;
        there_ = &there;
        std::vector<ReadAhead::Job> jobs;
        const std::size_t count = targets_.size();
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const Entry& entry = entries[e];
            bool sameSize = false;
            for (std::size_t i = 0; i < count; ++i) {
                const Seen& held = there[e * count + i];
                if (held.size != entry.size) continue;
                if (!sameSize && !knownSource_.digestOf(entry.relativePath, entry.seen))
                    jobs.push_back({e, 0, entry.size});
                sameSize = true;
                if (!knownTargets_[i].digestOf(entry.relativePath, held))
                    jobs.push_back({e, i + 1, entry.size});
            }
        }
        if (jobs.empty()) return;
        // A reader per core but the run's own: reading and hashing small files is mostly waiting.
        const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
        ReadAhead::Options options{control_, halt_, std::min<std::size_t>(7, cores - 1), {}};
        readAhead_.emplace(std::move(jobs), [this](const ReadAhead::Job& job, const std::stop_token& stop) {
            const fs::Path& root = job.side == 0 ? root_ : targets_[job.side - 1];
            return readDigest(root / (*entries_)[job.entry].relativePath, job.size, stop, control_);
        }, std::move(options));
    }

    // The run has come to entry e of its list.
    void reach(std::size_t e) {
        if (readAhead_) readAhead_->reach(e);
    }

    // Makes the names of the published copies durable and counts them; a folder that cannot be
    // synced fails its copies.
    void settle() {
        unsynced_.settle([&](const Published& copy, int error) {
            if (error) {
                recordFailure(*copy.entry, copy.target, std::error_code(error, std::generic_category()).message());
            } else if (!copy.digest.empty()) {
                unconfirmed_[copy.target][folderOf(*copy.entry)].push_back({copy.entry, copy.digest});
            } else {
                countCopy(*copy.entry);
            }
        });
    }

private:
    // A published copy waiting for its folder's sync, with the index of its target.
    struct Published {
        const Entry* entry;
        std::size_t target;
        std::string digest; // of a copy published over a reservation, which counts once confirmed
    };

    // A copy published over a reservation and synced: it counts, and its digest is recorded, once
    // it reads back by its name as it was verified after the run's last write into its folder.
    // A file found already there in a folder the run wrote into later waits the same way.
    struct Unconfirmed {
        const Entry* entry;
        std::string digest;
        bool found = false; // already there, not copied
    };

    static std::string folderOf(const Entry& entry) { return entry.relativePath.substr(0, entry.nameOffset); }

    // A copy that counts: once per target, and its file once for the whole run unless a sidecar.
    void countCopy(const Entry& entry) {
        ++result_.copied;
        result_.bytesCopied += entry.size;
        const std::string_view name = std::string_view(entry.relativePath).substr(entry.nameOffset);
        if (mediaTypeFromExtension(fs::pathExtension(name)) != MediaType::sidecar &&
            filesCounted_.insert(entry.index).second)
            ++result_.filesCopied;
    }

    // An entry mirrored, with what became of it on each target, and its copies while they are
    // written (by a worker while `copying`, under copiesMutex_).
    struct Pending {
        const Entry* entry = nullptr;
        std::vector<TargetOutcome> outcomes; // by target
        std::vector<std::size_t> fresh;      // the targets it is copied to
        std::string sourceDigest;            // as the copy read it
        std::vector<std::size_t> takenMeanwhile; // targets where another file took the name first
        std::vector<std::pair<std::string, FileDigest>> digests; // for the indexes, by root key
        std::vector<fs::UniqueFd> folders; // by target, the folder a copy was published in
        std::vector<char> overReservation; // by target, a copy published over a reservation
        std::vector<char> replacing; // by target (empty: none), a failed copy of an earlier run replaced
        bool copying = false;
        bool written = false; // every byte written (or the copy ended)
    };
    static constexpr std::size_t kMostCopiesInFlight = 4;
    static constexpr std::size_t kMostPending = 4096; // entries behind a copy in flight

    void recordFailure(const Entry& entry, std::size_t target, std::string reason) {
        result_.failures.push_back(entry.relativePath + ": " + reason);
        auto& tally = result_.targetFailures[target];
        if (tally.count++ == 0) tally.firstReason = std::move(reason);
    }

    fs::Path destination(const Entry& entry, std::size_t i) const { return targets_[i] / entry.relativePath; }

    // Hidden temporary files that a crashed copy left in a folder are removed by a thread beside
    // the copies, so listing the folder costs the copies nothing. A live copy's temporary file
    // is locked and stays.
    // A broken marker found there names the folder once the run ends.
    void cleanLater(std::size_t i, const std::string& relFolder) {
        if (!cleaner_.joinable()) {
            cleaner_ = std::thread([this] {
                while (auto next = toClean_.take())
                    if (VerifiedCopy::removeStaleTemporaries(targetFolder(next->first, next->second))) {
                        std::lock_guard lock(damagedMutex_);
                        damagedMeanwhile_.push_back(std::move(*next));
                    }
            });
        }
        toClean_.put({i, relFolder});
    }

    // The folder of target i at relFolder ("" or ending in "/").
    fs::Path targetFolder(std::size_t i, const std::string& relFolder) const {
        return relFolder.empty() ? targets_[i] : targets_[i] / std::string_view(relFolder).substr(0, relFolder.size() - 1);
    }

    // Names the folder of target i as holding an entry of the run's own hidden files that the
    // drive broke, once.
    void nameDamaged(std::size_t i, const std::string& relFolder) {
        auto& folders = result_.targetFailures[i].damagedFolders;
        if (std::find(folders.begin(), folders.end(), relFolder) == folders.end()) folders.push_back(relFolder);
    }

    // A record of the path on target i (a failed copy of an earlier run, or a pending one) that
    // the run has settled: it goes.
    void forgetRecord(std::size_t i, const std::string& relPath) {
        const auto& recorded = failedCopies_[i].byPath;
        if ((!recorded.empty() && recorded.contains(relPath)) ||
            (!recordedPending_[i].empty() && recordedPending_[i].contains(relPath)))
            notes_.settle(targets_[i].string(), relPath);
    }

    // Before the first copy into the entry's folder on target i (a drive that publishes over
    // reservations) from this entry on: records the copies the run may publish there, up to the
    // folder's last entry in this stretch of the list, in one write.
    void recordPendingFrom(const Entry& entry, std::size_t i) {
        if (!pendingRecord_ || !entries_ || !there_ || entry.index < recordedUpTo_[i]) return;
        const std::size_t count = targets_.size();
        const std::string_view folder = std::string_view(entry.relativePath).substr(0, entry.nameOffset);
        std::vector<FailedCopy> copies;
        const auto now = static_cast<std::int64_t>(::time(nullptr));
        std::size_t e = entry.index;
        for (; e < entries_->size(); ++e) {
            const Entry& next = (*entries_)[e];
            if (next.nameOffset != entry.nameOffset || !next.relativePath.starts_with(folder)) break;
            const Seen& held = (*there_)[e * count + i];
            const bool mayCopy = held.size == kNothing || held.size == kOwnFailedCopy || ownPending_[e * count + i];
            if (mayCopy && next.seen.modified != 0)
                copies.push_back({next.relativePath, next.size, next.seen.modified, 0, {}, now, true});
        }
        recordedUpTo_[i] = e;
        if (copies.empty()) return;
        try {
            pendingRecord_(targets_[i], copies);
        } catch (const std::exception&) {
            return; // unrecorded: a kill before their read-back leaves them as any file
        }
        for (auto& copy : copies) recordedPending_[i].insert(std::move(copy.relPath));
    }

    static void fail(TargetOutcome& outcome, const std::exception& error) {
        outcome = {TargetOutcome::failed, errorDescription(error), {}, {}};
    }

    // Checks that the target is still the drive the run began with and that the entry's folder
    // there lies within the target root, on the target's own file system, and makes it (make).
    // Each folder on the way is looked at before anything is made in it: a link or a mount in the
    // target that leads elsewhere (another folder, a card mounted there) fails the entry there.
    bool prepare(const Entry& entry, std::size_t i, TargetOutcome& outcome, bool make) {
        // The entry's folder relative to the root ("" or ending in "/").
        const std::string_view relFolder = std::string_view(entry.relativePath).substr(0, entry.nameOffset);
        if (!make && checkedFolders_[i].contains(relFolder)) return true;
        const fs::Path folder = destination(entry, i).parent_path();
        // A backup drive that went away must not turn into folders on whatever disk now holds
        // its mount point.
        const fs::UniqueFd root(::open(targets_[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct ::stat rootFacts {};
        if (!root || ::fstat(root.get(), &rootFacts) != 0 || rootFacts.st_dev != targetDevices_[i]) {
            fail(outcome, VeskError::destinationNotWritable(targets_[i].string()));
            return false;
        }
        if (make && preparedFolders_[i].contains(relFolder) && fs::stat(folder, true)) return true;
        try {
            if (!targetPlaces_[i]) targetPlaces_[i] = fs::fileSystemPlace(root.get(), mounts_);
            const auto check = [&](int fd) {
                if (!liesWithinTarget(fd, i))
                    throw std::runtime_error("the folder " + folder.string() + " lies outside " + targets_[i].string());
            };
            if (make) {
                fs::createFoldersBelow(root.get(), targets_[i], folder, check);
            } else if (const fs::UniqueFd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); at) {
                check(at.get());
            }
        } catch (const std::exception& error) {
            fail(outcome, error);
            return false;
        }
        // On a drive that publishes over reservations, before the folder's copies, so nothing is
        // written into it after them.
        if (make && reserving_[i]) {
            if (VerifiedCopy::removeStaleTemporaries(folder)) nameDamaged(i, std::string(relFolder));
        } else if (make) {
            cleanLater(i, std::string(relFolder));
        }
        (make ? preparedFolders_ : checkedFolders_)[i].emplace(relFolder);
        return true;
    }

    // Whether the folder open as fd lies within target i on its file system; where either place
    // cannot be told, whether it is on the target's device.
    bool liesWithinTarget(int fd, std::size_t i) {
        struct ::statx facts {};
        if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &facts) != 0 ||
            makedev(facts.stx_dev_major, facts.stx_dev_minor) != targetDevices_[i])
            return false;
        const bool knowsMount = (facts.stx_mask & STATX_MNT_ID) != 0;
        const std::pair<std::uint64_t, std::uint64_t> folder{facts.stx_ino, facts.stx_mnt_id};
        if (knowsMount && foldersWithin_[i].contains(folder)) return true;
        // A folder whose own parent (not the folder of a link that led to it) is within, on the
        // same mount, is within too.
        if (knowsMount) {
            const fs::UniqueFd parent(::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            struct ::statx up {};
            if (parent && ::statx(parent.get(), "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &up) == 0 &&
                (up.stx_mask & STATX_MNT_ID) && up.stx_mnt_id == facts.stx_mnt_id &&
                makedev(up.stx_dev_major, up.stx_dev_minor) == targetDevices_[i] &&
                foldersWithin_[i].contains({up.stx_ino, up.stx_mnt_id})) {
                foldersWithin_[i].insert(folder);
                return true;
            }
        }
        const auto place = fs::fileSystemPlace(fd, mounts_);
        const bool within = !place || !targetPlaces_[i] || fs::liesWithin(*place, *targetPlaces_[i]);
        if (within && place && targetPlaces_[i] && knowsMount) foldersWithin_[i].insert(folder);
        return within;
    }

    // The digest of the file at the entry's path below root (side: 0 for the source, 1 + the
    // target's index) as its index knows it for the state the walk saw (none given: unknown),
    // else read once, ahead or now, and noted for that index under the identity it was read
    // with. Throws when it cannot be read, is no longer of the entry's size, or changed while it
    // was read.
    // With `held`, the record of a file read goes there instead, for the caller to note.
    std::string digestOf(const fs::Path& root, const KnownDigests& known, const Entry& entry, const Seen* seen,
                         std::size_t side, std::optional<FileDigest>* held = nullptr) {
        if (seen)
            if (auto digest = known.of(entry.relativePath, *seen)) return *digest;
        std::optional<FileRead> read;
        if (readAhead_) read = readAhead_->take(entry.index, side);
        if (!read) read = readDigest(root / entry.relativePath, entry.size, halt_, control_);
        auto record = Hashing::digestRecord(entry.relativePath, read->digest, read->identity);
        if (held) *held = std::move(record);
        else notes_.add(root == root_ ? sourceKey_ : root.string(), std::move(record));
        return std::move(read->digest);
    }

    // Whether the digest read of the entry's source file is what the index already holds for it,
    // found as the walk found it: writing it again would change nothing.
    bool restatesSourceRow(const Entry& entry, const FileDigest& read) const {
        const Seen& seen = entry.seen;
        if (read.size != seen.size || read.modified != seen.modified || read.inode != seen.inode ||
            read.changed != seen.changed)
            return false;
        const auto known = knownSource_.of(entry.relativePath, seen);
        return known && *known == read.sha256;
    }

    // Whether the run writes into the entry's folder on target i after the entry.
    bool writesLaterInto(const Entry& entry, std::size_t i) const {
        const auto& folders = lastWrites_[i];
        if (folders.empty()) return false;
        const auto it = folders.find(std::string_view(entry.relativePath).substr(0, entry.nameOffset));
        return it != folders.end() && it->second > entry.index;
    }

    // The entry's digest at the source, read at most once per entry.
    const std::string& sourceDigest(const Entry& entry) {
        if (!sourceDigest_) sourceDigest_ = digestOf(root_, knownSource_, entry, &entry.seen, 0);
        return *sourceDigest_;
    }

    // A target file of the entry's size is the entry already present only when its content is
    // the same: compared by the digests the indexes know for the files as the walk found them
    // (there, by target; none: the file came after the walk), each file read once where its
    // digest is unknown. Other content is a conflict; a file that cannot be read fails.
    void compareContent(const Entry& entry, const std::vector<std::size_t>& targets, const Seen* there,
                        std::vector<TargetOutcome>& outcomes) {
        for (std::size_t i : targets) {
            // Both digests known: compared as they are held.
            const auto* known = there ? knownTargets_[i].digestOf(entry.relativePath, there[i]) : nullptr;
            const auto* source = known ? knownSource_.digestOf(entry.relativePath, entry.seen) : nullptr;
            // Where the run writes beside it later, the content it holds is kept to read it back by.
            if (source) {
                outcomes[i].kind = *known == *source ? TargetOutcome::skipped : TargetOutcome::conflict;
                if (outcomes[i].kind == TargetOutcome::skipped && writesLaterInto(entry, i))
                    outcomes[i].knownDigest = source;
                continue;
            }
            try {
                const std::string held = digestOf(targets_[i], knownTargets_[i], entry, there ? &there[i] : nullptr,
                                                  i + 1, &outcomes[i].heldRecord);
                outcomes[i].kind = held == sourceDigest(entry) ? TargetOutcome::skipped : TargetOutcome::conflict;
                if (outcomes[i].kind == TargetOutcome::skipped && writesLaterInto(entry, i)) outcomes[i].digest = held;
            } catch (const Cancelled&) {
                outcomes[i].kind = TargetOutcome::cut;
            } catch (const std::exception& error) {
                fail(outcomes[i], error);
            }
        }
    }

    // On a worker: the source is read once for all the targets that lack the entry, each copy
    // written, synced, read back and published under its name. Its folder's sync and the counts
    // come on the run's thread, in list order.
    void copyEntry(Pending& p) {
        const Entry& entry = *p.entry;
        const fs::Path source = root_ / entry.relativePath;
        const auto written = [&] {
            {
                std::lock_guard lock(copiesMutex_);
                p.written = true;
            }
            copiesChanged_.notify_all();
        };
        // A failing drive fails its own copy only: the source is read again for the others. A
        // failure of the source (it cannot be read, or changed while it was read) fails them all.
        std::optional<VerifiedCopy::Staged> staged;
        std::vector<std::size_t> owners; // the target of each staged copy
        // A pause begins no copy; a cancel while paused leaves the file uncopied.
        if (control_ && !control_->checkpoint(halt_)) {
            for (std::size_t i : p.fresh) p.outcomes[i].kind = TargetOutcome::cut;
            return;
        }
        for (std::vector<std::size_t> group = p.fresh; !group.empty();) {
            try {
                std::vector<fs::Path> destinations;
                for (std::size_t i : group) destinations.push_back(destination(entry, i));
                // A stop or cancel ends the copy between chunks, its read-backs included; its
                // temporaries go with it. A pause holds it between chunks.
                VerifiedCopy::Staged copies =
                    VerifiedCopy::stage(source, destinations, {}, halt_, std::nullopt, verify_, written, control_);
                if (sourceReadTwice_) VerifiedCopy::readSourceAgain(source, copies, halt_, control_);
                staged = std::move(copies);
                owners = group;
                break;
            } catch (const Cancelled&) {
                for (std::size_t i : group) p.outcomes[i].kind = TargetOutcome::cut;
                break;
            } catch (const VerifiedCopy::DestinationError& error) {
                fail(p.outcomes[group[error.index()]], error);
                group.erase(group.begin() + static_cast<std::ptrdiff_t>(error.index()));
            } catch (const std::exception& error) {
                for (std::size_t i : group) fail(p.outcomes[i], error);
                break;
            } catch (...) {
                for (std::size_t i : group) fail(p.outcomes[i], std::runtime_error("unknown error"));
                break;
            }
        }
        if (!staged) return;
        p.sourceDigest = staged->digest;
        for (std::size_t k = 0; k < staged->copies.size(); ++k) {
            const std::size_t i = owners[k];
            TargetOutcome& outcome = p.outcomes[i];
            VerifiedCopy::StagedCopy& copy = staged->copies[k];
            try {
                if (verify_ && staged->readBackDigests.at(k) != staged->digest)
                    throw VeskError::verificationFailed(entry.relativePath, targets_[i].string());
                FileDates::copy(source, copy.temporaryPath());
                // Synced later, on the drive it goes to now.
                fs::UniqueFd folder(::open(destination(entry, i).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                const bool replaces = i < p.replacing.size() && p.replacing[i];
                const auto stillFailedCopy = [&](const struct ::stat& st) {
                    return failedCopies_[i].standing(entry.relativePath, describe(st));
                };
                if (replaces ? copy.publishReplacing(destination(entry, i), stillFailedCopy, false)
                             : copy.publish(destination(entry, i), false)) {
                    outcome.kind = TargetOutcome::published;
                    p.folders[i] = std::move(folder);
                    // Such a copy's digest is recorded once it is confirmed; a replacement is
                    // read back like one, whatever the drive.
                    if (copy.publishedOverReservation() || replaces) p.overReservation[i] = 1;
                    else noteDigest(p, targets_[i], staged->digest, std::nullopt);
                } else {
                    // The name was taken meanwhile: never replaced, present only with this content.
                    const auto facts = fs::stat(destination(entry, i));
                    outcome.kind = TargetOutcome::conflict;
                    if (facts && facts->isRegular && facts->size == entry.size) p.takenMeanwhile.push_back(i);
                }
            } catch (const std::exception& error) {
                fail(outcome, error);
            }
            copy.discard();
        }
        // The source was read in full for the copies: its digest holds while it is unchanged.
        noteDigest(p, root_, staged->digest, staged->sourceModifiedNs);
    }

    // The digest of the entry under root for that library's index, when the file there still has
    // the entry's size (and the modification time the read saw, when given).
    void noteDigest(Pending& p, const fs::Path& root, const std::string& digest, std::optional<std::int64_t> modified) {
        auto record = Hashing::digestRecord(root, p.entry->relativePath, digest, p.entry->size);
        if (!record || (modified && record->modified != *modified)) return;
        p.digests.emplace_back(root == root_ ? sourceKey_ : root.string(), std::move(*record));
    }

    // Takes what became of the entries in list order, as far as their copies are done, until at
    // most `inFlight` copies (and kMostPending entries) remain in flight.
    void finishReady(std::size_t inFlight) {
        while (!pending_.empty()) {
            {
                std::unique_lock lock(copiesMutex_);
                if (pending_.front()->copying) {
                    if (copiesInFlight_ <= inFlight && pending_.size() <= kMostPending) return;
                    copiesChanged_.wait(lock, [&] { return !pending_.front()->copying; });
                }
            }
            const std::unique_ptr<Pending> p = std::move(pending_.front());
            pending_.pop_front();
            if (p.get() == lastCopy_) lastCopy_ = nullptr; // done, so written
            if (!p->fresh.empty()) --copiesInFlight_;
            finish(*p);
        }
    }

    // Takes what became of the entry on each target.
    void finish(Pending& p) {
        const Entry& entry = *p.entry;
        // A name taken while the copy was made holds the entry only with its content.
        for (std::size_t i : p.takenMeanwhile) {
            sourceDigest_ = p.sourceDigest;
            compareContent(entry, {i}, nullptr, p.outcomes);
        }
        sourceDigest_.reset();
        // On a drive that publishes over reservations, a file found there counts once it reads
        // back as it was found after the run's last write into its folder.
        const auto waits = [&](std::size_t i) {
            const TargetOutcome& outcome = p.outcomes[i];
            return outcome.kind == TargetOutcome::skipped && reserving_[i] &&
                   (outcome.knownDigest || !outcome.digest.empty());
        };
        // A failed or pending copy's record goes once the path holds another file or the source's
        // content; a copy that is read back later settles it then. Settled before the digests are
        // noted, so a record goes in the write that takes its path's digest.
        for (std::size_t i = 0; i < p.outcomes.size(); ++i) {
            const TargetOutcome& outcome = p.outcomes[i];
            const bool readLater = waits(i) || (outcome.kind == TargetOutcome::published && p.overReservation.at(i) != 0);
            if (outcome.kind != TargetOutcome::failed && outcome.kind != TargetOutcome::cut && !readLater)
                forgetRecord(i, entry.relativePath);
        }
        for (auto& [key, digest] : p.digests)
            if (key != sourceKey_ || !restatesSourceRow(entry, digest)) notes_.add(key, std::move(digest));
        for (std::size_t i = 0; i < p.outcomes.size(); ++i) {
            TargetOutcome& outcome = p.outcomes[i];
            const bool replaced = i < p.replacing.size() && p.replacing[i];
            if (outcome.heldRecord && !waits(i)) notes_.add(targets_[i].string(), std::move(*outcome.heldRecord));
            switch (outcome.kind) {
            case TargetOutcome::published: {
                const bool overReservation = p.overReservation.at(i) != 0;
                if (!replaced) reserving_[i] = overReservation; // as the drive has shown
                if (overReservation) unconfirmed_[i].try_emplace(folderOf(entry));
                if (unsynced_.add(destination(entry, i).parent_path(),
                                  {&entry, i, overReservation ? p.sourceDigest : std::string()},
                                  std::move(p.folders.at(i))))
                    settle();
                break;
            }
            case TargetOutcome::skipped:
                if (waits(i))
                    unconfirmed_[i][folderOf(entry)].push_back(
                        {&entry, outcome.knownDigest ? Hashing::hexText(*outcome.knownDigest) : std::move(outcome.digest),
                         true});
                else ++result_.skipped;
                break;
            case TargetOutcome::conflict:
                result_.conflicts.push_back(entry.relativePath + " on " + folderName(targets_[i]));
                result_.targetConflicts[i].push_back(entry.relativePath);
                break;
            case TargetOutcome::failed: recordFailure(entry, i, std::move(outcome.reason)); break;
            case TargetOutcome::cut: break;
            }
        }
        confirmPassed(entry);
    }

    // Confirms the copies of every folder the run is done with once the entry is: the entries in
    // and below a folder come one after another, so a folder the next entry lies outside of gets
    // no further write from the run.
    void confirmPassed(const Entry& entry) {
        const Entry* next = entries_ && entry.index + 1 < entries_->size() ? &(*entries_)[entry.index + 1] : nullptr;
        bool settled = false;
        for (std::size_t i = 0; i < unconfirmed_.size(); ++i) {
            for (auto it = unconfirmed_[i].begin(); it != unconfirmed_[i].end();) {
                if (next && next->relativePath.starts_with(it->first)) {
                    ++it;
                    continue;
                }
                if (!settled) {
                    settle(); // its copies' names made durable first
                    settled = true;
                }
                confirm(i, it->second);
                // Its read-back done, the folder keeps none of the run's markers; a marker whose
                // entry the drive broke stays, and the folder is named.
                if (VerifiedCopy::clearReservationMarkers(targetFolder(i, it->first))) nameDamaged(i, it->first);
                it = unconfirmed_[i].erase(it);
            }
        }
    }

    // Reads back each copy by its name and counts it when it holds what was verified; one that
    // differs fails and is never counted. A stop leaves the rest uncounted.
    void confirm(std::size_t i, const std::vector<Unconfirmed>& copies) {
        for (const auto& copy : copies) {
            const Entry& entry = *copy.entry;
            const fs::Path path = destination(entry, i);
            try {
                // The FAT driver may answer a read wrongly once; a copy that truly differs
                // differs again.
                if (VerifiedCopy::readBackPublished(path, halt_, control_) != copy.digest) {
                    std::string again = VerifiedCopy::readBackPublished(path, halt_, control_);
                    if (again != copy.digest) {
                        recordFailure(entry, i, "The copy changed after it was written: " + path.string());
                        keepFailedCopy(entry, i, std::move(again));
                        continue;
                    }
                }
            } catch (const Cancelled&) {
                return;
            } catch (const std::exception& error) {
                recordFailure(entry, i, errorDescription(error));
                keepFailedCopy(entry, i, {});
                continue;
            }
            if (copy.found) {
                ++result_.skipped;
            } else {
                countCopy(entry);
            }
            forgetRecord(i, entry.relativePath);
            if (auto record = Hashing::digestRecord(targets_[i], entry.relativePath, copy.digest, entry.size))
                notes_.add(targets_[i].string(), std::move(*record));
        }
    }

    void finishAll() { finishReady(0); }

    // A copy of the entry on target i (written by a run, or found holding the source's content)
    // that its drive changed: the application's own file, kept as such for the next run to
    // replace. The drive it is on may be damaged.
    void keepFailedCopy(const Entry& entry, std::size_t i, std::string read) {
        ++result_.targetFailures[i].changedAfterWritten;
        struct ::stat st {};
        if (::lstat(destination(entry, i).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            forgetRecord(i, entry.relativePath);
            return;
        }
        const Seen now = describe(st);
        result_.failedCopies[targets_[i].string()].push_back(
            {entry.relativePath, now.size, now.modified, now.inode, std::move(read),
             static_cast<std::int64_t>(::time(nullptr))});
    }

    const fs::Path& root_;
    std::string sourceKey_; // the source root as the caller gave it: its digests' key
    const std::vector<stdfs::path>& targets_;
    const std::vector<dev_t>& targetDevices_;
    bool verify_;
    bool sourceReadTwice_ = false; // MirrorEngine::setSourceReadTwice
    MirrorEngine::Result& result_;
    std::unordered_set<std::size_t> filesCounted_; // entries (by index) counted in filesCopied
    DigestNotes& notes_; // the digests and facts for the indexes
    KnownDigests knownSource_;
    std::vector<KnownDigests> knownTargets_; // by target
    std::optional<std::string> sourceDigest_; // of the entry being mirrored, once known
    std::vector<TargetOutcome> spareOutcomes_;  // an entry's, kept for the next entry's
    std::vector<std::size_t> spareSameSize_;    // the same
    PauseController* control_ = nullptr;
    std::stop_token halt_; // asked when the run is stopped or cancelled
    const std::deque<Entry>* entries_ = nullptr; // the run's list, where it is read ahead
    std::optional<ReadAhead> readAhead_;
    // By target, folders relative to it ("" or ending in "/"):
    std::vector<MirrorFolderSet> preparedFolders_; // made and looked at
    std::vector<MirrorFolderSet> checkedFolders_;  // looked at, holding the entries already there
    // Folders found within the target, by inode and the mount they were reached through: a
    // folder has one parent, so the same folder on the same mount needs no second look, nor
    // does a child of one on its mount.
    std::vector<std::set<std::pair<std::uint64_t, std::uint64_t>>> foldersWithin_;
    std::vector<std::optional<fs::FileSystemPlace>> targetPlaces_; // by target, once known
    std::vector<char> reserving_; // by target: copies there are published over reservations
    const std::vector<MirrorFailedCopies>& failedCopies_; // by target
    const LastWrites& lastWrites_;
    const std::vector<char>& ownPending_; // beside there: a copy a killed run never read back stands there
    const MirrorEngine::PendingCopyRecord& pendingRecord_;
    const std::vector<Seen>* there_ = nullptr; // what the targets held, beside entries_
    std::vector<std::size_t> recordedUpTo_; // by target: the list's entries before it have their copies recorded
    std::vector<std::unordered_set<std::string>> recordedPending_; // by target: paths recorded pending by this run
    // By target, by folder relative to it: the copies published over reservations there, once synced.
    std::vector<std::map<std::string, std::vector<Unconfirmed>>> unconfirmed_;
    std::vector<MountEntry> mounts_;     // the mount table as last read
    FolderSyncBatch<Published> unsynced_; // published copies not yet counted
    HandOver<std::pair<std::size_t, std::string>> toClean_; // target and folder relative to it
    std::thread cleaner_;
    std::mutex damagedMutex_;
    std::vector<std::pair<std::size_t, std::string>> damagedMeanwhile_; // found by the cleaner, under damagedMutex_
    std::deque<std::unique_ptr<Pending>> pending_; // entries mirrored, not yet taken; in list order (this thread's)
    std::size_t copiesInFlight_ = 0;              // of pending_, on the run's thread
    Pending* lastCopy_ = nullptr; // the copy begun last, until it is known to be written
    std::mutex copiesMutex_;
    std::condition_variable copiesChanged_;
    TaskQueue copiers_{kMostCopiesInFlight}; // last: its copies end before the rest goes
};

} // namespace

void MirrorEngine::setKnownDigests(DigestTablesByRoot known) {
    load_ = [known = std::make_shared<const DigestTablesByRoot>(std::move(known))](const stdfs::path& root) {
        const auto it = known->find(root.string());
        return it == known->end() ? DigestTable() : it->second;
    };
}

void MirrorEngine::setKnownDigests(const DigestsByRoot& known) {
    DigestTablesByRoot tables;
    for (const auto& [root, digests] : known) tables.emplace(root, DigestTable(digests));
    setKnownDigests(std::move(tables));
}

bool MirrorEngine::holdsMedia(const stdfs::path& folder, const std::stop_token& stop) {
    std::error_code ec;
    stdfs::recursive_directory_iterator it(folder, stdfs::directory_options::skip_permission_denied, ec);
    for (const stdfs::recursive_directory_iterator end; !ec && it != end && !stop.stop_requested(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (fs::isHiddenName(name)) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec) && isMediaName(name)) return true;
    }
    return false;
}

MirrorEngine::Plan MirrorEngine::plan(const stdfs::path& sourceRoot, const std::vector<stdfs::path>& targetRoots) const {
    Plan plan;
    for (const auto& root : targetRoots) plan.targets.push_back(TargetPlan{root});
    DigestLoading loading(load_, sourceRoot, targetRoots);
    const std::vector<MirrorFailedCopies> failedCopies = loadMirrorFailedCopies(failedLoad_, targetRoots);
    SideBySideWalk walk(sourceRoot, targetRoots, false);
    const fs::Path resolvedRoot = walk.resolveRoot();
    std::optional<KnownDigests> knownSource;
    std::vector<KnownDigests> knownTargets;
    // A same-size file on a target is the same file only by the digests both indexes hold, and
    // each file found otherwise than its index's row says is noted for that index. Files met
    // while the digests are still being read wait for them, in a compact list: the source file
    // (target kSourceSide) and each target's file at its path.
    constexpr std::uint32_t kSourceSide = UINT32_MAX;
    struct Pending {
        std::uint32_t pathBlock, pathOffset, pathLength, target;
        Seen source, held;
    };
    std::deque<Pending> pending;
    std::vector<std::string> pendingPaths; // in blocks that never move once filled
    auto pathOf = [&](const Pending& p) {
        return std::string_view(pendingPaths[p.pathBlock]).substr(p.pathOffset, p.pathLength);
    };
    auto look = [&](std::string_view relPath, const Seen& source, const Seen& held, std::uint32_t t) {
        if (t == kSourceSide) {
            if (auto facts = seenOtherwise(*knownSource, relPath, source))
                plan.seen[sourceRoot.string()].push_back(std::move(*facts));
            return;
        }
        if (auto facts = seenOtherwise(knownTargets[t], relPath, held))
            plan.seen[targetRoots[t].string()].push_back(std::move(*facts));
        if (held.size != source.size) return;
        TargetPlan& target = plan.targets[t];
        // The copy rule Home counts by decides: in sync, a conflict, or to check.
        const auto slash = relPath.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? relPath : relPath.substr(slash + 1);
        const auto sideOf = [&](const DigestTable::Knowledge& k, const Seen& seen, const KnownDigests& drive) {
            return CopyMatch::Side{name, seen.size, k.captured, k.state,
                                   k.digest ? std::string_view(reinterpret_cast<const char*>(k.digest->data()),
                                                               k.digest->size())
                                            : std::string_view(),
                                   drive.timeStep()};
        };
        const auto sourceKnown = knownSource->knowledge(relPath, source);
        const auto heldKnown = knownTargets[t].knowledge(relPath, held);
        switch (CopyMatch::judge(sideOf(sourceKnown, source, *knownSource),
                                 sideOf(heldKnown, held, knownTargets[t]))) {
        case CopyMatch::Verdict::same: break;
        case CopyMatch::Verdict::different: target.conflicts.emplace_back(relPath); break;
        case CopyMatch::Verdict::toCheck:
            ++target.filesToCheck;
            target.bytesToCheck += source.size;
            break;
        }
    };
    bool deferred = false;
    auto takeDigests = [&] {
        const DigestTablesByRoot& known = loading.get();
        knownSource.emplace(known, sourceRoot.string(), resolvedRoot);
        for (const auto& root : targetRoots) knownTargets.emplace_back(known, root.string(), root);
        for (const Pending& p : pending) look(pathOf(p), p.source, p.held, p.target);
        pending = {};
        pendingPaths = {};
    };
    std::string relPath;
    walk.run([&](const FileGroup& group) {
        // Past a bound the walk waits for the digests instead, so the list stays small.
        constexpr std::size_t kMostPending = 32768;
        if (!knownSource && (loading.ready() || pending.size() > kMostPending)) takeDigests();
        const std::size_t n = group.files.size();
        for (std::size_t k = 0; k < n; ++k) {
            const SourceFile& file = group.files[k];
            ++plan.sourceFileCount;
            plan.sourceTotalBytes += file.seen.size;
            relPath = group.folder + file.name;
            bool pathKept = false; // in pendingPaths, as the last path
            const auto lookOrKeep = [&](const Seen& held, std::uint32_t t) {
                if (knownSource) {
                    look(relPath, file.seen, held, t);
                    return;
                }
                constexpr std::size_t kBlock = 1 << 20;
                if (!pathKept) {
                    if (pendingPaths.empty() || pendingPaths.back().size() + relPath.size() > kBlock)
                        pendingPaths.emplace_back().reserve(std::max(kBlock, relPath.size()));
                    pendingPaths.back() += relPath;
                    pathKept = true;
                }
                pending.push_back({static_cast<std::uint32_t>(pendingPaths.size() - 1),
                                   static_cast<std::uint32_t>(pendingPaths.back().size() - relPath.size()),
                                   static_cast<std::uint32_t>(relPath.size()), t, file.seen, held});
            };
            lookOrKeep({}, kSourceSide);
            for (std::size_t t = 0; t < plan.targets.size(); ++t) {
                TargetPlan& target = plan.targets[t];
                const Seen& held = group.there[t * n + k];
                // A copy an earlier run left damaged there is the run's to replace; one a killed
                // run never read back is read by the run.
                const FailedCopy* own = failedCopies[t].standingCopy(relPath, held);
                if (own && own->pending) {
                    ++target.filesToCheck;
                    target.bytesToCheck += file.seen.size;
                    continue;
                }
                if (held.size == kNothing || own) {
                    ++target.filesToCopy;
                    target.bytesToCopy += file.seen.size;
                    continue;
                }
                if (held.size != file.seen.size) {
                    // Another file at its path is never overwritten, so this one is not backed
                    // up there.
                    target.conflicts.push_back(relPath);
                } else {
                    deferred = deferred || !knownSource;
                }
                lookOrKeep(held, static_cast<std::uint32_t>(t));
            }
        }
    });
    if (!knownSource) takeDigests();
    // Conflicts found late go back into path order, the walk's.
    if (deferred)
        for (auto& target : plan.targets) std::sort(target.conflicts.begin(), target.conflicts.end());
    plan.unreadableFolders = std::move(walk.unreadable);
    for (auto& target : plan.targets) {
        const auto capacity = fs::volumeCapacity(target.targetRoot);
        target.availableBytes = capacity ? capacity->availableBytes : 0;
        target.spaceKnown = !capacity || capacity->totalBytes > 0;
    }
    return plan;
}

MirrorEngine::Result MirrorEngine::run(const stdfs::path& sourceRoot, const std::vector<stdfs::path>& targetRoots,
                                       PauseController* control, const std::function<void(const Progress&)>& onProgress,
                                       std::stop_token stop) const {
    const ChunkPipeline::IdleBuffersRelease releaseBuffers;
    {
        const auto facts = fs::stat(sourceRoot, true);
        if (!facts || !facts->isDirectory) throw VeskError::sourceNotReadable(sourceRoot.string());
    }
    // A target whose drive takes no writes of ours refuses the whole run before anything is written;
    // a source there is only read.
    for (const auto& root : targetRoots) WriteRefusal::check(root);
    std::vector<dev_t> targetDevices;
    for (const auto& root : targetRoots) {
        const auto facts = fs::stat(root, true);
        if (!facts || !fs::isWritableDirectory(root)) throw VeskError::destinationNotWritable(root.string());
        targetDevices.push_back(facts->device);
    }

    DigestLoading loading(load_, sourceRoot, targetRoots);
    // The list of files, and what each target held at each file's path when it was walked.
    SideBySideWalk walk(sourceRoot, targetRoots, true);
    const fs::Path root = walk.resolveRoot();
    const std::size_t targetCount = targetRoots.size();
    std::deque<Entry> entries; // grows without moving what it holds
    std::vector<Seen> there;
    // Beside there: a copy a killed run published and never read back stands at the path.
    std::vector<char> ownPending;
    // Each source folder with the targets that get a copy in it (1) or none (0).
    std::map<std::string, std::vector<char>> folderCopies;
    const std::vector<MirrorFailedCopies> failedCopies = loadMirrorFailedCopies(failedLoad_, targetRoots);
    LastWrites lastWrites(targetCount);
    constexpr std::size_t kNoCopyInGroup = static_cast<std::size_t>(-1);
    Progress progress;
    walk.run([&](const FileGroup& group) {
        const std::size_t n = group.files.size();
        auto& receives = folderCopies.try_emplace(group.folder, targetCount, char(0)).first->second;
        // By target: the group's last entry that gets a copy there (kNoCopyInGroup: none).
        std::vector<std::size_t> lastCopyInGroup(targetCount, kNoCopyInGroup);
        for (std::size_t k = 0; k < n; ++k) {
            Entry entry;
            entry.index = entries.size();
            entry.relativePath = group.folder + group.files[k].name;
            entry.nameOffset = group.folder.size();
            entry.size = group.files[k].seen.size;
            entry.seen = group.files[k].seen;
            for (std::size_t t = 0; t < targetCount; ++t) {
                Seen held = group.there[t * n + k];
                // A copy an earlier run left damaged there is replaced; one a killed run never
                // read back is read, and replaced unless it holds the source's content.
                const FailedCopy* own = failedCopies[t].standingCopy(entry.relativePath, held);
                if (own && !own->pending) held.size = kOwnFailedCopy;
                there.push_back(held);
                ownPending.push_back(own && own->pending ? 1 : 0);
                const bool copies = held.size == kNothing || held.size == kOwnFailedCopy || ownPending.back();
                if (!copies) continue;
                entry.needsCopy = true;
                receives[t] = 1;
                lastCopyInGroup[t] = entry.index;
            }
            if (entry.needsCopy) {
                ++progress.count;
                progress.totalBytes += entry.size;
            }
            entries.push_back(std::move(entry));
        }
        // The folder and those it lies in get written into up to the group's last copy there:
        // once a group, not once a file.
        for (std::size_t t = 0; t < targetCount; ++t) {
            if (lastCopyInGroup[t] == kNoCopyInGroup) continue;
            std::string_view folder(group.folder);
            while (true) {
                lastWrites[t][std::string(folder)] = lastCopyInGroup[t];
                if (folder.empty()) break;
                folder.remove_suffix(1);
                const auto slash = folder.rfind('/');
                folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash + 1);
            }
        }
    });

    Result result;
    result.targetFailures.resize(targetCount);
    result.targetConflicts.resize(targetCount);
    DigestNotes notes(result, recordHandler_, recordBatchFiles_);
    // Each file found otherwise than its index's row says, noted for that index before what the
    // run reads or writes of it (which comes after, and counts last).
    {
        const DigestTablesByRoot& known = loading.get();
        const KnownDigests knownSource(known, sourceRoot.string(), root);
        std::vector<KnownDigests> knownTargets;
        for (const auto& target : targetRoots) knownTargets.emplace_back(known, target.string(), target);
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const Entry& entry = entries[e];
            if (auto facts = seenOtherwise(knownSource, entry.relativePath, entry.seen))
                notes.add(sourceRoot.string(), std::move(*facts));
            for (std::size_t t = 0; t < targetCount; ++t)
                if (auto facts = seenOtherwise(knownTargets[t], entry.relativePath, there[e * targetCount + t]))
                    notes.add(targetRoots[t].string(), std::move(*facts));
        }
    }
    for (const auto& folder : walk.unreadable)
        result.failures.push_back(folder + ": " + VeskError::sourceNotReadable((sourceRoot / folder).string()).what());

    // A stop also ends a pause: the controller belongs to this run.
    const std::stop_callback wakeOnStop(stop, [control] {
        if (control) control->cancel();
    });
    {
        Backup backup(root, sourceRoot.string(), targetRoots, targetDevices, verify_, loading.get(), result, notes,
                      failedCopies, lastWrites, ownPending, pendingRecord_);
        backup.readSourceTwice(sourceReadTwice_);
        // Folders that get a copy are cleared of what a crashed copy left as they are made ready.
        for (std::size_t t = 0; t < targetCount; ++t) {
            std::vector<std::string> uncopied;
            for (const auto& [folder, receives] : folderCopies)
                if (!receives[t]) uncopied.push_back(folder);
            backup.clearLater(uncopied, t);
        }
        // A stop cancels the control (above), so its cancellation stands for both.
        backup.answerTo(control, control ? control->cancellation() : stop);
        backup.readAhead(entries, there);
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const Entry& entry = entries[e];
            backup.reach(e);
            if (stop.stop_requested()) break;
            if (control && !control->checkpoint()) break;
            if (entry.needsCopy) {
                backup.awaitWritten();
                ++progress.index;
                progress.currentFile = entry.name();
                if (onProgress) onProgress(progress);
            }
            backup.mirror(entry, there.data() + e * targetCount);
            if (entry.needsCopy) progress.bytesProcessed += entry.size;
        }
    } // the last folders are synced and counted here, also after a stop
    notes.flush();
    return result;
}

} // namespace vesk
