#include "core/engine/FileScanner.h"

#include "core/base/Cancellation.h"
#include "core/base/Unicode.h"
#include "core/media/ExifReader.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/MediaMetadata.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include <sched.h>

namespace vesk {

namespace {

// The facts of a folder of the card; none for anything else. Links on the way are followed only
// where they lead to a folder inside the card: the scan never leaves the card.
std::optional<fs::FileFacts> folderFacts(const std::filesystem::path& path, const std::filesystem::path& card) {
    if (!fs::liesWithin(path, card)) return std::nullopt;
    auto facts = fs::stat(path, /*followLinks=*/true);
    if (!facts || !facts->isDirectory) return std::nullopt;
    return facts;
}

// file's path below card as text, for the paths a walk of a folder of card gives.
std::string below(const std::filesystem::path& card, const std::filesystem::path& file) {
    const std::string& c = card.native();
    const std::string& f = file.native();
    if (!c.empty() && c.back() != '/' && f.size() > c.size() + 1 && f.compare(0, c.size(), c) == 0 && f[c.size()] == '/')
        return f.substr(c.size() + 1);
    return file.lexically_relative(card).generic_string();
}

// The regular media files below root, in walk order. Throws sourceNotReadable when root itself
// cannot be listed; folders below it that cannot be listed are passed over and added to
// unreadable. Returns false when the walk was cut short by stop. When passedBy is given it
// receives every other regular file but camera housekeeping (judged by its path below card).
bool collectCandidates(const std::filesystem::path& root, const std::vector<std::string>& includeExtensions,
                       std::vector<std::filesystem::path>& out, std::vector<std::filesystem::path>& unreadable,
                       const std::stop_token& stop, const std::filesystem::path& card = {},
                       std::vector<std::filesystem::path>* passedBy = nullptr) {
    const auto result = fs::walk(root, [&](const fs::WalkEntry& entry) {
        if (!entry.isRegular) return true; // folders, links and special files
        // Media extensions are ASCII, so ASCII lower-casing is all the filter needs.
        const std::string extension = unicode::toLowerAscii(fs::pathExtension(entry.path));
        if (extensionMap().contains(extension) &&
            (includeExtensions.empty() ||
             std::find(includeExtensions.begin(), includeExtensions.end(), extension) != includeExtensions.end())) {
            out.push_back(entry.path);
            return true;
        }
        if (passedBy && !isCardHousekeeping(below(card, entry.path))) passedBy->push_back(entry.path);
        return true;
    }, fs::WalkOptions{}, stop);
    if (!result.unreadable.empty() && result.unreadable.front() == root) throw VeskError::sourceNotReadable(root.string());
    unreadable.insert(unreadable.end(), result.unreadable.begin(), result.unreadable.end());
    return !(stop.stop_requested() && !result.complete);
}

// The work shared by the collecting thread and the workers. The collector hands out candidate
// indices one by one; workers hand back a record, a failure, or nothing for a file that is no
// media file after all, in order of completion.
struct Pool {
    using Outcome = std::variant<ScannedFile, std::exception_ptr, std::monostate>;

    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable outcomeReady;
    std::deque<std::size_t> work;
    std::deque<Outcome> outcomes;
    bool closed = false;

    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
            work.clear();
        }
        workReady.notify_all();
    }
};

// Whether a folder of this name may be one the scan walked (DCIM, a camera video folder) under
// another spelling: a card that ignores case reaches them under any. Names beyond ASCII are always
// looked at, since a file system's own case table may fold them onto these.
bool couldSpellScannedFolder(std::string_view name) {
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return true;
    const auto sameLetters = [&](std::string_view folder) {
        return std::equal(name.begin(), name.end(), folder.begin(), folder.end(),
                          [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                                      std::toupper(static_cast<unsigned char>(b)); });
    };
    if (sameLetters("DCIM")) return true;
    return std::any_of(FileScanner::cameraVideoFolders().begin(), FileScanner::cameraVideoFolders().end(),
                       [&](const std::filesystem::path& folder) { return sameLetters(folder.filename().native()); });
}

