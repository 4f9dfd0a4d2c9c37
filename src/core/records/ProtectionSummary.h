#pragma once
// How much of the libraries' indexed files another drive also holds: the backup coverage Home
// shows. Counted per file from the index's rows: a file is protected when a library on another
// drive holds a copy of it as CopyMatch judges two rows (the same digest; for rows that never had
// one, the same name, size and capture time within the coarser drive's step). A file whose digest
// was dropped is at risk until a job reads it. Libraries that are not mounted count with their
// stored index, so unplugging a drive never raises the figure.
#include "core/records/CopyMatch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

struct ProtectionSummary {
    std::int64_t totalFiles = 0;  // every indexed file of every library, mounted or not
    std::int64_t atRiskFiles = 0; // files no library on another drive holds
    bool singleLibrary = false;   // fewer than two drives hold an index

    // What is compared of an indexed file.
    struct File {
        std::string name; // the file's name, without its folders
        std::int64_t size = 0;
        // Capture time in whole Unix seconds; none when the index has none (an older row): such a
        // file matches by its digest alone.
        std::optional<std::int64_t> captured;
        std::optional<std::string> digest; // SHA-256 of the content, lower-case hexadecimal
        // Its content was read once and is unknown now: its digest was dropped when the file was
        // seen to change, or its copy failed its read-back or was never read back. Its name, size
        // and time vouch for nothing, nor does a digest it carries.
        bool dropped = false;
    };
    // One library's input: the drive it lies on and its indexed files.
    struct Library {
        std::string drive; // empty: a drive of its own
        std::vector<File> files;
        // The drive's time resolution in seconds: 2 on FAT, whose copies may lie a second off.
        int timeStep = 1;
    };

    // None while no library holds an indexed file.
    static std::optional<ProtectionSummary> of(const std::vector<Library>& libraries);

    friend bool operator==(const ProtectionSummary&, const ProtectionSummary&) = default;
};

} // namespace vesk
