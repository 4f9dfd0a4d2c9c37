#pragma once
// Copies scanned files into one or more libraries at once and records the run as one import
// session. Each file is read from the card once while its SHA-256 is computed, written to every
// library that lacks it and (with verify) read back from the medium before it appears under its
// real name. A library holding the same content under that name keeps it; one holding different
// content gets the new copy under the first free name, unless an earlier import already put the
// same content under one of those free names ("stem (n).ext"): then that copy counts. Nothing
// that existed is ever replaced. A stop ends the run between files; a file whose bytes are all
// written is finished first.

#include "core/base/Date.h"
#include "core/records/CameraProfile.h"
#include "core/records/DestinationPathBuilder.h"
#include "core/records/PathTemplate.h"
#include "core/records/ScannedFile.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vesk {

class ImportDatabase;
class PauseController;

class ImportEngine {
public:
    // Reported before each file and after every chunk of the file's first read.
    struct Progress {
        std::int64_t fileIndex = 0;   // from 1
        std::int64_t fileCount = 0;
        std::string currentFile;
        std::int64_t bytesCopied = 0; // sizes of the files before this one plus this one's bytes read
        std::int64_t totalBytes = 0;
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    struct FileResult {
        struct DestinationFailure { std::filesystem::path root; std::string error; friend bool operator==(const DestinationFailure&, const DestinationFailure&) = default; };
        ScannedFile file;
        std::vector<std::string> destinationPaths; // one per root after success; empty after a failure
        bool verified = false;                     // true after every success (also without read-back)
        bool skipped = false;                      // succeeded without writing a new copy anywhere
        std::optional<std::string> error;          // the failure's description
        std::vector<DestinationFailure> failedDestinations; // roots where this file failed; the other roots hold it
        friend bool operator==(const FileResult&, const FileResult&) = default;
    };

    struct Summary {
        std::int64_t sessionID = 0;
        std::vector<FileResult> results; // in list order; files the run did not reach have none

        std::vector<FileResult> copied() const;  // verified and not skipped
        std::vector<FileResult> skipped() const;
        std::vector<FileResult> failed() const;  // with an error
        std::int64_t totalBytesCopied() const;   // fileSize summed over copied()
    };

    // Pending history records are written after this many files, and at least this often, so a
    // killed run leaves little unrecorded.
    static constexpr std::size_t batchSize = 256;
    static constexpr std::chrono::milliseconds batchInterval{2000};
    // How far ahead of its copy a file's beginning is read and hashed while the file before it
    // is read back (verified runs only).
    static constexpr std::int64_t hashAheadLimit = 256 * 1024 * 1024;

    ImportEngine(ImportDatabase& database, PathTemplate pathTemplate, bool verify,
                 const Clock& clock = SystemClock::shared());

    // Imports files, in list order, into every root. Returns the summary also when cancelled
    // (through control or stop). Throws destinationNotWritable for a root that is not a writable
    // folder (nothing written), and the database's errors; a failure of one file is kept in its
    // result and the run goes on.
    Summary run(const std::vector<ScannedFile>& files, const std::optional<CameraProfile>& camera,
                const std::vector<std::filesystem::path>& destinationRoots, PauseController* control = nullptr,
                const std::function<void(const Progress&)>& onProgress = {},
                const std::function<void(const ScannedFile&)>& onFileComplete = {}, std::stop_token stop = {});

    // The first free name beside a taken one: "stem (n).ext" for n = 2...999, then
    // "stem-<UUID>.ext" (not tested).
    static std::filesystem::path nextAvailablePath(const std::filesystem::path& taken);
    // The nth candidate of that rule (2...999).
    static std::filesystem::path candidatePath(const std::filesystem::path& taken, int n);
    // Which candidate of that rule name is for the taken name (2...999), if any.
    static std::optional<int> candidateNumber(std::string_view takenName, std::string_view name);

    ImportDatabase& database() const { return *database_; }
    const DestinationPathBuilder& pathBuilder() const { return pathBuilder_; }
    bool verify() const { return verify_; }

private:
    struct RunState;
    struct CopyOutcome {
        std::vector<std::string> paths;
        std::string digest;
        bool wroteNewCopy = false;
    };
    CopyOutcome copyAndVerify(const ScannedFile& file, const std::string& cameraName,
                              const std::vector<std::filesystem::path>& roots,
                              const std::function<void(std::int64_t)>& onBytes, std::stop_token stop,
                              RunState& state, const std::function<void()>& afterFirstRead) const;

    ImportDatabase* database_;
    DestinationPathBuilder pathBuilder_;
    bool verify_;
    const Clock* clock_;
};

} // namespace vesk
