#include "core/engine/LibraryIndexer.h"
#include "core/base/CalendarDay.h"

#include "core/media/CalendarMediaItem.h"
#include "core/media/ExifReader.h"
#include "core/records/MediaType.h"
#include "core/base/VeskError.h"
#include "core/engine/WorkerPool.h"
#include "core/platform/FileSystem.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace vesk {
namespace {

using Path = std::filesystem::path;

// Stored folder times keep whole milliseconds, so times are compared and recorded at that precision.
Date wholeMillis(Date d) { return dates::fromUnixMillis(dates::toUnixMillisFloor(d)); }

// How far before the run's start a folder's time must lie to vouch for its listing: a file added
// while the folder is listed may leave the folder's time where it was read (coarse clocks, FAT's
// 2-second times), and must still make the next run list the folder.
constexpr auto kSettleMargin = std::chrono::seconds(2);

std::string parentOf(const std::string& rel) {
    const auto slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string join(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

bool isRefusal(const std::system_error& e) {
    return e.code().category() == std::generic_category() && (e.code().value() == EACCES || e.code().value() == EPERM);
}

// Where no previous folder time is relied on: every folder is read ahead like a new one.
const std::map<std::string, Date> kNoFolders;

// A folder's entry in the previous run's folder times.
using Prior = std::pair<const std::string, Date>;

bool isMediaName(const std::string& name) { return mediaTypeFromExtension(fs::pathExtension(std::string_view(name))).has_value(); }

// A name without its extension (a leading or trailing dot is no extension's).
std::string_view indexerStemOf(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

// The stem a sidecar is dated by: its photo's or clip's, also for one named after the photo's
// whole name ("IMG_1.JPG.xmp"); none for a file that is not a sidecar.
std::optional<std::string_view> sidecarPhotoStem(std::string_view name) {
    const auto type = mediaTypeFromExtension(fs::pathExtension(name));
    if (type != MediaType::sidecar) return std::nullopt;
    std::string_view base = indexerStemOf(name);
    const auto inner = mediaTypeFromExtension(fs::pathExtension(base));
    if (inner && *inner != MediaType::sidecar) base = indexerStemOf(base);
    return base;
}

// One folder as read for the walk: its own facts (read before the listing, so a time can only be
// older than what the listing shows), its entries, and the facts of its media files.
struct Listing {
    std::optional<fs::FileFacts> folderFacts;
    std::exception_ptr failure; // the listing or opening of the folder failed
    std::vector<fs::NamedEntry> entries;
    std::vector<std::optional<fs::FileFacts>> facts; // by entry; read for media files only
    std::vector<std::pair<std::size_t, int>> factErrors; // entry and errno of each failed look-up
};

// Lists a folder and looks up its media files. With the folder's facts given, it is not looked up.
Listing readFolder(const std::string& folder, std::optional<fs::FileFacts> folderFacts, bool factsGiven) {
    Listing listing;
    listing.folderFacts = factsGiven ? folderFacts : fs::statAt(AT_FDCWD, folder.c_str());
    if (!listing.folderFacts || !listing.folderFacts->isDirectory) return listing;
    fs::UniqueFd handle;
    try {
        listing.entries = fs::listNames(folder, /*skipHidden=*/true);
        handle = fs::openFolder(folder);
    } catch (...) {
        listing.failure = std::current_exception();
        listing.entries.clear();
        return listing;
    }
    listing.facts.resize(listing.entries.size());
    std::string path;
    std::error_code error;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const auto& entry = listing.entries[i];
        if (entry.isDirectory || !entry.isRegular || !isMediaName(entry.name)) continue;
        if (handle) {
            listing.facts[i] = fs::statAt(handle.get(), entry.name.c_str(), false, error);
        } else {
            path.assign(folder).append("/").append(entry.name);
            listing.facts[i] = fs::statAt(AT_FDCWD, path.c_str(), false, error);
        }
        if (!listing.facts[i]) listing.factErrors.emplace_back(i, error.value());
    }
    return listing;
}

// Reads folders ahead of the walk on a few worker threads. Whoever reads a folder offers its
// new subfolders (those without a previous time, which the walk lists in any case); the walk takes
// each folder's listing when it gets there, or reads the folder itself when it was not offered.
// At most kAhead folders wait read or queued, newest first, so the readers stay close to the walk
// and its memory stays small.
class FolderReader {
public:
    static constexpr std::size_t kThreads = 4;
    static constexpr std::size_t kAhead = 256;

    FolderReader(const std::map<std::string, Date>& prior, std::stop_token stop)
        : prior_(prior), stop_(std::move(stop)) {}
    ~FolderReader() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        work_.notify_all();
        group_.wait();
    }

    bool started() const { return started_; }
    void start() {
        started_ = true;
        for (std::size_t i = 0; i < kThreads; ++i) group_.run([this] { readLoop(); });
    }

    // Queues the new subfolders of a folder just read, as far as the limit allows.
    void offer(const std::string& folder, const std::string& rel, const std::vector<fs::NamedEntry>& entries) {
        if (!started_) return;
        std::vector<Job> jobs = newSubfolders(folder, rel, entries);
        if (jobs.empty()) return;
        std::lock_guard lock(mutex_);
        queue(std::move(jobs));
    }

    // The listing of a folder offered before, once read; none when it was not offered.
    std::optional<Listing> take(const std::string& folder) {
        if (!started_) return std::nullopt;
        std::unique_lock lock(mutex_);
        const auto it = slots_.find(folder);
        if (it == slots_.end()) return std::nullopt;
        read_.wait(lock, [&] { return it->second.has_value(); });
        Listing listing = std::move(*it->second);
        slots_.erase(it);
        return listing;
    }

private:
    struct Job {
        std::string path;
        std::string rel;
    };

    std::vector<Job> newSubfolders(const std::string& folder, const std::string& rel,
                                   const std::vector<fs::NamedEntry>& entries) const {
        std::vector<Job> jobs;
        for (const auto& entry : entries) {
            if (!entry.isDirectory) continue;
            std::string childRel = join(rel, entry.name);
            if (prior_.contains(childRel)) continue;
            jobs.push_back({folder + "/" + entry.name, std::move(childRel)});
        }
        return jobs;
    }

    // With the lock held. The first subfolder goes on top, as the walk wants it first.
    void queue(std::vector<Job> jobs) {
        bool added = false;
        for (auto it = jobs.rbegin(); it != jobs.rend() && slots_.size() < kAhead; ++it) {
            if (!slots_.try_emplace(it->path).second) continue;
            jobs_.push_back(std::move(*it));
            added = true;
        }
        if (added) work_.notify_all();
    }

    void readLoop() {
        std::unique_lock lock(mutex_);
        while (true) {
            work_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
            if (closing_) return;
            Job job = std::move(jobs_.back());
            jobs_.pop_back();
            lock.unlock();
            Listing listing;
            std::vector<Job> children;
            if (stop_.stop_requested()) {
                listing.folderFacts = fs::FileFacts{};
                listing.folderFacts->isDirectory = true;
                listing.failure = std::make_exception_ptr(std::system_error(ECANCELED, std::generic_category()));
            } else {
                try {
                    listing = readFolder(job.path, std::nullopt, false);
                    children = newSubfolders(job.path, job.rel, listing.entries);
                } catch (...) {
                    listing = {};
                    listing.failure = std::current_exception();
                }
            }
            lock.lock();
            slots_[job.path] = std::move(listing);
            read_.notify_all();
            queue(std::move(children));
        }
    }

    const std::map<std::string, Date>& prior_;
    std::stop_token stop_;
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable work_, read_;
    bool closing_ = false;
    std::vector<Job> jobs_;                                          // newest last
    std::unordered_map<std::string, std::optional<Listing>> slots_; // queued (empty) or read
    WorkerGroup group_;
};

class Run {
public:
    Run(const PathTemplate& layout, const std::map<std::string, Date>& priorMTimes, std::string rootText,
        bool stampRoot, std::stop_token stop, Date start, const std::string& walkRoot, DriveFacts drive,
        bool everyFile)
        : layout_(layout), priorMTimes_(priorMTimes), rootText_(std::move(rootText)), stampRoot_(stampRoot),
          stop_(std::move(stop)), newest_(wholeMillis(start - kSettleMargin)), everyFile_(everyFile),
          reader_(drive.keepsFolderTimes && !everyFile ? priorMTimes : kNoFolders, stop_) {
        result_.drive = drive;
        // A folder time that stays put when names in the folder change vouches for nothing.
        reuseFolders_ = drive.keepsFolderTimes;
        for (const auto& entry : priorMTimes) {
            const std::string_view rel = entry.first;
            if (rel.empty()) continue;
            const auto slash = rel.rfind('/');
            knownSubfolders_[slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash)].push_back(&entry);
        }
        prefetchKnownFolders(walkRoot);
    }

    LibraryIndexer::Result& result() { return result_; }

    // Walks one folder (its absolute path and its path relative to the root); true when the folder
    // and everything below it was read in full (a folder refused by permission counts as read,
    // without files). Only then is its time recorded, so a later run lists again whatever this run
    // could not read. Paths stay texts: most folders of a settled library are only looked at.
    bool walk(const std::string& folder, const std::string& rel, const Prior* prior,
              std::optional<fs::FileFacts> facts = std::nullopt) {
        if (stop_.stop_requested()) return false;
        // A folder read ahead was looked up right before its listing; its facts stand for it.
        std::optional<Listing> ahead = facts ? std::nullopt : reader_.take(folder);
        if (ahead) facts = ahead->folderFacts;
        else if (!facts) facts = fs::statAt(AT_FDCWD, folder.c_str());
        if (!facts || !facts->isDirectory) return false;
        // A folder without a usable time is listed again next time.
        const bool dated = facts->modificationTime.has_value();
        const Date mtime = dated ? wholeMillis(*facts->modificationTime) : LibraryIndexer::listAgainTime();
        const bool settled = dated && mtime <= newest_;
        const Date recorded = settled ? mtime : LibraryIndexer::listAgainTime();

        const bool timeKept = reuseFolders_ && settled && prior && wholeMillis(prior->second) == mtime;
        if (!ahead && timeKept && !everyFile_) {
            if (auto known = knownSubfoldersOnDisk(folder, rel)) {
                pieces_.push_back({prior->first, 0, 0});
                takenOver_.insert(prior->first);
                bool whole = true;
                for (auto& [sub, subFacts] : *known) {
                    const std::string_view name = std::string_view(sub->first).substr(rel.empty() ? 0 : rel.size() + 1);
                    std::string path = folder;
                    path += '/';
                    path += name;
                    whole = walk(path, sub->first, sub, subFacts) && whole;
                }
                if (whole) result_.dirMTimes.emplace_hint(result_.dirMTimes.end(), rel, mtime);
                return whole;
            }
            // A known subfolder is gone although the folder's time was kept (a tool restored it):
            // the previous run's view of this folder cannot be trusted, so it is listed afresh.
        }

        Listing listing = ahead ? std::move(*ahead) : readFolder(folder, facts, true);
        try {
            if (listing.failure) std::rethrow_exception(listing.failure);
        } catch (const std::system_error& e) {
            // A folder this user may not list stays unreadable run after run; the library around
            // it is still indexed in full. The root itself is never stored around.
            if (rel.empty() || !isRefusal(e)) return false;
            result_.refused.push_back(rel);
            result_.dirMTimes[rel] = LibraryIndexer::listAgainTime();
            if (!prior || prior->second != LibraryIndexer::listAgainTime()) changedFolders_.push_back(rel);
            return true;
        }
        // Large libraries are read ahead on worker threads once the walk is under way; small ones
        // are read by the walk alone, folder after folder.
        if (!ahead) {
            if (!reader_.started() && ++listedHere_ >= kReadAheadAfter) reader_.start();
            reader_.offer(folder, rel, listing.entries);
        }
        Piece piece{{}, found_.size(), 0};
        // The day the folder names give is the same for every file of the folder.
        std::optional<std::optional<Date>> folderDay;
        std::optional<std::uint32_t> folderIndex;
        // Where the folders give no day, a sidecar is dated by the photo or clip of its stem in
        // this folder (its own file time is when it was written): their positions in found_.
        std::unordered_map<std::string_view, std::size_t> photosByStem;
        std::vector<std::pair<std::size_t, std::string_view>> sidecarsByStem;
        bool whole = true;
        // A file that could not be looked up is tried again by the next run.
        bool listAgain = false;
        auto failedFact = listing.factErrors.begin();
        for (std::size_t i = 0; i < listing.entries.size(); ++i) {
            if (stop_.stop_requested()) return false;
            const fs::NamedEntry& entry = listing.entries[i];
            const std::string& name = entry.name;
            if (entry.isDirectory) {
                piece.end = found_.size();
                if (piece.end > piece.begin) pieces_.push_back(piece);
                std::string childRel = join(rel, name);
                const auto known = priorMTimes_.find(childRel);
                whole = walk(folder + "/" + name, childRel, known == priorMTimes_.end() ? nullptr : &*known) && whole;
                piece = {{}, found_.size(), 0};
                continue;
            }
            if (!entry.isRegular || !isMediaName(name)) continue;
            const auto& fileFacts = listing.facts[i];
            if (!fileFacts) {
                // One unreadable file (a damaged inode) leaves out that file, not the library;
                // one removed since the listing is simply gone.
                while (failedFact != listing.factErrors.end() && failedFact->first < i) ++failedFact;
                const bool gone = failedFact != listing.factErrors.end() && failedFact->first == i &&
                                  (failedFact->second == ENOENT || failedFact->second == ENOTDIR);
                if (!gone) result_.unreadable.push_back(join(rel, name));
                listAgain = true;
                continue;
            }
            if (!fileFacts->isRegular) continue;
            // An empty file may be the reservation of a name a publish holds, or a crash left.
            if (fileFacts->size == 0 && fs::isReservation(Path(folder) / name)) continue;
            if (!folderDay) folderDay = dayFromFolders(join(rel, name));
            if (!folderIndex) {
                folderIndex = static_cast<std::uint32_t>(foundFolders_.size());
                foundFolders_.push_back(rel);
            }
            if (foundNames_.empty() || foundNames_.back().size() + name.size() > kNameBlock)
                foundNames_.emplace_back().reserve(kNameBlock);
            Found found{*folderIndex, static_cast<std::uint32_t>(foundNames_.back().size()),
                        static_cast<std::uint16_t>(name.size()), folderDay->has_value(),
                        fileFacts->modificationTime.has_value(), static_cast<std::uint32_t>(foundNames_.size() - 1),
                        folderDay->value_or(Date{}), fileFacts->size, 0, static_cast<std::int64_t>(fileFacts->inode),
                        fileFacts->changeTime ? dates::toUnixNanos(*fileFacts->changeTime) : 0};
            // The capture time: read from the file where its folders give no day; else its
            // modification time, which every copy is given from the capture date and keeps
            // (opening each file would cost a first index most of its speed).
            if (!found.fromFolders) {
                found.when = ExifReader::captureDate(Path(folder) / name);
                if (const auto stem = sidecarPhotoStem(name)) sidecarsByStem.emplace_back(found_.size(), *stem);
                else photosByStem.try_emplace(indexerStemOf(name), found_.size());
            }
            if (found.hasModified) found.modified = dates::toUnixNanos(*fileFacts->modificationTime);
            foundNames_.back() += name;
            found_.push_back(found);
        }
        for (const auto& [at, stem] : sidecarsByStem)
            if (const auto photo = photosByStem.find(stem); photo != photosByStem.end())
                found_[at].when = found_[photo->second].when;
        piece.end = found_.size();
        if (piece.end > piece.begin) pieces_.push_back(piece);
        // A folder whose time was kept, listed only to look at its files, is compared with its
        // stored rows before it counts as changed.
        (everyFile_ && timeKept && !listAgain ? checkedFolders_ : changedFolders_).push_back(rel);
        if (whole) result_.dirMTimes[rel] = listAgain ? LibraryIndexer::listAgainTime() : recorded;
        return whole;
    }

    // Folders listed although their time was kept (a walk that looks at every file).
    const std::vector<std::string>& checkedFolders() const { return checkedFolders_; }
    // One of those whose files differ from its stored rows: its rows are replaced.
    void markChanged(const std::string& rel) { changedFolders_.push_back(rel); }

    // True when the run saw what the previous one stored: no folder listed, refused anew or gone.
    bool unchanged() const {
        // Without a listing every folder recorded is a prior one, so equal counts mean none is gone.
        return changedFolders_.empty() && result_.dirMTimes.size() == priorMTimes_.size();
    }

    // The folders whose stored rows the run replaces: listed, refused anew, or gone.
    std::set<std::string> replacedFolders() const {
        std::set<std::string> folders(changedFolders_.begin(), changedFolders_.end());
        for (const auto& [rel, time] : priorMTimes_)
            if (!result_.dirMTimes.contains(rel)) folders.insert(rel);
        return folders;
    }

    // The files the run found in the folders it listed, in walk order. The compact records go as
    // the files are made, so the two never take the whole memory at once.
    std::vector<IndexedFile> takeNewFiles() {
        std::vector<IndexedFile> files;
        files.reserve(found_.size());
        std::string relPath;
        std::uint32_t block = 0;
        while (!found_.empty()) {
            const Found& f = found_.front();
            // Names are taken in the order they were found: a block passed is freed at once.
            for (; block < f.nameBlock; ++block) std::string().swap(foundNames_[block]);
            const std::string& folder = foundFolders_[f.folder];
            relPath.assign(folder);
            if (!folder.empty()) relPath += '/';
            relPath.append(foundNames_[f.nameBlock], f.nameAt, f.nameLength);
            std::optional<Date> captured;
            if (!f.fromFolders) captured = f.when;
            else if (f.hasModified) captured = Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(f.modified)));
            if (captured) captured = std::chrono::floor<std::chrono::seconds>(*captured);
            IndexedFile& file = files.emplace_back(stampRoot_ ? rootText_ : std::string(), relPath,
                                                   f.fromFolders ? f.when : dates::calendarDayOf(f.when), f.size,
                                                   std::nullopt, std::nullopt, captured);
            file.modified = f.modified;
            file.inode = f.inode;
            file.changed = f.changed;
            found_.pop_front();
        }
        found_ = {};
        foundFolders_ = {};
        std::vector<std::string>().swap(foundNames_);
        return files;
    }

    // Puts the files together in walk order, taking the unchanged folders' files over from
    // priorFiles, and works out which folders and days differ from the previous run.
    void assemble(std::vector<IndexedFile> priorFiles) {
        const std::size_t priorCount = priorFiles.size();
        std::unordered_map<std::string, std::vector<IndexedFile>> priorByFolder;
        for (auto& file : priorFiles) {
            auto folder = parentOf(file.relPath);
            priorByFolder[std::move(folder)].push_back(std::move(file));
        }
        priorFiles = {};
        std::vector<IndexedFile> newFiles = takeNewFiles();
        auto& files = result_.files;
        if (takenOver_.empty()) {
            files = std::move(newFiles); // nothing to interleave
        } else {
            files.reserve(newFiles.size() + priorCount);
        }
        for (const Piece& piece : pieces_) {
            if (takenOver_.empty()) break;
            if (piece.begin == piece.end) {
                const auto it = priorByFolder.find(std::string(piece.takenOver));
                if (it == priorByFolder.end()) continue;
                for (auto& file : it->second) files.push_back(std::move(file));
                priorByFolder.erase(it);
            } else {
                for (std::size_t i = piece.begin; i < piece.end; ++i) files.push_back(std::move(newFiles[i]));
            }
        }
        newFiles = {};

        auto& scope = result_.scope;
        scope.whole = priorMTimes_.empty();
        if (scope.whole) return;
        // Rewritten: listed folders, folders refused anew, folders gone, and any folder whose
        // prior files were not taken over; with the days of their old and new files.
        std::set<std::string> folders = replacedFolders();
        std::set<Date> days;
        for (const auto& [folder, old] : priorByFolder) {
            if (takenOver_.contains(folder)) continue;
            folders.insert(folder);
            for (const auto& file : old) days.insert(file.day);
        }
        for (const auto& file : files)
            if (folders.contains(parentOf(file.relPath))) days.insert(file.day);
        scope.folders.assign(folders.begin(), folders.end());
        scope.days.assign(days.begin(), days.end());
    }

