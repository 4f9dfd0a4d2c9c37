// The card-import workflow: the chosen card and its eject with one retry; the scan of that card,
// kept only while the card is the volume it read; which files the ticked libraries still lack, the
// user's ticks on them and the review's lists; starting the run that copies them (ImportRun) and
// taking in its end.
#include "app/model/CardImport.h"

#include "app/media/ThumbnailLoader.h"
#include "app/services/Services.h"
#include "core/engine/PauseController.h"
#include "core/platform/FileSystem.h"
#include "core/records/RiderPlacement.h"
#include "core/store/ImportDatabase.h"


#include <algorithm>

namespace vesk {

CardImport::CardImport(Context& context, Services& services, JobRunner& jobs, QObject* parent)
    : QObject(parent), context_(context), services_(services), jobs_(jobs),
      cards_(std::make_unique<MountedCards>(context, services))
{
    connect(cards_.get(), &MountedCards::changed, this, [this](MountedCards::Changes) {
        auto batch = changes_.batch();
        checkScanOrigin();
        checkFinishedCard();
        changes_.mark(Change::sources);
    });
}

CardImport::~CardImport() { shutDown(); }

void CardImport::shutDown()
{
    if (control_) control_->cancel();
    if (importTask_) importTask_->cancel();
    scan_.cancel();
    if (neededTask()) neededTask()->cancel();
}

// ---- Private setters with more to do than store and mark -----------------------------------------

void CardImport::setFiles(std::vector<ScannedFile> value)
{
    auto batch = changes_.batch();
    files_ = std::make_shared<const std::vector<ScannedFile>>(std::move(value));
    riders_ = RiderIndex(*files_);
    invalidateDisplayCache();
    changes_.mark(Change::files);
    recomputeNeeded();
}

void CardImport::setNeeded(std::set<std::string> needed, std::set<std::string> selected)
{
    neededIDs_ = std::move(needed);
    selectedIDs_ = std::move(selected);
    invalidateDisplayCache();
    changes_.mark(Changes(Change::needed) | Change::selection);
}

void CardImport::setSelectedIDs(std::set<std::string> value)
{
    // The caches go first: the change is published at once, and its readers ask for the list.
    staysCache_.reset();
    tickedCache_.reset();
    changes_.store(selectedIDs_, std::move(value), Change::selection);
}

void CardImport::setPassedBy(std::vector<std::filesystem::path> value)
{
    staysCache_.reset();
    changes_.store(passedBy_, std::move(value), Change::files);
}

const StaysOnCard& CardImport::staysOnCard() const
{
    if (!staysCache_) {
        // What the run of the ticked files would take: them and the sidecars riding with them.
        std::vector<bool> taken(files_->size(), false);
        for (std::size_t i : riders_.withRiders(ticked().positions)) taken[i] = true;
        staysCache_ = StaysOnCard::ofFlags(*files_, passedBy_, neededMask(), taken);
    }
    return *staysCache_;
}

void CardImport::setNeededChecking(bool value)
{
    if (neededChecking_ == value) return;
    neededChecking_ = value;
    changes_.mark(Change::needed);
}

void CardImport::addImported(const std::vector<std::string>& ids)
{
    importedIDs_.insert(ids.begin(), ids.end());
    changes_.mark(Change::imported);
}

// ---- Cards: detection, access and eject ------------------------------------------------------

void CardImport::refreshSources()
{
    auto batch = changes_.batch();
    cards_->refresh();
}

void CardImport::chooseSource(std::optional<std::string> id)
{
    auto batch = changes_.batch();
    cards_->choose(std::move(id));
}

void CardImport::grantCardAccess(const DetectedSource& source)
{
    auto batch = changes_.batch();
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

std::optional<CardImport::DetectedSource> CardImport::finishedCard() const
{
    if (phase_.kind != Phase::Kind::finished) return std::nullopt;
    if (!finishedCard_) return selectedSource();
    for (const auto& card : sources())
        if (card.id() == finishedCard_->cardID && card.identity == finishedCard_->identity) return card;
    return std::nullopt;
}

void CardImport::checkFinishedCard()
{
    if (phase_.kind != Phase::Kind::finished || !finishedCard_ || finishedCard()) return;
    const bool otherCardThere = std::any_of(sources().begin(), sources().end(),
                                            [&](const DetectedSource& c) { return c.id() == finishedCard_->cardID; });
    // Its own card gone: a view that names files to keep, failures or a cancel stays to be read.
    if (!otherCardThere && lastImportOutcome_ && !lastImportOutcome_->safe()) return;
    setPhase(Phase::idle());
}

void CardImport::dropScan()
{
    auto batch = changes_.batch();
    scanOrigin_.reset();
    scan_.drop(); // a late scan result must not refill the list
    setFiles({});           // and with them the needed and ticked files
    setScanUnreadableFolders({});
    setPassedBy({});
    if (!importing()) { // a run's own marks and count stay until it ends
        setImportedIDs({});
        setScanFound(std::nullopt);
    }
    // Another card's files may carry these very paths.
    ThumbnailLoader::shared().clearImageCaches();
    if (phase_.kind == Phase::Kind::scanning || phase_.kind == Phase::Kind::readyToImport) setPhase(Phase::idle());
}

void CardImport::eject(const DetectedSource& source)
{
    auto batch = changes_.batch();
    if (importing() && importSourceID_ && *importSourceID_ == source.id()) {
        setError(Error{Error::Kind::ejectRefused, {}});
        return;
    }
    dropScan();
    if (!importing()) setPhase(Phase::idle());
    // Cleared in place: GCC 12 under the sanitizer flags warns falsely of an empty optional moved in.
    error_.reset();
    changes_.mark(Change::error);

    eject_.start(source.volume.url, [this](const QString& reason) {
        setError(Error{Error::Kind::ejectFailed, reason.toStdString()});
    });
}

// ---- Libraries ---------------------------------------------------------------------------------

void CardImport::chooseLibraries(std::set<Uuid> ids)
{
    auto batch = changes_.batch();
    selectedDestinationIDs_ = std::move(ids);
    changes_.mark(Change::libraries);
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

// ---- Scan, needed files and selection ------------------------------------------------------------

const std::vector<bool>& CardImport::neededMask() const
{
    if (!neededMask_) {
        std::vector<bool> mask(files_->size(), false);
        if (!neededIDs_.empty())
            for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = neededIDs_.count((*files_)[i].id()) > 0;
        neededMask_ = std::move(mask);
    }
    return *neededMask_;
}

const CardImport::Ticked& CardImport::ticked() const
{
    if (!tickedCache_) {
        Ticked t;
        const std::vector<bool>& needed = neededMask();
        for (std::size_t i = 0; i < needed.size(); ++i)
            if (needed[i] && selectedIDs_.count((*files_)[i].id())) {
                t.positions.push_back(i);
                t.files.push_back((*files_)[i]);
            }
        tickedCache_ = std::move(t);
    }
    return *tickedCache_;
}

std::vector<ScannedFile> CardImport::filesNeedingImport() const
{
    std::vector<ScannedFile> result;
    const std::vector<bool>& needed = neededMask();
    for (std::size_t i = 0; i < needed.size(); ++i)
        if (needed[i]) result.push_back((*files_)[i]);
    return result;
}

const std::vector<ScannedFile>& CardImport::filesToImport() const
{
    return ticked().files;
}

void CardImport::invalidateDisplayCache()
{
    displayGroupsCache_.reset();
    staysCache_.reset();
    neededMask_.reset();
    tickedCache_.reset();
}

std::vector<ScannedFile> CardImport::displayFiles() const
{
    std::vector<ScannedFile> files;
    const std::vector<std::size_t> order = ReviewOrder::listed(*files_, neededIDs_);
    files.reserve(order.size());
    for (std::size_t i : order) files.push_back((*files_)[i]);
    return files;
}

std::shared_ptr<const CardImport::DayGroups> CardImport::displayGroups() const
{
    if (!displayGroupsCache_)
        displayGroupsCache_ = std::make_shared<const DayGroups>(DayGroups{files_, ReviewOrder::days(*files_, neededIDs_)});
    return displayGroupsCache_;
}

void CardImport::recomputeNeeded()
{
    auto batch = changes_.batch();
    neededCheck_.count();
    if (context_.previewMode()) return;

    // Every request makes the older ones stale; their answers are dropped and their jobs stopped.
    std::vector<std::filesystem::path> roots;
    for (const auto& d : selectedDestinations()) roots.push_back(d.url());
    if (files_->empty() || roots.empty()) {
        neededCheck_.stop();
        applyNeeded({});
        return;
    }
    std::optional<CameraProfile> camera;
    std::optional<UnprovenCardFile::Card> card;
    if (auto source = selectedSource()) {
        if (source->match) camera = source->match->profile;
        card = UnprovenCardFile::Card{cardKey(source->volume), source->volume.url};
    }
    setNeededChecking(true);
    neededCheck_.start(files_, std::move(camera), std::move(roots), context_.pathTemplate(),
                       [this](std::set<std::string> needed) { applyNeeded(std::move(needed)); }, context_.database(),
                       std::move(card));
}

void CardImport::applyNeeded(std::set<std::string> needed)
{
    auto batch = changes_.batch();
    // Files that stay needed keep the user's tick; newly needed ones are ticked.
    std::set<std::string> selected;
    for (const auto& id : needed)
        if (selectedIDs_.count(id) || !neededIDs_.count(id)) selected.insert(id);
    setNeededChecking(false);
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
    auto batch = changes_.batch();
    chooseSource(source.id());
    scan();
}

void CardImport::cancelScan()
{
    scan_.cancel();
}

void CardImport::replaceFiles(std::vector<ScannedFile> files)
{
    setFiles(std::move(files));
}

void CardImport::scan()
{
    const auto source = selectedSource();
    if (!source) return;
    if (context_.previewMode()) {
        // The preview's card is a stand-in folder: a scan finds the sample files it was given
        // again, and reads nothing from the disk.
        auto batch = changes_.batch();
        setError(std::nullopt);
        setPhase(Phase::readyToImport());
        return;
    }

    auto batch = changes_.batch();
    // Read now, not from the last listing: what the scan finds is on the volume mounted now.
    const auto scannedFolder = fs::stat(source->volume.url, true);
    scanOrigin_ = ScanOrigin{source->id(), cards_->identityNow(source->volume.url),
                             scannedFolder ? std::optional<dev_t>(scannedFolder->device) : std::nullopt};
    setPhase(Phase::scanning());
    setFiles({});
    setScanUnreadableFolders({});
    setPassedBy({});
    setImportedIDs({});
    setError(std::nullopt);

    // Each handler is a GUI-thread operation of its own.
    CardScan::Handlers handlers;
    handlers.progress = [this](int found) {
        if (phase_.kind == Phase::Kind::scanning) setScanFound(found);
    };
    handlers.finished = [this](std::vector<ScannedFile> files, std::vector<std::filesystem::path> unreadable,
                               std::vector<std::filesystem::path> passedBy) {
        {
            auto batch = changes_.batch();
            setFiles(std::move(files));
            setScanUnreadableFolders(std::move(unreadable));
            setPassedBy(std::move(passedBy));
            setScanFound(std::nullopt);
            setPhase(Phase::readyToImport());
        }
        // After the change that publishes the ready state: a listener reads it as final.
        Q_EMIT scanFinished();
    };
    handlers.cancelled = [this] {
        auto batch = changes_.batch();
        setScanFound(std::nullopt);
        setPhase(Phase::idle());
    };
    handlers.failed = [this](std::string message) {
        auto batch = changes_.batch();
        setError(Error{Error::Kind::scanFailed, std::move(message)});
        setPhase(Phase::idle());
    };
    scan_.start(source->volume.url, context_.cameraProfiles(), std::move(handlers));
}

// ---- Import run and report ---------------------------------------------------------------------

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
    runCard_.reset();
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
        auto batch = changes_.batch();
        dropScan();
        setError(Error{Error::Kind::sourceChanged, source->volume.name});
        return;
    }
    const std::vector<Destination> destinations = selectedDestinations();
    // Refusing in silence would leave the user pressing a dead button.
    if (auto refusal = runRefusal(destinations)) return setError(std::move(refusal));
    startRun(*source, destinations, *context_.database());
}

std::optional<CardImport::Error> CardImport::runRefusal(const std::vector<Destination>& destinations)
{
    if (!context_.database()) {
        std::string description = context_.databaseError().value_or(std::string());
        const std::string prefix = "ERR database_open_failed \u00B7 ";
        if (description.starts_with(prefix)) description.erase(0, prefix.size());
        return Error{Error::Kind::historyUnavailable, std::move(description)};
    }
    if (destinations.empty()) return Error{Error::Kind::noDestination, {}};
    if (auto blocked = context_.libraryBlock(destinations)) return Error{Error::Kind::librariesBlocked, *blocked};
    return std::nullopt;
}

void CardImport::startRun(const DetectedSource& source, const std::vector<Destination>& destinations,
                          ImportDatabase& database)
{
    dates::refreshZone();
    const std::vector<ScannedFile> files = filesToImport();
    {
        auto batch = changes_.batch();
        // Captured now: the screens and the outcome claim verification only if the run does it.
        importVerifies_ = !context_.fastCopy();
        importSourceID_ = source.id();
        runCard_ = scanOrigin_.value_or(ScanOrigin{source.id(), source.identity, std::nullopt});
        busyRoots_.clear();
        for (const auto& d : destinations) busyRoots_.push_back(d.url());
        control_ = std::make_shared<PauseController>();
        importTotal_ = static_cast<int>(files.size());
        setPhase(Phase::importing());
        setFraction(0);
        setBrought(0);
        setReadBacks({});
        setImportedIDs({});
        setError(std::nullopt);
        setPaused(false);
    }
    Q_EMIT started();

    ImportRun::Plan plan = planRun(source, destinations, files);
    {
        // The files the review took for already there are read too, to prove them there.
        std::set<std::string> taken;
        for (const auto& f : plan.allFiles) taken.insert(f.id());
        int proven = 0;
        for (std::size_t i : StaysOnCard::inLibraries(*files_, neededIDs_, taken))
            proven += (*files_)[i].mediaType != MediaType::sidecar ? 1 : 0;
        importReadTotal_ = importTotal_ + proven;
    }
    run_ = new ImportRun(std::move(plan), control_,
                         {database, *services_.clock, services_.notifier, jobs_, context_.telemetry(),
                          context_.diagnostics()},
                         this);
    connect(run_, &ImportRun::progress, this, [this](std::int64_t done, std::int64_t total, double brought) {
        if (!importing()) return;
        {
            auto batch = changes_.batch();
            setFraction(total >= 1 ? static_cast<double>(done) / static_cast<double>(total) : 0.0);
            setBrought(brought);
        }
        Q_EMIT progress(done, total);
    });
    connect(run_, &ImportRun::readBacks, this, [this](std::int64_t checked, std::int64_t toCheck) {
        if (importing()) setReadBacks({checked, toCheck});
    });
    connect(run_, &ImportRun::handled, this, &CardImport::addImported);
    connect(run_, &ImportRun::finished, this, &CardImport::runFinished);
    connect(run_, &ImportRun::failed, this, &CardImport::runFailed);
    run_->start();
    importTask_ = run_->task();
}

ImportRun::Plan CardImport::planRun(const DetectedSource& source, const std::vector<Destination>& destinations,
                                    const std::vector<ScannedFile>& files)
{
    ImportRun::Plan plan;
    plan.allFiles = RiderPlacement::withRiders(files, *files_);
    for (const auto& f : files) plan.selected.insert(f.id());

    plan.camera = context_.resolveCamera(source, filesNeedingImport());
    plan.destinations = destinations;
    for (const auto& d : destinations) {
        ImportOutcome::Target target;
        target.id = d.id;
        target.name = d.name;
        target.root = d.url();
        target.volume = context_.volumeKey(d);
        plan.targets.push_back(std::move(target));
    }
    // A ticked library that is not plugged in gets no copy; the finished view says so.
    for (const auto& d : context_.libraries())
        if (selectedDestinationIDs_.count(d.id) && !context_.isAvailable(d)) plan.offline.push_back(d.name);
    plan.cardFiles = files_;
    plan.pathTemplate = context_.pathTemplate();
    plan.verify = importVerifies_;
    plan.unreadableFolders = scanUnreadableFolders_;
    if (scanOrigin_) plan.scannedDevice = scanOrigin_->device;
    plan.cardRoot = source.volume.url;
    plan.cardKey = cardKey(source.volume);
    plan.passedBy = passedBy_;
    plan.needed = neededIDs_;

    return plan;
}

void CardImport::runFailed(const std::string& error)
{
    {
        auto batch = changes_.batch();
        setError(Error{Error::Kind::runFailed, error});
        setPhase(Phase::idle());
        endRun();
    }
    Q_EMIT failed();
}

void CardImport::runFinished(const ImportRun::Result& result)
{
    const ImportOutcome& outcome = result.outcome;
    const bool verify = run_->plan().verify;
    const std::vector<std::filesystem::path> roots = run_->plan().roots();
    {
        auto batch = changes_.batch();
        setLastOutcome(outcome);
        // The calendar opens on the day of the newest file the run placed.
        importedDay_.reset();
        for (const auto& f : run_->plan().allFiles)
            if (importedIDs_.count(f.id()) && (!importedDay_ || dates::startOfLocalDay(f.captureDate) > *importedDay_))
                importedDay_ = dates::startOfLocalDay(f.captureDate);
        setPhase(Phase::finished(outcome.summaryLine(result.bytesCopied)));
        finishedCard_ = runCard_;
        setScanFound(std::nullopt);
        scanOrigin_.reset();
        setFiles({});
        setPassedBy({});
        endRun();
        lastReportFile_ = result.reportFile;
        // The card may have left while the run ended.
        checkFinishedCard();
    }
    Q_EMIT finished(outcome, RunFacts{outcome.copied, outcome.drives(), result.seconds, verify, roots});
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

void CardImport::seedPassedBy(std::vector<std::filesystem::path> passedBy)
{
    setPassedBy(std::move(passedBy));
}

void CardImport::seedPhase(Phase phase)
{
    setPhase(std::move(phase));
}

void CardImport::seedNeeded(std::set<std::string> needed, std::set<std::string> selected)
{
    auto batch = changes_.batch();
    neededCheck_.stop(); // a check still running is older than this
    neededChecking_ = false;
    setNeeded(std::move(needed), std::move(selected));
}

void CardImport::seedRun(const RunSeed& run)
{
    auto batch = changes_.batch();
    importTotal_ = run.total;
    importReadTotal_ = run.total;
    importedIDs_ = run.imported;
    fractionComplete_ = run.fraction;
    broughtFraction_ = run.fraction;
    scanFound_ = run.scanFound;
    if (run.control && !control_) control_ = std::make_shared<PauseController>();
    changes_.mark(Changes(Change::progress) | Change::imported);
    setPaused(run.paused);
}

void CardImport::seedProgress(double fraction, std::optional<double> brought)
{
    auto batch = changes_.batch();
    setFraction(fraction);
    setBrought(brought.value_or(fraction));
}

void CardImport::seedImported(const std::vector<std::string>& ids)
{
    addImported(ids);
}

void CardImport::seedOutcome(std::optional<ImportOutcome> outcome)
{
    setLastOutcome(std::move(outcome));
}

} // namespace vesk
