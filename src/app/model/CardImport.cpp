// The card-import workflow: the chosen card and its eject with one retry; the scan of that card,
// kept only while the card is the volume it read; which files the ticked libraries still lack, the
// user's ticks on them and the review's lists; starting the run that copies them (ImportRun) and
// taking in its end; camera naming; the import history.
#include "app/model/CardImport.h"

#include "app/media/ThumbnailLoader.h"
#include "app/services/Services.h"
#include "core/base/Cancellation.h"
#include "core/base/Unicode.h"
#include "core/base/VeskError.h"
#include "core/engine/DestinationChecker.h"
#include "core/engine/FileScanner.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/ImportReport.h"
#include "core/media/CameraMetadata.h"
#include "core/platform/FileSystem.h"
#include "core/platform/VolumeIdentity.h"
#include "core/records/CameraName.h"
#include "core/records/PathTemplate.h"
#include "core/records/RiderPlacement.h"
#include "core/store/ImportDatabase.h"
#include "core/store/LocalStore.h"

#include <QPointer>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace vesk {

namespace {

constexpr int recentSessionCount = 50;

constexpr std::string_view commonExtensions[] = {"jpg", "jpeg", "png", "heic", "heif", "mp4", "mov", "xmp"};

} // namespace

// The cards read what they need through the workflow's own context.
class CardImport::CardsContext final : public MountedCards::Context {
public:
    explicit CardsContext(CardImport::Context& context) : context_(context) {}
    bool previewMode() const override { return context_.previewMode(); }
    std::vector<CameraProfile> cameraProfiles() const override { return context_.cameraProfiles(); }
    const VolumeIdentity& volumes() const override { return context_.volumes(); }
    LocalStore& localStore() override { return context_.localStore(); }
    void saveLocalStore() override { context_.saveLocalStore(); }
    Telemetry& telemetry() const override { return context_.telemetry(); }
    DiagnosticsLog& diagnostics() const override { return context_.diagnostics(); }

private:
    CardImport::Context& context_;
};

CardImport::CardImport(Context& context, Services& services, JobRunner& jobs, QObject* parent)
    : QObject(parent), context_(context), services_(services), jobs_(jobs),
      cardsContext_(std::make_unique<CardsContext>(context)),
      cards_(std::make_unique<MountedCards>(*cardsContext_, services))
{
    connect(cards_.get(), &MountedCards::changed, this, [this](MountedCards::Changes) {
        checkScanOrigin();
        Q_EMIT changed(Change::sources);
    });
}

CardImport::~CardImport() { shutDown(); }

void CardImport::shutDown()
{
    if (control_) control_->cancel();
    if (importTask_) importTask_->cancel();
    if (scanTask_) scanTask_->cancel();
    if (neededTask_) neededTask_->cancel();
}

// ---- Private setters: store, then publish (also when equal) ----------------------------------

void CardImport::setPhase(Phase value)
{
    phase_ = std::move(value);
    Q_EMIT changed(Change::phase);
}

void CardImport::setFiles(std::vector<ScannedFile> value)
{
    files_ = std::make_shared<const std::vector<ScannedFile>>(std::move(value));
    invalidateDisplayCache();
    Q_EMIT changed(Change::files);
    recomputeNeeded();
}

void CardImport::setScanUnreadableFolders(std::vector<std::filesystem::path> value)
{
    scanUnreadableFolders_ = std::move(value);
    Q_EMIT changed(Change::files);
}

void CardImport::setNeeded(std::set<std::string> needed, std::set<std::string> selected)
{
    neededIDs_ = std::move(needed);
    selectedIDs_ = std::move(selected);
    invalidateDisplayCache();
    Q_EMIT changed(Changes(Change::needed) | Change::selection);
}

void CardImport::setNeededChecking(bool value)
{
    if (neededChecking_ == value) return;
    neededChecking_ = value;
    Q_EMIT changed(Change::needed);
}

void CardImport::setSelectedIDs(std::set<std::string> value)
{
    selectedIDs_ = std::move(value);
    Q_EMIT changed(Change::selection);
}

void CardImport::setImportedIDs(std::set<std::string> value)
{
    importedIDs_ = std::move(value);
    Q_EMIT changed(Change::imported);
}

void CardImport::addImported(const std::vector<std::string>& ids)
{
    importedIDs_.insert(ids.begin(), ids.end());
    Q_EMIT changed(Change::imported);
}