private:
    // The walk lists this many folders itself before it has folders read ahead.
    static constexpr int kReadAheadAfter = 32;

    // A file found in a listed folder: its folder by index, so the folder's path is kept once.
    // Packed, as a first index holds one per file: the name lies in a block of foundNames_, and one time
    // stands for the day and the capture time.
    struct Found {
        std::uint32_t folder;
        std::uint32_t nameAt;     // in its block of foundNames_
        std::uint16_t nameLength; // a name is at most 255 bytes
        bool fromFolders;         // when is the day the folders give; else the capture date read
        bool hasModified;
        std::uint32_t nameBlock;  // in the padding before when
        Date when;
        std::int64_t size;
        std::int64_t modified;    // nanoseconds since 1970; 0 without one
        std::int64_t inode;
        std::int64_t changed;     // change time, nanoseconds since 1970; 0 without one
    };
    static_assert(sizeof(Found) <= 56, "one per file of a first index");

    // A stretch of the result in walk order: the prior files of a folder taken over (begin ==
    // end), or the new files [begin, end).
    struct Piece {
        std::string_view takenOver;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    // The day the folder names of a file's path give under the layout. Only the folders at the
    // layout's date positions count, so the day is worked out once for all folders that share them
    // (the camera folders of one day).
    std::optional<Date> dayFromFolders(const std::string& fileRel) {
        std::string key;
        std::size_t level = 0, from = 0;
        for (auto slash = fileRel.find('/'); slash != std::string::npos && level < layout_.components.size();
             slash = fileRel.find('/', from), ++level) {
            const PathComponent c = layout_.components[level];
            if (c != PathComponent::camera && c != PathComponent::mediaType && c != PathComponent::fileExtension)
                key.append(fileRel, from, slash - from);
            key += '/';
            from = slash + 1;
        }
        const auto [it, added] = dayByFolders_.try_emplace(std::move(key));
        if (added) {
            // The local start of the date the folders name: that date.
            if (const auto start = layout_.captureDate(fileRel)) it->second = dates::calendarDayOf(*start);
        }
        return it->second;
    }

    // Looks up every previously known folder below the root with a few threads at once, before the
    // walk: on a settled library the run is one stat per folder, and those calls wait on the kernel
    // rather than on each other. A time read before a folder's listing may only be older than the
    // listing, so a change in between is seen by the next run.
    void prefetchKnownFolders(const std::string& walkRoot) {
        constexpr std::size_t kMinFolders = 512, kThreads = 4;
        if (!reuseFolders_ || everyFile_ || priorMTimes_.size() < kMinFolders) return;
        std::vector<const Prior*> folders;
        folders.reserve(priorMTimes_.size());
        for (const auto& entry : priorMTimes_)
            if (!entry.first.empty()) folders.push_back(&entry);
        std::vector<std::optional<fs::FileFacts>> facts(folders.size());
        // Looked up below the root's handle, so the kernel resolves only the folder's own path.
        const fs::UniqueFd root = fs::openFolder(walkRoot);
        {
            std::vector<std::jthread> threads;
            for (std::size_t t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    std::string path;
                    // Each thread takes a stretch of folders in path order, so the folders of one
                    // parent are looked up by one thread rather than side by side by all of them.
                    const std::size_t share = (folders.size() + kThreads - 1) / kThreads;
                    for (std::size_t i = t * share; i < std::min(folders.size(), (t + 1) * share); ++i) {
                        if (stop_.stop_requested()) return;
                        if (root) {
                            facts[i] = fs::statAt(root.get(), folders[i]->first.c_str());
                        } else {
                            path.assign(walkRoot).append("/").append(folders[i]->first);
                            facts[i] = fs::statAt(AT_FDCWD, path.c_str());
                        }
                    }
                });
        }
        prefetched_.reserve(folders.size());
        for (std::size_t i = 0; i < folders.size(); ++i) prefetched_.emplace(folders[i], facts[i]);
    }

    // The previously known subfolders of an unchanged folder with their current facts; none when
    // one of them is no longer a folder there.
    std::optional<std::vector<std::pair<const Prior*, fs::FileFacts>>> knownSubfoldersOnDisk(const std::string& folder,
                                                                                            const std::string& rel) const {
        std::vector<std::pair<const Prior*, fs::FileFacts>> out;
        const auto it = knownSubfolders_.find(rel);
        if (it == knownSubfolders_.end()) return out;
        const fs::UniqueFd handle = prefetched_.empty() ? fs::openFolder(folder) : fs::UniqueFd();
        for (const Prior* sub : it->second) {
            const std::string_view name = std::string_view(sub->first).substr(rel.empty() ? 0 : rel.size() + 1);
            // Names a listing can never give (empty, hidden, "..") are not followed out of the folder.
            if (name.empty() || fs::isHiddenName(name) || name.find('/') != std::string_view::npos) continue;
            const std::string nameText(name);
            std::optional<fs::FileFacts> facts;
            if (const auto pre = prefetched_.find(sub); pre != prefetched_.end()) facts = pre->second;
            else if (handle) facts = fs::statAt(handle.get(), nameText.c_str());
            else facts = fs::statAt(AT_FDCWD, (folder + "/" + nameText).c_str());
            if (!facts || !facts->isDirectory) return std::nullopt;
            out.emplace_back(sub, *facts);
        }
        return out;
    }

    const PathTemplate& layout_;
    const std::map<std::string, Date>& priorMTimes_;
    std::string rootText_;
    bool stampRoot_;
    std::stop_token stop_;
    Date newest_;
    bool everyFile_;
    bool reuseFolders_ = true;
    std::unordered_map<std::string_view, std::vector<const Prior*>> knownSubfolders_;
    std::unordered_map<const Prior*, std::optional<fs::FileFacts>> prefetched_;
    std::unordered_map<std::string, std::optional<Date>> dayByFolders_;
    std::vector<Piece> pieces_;
    std::vector<std::string> foundFolders_;
    std::deque<Found> found_;
    // The names of found_, one after the other, in blocks, so those already made into files are
    // freed while the rest are.
    static constexpr std::size_t kNameBlock = 64 * 1024;
    std::vector<std::string> foundNames_;
    std::unordered_set<std::string_view> takenOver_;
    std::vector<std::string> changedFolders_;
    std::vector<std::string> checkedFolders_;
    int listedHere_ = 0;
    LibraryIndexer::Result result_;
    FolderReader reader_; // last: its threads end before the rest goes
};

