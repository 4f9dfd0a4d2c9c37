#pragma once
// One import run: it copies the chosen files, each followed by the sidecars riding with it, into
// the run's libraries on the user pool, republishes the engine's progress and the files it has
// placed, writes the run's report, logs and counts the run, and ends with finished(Result) or
// failed(error). Everything it
// needs is fixed in its Plan when it is made; the card-import model starts it and shows its end.
#include "app/model/JobRunner.h"
#include "core/base/Date.h"
#include "core/base/Uuid.h"
#include "core/records/CameraProfile.h"
#include "core/records/Destination.h"
#include "core/records/ImportSummary.h"
#include "core/records/PathTemplate.h"
#include "core/records/ScannedFile.h"
#include "core/records/StaysOnCard.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vesk {

class Clock;
class DiagnosticsLog;
class ImportDatabase;
class Notifier;
class Telemetry;
class PauseController;

// What an import run did, for the finished view: it says "safe to eject" only when nothing was
// cancelled, failed or left unread, every library of the run holds every file and sidecar of it,
// and no file stays on the card alone.
struct ImportOutcome {
    // One library of the run, fixed when the run started, with what it holds afterwards.
    struct Target {
        Uuid id;
        std::string name;
        std::filesystem::path root;
        std::string volume; // the drive it lies on
        int files = 0;      // the run's files (sidecars not counted) it now holds
        int failed = 0;     // files and riders that failed here
        int missing = 0;    // files and riders of the run it does not hold (failed or not reached)
        std::optional<std::string> error; // the first failure here
        int copied = 0; // of the run's copied files (ImportOutcome::copied), those it received a copy of
        std::set<std::string> received; // ids of the run's files it received a copy of
        int sidecars = 0; // the run's sidecars (ticked or copied) it now holds
        // Of missing: files and riders the run was to prove here (found by size and time) and did
        // not reach, or whose copies it wrote and did not read back, before it ended.
        int unchecked = 0;
        friend bool operator==(const Target&, const Target&) = default;
    };
    // The run's files are the selected photos, RAW files and clips and those the review took for
    // already there that the run had to copy after all; sidecars, ticked or riding along, are
    // counted apart, never as files. Each figure counts a file once: a file copied to one library
    // and failed at another is copied and failed.
    int copied = 0;  // the run's files with a copy written at some library (under a free name too)
    int copiedSidecars = 0; // sidecars with a copy written at some library
    int skipped = 0; // files and riders every library held already (none failed)
    int failed = 0;  // files and riders that failed at some library
    // Names of the copies written beside a different file under a free name ("A (2).JPG"), once each.
    std::vector<std::string> renamed;
    bool cancelled = false;
    bool verified = false; // as chosen when the run started
    std::vector<std::filesystem::path> unreadableFolders; // of the scan the run imported from
    StaysOnCard staysOnCard;     // what the run left on the card alone
    std::int64_t sessionID = 0;  // the history row the run wrote
    std::vector<Target> targets; // in configuration order
    std::vector<std::string> offline; // ticked libraries that were not plugged in, in configuration order
    int placed = 0;              // the run's files that every library of the run now holds
    int placedSidecars = 0;      // sidecars ticked or copied by the run that every library now holds
    // Distinct drives among the targets: two libraries on one drive are one copy.
    int drives() const;
    // Per distinct drive, in the targets' order, how many distinct files of the run its libraries
    // received a copy of.
    std::vector<std::int64_t> receivedByDrive() const;
    // The line that sums the run up (ImportReport::summaryLine) for `bytes` written: the files and
    // sidecars copied, each once, as the report and History count them.
    std::string summaryLine(std::int64_t bytes) const;
    // Nothing cancelled, failed or unread, every library holds the whole run.
    bool complete() const;
    // The same but for the cancel: a cancel that came after the run's last file leaves it done.
    bool done() const;
    // Complete, and nothing stays on the card alone: the card may be called safe.
    bool safe() const { return complete() && staysOnCard.empty(); }
    friend bool operator==(const ImportOutcome&, const ImportOutcome&) = default;
};

