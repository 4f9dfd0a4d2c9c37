#pragma once
// The one local SQLite store ("imports.db"): the import history (sessions and every imported
// content by SHA-256 with the paths of its copies), the library index (per-day totals, per-file
// rows, folder modification times) and the calendar's life events.
//
// Safe to use from several threads at once: writes pass one at a time through the writer
// connection, reads run concurrently on up to five readers, each seeing the last commit before
// it began. Every operation is one transaction and passes SQLite's error on as DatabaseError.
// Times are stored as UTC text "yyyy-MM-dd HH:mm:ss.SSS"; days (capture days, event days) are
// calendar days, midnight UTC of their date (CalendarDay.h), in that form.

#include "core/base/Date.h"
#include "core/base/ZoneOffsets.h"
#include "core/records/ImportRecords.h"
#include "core/records/DigestTable.h"
#include "core/records/ProtectionSummary.h"
#include "core/records/ScannedFile.h"
#include "core/records/UnprovenCardFile.h"
#include "core/platform/ProcessIdentity.h"
#include "core/store/Sqlite.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

class ImportDatabase {
public:
    // One imported file to record.
    struct ImportRecord {
        ScannedFile file;                  // its fileName, fileSize and captureDate are stored
        std::string sha256;                // 64 lower-case hexadecimal characters
        std::optional<std::string> cameraID;
        std::vector<std::string> destinations; // full paths of the copies (may be empty)

        friend bool operator==(const ImportRecord&, const ImportRecord&) = default;
    };

    struct InMemory {};
    static constexpr InMemory inMemory{};

    // Opens (creating when missing) the database file and brings its schema up to date. The
    // folder must exist. Throws DatabaseError when it cannot be opened or a migration fails.
    explicit ImportDatabase(const std::filesystem::path& path, const Clock& clock = SystemClock::shared());
    // A new private, empty in-memory database with the same schema.
    explicit ImportDatabase(InMemory, const Clock& clock = SystemClock::shared());
    ImportDatabase(const ImportDatabase&) = delete;
    ImportDatabase& operator=(const ImportDatabase&) = delete;

    // The schema steps, in the order they are applied, each at most once in a file's life.
    static const std::vector<sqlite::Migration>& migrations();

    // ---- Import history

    // Opens a session as "running" now, owned by this process; returns its identifier.
    std::int64_t startSession(const std::optional<std::string>& cameraID, std::string_view sourcePath);
    // Closes a session now with its counts (files, and sidecars apart) and final status. An
    // unknown id changes nothing.
    void finishSession(std::int64_t id, std::int64_t fileCount, std::int64_t totalBytes, std::string_view status,
                       std::int64_t sidecarCount = 0);
    // Records a batch in one transaction: all of it or, on the first failure, none of it.
    void recordImports(const std::vector<ImportRecord>& records);
    // The same, also storing in that transaction the counts a running session has reached, so a
    // run that never closes its session (a killed process) leaves them behind.
    void recordImports(const std::vector<ImportRecord>& records, std::int64_t sessionID, std::int64_t fileCount,
                       std::int64_t totalBytes, std::int64_t sidecarCount = 0);
    // Notes the files a session's run left on its card alone: how many no import takes and of which
    // kinds, how many new files were left unticked and their names, how many it was to copy but did
    // not reach and their names, how many it was only to prove there and did not reach and their names.
    void noteStaysOnCard(std::int64_t id, std::int64_t count, std::string_view kinds, std::int64_t leftOut = 0,
                         std::string_view leftOutNames = {}, std::int64_t notCopied = 0,
                         std::string_view notCopiedNames = {}, std::int64_t unchecked = 0,
                         std::string_view uncheckedNames = {});
    // Closes every session still "running" whose process has ended as "interrupted" now, keeping the
    // counts it recorded. Each session records the process that opened it (id and start time); a
    // session whose process still runs (another copy of the application, this object's own) is
    // left alone, and one recorded before owners were kept counts as ended. For the application
    // to call when it opens the database. Returns how many were closed.
    std::int64_t closeAbandonedSessions();
    void recordImport(const ScannedFile& file, std::string_view sha256, const std::optional<std::string>& cameraID,
                      const std::vector<std::string>& destinations);
    // The newest sessions first.
    std::vector<ImportSessionRecord> recentSessions(std::int64_t limit);
    // Exact text comparison: the digest must be lower case like the recorded ones.
    bool isImported(std::string_view sha256);
    std::int64_t importedCount();