// The day totals of files, ascending; with the URLs of each day when filesByDay is given.
std::vector<DayStat> dayTotals(const std::vector<IndexedFile>& files,
                               std::map<Date, std::vector<Path>>* filesByDay) {
    std::map<Date, std::vector<const IndexedFile*>> byDay;
    for (const auto& file : files) byDay[file.day].push_back(&file);
    std::vector<DayStat> days;
    days.reserve(byDay.size());
    for (const auto& [day, members] : byDay) {
        // Tiles pair files by name alone, so the names give the day's shot count.
        std::vector<std::string_view> names;
        names.reserve(members.size());
        std::int64_t bytes = 0;
        for (const IndexedFile* file : members) {
            const std::string_view path = file->relPath;
            const auto slash = path.rfind('/');
            names.push_back(slash == std::string_view::npos ? path : path.substr(slash + 1));
            bytes += file->size;
        }
        const auto shots = static_cast<std::int64_t>(CalendarMediaItem::groupCount(names));
        days.emplace_back(day, static_cast<std::int64_t>(members.size()), bytes, shots);
        if (filesByDay) {
            auto& urls = (*filesByDay)[day];
            for (const IndexedFile* file : members) urls.push_back(file->url());
        }
    }
    return days;
}

// A drive that keeps local wall-clock times (FAT) whose driver now converts them through another
// zone than the stored rows were read through reads every time moved by the difference between
// the two zones' standard offsets at that time (the FAT drivers convert with the standard offset,
// summer time left out): one fact about the drive, not a change to each file. The files decide:
// when more of those found again at their paths with their sizes read moved by exactly that
// difference than read unmoved, the drive moved, and each file so moved is the file stored before
// and keeps its digest, and its capture time and day as first read, so other drives' copies still
// match it, while a file reading unmoved has changed. Otherwise the drive did not move, and a file
// reading moved by that difference has changed. A file whose time moved otherwise, or any file
// where the zone did not change (a camera clock fixed, its files rewritten and re-dated), is a
// changed file. The rows keep the times read now, which later reads compare with, so a file read
// unchanged keeps its stored capture time and day too. True when the times were found shifted.
bool carryOverZoneShift(std::vector<IndexedFile>& files, const std::vector<IndexedFile>& stored,
                        const ZoneOffsets* before, const ZoneOffsets& now) {
    if (files.empty() || stored.empty()) return false;
    std::unordered_map<std::string_view, const IndexedFile*> byPath;
    byPath.reserve(stored.size());
    for (const auto& file : stored)
        if (file.modified != 0) byPath.emplace(file.relPath, &file);
    const auto storedOf = [&](const IndexedFile& file) -> const IndexedFile* {
        if (file.modified == 0) return nullptr;
        const auto it = byPath.find(file.relPath);
        return it == byPath.end() || it->second->size != file.size ? nullptr : it->second;
    };
    // Whether the file moved by what the zone change gives it: the wall-clock time it was stored
    // under, read now. Only the move the drivers make: a summer hour more or less is as likely a
    // clock fixed.
    const auto movedWithZone = [&](const IndexedFile& file, const IndexedFile& old) {
        const std::int64_t difference = file.modified - old.modified;
        if (!before || difference == 0) return false;
        return difference == ZoneOffsets::driveShiftNanos(*before, now, old.modified, file.modified);
    };
    std::int64_t unmoved = 0, moved = 0;
    for (const auto& file : files)
        if (const IndexedFile* old = storedOf(file)) {
            if (movedWithZone(file, *old)) ++moved;
            else if (file.modified == old->modified) ++unmoved;
        }
    const bool shifted = moved >= 2 && moved > unmoved;
    for (auto& file : files) {
        const IndexedFile* old = storedOf(file);
        if (!old) continue;
        if (shifted ? !movedWithZone(file, *old) : file.modified != old->modified) continue;
        if (!file.sha256 && shifted) file.sha256 = old->sha256;
        if (old->captured) file.captured = old->captured;
        file.day = old->day;
    }
    return shifted;
}