class ImportRun final : public QObject {
    Q_OBJECT

public:
    // Everything the run needs, fixed when it starts and shared with its worker.
    struct Plan {
        std::vector<ScannedFile> allFiles; // the selected files, each followed by its riders
        std::shared_ptr<const std::vector<ScannedFile>> cardFiles; // the whole scan: the photos sidecars are filed by
        std::set<std::string> selected;    // ids of the selected files (riders are not)
        std::vector<ImportOutcome::Target> targets; // one per library, in configuration order
        std::vector<std::string> offline; // names of the ticked libraries not plugged in: no copy made there
        std::optional<CameraProfile> camera;
        std::vector<Destination> destinations;
        PathTemplate pathTemplate;
        bool verify = true;
        std::vector<std::filesystem::path> unreadableFolders; // of the scan the run imports from
        std::optional<dev_t> scannedDevice; // the card's, as scanned: files on another are refused
        std::optional<std::filesystem::path> cardRoot; // the card's folder: no library place may lie on it
        // The key the card's files are recorded under while a run has not proven them (UnprovenCardFile).
        std::string cardKey;
        std::vector<std::filesystem::path> passedBy;          // by the scan the run imports from
        std::set<std::string> needed; // ids of the scanned files some library of the run lacked
        std::vector<std::filesystem::path> roots() const;
    };

    // A run that ended with the engine's summary, cancelled or not.
    struct Result {
        ImportOutcome outcome;
        std::int64_t bytesCopied = 0; // of the files and riders the run wrote a copy of
        std::optional<std::filesystem::path> reportFile; // none when no report was written
        std::int64_t seconds = 0;                        // from start to end, rounded
    };

    // What the run works with; the database and clock outlive every job. The notifier may be
    // null, and may be gone by the time the run ends.
    struct Tools {
        ImportDatabase& database;
        const Clock& clock;
        std::weak_ptr<Notifier> notifier;
        JobRunner& jobs;
        Telemetry& telemetry;
        DiagnosticsLog& diagnostics;
    };

    // The run's result from the engine's summary: per library, the selected files it holds (by
    // the paths the engine reports), the files and riders that failed there with the first error,
    // and those it does not hold; the run's totals. `runFiles` counts the files and riders queued.
    // Files rechecked (found in the libraries by the review, read again by the run) are the run's
    // files when the run had to copy them; sidecars are counted apart, as sidecars, ticked or
    // riding along, never as files.
    static ImportOutcome tally(const ImportSummary& summary, const std::vector<ImportOutcome::Target>& targets,
                               const std::set<std::string>& selected, std::size_t runFiles,
                               const std::set<std::string>& rechecked = {});

    // Where import reports go.
    static std::filesystem::path reportsFolder();

    // Of what a run has read, the part of the files it brings in (the ticked files and the
    // sidecars riding with them), from 0 to 1: the progress under "Bringing N files ashore" counts
    // those N. The files it only proves already there are read after them, but the engine copies
    // a sidecar right after its photo wherever either stands in the list.
    class BroughtShare {
    public:
        // `files` as the run hands them to the engine; `proving` the ids of those it only proves.
        BroughtShare(const std::vector<ScannedFile>& files, const std::set<std::string>& proving);
        // At the engine's report of its file `fileIndex` (from 1, in its order) with `bytesRead`
        // of the whole run read.
        double at(std::int64_t fileIndex, std::int64_t bytesRead) const;

    private:
        std::vector<std::int64_t> sizes_;         // in the engine's order
        std::vector<std::int64_t> before_;        // bytes of the files before each
        std::vector<std::int64_t> broughtBefore_; // bytes of the brought files before each
        std::vector<bool> brought_;
        std::int64_t broughtTotal_ = 0;
        std::int64_t lastBrought_ = -1; // position of the last brought file; -1 when none
    };

    ImportRun(Plan plan, std::shared_ptr<PauseController> control, Tools tools, QObject* parent = nullptr);

    // Starts the engine job (once). The desktop notification goes out at the end even when the
    // run object is gone by then.
    void start();
    const Plan& plan() const { return *plan_; }
    const JobHandle& task() const { return task_; }

Q_SIGNALS:
    // At most ten times a second; `brought` is the BroughtShare of what is done.
    void progress(std::int64_t bytesDone, std::int64_t totalBytes, double brought);
    // With each progress: while the copies on a drive that publishes over reservations are read
    // back by name, the files checked of those to check (0 of 0 otherwise).
    void readBacks(std::int64_t checked, std::int64_t toCheck);
    // Selected files the run has placed, in lossless batches.
    void handled(const std::vector<std::string>& ids);
    void finished(const vesk::ImportRun::Result& result);
    // The run ended without a summary (the engine threw); error is its text, empty when it had none.
    void failed(const std::string& error);

private:
    // On the GUI thread: the run's telemetry and log lines, then the signal.
    void end(const Result& result);
    void fail(const std::string& error);

    std::shared_ptr<const Plan> plan_;
    std::shared_ptr<PauseController> control_;
    Tools tools_;
    JobHandle task_;
    Date started_{};
};

} // namespace vesk