    // ---- Library index

    void replaceDayIndex(std::string_view root, const std::vector<DayStat>& days);
    std::vector<DayStat> dayIndex(std::string_view root);          // ascending by day
    std::vector<DayStat> dayIndexAllLibraries();                   // identical days summed
    // Counts as a write (jobSights): a walk that began before it writes nothing back.
    void clearDayIndex(std::string_view root);

    // Every row is stored under `root`, whatever libraryRoot the records carry.
    void replaceFiles(std::string_view root, const std::vector<IndexedFile>& files);
    // The files of one day in the given libraries; an empty list means every library.
    std::vector<std::filesystem::path> files(Date on, const std::vector<std::string>& roots);
    // The same with each file's capture time (none in a row indexed before it was kept).
    struct DayFile {
        std::filesystem::path url;
        std::optional<Date> captured;
        friend bool operator==(const DayFile&, const DayFile&) = default;
    };
    std::vector<DayFile> dayFiles(Date on, const std::vector<std::string>& roots);
    std::vector<IndexedFile> indexedFiles(std::string_view root);
    // The library's files lying directly in the given folders ("" for the root), and those of the
    // given days: what a partial re-index needs to read.
    std::vector<IndexedFile> indexedFilesIn(std::string_view root, const std::vector<std::string>& folders);
    std::vector<IndexedFile> indexedFilesOn(std::string_view root, const std::vector<Date>& days);
    // What jobs saw of library files: the row of each path takes the facts seen (size, times,
    // inode) with the digest read under them, or, for a file only looked at (an empty sha256),
    // drops its digest unless that still stands for the file seen (FileDigest::standsFor). A
    // row of that very file from a later look (a later change time) is left as it is. A digest
    // for a path the index has no row of yet waits for the walk that finds the file (a row
    // written later by replaceIndex takes it then); a look at such a file is dropped. In the same
    // write, each file a job moved within the library takes its row to its new path (nothing of it
    // stays at the old one), with the digest known for it at its old path (when that digest was
    // taken from that very file) under the facts it has after the move. Where the rows were read
    // under another application zone on a drive whose times a FUSE driver converts through its
    // daemon's zone, and no walk in this zone has decided whether the drive moved, a file seen at
    // its row's time or moved by exactly the zones' difference is in doubt: its row and digest
    // stay as they are, and a digest read waits aside under the facts read for the walk. A record
    // of a copy of the application's own (recordFailedCopies) at a moved file's old path goes with
    // it. The records of the paths in settledCopies go in that write too: a job that read back its
    // copy clears its pending record with the digest it read. Returns how many rows changed.
    std::int64_t recordDigests(std::string_view root, const std::vector<FileDigest>& digests,
                               const std::vector<FileMove>& moves = {},
                               const std::vector<std::string>& settledCopies = {});
    // The folders ("" for the root) of files a job read and recorded a digest for that the index
    // holds no row of: a walk lists them, whatever their times say.
    std::vector<std::string> foldersOfUnindexedReads(std::string_view root);
    // The digests known for the library's files (its rows' and those jobs recorded for files
    // the index has not yet found), each with the facts of the file it was taken from, and the
    // facts of its rows without a digest (DigestTable::outdated). While no walk has decided
    // whether such a drive moved with a change of zone (recordDigests), rows give their facts as
    // the drive reads them if it moved and no digest: to check.
    DigestTable knownDigests(std::string_view root);
    // The copies runs wrote under the library's paths that failed their check once written
    // (FailedCopy): recorded (each replacing an earlier record of its path, and dropping any
    // digest the index holds for the path), listed in path order, looked up, and cleared once
    // replaced or proved by a later read. isOwnFailedCopy tells whether the file found at a path
    // (relPath and facts, on a drive that keeps inode numbers or not: fs::keepsInodeNumbers) is
    // still such a copy, so its index row counts as holding no digest. A pending copy
    // (FailedCopy::pending) is recorded the same way before it is published, in one write for the
    // copies given, and leaves the index's digests alone; recording the path's copy as failed
    // later replaces it, and clearing it removes it.
    void recordFailedCopies(std::string_view root, const std::vector<FailedCopy>& copies);
    std::vector<FailedCopy> failedCopies(std::string_view root);
    std::optional<FailedCopy> ownFailedCopy(std::string_view root, std::string_view relPath);
    bool isOwnFailedCopy(std::string_view root, const FileDigest& found, bool stableInodes);
    void clearFailedCopies(std::string_view root, const std::vector<std::string>& relPaths);
    // Name, size, capture time and digest (or that it was dropped) of each of the library's
    // files: what backup protection compares.
    std::vector<ProtectionSummary::File> protectionFiles(std::string_view root);
    // Drops the digests of the rows of these paths (below the root) and marks them dropped: their
    // files were seen to change, or their copies failed their read-back, so they are to check,
    // never matched by name, size and time, until a job reads them and records a digest.
    void dropDigests(std::string_view root, const std::vector<std::string>& relPaths);
    // The paths (below the root) of the library's files whose digest was dropped when they were
    // seen to change, and of the copies recorded as the application's own (recordFailedCopies):
    // their copies are to check until a job reads them (CopyMatch).
    std::vector<std::string> droppedDigestPaths(std::string_view root);
    // The card files runs left unproven in their libraries (UnprovenCardFile), per card key:
    // recorded before a run reads them (one write; a record of the same path is replaced), cleared
    // by path once a run proved them, and listed for the card's next review.
    void noteUnprovenCardFiles(std::string_view card, const std::vector<UnprovenCardFile>& files);
    void clearUnprovenCardFiles(std::string_view card, const std::vector<UnprovenCardFile>& files);
    std::vector<UnprovenCardFile> unprovenCardFiles(std::string_view card);
    // Removes the library's file rows and folder times (its day rows stay). Counts as a write
    // (jobSights): a walk that began before it writes nothing back.
    void clearFiles(std::string_view root);
    // How many writes of what jobs saw (recordDigests), of folder times (replaceDirectoryMTimes)
    // and removals of its index (clearFiles, clearDayIndex) the library has had: read by a walk
    // before it looks at its first file, for IndexScope::sightsRead.
    std::int64_t jobSights(std::string_view root);