void CardImport::setProgressText(std::string value)
{
    progressText_ = std::move(value);
    Q_EMIT changed(Change::progress);
}

void CardImport::setFraction(double value)
{
    fractionComplete_ = value;
    Q_EMIT changed(Change::progress);
}

void CardImport::setPaused(bool value)
{
    paused_ = value;
    Q_EMIT changed(Change::run);
}

void CardImport::setLastOutcome(std::optional<ImportOutcome> value)
{
    lastImportOutcome_ = std::move(value);
    Q_EMIT changed(Change::outcome);
}

void CardImport::setError(std::optional<std::string> value)
{
    error_ = std::move(value);
    Q_EMIT changed(Change::error);
}

void CardImport::setSessions(std::vector<ImportSessionRecord> value, bool failed)
{
    sessions_ = std::move(value);
    historyReadFailed_ = failed;
    Q_EMIT changed(Change::history);
}

// ---- Cards: detection, access and eject ------------------------------------------------------

void CardImport::refreshSources()
{
    cards_->refresh();
}

void CardImport::chooseSource(std::optional<std::string> id)
{
    cards_->choose(std::move(id));
}

void CardImport::grantCardAccess(const DetectedSource& source)
{
    const std::optional<std::string> opened = cards_->grantAccess(source);
    if (!opened) return;
    cards_->choose(*opened);
    scan();
}

void CardImport::checkScanOrigin()
{
    if (!scanOrigin_ || importing()) return;
    const auto card = selectedSource();
    if (card && card->id() == scanOrigin_->cardID && card->identity == scanOrigin_->identity) return;
    dropScan();
}

void CardImport::dropScan()
{
    scanOrigin_.reset();
    if (scanTask_) scanTask_->cancel();
    scanGeneration_.next(); // a late scan result must not refill the list
    setFiles({});           // and with them the needed and ticked files
    setScanUnreadableFolders({});
    if (!importing()) { // a run's own marks and text stay until it ends
        setImportedIDs({});
        setProgressText({});
    }
    // Another card's files may carry these very paths.
    ThumbnailLoader::shared().clearImageCaches();
    if (phase_.kind == Phase::Kind::scanning || phase_.kind == Phase::Kind::readyToImport) setPhase(Phase::idle());
}

void CardImport::eject(const DetectedSource& source)
{
    if (importing() && importSourceID_ && *importSourceID_ == source.id()) {
        setError(std::string("Cancel the import before ejecting this card."));
        return;
    }
    dropScan();
    if (!importing()) setPhase(Phase::idle());
    setError(std::nullopt);

    const std::filesystem::path volume = source.volume.url;
    services_.timers->singleShot(std::chrono::milliseconds(400), this, [this, volume] { ejectAttempt(volume, 1); });
}

void CardImport::ejectAttempt(const std::filesystem::path& volume, int attempt)
{
    if (!services_.ejector) return;
    services_.ejector->eject(QString::fromStdString(volume.string()), this,
                             [this, volume, attempt](std::optional<QString> failure) {
                                 if (!failure) return;
                                 if (attempt == 1) {
                                     services_.timers->singleShot(std::chrono::milliseconds(1000), this,
                                                                  [this, volume] { ejectAttempt(volume, 2); });
                                     return;
                                 }
                                 setError("Eject failed: " + failure->toStdString());
                             });
}

// ---- Libraries, view and the typed camera name -----------------------------------------------

void CardImport::chooseLibraries(std::set<Uuid> ids)
{
    selectedDestinationIDs_ = std::move(ids);
    Q_EMIT changed(Change::libraries);
    recomputeNeeded();
}

void CardImport::tickLibrary(const Uuid& id, bool ticked)
{
    std::set<Uuid> ids = selectedDestinationIDs_;
    if (ticked) ids.insert(id);
    else ids.erase(id);
    chooseLibraries(std::move(ids));
}

std::vector<Destination> CardImport::selectedDestinations() const
{
    std::vector<Destination> result;
    for (const auto& d : context_.libraries())
        if (selectedDestinationIDs_.count(d.id) && context_.isAvailable(d)) result.push_back(d);
    return result;
}

void CardImport::chooseViewMode(ViewMode mode)
{
    viewMode_ = mode;
    Q_EMIT changed(Change::view);
}

