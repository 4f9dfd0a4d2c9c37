// The backup workflow: choosing source and targets, the preview plan, the run with its progress,
// and what is reported when it finishes, is cancelled or fails. MirrorEngine does the copying.
#include "app/model/BackupJob.h"

#include "app/services/Services.h"
#include "app/model/IndexWorker.h"
#include "core/engine/MirrorEngine.h"
#include "core/engine/PauseController.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryRecords.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/VolumeIdentity.h"
#include "core/platform/WriteRefusal.h"
#include "core/records/JobStatus.h"
#include "core/records/MirrorReport.h"

#include <QThread>

#include <cassert>
#include <chrono>
#include <future>
#include <cmath>

namespace vesk {

namespace {

double fractionOf(std::int64_t done, std::int64_t total)
{
    return total >= 1 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
}

// Why a plan or run that threw has no result: a target that takes no writes is a refusal, not a
// failure.
MirrorProblem problemOf(const std::exception& error)
{
    const auto* vesk = dynamic_cast<const VeskError*>(&error);
    const bool refused = vesk && vesk->kind() == VeskError::Kind::writesRefused;
    return MirrorProblem{refused ? MirrorProblem::Kind::writesRefused : MirrorProblem::Kind::failed, error.what()};
}

// What the layout check of a backup reads, gathered on the GUI thread and read on a worker.
struct LayoutCheck {
    struct Library {
        std::string name;
        std::filesystem::path root;
        std::function<PathTemplate()> layout;
    };
    Library source;
    std::vector<Library> targets;
    PathTemplate current; // the configuration's layout
};

// What the check found: why the backup may not run (libraries still in an earlier layout), else
// the source's layout and the targets in another one that hold no media file yet, which take it.
struct LayoutVerdict {
    std::optional<MirrorProblem> problem;
    PathTemplate sourceLayout;
    std::vector<std::size_t> adopting;
};

// The digests the index holds for the files of a library, read beside the engine's walk.
MirrorEngine::DigestLoad knownDigests(ImportDatabase& database)
{
    return [&database](const std::filesystem::path& root) { return IndexWorker::knownDigests(database, root); };
}

// The copies earlier runs left damaged on each target, which a plan counts as lacking and a run replaces.
MirrorEngine::FailedCopyLoad backupFailedCopies(ImportDatabase& database)
{
    return [&database](const std::filesystem::path& root) {
        return database.failedCopies(IndexedFile::rootKey(root.string()));
    };
}

// What the run learnt of damaged copies goes to the index: those it replaced or found gone first,
// then those it left. A failure to write it leaves the paths as they were (conflicts at worst).
void keepBackupFailedCopies(ImportDatabase& database, const MirrorEngine::Result& result)
{
    try {
        for (const auto& [root, paths] : result.failedCopiesGone)
            database.clearFailedCopies(IndexedFile::rootKey(root), paths);
        for (const auto& [root, copies] : result.failedCopies)
            database.recordFailedCopies(IndexedFile::rootKey(root), copies);
    } catch (const std::exception&) {
    }
}

LayoutCheck layoutCheck(const BackupJob::Context& context, const Destination& source,
                        const std::vector<Destination>& targets)
{
    LayoutCheck check;
    check.source = {source.name, source.url(), context.layoutReader(source)};
    for (const auto& t : targets) check.targets.push_back({t.name, t.url(), context.layoutReader(t)});
    check.current = context.pathTemplate();
    return check;
}

// A mirror copies path for path: between libraries in different layouts it would build a second
// folder tree, so it runs only where every target lies in the source's layout (an empty target
// takes it). Reads the sidecars and, for a target in another layout, whether it holds media.
LayoutVerdict checkLayouts(const LayoutCheck& check)
{
    LayoutVerdict verdict;
    verdict.sourceLayout = check.source.layout();
    std::vector<std::string> mismatched;
    std::vector<std::string> behind;
    for (std::size_t i = 0; i < check.targets.size(); ++i) {
        const auto& t = check.targets[i];
        const PathTemplate layout = t.layout();
        if (layout == verdict.sourceLayout) continue;
        if (!MirrorEngine::holdsMedia(t.root)) {
            verdict.adopting.push_back(i);
            continue;
        }
        mismatched.push_back(t.name);
        if (layout != check.current) behind.push_back(t.name);
    }
    if (mismatched.empty()) return verdict;
    if (verdict.sourceLayout != check.current) behind.insert(behind.begin(), check.source.name);
    verdict.problem = MirrorProblem{MirrorProblem::Kind::layoutBehind};
    verdict.problem->libraries = behind.empty() ? mismatched : behind;
    return verdict;
}

} // namespace

BackupJob::BackupJob(Context& context, Services& services, JobRunner& jobs, QObject* parent)
    : QObject(parent), context_(context), services_(services), jobs_(jobs)
{
}

BackupJob::~BackupJob() { shutDown(); }

void BackupJob::shutDown()
{
    if (control_) control_->cancel();
    if (task_) task_->cancel();
    if (planTask_) planTask_->cancel();
}

// ---- Private setters: store, then mark the change (also when equal) ---------------------------

void BackupJob::setSourceID(std::optional<Uuid> value)
{
    sourceID_ = std::move(value);
    changes_.mark(Change::selection);
}

void BackupJob::setTargetIDs(std::set<Uuid> value)
{
    targetIDs_ = std::move(value);
    changes_.mark(Change::selection);
}

void BackupJob::setRunning(bool value)
{
    running_ = value;
    changes_.mark(Change::run);
}

void BackupJob::setPaused(bool value)
{
    paused_ = value;
    changes_.mark(Change::run);
}

void BackupJob::setProgress(double fraction, std::string status)
{
    fraction_ = fraction;
    status_ = std::move(status);
    changes_.mark(Change::progress);
}

void BackupJob::setPlan(std::optional<MirrorEngine::Plan> value)
{
    plan_ = std::move(value);
    changes_.mark(Change::plan);
}

void BackupJob::setPlanState(PlanState value)
{
    planState_ = std::move(value);
    changes_.mark(Change::plan);
}

void BackupJob::setLastOutcome(std::optional<Outcome> value)
{
    lastOutcome_ = std::move(value);
    changes_.mark(Change::outcome);
}

void BackupJob::setError(std::optional<MirrorProblem> value)
{
    error_ = std::move(value);
    changes_.mark(Change::error);
}

// ---- Selection and plan ----------------------------------------------------------------------

std::optional<Destination> BackupJob::source() const
{
    return context_.findLibrary(sourceID_);
}

std::optional<MirrorProblem> BackupJob::nestedProblem(const Destination& source, const std::vector<Destination>& targets)
{
    using Kind = MirrorProblem::Kind;
    for (const auto& t : targets) {
        // A target inside the source would be copied into itself again on every run.
        if (fs::liesWithin(t.url(), source.url())) return MirrorProblem{Kind::targetInsideSource, {}, t.path, source.path};
        if (fs::liesWithin(source.url(), t.url())) return MirrorProblem{Kind::sourceInsideTarget, {}, source.path, t.path};
    }
    return std::nullopt;
}

std::optional<Destination> BackupJob::defaultSource() const
{
    std::optional<Destination> best;
    std::int64_t bestCount = 0;
    for (const auto& d : context_.libraries()) {
        if (!context_.isAvailable(d)) continue;
        const std::int64_t count = context_.fileCount(d.id);
        if (!best || count > bestCount) {
            best = d;
            bestCount = count;
        }
    }
    return best;
}

std::set<Uuid> BackupJob::otherSources() const
{
    std::set<Uuid> out;
    for (const auto& [source, targets] : targetsBySource_)
        if (!targets.empty() && source != sourceID_) out.insert(source);
    return out;
}

void BackupJob::prepare()
{
    auto batch = changes_.batch();
    const auto best = defaultSource();
    chooseSource(best ? std::optional<Uuid>(best->id) : std::nullopt);
    const std::set<Uuid> sources = otherSources();
    std::set<Uuid> targets;
    for (const auto& d : context_.libraries())
        if (context_.isAvailable(d) && (!best || d.id != best->id) && !sources.count(d.id)) targets.insert(d.id);
    chooseTargets(std::move(targets));
}

void BackupJob::restoreSelection(std::optional<Uuid> source, std::set<Uuid> targets, std::map<Uuid, std::set<Uuid>> bySource)
{
    auto batch = changes_.batch();
    if (running_) return;
    const auto configured = [&](const Uuid& id) { return context_.findLibrary(id).has_value(); };
    setSourceID(context_.findLibrary(source) ? std::move(source) : std::nullopt);
    std::erase_if(targets, [&](const Uuid& id) { return !configured(id); });
    // Choices stored before targets were kept per source belong to the source stored with them.
    if (sourceID_ && !bySource.contains(*sourceID_)) bySource[*sourceID_] = targets;
    std::erase_if(bySource, [&](const auto& entry) { return !configured(entry.first); });
    for (auto& [from, to] : bySource) std::erase_if(to, [&](const Uuid& id) { return id == from || !configured(id); });
    targetsBySource_ = std::move(bySource);
    setTargetIDs(std::move(targets));
}

void BackupJob::chooseSource(std::optional<Uuid> id)
{
    auto batch = changes_.batch();
    if (running_) return; // the running backup's source stays what it reads
    const bool other = id != sourceID_;
    setSourceID(std::move(id));
    // The last run's outcome speaks of the old choice.
    if (other && lastOutcome_) setLastOutcome(std::nullopt);
    recomputePlan();
}

void BackupJob::chooseTargets(std::set<Uuid> ids)
{
    auto batch = changes_.batch();
    const bool other = ids != targetIDs_;
    if (sourceID_) {
        auto& remembered = targetsBySource_[*sourceID_];
        remembered = ids;
        remembered.erase(*sourceID_);
    }
    setTargetIDs(std::move(ids));
    if (other && lastOutcome_) setLastOutcome(std::nullopt);
    recomputePlan();
}

void BackupJob::switchSource(const Uuid& id)
{
    auto batch = changes_.batch();
    if (running_ || sourceID_ == id) return;
    std::set<Uuid> targets;
    if (const auto it = targetsBySource_.find(id); it != targetsBySource_.end())
        for (const auto& t : it->second)
            if (t != id && context_.findLibrary(t)) targets.insert(t);
    chooseSource(id);
    chooseTargets(std::move(targets));
}

std::vector<Destination> BackupJob::selectedTargets() const
{
    std::vector<Destination> out;
    for (const auto& d : context_.libraries()) {
        if (!targetIDs_.count(d.id)) continue;
        if (sourceID_ && d.id == *sourceID_) continue;
        if (context_.isAvailable(d)) out.push_back(d);
    }
    return out;
}

std::vector<Destination> BackupJob::unmountedTargets() const
{
    std::vector<Destination> out;
    for (const auto& d : context_.libraries()) {
        if (!targetIDs_.count(d.id)) continue;
        if (sourceID_ && d.id == *sourceID_) continue;
        if (!context_.isAvailable(d)) out.push_back(d);
    }
    return out;
}

BackupJob::PlanBasis BackupJob::planBasis() const
{
    PlanBasis basis;
    if (const auto from = source()) {
        basis.source = from->url();
        basis.sourceMounted = context_.isAvailable(*from);
    }
    for (const auto& t : selectedTargets()) basis.targets.push_back(t.url());
    basis.layout = context_.pathTemplate();
    return basis;
}

void BackupJob::recheckPlan()
{
    // No plan was asked for yet: the drives are not read for one nobody looks at.
    if (running_ || !planWanted_) return;
    // A library behind a layout change may have been brought up to it (its files kept in place)
    // without a change of folders.
    const bool behind = planState_.problem && planState_.problem->kind == MirrorProblem::Kind::layoutBehind;
    if (planBasis() == planBasis_ && !behind) return;
    recomputePlan();
}

void BackupJob::librariesWritten(const std::vector<std::filesystem::path>& roots)
{
    if (running_ || context_.previewMode() || !planWanted_) return;
    auto batch = changes_.batch();
    const PlanBasis basis = planBasis();
    std::vector<std::filesystem::path> planned = basis.targets;
    if (basis.source) planned.push_back(*basis.source);
    for (const auto& written : roots)
        for (const auto& root : planned)
            if (fs::overlaps(written, root)) {
                // Written before the run's own plan landed: the plan to come is not the one the
                // outcome stands above.
                if (outcomePlanPending_) {
                    outcomePlanPending_ = false;
                    setLastOutcome(std::nullopt);
                }
                return recomputePlan();
            }
}

BackupJob::PlanFigures BackupJob::planFigures() const
{
    PlanFigures figures{planState_.kind, {}, 0, 0};
    if (plan_) {
        for (const auto& t : plan_->targets)
            figures.toCopy.emplace_back(t.targetRoot, t.filesToCopy, t.filesToCheck, t.conflicts.size());
        figures.sourceFiles = plan_->sourceFileCount;
        figures.unreadableFolders = plan_->unreadableFolders.size();
    }
    return figures;
}

void BackupJob::planSettled()
{
    if (!lastOutcome_) return;
    if (outcomePlanPending_) {
        outcomePlan_ = planFigures();
        outcomePlanPending_ = false;
        return;
    }
    if (outcomePlan_ && *outcomePlan_ == planFigures()) return;
    setLastOutcome(std::nullopt);
}

void BackupJob::recomputePlan()
{
    auto batch = changes_.batch();
    ++planRequests_;
    planWanted_ = true;
    if (context_.previewMode()) return;
    assert(QThread::currentThread() == thread());
    planBasis_ = planBasis();

    // Every request makes the older ones stale; their results are dropped and their jobs stopped.
    const std::uint64_t generation = planGeneration_.next();
    if (planTask_) planTask_->cancel();
    setPlan(std::nullopt);

    const auto from = source();
    if (!from) {
        setPlanState({});
        planSettled();
        return;
    }
    if (!context_.isAvailable(*from)) {
        setPlanState({PlanState::Kind::sourceNotMounted, {}});
        planSettled();
        return;
    }
    const std::vector<Destination> targets = selectedTargets();
    if (targets.empty()) {
        setPlanState({});
        planSettled();
        return;
    }
    if (auto problem = nestedProblem(*from, targets)) {
        setPlanState({PlanState::Kind::failed, problem});
        planSettled();
        return;
    }
    // Files arriving under the plan would make it wrong as soon as it is made.
    std::vector<Destination> involved{*from};
    involved.insert(involved.end(), targets.begin(), targets.end());
    if (auto writing = context_.beingWritten(involved)) {
        setPlanState({PlanState::Kind::failed, MirrorProblem{MirrorProblem::Kind::blocked, *writing}});
        planSettled();
        return;
    }
    setPlanState({PlanState::Kind::computing, {}});

    std::vector<std::filesystem::path> roots;
    for (const auto& t : targets) roots.push_back(t.url());
    BackupJob* self = this;
    ImportDatabase* database = context_.database();
    planTask_ = jobs_.start(JobRunner::Pool::user, "mirrorPlan",
                            [self, generation, sourceRoot = from->url(), roots, database,
                             check = layoutCheck(context_, *from, targets)](std::stop_token stop) {
        std::optional<MirrorEngine::Plan> plan;
        std::optional<MirrorProblem> problem;
        try {
            // A target whose drive takes no writes of ours gets no plan: the screen says why.
            for (const auto& root : roots) WriteRefusal::check(root);
            // Libraries in different layouts get no plan: the screen names the one behind.
            problem = checkLayouts(check).problem;
            if (!problem && !stop.stop_requested()) {
                MirrorEngine engine(true);
                // Same-size files are told apart by what the indexes know of their content.
                if (database) {
                    engine.setKnownDigests(knownDigests(*database));
                    engine.setFailedCopies(backupFailedCopies(*database));
                }
                plan = engine.plan(sourceRoot, roots);
            }
        } catch (const std::exception& e) {
            problem = problemOf(e);
        }
        // What the plan found of the files goes to their rows, also for a plan no longer wanted.
        bool learned = false;
        if (plan && database) learned = IndexWorker::recordDigests(*database, plan->seen);
        if (plan) plan->seen.clear();
        if (learned) postTo(self, [self] { Q_EMIT self->indexLearned(); });
        if (stop.stop_requested()) return;
        postTo(self, [self, generation, plan = std::move(plan), problem] {
            if (!self->planGeneration_.isCurrent(generation)) return;
            auto batch = self->changes_.batch();
            self->setPlan(plan);
            // The problem is kept, so the screen can say why there is no plan.
            if (plan) self->setPlanState({PlanState::Kind::ready, {}});
            else self->setPlanState({PlanState::Kind::failed, problem});
            self->planSettled();
        });
    });
}

// ---- Run -------------------------------------------------------------------------------------

void BackupJob::run()
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    if (running_) return; // one backup at a time; the running one is left alone
    const auto from = source();
    if (!from || !context_.isAvailable(*from)) {
        setError(MirrorProblem{MirrorProblem::Kind::noSource});
        return;
    }
    const std::vector<Destination> targets = selectedTargets();
    if (targets.empty()) {
        setError(MirrorProblem{MirrorProblem::Kind::noTarget});
        return;
    }
    if (auto problem = nestedProblem(*from, targets)) {
        setError(*problem);
        return;
    }
    std::vector<Destination> involved{*from};
    involved.insert(involved.end(), targets.begin(), targets.end());
    if (auto blocked = context_.libraryBlock(involved)) {
        setError(MirrorProblem{MirrorProblem::Kind::blocked, *blocked});
        return;
    }

