#include "core/engine/MirrorEngine.h"

#include "core/engine/ChunkPipeline.h"
#include "core/engine/FileHashing.h"

#include "core/platform/FileDates.h"
#include "core/records/MediaType.h"
#include "core/engine/FolderSyncBatch.h"
#include "core/engine/PauseController.h"
#include "core/engine/VerifiedCopy.h"
#include "core/engine/WorkerPool.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"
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
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace vesk {
namespace stdfs = std::filesystem;

namespace {

// What a target holds at a file's relative path: its size when it is a regular file, kOther for
// anything else, kNothing when nothing is there.
constexpr std::int64_t kNothing = -2;
constexpr std::int64_t kOther = -1;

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

// Groups of files handed from the thread that lists the source to the thread that looks them up
// on the targets. Bounded, so the listing never runs far ahead.
template <typename T>
class HandOver {
public:
    // False when the taker has gone; the item is dropped then.
    bool put(T item) {
        std::unique_lock lock(mutex_);
        roomLeft_.wait(lock, [&] { return items_.size() < kCapacity || abandoned_; });
        if (abandoned_) return false;
        items_.push_back(std::move(item));
        ready_.notify_one();
        return true;
    }
    // None once the giver has finished and everything was taken.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || finished_; });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        roomLeft_.notify_one();
        return item;
    }
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        ready_.notify_all();
    }
    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        roomLeft_.notify_all();
    }

private:
    static constexpr std::size_t kCapacity = 64;
    std::mutex mutex_;
    std::condition_variable ready_, roomLeft_;
    std::deque<T> items_;
    bool finished_ = false, abandoned_ = false;
};

// Walks the source below its resolved root and, beside it, the same folders under every target:
// each source folder is listed once, its files are looked up in each target folder by name
// (fstatat on the open folders, no path building), and the files are handed on in the order of
// their full path text. One thread lists the source while the calling thread looks the files up
// on the targets. Hidden entries, name reservations and package contents are skipped; links are
// neither followed nor listed. Folders below the root that cannot be listed are collected; the
// root itself throws sourceNotReadable. Only a walk that clears leftovers (a run's, never a
// plan's) removes the reservations a crash left on the targets.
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
        auto targetFolders = std::make_shared<std::vector<fs::UniqueFd>>();
        for (const auto& target : targets_)
            targetFolders->emplace_back(::open(target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));

        HandOver<Group> handOver;
        bool rootListed = true;
        std::exception_ptr listingError;
        std::thread lister([&] {
            try {
                std::string folder;
                rootListed = walkFolder(std::move(dir), folder, targetFolders, handOver);
            } catch (...) {
                listingError = std::current_exception();
            }
            handOver.finish();
        });
        try {
            std::vector<Seen> there;
            while (auto group = handOver.take()) {
                lookUp(*group, there, clearsLeftovers_);
                visit(FileGroup{group->folder, group->files, there});
            }
        } catch (...) {
            handOver.abandon();
            lister.join();
            throw;
        }
        lister.join();
        if (listingError) std::rethrow_exception(listingError);
        if (!rootListed) throw VeskError::sourceNotReadable(sourceRoot_.string());
    }

    // Folders below the root that could not be listed, relative to it, in path order.
    std::vector<std::string> unreadable;