void CardImport::typeUnknownCameraName(std::string name)
{
    unknownCameraName_ = std::move(name);
    Q_EMIT changed(Change::view);
}

// ---- Scan and selection ------------------------------------------------------------------------

std::vector<ScannedFile> CardImport::filesNeedingImport() const
{
    std::vector<ScannedFile> result;
    for (const auto& f : *files_)
        if (neededIDs_.count(f.id())) result.push_back(f);
    return result;
}

std::vector<ScannedFile> CardImport::filesToImport() const
{
    std::vector<ScannedFile> result;
    for (const auto& f : *files_)
        if (neededIDs_.count(f.id()) && selectedIDs_.count(f.id())) result.push_back(f);
    return result;
}

void CardImport::invalidateDisplayCache()
{
    displayGroupsCache_.reset();
}

std::vector<std::size_t> CardImport::displayOrder() const
{
    // Sidecars ride with their photo; one that is needed on its own (its photo is already
    // everywhere) is listed like any other new file. New files first, then by capture date.
    const std::vector<ScannedFile>& files = *files_;
    std::vector<std::size_t> order;
    std::vector<char> needed(files.size());
    order.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        needed[i] = neededIDs_.count(files[i].id()) > 0;
        if (files[i].mediaType != MediaType::sidecar || needed[i]) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (needed[a] != needed[b]) return needed[a] > needed[b];
        return files[a].captureDate < files[b].captureDate;
    });
    return order;
}

std::vector<ScannedFile> CardImport::displayFiles() const
{
    std::vector<ScannedFile> files;
    const std::vector<std::size_t> order = displayOrder();
    files.reserve(order.size());
    for (std::size_t i : order) files.push_back((*files_)[i]);
    return files;
}

std::shared_ptr<const CardImport::DayGroups> CardImport::displayGroups() const
{
    if (!displayGroupsCache_) {
        const std::vector<ScannedFile>& files = *files_;
        // A listed sidecar sits beside its photo: it takes the photo's capture date, as its copy
        // takes the photo's folder.
        const RiderPlacement riders(files);
        std::vector<Date> shown(files.size());
        for (std::size_t i = 0; i < files.size(); ++i)
            shown[i] = riders.rides(files[i]) ? riders.placed(files[i]).captureDate : files[i].captureDate;
        // Grouped by index: no file is copied.
        std::map<Date, std::vector<std::size_t>, std::greater<>> days; // newest day first
        for (std::size_t i : displayOrder()) days[dates::startOfLocalDay(shown[i])].push_back(i);
        auto groups = std::make_shared<DayGroups>();
        groups->files = files_;
        groups->days.reserve(days.size());
        for (auto& [day, members] : days) {
            std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) { return shown[a] > shown[b]; });
            groups->days.push_back(DayGroup{day, std::move(members)});
        }
        displayGroupsCache_ = std::move(groups);
    }
    return displayGroupsCache_;
}

void CardImport::recomputeNeeded()
{
    ++neededRequests_;
    if (context_.previewMode()) return;

    // Every request makes the older ones stale; their answers are dropped and their jobs stopped.
    const std::uint64_t generation = neededGeneration_.next();
    std::vector<std::filesystem::path> roots;
    for (const auto& d : selectedDestinations()) roots.push_back(d.url());
    if (files_->empty() || roots.empty()) {
        if (neededTask_) neededTask_->cancel();
        applyNeeded(generation, {});
        return;
    }
    std::optional<CameraProfile> camera;
    if (auto source = selectedSource(); source && source->match) camera = source->match->profile;
    setNeededChecking(true);

    QPointer<CardImport> self(this);
    jobs_.restart(neededTask_, JobRunner::Pool::user, "neededCheck",
                  [self, generation, files = files_, camera, roots, pathTemplate = context_.pathTemplate()](std::stop_token stop) {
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
            if (candidates[i]->mediaType != MediaType::sidecar) photoNeeded[RiderPlacement::stem(*candidates[i])] |= answers[i];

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
            if (auto it = photoNeeded.find(RiderPlacement::stem(f)); it != photoNeeded.end() && !it->second) needed.insert(f.id());
        }
        postTo(self, [self, generation, needed = std::move(needed)]() mutable {
            self->applyNeeded(generation, std::move(needed));
        });
    });
}

