#pragma once
// The rows of the import database: import sessions, per-day totals, per-file index rows and the
// calendar's life events.

#include "core/base/Date.h"
#include "core/base/PackedOptional.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

// One import run.
struct ImportSessionRecord {
    std::int64_t id = 0;
    Date startedAt{};
    std::optional<Date> finishedAt;      // none while running, or for a run that never closed
    std::optional<std::string> cameraID;
    std::string sourcePath;
    std::int64_t fileCount = 0;          // files with a copy written (sidecars apart); 0 until closed
    std::int64_t totalBytes = 0;         // 0 until closed
    std::string status;                  // "running", then whatever the import engine gives;
                                         // "interrupted" when its process ended without closing it
    std::int64_t staysOnCard = 0;        // files the run left on the card alone
    std::string staysOnCardKinds;        // what they are: "CR2 ×10, INSP ×2"
    std::int64_t leftOut = 0;            // new files left unticked, also left on the card alone
    std::string leftOutNames;            // their names: "IMG_0202.JPG, IMG_0203.JPG"
    std::int64_t notCopied = 0;          // new files the run was to copy but did not reach (a cancel)
    std::string notCopiedNames;          // their names, as above
    std::int64_t sidecarCount = 0;       // sidecars with a copy written; 0 until closed
    std::int64_t unchecked = 0;          // files the review took for already there that the run was
                                         // to prove there but did not reach (a cancel)
    std::string uncheckedNames;          // their names, as above

    friend bool operator==(const ImportSessionRecord&, const ImportSessionRecord&) = default;
};

// The totals of one capture day of one library, or of all libraries.
struct DayStat {
    Date day{};                 // calendar day (CalendarDay.h)
    std::int64_t fileCount = 0; // sidecars included
    std::int64_t totalBytes = 0;
    std::int64_t shotCount = 0; // tiles after pairing RAW files with same-named stills

    DayStat() = default;
    // Without a shot count every file counts as one shot.
    DayStat(Date day, std::int64_t fileCount, std::int64_t totalBytes,
            std::optional<std::int64_t> shotCount = std::nullopt)
        : day(day), fileCount(fileCount), totalBytes(totalBytes), shotCount(shotCount.value_or(fileCount)) {}

    friend bool operator==(const DayStat&, const DayStat&) = default;
};

// One media file of a library index.
struct IndexedFile {
    std::string libraryRoot; // as the caller gives it
    std::string relPath;     // folder names and file name joined by "/"
    Date day{};              // capture day, a calendar day (CalendarDay.h)
    std::int64_t size = 0;
    // Packed optionals: a first index holds every row at once.
    OptionalText sha256;
    OptionalText cameraID;
    // Capture time in whole seconds; none in rows indexed before it was kept.
    OptionalTime captured;
    // The file as the walk found it: its modification time in nanoseconds since 1970, its inode
    // number and its change time in nanoseconds; 0 where unknown (rows indexed before they were
    // kept). A digest stands for the file while these and its size are unchanged
    // (FileDigest::standsFor).
    std::int64_t modified = 0;
    std::int64_t inode = 0;
    std::int64_t changed = 0;

    IndexedFile() = default;
    IndexedFile(std::string libraryRoot, std::string relPath, Date day, std::int64_t size,
                std::optional<std::string> sha256 = std::nullopt, std::optional<std::string> cameraID = std::nullopt,
                std::optional<Date> captured = std::nullopt)
        : libraryRoot(std::move(libraryRoot)), relPath(std::move(relPath)), day(day), size(size),
          sha256(std::move(sha256)), cameraID(std::move(cameraID)), captured(captured) {}

    // The file's path: the root with relPath appended.
    std::filesystem::path url() const { return urlOf(libraryRoot, relPath); }
    // relPath stays below the root even when it starts with "/".
    static std::filesystem::path urlOf(std::string_view libraryRoot, std::string_view relPath);
    // A library folder as the index keys it: without trailing "/".
    static std::string rootKey(std::string_view folder);

    friend bool operator==(const IndexedFile&, const IndexedFile&) = default;
};
static_assert(sizeof(IndexedFile) <= 176, "a first index holds one per file");

