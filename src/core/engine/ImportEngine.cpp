#include "core/engine/ImportEngine.h"

#include "core/base/Cancellation.h"
#include "core/engine/ChunkPipeline.h"
#include "core/platform/FileDates.h"
#include "core/engine/FileHashing.h"
#include "core/store/ImportDatabase.h"
#include "core/engine/PauseController.h"
#include "core/base/Uuid.h"
#include "core/engine/VerifiedCopy.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace vesk {

namespace stdfs = std::filesystem;

// What one run keeps between files.
struct ImportEngine::RunState {
    std::vector<dev_t> rootDevices;       // each root's volume when the run started
    std::set<stdfs::path> cleanedFolders; // stale temporaries already removed this run
    std::optional<VerifiedCopy::HashedPrefix> prefix; // of the file about to be copied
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

// The longest file name most file systems take, in bytes.
constexpr std::size_t kNameMax = 255;

// name's stem followed by suffix and name's extension, the stem cut short at a UTF-8 character
// boundary where the whole would not fit kNameMax bytes.
std::string withSuffix(const std::string& name, const std::string& suffix) {
    const std::string ext = fs::pathExtension(std::string_view(name));
    std::string stem = fs::stem(name);
    const std::string tail = suffix + (ext.empty() ? "" : "." + ext);
    if (stem.size() + tail.size() > kNameMax) {
        std::size_t keep = tail.size() < kNameMax ? kNameMax - tail.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
        stem.resize(keep);
    }
    return stem + tail;
}

// The last resort of the free-name rule: the stem, "-", a new UUID and the extension.
stdfs::path uniquePath(const stdfs::path& taken) {
    return taken.parent_path() / withSuffix(taken.filename().native(), "-" + Uuid::random().toString());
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

// An earlier import may have put this very content under one of the free names beside the taken
// one ("stem (n).ext"): then it is present there and no further copy is made. Sizes are compared
// before anything is hashed.
std::optional<stdfs::path> ImportEngine::presentUnderFreeName(const stdfs::path& taken, std::int64_t size,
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
        if (digestOf(path, {}) == digest) return path;
    }
    return std::nullopt;
}

ImportEngine::CopyOutcome ImportEngine::copyAndVerify(const ScannedFile& file, const std::string& cameraName,
                                                      const std::vector<stdfs::path>& roots,
                                                      const std::function<void(std::int64_t)>& onBytes,
                                                      std::stop_token stop, RunState& state,
                                                      const std::function<void()>& afterFirstRead) const {
    CopyOutcome outcome;
    // A failure at one root fails the file there only; the other roots go on.
    auto failAt = [&](std::size_t root, const std::string& error) { outcome.failures.push_back({roots[root], error}); };
    struct Place {
        std::size_t root;
        stdfs::path path;
    };

    // Where the file goes under each root, and whether something is already there.
    std::vector<Place> fresh, existing;
    for (std::size_t r = 0; r < roots.size(); ++r) {
        const auto& root = roots[r];
        try {
            // A library drive that went away must not turn into folders on whatever disk now
            // holds its mount point.
            const auto rootFacts = fs::stat(root, true);
            if (!rootFacts || !rootFacts->isDirectory || rootFacts->device != state.rootDevices[r])
                throw VeskError::destinationNotWritable(root.string());
            stdfs::path destination = pathBuilder_.path(file, cameraName, root);
            const stdfs::path folder = destination.parent_path();
            std::error_code ec;
            stdfs::create_directories(folder, ec);
            if (ec) throw std::system_error(ec, "Cannot create folder " + folder.string());
            if (state.cleanedFolders.insert(folder).second) VerifiedCopy::removeStaleTemporaries(folder);
            (somethingAt(destination) ? existing : fresh).push_back({r, std::move(destination)});
        } catch (const std::exception& e) {
            failAt(r, errorDescription(e));
        }
    }

    // Every root failed already: the source is not read for nothing.
    if (fresh.empty() && existing.empty() && !outcome.failures.empty()) return outcome;

    // First read: the source to every fresh destination (or only hashed when there is none). A
    // destination that fails drops out and the source is read again for the others; progress
    // does not go back meanwhile.
    VerifiedCopy::Staged first;
    std::int64_t shown = 0;
    const std::function<void(std::int64_t)> onNewBytes = [&](std::int64_t n) {
        if (n <= shown) return;
        shown = n;
        if (onBytes) onBytes(n);
    };
    for (std::optional<VerifiedCopy::HashedPrefix> prefix = std::move(state.prefix);;) {
        std::vector<stdfs::path> paths;
        for (const auto& place : fresh) paths.push_back(place.path);
        try {
            first = VerifiedCopy::stage(file.sourceURL, paths, onNewBytes, stop, std::move(prefix), verify_);
            break;
        } catch (const Cancelled&) {
            throw;
        } catch (const VerifiedCopy::DestinationError& e) {
            const Place failed = fresh[e.index()];
            failAt(failed.root, VeskError::copyFailed(file.fileName, failed.path.string(), e.what()).description());
            fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(e.index()));
            prefix.reset();
        } catch (const VeskError&) {
            throw; // the source changed while it was read
        } catch (const std::exception& e) {
            throw VeskError::copyFailed(file.fileName, fresh.empty() ? "?" : fresh.front().path.string(),
                                        errorDescription(e));
        }
    }
    if (afterFirstRead) afterFirstRead();
    // From here on the file is finished even when a stop arrives: its bytes are read and written,
    // and a stop only ends the run before the next file. (A second copy under a free name is the
    // exception: it reads the source again, and a stop cuts it short.)
    std::vector<bool> good(fresh.size(), true);
    if (verify_)
        for (std::size_t i = 0; i < fresh.size(); ++i)
            if (first.readBackDigests[i] != first.digest) {
                failAt(fresh[i].root, VeskError::verificationFailed(file.fileName, fresh[i].path.string()).description());
                first.copies[i].discard();
                good[i] = false;
            }