void CardImport::applyNeeded(std::uint64_t generation, std::set<std::string> needed)
{
    // An answer for an older selection, library set or file list.
    if (!neededGeneration_.isCurrent(generation)) return;
    // Files that stay needed keep the user's tick; newly needed ones are ticked.
    std::set<std::string> selected;
    for (const auto& id : needed)
        if (selectedIDs_.count(id) || !neededIDs_.count(id)) selected.insert(id);
    // One publication: the answer and the end of the check together.
    neededChecking_ = false;
    setNeeded(std::move(needed), std::move(selected));
}

void CardImport::toggleSelection(const ScannedFile& file)
{
    if (!neededIDs_.count(file.id())) return;
    std::set<std::string> ids = selectedIDs_;
    if (!ids.erase(file.id())) ids.insert(file.id());
    setSelectedIDs(std::move(ids));
}

void CardImport::selectAllNeeded()
{
    setSelectedIDs(neededIDs_);
}

void CardImport::selectNone()
{
    setSelectedIDs({});
}

void CardImport::dismissFinished()
{
    if (phase_.kind == Phase::Kind::finished) setPhase(Phase::idle());
}

void CardImport::autoScanIfNeeded()
{
    if (phase_.kind != Phase::Kind::idle || !files_->empty()) return;
    const auto source = selectedSource();
    if (!source || source->needsAccess) return;
    scan();
}

void CardImport::start(const DetectedSource& source)
{
    chooseSource(source.id());
    scan();
}

void CardImport::cancelScan()
{
    if (scanTask_) scanTask_->cancel();
}

void CardImport::scan()
{
    const auto source = selectedSource();
    if (!source) return;

    // Read now, not from the last listing: what the scan finds is on the volume mounted now.
    scanOrigin_ = ScanOrigin{source->id(), cards_->identityNow(source->volume.url)};
    setPhase(Phase::scanning());
    setFiles({});
    setScanUnreadableFolders({});
    setImportedIDs({});
    setError(std::nullopt);

    const std::uint64_t generation = scanGeneration_.next();
    const std::vector<CameraProfile> profiles = context_.cameraProfiles();
    const std::filesystem::path volume = source->volume.url;
    QPointer<CardImport> self(this);

    auto progress = LatestValue<int>::create(this, [this, generation](const int& found) {
        if (!scanGeneration_.isCurrent(generation) || phase_.kind != Phase::Kind::scanning) return;
        setProgressText("Scanning " + std::to_string(found) + " files\u2026");
    });

    // The newest scan wins: an earlier one still running is cancelled.
    jobs_.restart(scanTask_, JobRunner::Pool::user, "scan", [self, generation, profiles, volume, progress](std::stop_token stop) {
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
                self->setFiles(std::move(files));
                self->setScanUnreadableFolders(std::move(unreadable));
                self->setProgressText({});
                self->setPhase(Phase::readyToImport());
                self->resolveCameraModels();
                Q_EMIT self->scanFinished();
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
                self->setError(message);
                self->setPhase(Phase::idle());
            });
        }
    });
}

// ---- Camera naming -----------------------------------------------------------------------------

void CardImport::overrideCamera(const ScannedFile& file, const std::optional<CameraProfile>& profile)
{
    const auto it = std::find_if(files_->begin(), files_->end(), [&](const ScannedFile& f) { return f.id() == file.id(); });
    if (it == files_->end()) return;
    const auto index = static_cast<std::size_t>(it - files_->begin());
    std::vector<ScannedFile> files = *files_;
    files[index].cameraID = profile ? std::optional<std::string>(profile->id) : std::nullopt;
    files[index].cameraName = profile ? std::optional<std::string>(profile->displayName) : std::nullopt;
    setFiles(std::move(files));
}

std::vector<CardImport::UnknownCameraGroup> CardImport::unknownCameraGroups() const
{
    std::vector<UnknownCameraGroup> groups;
    std::unordered_map<std::string, std::size_t> index;
    auto add = [&](const std::vector<ScannedFile>& files) {
        for (const auto& f : files) {
            if (f.cameraID) continue;
            CameraPattern pattern = CameraPattern::of(f.sourceURL);
            auto [it, inserted] = index.try_emplace(pattern.prefix, groups.size());
            if (inserted) groups.push_back(UnknownCameraGroup{std::move(pattern), f, 0});
            ++groups[it->second].count;
        }
    };
    // A recognised card files every file without a camera of its own under the card's camera
    // (as the import does), so none of them is unrecognised.
    const auto card = selectedSource();
    if (!card || !card->match) add(*files_);
    add(context_.otherScannedFiles());
    std::stable_sort(groups.begin(), groups.end(),
                     [](const UnknownCameraGroup& a, const UnknownCameraGroup& b) { return a.count > b.count; });
    return groups;
}

