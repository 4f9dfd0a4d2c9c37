#pragma once
// The library indexer: walks one library folder and produces its index by capture day, listing
// again only the folders whose modification time changed since the previous run.
// It owns nothing and stores nothing; the caller keeps the previous run's folder times and files.

#include "core/base/Date.h"
#include "core/platform/VolumeIdentity.h"
#include "core/records/ImportRecords.h"
#include "core/records/PathTemplate.h"
#include "core/store/ImportDatabase.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vesk {

class LibraryIndexer {
public:
    struct Result {
        std::vector<DayStat> days;                                  // ascending by day
        std::map<Date, std::vector<std::filesystem::path>> filesByDay; // in the order of files
        std::vector<IndexedFile> files;                             // walk order
        // Relative folder path ("" for the root) to its modification time, whole milliseconds.
        // A folder is recorded only when it and everything below it was read in full. A folder
        // whose time is too recent to vouch for its listing, or whose listing was refused, is
        // recorded with listAgainTime(), so the next run lists it again.
        std::map<std::string, Date> dirMTimes;
        // False when a folder could not be read (other than refused by permission) or the run was
        // cancelled: the result then lacks files the library has, and must not replace a stored
        // index.
        bool complete = true;
        // Media files whose facts could not be read (relative paths, walk order): they have no
        // row, and their folders are recorded with listAgainTime(), so the next run tries them
        // again. The rest of the result still counts as complete.
        std::vector<std::string> unreadable;
        // What the run took the library's drive to keep (LibraryIndexer::drive): whether its
        // inode numbers identify files across mounts, and whether folder times were relied on.
        DriveFacts drive;
        // Folders whose listing was refused by permission (a root-owned lost+found): their files
        // are left out and the rest of the result still counts as complete.
        std::vector<std::string> refused;
        // True when the run listed no folder and found none gone, so the previous index stands.
        bool unchanged = false;
        // What differs from the previous run, for ImportDatabase::replaceIndex: every row when
        // there were no prior folder times, else the listed and vanished folders and their days.
        ImportDatabase::IndexScope scope;

        bool operator==(const Result&) const = default;
    };

    // A folder time no folder has, recorded for folders that must be listed again next time.
    static Date listAgainTime();

    // What the library's drive keeps; none: read from the mount table when a run starts. On a
    // drive that does not keep folder times every folder is listed on every run.
    std::optional<DriveFacts> drive;

    // The zone the stored rows were read through (ImportDatabase::libraryZone). On a drive that
    // keeps local times read now through another zone, the files decide whether the drive moved:
    // where it did, files found moved by exactly the difference keep their stored digests; none:
    // no digest is carried across such a move.
    std::optional<ZoneOffsets> priorZone;

    // Lists every folder and looks at every file, also in folders whose time is unchanged (a
    // file rewritten in place leaves its folder's time alone), as a user's own refresh does.
    // update compares such a folder's files with their stored rows and replaces only those of
    // folders that differ.
    bool lookAtEveryFile = false;

    // Indexes the library at root. Folders whose time equals their time in priorMTimes are not
    // listed (on a drive that keeps folder times): their files are taken over from priorFiles unchanged and only their known subfolders
    // are visited. A folder modified within 2 seconds of the run's start is always listed, since a
    // file added in that instant may be missing from the listing without moving the folder's time.
    // Days come from the folder names under layout, else from the file's capture date. Throws
    // VeskError::sourceNotReadable(root as given) when root is not an existing folder;
    // cancellation returns what was gathered, marked incomplete.
    Result index(const std::filesystem::path& root, const PathTemplate& layout,
                 const std::map<std::string, Date>& priorMTimes, const std::vector<IndexedFile>& priorFiles,
                 std::stop_token stop = {}) const;

    // The stored files of a library, read only as far as a run needs them
    // (ImportDatabase::indexedFilesIn and indexedFilesOn).
    struct StoredFiles {
        std::function<std::vector<IndexedFile>(const std::vector<std::string>& folders)> inFolders;
        std::function<std::vector<IndexedFile>(const std::vector<Date>& days)> onDays;
    };

    // The same run as index, giving what changed for ImportDatabase::replaceIndex(..., scope)
    // and reading stored files only where the run changed something. Unchanged: nothing is read
    // and files, filesByDay and days stay empty (the stored index stands). Without prior folder
    // times: every file and day. Otherwise files holds the listed folders' files and days the
    // totals of the days in scope (a day left without files is absent). filesByDay stays empty.
    // Stored as: if (r.complete && !r.unchanged) db.replaceIndex(root, r.files, r.dirMTimes,
    // r.days, r.scope) — with no other walk's write to that root between reading its folder
    // times and this one, since the scope is relative to what was read, and with
    // r.scope.sightsRead set to db.jobSights(root) as read before this run, so what jobs record
    // meanwhile is kept. The files carry an empty libraryRoot: replaceIndex stores them under the
    // root it is given.
    Result update(const std::filesystem::path& root, const PathTemplate& layout,
                  const std::map<std::string, Date>& priorMTimes, const StoredFiles& stored,
                  std::stop_token stop = {}) const;
};

} // namespace vesk