    // Existing names: the same content counts as present, there or under one of the free names
    // an earlier import gave it; different content gets a second copy under a free name.
    enum class Found { present, clash, failed };
    std::vector<Found> found(existing.size(), Found::present);
    std::vector<std::optional<VerifiedCopy::StagedCopy>> clashes(existing.size());
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (digestOf(existing[i].path, {}) == first.digest) continue;
        if (auto earlier = presentUnderFreeName(existing[i].path, first.bytes, first.digest)) {
            existing[i].path = std::move(*earlier);
            continue;
        }
        const stdfs::path newPath = nextAvailablePath(existing[i].path);
        try {
            VerifiedCopy::Staged second;
            try {
                second = VerifiedCopy::stage(file.sourceURL, {newPath}, {}, stop);
            } catch (const VerifiedCopy::DestinationError& e) {
                std::rethrow_exception(e.cause());
            }
            const std::string check = verify_ ? second.copies.front().readBackDigest() : second.digest;
            if (second.digest != first.digest || check != first.digest)
                throw VeskError::verificationFailed(file.fileName, newPath.string());
            clashes[i] = std::move(second.copies.front());
            found[i] = Found::clash;
        } catch (const Cancelled&) {
            throw;
        } catch (const VeskError& e) {
            failAt(existing[i].root, e.description());
            found[i] = Found::failed;
        } catch (const std::exception& e) {
            failAt(existing[i].root, VeskError::copyFailed(file.fileName, newPath.string(), errorDescription(e)).description());
            found[i] = Found::failed;
        }
    }

    // Every copy is written and checked: now they appear under their names, dated.
    outcome.digest = first.digest;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (!good[i]) continue;
        auto& copy = first.copies[i];
        const stdfs::path& target = fresh[i].path;
        try {
            copy.applyDate(file.captureDate);
            if (copy.publish(target)) {
                outcome.paths.push_back(target.string());
                outcome.wroteNewCopy = true;
            } else if (digestOf(target, {}) == first.digest) {
                // The same content arrived under that name meanwhile.
                copy.discard();
                FileDates::apply(file.captureDate, target);
                outcome.paths.push_back(target.string());
            } else if (auto earlier = presentUnderFreeName(target, first.bytes, first.digest)) {
                copy.discard();
                FileDates::apply(file.captureDate, *earlier);
                outcome.paths.push_back(earlier->string());
            } else {
                outcome.paths.push_back(publishUnderFreeName(copy, target).string());
                outcome.wroteNewCopy = true;
            }
        } catch (const std::exception& e) {
            failAt(fresh[i].root, VeskError::copyFailed(file.fileName, target.string(), errorDescription(e)).description());
        }
    }
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (found[i] == Found::failed) continue;
        if (found[i] == Found::present) {
            FileDates::apply(file.captureDate, existing[i].path);
            outcome.paths.push_back(existing[i].path.string());
            continue;
        }
        try {
            clashes[i]->applyDate(file.captureDate);
            outcome.paths.push_back(publishUnderFreeName(*clashes[i], existing[i].path).string());
            outcome.wroteNewCopy = true;
        } catch (const VeskError& e) {
            failAt(existing[i].root, e.description());
        } catch (const std::exception& e) {
            failAt(existing[i].root,
                   VeskError::copyFailed(file.fileName, existing[i].path.string(), errorDescription(e)).description());
        }
    }
    // Failures in root order, whichever step met them.
    std::stable_sort(outcome.failures.begin(), outcome.failures.end(), [&](const auto& a, const auto& b) {
        auto at = [&](const stdfs::path& root) { return std::find(roots.begin(), roots.end(), root) - roots.begin(); };
        return at(a.root) < at(b.root);
    });
    return outcome;
}