void CardImport::reidentifyScannedFiles()
{
    const CameraIdentifier identifier(context_.cameraProfiles());
    std::vector<ScannedFile> files = *files_;
    identifier.reidentify(files);
    setFiles(std::move(files));
}

void CardImport::resolveCameraModels()
{
    std::set<std::string> known;
    for (const auto& p : context_.customProfiles()) known.insert(p.id);
    std::map<std::string, std::vector<ScannedFile>> groups;
    for (const auto& f : *files_)
        if (f.cameraID && !known.count(*f.cameraID)) groups[*f.cameraID].push_back(f);
    if (groups.empty()) return;

    const std::uint64_t generation = scanGeneration_.current();
    QPointer<CardImport> self(this);
    jobs_.start(JobRunner::Pool::low, "cameraModels", [self, generation, groups = std::move(groups)](std::stop_token stop) {
        std::map<std::string, std::string> names;
        for (const auto& [id, files] : groups) {
            if (stop.stop_requested()) return;
            const auto still = std::find_if(files.begin(), files.end(), [](const ScannedFile& f) {
                return f.mediaType == MediaType::photo || f.mediaType == MediaType::rawPhoto;
            });
            const ScannedFile& sample = still != files.end() ? *still : files.front();
            const std::optional<std::string> model = CameraMetadata::model(sample.sourceURL);
            if (!model) continue;
            std::string name = *model;
            std::replace(name.begin(), name.end(), ' ', '_');
            // A model text read from a file becomes a folder name: cleaned like a typed name.
            names[id] = cameraName::fromRead(name);
        }
        if (names.empty()) return;
        postTo(self, [self, generation, names = std::move(names)] {
            // Only for the scan that asked: a newer scan's files are not renamed by an older result.
            if (!self->scanGeneration_.isCurrent(generation)) return;
            std::vector<ScannedFile> files = *self->files_;
            for (auto& f : files)
                if (f.cameraID)
                    if (auto n = names.find(*f.cameraID); n != names.end()) f.cameraName = n->second;
            self->setFiles(std::move(files));
        });
    });
}

// ---- Import run and report ---------------------------------------------------------------------

std::vector<ScannedFile> CardImport::sidecarRiders(const std::vector<ScannedFile>& files) const
{
    if (files.empty()) return {};
    std::unordered_set<std::string> stems;
    std::unordered_set<std::string> listed;
    for (const auto& f : files) {
        stems.insert(RiderPlacement::stem(f));
        listed.insert(f.id());
    }
    // A sidecar that is itself in the list does not ride a second time.
    std::vector<ScannedFile> riders;
    for (const auto& f : *files_)
        if (f.mediaType == MediaType::sidecar && stems.count(RiderPlacement::stem(f)) && !listed.count(f.id())) riders.push_back(f);
    return riders;
}

std::optional<CameraProfile> CardImport::resolveCamera(const DetectedSource& source)
{
    if (source.match) return source.match->profile;
    const std::optional<std::string> name = cameraName::fromTyped(unknownCameraName_);
    if (!name) return std::nullopt;

    std::set<std::string> extensions;
    for (const auto& f : filesNeedingImport()) {
        const std::string ext = unicode::toLower(fs::pathExtension(std::string_view(f.fileName)));
        if (std::find(std::begin(commonExtensions), std::end(commonExtensions), ext) == std::end(commonExtensions))
            extensions.insert(ext);
    }
    CameraProfile profile;
    profile.id = "custom-" + unicode::toLower(*name);
    profile.displayName = *name;
    profile.volumeNameHints = {source.volume.name};
    profile.dcimFolderHints = CameraIdentifier::dcimSubfolderNames(source.volume.url);
    profile.signatureExtensions.assign(extensions.begin(), extensions.end());
    profile.exactPrefixMatch = false;

    context_.addCameraProfile(profile);
    typeUnknownCameraName({});
    return profile;
}

void CardImport::pause()
{
    if (control_) control_->pause();
    setPaused(true);
}

void CardImport::resume()
{
    if (control_) control_->resume();
    setPaused(false);
    Q_EMIT resumed();
}

