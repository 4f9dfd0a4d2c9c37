// Changing the shared folder layout: applied at once while no library holds indexed files, else
// after the user's confirmation, optionally moving the files of the mounted libraries into the new
// layout in place (one ReorganizeEngine run per library, its root as source and target).
#include "app/model/AppState.h"
#include "app/services/Services.h"
#include "core/base/FileSize.h"
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryRecords.h"
#include "core/platform/FileSystem.h"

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

void AppState::setRelayoutFailureCount(int value)
{
    relayoutFailureCount_ = value;
    Q_EMIT relayoutFailureCountChanged();
}

void AppState::setLastRelayoutOutcome(std::optional<JobOutcome> value)
{
    lastRelayoutOutcome_ = std::move(value);
    Q_EMIT lastRelayoutOutcomeChanged();
}

std::vector<CameraProfile> AppState::allCameraProfiles() const
{
    std::vector<CameraProfile> profiles = CameraProfile::builtIn();
    profiles.insert(profiles.end(), config_.customProfiles.begin(), config_.customProfiles.end());
    return profiles;
}

std::vector<Destination> AppState::populatedLibraries() const
{
    std::vector<Destination> out;
    for (const auto& d : config_.destinations) {
        const auto it = libraryStats_.find(d.id);
        if (it != libraryStats_.end() && it->second.fileCount >= 1) out.push_back(d);
    }
    return out;
}

std::optional<std::string> AppState::relayoutBlock(const std::vector<Destination>& libraries) const
{
    if (!relayoutRunning_) return std::nullopt;
    for (const auto& d : libraries)
        for (const auto& root : relayoutRoots_)
            if (overlaps(d.url(), root)) return d.name + " is being re-organized. Try again when it is done.";
    return std::nullopt;
}

bool AppState::jobUsesLibrary(const std::vector<Destination>& libraries) const
{
    std::vector<std::filesystem::path> busy;
    if (phase_.kind == Phase::Kind::importing)
        for (const auto& d : selectedDestinations()) busy.push_back(d.url());
    busy.insert(busy.end(), backup_->busyRoots().begin(), backup_->busyRoots().end());
    if (reorgRunning_) busy.insert(busy.end(), reorgRoots_.begin(), reorgRoots_.end());
    for (const auto& d : libraries)
        for (const auto& root : busy)
            if (overlaps(d.url(), root)) return true;
    return false;
}

void AppState::applyTemplate(const PathTemplate& pathTemplate)
{
    mutateConfig([&](AppConfig& c) { c.pathTemplate = pathTemplate; });
    saveConfig();
    writeSidecars();
    pushGlobalPrefsToCloud();
    recomputeNeeded();
    telemetry_->track("feature_used", TelemetryKind::info, {TelemetryProperty("name", "layout_changed")});
}

void AppState::requestTemplateChange(const PathTemplate& pathTemplate)
{
    assertGuiThread();
    if (pathTemplate == config_.pathTemplate) return;
    std::vector<Destination> affected = populatedLibraries();
    if (!affected.empty()) {
        setPendingTemplateChange(PendingTemplateChange{Uuid::random(), pathTemplate, std::move(affected)});
        return;
    }
    applyTemplate(pathTemplate);
}

void AppState::confirmTemplateChange(bool reorganize)
{
    assertGuiThread();
    if (!pendingTemplateChange_) return;
    if (reorganize) {
        if (relayoutRunning_) return; // one re-layout at a time
        // Moving files under a running import, backup or re-organise would pull them from under it.
        if (jobUsesLibrary(pendingTemplateChange_->affected)) {
            setErrorMessage(std::string(
                "Wait until the running import, backup or re-organise has finished, then confirm again."));
            return;
        }
    }
    const PendingTemplateChange change = *pendingTemplateChange_;
    setPendingTemplateChange(std::nullopt);
    applyTemplate(change.pathTemplate);
    if (!reorganize) return;
    std::vector<Destination> mounted;
    for (const auto& stored : change.affected) {
        // The current record: its folder may have moved since the request.
        for (const auto& d : config_.destinations)
            if (d.id == stored.id && isAvailable(d)) mounted.push_back(d);
    }
    relayoutLibraries(mounted);
}

void AppState::relayoutLibraries(const std::vector<Destination>& libraries)
{
    if (libraries.empty()) return;
    dates::refreshZone();
    setRelayoutRunning(true);
    setRelayoutStatus("Starting\u2026");
    setRelayoutFraction(0);
    setRelayoutMessage(std::nullopt);
    setErrorMessage(std::nullopt);

    std::vector<std::filesystem::path> roots;
    for (const auto& d : libraries) roots.push_back(d.url());
    relayoutRoots_ = roots;
    const int n = static_cast<int>(roots.size());
    auto engine = std::make_shared<ReorganizeEngine>(config_.pathTemplate, CameraIdentifier(allCameraProfiles()));

    auto progress = LatestValue<RelayoutProgress>::create(this, [this, n](const RelayoutProgress& r) {
        if (!relayoutRunning_) return;
        const auto& p = r.progress;
        setRelayoutFraction(p.totalBytes >= 1 ? static_cast<double>(p.bytesProcessed) / static_cast<double>(p.totalBytes) : 0.0);
        setRelayoutStatus("Library " + std::to_string(r.library) + "/" + std::to_string(n) + " \u00B7 [" +
                          std::to_string(p.index) + "/" + std::to_string(p.count) + "] " + p.currentFile);
    });

    AppState* self = this;
    // Not kept for the user to cancel: a re-layout runs to its end; only quitting stops it.
    relayoutTask_ = jobs_.start(JobRunner::Pool::user, "relayout", [self, engine, roots, progress](std::stop_token stop) {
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
            AppState& m = *self;
            m.relayoutRoots_.clear();
            std::string message = "Re-organized " + std::to_string(relocated) + " files (" + formatFileSize(bytes) +
                                  ") to the new layout";
            if (failures > 0) message += ", " + std::to_string(failures) + " FAILED";
            m.setLastRelayoutOutcome(JobOutcome{relocated, inPlace, 0, failures, false, true});
            // The outcome is published before the run ends, so the progress layer goes straight
            // from the running card to the finished one instead of vanishing for a moment.
            m.setRelayoutFailureCount(static_cast<int>(failures));
            m.setRelayoutMessage(message);
            m.setRelayoutFraction(1.0);
            m.setRelayoutRunning(false);
            m.refreshLibraryStats();
            m.calendar_->reloadDayStats();
            // The moved files are found again at their new places.
            if (!moved.empty()) {
                if (m.autoIndexSpy) m.autoIndexSpy(moved);
                m.autoIndex(moved);
            }
            if (m.services_.notifier)
                m.services_.notifier->notify(
                    QString::fromStdString(failures > 0 ? "Re-organize finished with errors" : "Library re-organized"),
                    QString::fromStdString(message));
        });
    });
}

} // namespace vesk