private:
    using TargetFolders = std::shared_ptr<const std::vector<fs::UniqueFd>>;

    struct Item {
        std::string key; // the name, with "/" appended for a folder: sorting by it gives path order
        bool isFolder = false;
        Seen seen;
    };

    struct Group {
        std::string folder;
        std::vector<SourceFile> files;
        TargetFolders targets; // this folder under each target, -1 where it does not exist
    };

    // What each target holds for each file of the group: there[t * files + k].
    static void lookUp(const Group& group, std::vector<Seen>& there, bool clearsLeftovers) {
        const std::size_t n = group.files.size();
        there.assign(n * group.targets->size(), Seen{});
        for (std::size_t t = 0; t < group.targets->size(); ++t) {
            const int targetFd = (*group.targets)[t].get();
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
                there[t * n + k] = describe(st);
            }
        }
    }

    // False when the folder could not be listed (nothing of it has been handed on then).
    bool walkFolder(DirPtr dir, std::string& folder, const TargetFolders& targetFolders, HandOver<Group>& out) {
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
            struct stat st {};
            bool haveStat = false;
            if (type == DT_UNKNOWN) {
                if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    haveStat = true;
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
                }
            }
            if (type == DT_DIR && !fs::isPackageName(name)) {
                items.push_back({std::string(name) + "/", true, {}});
            } else if (type == DT_REG && isMediaName(name)) {
                if (!haveStat) haveStat = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
                // An empty file may be the reservation of a name a publish holds, or a crash left.
                if (haveStat && st.st_size == 0 && fs::isReservationAt(fd, name)) {
                    errno = 0;
                    continue;
                }
                items.push_back({std::string(name), false, haveStat ? describe(st) : Seen{0}});
            }
            errno = 0;
        }
        if (errno != 0) return false;
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });

        std::vector<SourceFile> files;
        // False once the taker has gone: the walk then ends early.
        auto handOn = [&] {
            if (files.empty()) return true;
            const bool taken = out.put(Group{folder, std::move(files), targetFolders});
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
                auto childTargets = std::make_shared<std::vector<fs::UniqueFd>>();
                childTargets->reserve(targetFolders->size());
                for (const auto& parent : *targetFolders)
                    childTargets->emplace_back(parent ? ::openat(parent.get(), item.key.c_str(),
                                                                 O_PATH | O_DIRECTORY | O_CLOEXEC)
                                                      : -1);
                folder += '/';
                listed = walkFolder(std::move(child), folder, childTargets, out);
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

// The target root's own folder name, also when it is written with a trailing "/".
std::string folderName(const fs::Path& root) {
    fs::Path trimmed = root;
    while (trimmed.has_relative_path() && trimmed.filename().empty()) trimmed = trimmed.parent_path();
    return trimmed.filename().string();
}

// One media file of the source, in the run's list.
struct Entry {
    std::string relativePath; // below the resolved root, no leading "/"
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

    // The digest known for the regular file at relPath as the walk found it; none when none was
    // taken from it in that state.
    std::optional<std::string> of(std::string_view relPath, const Seen& seen) const {
        if (seen.size < 0 || !table_) return std::nullopt;
        return table_->find(relPath, seen.facts(), stableInodes_);
    }

private:
    bool stableInodes_ = true;
    const DigestTable* table_ = nullptr; // into the digests given
};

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

// A file read in full for its digest, with the identity it was read under.
struct FileRead {
    std::string digest;
    Hashing::FileIdentity identity;
};

// Files up to this size are read and hashed on the thread that wants their digest: handing a
// small file's one chunk to a hashing thread costs more than hashing it.
constexpr std::int64_t kHashedInPlace = 1 << 20;

// Reads the file through one open file. Throws when it cannot be read, is not of the size
// expected, or changed while it was read.
FileRead readDigest(const fs::Path& file, std::int64_t size) {
    const fs::UniqueFd fd = fs::openForReading(file);
    const auto before = Hashing::identityOf(fd.get());
    std::string digest;
    if (before && before->size <= kHashedInPlace) {
        Hashing::Sha256 hash;
        std::array<std::byte, 65536> chunk;
        while (true) {
            const ssize_t n = io::read(fd.get(), chunk.data(), chunk.size());
            if (n < 0) throw std::system_error(errno, std::generic_category(), "read " + file.string());
            if (n == 0) break;
            hash.update(std::span<const std::byte>(chunk.data(), static_cast<std::size_t>(n)));
        }
        digest = hash.finish();
    } else {
        digest = Hashing::sha256(fd.get());
    }
    if (!before || before->size != size || Hashing::identityOf(fd.get()) != before)
        throw std::runtime_error(file.string() + " changed while it was read");
    return {std::move(digest), *before};
}

// The same-size files a run reads to compare, read a few entries ahead of the run on worker
// threads, so files are read and hashed side by side (the source and the target of one entry at
// once) instead of one after the other. The run takes each read when it comes to its entry.
class ReadAhead {
public:
    struct Job {
        std::size_t entry; // index in the run's list
        std::size_t side;  // 0 for the source, else 1 + the target's index
        std::int64_t size;
    };
    // The file of a job's entry on its side; called on the worker threads.
    using FileOf = std::function<fs::Path(const Job&)>;

    ReadAhead(std::vector<Job> jobs, FileOf fileOf)
        : jobs_(std::move(jobs)), fileOf_(std::move(fileOf)), reads_(jobs_.size()) {
        const std::size_t workers = std::min<std::size_t>(kWorkers, jobs_.size());
        for (std::size_t w = 0; w < workers; ++w) group_.run([this] { work(); });
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        group_.wait();
    }

    // The run has come to entry: reads of entries up to kEntriesAhead further may start.
    void reach(std::size_t entry) {
        {
            std::lock_guard lock(mutex_);
            if (entry <= reached_) return;
            reached_ = entry;
        }
        changed_.notify_all();
    }

    // The read of the entry's file on side, once done, or none where it was not read ahead.
    // Rethrows what reading it threw.
    std::optional<FileRead> take(std::size_t entry, std::size_t side) {
        const auto it = std::lower_bound(jobs_.begin(), jobs_.end(), std::pair(entry, side), [](const Job& job, const auto& key) {
            return std::pair(job.entry, job.side) < key;
        });
        if (it == jobs_.end() || it->entry != entry || it->side != side) return std::nullopt;
        Slot& slot = reads_[static_cast<std::size_t>(it - jobs_.begin())];
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slot.done; });
        if (slot.error) std::rethrow_exception(slot.error);
        return std::move(slot.read);
    }