// Of the folders listed to look at their files, those whose files all have the facts of their
// stored rows (the same names, sizes, times and, on a drive that keeps them, inodes).
std::set<std::string> unchangedFolders(const std::vector<std::string>& checked, const std::vector<IndexedFile>& found,
                                       const LibraryIndexer::StoredFiles& stored, bool stableInodes) {
    std::set<std::string> same;
    if (!stored.inFolders) return same;
    const std::vector<IndexedFile> before = stored.inFolders(checked);
    std::unordered_map<std::string_view, const IndexedFile*> rows;
    rows.reserve(before.size());
    for (const auto& f : before) rows.emplace(f.relPath, &f);
    std::unordered_map<std::string, std::size_t> storedCount, foundCount;
    for (const auto& f : before) ++storedCount[parentOf(f.relPath)];
    std::unordered_set<std::string> differ;
    for (const auto& f : found) {
        std::string folder = parentOf(f.relPath);
        ++foundCount[folder];
        const auto it = rows.find(f.relPath);
        const IndexedFile* old = it == rows.end() ? nullptr : it->second;
        const bool kept = old && old->size == f.size && old->modified == f.modified && old->modified != 0 &&
                          (!stableInodes || old->inode == f.inode) && (old->changed == 0 || old->changed == f.changed);
        if (!kept) differ.insert(std::move(folder));
    }
    for (const auto& folder : checked)
        if (!differ.contains(folder) && storedCount[folder] == foundCount[folder]) same.insert(folder);
    return same;
}