ImportEngine::Summary ImportEngine::run(const std::vector<ScannedFile>& files,
                                        const std::optional<CameraProfile>& camera,
                                        const std::vector<stdfs::path>& destinationRoots, PauseController* control,
                                        const std::function<void(const Progress&)>& onProgress,
                                        const std::function<void(const ScannedFile&)>& onFileComplete,
                                        std::stop_token stop) {
    const ChunkPipeline::IdleBuffersRelease releaseBuffers;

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
    std::int64_t copiedFiles = 0, copiedBytes = 0; // as the session counts them
    bool stopped = false;
    const auto fileCount = static_cast<std::int64_t>(files.size());
    Date lastWrite = clock_->now();

    // The session's counts go with every write, so a run that never closes it still tells them.
    auto writePending = [&](std::int64_t files, std::int64_t bytes) {
        database_->recordImports(pending, summary.sessionID, files, bytes);
        pending.clear();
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
            writePending(copiedFiles, copiedBytes);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            lastWrite = clock_->now(); // tried: the next attempt comes at the next interval
        }
    };

    // The next file's beginning is hashed while this one is read back (verified runs).
    std::optional<VerifiedCopy::HashAhead> ahead;

    try {
        for (std::size_t index = 0; index < files.size(); ++index) {
            const ScannedFile& file = files[index];
            const ScannedFile* next = index + 1 < files.size() ? &files[index + 1] : nullptr;
            if (ahead) {
                if (ahead->file() == file.sourceURL) state.prefix = ahead->finish();
                ahead.reset();
            }
            if (stop.stop_requested()) {
                stopped = true;
                break;
            }
            if (control) {
                if (control->isPaused() && !pending.empty()) writePending(copiedFiles, copiedBytes);
                if (!control->checkpoint()) {
                    stopped = true;
                    break;
                }
            }
            Progress progress{static_cast<std::int64_t>(summary.results.size()) + 1, fileCount, file.fileName,
                              bytesDone, total};
            if (onProgress) onProgress(progress);
            if (next && !verify_) VerifiedCopy::prefetch(next->sourceURL);
            writeIfDueMidFile();
            const std::function<void(std::int64_t)> onBytes = [&](std::int64_t n) {
                if (onProgress) {
                    progress.bytesCopied = bytesDone + n;
                    onProgress(progress);
                }
                writeIfDueMidFile();
            };
            std::function<void()> afterFirstRead;
            if (next && verify_) afterFirstRead = [&] { ahead.emplace(next->sourceURL, hashAheadLimit); };

            FileResult result{file, {}, false, false, std::nullopt};
            try {
                CopyOutcome outcome = copyAndVerify(file, DestinationPathBuilder::cameraName(file, camera),
                                                    destinationRoots, onBytes, stop, state, afterFirstRead);
                if (!outcome.failures.empty()) {
                    std::string text;
                    for (const auto& f : outcome.failures) text += (text.empty() ? "" : "; ") + f.error;
                    result.error = std::move(text);
                    result.failedDestinations = std::move(outcome.failures);
                }
                // Held by some root (or by none when there is none): recorded and counted there.
                if (!outcome.paths.empty() || !result.error) {
                    pending.push_back({file, outcome.digest, file.cameraID ? file.cameraID : sessionCameraID, outcome.paths});
                    const std::int64_t filesNow = copiedFiles + (outcome.wroteNewCopy ? 1 : 0);
                    const std::int64_t bytesNow = copiedBytes + (outcome.wroteNewCopy ? file.fileSize : 0);
                    if (writeDue()) writePending(filesNow, bytesNow);
                    copiedFiles = filesNow;
                    copiedBytes = bytesNow;
                    result.destinationPaths = std::move(outcome.paths);
                    result.verified = true;
                    result.skipped = !outcome.wroteNewCopy;
                }
            } catch (const Cancelled&) {
                stopped = true;
                break;
            } catch (const std::exception& e) {
                result.error = errorDescription(e);
            }
            state.prefix.reset();
            bytesDone += file.fileSize;
            const bool succeeded = !result.error;
            summary.results.push_back(std::move(result));
            if (succeeded && onFileComplete) onFileComplete(file);
        }
        ahead.reset();
        if (!pending.empty()) writePending(copiedFiles, copiedBytes);
        const std::string status = stopped ? kCancelled : summary.failed().empty() ? kCompleted : kCompletedWithErrors;
        database_->finishSession(summary.sessionID, copiedFiles, copiedBytes, status);
    } catch (...) {
        ahead.reset();
        // The run ends with the failure, but the copies it made keep their records and its session
        // is not left "running", as far as the database allows.
        try {
            if (!pending.empty()) database_->recordImports(pending);
        } catch (...) {
        }
        try {
            database_->finishSession(summary.sessionID, copiedFiles, copiedBytes,
                                     stopped ? kCancelled : kCompletedWithErrors);
        } catch (...) {
        }
        throw;
    }
    return summary;
}

} // namespace vesk