// The regular files below folder (its path below card, as text; empty for card itself) that a scan
// of the scanned folders (the scan root, the video folders) leaves out, into out: every file of the
// card outside those, bar camera housekeeping. The scanned folders are known by identity, not name:
// a card that ignores case reaches "DCIM" under any spelling. Folders that cannot be listed are
// passed over and added to unreadable: what they hold may stay on the card. Returns false when
// stopped.
bool collectOutsideScan(const std::filesystem::path& card, const std::string& relative,
                        const std::vector<fs::FileFacts>& scanned, std::vector<std::filesystem::path>& out,
                        std::vector<std::filesystem::path>& unreadable, const std::stop_token& stop) {
    if (stop.stop_requested()) return false;
    const std::filesystem::path folder = relative.empty() ? card : card / relative;
    std::vector<fs::NamedEntry> entries;
    try {
        entries = fs::listNames(folder);
    } catch (const std::exception&) {
        unreadable.push_back(folder);
        return true;
    }
    // Names, not paths, until a file is kept or a folder entered: most entries of such folders are
    // looked at once and dropped.
    std::string below;
    std::string path = folder.native();
    if (path.empty() || path.back() != '/') path += '/';
    const std::size_t pathPrefix = path.size();
    for (const auto& entry : entries) {
        if (!entry.isRegular && !(entry.isDirectory && !entry.isSymlink)) continue;
        below.assign(relative);
        if (!below.empty()) below += '/';
        below += entry.name;
        if (isCardHousekeeping(below)) continue;
        path.resize(pathPrefix);
        path += entry.name;
        if (entry.isRegular) {
            out.emplace_back(path);
            continue;
        }
        // Only a folder whose name could spell a scanned one's is looked at: a stat per folder is
        // most of this walk's cost on a card of many folders.
        if (couldSpellScannedFolder(entry.name)) {
            const auto facts = fs::stat(path);
            if (facts && std::any_of(scanned.begin(), scanned.end(),
                                     [&](const fs::FileFacts& folder) { return folder.sameFileAs(*facts); }))
                continue;
        }
        if (!collectOutsideScan(card, below, scanned, out, unreadable, stop)) return false;
    }
    return true;
}

} // namespace

int FileScanner::poolWidth(unsigned activeProcessors) {
    return static_cast<int>(std::clamp(activeProcessors, 2u, 4u));
}

unsigned FileScanner::activeProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

const std::vector<std::filesystem::path>& FileScanner::cameraVideoFolders() {
    static const std::vector<std::filesystem::path> folders = {"PRIVATE/M4ROOT/CLIP", "PRIVATE/AVCHD/BDMV/STREAM"};
    return folders;
}

std::optional<ScannedFile> FileScanner::process(const std::filesystem::path& file) const {
    ScannedFile record;
    record.sourceURL = file;
    record.fileName = file.filename().native();
    if (const auto facts = fs::stat(file)) {
        // An empty file may be the reservation of a name a publish holds, or a crash left.
        if (facts->isRegular && facts->size == 0 && fs::isReservation(file)) return std::nullopt;
        record.fileSize = facts->size;
        record.modificationTime = facts->modificationTime;
    }
    record.mediaType = mediaTypeFromExtension(fs::pathExtension(file)).value_or(MediaType::photo);
    if (const CameraProfile* profile = identifier_.identifyFileInPlace(file)) {
        record.cameraID = profile->id;
        record.cameraName = profile->displayName;
    }
    record.captureDate = ExifReader::captureDate(file);
    return record;
}

