// The first half of the import: scan the selected card, decide which files the ticked libraries
// still lack, keep the user's ticks on them, and derive the review's lists.
#include "app/model/AppState.h"
#include "app/services/Services.h"
#include "core/base/Cancellation.h"
#include "core/engine/FileScanner.h"
#include "core/insights/Telemetry.h"
#include "core/engine/DestinationChecker.h"

#include <QPointer>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace vesk {

std::optional<AppState::DetectedSource> AppState::selectedSource() const
{
    if (!selectedSourceID_) return std::nullopt;
    for (const auto& s : sources_)
        if (s.id() == *selectedSourceID_) return s;
    return std::nullopt;
}

std::vector<Destination> AppState::selectedDestinations() const
{
    std::vector<Destination> result;
    for (const auto& d : registry_->config().destinations)
        if (selectedDestinationIDs_.count(d.id) && registry_->isAvailable(d)) result.push_back(d);
    return result;
}

std::vector<ScannedFile> AppState::filesNeedingImport() const
{
    std::vector<ScannedFile> result;
    for (const auto& f : scannedFiles_)
        if (neededIDs_.count(f.id())) result.push_back(f);
    return result;
}

std::vector<ScannedFile> AppState::filesToImport() const
{
    std::vector<ScannedFile> result;
    for (const auto& f : scannedFiles_)
        if (neededIDs_.count(f.id()) && selectedIDs_.count(f.id())) result.push_back(f);
    return result;
}

void AppState::invalidateDisplayCache()
{
    displayFilesCache_.reset();
    displayGroupsCache_.reset();
}

std::vector<std::size_t> AppState::displayOrder() const
{
    // Sidecars ride with their photo; one that is needed on its own (its photo is already
    // everywhere) is listed like any other new file. New files first, then by capture date.
    std::vector<std::size_t> order;
    std::vector<char> needed(scannedFiles_.size());
    order.reserve(scannedFiles_.size());
    for (std::size_t i = 0; i < scannedFiles_.size(); ++i) {
        needed[i] = neededIDs_.count(scannedFiles_[i].id()) > 0;
        if (scannedFiles_[i].mediaType != MediaType::sidecar || needed[i]) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (needed[a] != needed[b]) return needed[a] > needed[b];
        return scannedFiles_[a].captureDate < scannedFiles_[b].captureDate;
    });
    return order;
}

const std::vector<ScannedFile>& AppState::displayFiles() const
{
    if (!displayFilesCache_) {
        std::vector<ScannedFile> files;
        const std::vector<std::size_t> order = displayOrder();
        files.reserve(order.size());
        for (std::size_t i : order) files.push_back(scannedFiles_[i]);
        displayFilesCache_ = std::move(files);
    }
    return *displayFilesCache_;
}

std::shared_ptr<const std::vector<AppState::DayGroup>> AppState::displayGroups() const
{
    if (!displayGroupsCache_) {
        // A listed sidecar sits beside its photo: it takes the photo's capture date.
        std::unordered_map<std::string, Date> photoDates;
        for (const auto& f : scannedFiles_)
            if (f.mediaType != MediaType::sidecar) photoDates.try_emplace(stemOf(f), f.captureDate);
        std::vector<Date> shown(scannedFiles_.size());
        for (std::size_t i = 0; i < scannedFiles_.size(); ++i) {
            const ScannedFile& f = scannedFiles_[i];
            shown[i] = f.captureDate;
            if (f.mediaType == MediaType::sidecar)
                if (auto it = photoDates.find(stemOf(f)); it != photoDates.end()) shown[i] = it->second;
        }
        // Grouped by index, so each file is copied once, into its day.
        std::map<Date, std::vector<std::size_t>, std::greater<>> days; // newest day first
        for (std::size_t i : displayOrder()) days[dates::startOfLocalDay(shown[i])].push_back(i);
        auto groups = std::make_shared<std::vector<DayGroup>>();
        groups->reserve(days.size());
        for (auto& [day, members] : days) {
            std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) { return shown[a] > shown[b]; });
            DayGroup group{day, {}};
            group.files.reserve(members.size());
            for (std::size_t i : members) group.files.push_back(scannedFiles_[i]);
            groups->push_back(std::move(group));
        }
        displayGroupsCache_ = std::move(groups);
    }
    return displayGroupsCache_;
}

