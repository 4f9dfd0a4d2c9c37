// Changing the shared folder layout: applied at once while no library holds indexed files, else
// after the user's confirmation, optionally moving the files of the mounted libraries into the new
// layout in place (one ReorganizeEngine run per library, its root as source and target).
#include "app/model/LayoutChange.h"

#include "app/services/Services.h"
#include "core/base/Date.h"
#include "app/model/IndexWorker.h"
#include "core/engine/MirrorEngine.h"
#include "core/engine/ReorganizeEngine.h"
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryRecords.h"
#include "core/platform/FileSystem.h"
#include "core/records/JobStatus.h"
#include "core/records/MirrorReport.h"
#include "core/records/ReorganizeReport.h"

#include <QThread>

#include <algorithm>
#include <cassert>
#include <set>
#include <stop_token>
#include <utility>

namespace vesk {

namespace {

struct RelayoutProgress {
    int library = 0; // from 1
    ReorganizeEngine::Progress progress;
};

} // namespace

LayoutChange::LayoutChange(Context& context, Services& services, JobRunner& jobs, QObject* parent)
    : QObject(parent), context_(context), services_(services), jobs_(jobs)
{
}

LayoutChange::~LayoutChange() { shutDown(); }

void LayoutChange::shutDown()
{
    if (task_) task_->cancel();
    if (lookTask_) lookTask_->cancel();
}

// ---- Private setters: store, then mark the change (also when equal) ---------------------------

void LayoutChange::setPending(std::optional<Pending> value)
{
    pending_ = std::move(value);
    changes_.mark(Change::pending);
}

void LayoutChange::setRunning(bool value)
{
    running_ = value;
    changes_.mark(Change::run);
}

void LayoutChange::setProgress(double fraction, std::string status)
{
    fraction_ = fraction;
    status_ = std::move(status);
    changes_.mark(Change::progress);
}

void LayoutChange::setError(std::optional<RelayoutRefusal> value)
{
    error_ = std::move(value);
    changes_.mark(Change::error);
}

// ---- Requests and confirmation ---------------------------------------------------------------

std::vector<Destination> LayoutChange::populatedLibraries() const
{
    std::vector<Destination> out;
    // A mounted library whose files are not indexed yet (a job's index walk still to come) holds
    // files all the same: its layout must not change under them.
    for (const auto& d : context_.libraries())
        if (context_.fileCount(d.id) >= 1 ||
            (!context_.previewMode() && holdingUnindexed_.contains(d.id) && context_.isAvailable(d)))
            out.push_back(d);
    return out;
}

std::vector<Destination> LayoutChange::unindexedLibraries() const
{
    std::vector<Destination> out;
    if (context_.previewMode()) return out;
    for (const auto& d : context_.libraries())
        if (context_.fileCount(d.id) < 1 && context_.isAvailable(d)) out.push_back(d);
    return out;
}

void LayoutChange::lookForUnindexedFiles()
{
    assert(QThread::currentThread() == thread());
    std::vector<std::pair<Uuid, std::filesystem::path>> roots;
    for (const auto& d : unindexedLibraries()) roots.emplace_back(d.id, d.url());
    const std::uint64_t generation = lookGeneration_.next();
    LayoutChange* self = this;
    // On the user's pool: a request waits for this answer, and must not queue behind index walks.
    jobs_.restart(lookTask_, JobRunner::Pool::user, "unindexedLook", [self, generation, roots](std::stop_token stop) {
        std::set<Uuid> holding;
        for (const auto& [id, root] : roots) {
            if (MirrorEngine::holdsMedia(root, stop)) holding.insert(id);
            if (stop.stop_requested()) return;
        }
        postTo(self, [self, generation, holding = std::move(holding)]() mutable {
            LayoutChange& m = *self;
            if (!m.lookGeneration_.isCurrent(generation)) return;
            auto batch = m.changes_.batch();
            m.holdingUnindexed_ = std::move(holding);
            m.changes_.mark(Change::libraries);
            if (!m.awaiting_) return;
            const PathTemplate requested = *std::exchange(m.awaiting_, std::nullopt);
            m.changes_.mark(Change::pending);
            m.decide(requested);
        });
    });
}

std::optional<std::string> LayoutChange::libraryBlock(const std::vector<Destination>& libraries) const
{
    if (!running_) return std::nullopt;
    for (const auto& d : libraries)
        for (const auto& root : busyRoots_)
            if (fs::overlaps(d.url(), root)) return ReorganizeReport::relayoutBlock(d.name);
    return std::nullopt;
}

void LayoutChange::apply(const PathTemplate& pathTemplate, const std::vector<Destination>& affected,
                         const std::map<Uuid, PathTemplate>& moving, bool changed)
{
    std::set<Uuid> changing;
    for (const auto& d : affected) changing.insert(d.id);
    context_.applyTemplate(pathTemplate, moving, changing);
    if (changed)
        context_.telemetry().track("feature_used", TelemetryKind::info, {TelemetryProperty("name", "layout_changed")});
}

PathTemplate LayoutChange::layoutOf(const Destination& library) const
{
    if (seededBehind_)
        for (const auto& d : *seededBehind_)
            if (d.id == library.id) return seededLayout_;
    return context_.recordedLayout(library).value_or(context_.pathTemplate());
}

std::vector<Destination> LayoutChange::librariesBehind() const
{
    if (seededBehind_) return *seededBehind_;
    std::vector<Destination> out;
    for (const auto& d : populatedLibraries()) {
        if (!context_.isAvailable(d)) continue;
        const auto recorded = context_.recordedLayout(d);
        if (recorded && *recorded != context_.pathTemplate()) out.push_back(d);
    }
    return out;
}

void LayoutChange::request(const PathTemplate& pathTemplate)
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    if (!unindexedLibraries().empty()) {
        // Whether those libraries hold files is read off the GUI thread; the answer waits for it.
        awaiting_ = pathTemplate;
        changes_.mark(Change::pending);
        lookForUnindexedFiles();
        return;
    }
    awaiting_.reset(); // an older request waiting for a look is answered by this one
    decide(pathTemplate);
}