Run& walkLibrary(std::optional<Run>& run, bool& whole, const Path& root, const PathTemplate& layout,
                 const std::map<std::string, Date>& priorMTimes, bool stampRoot, std::stop_token stop,
                 const std::optional<DriveFacts>& drive, bool everyFile) {
    std::error_code ec;
    const Path resolved = std::filesystem::canonical(root, ec);
    if (ec || !std::filesystem::is_directory(resolved, ec)) throw VeskError::sourceNotReadable(root.string());
    // One zone for every day of the run, the one in force when it starts.
    dates::refreshZone();
    run.emplace(layout, priorMTimes, root.string(), stampRoot, std::move(stop), SystemClock::shared().now(),
                resolved.string(), drive ? *drive : DriveFacts::of(resolved), everyFile);
    // The zone the drive's times are read through: the kernel FAT driver's own offset, else the
    // application's (a FUSE driver's daemon may keep another: the walk's files tell, settleZone).
    const DriveFacts& facts = run->result().drive;
    run->result().scope.zone =
        facts.fixedZoneMinutes ? ZoneOffsets::fixed(*facts.fixedZoneMinutes * 60) : ZoneOffsets::current();
    run->result().scope.readIn = ZoneOffsets::current();
    run->result().scope.timesFollowZone = facts.timesFollowZone;
    const auto rootPrior = priorMTimes.find("");
    whole = run->walk(resolved.string(), "", rootPrior == priorMTimes.end() ? nullptr : &*rootPrior);
    // One answer for the run: what the index keys its digests by is what the result reports.
    run->result().scope.stableInodes = run->result().drive.stableInodes && fs::keepsInodeNumbers(resolved);
    run->result().drive.stableInodes = run->result().scope.stableInodes;
    run->result().complete = whole;
    run->result().unchanged = whole && run->unchanged();
    return *run;
}