// The digest of a library file that a job wrote or read in full, with the facts the file had
// then: the index takes it for the file found at relPath while it is that file, unchanged
// (standsFor). Without a digest, what a job saw of a file it only looked at.
struct FileDigest {
    std::string relPath;       // below the library root, joined by "/"
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since 1970
    std::int64_t inode = 0;
    std::string sha256;        // lower-case hexadecimal; empty for a file only looked at
    std::int64_t changed = 0;  // change time, nanoseconds since 1970; 0 where unknown

    // Whether a digest taken with these facts still holds for the file found at the same path
    // with the facts `now`: same size and modification time, and where the drive keeps inode
    // numbers across mounts also the same inode and change time (a same-size rewrite in place
    // with its time set back changes the change time). Where it numbers files anew at each mount
    // (FUSE FAT and exFAT drivers) path, size and modification time decide. A change time of 0
    // (facts taken before it was kept) is not compared; a modification time of 0 matches nothing.
    bool standsFor(const FileDigest& now, bool stableInodes) const {
        if (modified == 0 || size != now.size || modified != now.modified) return false;
        if (!stableInodes) return true;
        return inode != 0 && inode == now.inode && (changed == 0 || now.changed == 0 || changed == now.changed);
    }

    friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

// A library file a job moved or renamed within its library: the digest the index knows for the
// file as it was before goes to its new path, under the facts it has there.
struct FileMove {
    FileDigest before; // path and facts before the move (no digest)
    FileDigest after;  // path and facts after it (no digest)

    friend bool operator==(const FileMove&, const FileMove&) = default;
};

// Digests for the indexes of several libraries, by library root as the job was given it.
using DigestsByRoot = std::map<std::string, std::vector<FileDigest>>;
// Moves within several libraries, by library root as the job was given it.
using MovesByRoot = std::map<std::string, std::vector<FileMove>>;

// A copy a run wrote under a photo's name that failed its check afterwards (the drive changed it
// once written): the run's own file, not a user's. The next run may replace it while the file at
// the path is still this one; the index holds no digest for it meanwhile.
struct FailedCopy {
    std::string relPath;       // below the root, joined by "/"
    std::int64_t size = 0;     // the facts of the file left there
    std::int64_t modified = 0; // nanoseconds since 1970
    std::int64_t inode = 0;
    std::string readSha256;    // what the failing read found; empty when it could not be read
    std::int64_t recordedAt = 0; // seconds since 1970, when the run found it
    // Recorded before a run published the copy (on a drive whose driver may write into a file
    // published over a reservation), with the facts it is to have; cleared once the copy is read
    // back. One that stays is a copy a killed run never read back: the next run reads it.
    bool pending = false;

    // The step within which a pending copy's time is matched: its time was foreseen from the
    // source, and the drives that take such records (FAT through FUSE) keep two-second steps.
    static constexpr std::int64_t kPendingTimeStepNs = 2'000'000'000;

    // Whether the file found at the path with the facts `now` (its digest unused) is still this
    // copy: the same size and time and, where the drive keeps inode numbers, the same inode. A
    // pending copy's inode is not known: its time is matched within the drive's step instead.
    bool stillThere(const FileDigest& now, bool stableInodes) const {
        if (modified == 0 || size != now.size) return false;
        if (pending) return now.modified > modified - kPendingTimeStepNs && now.modified < modified + kPendingTimeStepNs;
        if (modified != now.modified) return false;
        return !stableInodes || (inode != 0 && inode == now.inode);
    }

    friend bool operator==(const FailedCopy&, const FailedCopy&) = default;
};
// Failed copies by root as the job was given it.
using FailedCopiesByRoot = std::map<std::string, std::vector<FailedCopy>>;

// A named span of calendar days; identified by id.
struct LibraryEvent {
    std::int64_t id = 0;
    std::string name;
    Date startDate{};      // first day, a calendar day (CalendarDay.h)
    Date endDate{};        // last day, likewise
    std::string colorHex;  // "#" and six hexadecimal digits, not validated

    // Whether the date `moment` falls on in local time lies within the first to the last day.
    bool covers(Date moment) const;

    friend bool operator==(const LibraryEvent&, const LibraryEvent&) = default;
};

} // namespace vesk
