#pragma once
// The backup workflow's model: the chosen source and targets, the preview plan, the running job
// with its pause controller and progress, what the last run did, and the workflow's own error.
// Fields change only through the operations below; the changes of one operation are published
// with one changed(flags), and what happened with the event signals (started, progress, finished,
// failed). MirrorEngine does the copying on a worker thread.
#include "app/model/ChangePublisher.h"
#include "app/model/JobRunner.h"
#include "app/model/LibraryContext.h"
#include "core/base/Uuid.h"
#include "core/records/Destination.h"
#include "core/records/MirrorPlan.h"
#include "core/records/PathTemplate.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace vesk {

class ImportDatabase;

class DiagnosticsLog;
class PauseController;
class Services;
class Telemetry;

class BackupJob final : public QObject {
    Q_OBJECT

public:
    // What the job needs from the rest of the application besides what every library workflow
    // reads, given by the root model.
    class Context : public LibraryContext {
    public:
        // The index database the digests of the files the job wrote go to; none without one.
        virtual ImportDatabase* database() const = 0;
        // Indexed files of a library (0 when unknown).
        virtual std::int64_t fileCount(const Uuid& library) const = 0;
        // How many distinct drives hold these libraries.
        virtual int driveCount(const std::vector<Destination>& libraries) const = 0;
        // The copy-mode switch: true copies without SHA-256 verification.
        virtual bool fastCopy() const = 0;
        virtual Telemetry& telemetry() const = 0;
        virtual DiagnosticsLog& diagnostics() const = 0;
        // What a plan over these libraries says while another job writes into one of them; none
        // while none does.
        virtual std::optional<std::string> beingWritten(const std::vector<Destination>& libraries) const = 0;
        // Reads the layout a library's files lie in (its sidecar's, else the configuration's) on
        // the thread that calls it.
        virtual std::function<PathTemplate()> layoutReader(const Destination& library) const = 0;
        // A library's files now lie in this layout: its sidecar records it.
        virtual void recordLayout(const Uuid& library, const PathTemplate& layout) = 0;
    };

    // What changed with one changed() signal.
    enum class Change {
        selection = 0x01, // source or targets
        plan = 0x02,      // plan or plan state
        run = 0x04,       // running or paused
        progress = 0x08,  // status text or fraction
        outcome = 0x10,   // last outcome
        error = 0x20,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // Where the preview stands: "In sync" may only be shown for a ready plan.
    struct PlanState {
        enum class Kind { none, computing, ready, failed, sourceNotMounted };
        Kind kind = Kind::none;               // none: no source or no target chosen
        std::optional<MirrorProblem> problem; // for failed: why there is no plan
        friend bool operator==(const PlanState&, const PlanState&) = default;
    };

    // What a run did, so a cancelled or partly failed run never reads like a finished one.
    struct Outcome {
        // The failures of one library of the run: copies that failed on a target, or folders of
        // the source that could not be read.
        struct Failures {
            std::string library; // its name
            bool source = false;
            std::int64_t count = 0;
            std::string reason; // why the first one failed
            std::int64_t changedAfterWritten = 0; // copies the drive changed once written: it may be damaged
            std::vector<std::string> damagedFolders; // where it broke an entry of the run's hidden files
            friend bool operator==(const Failures&, const Failures&) = default;
        };
        std::int64_t copied = 0;
        std::int64_t skipped = 0;   // already present
        std::int64_t conflicts = 0; // another file of that name on a target
        std::int64_t failed = 0;
        bool cancelled = false;
        bool verified = false; // as chosen when the run started
        std::vector<Failures> failedOn; // libraries with failures: the source, then the targets in order
        // The conflicts, "<relative path> on “<library>”", targets in order.
        std::vector<std::string> conflictPaths{};
        // Nothing cancelled, nothing failed, and no source file kept from a target by another file.
        bool complete() const { return !cancelled && failed == 0 && conflicts == 0; }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };
    // The facts of a complete run (nothing cancelled, failed or left in conflict) for the
    // diagnostics report.
    struct RunFacts {
        std::int64_t copied = 0; // files with a copy written at some target, each once, sidecars not counted
        std::int64_t drives = 0; // distinct drives written to
        std::int64_t seconds = 0;
        bool verified = false;
    };