// The zone the stored rows were read through, where the drive keeps local times and the walk
// reads them through another: what carryOverZoneShift compares with. None: nothing can have moved.
const ZoneOffsets* zoneBefore(const LibraryIndexer::Result& result, const std::optional<ZoneOffsets>& priorZone) {
    if (!result.drive.keepsLocalTimes() || !priorZone || !result.scope.zone) return nullptr;
    return priorZone->spans == result.scope.zone->spans ? nullptr : &*priorZone;
}

// Records what the walk found of the zone a FUSE driver's daemon reads in: where the drive did not
// move with the application's zone, its daemon still reads in the zone the rows were read through.
void settleZone(LibraryIndexer::Result& result, const ZoneOffsets* before, bool shifted) {
    if (before && !shifted && result.drive.timesFollowZone && !result.drive.fixedZoneMinutes) result.scope.zone = *before;
}

} // namespace

Date LibraryIndexer::listAgainTime() { return ImportDatabase::listAgainTime(); }

LibraryIndexer::Result LibraryIndexer::index(const Path& root, const PathTemplate& layout,
                                             const std::map<std::string, Date>& priorMTimes,
                                             const std::vector<IndexedFile>& priorFiles, std::stop_token stop) const {
    std::optional<Run> holder;
    bool whole = false;
    Run& run = walkLibrary(holder, whole, root, layout, priorMTimes, true, std::move(stop), drive, lookAtEveryFile);
    const bool zoneLocal = run.result().drive.timeStepSeconds == 2;
    run.assemble(priorFiles);
    Result result = std::move(run.result());
    if (zoneLocal) {
        const ZoneOffsets* before = zoneBefore(result, priorZone);
        result.scope.timesShifted = carryOverZoneShift(result.files, priorFiles, before, *result.scope.zone);
        settleZone(result, before, result.scope.timesShifted);
    }
    result.days = dayTotals(result.files, &result.filesByDay);
    return result;
}

