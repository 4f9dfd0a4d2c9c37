// Changing the shared folder layout: applied at once while no library holds indexed files, else
// after the user's confirmation, optionally moving the files of the mounted libraries into the new
// layout in place (one ReorganizeEngine run per library, its root as source and target).
#include "app/model/LayoutChange.h"

#include "app/services/Services.h"
#include "core/base/Date.h"
#include "core/engine/ReorganizeEngine.h"
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryRecords.h"
#include "core/platform/FileSystem.h"
#include "core/records/JobStatus.h"
#include "core/records/ReorganizeReport.h"

#include <QThread>

#include <cassert>

namespace vesk {

namespace {

// Two library folders touch each other when one lies within the other (or they are the same).
bool overlaps(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return fs::liesWithin(a, b) || fs::liesWithin(b, a);
}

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
    for (const auto& d : context_.libraries())
        if (context_.fileCount(d.id) >= 1) out.push_back(d);
    return out;
}

std::optional<std::string> LayoutChange::libraryBlock(const std::vector<Destination>& libraries) const
{
    if (!running_) return std::nullopt;
    for (const auto& d : libraries)
        for (const auto& root : busyRoots_)
            if (overlaps(d.url(), root)) return ReorganizeReport::relayoutBlock(d.name);
    return std::nullopt;
}

void LayoutChange::apply(const PathTemplate& pathTemplate)
{
    context_.applyTemplate(pathTemplate);
    context_.telemetry().track("feature_used", TelemetryKind::info, {TelemetryProperty("name", "layout_changed")});
}

std::vector<Destination> LayoutChange::librariesBehind() const
{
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
    const bool same = pathTemplate == context_.pathTemplate();
    std::vector<Destination> affected = same ? librariesBehind() : populatedLibraries();
    if (same && affected.empty()) return;
    if (!affected.empty()) {
        if (error_) setError(std::nullopt); // a refusal answered an earlier question
        setPending(Pending{Uuid::random(), pathTemplate, std::move(affected)});
        return;
    }
    apply(pathTemplate);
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
    // The layout the files are in now: what their folders say is read by it.
    const PathTemplate previous = context_.pathTemplate();
    setPending(std::nullopt);
    apply(change.pathTemplate);
    if (!reorganize) return;
    std::vector<Destination> mounted;
    for (const auto& stored : change.affected) {
        // The current record: its folder may have moved since the request.
        for (const auto& d : context_.libraries())
            if (d.id == stored.id && context_.isAvailable(d)) mounted.push_back(d);
    }
    relayout(mounted, previous);
}

void LayoutChange::withdraw()
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    setPending(std::nullopt);
}

void LayoutChange::dismissMessage()
{
    auto batch = changes_.batch();
    message_.reset();
    changes_.mark(Change::outcome);
}

// ---- Re-layout -------------------------------------------------------------------------------

void LayoutChange::relayout(const std::vector<Destination>& libraries, const PathTemplate& previous)
{
    if (libraries.empty()) return;
    dates::refreshZone();
    std::vector<std::filesystem::path> roots;
    for (const auto& d : libraries) roots.push_back(d.url());
    busyRoots_ = roots;
    setRunning(true);
    setProgress(0, JobStatus::starting());
    message_.reset();
    changes_.mark(Change::outcome);
    setError(std::nullopt);
    changes_.after([this] { Q_EMIT started(); });

    const int n = static_cast<int>(roots.size());
    auto engine = std::make_shared<ReorganizeEngine>(context_.pathTemplate(), CameraIdentifier(context_.cameraProfiles()));
    // A file whose name tells no camera (one named by its card's label) keeps its camera folder.
    engine->setSourceLayout(previous);

    auto progress = LatestValue<RelayoutProgress>::create(this, [this, n](const RelayoutProgress& r) {
        if (!running_) return;
        const auto& p = r.progress;
        setProgress(p.totalBytes >= 1 ? static_cast<double>(p.bytesProcessed) / static_cast<double>(p.totalBytes) : 0.0,
                    ReorganizeReport::relayoutStatus(r.library, n, p.index, p.count, p.currentFile));
        Q_EMIT this->progress(p.bytesProcessed, p.totalBytes);
    });

    LayoutChange* self = this;
    // Not kept for the user to cancel: a re-layout runs to its end; only quitting stops it.
    task_ = jobs_.start(JobRunner::Pool::user, "relayout", [self, engine, roots, progress](std::stop_token stop) {
        std::int64_t relocated = 0;
        std::int64_t inPlace = 0;
        std::int64_t bytes = 0;
        std::int64_t failures = 0;
        std::vector<std::filesystem::path> moved;
        for (std::size_t i = 0; i < roots.size() && !stop.stop_requested(); ++i) {
            const int library = static_cast<int>(i) + 1;
            try {
                const auto r = engine->run(roots[i], roots[i], true,
                                           [&](const ReorganizeEngine::Progress& p) { progress->publish({library, p}); }, stop);
                relocated += r.relocated;
                inPlace += r.alreadyInPlace;
                bytes += r.bytesRelocated;
                failures += static_cast<std::int64_t>(r.failures.size());
                if (r.relocated > 0 || r.deletedOriginals > 0) moved.push_back(roots[i]);
            } catch (const std::exception&) {
                ++failures;
            }
        }
        progress->flush();
        if (stop.stop_requested()) return; // quitting: nothing is applied to a model on its way out
        postTo(self, [self, relocated, inPlace, bytes, failures, moved] {
            LayoutChange& m = *self;
            auto batch = m.changes_.batch();
            m.busyRoots_.clear();
            const std::string message = ReorganizeReport::relayoutMessage(relocated, bytes, failures);
            const Outcome outcome{relocated, inPlace, failures};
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

} // namespace vesk
