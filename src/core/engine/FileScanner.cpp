#include "core/engine/FileScanner.h"

#include "core/base/Cancellation.h"
#include "core/base/Unicode.h"
#include "core/media/ExifReader.h"
#include "core/base/VeskError.h"
#include "core/engine/ReorganizeEngine.h"
#include "core/engine/VerifiedCopy.h"
#include "core/store/LibrarySidecar.h"
#include "core/platform/FileSystem.h"
#include "core/platform/MediaMetadata.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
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

// Whether a and b are the same text but for the case of ASCII letters.
bool sameLettersAscii(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

// A folder the scan reads (DCIM, a camera video folder): where it really lies on the card, links
// on the way resolved, and its facts; none for anything else. A link on the way is followed only
// where it leads to a folder inside the card, other than the card itself: the scan never leaves the
// card, and reads the files of such a folder at their real place.
struct ScannedFolder {
    std::filesystem::path path;
    fs::FileFacts facts;
};

std::optional<ScannedFolder> scannedFolder(const std::filesystem::path& path, const std::filesystem::path& card) {
    auto facts = fs::stat(path, /*followLinks=*/true);
    if (!facts || !facts->isDirectory) return std::nullopt;
    std::error_code error;
    const auto real = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    const auto realCard = std::filesystem::canonical(card, error);
    if (error) return std::nullopt;
    const auto below = real.lexically_relative(realCard);
    if (below.empty() || below == "." || *below.begin() == "..") return std::nullopt;
    // Spelt as asked where it lies where it was asked for, whatever the case: on a card that ignores
    // case the scanned files keep the names the caller gave.
    if (sameLettersAscii(below.native(), path.lexically_relative(card).native())) return ScannedFolder{path, *facts};
    return ScannedFolder{card / below, *facts};
}

// The application's own hidden files a copy, a publish or a re-organise keeps on a drive for a
// while (a crash may leave them): no one's file, so never one that stays on a card.
bool isOwnHiddenName(std::string_view name) {
    return name.starts_with(".vesk-") && (VerifiedCopy::isTemporaryName(name) || fs::isReservationMarkerName(name) ||
                                          ReorganizeEngine::isAsideName(name));
}

// The folder a library keeps its settings in (LibrarySidecar): wherever a library lies on a card,
// all it holds is the application's own.
bool isOwnFolderName(std::string_view name) {
    static const std::string folder = std::filesystem::path(LibrarySidecar::relativePath).parent_path().native();
    return name == folder;
}

// What a walk passes by: the files that stay on the card, and the folders in which it saw a
// reservation's marker (an empty file of the name it reserves is the application's too).
struct PassedBy {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> markerFolders;
};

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
// receives every other regular file but camera housekeeping (judged by its path below card) and
// the application's own: hidden files and what hidden and package folders hold are no media for
// the scan, but they stay on the card like any other.
bool collectCandidates(const std::filesystem::path& root, const std::vector<std::string>& includeExtensions,
                       std::vector<std::filesystem::path>& out, std::vector<std::filesystem::path>& unreadable,
                       const std::stop_token& stop, const std::filesystem::path& card = {},
                       PassedBy* passedBy = nullptr) {
    fs::WalkOptions options;
    options.skipHidden = options.skipPackages = passedBy == nullptr;
    std::string aside; // "<folder>/" of the hidden or package folder the walk is in; empty when none
    std::string own;   // "<folder>/" of the application's own folder the walk is in; empty when none
    const auto result = fs::walk(root, [&](const fs::WalkEntry& entry) {
        const std::string& path = entry.path.native();
        if (!aside.empty() && !path.starts_with(aside)) aside.clear();
        if (!own.empty() && !path.starts_with(own)) own.clear();
        const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
        const bool hidden = fs::isHiddenName(name);
        if (entry.isDirectory && !entry.isSymlink) {
            if (own.empty() && isOwnFolderName(name)) own = path + '/';
            if (aside.empty() && (hidden || fs::isPackageName(name))) aside = path + '/';
            return true;
        }
        if (!entry.isRegular) return true; // links and special files
        if (aside.empty() && !hidden) {
            // Media extensions are ASCII, so ASCII lower-casing is all the filter needs.
            const std::string extension = unicode::toLowerAscii(fs::pathExtension(name));
            if (extensionMap().contains(extension) &&
                (includeExtensions.empty() ||
                 std::find(includeExtensions.begin(), includeExtensions.end(), extension) != includeExtensions.end())) {
                out.push_back(entry.path);
                return true;
            }
        }
        if (!passedBy || !own.empty()) return true;
        if (hidden && isOwnHiddenName(name)) {
            if (fs::isReservationMarkerName(name)) passedBy->markerFolders.push_back(entry.path.parent_path());
            return true;
        }
        if (!isCardHousekeeping(below(card, entry.path))) passedBy->files.push_back(entry.path);
        return true;
    }, options, stop);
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

// Whether a folder of this name may be one the scan read (DCIM, a camera video folder, or the
// folder a link of that name leads to) under another spelling: a card that ignores case reaches
// them under any. Names beyond ASCII are always looked at, since a file system's own case table
// may fold them onto these.
bool couldSpellScannedFolder(std::string_view name, const std::vector<std::string>& scannedNames) {
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return true;
    return std::any_of(scannedNames.begin(), scannedNames.end(),
                       [&](const std::string& folder) { return sameLettersAscii(name, folder); });
}

// The folders the scan read, by identity and by the names they may be reached under.
struct ScannedFolders {
    std::vector<fs::FileFacts> facts;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> parts; // each one's path below the card, as the scan spelt it

    void add(const ScannedFolder& folder, const std::filesystem::path& card) {
        facts.push_back(folder.facts);
        names.push_back(folder.path.filename().native());
        auto& spelt = parts.emplace_back();
        for (const auto& part : folder.path.lexically_relative(card)) spelt.push_back(part.native());
    }

    // The scanned folders whose path an entry (name, depth parts below the card) of a folder on the
    // way to those in `along` lies on: the part at its depth, as spelt, or under another spelling
    // where the folder lists no entry spelt so. A lookup finds a name the folder does not list only
    // where the card ignores case, and then there is but one spelling of each name: this knows a
    // "DCIM" reached as "dcim" where identities say nothing (a FUSE driver numbers each spelling
    // apart).
    std::uint32_t along(std::uint32_t within, std::string_view name, std::size_t depth,
                        const std::vector<fs::NamedEntry>& siblings) const {
        std::uint32_t on = 0;
        for (std::size_t i = 0; i < parts.size() && i < 32; ++i) {
            if (!(within & (1u << i)) || depth > parts[i].size()) continue;
            const std::string& part = parts[i][depth - 1];
            if (name == part ||
                (sameLettersAscii(name, part) &&
                 std::none_of(siblings.begin(), siblings.end(), [&](const fs::NamedEntry& e) { return e.name == part; })))
                on |= 1u << i;
        }
        return on;
    }
    // Whether an entry on the way to the folders `on` (at depth parts below the card) is one of them.
    bool isOneOf(std::uint32_t on, std::size_t depth) const {
        for (std::size_t i = 0; i < parts.size() && i < 32; ++i)
            if ((on & (1u << i)) && parts[i].size() == depth) return true;
        return false;
    }
};

// The regular files below folder (its path below card, as text; empty for card itself) that a scan
// of the scanned folders (the scan root, the video folders) leaves out, into out: every file of the
// card outside those, hidden or not, bar camera housekeeping and the application's own files. The
// scanned folders are known by identity, not name: a card that ignores case reaches "DCIM" under
// any spelling, and a link may lead to one. Links are not followed: what they lead to counts at
// its real place. Folders that cannot be listed are passed over and added to unreadable: what they
// hold may stay on the card. Returns false when stopped.
bool collectOutsideScan(const std::filesystem::path& card, const std::string& relative, const ScannedFolders& scanned,
                        PassedBy& out, std::vector<std::filesystem::path>& unreadable, const std::stop_token& stop,
                        std::uint32_t along = ~0u, std::size_t depth = 0) {
    if (stop.stop_requested()) return false;
    const std::filesystem::path folder = relative.empty() ? card : card / relative;
    std::vector<fs::NamedEntry> entries;
    try {
        entries = fs::listNames(folder, /*skipHidden=*/false);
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
        if (isOwnHiddenName(entry.name)) {
            if (fs::isReservationMarkerName(entry.name)) out.markerFolders.push_back(folder);
            continue;
        }
        if (entry.isDirectory && isOwnFolderName(entry.name)) continue;
        below.assign(relative);
        if (!below.empty()) below += '/';
        below += entry.name;
        if (isCardHousekeeping(below)) continue;
        path.resize(pathPrefix);
        path += entry.name;
        if (entry.isRegular) {
            out.files.emplace_back(path);
            continue;
        }
        const std::uint32_t on = along ? scanned.along(along, entry.name, depth + 1, entries) : 0;
        if (on && scanned.isOneOf(on, depth + 1)) continue;
        // Only a folder whose name could spell a scanned one's is looked at: a stat per folder is
        // most of this walk's cost on a card of many folders.
        if (couldSpellScannedFolder(entry.name, scanned.names)) {
            const auto facts = fs::stat(path);
            if (facts && std::any_of(scanned.facts.begin(), scanned.facts.end(),
                                     [&](const fs::FileFacts& folder) { return folder.sameFileAs(*facts); }))
                continue;
        }
        if (!collectOutsideScan(card, below, scanned, out, unreadable, stop, on, depth + 1)) return false;
    }
    return true;
}

// The files passed by, without the name reservations among them: an empty file with its marker
// beside it holds no one's file.
std::vector<std::filesystem::path> withoutReservations(PassedBy passed) {
    if (passed.markerFolders.empty()) return std::move(passed.files);
    std::sort(passed.markerFolders.begin(), passed.markerFolders.end());
    std::erase_if(passed.files, [&](const std::filesystem::path& file) {
        return std::binary_search(passed.markerFolders.begin(), passed.markerFolders.end(), file.parent_path()) &&
               fs::isReservation(file);
    });
    return std::move(passed.files);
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
    PassedBy passed;
    PassedBy* passing = passedBy ? &passed : nullptr;
    const auto dcim = preferDCIM ? scannedFolder(sourceURL / "DCIM", sourceURL) : std::nullopt;
    bool listed = collectCandidates(dcim ? dcim->path : sourceURL, includeExtensions, candidates, unreadable, stop,
                                    sourceURL, passing);
    ScannedFolders scannedFolders;
    if (dcim) {
        scannedFolders.add(*dcim, sourceURL);
        for (const auto& folder : cameraVideoFolders()) {
            if (!listed) break;
            const auto video = scannedFolder(sourceURL / folder, sourceURL);
            // One that lies in a folder read already, or holds one, through a link: read once.
            if (!video || std::any_of(scannedFolders.facts.begin(), scannedFolders.facts.end(),
                                      [&](const fs::FileFacts& f) { return f.sameFileAs(video->facts); }) ||
                fs::overlaps(video->path, dcim->path))
                continue;
            scannedFolders.add(*video, sourceURL);
            try {
                listed = collectCandidates(video->path, includeExtensions, candidates, unreadable, stop, sourceURL,
                                           passing);
            } catch (const VeskError&) {
                // Unreadable like any unreadable folder below the root: passed over, but reported.
                unreadable.push_back(video->path);
            }
        }
    }
    if (!listed) throw Cancelled();
    if (unreadableFolders) *unreadableFolders = std::move(unreadable);

    // The rest of the card is walked beside the workers that build the records, not before them.
    // Declared before the workers' pool, it is stopped and joined after them when the scan fails.
    PassedBy outside;
    std::vector<std::filesystem::path> outsideUnreadable;
    bool outsideListed = true;
    std::jthread outsideWalk;
    if (passedBy && dcim) {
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
        auto& files = passed.files;
        files.insert(files.end(), std::make_move_iterator(outside.files.begin()), std::make_move_iterator(outside.files.end()));
        passed.markerFolders.insert(passed.markerFolders.end(), outside.markerFolders.begin(), outside.markerFolders.end());
        // Each walk lists in order; their runs most often follow each other in order too.
        if (!std::is_sorted(files.begin(), files.end())) std::sort(files.begin(), files.end());
        *passedBy = withoutReservations(std::move(passed));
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
