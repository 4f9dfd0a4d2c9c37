#include "core/engine/ReorganizeEngine.h"

#include "core/base/Cancellation.h"
#include "core/platform/FileDates.h"
#include "core/engine/FileScanner.h"
#include "core/base/Hashing.h"
#include "core/engine/ImportEngine.h"
#include "core/engine/VerifiedCopy.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>
#include <unistd.h>

namespace vesk {

namespace stdfs = std::filesystem;

struct ReorganizeEngine::RunState {
    Result result;
    std::set<fs::Path> cleanedFolders; // stale temporaries already removed this run
    std::stop_token stop;
    dev_t libraryDevice = 0; // the library root's drive when the run began
};

namespace {

// How often a file looks again at its place when a name it chose was taken meanwhile.
constexpr int kPlacementAttempts = 4;

bool somethingAt(const fs::Path& path) { return fs::stat(path).has_value(); }

// The path with symbolic links resolved and "." / ".." removed, as far as it exists.
fs::Path resolved(const fs::Path& path) {
    std::error_code error;
    fs::Path result = stdfs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

// The file already lies where the template puts it.
bool samePlace(const fs::Path& source, const fs::Path& target) { return resolved(source) == resolved(target); }

// One file under two names (a hard link, a case-insensitive drive, a link to it): it is already
// in place, and removing "the other copy" would remove the only one.
bool sameFile(const fs::Path& a, const fs::Path& b) {
    const auto first = fs::stat(a, true);
    const auto second = fs::stat(b, true);
    return first && second && first->sameFileAs(*second);
}

bool sameVolume(const fs::Path& a, const fs::Path& b) {
    const auto first = fs::stat(a, true);
    const auto second = fs::stat(b, true);
    return first && second && first->device == second->device;
}


void deleteOriginal(const fs::Path& source, ReorganizeEngine::Result& result) {
    if (::unlink(source.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot remove " + source.string());
    ++result.deletedOriginals;
}

// Puts source at destination by a rename (mayMove) or a verified copy, then removes the source
// when asked. False when the name was taken meanwhile; nothing has changed then.
bool placeAt(const fs::Path& source, const fs::Path& destination, bool mayMove, bool deleteOriginals,
             ReorganizeEngine::Result& result, const std::stop_token& stop) {
    if (mayMove) {
        switch (fs::renameNoReplace(source, destination)) {
        case fs::RenameOutcome::renamed: ++result.deletedOriginals; return true;
        case fs::RenameOutcome::targetExists: return false;
        case fs::RenameOutcome::crossDevice: break; // one device number, two mounts: copy instead
        }
    }
    try {
        VerifiedCopy::copyAndVerify(source, destination, {}, stop);
    } catch (const VeskError& e) {
        if (e.kind() == VeskError::Kind::destinationNotWritable && somethingAt(destination)) return false;
        throw;
    }
    // Removed only now that the copy is durable and verified.
    if (deleteOriginals) deleteOriginal(source, result);
    return true;
}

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
    if (!std::all_of(entries.begin(), entries.end(), isClutter)) return;
    for (const auto& entry : entries) ::unlink(entry.path.c_str());
    ::rmdir(folder.c_str());
}

} // namespace

ReorganizeEngine::ReorganizeEngine(PathTemplate pathTemplate, CameraIdentifier identifier)
    : pathTemplate_(pathTemplate), pathBuilder_(std::move(pathTemplate)), identifier_(std::move(identifier)) {}

stdfs::path ReorganizeEngine::targetURL(const ScannedFile& file, const stdfs::path& libraryRoot) const {
    return pathBuilder_.path(file, DestinationPathBuilder::cameraName(file), libraryRoot);
}

ReorganizeEngine::Plan ReorganizeEngine::plan(const std::vector<ScannedFile>& files,
                                              const stdfs::path& libraryRoot) const {
    Plan plan;
    plan.fileCount = static_cast<std::int64_t>(files.size());
    for (const auto& file : files) {
        plan.totalBytes += file.fileSize;
        plan.largestFileBytes = std::max(plan.largestFileBytes, file.fileSize);
        const fs::Path target = targetURL(file, libraryRoot);
        if (samePlace(file.sourceURL, target)) {
            ++plan.alreadyInPlace;
        } else if (const auto there = fs::stat(target)) {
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
    const FileScanner scanner(identifier_);
    Plan total;
    for (const auto& folder : sourceFolders) {
        const Plan one = plan(scanner.scan(folder, {}, false, {}, stop), libraryRoot);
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
    const auto rootFacts = fs::stat(libraryRoot, true);
    if (!rootFacts || !fs::isWritableDirectory(libraryRoot))
        throw VeskError::destinationNotWritable(libraryRoot.string());

    // Every folder is scanned before anything is touched: the totals are known and a failing
    // scan changes nothing.
    const FileScanner scanner(identifier_);
    std::vector<std::vector<ScannedFile>> scanned;
    scanned.reserve(sourceFolders.size());
    std::vector<stdfs::path> unreadable;
    Progress progress;
    for (const auto& folder : sourceFolders) {
        std::vector<stdfs::path> unlisted;
        scanned.push_back(scanner.scan(folder, {}, false, {}, stop, &unlisted));
        unreadable.insert(unreadable.end(), unlisted.begin(), unlisted.end());
        for (const auto& file : scanned.back()) {
            ++progress.count;
            progress.totalBytes += file.fileSize;
        }
    }

    RunState state;
    state.stop = stop;
    state.libraryDevice = rootFacts->device;
    // Files in folders that could not be listed stay behind: say so, so the run never looks complete.
    for (const auto& folder : unreadable)
        state.result.failures.push_back(folder.filename().string() + ": " +
                                        VeskError::sourceNotReadable(folder.string()).what());
    for (std::size_t f = 0; f < sourceFolders.size(); ++f) {
        for (const auto& file : scanned[f]) {
            if (stop.stop_requested()) return state.result;
            ++progress.index;
            progress.currentFile = file.fileName;
            if (onProgress) onProgress(progress);
            try {
                relocate(file, libraryRoot, deleteOriginals, state);
            } catch (const Cancelled&) {
                return state.result;
            } catch (const std::exception& error) {
                state.result.failures.push_back(file.fileName + ": " + errorDescription(error));
            }
            progress.bytesProcessed += file.fileSize;
        }
        if (deleteOriginals) removeEmptyDirectories(sourceFolders[f]);
    }
    return state.result;
}

void ReorganizeEngine::relocate(const ScannedFile& file, const stdfs::path& libraryRoot, bool deleteOriginals,
                                RunState& state) const {
    Result& result = state.result;
    const fs::Path& source = file.sourceURL;
    const fs::Path target = targetURL(file, libraryRoot);
    if (samePlace(source, target)) {
        ++result.alreadyInPlace;
        return;
    }
    // A library drive that went away must not turn into folders on whatever disk now holds its
    // mount point (and the originals must not be removed for copies made there).
    const auto rootFacts = fs::stat(libraryRoot, true);
    if (!rootFacts || !rootFacts->isDirectory || rootFacts->device != state.libraryDevice)
        throw VeskError::destinationNotWritable(libraryRoot.string());
    const fs::Path folder = target.parent_path();
    std::error_code error;
    stdfs::create_directories(folder, error);
    if (error) throw std::system_error(error, "Cannot create folder " + folder.string());
    if (state.cleanedFolders.insert(folder).second) VerifiedCopy::removeStaleTemporaries(folder);

    // A rename is only possible within one volume; the root decides, not the target folder.
    const bool mayMove = deleteOriginals && sameVolume(source, libraryRoot);
    for (int attempt = 1;; ++attempt) {
        fs::Path destination = target;
        if (somethingAt(target)) {
            if (sameFile(source, target)) {
                ++result.alreadyInPlace;
                return;
            }
            const std::string sourceDigest = Hashing::sha256(source, state.stop);
            if (Hashing::sha256IfReadable(target, state.stop) == sourceDigest) {
                FileDates::apply(file.captureDate, target);
                ++result.alreadyInPlace;
                if (deleteOriginals) deleteOriginal(source, result);
                return;
            }
            destination = ImportEngine::nextAvailablePath(target);
        }

        // A name taken between the look and the placing is never replaced: look again.
        if (placeAt(source, destination, mayMove, deleteOriginals, result, state.stop)) {
            FileDates::apply(file.captureDate, destination);
            ++result.relocated;
            result.bytesRelocated += file.fileSize;
            return;
        }
        if (attempt == kPlacementAttempts) throw VeskError::destinationNotWritable(destination.string());
    }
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
}

} // namespace vesk
