#pragma once
// What a re-organise run would do (the preview) and what it did (the result). Made by the
// re-organise engine, shown by the organise screen.

#include "core/records/ImportRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

// The preview. It compares sizes only; the run compares content.
struct ReorganizePlan {
    std::int64_t fileCount = 0;
    std::int64_t totalBytes = 0;
    std::int64_t alreadyInPlace = 0; // at their place, or an item of the same size is there
    std::int64_t toRelocate = 0;     // nothing at their place
    std::int64_t collisions = 0;     // an item of another size at their place
    std::int64_t availableBytes = 0; // free space of the library root's volume
    std::int64_t largestFileBytes = 0;

    bool nothingToDo() const { return toRelocate == 0 && collisions == 0; }
    // Only the largest single file is compared with the free space.
    bool fits() const { return availableBytes >= largestFileBytes; }
    friend bool operator==(const ReorganizePlan&, const ReorganizePlan&) = default;
};

struct ReorganizeResult {
    std::int64_t relocated = 0;        // newly placed, by move or copy
    std::int64_t alreadyInPlace = 0;   // the very file or identical content at its place
    std::int64_t bytesRelocated = 0;
    std::int64_t deletedOriginals = 0; // sources no longer at their old place
    std::vector<std::string> failures; // "<file name>: <description>"
    std::int64_t leftForNextPlan = 0;  // found in the folders after the confirmed plan was made: untouched
    // For the library's index: the digest of each file the run copied or found present by content,
    // below the library root.
    std::vector<FileDigest> digests;
    // Files of the library the run moved or renamed within it, for their digests to follow them.
    std::vector<FileMove> moves;
    friend bool operator==(const ReorganizeResult&, const ReorganizeResult&) = default;
};

// Why a re-organise has no plan or cannot start, or why its run failed: what happened, with the
// system's own text or the folder and library it concerns. The organise screen says it in a
// sentence.
struct ReorganizeProblem {
    enum class Kind {
        noInput,            // no source folder listed, or no mounted library chosen
        folderHoldsLibrary, // the listed folder at path contains the library named library
        blocked,            // another job holds the library: detail says which
        folderNotConnected, // the drive of every listed folder (path: the first) is not connected
        failed,             // detail: the system's text
    };
    Kind kind = Kind::failed;
    std::string detail{};
    std::string path{};
    std::string library{};
    friend bool operator==(const ReorganizeProblem&, const ReorganizeProblem&) = default;
};

// Why a confirmed layout change was refused: a running import, backup or re-organise uses one of
// the libraries whose files it would move.
enum class RelayoutRefusal { librariesInUse };

} // namespace vesk