void LayoutChange::decide(const PathTemplate& pathTemplate)
{
    const bool same = pathTemplate == context_.pathTemplate();
    Pending change{Uuid::random(), pathTemplate, {}, {}, same};
    for (const auto& d : same ? librariesBehind() : populatedLibraries()) {
        // A library already in the requested layout (left behind by a change since undone) has
        // nothing to move, unless a running re-layout is moving it out of it.
        PathTemplate layout = layoutOf(d);
        if (layout == pathTemplate && !libraryBlock({d})) continue;
        change.affected.push_back(d);
        change.layouts.push_back(std::move(layout));
    }
    if (same && change.affected.empty()) return;
    if (!change.affected.empty()) {
        if (error_) setError(std::nullopt); // a refusal answered an earlier question
        setPending(std::move(change));
        return;
    }
    apply(pathTemplate, {}, {}, true);
}

void LayoutChange::confirm(bool reorganize)
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    if (!pending_) return;
    if (reorganize) {
        if (running_) return; // one re-layout at a time
        // Moving files under a running import, backup or re-organise would pull them from under it.
        if (context_.librariesInUse(pending_->affected)) {
            setError(RelayoutRefusal::librariesInUse);
            return;
        }
    }
    const Pending change = *pending_;
    std::vector<Destination> mounted;
    std::vector<PathTemplate> layouts; // what each mounted library's folders say is read by it
    std::map<Uuid, PathTemplate> moving;
    for (const auto& stored : change.affected) {
        // The current record: its folder may have moved since the request.
        for (const auto& d : context_.libraries()) {
            if (d.id != stored.id || !context_.isAvailable(d)) continue;
            mounted.push_back(d);
            layouts.push_back(layoutOf(d));
            moving.insert_or_assign(d.id, layouts.back());
        }
    }
    setPending(std::nullopt);
    // Chosen to keep their files where they are, the libraries take the new layout as theirs.
    apply(change.pathTemplate, change.affected, reorganize ? moving : std::map<Uuid, PathTemplate>{},
          change.pathTemplate != context_.pathTemplate());
    if (!reorganize) return;
    relayout(mounted, layouts, change.pathTemplate);
}

void LayoutChange::withdraw()
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    awaiting_.reset();
    setPending(std::nullopt);
}

void LayoutChange::dismissMessage()
{
    auto batch = changes_.batch();
    message_.reset();
    changes_.mark(Change::outcome);
}

// ---- Re-layout -------------------------------------------------------------------------------