void AppState::recomputeNeeded()
{
    ++storeHookRuns_;
    if (hookSpy) hookSpy("recomputeNeeded");
    if (previewMode) return;

    // Every request makes the older ones stale; their answers are dropped and their jobs stopped.
    const std::uint64_t generation = neededGeneration_.next();
    std::vector<std::filesystem::path> roots;
    for (const auto& d : selectedDestinations()) roots.push_back(d.url());
    if (scannedFiles_.empty() || roots.empty()) {
        if (neededTask_) neededTask_->cancel();
        applyNeeded(generation, {});
        return;
    }
    std::optional<CameraProfile> camera;
    if (auto source = selectedSource(); source && source->match) camera = source->match->profile;
    auto files = std::make_shared<const std::vector<ScannedFile>>(scannedFiles_);
    setNeededChecking(true);

    QPointer<AppState> self(this);
    jobs_.restart(neededTask_, JobRunner::Pool::user, "neededCheck",
                  [self, generation, files, camera, roots, pathTemplate = registry_->config().pathTemplate](std::stop_token stop) {
        // Sidecars are asked about too: a run that ended between a photo and its sidecar leaves
        // the photo present and the sidecar missing, and the sidecar must still be offered.
        std::vector<const ScannedFile*> candidates;
        candidates.reserve(files->size());
        for (const auto& f : *files) candidates.push_back(&f);
        const std::vector<bool> answers = DestinationChecker(pathTemplate).needsImport(candidates, camera, roots);
        if (stop.stop_requested()) return;

        // Per stem: whether a photo (any non-sidecar) of that name is needed.
        std::map<std::string, bool> photoNeeded;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (candidates[i]->mediaType != MediaType::sidecar) photoNeeded[stemOf(*candidates[i])] |= answers[i];

        std::set<std::string> needed;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!answers[i]) continue;
            const ScannedFile& f = *candidates[i];
            if (f.mediaType != MediaType::sidecar) {
                needed.insert(f.id());
                continue;
            }
            // A missing sidecar whose photo is needed rides with that photo's tick; one whose
            // photo is already everywhere is a new file of its own. One without a photo on the
            // card never rides.
            if (auto it = photoNeeded.find(stemOf(f)); it != photoNeeded.end() && !it->second) needed.insert(f.id());
        }
        postTo(self, [self, generation, needed = std::move(needed)]() mutable {
            self->applyNeeded(generation, std::move(needed));
        });
    });
}

void AppState::applyNeeded(std::uint64_t generation, std::set<std::string> needed)
{
    // An answer for an older selection, library set or file list.
    if (!neededGeneration_.isCurrent(generation)) return;
    // Files that stay needed keep the user's tick; newly needed ones are ticked.
    std::set<std::string> selected;
    for (const auto& id : needed)
        if (selectedIDs_.count(id) || !neededIDs_.count(id)) selected.insert(id);
    setNeededIDs(std::move(needed));
    setSelectedIDs(std::move(selected));
    setNeededChecking(false);
}

void AppState::setNeededChecking(bool value)
{
    if (neededChecking_ == value) return;
    neededChecking_ = value;
    Q_EMIT neededCheckingChanged();
}

void AppState::toggleSelection(const ScannedFile& file)
{
    assertGuiThread();
    if (!neededIDs_.count(file.id())) return;
    mutateSelectedIDs([&](std::set<std::string>& ids) {
        if (!ids.erase(file.id())) ids.insert(file.id());
    });
}

void AppState::dismissFinishedImport()
{
    if (phase_.kind == Phase::Kind::finished) setPhase(Phase::idle());
}

void AppState::autoScanIfNeeded()
{
    if (phase_.kind != Phase::Kind::idle || !scannedFiles_.empty()) return;
    const auto source = selectedSource();
    if (!source || source->needsAccess) return;
    scan();
}

void AppState::startImport(const DetectedSource& source)
{
    setSelectedSourceID(source.id());
    // The scan starts before the section switch: the import screen then finds it running and
    // starts no second one.
    scan();
    setSection(AppSection::importMedia);
    telemetry_->track("feature_used", TelemetryKind::info, {TelemetryProperty("name", "import_started")});
}

void AppState::cancelScan()
{
    assertGuiThread();
    if (scanTask) scanTask->cancel();
}

void AppState::setScanUnreadableFolders(std::vector<std::filesystem::path> value)
{
    scanUnreadableFolders_ = std::move(value);
    Q_EMIT scanUnreadableFoldersChanged();
}

void AppState::scan()
{
    assertGuiThread();
    const auto source = selectedSource();
    if (!source) return;

    setPhase(Phase::scanning());
    setScannedFiles({});
    setScanUnreadableFolders({});
    setImportedIDs({});
    setImportError(std::nullopt);

    const std::uint64_t generation = scanGeneration_.next();
    const std::vector<CameraProfile> profiles = registry_->allCameraProfiles();
    const std::filesystem::path volume = source->volume.url;
    QPointer<AppState> self(this);

    auto progress = LatestValue<int>::create(this, [this, generation](const int& found) {
        if (!scanGeneration_.isCurrent(generation) || phase_.kind != Phase::Kind::scanning) return;
        setProgressText("Scanning " + std::to_string(found) + " files\u2026");
    });

    // The newest scan wins: an earlier one still running is cancelled.
    jobs_.restart(scanTask, JobRunner::Pool::user, "scan", [self, generation, profiles, volume, progress](std::stop_token stop) {
        dates::refreshZone();
        const FileScanner scanner{CameraIdentifier(profiles)};
        std::vector<std::filesystem::path> unreadable;
        try {
            std::vector<ScannedFile> files = scanner.scan(
                volume, {}, true, [&](const FileScanner::Progress& p) { progress->publish(p.filesFound); }, stop,
                &unreadable);
            progress->flush();
            postTo(self, [self, generation, files = std::move(files), unreadable = std::move(unreadable)]() mutable {
                if (!self->scanGeneration_.isCurrent(generation)) return;
                self->setScannedFiles(std::move(files));
                self->setScanUnreadableFolders(std::move(unreadable));
                self->setProgressText({});
                self->setPhase(Phase::readyToImport());
                self->resolveCameraModels();
            });
        } catch (const Cancelled&) {
            postTo(self, [self, generation] {
                if (!self->scanGeneration_.isCurrent(generation)) return;
                self->setProgressText({});
                self->setPhase(Phase::idle());
            });
        } catch (const std::exception& e) {
            postTo(self, [self, generation, message = std::string(e.what())] {
                if (!self->scanGeneration_.isCurrent(generation)) return;
                self->setImportError(message);
                self->setPhase(Phase::idle());
            });
        }
    });
}

} // namespace vesk