private:
    static constexpr std::size_t kWorkers = 4;
    static constexpr std::size_t kEntriesAhead = 32;

    struct Slot {
        std::optional<FileRead> read;
        std::exception_ptr error;
        bool done = false;
    };

    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] {
                return stopped_ || next_ == jobs_.size() || jobs_[next_].entry <= reached_ + kEntriesAhead;
            });
            if (stopped_ || next_ == jobs_.size()) return;
            const std::size_t j = next_++;
            lock.unlock();
            Slot slot;
            try {
                slot.read = readDigest(fileOf_(jobs_[j]), jobs_[j].size);
            } catch (...) {
                slot.error = std::current_exception();
            }
            slot.done = true;
            lock.lock();
            reads_[j] = std::move(slot);
            changed_.notify_all();
        }
    }

    const std::vector<Job> jobs_; // by entry, then side
    const FileOf fileOf_;
    std::vector<Slot> reads_;     // by job
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0; // the next job to start
    std::size_t reached_ = 0;
    bool stopped_ = false;
    WorkerGroup group_; // last: waited for before the rest goes
};

// What became of one file on one target. A copy that is published is not counted until its
// folder has been synced.
struct TargetOutcome {
    enum Kind { published, skipped, conflict, failed } kind = failed;
    std::string reason; // why it failed
};

// The copying part of a run: mirrors one entry at a time onto every target that lacks it and
// syncs each target folder after its files (in batches), before they count as copied.
class Backup {
public:
    Backup(const fs::Path& root, std::string sourceKey, const std::vector<stdfs::path>& targets,
           const std::vector<dev_t>& targetDevices, bool verify, const DigestTablesByRoot& known,
           MirrorEngine::Result& result)
        : root_(root), sourceKey_(std::move(sourceKey)), targets_(targets), targetDevices_(targetDevices),
          verify_(verify), result_(result), knownSource_(known, sourceKey_, root_) {
        for (const auto& target : targets_) knownTargets_.emplace_back(known, target.string(), target);
        targetPlaces_.resize(targets_.size());
        // Read before any copy, so a mount table read never comes between a copy's reads.
        if (auto table = mounts::read("/proc")) mounts_ = std::move(*table);
    }

    ~Backup() {
        settle();
        if (cleaner_.joinable()) {
            toClean_.finish();
            cleaner_.join();
        }
    }