    struct Run {
        std::filesystem::path sourceRoot;
        std::string sourceName;
        std::vector<std::filesystem::path> targetRoots;
        std::vector<std::string> targetNames;
        bool verify = true;
        Date start{};
        std::string destinationKind;
        std::int64_t drives = 0; // two targets on one drive are one copy
        std::vector<Uuid> targetIDs;
        LayoutCheck layouts;
    };
    auto run = std::make_shared<Run>();
    run->sourceRoot = from->url();
    run->sourceName = from->name;
    for (const auto& t : targets) {
        run->targetRoots.push_back(t.url());
        run->targetNames.push_back(t.name);
        run->targetIDs.push_back(t.id);
    }
    run->layouts = layoutCheck(context_, *from, targets);
    run->verify = !context_.fastCopy(); // captured now: the outcome claims verification only if it was done
    run->start = services_.clock->now();
    run->destinationKind = TelemetryBucket::destinationType(run->targetRoots);
    run->drives = context_.driveCount(targets);

    runVerifies_ = run->verify;
    control_ = std::make_shared<PauseController>();
    busyRoots_ = run->targetRoots;
    busyRoots_.push_back(run->sourceRoot);
    paused_ = false;
    setRunning(true);
    setProgress(0, JobStatus::starting());
    setError(std::nullopt);
    if (lastOutcome_) setLastOutcome(std::nullopt);
    changes_.after([this] { Q_EMIT started(); });