void CardImport::cancel()
{
    if (control_) control_->cancel();
    if (importTask_) importTask_->cancel();
}

void CardImport::endRun()
{
    importSourceID_.reset();
    busyRoots_.clear();
    setPaused(false);
    control_.reset();
    if (run_) run_->deleteLater(); // it may be the sender of the signal that ended the run
    run_ = nullptr;
}

void CardImport::runImport()
{
    const auto source = selectedSource();
    // While the needed files are worked out again the ticks answer an older library set: the
    // Import button waits for the answer, and so does this.
    if (!source || phase_.kind != Phase::Kind::readyToImport || neededChecking_) return;
    // Another card at the scanned card's path (cards of one make share a label) would be imported
    // through a list that is not its own, and called safe.
    if (scanOrigin_ && (scanOrigin_->cardID != source->id() ||
                        cards_->identityNow(source->volume.url) != scanOrigin_->identity)) {
        dropScan();
        setError(VeskError::sourceChangedSinceScan(source->volume.name).description());
        return;
    }
    ImportDatabase* database = context_.database();
    if (!database) {
        // Refusing in silence would leave the user pressing a dead button.
        std::string description = context_.databaseError().value_or("unknown error");
        const std::string prefix = "ERR database_open_failed \u00B7 ";
        if (description.starts_with(prefix)) description.erase(0, prefix.size());
        setError("Import history could not be opened: " + description);
        return;
    }
    const std::vector<Destination> destinations = selectedDestinations();
    if (destinations.empty()) {
        setError(std::string("Select at least one available destination."));
        return;
    }
    if (auto blocked = context_.libraryBlock(destinations)) {
        setError(*blocked);
        return;
    }
    startRun(*source, destinations, *database);
}

void CardImport::startRun(const DetectedSource& source, const std::vector<Destination>& destinations,
                          ImportDatabase& database)
{
    dates::refreshZone();
    // Captured now: the screens and the outcome claim verification only if the run does it.
    importVerifies_ = !context_.fastCopy();
    importSourceID_ = source.id();
    busyRoots_.clear();
    for (const auto& d : destinations) busyRoots_.push_back(d.url());
    control_ = std::make_shared<PauseController>();
    setPhase(Phase::importing());
    setFraction(0);
    setImportedIDs({});
    setError(std::nullopt);
    setPaused(false);
    Q_EMIT started();

    run_ = new ImportRun(planRun(source, destinations), control_,
                         {database, *services_.clock, services_.notifier.get(), jobs_, context_.telemetry(),
                          context_.diagnostics()},
                         this);
    connect(run_, &ImportRun::progress, this, [this](std::int64_t done, std::int64_t total) {
        if (!importing()) return;
        setFraction(total >= 1 ? static_cast<double>(done) / static_cast<double>(total) : 0.0);
        Q_EMIT progress(done, total);
    });
    connect(run_, &ImportRun::handled, this, &CardImport::addImported);
    connect(run_, &ImportRun::finished, this, &CardImport::runFinished);
    connect(run_, &ImportRun::failed, this, &CardImport::runFailed);
    run_->start();
    importTask_ = run_->task();
}

ImportRun::Plan CardImport::planRun(const DetectedSource& source, const std::vector<Destination>& destinations)
{
    const std::vector<ScannedFile> files = filesToImport();
    ImportRun::Plan plan;
    // Each rider goes right after the first file of its stem, so a run that stops early never
    // leaves a photo copied without its sidecar queued far behind it.
    std::vector<ScannedFile> riders = sidecarRiders(files);
    std::vector<bool> taken(riders.size(), false);
    for (const auto& f : files) {
        plan.allFiles.push_back(f);
        plan.selected.insert(f.id());
        const std::string stem = RiderPlacement::stem(f);
        for (std::size_t i = 0; i < riders.size(); ++i)
            if (!taken[i] && RiderPlacement::stem(riders[i]) == stem) {
                plan.allFiles.push_back(riders[i]);
                taken[i] = true;
            }
    }
    importTotal_ = static_cast<int>(files.size());
    Q_EMIT changed(Change::progress);

    plan.camera = resolveCamera(source);
    plan.destinations = destinations;
    for (const auto& d : destinations) {
        ImportOutcome::Target target;
        target.id = d.id;
        target.name = d.name;
        target.root = d.url();
        target.volume = context_.volumeKey(d);
        plan.targets.push_back(std::move(target));
    }
    plan.cardFiles = files_;
    plan.pathTemplate = context_.pathTemplate();
    plan.verify = importVerifies_;
    plan.unreadableFolders = scanUnreadableFolders_;

    return plan;
}