    // there: what each target held at the entry's path when the source was walked.
    void mirror(const Entry& entry, const Seen* there) {
        std::vector<TargetOutcome> outcomes(targets_.size());
        std::vector<std::size_t> fresh;
        std::vector<std::size_t> sameSize;
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            if (there[i].size != kNothing) {
                if (!prepare(entry, i, outcomes[i], false)) continue;
                outcomes[i].kind = TargetOutcome::conflict;
                if (there[i].size == entry.size) sameSize.push_back(i);
            } else if (prepare(entry, i, outcomes[i], true)) {
                fresh.push_back(i);
            }
        }
        sourceDigest_.reset();
        if (!sameSize.empty()) compareContent(entry, sameSize, there, outcomes);
        if (!fresh.empty()) copyTo(entry, fresh, outcomes);
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            switch (outcomes[i].kind) {
            case TargetOutcome::published:
                if (unsynced_.add(destination(entry, i).parent_path(), {&entry, i})) settle();
                break;
            case TargetOutcome::skipped: ++result_.skipped; break;
            case TargetOutcome::conflict:
                result_.conflicts.push_back(entry.relativePath + " on " + folderName(targets_[i]));
                result_.targetConflicts[i].push_back(entry.relativePath);
                break;
            case TargetOutcome::failed: recordFailure(entry, i, std::move(outcomes[i].reason)); break;
            }
        }
    }

    // Clears the folders of target i (relative, "" or ending in "/") that get no copy of what a
    // crashed copy left, beside the copies, while the target is still the drive the run began with.
    void clearLater(const std::vector<std::string>& folders, std::size_t i) {
        const auto rootFacts = fs::stat(targets_[i], true);
        if (!rootFacts || !rootFacts->isDirectory || rootFacts->device != targetDevices_[i]) return;
        for (const auto& folder : folders)
            cleanLater(folder.empty() ? targets_[i] : targets_[i] / std::string_view(folder).substr(0, folder.size() - 1));
    }

    // Starts reading ahead the files of the run's list (entries, with what each target held:
    // there[e * targets + i]) that are to be compared and whose digests are unknown.
    void readAhead(const std::vector<Entry>& entries, const std::vector<Seen>& there) {
        entries_ = entries.data();
        std::vector<ReadAhead::Job> jobs;
        const std::size_t count = targets_.size();
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const Entry& entry = entries[e];
            bool sameSize = false;
            for (std::size_t i = 0; i < count; ++i) {
                const Seen& held = there[e * count + i];
                if (held.size != entry.size) continue;
                if (!sameSize && !knownSource_.of(entry.relativePath, entry.seen))
                    jobs.push_back({e, 0, entry.size});
                sameSize = true;
                if (!knownTargets_[i].of(entry.relativePath, held))
                    jobs.push_back({e, i + 1, entry.size});
            }
        }
        if (jobs.empty()) return;
        readAhead_.emplace(std::move(jobs), [this](const ReadAhead::Job& job) {
            return (job.side == 0 ? root_ : targets_[job.side - 1]) / entries_[job.entry].relativePath;
        });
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
            } else {
                ++result_.copied;
                result_.bytesCopied += copy.entry->size;
            }
        });
    }