LibraryIndexer::Result LibraryIndexer::update(const Path& root, const PathTemplate& layout,
                                              const std::map<std::string, Date>& priorMTimes,
                                              const StoredFiles& stored, std::stop_token stop) const {
    std::optional<Run> holder;
    bool whole = false;
    // The files found by the walk carry an empty libraryRoot: replaceIndex stores every row under
    // the root it is given, so a copy of the root in each would only take memory.
    Run& run = walkLibrary(holder, whole, root, layout, priorMTimes, false, std::move(stop), drive, lookAtEveryFile);
    // Folders listed only to look at their files: those whose files still have the facts of
    // their stored rows keep them.
    std::optional<std::vector<IndexedFile>> found;
    std::set<std::string> sameAsStored;
    if (whole && !run.checkedFolders().empty()) {
        found = run.takeNewFiles();
        sameAsStored = unchangedFolders(run.checkedFolders(), *found, stored, run.result().scope.stableInodes);
        for (const auto& folder : run.checkedFolders())
            if (!sameAsStored.contains(folder)) run.markChanged(folder);
        run.result().unchanged = run.unchanged();
    }
    // Nothing to store: an incomplete result never replaces an index, an unchanged one needs no
    // rewrite.
    if (!whole || run.result().unchanged) {
        // Every file read as its row did: a drive that keeps local times did not move.
        if (whole) settleZone(run.result(), zoneBefore(run.result(), priorZone), false);
        // A scope that rewrites no file or day, should such a result be stored after all.
        run.result().scope = ImportDatabase::IndexScope{false, {}, {}, run.result().scope.stableInodes, false,
                                                        run.result().scope.zone, std::nullopt,
                                                        run.result().scope.timesFollowZone, run.result().scope.readIn};
        return std::move(run.result());
    }

    // Without prior folder times every stored row goes: no folder list is needed.
    std::set<std::string> folders;
    if (!priorMTimes.empty()) folders = run.replacedFolders();
    Result result = std::move(run.result());
    result.files = found ? std::move(*found) : run.takeNewFiles();
    if (!sameAsStored.empty())
        std::erase_if(result.files, [&](const IndexedFile& f) { return sameAsStored.contains(parentOf(f.relPath)); });
    if (priorMTimes.empty()) {
        // Nothing was taken over: every file is new and every stored row is replaced. Folder
        // times are forgotten while the rows stay (a job that moves files between folders): on a
        // drive whose times follow the zone, the rows may have been read in another zone, and
        // its move is told from edits as in any other walk.
        if (const ZoneOffsets* before = zoneBefore(result, priorZone);
            result.drive.timeStepSeconds == 2 && before && stored.inFolders) {
            std::vector<std::string> listed;
            listed.reserve(result.dirMTimes.size());
            for (const auto& [folder, time] : result.dirMTimes) listed.push_back(folder);
            result.scope.timesShifted = carryOverZoneShift(result.files, stored.inFolders(listed), before, *result.scope.zone);
            settleZone(result, before, result.scope.timesShifted);
        }
        result.days = dayTotals(result.files, nullptr);
        return result;
    }

    // The days touched: those of the replaced folders' stored files and of their new ones. Their
    // totals come from their stored files outside those folders and the new files.
    const std::vector<std::string> folderList(folders.begin(), folders.end());
    std::set<Date> touched;
    bool shifted = false;
    if (stored.inFolders) {
        const std::vector<IndexedFile> before = stored.inFolders(folderList);
        for (const auto& file : before) touched.insert(file.day);
        if (result.drive.timeStepSeconds == 2) {
            const ZoneOffsets* zone = zoneBefore(result, priorZone);
            shifted = carryOverZoneShift(result.files, before, zone, *result.scope.zone);
            settleZone(result, zone, shifted);
        }
    }
    for (const auto& file : result.files) touched.insert(file.day);
    const std::vector<Date> dayList(touched.begin(), touched.end());
    std::vector<IndexedFile> dayFiles;
    if (stored.onDays && !dayList.empty()) dayFiles = stored.onDays(dayList);
    std::erase_if(dayFiles, [&](const IndexedFile& f) { return folders.contains(parentOf(f.relPath)); });
    dayFiles.insert(dayFiles.end(), result.files.begin(), result.files.end());
    result.days = dayTotals(dayFiles, nullptr);
    result.scope = ImportDatabase::IndexScope{false,         folderList,        dayList,
                                              result.scope.stableInodes, shifted, result.scope.zone,
                                              std::nullopt,  result.scope.timesFollowZone, result.scope.readIn};
    return result;
}

} // namespace vesk
