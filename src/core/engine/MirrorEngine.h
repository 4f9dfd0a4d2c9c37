#pragma once
// One-way backup of a library to further drives: every media file under the source root is copied
// to the same relative path under each target root that has nothing there. Nothing that is on a
// target is ever overwritten, renamed or deleted: an item with the same content counts as present
// (compared by the digests the indexes know, each file read once where its digest is unknown);
// any other item is reported as a conflict and left alone. A plan reads no content: it judges a
// same-size file by the copy rule Home counts by (CopyMatch), and one that rule cannot decide
// (a digest dropped, or unknown without a capture time to match) is left to the run to check.
// Each copy is written under a
// hidden temporary name, fsynced, optionally read back from the medium and compared by SHA-256,
// and only then published under its real name; it counts as copied once its folder has been
// synced.

#include "core/records/DigestTable.h"
#include "core/records/ImportRecords.h"
#include "core/records/MirrorPlan.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

namespace vesk {

class PauseController;

class MirrorEngine {
public:
    using Plan = MirrorPlan;
    using TargetPlan = Plan::TargetPlan;

    struct Result {
        std::int64_t copied = 0;      // once per file and target
        std::int64_t filesCopied = 0; // files with a copy at some target, each once, sidecars not counted
        std::int64_t skipped = 0;     // file and target pairs already holding the same content
        std::int64_t bytesCopied = 0; // source sizes of the copies made
        std::vector<std::string> conflicts; // "<relative path> on <target folder name>"
        std::vector<std::string> failures;  // "<relative path>: <description>"
        // The failed copies of one target, so a report can name the drive they failed on.
        struct TargetFailures {
            std::int64_t count = 0;
            std::string firstReason; // the first one's description
            // Of them, copies the drive changed after they were written (or, found already
            // there, while the run wrote beside them): the drive may be damaged.
            std::int64_t changedAfterWritten = 0;
            // Folders (relative, "" or ending in "/") where an entry of the run's own hidden
            // files was left broken by the drive: it may be damaged.
            std::vector<std::string> damagedFolders;
            friend bool operator==(const TargetFailures&, const TargetFailures&) = default;
        };
        // One per target root, in the order given. Folders of the source that could not be
        // listed are in failures only.
        std::vector<TargetFailures> targetFailures;
        // The relative paths of the conflicts, one list per target root in the order given, so a
        // report can name each with its drive.
        std::vector<std::vector<std::string>> targetConflicts;
        // For the libraries' indexes: the digest of each copy published and of each file read to
        // compare, by target root, and of each source file read, under the source root; first,
        // without a digest, the facts of each file the walk found otherwise than its index's row
        // says (ImportDatabase::recordDigests takes them in order).
        DigestsByRoot digests;
        // The copies the drive changed after they were written, by target root: the run's own
        // files, for the index to keep as such (ImportDatabase::recordFailedCopies). Before them,
        // failedCopiesGone names the recorded ones (pending ones too) this run replaced, proved, or
        // found gone or another file's (ImportDatabase::clearFailedCopies); with a record handler
        // they go with the digests instead (setRecordHandler).
        FailedCopiesByRoot failedCopies;
        std::map<std::string, std::vector<std::string>> failedCopiesGone;
        friend bool operator==(const Result&, const Result&) = default;
    };

    // Reported before each file that at least one target lacks.
    struct Progress {
        std::int64_t index = 0;          // among the files some target lacks, from 1
        std::int64_t count = 0;          // the number of such files
        std::string currentFile;         // the file's name
        std::int64_t bytesProcessed = 0; // sizes of the earlier such files, whatever their outcome
        std::int64_t totalBytes = 0;     // sizes of all such files, each counted once
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    explicit MirrorEngine(bool verify) : verify_(verify) {}

    bool verify() const { return verify_; }

    // The source's drive may hand wrong bytes to overlapping reads of one file
    // (DriveFacts::overlappingReadsMayErr): a run reads each file it copies a second time, and
    // one that reads differently fails at every target with nothing of it kept.
    void setSourceReadTwice(bool on) { sourceReadTwice_ = on; }

    // The digests the libraries' indexes know (ImportDatabase::knownDigests), by root as given to
    // plan and run: where source and target digests are known for a file found unchanged, presence
    // is decided without reading it.
    void setKnownDigests(DigestTablesByRoot known);
    void setKnownDigests(const DigestsByRoot& known);
    // The same, read by load for each root (as given) on a thread of its own while each plan or
    // run walks the folders; where load throws, that root's digests are unknown.
    using DigestLoad = std::function<DigestTable(const std::filesystem::path& root)>;
    void setKnownDigests(DigestLoad load) { load_ = std::move(load); }

