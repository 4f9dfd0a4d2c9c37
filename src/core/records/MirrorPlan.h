#pragma once
// What a backup would copy: per target, the source files it lacks and their size, against the free
// space of its drive. Made by the mirror engine, shown by the backup screen.

#include "core/records/ImportRecords.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vesk {

// The backup preview.
struct MirrorPlan {
    struct TargetPlan {
        std::filesystem::path targetRoot; // as passed
        std::int64_t filesToCopy = 0;     // source files with nothing at their path here
        std::int64_t bytesToCopy = 0;
        std::int64_t availableBytes = 0;  // free space of the root's volume
        // Source files with another file at their path here (another size, or other content by
        // the digests both indexes hold), relative to the roots: the mirror never overwrites it,
        // so they have no copy here.
        std::vector<std::string> conflicts{};
        // Source files with a file of their size at their path here that the copy rule (CopyMatch)
        // cannot call theirs or another's (a digest dropped since it was read, or neither digests
        // nor name, size and capture time to go by): the run reads both once to tell.
        std::int64_t filesToCheck = 0;
        std::int64_t bytesToCheck = 0;
        // False where the volume reports no size at all (0 total, as some FUSE drivers do): its
        // free space is unknown, so the run goes ahead and fails where the drive fills.
        bool spaceKnown = true;

        bool fits() const { return !spaceKnown || availableBytes >= bytesToCopy; }
        friend bool operator==(const TargetPlan&, const TargetPlan&) = default;
    };

    std::int64_t sourceFileCount = 0;
    std::int64_t sourceTotalBytes = 0;
    std::vector<TargetPlan> targets; // in the order the roots were given
    // Folders below the source that could not be listed (paths relative to the source root):
    // their files are in none of the counts, so the plan is incomplete while any exist.
    std::vector<std::string> unreadableFolders;
    // For the libraries' indexes, by root as given: the facts of each file the plan found
    // otherwise than its index's row says (no digest: nothing was read).
    DigestsByRoot seen;

    // Every source file is known to have its copy on every target (also with no targets): none
    // to copy, none to check, no conflict, and every folder of the source could be listed. Bytes
    // are not tested.
    bool nothingToCopy() const;
    friend bool operator==(const MirrorPlan&, const MirrorPlan&) = default;
};

// Why a backup has no plan or cannot start, or why its run failed: what happened, with the
// system's own text or the folders it concerns. The back-up screen says it in a sentence.
struct MirrorProblem {
    enum class Kind {
        noSource,           // no mounted source library is chosen
        noTarget,           // no mounted target is chosen
        targetInsideSource, // path lies inside holder (the source)
        sourceInsideTarget, // path (the source) lies inside holder
        blocked,            // another job holds one of the libraries: detail says which
        failed,             // detail: the system's text
        // The source and a target lie in different folder layouts (a layout change has not
        // reached one of them): a mirror would build a second folder tree. libraries names those
        // still in an earlier layout than the current one.
        layoutBehind,
        // A target's drive takes no writes of the application's (WriteRefusal): detail says which
        // and what to do.
        writesRefused,
    };
    Kind kind = Kind::failed;
    std::string detail{};
    std::string path{};
    std::string holder{};
    std::vector<std::string> libraries{};
    friend bool operator==(const MirrorProblem&, const MirrorProblem&) = default;
};

} // namespace vesk
