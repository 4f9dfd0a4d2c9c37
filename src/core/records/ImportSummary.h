#pragma once
// What an import run did with each file, and its totals: made by the import engine, read by the
// import workflow and its report.

#include "core/records/ScannedFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

struct ImportFileResult {
    struct DestinationFailure {
        std::filesystem::path root;
        std::string error;
        friend bool operator==(const DestinationFailure&, const DestinationFailure&) = default;
    };
    ScannedFile file;
    // One per root that holds the file; empty when it failed everywhere.
    std::vector<std::string> destinationPaths;
    bool verified = false;                     // true when some root holds it (also without read-back)
    bool skipped = false;                      // held without writing a new copy anywhere
    std::optional<std::string> error;          // the failure's description, naming the root(s) that failed
    std::vector<DestinationFailure> failedDestinations; // roots where this file failed; the other roots hold it
    // Of destinationPaths, the copies this run wrote; the others held the same content already.
    std::vector<std::string> writtenPaths;

    // What the run did with the file at one library root.
    enum class AtRoot { notReached, copied, copiedUnderFreeName, alreadyThere, failed };
    AtRoot at(const std::filesystem::path& root) const;
    // The copies this run wrote: writtenPaths, or, from a summary that does not name them, every
    // path of a file that was not skipped.
    std::vector<std::string> written() const;
    friend bool operator==(const ImportFileResult&, const ImportFileResult&) = default;
};

struct ImportSummary {
    std::int64_t sessionID = 0;
    std::vector<ImportFileResult> results; // in list order; files the run did not reach have none
    // Files whose copies were written (or found) but not yet read back by their names when the run
    // ended: they have no result, and nothing proved them in the libraries.
    std::vector<ScannedFile> unread;
    // Copies the library drives changed after they were written (named among the failures): such
    // a drive may be damaged and should be checked.
    std::int64_t changedAfterWritten = 0;
    // Folders of the libraries (full paths) where an entry of the run's own hidden files was left
    // broken by the drive: it may be damaged and should be checked.
    std::vector<std::string> damagedFolders;

    std::vector<ImportFileResult> copied() const;  // verified and not skipped
    std::vector<ImportFileResult> skipped() const; // held everywhere already, failed nowhere
    std::vector<ImportFileResult> failed() const;  // with an error
    std::int64_t totalBytesCopied() const;   // fileSize summed over copied()
};

} // namespace vesk