private:
    // A published copy waiting for its folder's sync, with the index of its target.
    struct Published {
        const Entry* entry;
        std::size_t target;
    };

    void recordFailure(const Entry& entry, std::size_t target, std::string reason) {
        result_.failures.push_back(entry.relativePath + ": " + reason);
        auto& tally = result_.targetFailures[target];
        if (tally.count++ == 0) tally.firstReason = std::move(reason);
    }

    fs::Path destination(const Entry& entry, std::size_t i) const { return targets_[i] / entry.relativePath; }

    // Hidden temporary files that a crashed copy left in a folder are removed by a thread beside
    // the copies, so listing the folder costs the copies nothing. A live copy's temporary file
    // is locked and stays.
    void cleanLater(const fs::Path& folder) {
        if (!cleaner_.joinable()) {
            cleaner_ = std::thread([this] {
                while (auto next = toClean_.take()) VerifiedCopy::removeStaleTemporaries(*next);
            });
        }
        toClean_.put(folder);
    }

    static void fail(TargetOutcome& outcome, const std::exception& error) {
        outcome = {TargetOutcome::failed, errorDescription(error)};
    }

    // Checks that the target is still the drive the run began with and that the entry's folder
    // there lies within the target root, on the target's own file system, and makes it (make).
    // Each folder on the way is looked at before anything is made in it: a link or a mount in the
    // target that leads elsewhere (another folder, a card mounted there) fails the entry there.
    bool prepare(const Entry& entry, std::size_t i, TargetOutcome& outcome, bool make) {
        const fs::Path folder = destination(entry, i).parent_path();
        if (!make && checkedFolders_.contains(folder)) return true;
        // A backup drive that went away must not turn into folders on whatever disk now holds
        // its mount point.
        const fs::UniqueFd root(::open(targets_[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct ::stat rootFacts {};
        if (!root || ::fstat(root.get(), &rootFacts) != 0 || rootFacts.st_dev != targetDevices_[i]) {
            fail(outcome, VeskError::destinationNotWritable(targets_[i].string()));
            return false;
        }
        if (make && preparedFolders_.contains(folder) && fs::stat(folder, true)) return true;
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
        if (make) cleanLater(folder);
        (make ? preparedFolders_ : checkedFolders_).insert(folder);
        return true;
    }

    // Whether the folder open as fd lies within target i on its file system; where either place
    // cannot be told, whether it is on the target's device.
    bool liesWithinTarget(int fd, std::size_t i) {
        struct ::stat st {};
        if (::fstat(fd, &st) != 0 || st.st_dev != targetDevices_[i]) return false;
        const auto place = fs::fileSystemPlace(fd, mounts_);
        return !place || !targetPlaces_[i] || fs::liesWithin(*place, *targetPlaces_[i]);
    }

    // The digest of the file at the entry's path below root (side: 0 for the source, 1 + the
    // target's index) as its index knows it for the state the walk saw (none given: unknown),
    // else read once, ahead or now, and noted for that index under the identity it was read
    // with. Throws when it cannot be read, is no longer of the entry's size, or changed while it
    // was read.
    std::string digestOf(const fs::Path& root, const KnownDigests& known, const Entry& entry, const Seen* seen,
                         std::size_t side) {
        if (seen)
            if (auto digest = known.of(entry.relativePath, *seen)) return *digest;
        std::optional<FileRead> read;
        if (readAhead_) read = readAhead_->take(static_cast<std::size_t>(&entry - entries_), side);
        if (!read) read = readDigest(root / entry.relativePath, entry.size);
        result_.digests[root == root_ ? sourceKey_ : root.string()].push_back(
            Hashing::digestRecord(entry.relativePath, read->digest, read->identity));
        return std::move(read->digest);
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
            try {
                const std::string held =
                    digestOf(targets_[i], knownTargets_[i], entry, there ? &there[i] : nullptr, i + 1);
                outcomes[i].kind = held == sourceDigest(entry) ? TargetOutcome::skipped : TargetOutcome::conflict;
            } catch (const std::exception& error) {
                fail(outcomes[i], error);
            }
        }
    }

    // The source is read once for all the targets that lack the entry.
    void copyTo(const Entry& entry, const std::vector<std::size_t>& fresh, std::vector<TargetOutcome>& outcomes) {
        const fs::Path source = root_ / entry.relativePath;
        // Staged copies with the target each belongs to and the digest of the read that wrote it.
        std::vector<VerifiedCopy::StagedCopy> copies;
        std::vector<std::size_t> owners;
        std::vector<std::string> sourceDigests;
        std::optional<std::pair<std::string, std::int64_t>> sourceRead; // digest and modification time
        auto stage = [&](const std::vector<std::size_t>& group) {
            std::vector<fs::Path> destinations;
            for (std::size_t i : group) destinations.push_back(destination(entry, i));
            VerifiedCopy::Staged staged = VerifiedCopy::stage(source, destinations);
            sourceRead.emplace(staged.digest, staged.sourceModifiedNs);
            for (std::size_t k = 0; k < group.size(); ++k) {
                copies.push_back(std::move(staged.copies[k]));
                owners.push_back(group[k]);
                sourceDigests.push_back(staged.digest);
            }
        };
        // A failing drive fails its own copy only: the source is read again for the others. A
        // failure of the source (it cannot be read, or changed while it was read) fails them all.
        for (std::vector<std::size_t> group = fresh; !group.empty();) {
            try {
                stage(group);
                break;
            } catch (const VerifiedCopy::DestinationError& error) {
                fail(outcomes[group[error.index()]], error);
                group.erase(group.begin() + static_cast<std::ptrdiff_t>(error.index()));
            } catch (const std::exception& error) {
                for (std::size_t i : group) fail(outcomes[i], error);
                break;
            }
        }

        std::vector<VerifiedCopy::ReadBack> readBacks;
        if (verify_) readBacks = VerifiedCopy::readBack(copies);
        for (std::size_t k = 0; k < copies.size(); ++k) {
            const std::size_t i = owners[k];
            if (verify_) {
                if (readBacks[k].error) {
                    outcomes[i] = {TargetOutcome::failed, errorDescription(readBacks[k].error)};
                    copies[k].discard();
                    continue;
                }
                if (readBacks[k].digest != sourceDigests[k]) {
                    fail(outcomes[i], VeskError::verificationFailed(entry.relativePath, targets_[i].string()));
                    copies[k].discard();
                    continue;
                }
            }
            FileDates::copy(source, copies[k].temporaryPath());
            try {
                if (copies[k].publish(destination(entry, i), false)) {
                    outcomes[i].kind = TargetOutcome::published;
                    recordDigest(targets_[i], entry, sourceDigests[k], std::nullopt);
                } else {
                    // The name was taken meanwhile: never replaced, present only with this content.
                    const auto facts = fs::stat(destination(entry, i));
                    outcomes[i].kind = TargetOutcome::conflict;
                    if (facts && facts->isRegular && facts->size == entry.size) {
                        if (!sourceDigest_) sourceDigest_ = sourceDigests[k];
                        compareContent(entry, {i}, nullptr, outcomes);
                    }
                }
            } catch (const std::exception& error) {
                fail(outcomes[i], error);
            }
            copies[k].discard();
        }
        // The source was read in full for the copies: its digest holds while it is unchanged.
        if (sourceRead) recordDigest(root_, entry, sourceRead->first, sourceRead->second);
    }

    // The digest of the entry under root for that library's index, when the file there still has
    // the entry's size (and the modification time the read saw, when given).
    void recordDigest(const fs::Path& root, const Entry& entry, const std::string& digest,
                      std::optional<std::int64_t> modified) {
        auto record = Hashing::digestRecord(root, entry.relativePath, digest, entry.size);
        if (!record || (modified && record->modified != *modified)) return;
        result_.digests[root == root_ ? sourceKey_ : root.string()].push_back(std::move(*record));
    }

    const fs::Path& root_;
    std::string sourceKey_; // the source root as the caller gave it: its digests' key
    const std::vector<stdfs::path>& targets_;
    const std::vector<dev_t>& targetDevices_;
    bool verify_;
    MirrorEngine::Result& result_;
    KnownDigests knownSource_;
    std::vector<KnownDigests> knownTargets_; // by target
    std::optional<std::string> sourceDigest_; // of the entry being mirrored, once known
    const Entry* entries_ = nullptr;          // the run's list, where it is read ahead
    std::optional<ReadAhead> readAhead_;
    std::set<fs::Path> preparedFolders_; // made and looked at
    std::set<fs::Path> checkedFolders_;  // looked at, holding the entries already there
    std::vector<std::optional<fs::FileSystemPlace>> targetPlaces_; // by target, once known
    std::vector<MountEntry> mounts_;     // the mount table as last read
    FolderSyncBatch<Published> unsynced_; // published copies not yet counted
    HandOver<fs::Path> toClean_;
    std::thread cleaner_;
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
    SideBySideWalk walk(sourceRoot, targetRoots, false);
    const fs::Path resolvedRoot = walk.resolveRoot();
    std::optional<KnownDigests> knownSource;
    std::vector<KnownDigests> knownTargets;
    // A same-size file on a target is the same file only by the digests both indexes hold. Those
    // met while the digests are still being read wait for them, in a compact list.
    struct Pending {
        std::uint32_t pathBlock, pathOffset, pathLength, target;
        Seen source, held;
    };
    std::deque<Pending> pending;
    std::vector<std::string> pendingPaths; // in blocks that never move once filled
    auto pathOf = [&](const Pending& p) {
        return std::string_view(pendingPaths[p.pathBlock]).substr(p.pathOffset, p.pathLength);
    };
    auto compare = [&](std::string_view relPath, const Seen& source, const Seen& held, std::size_t t) {
        TargetPlan& target = plan.targets[t];
        const auto sourceDigest = knownSource->of(relPath, source);
        const auto heldDigest = sourceDigest ? knownTargets[t].of(relPath, held) : std::nullopt;
        if (!heldDigest) {
            ++target.filesToCheck;
            target.bytesToCheck += source.size;
        } else if (*heldDigest != *sourceDigest) {
            target.conflicts.emplace_back(relPath);
        }
    };
    bool deferred = false;
    auto takeDigests = [&] {
        const DigestTablesByRoot& known = loading.get();
        knownSource.emplace(known, sourceRoot.string(), resolvedRoot);
        for (const auto& root : targetRoots) knownTargets.emplace_back(known, root.string(), root);
        for (const Pending& p : pending) compare(pathOf(p), p.source, p.held, p.target);
        pending = {};
        pendingPaths = {};
    };
    std::string relPath;
    walk.run([&](const FileGroup& group) {
        // Past a bound the walk waits for the digests instead, so the list stays small.
        constexpr std::size_t kMostPending = 8192;
        if (!knownSource && (loading.ready() || pending.size() > kMostPending)) takeDigests();
        const std::size_t n = group.files.size();
        for (std::size_t k = 0; k < n; ++k) {
            const SourceFile& file = group.files[k];
            ++plan.sourceFileCount;
            plan.sourceTotalBytes += file.seen.size;
            relPath = group.folder + file.name;
            for (std::size_t t = 0; t < plan.targets.size(); ++t) {
                TargetPlan& target = plan.targets[t];
                const Seen& held = group.there[t * n + k];
                if (held.size == kNothing) {
                    ++target.filesToCopy;
                    target.bytesToCopy += file.seen.size;
                } else if (held.size != file.seen.size) {
                    // Another file at its path is never overwritten, so this one is not backed
                    // up there.
                    target.conflicts.push_back(relPath);
                } else if (knownSource) {
                    compare(relPath, file.seen, held, t);
                } else {
                    constexpr std::size_t kBlock = 1 << 20;
                    if (pendingPaths.empty() || pendingPaths.back().size() + relPath.size() > kBlock) {
                        pendingPaths.emplace_back().reserve(std::max(kBlock, relPath.size()));
                    }
                    pending.push_back({static_cast<std::uint32_t>(pendingPaths.size() - 1),
                                       static_cast<std::uint32_t>(pendingPaths.back().size()),
                                       static_cast<std::uint32_t>(relPath.size()), static_cast<std::uint32_t>(t),
                                       file.seen, held});
                    pendingPaths.back() += relPath;
                    deferred = true;
                }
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
    std::vector<Entry> entries;
    std::vector<Seen> there;
    // Each source folder with the targets that get a copy in it (1) or none (0).
    std::map<std::string, std::vector<char>> folderCopies;
    Progress progress;
    walk.run([&](const FileGroup& group) {
        const std::size_t n = group.files.size();
        auto& receives = folderCopies.try_emplace(group.folder, targetCount, char(0)).first->second;
        for (std::size_t t = 0; t < targetCount; ++t)
            for (std::size_t k = 0; k < n && !receives[t]; ++k) receives[t] = group.there[t * n + k].size == kNothing;
        for (std::size_t k = 0; k < n; ++k) {
            Entry entry;
            entry.relativePath = group.folder + group.files[k].name;
            entry.nameOffset = group.folder.size();
            entry.size = group.files[k].seen.size;
            entry.seen = group.files[k].seen;
            for (std::size_t t = 0; t < targetCount; ++t) {
                const Seen& held = group.there[t * n + k];
                there.push_back(held);
                entry.needsCopy = entry.needsCopy || held.size == kNothing;
            }
            if (entry.needsCopy) {
                ++progress.count;
                progress.totalBytes += entry.size;
            }
            entries.push_back(std::move(entry));
        }
    });

    Result result;
    result.targetFailures.resize(targetCount);
    result.targetConflicts.resize(targetCount);
    for (const auto& folder : walk.unreadable)
        result.failures.push_back(folder + ": " + VeskError::sourceNotReadable((sourceRoot / folder).string()).what());

    // A stop also ends a pause: the controller belongs to this run.
    const std::stop_callback wakeOnStop(stop, [control] {
        if (control) control->cancel();
    });
    {
        Backup backup(root, sourceRoot.string(), targetRoots, targetDevices, verify_, loading.get(), result);
        // Folders that get a copy are cleared of what a crashed copy left as they are made ready.
        for (std::size_t t = 0; t < targetCount; ++t) {
            std::vector<std::string> uncopied;
            for (const auto& [folder, receives] : folderCopies)
                if (!receives[t]) uncopied.push_back(folder);
            backup.clearLater(uncopied, t);
        }
        backup.readAhead(entries, there);
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const Entry& entry = entries[e];
            backup.reach(e);
            if (stop.stop_requested()) break;
            if (control && !control->checkpoint()) break;
            if (entry.needsCopy) {
                ++progress.index;
                progress.currentFile = entry.name();
                if (onProgress) onProgress(progress);
            }
            backup.mirror(entry, there.data() + e * targetCount);
            if (entry.needsCopy) progress.bytesProcessed += entry.size;
        }
    } // the last folders are synced and counted here, also after a stop
    return result;
}

} // namespace vesk