void CardImport::runFailed(const std::string& error)
{
    setError(error);
    setPhase(Phase::idle());
    endRun();
    Q_EMIT failed();
}

void CardImport::runFinished(const ImportRun::Result& result)
{
    const ImportOutcome& outcome = result.outcome;
    const bool verify = run_->plan().verify;
    const std::vector<std::filesystem::path> roots = run_->plan().roots();
    setLastOutcome(outcome);
    setPhase(Phase::finished(ImportReport::summaryLine(outcome.copied, result.bytesCopied, outcome.drives(),
                                                       outcome.skipped, outcome.failed, outcome.cancelled)));
    setProgressText({});
    scanOrigin_.reset();
    setFiles({});
    endRun();
    lastReportFile_ = result.reportFile;
    Q_EMIT finished(outcome, RunFacts{outcome.copied, outcome.drives(), result.seconds, verify, roots});
}

// ---- Import history ----------------------------------------------------------------------------

void CardImport::reloadSessions()
{
    if (context_.previewMode()) return;
    ImportDatabase* database = context_.database();
    if (!database) return;
    sessionsGeneration_.next(); // a background read still running is older than this one
    bool failed = false;
    std::vector<ImportSessionRecord> loaded;
    try {
        loaded = database->recentSessions(recentSessionCount);
    } catch (const std::exception& e) {
        failed = true;
        context_.diagnostics().log("ERR history_read_failed · " + context_.forLog(e));
    }
    setSessions(std::move(loaded), failed);
}

void CardImport::reloadSessionsInBackground()
{
    if (context_.previewMode()) return;
    ImportDatabase* database = context_.database(); // outlives every job: the root joins them first
    if (!database) return;
    const std::uint64_t generation = sessionsGeneration_.next();
    QPointer<CardImport> self(this);
    jobs_.start(JobRunner::Pool::low, "historyReload", [self, generation, database](std::stop_token stop) {
        std::optional<std::vector<ImportSessionRecord>> loaded;
        std::string failure;
        try {
            loaded = database->recentSessions(recentSessionCount);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (stop.stop_requested()) return;
        postTo(self, [self, generation, loaded = std::move(loaded), failure]() mutable {
            if (!self->sessionsGeneration_.isCurrent(generation)) return;
            const bool failed = !loaded;
            if (failed)
                self->context_.diagnostics().log("ERR history_read_failed · " +
                                                 self->context_.forLog(std::runtime_error(failure)));
            self->setSessions(failed ? std::vector<ImportSessionRecord>{} : std::move(*loaded), failed);
        });
    });
}

// ---- Demo data and screen tests ----------------------------------------------------------------

void CardImport::seedSources(std::vector<DetectedSource> sources)
{
    cards_->seed(std::move(sources));
}

void CardImport::seedFiles(std::vector<ScannedFile> files)
{
    setFiles(std::move(files));
}

void CardImport::seedPhase(Phase phase)
{
    setPhase(std::move(phase));
}

void CardImport::seedNeeded(std::set<std::string> needed, std::set<std::string> selected)
{
    neededGeneration_.next(); // a check still running is older than this
    neededChecking_ = false;
    setNeeded(std::move(needed), std::move(selected));
}

void CardImport::seedRun(const RunSeed& run)
{
    importTotal_ = run.total;
    importedIDs_ = run.imported;
    fractionComplete_ = run.fraction;
    progressText_ = run.text;
    if (run.control && !control_) control_ = std::make_shared<PauseController>();
    Q_EMIT changed(Change::progress | Change::imported);
    setPaused(run.paused);
}

void CardImport::seedProgress(double fraction)
{
    setFraction(fraction);
}

void CardImport::seedImported(const std::vector<std::string>& ids)
{
    addImported(ids);
}

void CardImport::seedSessions(std::vector<ImportSessionRecord> sessions)
{
    setSessions(std::move(sessions), false);
}

void CardImport::seedOutcome(std::optional<ImportOutcome> outcome)
{
    setLastOutcome(std::move(outcome));
}

} // namespace vesk
