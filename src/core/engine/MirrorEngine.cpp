#include "core/engine/MirrorEngine.h"

#include "core/platform/FileDates.h"
#include "core/records/MediaType.h"
#include "core/engine/PauseController.h"
#include "core/engine/VerifiedCopy.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

namespace vesk {
namespace stdfs = std::filesystem;

namespace {

// One media file of the source.
struct Entry {
    fs::Path file;
    std::string relativePath; // below the resolved root, no leading "/"
    std::int64_t size = 0;
    bool needsCopy = false;
};

struct Listing {
    std::vector<Entry> entries;
    std::vector<std::string> unreadableFolders; // relative paths
};

bool isMediaFile(const fs::Path& path) { return mediaTypeFromExtension(fs::pathExtension(path)).has_value(); }

// The path text below root, or none when path is not inside it.
std::optional<std::string> relativeTo(const fs::Path& path, const std::string& rootPrefix) {
    const std::string& text = path.native();
    if (text.size() <= rootPrefix.size() || !text.starts_with(rootPrefix)) return std::nullopt;
    return text.substr(rootPrefix.size());
}

// Lists the media files below the source root (symbolic links resolved once, hidden entries and
// package contents skipped, links never followed), sorted by path text. Throws sourceNotReadable
// when the root is not an existing folder or cannot be listed.
Listing listSource(const fs::Path& sourceRoot) {
    const auto facts = fs::stat(sourceRoot, true);
    std::error_code error;
    const fs::Path root = facts && facts->isDirectory ? stdfs::canonical(sourceRoot, error) : fs::Path();
    if (root.empty() || error) throw VeskError::sourceNotReadable(sourceRoot.string());
    const std::string rootPrefix = root.native() == "/" ? root.native() : root.native() + "/";

    std::vector<fs::Path> files;
    const fs::WalkResult walked = fs::walk(root, [&](const fs::WalkEntry& entry) {
        if (entry.isRegular && !entry.isSymlink && isMediaFile(entry.path)) files.push_back(entry.path);
        return true;
    });

    Listing listing;
    for (const auto& folder : walked.unreadable) {
        if (folder == root) throw VeskError::sourceNotReadable(sourceRoot.string());
        listing.unreadableFolders.push_back(relativeTo(folder, rootPrefix).value_or(folder.string()));
    }
    // The walker builds every path from the resolved root by appending listed names and never
    // enters a link, so each path is already resolved and lies below the root.
    std::stable_sort(files.begin(), files.end(),
                     [](const fs::Path& a, const fs::Path& b) { return a.native() < b.native(); });
    listing.entries.reserve(files.size());
    for (auto& file : files) {
        auto relative = relativeTo(file, rootPrefix);
        if (!relative) continue;
        const auto fileFacts = fs::stat(file);
        Entry entry;
        entry.size = fileFacts ? fileFacts->size : 0;
        entry.relativePath = std::move(*relative);
        entry.file = std::move(file);
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

bool somethingAt(const fs::Path& path) { return fs::stat(path).has_value(); }

// The size of a regular file at path; -1 for anything else or when it cannot be read.
std::int64_t existingSize(const fs::Path& path) {
    const auto facts = fs::stat(path);
    return facts && facts->isRegular ? facts->size : -1;
}

// The target root's own folder name, also when it is written with a trailing "/".
std::string folderName(const fs::Path& root) {
    fs::Path trimmed = root;
    while (trimmed.has_relative_path() && trimmed.filename().empty()) trimmed = trimmed.parent_path();
    return trimmed.filename().string();
}

// What became of one file on one target.
struct TargetOutcome {
    enum Kind { copied, skipped, conflict, failed } kind = failed;
    std::string failure;
};

class EntryMirror {
public:
    EntryMirror(const Entry& entry, const std::vector<fs::Path>& targets, const std::vector<dev_t>& targetDevices,
                bool verify, std::set<fs::Path>& cleanedFolders)
        : entry_(entry), targets_(targets), targetDevices_(targetDevices), verify_(verify),
          cleanedFolders_(cleanedFolders), outcomes_(targets.size()) {}

    // Processes every target; the source is read once for all targets that lack the file.
    std::vector<TargetOutcome> run() {
        std::vector<std::size_t> fresh;
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            // A backup drive that went away must not turn into folders on whatever disk now
            // holds its mount point.
            const auto rootFacts = fs::stat(targets_[i], true);
            if (!rootFacts || !rootFacts->isDirectory || rootFacts->device != targetDevices_[i]) {
                fail(i, VeskError::destinationNotWritable(targets_[i].string()));
                continue;
            }
            const fs::Path destination = destinationAt(i);
            if (somethingAt(destination)) {
                compareExisting(i);
                continue;
            }
            const fs::Path folder = destination.parent_path();
            std::error_code error;
            stdfs::create_directories(folder, error);
            if (error) {
                fail(i, std::system_error(error, "Cannot create folder " + folder.string()));
                continue;
            }
            if (cleanedFolders_.insert(folder).second) VerifiedCopy::removeStaleTemporaries(folder);
            fresh.push_back(i);
        }
        if (!fresh.empty()) copyTo(fresh);
        return std::move(outcomes_);
    }

private:
    fs::Path destinationAt(std::size_t i) const { return targets_[i] / entry_.relativePath; }

    void fail(std::size_t i, const std::exception& error) {
        outcomes_[i] = {TargetOutcome::failed, entry_.relativePath + ": " + errorDescription(error)};
    }

    // Something is at the path: the same size counts as present, anything else is a conflict.
    void compareExisting(std::size_t i) {
        outcomes_[i].kind = existingSize(destinationAt(i)) == entry_.size ? TargetOutcome::skipped
                                                                          : TargetOutcome::conflict;
    }

    void copyTo(const std::vector<std::size_t>& fresh) {
        // Staged copies with the target each belongs to and the digest of the read that wrote it.
        std::vector<VerifiedCopy::StagedCopy> copies;
        std::vector<std::size_t> owners;
        std::vector<std::string> sourceDigests;
        auto stage = [&](const std::vector<std::size_t>& group) {
            std::vector<fs::Path> destinations;
            for (std::size_t i : group) destinations.push_back(destinationAt(i));
            VerifiedCopy::Staged staged = VerifiedCopy::stage(entry_.file, destinations);
            for (std::size_t k = 0; k < group.size(); ++k) {
                copies.push_back(std::move(staged.copies[k]));
                owners.push_back(group[k]);
                sourceDigests.push_back(staged.digest);
            }
        };
        try {
            stage(fresh);
        } catch (const std::exception& error) {
            // One read for all targets failed; copy to each on its own so that one failing drive
            // neither hides which it was nor stops the others.
            if (fresh.size() == 1) {
                fail(fresh.front(), error);
            } else {
                for (std::size_t i : fresh) {
                    try {
                        stage({i});
                    } catch (const std::exception& single) {
                        fail(i, single);
                    }
                }
            }
        }

        std::vector<VerifiedCopy::ReadBack> readBacks;
        if (verify_) readBacks = VerifiedCopy::readBack(copies);
        for (std::size_t k = 0; k < copies.size(); ++k) {
            const std::size_t i = owners[k];
            if (verify_) {
                if (readBacks[k].error) {
                    outcomes_[i] = {TargetOutcome::failed,
                                    entry_.relativePath + ": " + errorDescription(readBacks[k].error)};
                    copies[k].discard();
                    continue;
                }
                if (readBacks[k].digest != sourceDigests[k]) {
                    fail(i, VeskError::verificationFailed(entry_.relativePath, targets_[i].string()));
                    copies[k].discard();
                    continue;
                }
            }
            FileDates::copy(entry_.file, copies[k].temporaryPath());
            try {
                if (copies[k].publish(destinationAt(i)))
                    outcomes_[i].kind = TargetOutcome::copied;
                else
                    compareExisting(i); // the name was taken meanwhile: never replaced
            } catch (const std::exception& error) {
                fail(i, error);
            }
            copies[k].discard();
        }
    }

    const Entry& entry_;
    const std::vector<fs::Path>& targets_;
    const std::vector<dev_t>& targetDevices_;
    bool verify_;
    std::set<fs::Path>& cleanedFolders_;
    std::vector<TargetOutcome> outcomes_;
};

} // namespace

bool MirrorEngine::Plan::nothingToCopy() const {
    return std::all_of(targets.begin(), targets.end(), [](const TargetPlan& t) { return t.filesToCopy == 0; });
}

MirrorEngine::Plan MirrorEngine::plan(const stdfs::path& sourceRoot, const std::vector<stdfs::path>& targetRoots) const {
    const Listing listing = listSource(sourceRoot);
    Plan plan;
    plan.sourceFileCount = static_cast<std::int64_t>(listing.entries.size());
    for (const auto& entry : listing.entries) plan.sourceTotalBytes += entry.size;
    for (const auto& root : targetRoots) {
        TargetPlan target;
        target.targetRoot = root;
        for (const auto& entry : listing.entries) {
            if (somethingAt(root / entry.relativePath)) continue;
            ++target.filesToCopy;
            target.bytesToCopy += entry.size;
        }
        target.availableBytes = fs::availableBytes(root);
        plan.targets.push_back(std::move(target));
    }
    return plan;
}

MirrorEngine::Result MirrorEngine::run(const stdfs::path& sourceRoot, const std::vector<stdfs::path>& targetRoots,
                                       PauseController* control, const std::function<void(const Progress&)>& onProgress,
                                       std::stop_token stop) const {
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

    Listing listing = listSource(sourceRoot);
    Result result;
    for (const auto& folder : listing.unreadableFolders)
        result.failures.push_back(folder + ": " + VeskError::sourceNotReadable((sourceRoot / folder).string()).what());

    Progress progress;
    for (auto& entry : listing.entries) {
        entry.needsCopy = std::any_of(targetRoots.begin(), targetRoots.end(),
                                      [&](const stdfs::path& root) { return !somethingAt(root / entry.relativePath); });
        if (!entry.needsCopy) continue;
        ++progress.count;
        progress.totalBytes += entry.size;
    }

    // A stop also ends a pause: the controller belongs to this run.
    const std::stop_callback wakeOnStop(stop, [control] {
        if (control) control->cancel();
    });
    std::set<fs::Path> cleanedFolders;
    for (const auto& entry : listing.entries) {
        if (stop.stop_requested()) return result;
        if (control && !control->checkpoint()) return result;
        if (entry.needsCopy) {
            ++progress.index;
            progress.currentFile = entry.file.filename().string();
            if (onProgress) onProgress(progress);
        }
        const auto outcomes = EntryMirror(entry, targetRoots, targetDevices, verify_, cleanedFolders).run();
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            switch (outcomes[i].kind) {
            case TargetOutcome::copied:
                ++result.copied;
                result.bytesCopied += entry.size;
                break;
            case TargetOutcome::skipped: ++result.skipped; break;
            case TargetOutcome::conflict:
                result.conflicts.push_back(entry.relativePath + " on " + folderName(targetRoots[i]));
                break;
            case TargetOutcome::failed: result.failures.push_back(outcomes[i].failure); break;
            }
        }
        if (entry.needsCopy) progress.bytesProcessed += entry.size;
    }
    return result;
}

} // namespace vesk