    const auto n = static_cast<std::int64_t>(run->targetRoots.size());
    context_.diagnostics().log("backup start \u00B7 " + std::to_string(n) + " dest \u00B7 " + run->destinationKind);

    const std::uint64_t generation = runGeneration_.next();
    auto progress = LatestValue<MirrorEngine::Progress>::create(this, [this, generation](const MirrorEngine::Progress& p) {
        if (!runGeneration_.isCurrent(generation) || !running_) return;
        setProgress(fractionOf(p.bytesProcessed, p.totalBytes),
                    JobStatus::file(p.index, p.count, p.currentFile));
        Q_EMIT this->progress(p.bytesProcessed, p.totalBytes);
    });

    BackupJob* self = this;
    std::shared_ptr<PauseController> control = control_;
    ImportDatabase* database = context_.database();
    task_ = jobs_.start(JobRunner::Pool::user, "mirror",
                        [self, generation, run, control, progress, database](std::stop_token stop) {
        std::optional<MirrorEngine::Result> result;
        std::optional<MirrorProblem> problem;
        bool learned = false;
        try {
            // Nothing is written to a target whose drive takes no writes of ours, its layout
            // record included.
            for (const auto& root : run->targetRoots) WriteRefusal::check(root);
            // Checked again as the run starts: nothing is written between libraries in different
            // layouts, and an empty target records the source's layout before its first copy.
            const LayoutVerdict layouts = checkLayouts(run->layouts);
            problem = layouts.problem;
            if (!problem && !layouts.adopting.empty()) {
                auto recorded = std::make_shared<std::promise<void>>();
                std::future<void> done = recorded->get_future();
                postTo(self, [self, run, layouts, recorded] {
                    for (const std::size_t i : layouts.adopting)
                        self->context_.recordLayout(run->targetIDs[i], layouts.sourceLayout);
                    recorded->set_value();
                });
                // The GUI thread records it; a model gone meanwhile breaks the promise.
                while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                    if (stop.stop_requested() || control->isCancelled()) break;
                if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) done.get();
            }
            if (!problem && !stop.stop_requested()) {
                MirrorEngine engine(run->verify);
                // What the indexes know of the files' content decides "already present" without
                // reading them. What the run reads and writes goes to them in batches as it goes,
                // all before the end is reported, so the index walks it brings keep the copies'
                // digests, and a first run holds a batch of them rather than all.
                if (database) {
                    engine.setKnownDigests(knownDigests(*database));
                    engine.setFailedCopies(backupFailedCopies(*database));
                    // Copies about to be published where the drive may yet write into them are
                    // recorded as the application's own first, so a kill leaves them known.
                    engine.setPendingCopyRecord([database](const std::filesystem::path& root, std::vector<FailedCopy> copies) {
                        database->recordFailedCopies(IndexedFile::rootKey(root.string()), copies);
                    });
                    // A copy read back loses its pending record in the write that takes its digest.
                    engine.setRecordHandler([database, &learned](const std::string& root, std::vector<FileDigest> digests,
                                                                 std::vector<std::string> settled) {
                        learned = IndexWorker::recordDigests(*database, {{root, std::move(digests)}}, {},
                                                             {{root, std::move(settled)}}) ||
                                  learned;
                    });
                }
                // A source read through a driver that may answer overlapping reads wrongly is read
                // twice for every copy.
                engine.setSourceReadTwice(DriveFacts::of(run->sourceRoot).overlappingReadsMayErr);
                result = engine.run(run->sourceRoot, run->targetRoots, control.get(),
                                    [&](const MirrorEngine::Progress& p) { progress->publish(p); }, stop);
                if (database) keepBackupFailedCopies(*database, *result);
            }
        } catch (const std::exception& e) {
            problem = problemOf(e);
        }
        if (learned) postTo(self, [self] { Q_EMIT self->indexLearned(); });
        progress->flush();
        const bool cancelled = control->isCancelled() || stop.stop_requested();
        if (!result && !problem) result = MirrorEngine::Result{}; // stopped before its first file

        postTo(self, [self, generation, run, result = std::move(result), problem, cancelled] {
            if (!self->runGeneration_.isCurrent(generation)) return;
            BackupJob& m = *self;
            auto batch = m.changes_.batch();
            const auto n = static_cast<std::int64_t>(run->targetRoots.size());
            m.busyRoots_.clear();
            m.control_.reset();
            m.paused_ = false;
            if (!result && problem &&
                (problem->kind == MirrorProblem::Kind::layoutBehind || problem->kind == MirrorProblem::Kind::writesRefused)) {
                // Refused before anything was written: not a failed run.
                m.setError(*problem);
                m.setProgress(0, {});
                m.setRunning(false);
                m.recomputePlan();
                m.context_.diagnostics().log(problem->kind == MirrorProblem::Kind::layoutBehind
                                                 ? "backup_refused \u00B7 layouts differ"
                                                 : "backup_refused \u00B7 target drive refuses writes");
                m.changes_.after([&m] { Q_EMIT m.failed(); });
                return;
            }
            if (!result) {
                m.setError(*problem);
                m.setProgress(m.fraction_, {});
                m.setRunning(false);
                m.recomputePlan(); // the plan before the run no longer stands
                m.context_.diagnostics().log("ERR mirror_failed");
                m.context_.telemetry().track("error_type", TelemetryKind::error,
                                             {TelemetryProperty("kind", "mirror_failed"),
                                              DeviceEnvironment::system().osProperty()});
                m.changes_.after([&m] { Q_EMIT m.failed(); });
                return;
            }
            const auto& r = *result;
            const auto conflicts = static_cast<std::int64_t>(r.conflicts.size());
            const auto failures = static_cast<std::int64_t>(r.failures.size());
            // A cancelled backup must never read like a finished one.
            const std::string summary =
                MirrorReport::summaryLine(r.copied, r.bytesCopied, r.skipped, conflicts, failures, cancelled);

            Outcome outcome{r.copied, r.skipped, conflicts, failures, cancelled, run->verify, {}};
            for (std::size_t i = 0; i < r.targetConflicts.size() && i < run->targetNames.size(); ++i)
                for (const auto& path : r.targetConflicts[i])
                    outcome.conflictPaths.push_back(path + " on \u201C" + run->targetNames[i] + "\u201D");
            // Where the failures were, naming each library: the source's unreadable folders are
            // what the targets' tallies leave over.
            std::int64_t onTargets = 0;
            for (const auto& t : r.targetFailures) onTargets += t.count;
            if (failures > onTargets)
                outcome.failedOn.push_back({run->sourceName, true, failures - onTargets, r.failures.front(), 0, {}});
            for (std::size_t i = 0; i < r.targetFailures.size() && i < run->targetNames.size(); ++i)
                if (r.targetFailures[i].count > 0 || !r.targetFailures[i].damagedFolders.empty())
                    outcome.failedOn.push_back({run->targetNames[i], false, r.targetFailures[i].count,
                                                r.targetFailures[i].firstReason, r.targetFailures[i].changedAfterWritten,
                                                r.targetFailures[i].damagedFolders});

            m.setLastOutcome(outcome);
            m.setProgress(cancelled ? m.fraction_ : 1.0, summary);
            m.setRunning(false);
            // The plan worked out now is the one the outcome line stands above.
            m.outcomePlanPending_ = true;
            m.recomputePlan();

            const double seconds = std::chrono::duration<double>(m.services_.clock->now() - run->start).count();
            const std::string mode = run->verify ? "sha-256 verified" : "fast";
            const std::string dest = std::to_string(n) + " dest \u00B7 ";
            std::optional<RunFacts> facts;
            if (cancelled) {
                m.context_.diagnostics().log("backup_cancelled \u00B7 " + std::to_string(r.copied) + " files \u00B7 " +
                                             dest + mode);
            } else if (failures > 0) {
                // Not a backup: nothing here may say it completed.
                m.context_.diagnostics().log("ERR backup_incomplete \u00B7 " + std::to_string(r.copied) + " files \u00B7 " +
                                             std::to_string(failures) + " failed \u00B7 " + dest + mode);
                m.context_.telemetry().track("error_type", TelemetryKind::error,
                                             {TelemetryProperty("kind", "backup_incomplete"),
                                              DeviceEnvironment::system().osProperty()});
            } else if (conflicts > 0) {
                // Source files another file kept from a target have no copy there: not complete.
                m.context_.diagnostics().log("backup_conflicts \u00B7 " + std::to_string(r.copied) + " files \u00B7 " +
                                             std::to_string(conflicts) + (conflicts == 1 ? " conflict \u00B7 " : " conflicts \u00B7 ") +
                                             dest + mode);
            } else {
                m.context_.telemetry().track("backup_completed", TelemetryKind::info,
                                             {TelemetryProperty("files", TelemetryBucket::fileCount(r.copied)),
                                              TelemetryProperty("dur", TelemetryBucket::durationSeconds(seconds)),
                                              TelemetryProperty("dest", run->destinationKind),
                                              TelemetryProperty("mirror", "true")});
                m.context_.diagnostics().log("backup_ok \u00B7 " + std::to_string(r.copied) + " files \u00B7 " + dest + mode);
                // The files now safe on the targets, each once: not a copy per target, nor a sidecar.
                facts = RunFacts{r.filesCopied, run->drives, static_cast<std::int64_t>(std::llround(seconds)), run->verify};
            }
            const std::string title = MirrorReport::noticeTitle(cancelled, failures, conflicts);
            // The body names the drive each failure was on.
            std::string body = summary;
            for (const auto& f : outcome.failedOn) {
                if (f.count > 0) body += "\n" + MirrorReport::failureLine(f.count, f.library, f.source, f.reason);
                if (f.changedAfterWritten > 0 || !f.damagedFolders.empty())
                    body += "\n" + MirrorReport::damagedDriveLine(f.changedAfterWritten, f.library, f.damagedFolders);
            }
            if (m.services_.notifier)
                m.services_.notifier->notify(QString::fromStdString(title), QString::fromStdString(body));
            m.changes_.after([&m, outcome, facts] { Q_EMIT m.finished(outcome, facts); });
        });
    });
}