    // The copies earlier runs wrote that failed their check (ImportDatabase::failedCopies), read
    // by load for each target root (as given) when a plan or run begins: a file still standing
    // at such a path as it was left is the application's own, counted as lacking (never a
    // conflict) and replaced by a run. Where load throws, that target has none.
    using FailedCopyLoad = std::function<std::vector<FailedCopy>(const std::filesystem::path& root)>;
    void setFailedCopies(FailedCopyLoad load) { failedLoad_ = std::move(load); }

    // Where copies may be published over reservations (fs::mayPublishOverReservation), a run
    // durably records the copies it is about to publish into a folder as its own, pending
    // (FailedCopy::pending, with the facts each is to have), through record: in one call for the
    // copies of a folder it comes to, before the first of them is published
    // (ImportDatabase::recordFailedCopies). Once read back, each goes (Result::failedCopiesGone)
    // or turns into a failed copy (Result::failedCopies). A run killed before that leaves them
    // recorded: the next plan counts such a file, still as foreseen, as to check, and the next
    // run reads it (the source's content counts; other content is replaced). Called on the run's
    // thread, which waits for it; where it throws, the copies go on unrecorded.
    using PendingCopyRecord = std::function<void(const std::filesystem::path& root, std::vector<FailedCopy> copies)>;
    void setPendingCopyRecord(PendingCopyRecord record) { pendingRecord_ = std::move(record); }

    // Hands the libraries' indexes what a run learns as it goes instead of in its result: what
    // Result::digests would hold, one root's in a batch, after every batchFiles of that root's
    // and at the run's end, each once and in the same order; Result::digests then stays empty.
    // With each batch come the paths whose records of the run's own copies (failed or pending)
    // the run settled before the batch's last digest, for the same write (ImportDatabase::
    // recordDigests), so a copy read back never holds its digest beside its pending record;
    // Result::failedCopiesGone then stays empty. Called on the run's thread, which waits for it;
    // it must not throw. A first run over a backup whose digests are unknown reads every file: it
    // then holds a batch, not them all.
    using RecordHandler = std::function<void(const std::string& root, std::vector<FileDigest> digests,
                                             std::vector<std::string> settledCopies)>;
    static constexpr std::size_t kRecordBatchFiles = 4096;
    void setRecordHandler(RecordHandler handler, std::size_t batchFiles = kRecordBatchFiles) {
        recordHandler_ = std::move(handler);
        recordBatchFiles_ = std::max<std::size_t>(1, batchFiles);
    }

    // Counts what each target lacks, the conflicts the known digests show and the same-size files
    // they leave to check, and notes for the indexes each file found otherwise than its row says
    // (Plan::seen). Reads no content and writes nothing. Throws
    // sourceNotReadable(sourceRoot) when the source is not an existing, listable folder.
    Plan plan(const std::filesystem::path& sourceRoot, const std::vector<std::filesystem::path>& targetRoots) const;

    // Copies what the targets lack. Throws sourceNotReadable(sourceRoot),
    // writesRefused(<a target on a drive that takes no writes>, WriteRefusal) or
    // destinationNotWritable(<first unwritable target>) before anything is written; after that it
    // never throws: per-file problems go into the result, and a cancellation (through control or
    // stop) returns the result so far: it ends the copy under way between chunks, its read-back
    // included, leaving nothing of it. A pause holds the run's reads and writes between chunks. Folders of the source that cannot be
    // listed are reported as failures, so a partial backup never looks complete.
    Result run(const std::filesystem::path& sourceRoot, const std::vector<std::filesystem::path>& targetRoots,
               PauseController* control = nullptr, const std::function<void(const Progress&)>& onProgress = {},
               std::stop_token stop = {}) const;

    // Whether a media file lies anywhere below folder (hidden entries aside); stops at the first,
    // or with false once a stop is asked.
    // A library folder without one holds nothing a backup or a layout could misplace.
    static bool holdsMedia(const std::filesystem::path& folder, const std::stop_token& stop = {});

private:
    bool verify_;
    bool sourceReadTwice_ = false;
    DigestLoad load_;
    FailedCopyLoad failedLoad_;
    PendingCopyRecord pendingRecord_;
    RecordHandler recordHandler_;
    std::size_t recordBatchFiles_ = kRecordBatchFiles;
};

} // namespace vesk