void LayoutChange::relayout(const std::vector<Destination>& libraries, const std::vector<PathTemplate>& layouts,
                            const PathTemplate& target)
{
    if (libraries.empty()) return;
    dates::refreshZone();
    std::vector<std::filesystem::path> roots;
    std::vector<Uuid> ids;
    std::vector<std::string> names;
    for (const auto& d : libraries) {
        roots.push_back(d.url());
        ids.push_back(d.id);
        names.push_back(d.name);
    }
    busyRoots_ = roots;
    setRunning(true);
    setProgress(0, JobStatus::starting());
    message_.reset();
    changes_.mark(Change::outcome);
    setError(std::nullopt);
    changes_.after([this] { Q_EMIT started(); });

    const int n = static_cast<int>(roots.size());
    const CameraIdentifier identifier(context_.cameraProfiles());

    auto progress = LatestValue<RelayoutProgress>::create(this, [this, n](const RelayoutProgress& r) {
        if (!running_) return;
        const auto& p = r.progress;
        setProgress(p.totalBytes >= 1 ? static_cast<double>(p.bytesProcessed) / static_cast<double>(p.totalBytes) : 0.0,
                    ReorganizeReport::relayoutStatus(r.library, n, p.index, p.count, p.currentFile));
        Q_EMIT this->progress(p.bytesProcessed, p.totalBytes);
    });

    LayoutChange* self = this;
    // Not kept for the user to cancel: a re-layout runs to its end; only quitting stops it.
    ImportDatabase* database = context_.database();
    task_ = jobs_.start(JobRunner::Pool::user, "relayout",
                        [self, identifier, target, layouts, roots, ids, names, progress, database](std::stop_token stop) {
        std::int64_t relocated = 0;
        std::int64_t inPlace = 0;
        std::int64_t bytes = 0;
        std::int64_t failures = 0;
        std::int64_t duplicates = 0;
        std::vector<std::filesystem::path> moved;
        std::string failedOn; // per library with failures: how many, and the first file with why
        const auto noteFailures = [&](std::size_t library, std::int64_t count, const std::string& first) {
            failedOn += "\n" + MirrorReport::failureLine(count, names[library], false, first);
        };
        for (std::size_t i = 0; i < roots.size() && !stop.stop_requested(); ++i) {
            const int library = static_cast<int>(i) + 1;
            // Each library's folders are read by the layout it records, not by the one before
            // this change: a library that missed earlier changes lies in its own.
            ReorganizeEngine engine(target, identifier);
            engine.setSourceLayout(layouts[i]);
            if (database) IndexWorker::forgetFolderTimes(*database, {roots[i]});
            // Each move is stored with its digest as soon as it is made, before the next file
            // moves, so a kill part-way leaves every file moved before it with its digest (one
            // small write each; a whole library's moves lose nothing to a batch cut short).
            if (database)
                engine.setRecordHandler(
                    [database, root = roots[i].string()](std::vector<FileDigest> digests, std::vector<FileMove> moves) {
                        IndexWorker::recordDigests(*database, {{root, std::move(digests)}}, {{root, std::move(moves)}});
                    },
                    1);
            try {
                const auto r = engine.run(roots[i], roots[i], true,
                                          [&](const ReorganizeEngine::Progress& p) { progress->publish({library, p}); }, stop);
                relocated += r.relocated;
                inPlace += r.alreadyInPlace;
                bytes += r.bytesRelocated;
                failures += static_cast<std::int64_t>(r.failures.size());
                if (!r.failures.empty()) noteFailures(i, static_cast<std::int64_t>(r.failures.size()), r.failures.front());
                // Every original removed without being placed had its identical content there.
                duplicates += std::max<std::int64_t>(0, r.deletedOriginals - r.relocated);
                if (r.relocated > 0 || r.deletedOriginals > 0) moved.push_back(roots[i]);
                // Only a library whose every file now lies in the new layout records it; one that
                // a failure or a stop left part-way keeps its own and is offered again.
                if (r.failures.empty() && !stop.stop_requested())
                    postTo(self, [self, id = ids[i], target] { self->context_.recordLayout(id, target); });
            } catch (const std::exception& e) {
                ++failures;
                noteFailures(i, 1, e.what());
            }
        }
        progress->flush();
        if (stop.stop_requested()) return; // quitting: nothing is applied to a model on its way out
        postTo(self, [self, relocated, inPlace, bytes, failures, duplicates, moved, failedOn] {
            LayoutChange& m = *self;
            auto batch = m.changes_.batch();
            m.busyRoots_.clear();
            // The failures are named by library and file, as a backup names them.
            const std::string message =
                ReorganizeReport::relayoutMessage(relocated, bytes, failures, duplicates) + failedOn;
            const Outcome outcome{relocated, inPlace, failures, duplicates};
            // The outcome and the run's end are heard together, so the progress layer goes
            // straight from the running card to the finished one instead of vanishing for a moment.
            m.lastOutcome_ = outcome;
            m.failureCount_ = static_cast<int>(failures);
            m.message_ = message;
            m.changes_.mark(Change::outcome);
            m.setProgress(1.0, m.status_);
            m.setRunning(false);
            if (m.services_.notifier)
                m.services_.notifier->notify(QString::fromStdString(ReorganizeReport::relayoutNoticeTitle(failures)),
                                             QString::fromStdString(message));
            m.changes_.after([&m, outcome, moved] { Q_EMIT m.finished(outcome, moved); });
        });
    });
}

// ---- Seeding ---------------------------------------------------------------------------------

void LayoutChange::seed(const Seed& run)
{
    auto batch = changes_.batch();
    failureCount_ = run.failureCount;
    message_ = run.message;
    changes_.mark(Change::outcome);
    setProgress(run.fraction, run.status);
    if (running_ != run.running) setRunning(run.running);
}

void LayoutChange::seedPending(std::optional<Pending> pending) { setPending(std::move(pending)); }

void LayoutChange::seedBehind(std::vector<Destination> libraries, PathTemplate layout)
{
    seededBehind_ = std::move(libraries);
    seededLayout_ = std::move(layout);
}

} // namespace vesk