void BackupJob::pause()
{
    auto batch = changes_.batch();
    if (control_) control_->pause();
    setPaused(true);
}

void BackupJob::resume()
{
    {
        auto batch = changes_.batch();
        if (control_) control_->resume();
        setPaused(false);
    }
    Q_EMIT resumed();
}

void BackupJob::cancel()
{
    if (control_) control_->cancel();
    if (task_) task_->cancel();
}

// ---- Seeding ---------------------------------------------------------------------------------

void BackupJob::seed(const Seed& run)
{
    auto batch = changes_.batch();
    runVerifies_ = run.verifies;
    if (running_ != run.running) setRunning(run.running);
    if (paused_ != run.paused) setPaused(run.paused);
    setProgress(run.fraction, run.status);
}

void BackupJob::seedOutcome(std::optional<Outcome> outcome, std::string summary)
{
    auto batch = changes_.batch();
    setProgress(outcome ? 1.0 : 0.0, std::move(summary));
    setLastOutcome(std::move(outcome));
    outcomePlan_ = planFigures();
    outcomePlanPending_ = false;
}

void BackupJob::seedPlan(std::optional<MirrorEngine::Plan> plan)
{
    auto batch = changes_.batch();
    setPlan(std::move(plan));
    if (plan_) setPlanState({PlanState::Kind::ready, {}});
}

} // namespace vesk