    std::map<std::string, Date> directoryMTimes(std::string_view root);
    // A folder time no folder has: a folder stored with it is listed again by the next walk.
    static Date listAgainTime();
    // The zone the library's stored rows were read through (IndexScope::zone); none before a walk
    // recorded one.
    std::optional<ZoneOffsets> libraryZone(std::string_view root);
    // Counts as a job's write (jobSights): a walk that began before it never puts its own back.
    void replaceDirectoryMTimes(std::string_view root, const std::map<std::string, Date>& mtimes);

    // The part of a library's stored index that replaceIndex rewrites.
    struct IndexScope {
        // Every file, folder time and day row of the library.
        bool whole = true;
        // Otherwise: the folders ("" for the root) whose own file rows are replaced by those of
        // the given files that lie directly in them, and the days whose totals are replaced by
        // the given ones (a day of this list that the given days lack is removed).
        std::vector<std::string> folders;
        std::vector<Date> days;
        // Whether the library's drive keeps inode numbers across mounts: where it does not, a
        // digest is kept by path, size and modification time alone (FileDigest::standsFor).
        bool stableInodes = true;
        // The drive's times all read moved by one zone shift since the stored rows were read:
        // the walk has handed each file it found moved by that shift its stored digest, and
        // any other row's digest no longer stands for its file (digests jobs recorded still do).
        bool timesShifted = false;
        // The zone the drive's times were read through, as the walk found it, stored as the
        // library's (none: kept): the kernel FAT driver's offset, the zone a FUSE driver's daemon
        // was found to read in, else the application's.
        std::optional<ZoneOffsets> zone;
        // jobSights as the walk read it before it looked at its first file. What jobs wrote after
        // it may be newer than what the walk saw, and is kept (none: the walk's view is the
        // newest): what a job saw of a path (the row it wrote, or the digest it kept aside) gives
        // the path's row its facts and digest unless the walk read the file later (a later change
        // time where inodes are kept); a job's row of a file the walk did not find stays when the
        // walk found its folder; folder times a job replaced stay as the job left them; an index
        // removed stays removed (nothing is written). The folder of a file whose newest state is
        // not known so is listed again by the next walk.
        std::optional<std::int64_t> sightsRead;
        // The drive keeps local wall-clock times that a FUSE driver converts through its
        // daemon's zone (DriveFacts::timesFollowZone): jobs that look at its files while the
        // application runs in another zone than readIn leave a file in doubt until a walk decides.
        bool timesFollowZone = false;
        // The application's zone when the walk decided zone (none: kept).
        std::optional<ZoneOffsets> readIn;

