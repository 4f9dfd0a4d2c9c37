#pragma once
// The re-organise workflow's model: the source folders and what their scans found, the chosen
// library and the delete-originals switch, the preview plan (or why there is none), the running
// job with its progress, what the last run did, and the workflow's own error. Fields change only
// through the operations below; the changes of one operation are published with one
// changed(flags), and what happened with the event signals (started, progress, finished, failed).
// ReorganizeEngine does the filing on a worker thread.
#include "app/model/ChangePublisher.h"
#include "app/model/JobRunner.h"
#include "app/model/LibraryContext.h"
#include "core/base/Uuid.h"
#include "core/records/CameraProfile.h"
#include "core/records/Destination.h"
#include "core/records/PathTemplate.h"
#include "core/records/ReorganizeRecords.h"
#include "core/records/ScannedFile.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vesk {

class ImportDatabase;

class Services;

class ReorganizeJob final : public QObject {
    Q_OBJECT

public:
    // What the workflow needs from the rest of the application besides what every library workflow
    // reads, given by the root model.
    class Context : public LibraryContext {
    public:
        // The index database the digests of the files the job wrote go to; none without one.
        virtual ImportDatabase* database() const = 0;
        // Built-in and user-named camera profiles.
        virtual std::vector<CameraProfile> cameraProfiles() const = 0;
        // What a plan into these libraries says while another job writes into one of them; none
        // while none does.
        virtual std::optional<std::string> beingWritten(const std::vector<Destination>& libraries) const = 0;
    };

    // What changed with one changed() signal.
    enum class Change {
        folders = 0x01,  // the listed source folders
        files = 0x02,    // what their scans found
        scanning = 0x04, // a scan runs or ended
        options = 0x08,  // chosen library or delete-originals switch
        plan = 0x10,     // plan, its problem text or the same-drive answer
        run = 0x20,      // running
        progress = 0x40, // status text or fraction
        outcome = 0x80,  // result and last outcome
        error = 0x100,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // What a run did, so a cancelled or partly failed run never reads like a finished one.
    struct Outcome {
        std::int64_t relocated = 0;
        std::int64_t alreadyInPlace = 0;
        std::int64_t failed = 0;
        bool cancelled = false;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    ReorganizeJob(Context& context, Services& services, JobRunner& jobs, QObject* parent = nullptr);
    ~ReorganizeJob() override;

    // ---- State --------------------------------------------------------------------------------
    const std::vector<std::filesystem::path>& sourceFolders() const { return sourceFolders_; }
    const std::vector<ScannedFile>& scannedFiles() const { return scannedFiles_; }
    // On until the last of several overlapping scans has returned.
    bool scanning() const { return scanning_; }
    const std::optional<Uuid>& libraryID() const { return libraryID_; }
    // The configured library whose id is libraryID.
    std::optional<Destination> library() const;
    bool deleteOriginals() const { return deleteOriginals_; }
    const std::optional<ReorganizePlan>& plan() const { return plan_; }
    // Why no plan is worked out for the listed folders and chosen library (a folder holds the
    // library); none otherwise.
    const std::optional<ReorganizeProblem>& planProblem() const { return planProblem_; }
    // The chosen library and every listed folder lie on one drive (fs::sameDrive, as the engine
    // decides). Worked out with the plan, off the GUI thread; false until then and without a
    // library or folders. Changes are published as Change::plan.
    bool sameDriveAsLibrary() const;
    bool running() const { return running_; }
    // The running job's "[i/n] file", or how the last run ended.
    const std::string& status() const { return status_; }
    double fraction() const { return fraction_; }
    const std::optional<ReorganizeResult>& result() const { return result_; }
    const std::optional<Outcome>& lastOutcome() const { return lastOutcome_; }
    // Why the last start or run failed; none after a start.
    const std::optional<ReorganizeProblem>& error() const { return error_; }
    // The library roots a running re-organise holds (empty while none runs): the chosen library's
    // and that of every other configured library a listed folder lies in or holds, whose files the
    // run may take away.
    const std::vector<std::filesystem::path>& busyRoots() const { return busyRoots_; }
    // The library roots the last run wrote into or removed originals from, set before finished()
    // (empty when it touched nothing).
    const std::vector<std::filesystem::path>& writtenRoots() const { return writtenRoots_; }

    // ---- Operations ---------------------------------------------------------------------------
    // Asks for folders (several at once) and adds and scans the ones not listed yet.
    void chooseFolders();
    // Adds the directories among urls that are not listed yet, each once, and scans them.
    void addFolders(const std::vector<std::filesystem::path>& urls);
    // Drops the folder and the files found beneath it.
    void removeFolder(const std::filesystem::path& folder);
    void chooseLibrary(std::optional<Uuid> id);
    void chooseDeleteOriginals(bool on);
    // Works the preview plan out again (a newer request drops older results).
    void recomputePlan();
    // Works the plan out again when what it was made for has changed: the chosen library came,
    // went or was found at another folder, or the layout changed. While a run is in progress the
    // plan stays as it was (the run's end works one out again).
    void recheckPlan();
    // Another job wrote into these library roots (an import, a backup, a re-layout): the plan is
    // worked out again when the chosen library is among them, and the folders scanned again when
    // a listed folder is.
    void librariesWritten(const std::vector<std::filesystem::path>& roots);
    // A listed folder is there as it was added: a directory on the drive it was on (or, after
    // that drive came back under another device number, one that is not empty). The files of a
    // folder that is not there are neither planned nor filed.
    bool folderPresent(const std::filesystem::path& folder) const;
    // Identifies the scanned files' cameras again with the current profiles and recomputes the
    // plan, which files by camera name.
    void reidentifyFiles();
    // Checks what a start checks (folders listed, the library chosen and mounted, no folder
    // holding it, no other job on it); when a run could not start, the error says why.
    bool checkStart();
    // Starts filing the listed folders into the library; one run at a time. With a plan shown,
    // the run places only the files that plan counted (the one the user confirmed): a file that
    // arrived since is left for the next plan.
    void run();
    // Asks the running re-organise to stop between files; it then reports what it has done.
    void cancel();
    // Stops every job for good (quit).
    void shutDown();

