#include "core/engine/ImportEngine.h"

#include "core/base/Cancellation.h"
#include "core/platform/FileDates.h"
#include "core/base/Hashing.h"
#include "core/store/ImportDatabase.h"
#include "core/engine/PauseController.h"
#include "core/base/Uuid.h"
#include "core/engine/VerifiedCopy.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"

#include <set>
#include <system_error>

namespace vesk {

namespace stdfs = std::filesystem;

// What one run keeps between files.
struct ImportEngine::RunState {
    std::vector<dev_t> rootDevices;       // each root's volume when the run started
    std::set<stdfs::path> cleanedFolders; // stale temporaries already removed this run
};

namespace {

constexpr const char* kCompleted = "completed";
constexpr const char* kCompletedWithErrors = "completed_with_errors";
constexpr const char* kCancelled = "cancelled";

bool somethingAt(const stdfs::path& path) { return fs::stat(path).has_value(); }

// The digest of the regular file at path, or none for anything else (a folder, a link, a file
// that cannot be read): only a real file of the same content counts as the copy being present.
std::optional<std::string> digestOf(const stdfs::path& path, const std::stop_token& stop) {
    const auto facts = fs::stat(path);
    if (!facts || !facts->isRegular) return std::nullopt;
    return Hashing::sha256IfReadable(path, stop);
}

// The last resort of the free-name rule: the stem, "-", a new UUID and the extension.
stdfs::path uniquePath(const stdfs::path& taken) {
    const std::string name = taken.filename().native();
    const std::string ext = fs::pathExtension(std::string_view(name));
    return taken.parent_path() / (fs::stem(name) + "-" + Uuid::random().toString() + (ext.empty() ? "" : "." + ext));
}

// Publishes copy under the first free name beside taken and returns that name. Trying each
// candidate with a no-replace rename finds the same name as testing them, without a race.
stdfs::path publishUnderFreeName(VerifiedCopy::StagedCopy& copy, const stdfs::path& taken) {
    for (int n = 2; n <= 999; ++n) {
        stdfs::path candidate = ImportEngine::candidatePath(taken, n);
        if (copy.publish(candidate)) return candidate;
    }
    stdfs::path last = uniquePath(taken);
    if (!copy.publish(last)) throw VeskError::destinationNotWritable(last.string());
    return last;
}

} // namespace

std::vector<ImportEngine::FileResult> ImportEngine::Summary::copied() const {
    std::vector<FileResult> out;
    for (const auto& r : results)
        if (r.verified && !r.skipped) out.push_back(r);
    return out;
}

std::vector<ImportEngine::FileResult> ImportEngine::Summary::skipped() const {
    std::vector<FileResult> out;
    for (const auto& r : results)
        if (r.skipped) out.push_back(r);
    return out;
}

std::vector<ImportEngine::FileResult> ImportEngine::Summary::failed() const {
    std::vector<FileResult> out;
    for (const auto& r : results)
        if (r.error) out.push_back(r);
    return out;
}

std::int64_t ImportEngine::Summary::totalBytesCopied() const {
    std::int64_t total = 0;
    for (const auto& r : results)
        if (r.verified && !r.skipped) total += r.file.fileSize;
    return total;
}

ImportEngine::ImportEngine(ImportDatabase& database, PathTemplate pathTemplate, bool verify)
    : database_(&database), pathBuilder_(std::move(pathTemplate)), verify_(verify) {}

stdfs::path ImportEngine::candidatePath(const stdfs::path& taken, int n) {
    const std::string name = taken.filename().native();
    const std::string ext = fs::pathExtension(std::string_view(name));
    return taken.parent_path() / (fs::stem(name) + " (" + std::to_string(n) + ")" + (ext.empty() ? "" : "." + ext));
}

stdfs::path ImportEngine::nextAvailablePath(const stdfs::path& taken) {
    for (int n = 2; n <= 999; ++n) {
        stdfs::path candidate = candidatePath(taken, n);
        if (!somethingAt(candidate)) return candidate;
    }
    return uniquePath(taken);
}

ImportEngine::CopyOutcome ImportEngine::copyAndVerify(const ScannedFile& file, const std::string& cameraName,
                                                      const std::vector<stdfs::path>& roots,
                                                      const std::function<void(std::int64_t)>& onBytes,
                                                      std::stop_token stop, RunState& state) const {
    // Where the file goes under each root, and whether something is already there.
    std::vector<stdfs::path> fresh, existing;
    for (std::size_t r = 0; r < roots.size(); ++r) {
        const auto& root = roots[r];
        // A library drive that went away must not turn into folders on whatever disk now holds
        // its mount point.
        const auto rootFacts = fs::stat(root, true);
        if (!rootFacts || !rootFacts->isDirectory || rootFacts->device != state.rootDevices[r])
            throw VeskError::destinationNotWritable(root.string());
        stdfs::path destination = pathBuilder_.path(file, cameraName, root);
        const stdfs::path folder = destination.parent_path();
        std::error_code ec;
        stdfs::create_directories(folder, ec);
        if (ec) throw std::system_error(ec, "Cannot create folder " + folder.string());
        if (state.cleanedFolders.insert(folder).second) VerifiedCopy::removeStaleTemporaries(folder);
        (somethingAt(destination) ? existing : fresh).push_back(std::move(destination));
    }

    // First read: the source to every fresh destination (or only hashed when there is none).
    VerifiedCopy::Staged first;
    try {
        first = VerifiedCopy::stage(file.sourceURL, fresh, onBytes, stop);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        throw VeskError::copyFailed(file.fileName, fresh.empty() ? "?" : fresh.front().string(), errorDescription(e));
    }
    if (verify_) {
        const auto checks = VerifiedCopy::readBack(first.copies, stop);
        for (std::size_t i = 0; i < checks.size(); ++i) {
            if (checks[i].error) std::rethrow_exception(checks[i].error);
            if (checks[i].digest != first.digest) throw VeskError::verificationFailed(file.fileName, fresh[i].string());
        }
    }

    // Existing names: the same content counts as present; different content gets a second copy
    // under a free name.
    struct Clash {
        std::size_t existingIndex;
        VerifiedCopy::StagedCopy copy;
    };
    std::vector<bool> present(existing.size(), false);
    std::vector<Clash> clashes;
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (digestOf(existing[i], stop) == first.digest) {
            present[i] = true;
            continue;
        }
        const stdfs::path newPath = nextAvailablePath(existing[i]);
        try {
            VerifiedCopy::Staged second = VerifiedCopy::stage(file.sourceURL, {newPath}, {}, stop);
            const std::string check = verify_ ? second.copies.front().readBackDigest(stop) : second.digest;
            if (second.digest != first.digest || check != first.digest)
                throw VeskError::verificationFailed(file.fileName, newPath.string());
            clashes.push_back({i, std::move(second.copies.front())});
        } catch (const Cancelled&) {
            throw;
        } catch (const VeskError&) {
            throw;
        } catch (const std::exception& e) {
            throw VeskError::copyFailed(file.fileName, newPath.string(), errorDescription(e));
        }
    }