        friend bool operator==(const IndexScope&, const IndexScope&) = default;
    };
    // Stores what a walk that found nothing to rewrite decided about the drive's zone (scope's
    // zone, readIn and timesFollowZone) for a library the index holds.
    void settleLibraryZone(std::string_view root, const IndexScope& scope);
    // Writes one library's index in one transaction, all of it or none of it, so folder times
    // never vouch for file rows that were not written. The folder times become exactly dirMTimes
    // (only rows that differ are touched); files and days are written as far as scope reaches.
    // A file written without a digest takes the one of a replaced row, or one recordDigests kept,
    // of its path and taken from that very file, unchanged (FileDigest::standsFor). What jobs
    // saw since scope.sightsRead is kept as that says; a digest recordDigests kept for a path in
    // scope where the walk found no file goes. A stop requested meanwhile ends the write between
    // batches and stores nothing (throws DatabaseError SQLITE_INTERRUPT).
    void replaceIndex(std::string_view root, const std::vector<IndexedFile>& files,
                      const std::map<std::string, Date>& dirMTimes, const std::vector<DayStat>& days,
                      const IndexScope& scope, std::stop_token stop = {});
    void replaceIndex(std::string_view root, const std::vector<IndexedFile>& files,
                      const std::map<std::string, Date>& dirMTimes, const std::vector<DayStat>& days) {
        replaceIndex(root, files, dirMTimes, days, IndexScope{});
    }

    // ---- Calendar events

    std::int64_t addEvent(std::string_view name, Date startDate, Date endDate, std::string_view colorHex);
    std::vector<LibraryEvent> events(); // latest start first
    // Remembers what it deleted (name, days and colour), until an equal event is added again.
    void deleteEvent(std::int64_t id);
    // The events deleted and not added again (ids 0): a sidecar still carrying one is out of date.
    std::vector<LibraryEvent> deletedEvents();

    // The compact JSON array the history stores for a list of destination paths ("/" as "\/").
    static std::string encodeDestinations(const std::vector<std::string>& paths);

private:
    void migrate();
    void writeImportRow(sqlite::Connection& c, const ImportRecord& record);

    sqlite::Database dbWriter_;
    const Clock& clock_;
    std::mutex ownSessionsMutex_;
    std::vector<std::int64_t> ownSessions_; // opened here and not yet closed
    ProcessIdentity owner_ = ProcessIdentity::current(); // recorded with every session opened here
};

} // namespace vesk