    BackupJob(Context& context, Services& services, JobRunner& jobs, QObject* parent = nullptr);
    ~BackupJob() override;

    // ---- State --------------------------------------------------------------------------------
    const std::optional<Uuid>& sourceID() const { return sourceID_; }
    const std::set<Uuid>& targetIDs() const { return targetIDs_; }
    bool running() const { return running_; }
    bool paused() const { return paused_; }
    // The running job's "[i/n] file", or the last run's summary.
    const std::string& status() const { return status_; }
    double fraction() const { return fraction_; }
    // Whether the running (or last) run verifies each copy; fixed when it started.
    bool runVerifies() const { return runVerifies_; }
    const std::optional<MirrorPlan>& plan() const { return plan_; }
    const PlanState& planState() const { return planState_; }
    // What the last run did; kept until the next run, until the source or targets change, or until
    // the plan worked out after the run changes (it then speaks of another state of the drives).
    const std::optional<Outcome>& lastOutcome() const { return lastOutcome_; }
    // Why the last start or run of a backup failed; none after a start.
    const std::optional<MirrorProblem>& error() const { return error_; }
    // The library roots a running backup reads and writes (empty while none runs).
    const std::vector<std::filesystem::path>& busyRoots() const { return busyRoots_; }
    // The mounted libraries, in configuration order, chosen as targets, without the source.
    std::vector<Destination> selectedTargets() const;
    // The chosen targets that are not mounted (configuration order, without the source): the plan
    // cannot cover them, so it is never "in sync" while any exists.
    std::vector<Destination> unmountedTargets() const;

    // The source a backup starts from when none is chosen: the mounted library with the most
    // indexed files, ties keeping the earlier one; none while no library is mounted.
    std::optional<Destination> defaultSource() const;
    // The targets last chosen for each source (an empty set: it had none at the end).
    const std::map<Uuid, std::set<Uuid>>& targetsBySource() const { return targetsBySource_; }
    // The libraries other than the current source that are the source of backups of their own
    // (targets chosen for them): never made a target but by the user's own choice.
    std::set<Uuid> otherSources() const;

    // ---- Operations ---------------------------------------------------------------------------
    // Picks the default source and the other mounted libraries as targets, but for the sources
    // of backups of their own (otherSources).
    void prepare();
    // Takes back the source and targets the user left in an earlier run of the application, and
    // the targets last chosen for each source (ids no longer configured are dropped); no plan is
    // worked out until one is asked for (recomputePlan, a choice, a run): until then neither
    // recheckPlan nor librariesWritten reads a drive.
    void restoreSelection(std::optional<Uuid> source, std::set<Uuid> targets,
                          std::map<Uuid, std::set<Uuid>> bySource = {});
    // Ignored while a backup runs: the running job keeps the source it reads.
    void chooseSource(std::optional<Uuid> id);
    // Chosen targets are remembered as the current source's.
    void chooseTargets(std::set<Uuid> ids);
    // Another source with the targets last chosen for it, none when it has none: the previous
    // source's targets are its own (ignored while a backup runs).
    void switchSource(const Uuid& id);
    // Works the preview plan out again (a newer request drops older results).
    void recomputePlan();
    // Works the plan out again when the libraries it was made for have changed: the source or a
    // selected target came, went or was found at another folder, the layout changed, or a library
    // the plan found behind a layout change may have caught up. A running backup's plan is left
    // alone (its end works one out again).
    void recheckPlan();
    // Another job starts or ends writing into these library roots (an import, a re-organise, a
    // re-layout): a plan made for the source or a selected target among them is worked out again
    // (while the job writes there, it claims nothing).
    void librariesWritten(const std::vector<std::filesystem::path>& roots);
    // Starts the backup of the source onto the selected targets; one at a time.
    void run();
    void pause();
    void resume();
    // Asks the running backup to stop between files; it then reports what it has done.
    void cancel();
    // Stops the running job for good (quit).
    void shutDown();

    // Why the source cannot be backed up onto the targets (one folder lies inside another); none
    // when it can.
    static std::optional<MirrorProblem> nestedProblem(const Destination& source, const std::vector<Destination>& targets);