std::vector<ScannedFile> FileScanner::scan(const std::filesystem::path& sourceURL,
                                           const std::vector<std::string>& includeExtensions, bool preferDCIM,
                                           const ProgressHandler& onProgress, std::stop_token stop,
                                           std::vector<std::filesystem::path>* unreadableFolders,
                                           std::vector<std::filesystem::path>* passedBy) const {
    // Candidates. With the DCIM preference the camera video folders beside DCIM count too, so no
    // clip on the card is left out of an import that declares the card safe.
    std::vector<std::filesystem::path> candidates;
    std::vector<std::filesystem::path> unreadable;
    std::vector<std::filesystem::path> passed;
    std::vector<std::filesystem::path>* passing = passedBy ? &passed : nullptr;
    const auto dcim = sourceURL / "DCIM";
    const auto dcimFacts = preferDCIM ? folderFacts(dcim, sourceURL) : std::nullopt;
    bool listed = collectCandidates(dcimFacts ? dcim : sourceURL, includeExtensions, candidates, unreadable, stop,
                                    sourceURL, passing);
    std::vector<fs::FileFacts> scannedFolders;
    if (dcimFacts) {
        scannedFolders.push_back(*dcimFacts);
        for (const auto& folder : cameraVideoFolders()) {
            if (!listed) break;
            const auto facts = folderFacts(sourceURL / folder, sourceURL);
            if (!facts) continue;
            scannedFolders.push_back(*facts);
            try {
                listed = collectCandidates(sourceURL / folder, includeExtensions, candidates, unreadable, stop,
                                           sourceURL, passing);
            } catch (const VeskError&) {
                // Unreadable like any unreadable folder below the root: passed over, but reported.
                unreadable.push_back(sourceURL / folder);
            }
        }
    }
    if (!listed) throw Cancelled();
    if (unreadableFolders) *unreadableFolders = std::move(unreadable);

    // The rest of the card is walked beside the workers that build the records, not before them.
    // Declared before the workers' pool, it is stopped and joined after them when the scan fails.
    std::vector<std::filesystem::path> outside;
    std::vector<std::filesystem::path> outsideUnreadable;
    bool outsideListed = true;
    std::jthread outsideWalk;
    if (passedBy && dcimFacts) {
        outsideWalk = std::jthread([&](std::stop_token own) {
            std::stop_source either;
            const std::stop_callback ownStop(own, [&] { either.request_stop(); });
            const std::stop_callback scanStop(stop, [&] { either.request_stop(); });
            outsideListed = collectOutsideScan(sourceURL, {}, scannedFolders, outside, outsideUnreadable, either.get_token());
        });
    }
    // Once every record is built: what the scan passed by, and the folders outside it it could not read.
    const auto finishPassedBy = [&] {
        if (outsideWalk.joinable()) outsideWalk.join();
        if (!outsideListed) throw Cancelled();
        if (!passedBy) return;
        if (unreadableFolders)
            unreadableFolders->insert(unreadableFolders->end(), outsideUnreadable.begin(), outsideUnreadable.end());
        passed.insert(passed.end(), std::make_move_iterator(outside.begin()), std::make_move_iterator(outside.end()));
        // Each walk lists in order; their runs most often follow each other in order too.
        if (!std::is_sorted(passed.begin(), passed.end())) std::sort(passed.begin(), passed.end());
        *passedBy = std::move(passed);
    };

    std::vector<ScannedFile> results;
    results.reserve(candidates.size());
    if (candidates.empty()) {
        finishPassedBy();
        return results;
    }

    // Set the metadata libraries up before any worker can touch them.
    metadata::prepareLibraries();

    const std::size_t width =
        std::min(candidates.size(), static_cast<std::size_t>(poolWidth(activeProcessorCount())));
    Pool pool;
    auto worker = [&] {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(pool.mutex);
                pool.workReady.wait(lock, [&] { return pool.closed || !pool.work.empty(); });
                if (pool.closed) return;
                index = pool.work.front();
                pool.work.pop_front();
            }
            Pool::Outcome outcome;
            try {
                throwIfCancelled(stop);
                if (auto record = process(candidates[index])) outcome = std::move(*record);
                else outcome = std::monostate{};
            } catch (...) {
                outcome = std::current_exception();
            }
            {
                std::lock_guard lock(pool.mutex);
                pool.outcomes.push_back(std::move(outcome));
            }
            pool.outcomeReady.notify_one();
        }
    };

    std::size_t next = 0;
    {
        std::lock_guard lock(pool.mutex);
        for (; next < width; ++next) pool.work.push_back(next);
    }
    std::vector<std::jthread> threads;
    // Declared after the threads so that it closes the pool before they are joined, also when
    // this function leaves by an exception (a failure, or one thrown by onProgress).
    struct Closer {
        Pool& pool;
        ~Closer() { pool.close(); }
    } closer{pool};
    threads.reserve(width);
    for (std::size_t i = 0; i < width; ++i) threads.emplace_back(worker);

    // Collect in order of completion. Whatever has arrived is taken in one go, and as many new
    // candidates are handed out as results were taken, so at most `width` files are ever in work.
    std::size_t inFlight = width;
    std::deque<Pool::Outcome> arrived;
    while (inFlight > 0) {
        {
            std::unique_lock lock(pool.mutex);
            pool.outcomeReady.wait(lock, [&] { return !pool.outcomes.empty(); });
            arrived.swap(pool.outcomes);
        }
        std::size_t toStart = 0;
        for (auto& outcome : arrived) {
            --inFlight;
            if (auto* failure = std::get_if<std::exception_ptr>(&outcome)) {
                // Stop handing out work, let the running workers end, drop what was collected.
                pool.close();
                threads.clear();
                std::rethrow_exception(*failure);
            }
            if (auto* record = std::get_if<ScannedFile>(&outcome)) {
                results.push_back(std::move(*record));
                if (onProgress) onProgress(Progress{static_cast<int>(results.size()), results.back().fileName});
            }
            if (next + toStart < candidates.size()) ++toStart;
        }
        arrived.clear();
        if (toStart > 0) {
            {
                std::lock_guard lock(pool.mutex);
                for (std::size_t i = 0; i < toStart; ++i) pool.work.push_back(next++);
            }
            inFlight += toStart;
            if (toStart == 1) pool.workReady.notify_one();
            else pool.workReady.notify_all();
        }
    }
    pool.close();
    threads.clear();

    std::stable_sort(results.begin(), results.end(),
                     [](const ScannedFile& a, const ScannedFile& b) { return a.captureDate < b.captureDate; });
    finishPassedBy();
    return results;
}

} // namespace vesk