    // Every copy is written and checked: now they appear under their names, dated.
    CopyOutcome outcome;
    outcome.digest = first.digest;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        auto& copy = first.copies[i];
        copy.applyDate(file.captureDate);
        if (copy.publish(fresh[i])) {
            outcome.paths.push_back(fresh[i].string());
            outcome.wroteNewCopy = true;
        } else if (digestOf(fresh[i], stop) == first.digest) {
            // The same content arrived under that name meanwhile.
            copy.discard();
            FileDates::apply(file.captureDate, fresh[i]);
            outcome.paths.push_back(fresh[i].string());
        } else {
            outcome.paths.push_back(publishUnderFreeName(copy, fresh[i]).string());
            outcome.wroteNewCopy = true;
        }
    }
    auto clash = clashes.begin();
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (present[i]) {
            FileDates::apply(file.captureDate, existing[i]);
            outcome.paths.push_back(existing[i].string());
            continue;
        }
        clash->copy.applyDate(file.captureDate);
        outcome.paths.push_back(publishUnderFreeName(clash->copy, existing[i]).string());
        outcome.wroteNewCopy = true;
        ++clash;
    }
    return outcome;
}

ImportEngine::Summary ImportEngine::run(const std::vector<ScannedFile>& files,
                                        const std::optional<CameraProfile>& camera,
                                        const std::vector<stdfs::path>& destinationRoots, PauseController* control,
                                        const std::function<void(const Progress&)>& onProgress,
                                        const std::function<void(const ScannedFile&)>& onFileComplete,
                                        std::stop_token stop) {
    RunState state;
    for (const auto& root : destinationRoots) {
        const auto facts = fs::stat(root, true);
        if (!facts || !fs::isWritableDirectory(root)) throw VeskError::destinationNotWritable(root.string());
        state.rootDevices.push_back(facts->device);
    }

    std::int64_t total = 0;
    for (const auto& f : files) total += f.fileSize;
    const std::string sourcePath = files.empty() ? std::string("unknown") : files.front().sourceURL.parent_path().string();
    const std::optional<std::string> sessionCameraID = camera ? std::optional(camera->id) : std::nullopt;

    Summary summary;
    summary.sessionID = database_->startSession(sessionCameraID, sourcePath);

    std::vector<ImportDatabase::ImportRecord> pending;
    std::int64_t bytesDone = 0;
    bool stopped = false;
    const auto fileCount = static_cast<std::int64_t>(files.size());

    auto writePending = [&] {
        database_->recordImports(pending);
        pending.clear();
    };

    try {
        for (const auto& file : files) {
            if (stop.stop_requested()) {
                stopped = true;
                break;
            }
            if (control) {
                if (control->isPaused() && !pending.empty()) writePending();
                if (!control->checkpoint()) {
                    stopped = true;
                    break;
                }
            }
            Progress progress{static_cast<std::int64_t>(summary.results.size()) + 1, fileCount, file.fileName,
                              bytesDone, total};
            if (onProgress) onProgress(progress);
            if (&file != &files.back()) VerifiedCopy::prefetch((&file + 1)->sourceURL);
            std::function<void(std::int64_t)> onBytes;
            if (onProgress)
                onBytes = [&](std::int64_t n) {
                    progress.bytesCopied = bytesDone + n;
                    onProgress(progress);
                };

            FileResult result{file, {}, false, false, std::nullopt};
            try {
                CopyOutcome outcome = copyAndVerify(file, DestinationPathBuilder::cameraName(file, camera),
                                                    destinationRoots, onBytes, stop, state);
                pending.push_back({file, outcome.digest, file.cameraID ? file.cameraID : sessionCameraID, outcome.paths});
                if (pending.size() >= batchSize) writePending();
                result.destinationPaths = std::move(outcome.paths);
                result.verified = true;
                result.skipped = !outcome.wroteNewCopy;
            } catch (const Cancelled&) {
                stopped = true;
                break;
            } catch (const std::exception& e) {
                result.error = errorDescription(e);
            }
            bytesDone += file.fileSize;
            const bool succeeded = !result.error;
            summary.results.push_back(std::move(result));
            if (succeeded && onFileComplete) onFileComplete(file);
        }
        writePending();
        const std::string status = stopped ? kCancelled : summary.failed().empty() ? kCompleted : kCompletedWithErrors;
        database_->finishSession(summary.sessionID, static_cast<std::int64_t>(summary.copied().size()),
                                 summary.totalBytesCopied(), status);
    } catch (...) {
        // The run ends with the failure, but the copies it made keep their records and its session
        // is not left "running", as far as the database allows.
        try {
            if (!pending.empty()) database_->recordImports(pending);
        } catch (...) {
        }
        try {
            database_->finishSession(summary.sessionID, static_cast<std::int64_t>(summary.copied().size()),
                                     summary.totalBytesCopied(), stopped ? kCancelled : kCompletedWithErrors);
        } catch (...) {
        }
        throw;
    }
    return summary;
}

} // namespace vesk