    // ---- Demo data and screen tests: a run shown without a job behind it ----------------------
    struct Seed {
        bool running = false;
        bool paused = false;
        double fraction = 0;
        std::string status{};
        bool verifies = true;
    };
    void seed(const Seed& run);
    void seedPlan(std::optional<MirrorPlan> plan);
    // A finished run's outcome and closing summary.
    void seedOutcome(std::optional<Outcome> outcome, std::string summary);

    // Test seam: the running job's handle and pause controller (null while none runs).
    const JobHandle& task() const { return task_; }
    const std::shared_ptr<PauseController>& control() const { return control_; }
    // Counts plan recomputations.
    int planRequests() const { return planRequests_; }

Q_SIGNALS:
    void changed(vesk::BackupJob::Changes what);
    // A run started (not sent for seeded runs).
    void started();
    // The running job's progress, at most a few times a second.
    void progress(std::int64_t bytesDone, std::int64_t totalBytes);
    // A run ended with a result, cancelled or not; facts only for a complete run.
    void finished(const vesk::BackupJob::Outcome& outcome, const std::optional<vesk::BackupJob::RunFacts>& facts);
    // A run ended without a result (the error is in error()).
    void failed();
    // resume() was called: the speed is measured afresh.
    void resumed();
    // A plan or run wrote what it found of the libraries' files into their index rows: the
    // figures drawn from the index are counted again.
    void indexLearned();

private:
    void setSourceID(std::optional<Uuid> value);
    void setTargetIDs(std::set<Uuid> value);
    void setRunning(bool value);
    void setPaused(bool value);
    void setProgress(double fraction, std::string status);
    void setPlan(std::optional<MirrorPlan> value);
    void setPlanState(PlanState value);
    void setLastOutcome(std::optional<Outcome> value);
    void setError(std::optional<MirrorProblem> value);
    std::optional<Destination> source() const;
    // What a plan is worked out for: the source's folder and whether it is mounted, the folders
    // of the mounted targets, and the layout libraries are filed in.
    struct PlanBasis {
        std::optional<std::filesystem::path> source;
        bool sourceMounted = false;
        std::vector<std::filesystem::path> targets;
        PathTemplate layout;
        bool operator==(const PlanBasis&) const = default;
    };
    PlanBasis planBasis() const;
    // The plan has settled (ready, failed or none can be made): the first one after a run is the
    // outcome's own; any other drops the outcome.
    void planSettled();
    // What of a settled plan the outcome line stands on: its state and the figures to copy (not
    // the free space, which any write elsewhere on a drive changes).
    struct PlanFigures {
        PlanState::Kind kind = PlanState::Kind::none;
        // root -> files to copy, files to check, conflicts
        std::vector<std::tuple<std::filesystem::path, std::int64_t, std::int64_t, std::size_t>> toCopy;
        std::int64_t sourceFiles = 0;
        std::size_t unreadableFolders = 0;
        bool operator==(const PlanFigures&) const = default;
    };
    PlanFigures planFigures() const;

    Context& context_;
    Services& services_;
    JobRunner& jobs_;
    // Gathers each operation's changes into one changed().
    ChangePublisher<Changes> changes_{[this](Changes what) { Q_EMIT changed(what); }};

    std::optional<Uuid> sourceID_;
    std::set<Uuid> targetIDs_;
    std::map<Uuid, std::set<Uuid>> targetsBySource_;
    bool running_ = false;
    bool paused_ = false;
    std::string status_;
    double fraction_ = 0.0;
    bool runVerifies_ = true;
    std::optional<MirrorPlan> plan_;
    PlanState planState_;
    std::optional<Outcome> lastOutcome_;
    std::optional<MirrorProblem> error_;
    std::optional<PlanFigures> outcomePlan_; // the plan the outcome line stands above
    bool outcomePlanPending_ = false;        // the run's own plan is still being worked out

    JobHandle task_;
    std::shared_ptr<PauseController> control_;
    JobHandle planTask_;
    PlanBasis planBasis_; // of the latest plan request
    Generation planGeneration_;
    Generation runGeneration_;
    std::vector<std::filesystem::path> busyRoots_;
    int planRequests_ = 0;
    bool planWanted_ = false; // a plan was asked for since start-up
};

Q_DECLARE_OPERATORS_FOR_FLAGS(BackupJob::Changes)

} // namespace vesk
