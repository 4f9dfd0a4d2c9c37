// The backup workflow: choosing source and targets, the preview plan, the run with its progress,
// and what is reported when it finishes, is cancelled or fails. MirrorEngine does the copying.
#include "app/model/AppState.h"
#include "app/services/Services.h"
#include "core/base/FileSize.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryRecords.h"
#include "core/platform/FileSystem.h"

#include <cmath>

namespace vesk {

namespace {

// Runs the backup (mirror) workflow on AppState. prepareBackup picks a source and targets from the
// mounted libraries. recomputeMirrorPlan builds a preview plan on a background job, and runMirror
// copies with MirrorEngine, reports progress and records the outcome. Each background job carries
// a generation number taken on the GUI thread, and results posted back are dropped once a newer
// request has taken a new number. Source and targets are checked both when planning and again
// before running: the source must exist and be mounted, at least one target must be mounted, and
// neither may lie inside the other.
std::optional<Destination> libraryWithID(const AppConfig& config, const std::optional<Uuid>& id)
{
    if (!id) return std::nullopt;
    for (const auto& d : config.destinations)
        if (d.id == *id) return d;
    return std::nullopt;
}

// Returns done/total, or 0 when total is below 1, so an empty or not-yet-sized run shows 0 instead
// of dividing by zero; for example, 250 of 1000 bytes gives 0.25.
double fractionOf(std::int64_t done, std::int64_t total)
{
    return total >= 1 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
}

} // namespace

// Emits the change signal on every call, even if the value is equal to the old one.
void AppState::setMirrorPlanState(MirrorPlanState value)
{
    mirrorPlanState_ = std::move(value);
    Q_EMIT mirrorPlanStateChanged();
}

void AppState::setLastBackupOutcome(std::optional<JobOutcome> value)
{
    lastBackupOutcome_ = std::move(value);
    Q_EMIT lastBackupOutcomeChanged();
}

// Tests each target against the source in both directions and returns a message for the first
// nesting found, or nullopt if there is none. Planning and running both call it, so a nested pair
// is rejected before any copy starts.
std::optional<std::string> AppState::nestedBackupProblem(const Destination& source,
                                                         const std::vector<Destination>& targets)
{
    for (const auto& t : targets) {
        // A target inside the source would be copied into itself again on every run.
        if (fs::liesWithin(t.url(), source.url()))
            return "\u201C" + t.path + "\u201D lies inside \u201C" + source.path +
                   "\u201D: a backup cannot be written into its own library.";
        // This is the reverse nesting: the source folder sits inside the target folder.
        if (fs::liesWithin(source.url(), t.url()))
            return "\u201C" + source.path + "\u201D lies inside \u201C" + t.path +
                   "\u201D: a backup target cannot hold its own source.";
    }
    return std::nullopt;
}

// Makes the mounted library with the highest known file count the source, counting a library
// without stats as 0. Every other mounted library becomes a target, and the mirror section is
// shown. Example: A (no stats), B (200), C (50) makes B the source and A and C the targets.
void AppState::prepareBackup()
{
    assertGuiThread();
    std::vector<Destination> mounted;
    for (const auto& d : config_.destinations)
        if (isAvailable(d)) mounted.push_back(d);
    std::optional<Destination> source;
    std::int64_t best = 0;
    for (const auto& d : mounted) {
        const auto it = libraryStats_.find(d.id);
        const std::int64_t count = it == libraryStats_.end() ? 0 : it->second.fileCount;
        // Ties keep the earlier library.
        if (!source || count > best) {
            source = d;
            best = count;
        }
    }
    // With nothing mounted, the source is cleared and the target set ends up empty.
    setMirrorSourceID(source ? std::optional<Uuid>(source->id) : std::nullopt);
    std::set<Uuid> targets;
    for (const auto& d : mounted)
        if (!source || d.id != source->id) targets.insert(d.id);
    setMirrorTargetIDs(std::move(targets));
    setSection(AppSection::mirror);
    telemetry_->track("feature_used", TelemetryKind::info, {TelemetryProperty("name", "backup_prepared")});
}

// Keeps config order and filters the chosen IDs. The source is excluded even if it was selected,
// and IDs of unmounted or removed libraries are ignored.
std::vector<Destination> AppState::selectedMirrorTargets() const
{
    std::vector<Destination> out;
    for (const auto& d : config_.destinations) {
        if (!mirrorTargetIDs_.count(d.id)) continue;
        if (mirrorSourceID_ && d.id == *mirrorSourceID_) continue;
        if (isAvailable(d)) out.push_back(d);
    }
    return out;
}

void AppState::recomputeMirrorPlan()
{
    // The call is counted and reported before the preview-mode return, so hooks see it even when
    // no plan is built.
    ++storeHookRuns_;
    if (hookSpy) hookSpy("recomputeMirrorPlan");
    if (previewMode) return;
    assertGuiThread();

    // Every request makes the older ones stale; their results are dropped and their jobs stopped.
    const std::uint64_t generation = mirrorPlanGeneration_.next();
    // Cancelling the old job and clearing the plan right away keeps a plan for an older selection
    // off the screen while the new one is computed.
    if (mirrorPlanTask_) mirrorPlanTask_->cancel();
    setMirrorPlan(std::nullopt);

    const auto source = libraryWithID(config_, mirrorSourceID_);
    if (!source) {
        setMirrorPlanState({});
        return;
    }
    if (!isAvailable(*source)) {
        setMirrorPlanState({MirrorPlanState::Kind::sourceNotMounted, {}});
        return;
    }
    // Having no targets is not an error here; the state just goes empty, while runMirror reports
    // it as an error.
    const std::vector<Destination> targets = selectedMirrorTargets();
    if (targets.empty()) {
        setMirrorPlanState({});
        return;
    }
    if (auto problem = nestedBackupProblem(*source, targets)) {
        setMirrorPlanState({MirrorPlanState::Kind::failed, *problem});
        return;
    }
    setMirrorPlanState({MirrorPlanState::Kind::computing, {}});

    // Paths are copied into the job, and self is used only inside the callback passed to postTo,
    // so the job body reads no AppState fields.
    std::vector<std::filesystem::path> roots;
    for (const auto& t : targets) roots.push_back(t.url());
    AppState* self = this;
    mirrorPlanTask_ = jobs_.start(JobRunner::Pool::user, "mirrorPlan",
                                  [self, generation, sourceRoot = source->url(), roots](std::stop_token stop) {
        std::optional<MirrorEngine::Plan> plan;
        std::string error;
        try {
            // The plan is always built with verification on; only runMirror uses the fast-copy
            // choice.
            plan = MirrorEngine(true).plan(sourceRoot, roots);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // A stopped job posts nothing, because the request that stopped it has already set its own
        // state.
        if (stop.stop_requested()) return;
        postTo(self, [self, generation, plan = std::move(plan), error] {
            // Results from an older request are discarded here, even if that job was not stopped
            // in time.
            if (!self->mirrorPlanGeneration_.isCurrent(generation)) return;
            self->setMirrorPlan(plan);
            // The error text is kept, so the screen can say why there is no plan.
            if (plan) self->setMirrorPlanState({MirrorPlanState::Kind::ready, {}});
            else self->setMirrorPlanState({MirrorPlanState::Kind::failed, error.empty() ? "unknown error" : error});
        });
    });
}

void AppState::runMirror()
{
    assertGuiThread();
    if (mirrorRunning_) return; // one backup at a time; the running one is left alone
    const auto source = libraryWithID(config_, mirrorSourceID_);
    if (!source || !isAvailable(*source)) {
        setErrorMessage(std::string("Choose an available source library."));
        return;
    }
    const std::vector<Destination> targets = selectedMirrorTargets();
    if (targets.empty()) {
        setErrorMessage(std::string("Choose at least one available target."));
        return;
    }
    if (auto problem = nestedBackupProblem(*source, targets)) {
        setErrorMessage(*problem);
        return;
    }
    // relayoutBlock sees the source and all targets together, and any message it returns stops the
    // run before any running state is changed.
    std::vector<Destination> involved{*source};
    involved.insert(involved.end(), targets.begin(), targets.end());
    if (auto blocked = relayoutBlock(involved)) {
        setErrorMessage(*blocked);
        return;
    }

    // From here the run is committed: flags, status and throughput are reset. A new
    // PauseController is shared with the job, so pause and cancel from the UI reach the engine.
    setMirrorRunning(true);
    setMirrorStatus("Starting\u2026");
    setMirrorFraction(0);
    setErrorMessage(std::nullopt);
    mirrorControl = std::make_shared<PauseController>();
    setMirrorPaused(false);
    resetThroughput();
    beginBackupActivity("Backing up your library");

    struct Run {
        std::filesystem::path sourceRoot;
        std::vector<std::filesystem::path> targetRoots;
        bool verify = true;
        Date start{};
        std::string destinationKind;
    };
    // The run parameters are fixed at start in a shared Run, so the job and its completion
    // callback read the same values.
    auto run = std::make_shared<Run>();
    run->sourceRoot = source->url();
    for (const auto& t : targets) run->targetRoots.push_back(t.url());
    run->verify = !fastCopy_; // captured now: the outcome claims verification only if it was done
    run->start = services_.clock->now();
    run->destinationKind = TelemetryBucket::destinationType(run->targetRoots);
    const auto n = static_cast<std::int64_t>(run->targetRoots.size());
    diagnostics_->log("backup start \u00B7 " + std::to_string(n) + " dest \u00B7 " + run->destinationKind);

    // mirrorRoots_ lists every root in use, targets first and then the source, for as long as the
    // run lasts. It is cleared when the result arrives, whether or not the run failed.
    mirrorRoots_ = run->targetRoots;
    mirrorRoots_.push_back(run->sourceRoot);
    const std::uint64_t generation = mirrorRunGeneration_.next();
    // The job publishes each progress update through LatestValue, and this callback applies them
    // to the screen. Updates from an older run, or after running has stopped, are ignored. The
    // status reads like "[3/120] name-of-file".
    auto progress = LatestValue<MirrorEngine::Progress>::create(this, [this, generation](const MirrorEngine::Progress& p) {
        if (!mirrorRunGeneration_.isCurrent(generation) || !mirrorRunning_) return;
        setMirrorFraction(fractionOf(p.bytesProcessed, p.totalBytes));
        updateThroughput(p.bytesProcessed, p.totalBytes);
        setMirrorStatus("[" + std::to_string(p.index) + "/" + std::to_string(p.count) + "] " + p.currentFile);
    });

    AppState* self = this;
    // The job holds its own reference to the controller, so the controller stays alive after
    // mirrorControl is reset on completion.
    std::shared_ptr<PauseController> control = mirrorControl;
    mirrorTask = jobs_.start(JobRunner::Pool::user, "mirror", [self, generation, run, control, progress](std::stop_token stop) {
        std::optional<MirrorEngine::Result> result;
        std::string failure;
        try {
            result = MirrorEngine(run->verify).run(run->sourceRoot, run->targetRoots, control.get(),
                                                   [&](const MirrorEngine::Progress& p) { progress->publish(p); }, stop);
        } catch (const std::exception& e) {
            failure = e.what();
            // An exception with empty text still produces a message, so the error shown is never
            // blank.
            if (failure.empty()) failure = "unknown error";
        }
        // Pending progress is flushed before the result is posted.
        progress->flush();
        // A run counts as cancelled if the controller was cancelled or the stop token fired; a run
        // that has a result can still be cancelled.
        const bool cancelled = control->isCancelled() || stop.stop_requested();

        postTo(self, [self, generation, run, result = std::move(result), failure, cancelled] {
            if (!self->mirrorRunGeneration_.isCurrent(generation)) return;
            AppState& m = *self;
            const auto n = static_cast<std::int64_t>(run->targetRoots.size());
            m.mirrorRoots_.clear();
            // No result means the engine threw. The run is torn down and the error is shown, but
            // no outcome, summary or plan refresh follows.
            if (!result) {
                m.setErrorMessage(failure);
                m.setMirrorStatus({});
                m.setMirrorRunning(false);
                m.setMirrorPaused(false);
                m.mirrorControl.reset();
                m.resetThroughput();
                m.endBackupActivity();
                m.diagnostics_->log("ERR mirror_failed");
                m.telemetry_->track("error_type", TelemetryKind::error,
                                    {TelemetryProperty("kind", "mirror_failed"),
                                     TelemetryProperty("macos", DeviceEnvironment::system().osVersion())});
                return;
            }
            const auto& r = *result;
            const auto conflicts = static_cast<std::int64_t>(r.conflicts.size());
            const auto failures = static_cast<std::int64_t>(r.failures.size());
            // Example: 40 copied, 10 present and 2 failed gives "Mirrored 40 files (size), 10
            // already present, 2 FAILED".
            std::string summary = "Mirrored " + std::to_string(r.copied) + " files (" + formatFileSize(r.bytesCopied) +
                                  "), " + std::to_string(r.skipped) + " already present";
            if (conflicts > 0) summary += ", " + std::to_string(conflicts) + " conflicts";
            if (failures > 0) summary += ", " + std::to_string(failures) + " FAILED";
            // A cancelled backup must never read like a finished one.
            if (cancelled) summary = "Cancelled \u2014 " + summary;

            // The outcome records the verify flag as it was captured at start, not the current
            // fastCopy_ value.
            m.setLastBackupOutcome(JobOutcome{r.copied, r.skipped, conflicts, failures, cancelled, run->verify});
            m.setMirrorStatus(summary);
            m.setMirrorRunning(false);
            // A cancelled run keeps the fraction it reached instead of jumping to full.
            if (!cancelled) m.setMirrorFraction(1.0);
            m.setMirrorPaused(false);
            m.mirrorControl.reset();
            m.resetThroughput();
            m.endBackupActivity();
            // The plan is recomputed after a completed or cancelled run, so the preview reflects
            // what is now on the targets.
            m.recomputeMirrorPlan();

            const double seconds = std::chrono::duration<double>(m.services_.clock->now() - run->start).count();
            const std::string tail = std::to_string(r.copied) + " files \u00B7 " + std::to_string(n) + " dest \u00B7 " +
                                     (run->verify ? "sha-256 verified" : "fast");
            // A cancelled run is only logged locally; telemetry, the last-backup summary and the
            // consent prompt happen only for runs that finished.
            if (cancelled) {
                m.diagnostics_->log("backup_cancelled \u00B7 " + tail);
            } else {
                std::vector<TelemetryProperty> props{
                    TelemetryProperty("files", TelemetryBucket::fileCount(r.copied)),
                    TelemetryProperty("dur", TelemetryBucket::durationSeconds(seconds)),
                    TelemetryProperty("dest", run->destinationKind), TelemetryProperty("mirror", "true")};
                if (failures > 0) props.emplace_back("failed", std::to_string(failures));
                m.telemetry_->track("backup_completed", TelemetryKind::info, std::move(props));
                m.diagnostics_->log("backup_ok \u00B7 " + tail);
                m.lastBackupSummary = DiagnosticsReport::LastBackup{
                    r.copied, n, static_cast<std::int64_t>(std::llround(seconds)), run->verify};
                m.maybePromptForConsent();
            }
            // Cancellation outranks failures when the title is chosen.
            const std::string title = cancelled      ? "Backup cancelled"
                                      : failures > 0 ? "Mirror finished with errors"
                                                     : "Mirror complete";
            // The notification is skipped when no notifier service is set.
            if (m.services_.notifier)
                m.services_.notifier->notify(QString::fromStdString(title), QString::fromStdString(summary));
        });
    });
}

} // namespace vesk
