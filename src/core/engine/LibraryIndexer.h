#pragma once
// The library indexer: walks one library folder and produces its index by capture day, listing
// again only the folders whose modification time changed since the previous run.
// It owns nothing and stores nothing; the caller keeps the previous run's folder times and files.

#include "core/base/Date.h"
#include "core/records/ImportRecords.h"
#include "core/records/PathTemplate.h"

#include <filesystem>
#include <map>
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
        // A folder is recorded only when it and everything below it was read in full.
        std::map<std::string, Date> dirMTimes;
        // False when a folder or file could not be read or the run was cancelled: the result then
        // lacks files the library has, and must not replace a stored index.
        bool complete = true;

        bool operator==(const Result&) const = default;
    };

    // Indexes the library at root. Folders whose time equals their time in priorMTimes are not
    // listed: their files are taken over from priorFiles unchanged and only their known subfolders
    // are visited. Days come from the folder names under layout, else from the file's capture
    // date. Throws VeskError::sourceNotReadable(root as given) when root is not an existing folder;
    // cancellation returns what was gathered, marked incomplete.
    Result index(const std::filesystem::path& root, const PathTemplate& layout,
                 const std::map<std::string, Date>& priorMTimes, const std::vector<IndexedFile>& priorFiles,
                 std::stop_token stop = {}) const;
};

} // namespace vesk