    // ---- Demo data and screen tests -----------------------------------------------------------
    // Folders, library, switch and files as a finished scan would leave them; no scan runs.
    struct Seed {
        std::vector<std::filesystem::path> folders{};
        std::optional<Uuid> library{};
        bool deleteOriginals = true;
        std::vector<ScannedFile> files{};
    };
    void seed(Seed selection);
    // A run shown without a job behind it.
    struct RunSeed {
        bool running = false;
        double fraction = 0;
        std::string status{};
    };
    void seedRun(const RunSeed& run);

    // Test seam: the running job's handle (null before the first run).
    const JobHandle& task() const { return task_; }

Q_SIGNALS:
    void changed(vesk::ReorganizeJob::Changes what);
    // A run started (not sent for seeded runs).
    void started();
    // The running job's progress, at most a few times a second.
    void progress(std::int64_t bytesDone, std::int64_t totalBytes);
    // A run ended with a result, cancelled or not.
    void finished(const vesk::ReorganizeJob::Outcome& outcome);
    // A run ended without a result (the error is in error()).
    void failed();

private:
    void setSourceFolders(std::vector<std::filesystem::path> value);
    void setScannedFiles(std::vector<ScannedFile> value);
    void setScanning(bool value);
    void setPlan(std::optional<ReorganizePlan> value);
    void setRunning(bool value);
    void setProgress(double fraction, std::string status);
    void setOutcome(std::optional<ReorganizeResult> result, std::optional<Outcome> outcome);
    void setError(std::optional<ReorganizeProblem> value);
    void addNewFolders(const std::vector<std::filesystem::path>& chosen);
    void scan(const std::vector<std::filesystem::path>& folders);
    // Why a source folder cannot be used (it holds the library); none when it can.
    std::optional<ReorganizeProblem> nestedProblem(const Destination& library) const;
    // The chosen library and every other configured library that one of the folders lies in or
    // holds: a run over those folders writes into the first and may remove originals from the others.
    std::vector<Destination> heldLibraries(const Destination& library, const std::vector<std::filesystem::path>& folders) const;
    // What a plan is worked out for besides the files: the library's folder, whether it is
    // mounted, and the layout.
    struct PlanBasis {
        std::optional<std::filesystem::path> library;
        bool mounted = false;
        PathTemplate pathTemplate;
        std::vector<std::filesystem::path> folders; // the listed folders present
        bool operator==(const PlanBasis&) const = default;
    };
    PlanBasis planBasis() const;
    void recomputePlan(PlanBasis basis);
    std::vector<std::filesystem::path> presentFolders() const;
    // Scans the present folders again (their files replace what was found there before) and then
    // works the plan out again: after a run moved files out of them, or a job wrote into them.
    void rescanFolders();
    void recordFolderDevices(const std::vector<std::filesystem::path>& folders);

    Context& context_;
    Services& services_;
    JobRunner& jobs_;
    // Gathers each operation's changes into one changed().
    ChangePublisher<Changes> changes_{[this](Changes what) { Q_EMIT changed(what); }};

    std::vector<std::filesystem::path> sourceFolders_;
    std::map<std::filesystem::path, dev_t> folderDevices_; // the drive each folder was added on
    std::vector<ScannedFile> scannedFiles_;
    bool scanning_ = false;
    std::optional<Uuid> libraryID_;
    bool deleteOriginals_ = true;
    std::optional<ReorganizePlan> plan_;
    std::optional<ReorganizeProblem> planProblem_;
    bool running_ = false;
    std::string status_;
    double fraction_ = 0.0;
    std::optional<ReorganizeResult> result_;
    std::optional<Outcome> lastOutcome_;
    std::optional<ReorganizeProblem> error_;

    // What sameDriveAsLibrary answered for which library root and folders.
    struct Drive {
        std::filesystem::path root;
        std::vector<std::filesystem::path> folders;
        bool same = false;
    };
    std::optional<Drive> drive_;
    JobHandle task_;
    JobHandle planTask_;
    PlanBasis planBasis_; // of the latest plan request
    std::vector<JobHandle> scanTasks_;
    int scansRunning_ = 0;
    Generation scanGeneration_; // a re-scan of every folder makes the scans before it stale
    Generation planGeneration_;
    Generation runGeneration_;
    std::vector<std::filesystem::path> busyRoots_;
    std::vector<std::filesystem::path> writtenRoots_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ReorganizeJob::Changes)

} // namespace vesk
