#include "app/model/AppState.h"

#include "app/model/CloudSync.h"
#include "app/services/Services.h"
#include "app/services/Notifier.h"
#include "app/services/Reveal.h"
#include "app/services/Timers.h"
#include "app/services/UrlOpener.h"
#include "app/services/VolumeMonitor.h"
#include "core/base/Uuid.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryRecords.h"
#include "core/insights/TelemetryStore.h"
#include "core/media/CalendarMediaItem.h"
#include "core/records/JobStatus.h"
#include "core/records/ScannedFile.h"
#include "core/store/AppConfig.h"
#include "core/store/ImportDatabase.h"
#include "core/store/SupportFolder.h"
#include "core/store/SupportFolderMigration.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>

namespace vesk {

namespace {

constexpr const char* appearanceKey = "vesk.appearance";
constexpr const char* backupSourceKey = "vesk.backupSource";
constexpr const char* backupTargetsKey = "vesk.backupTargets";
constexpr const char* backupTargetsBySourceKey = "vesk.backupTargetsBySource";

bool previewVariablePresent()
{
    return std::getenv("VESK_PREVIEW") != nullptr;
}

// What every library workflow reads from the rest of the application, answered once for the
// contexts of all of them (ModelContext is that model's Context).
template <class ModelContext>
class RootLibraryContext : public ModelContext {
public:
    explicit RootLibraryContext(AppState& root) : root_(root) {}
    const std::vector<Destination>& libraries() const final { return root_.registry().config().destinations; }
    bool isAvailable(const Destination& library) const final { return root_.registry().isAvailable(library); }
    std::optional<std::string> libraryBlock(const std::vector<Destination>& libraries) const final
    {
        return root_.relayoutBlock(libraries);
    }
    const PathTemplate& pathTemplate() const final { return root_.registry().config().pathTemplate; }
    bool previewMode() const final { return root_.previewMode(); }

protected:
    AppState& root_;
};

// What the backup reads from the rest of the application.
class RootBackupContext final : public RootLibraryContext<BackupJob::Context> {
public:
    using RootLibraryContext::RootLibraryContext;
    ImportDatabase* database() const override { return root_.database(); }
    std::int64_t fileCount(const Uuid& library) const override { return root_.registry().indexedFileCount(library); }
    int driveCount(const std::vector<Destination>& libraries) const override { return root_.registry().driveCount(libraries); }
    bool fastCopy() const override { return root_.fastCopy(); }
    Telemetry& telemetry() const override { return root_.telemetry(); }
    DiagnosticsLog& diagnostics() const override { return root_.diagnostics(); }
    std::optional<std::string> beingWritten(const std::vector<Destination>& libraries) const override
    {
        return root_.beingWritten(libraries, AppState::WritingJob::backup);
    }
    std::function<PathTemplate()> layoutReader(const Destination& library) const override
    {
        return root_.registry().layoutReader(library);
    }
    void recordLayout(const Uuid& library, const PathTemplate& layout) override
    {
        root_.registry().recordLayout(library, layout);
    }
};

// What the re-organise reads from the rest of the application.
class RootReorganizeContext final : public RootLibraryContext<ReorganizeJob::Context> {
public:
    using RootLibraryContext::RootLibraryContext;
    ImportDatabase* database() const override { return root_.database(); }
    std::optional<std::string> beingWritten(const std::vector<Destination>& libraries) const override
    {
        return root_.beingWritten(libraries, AppState::WritingJob::reorganize);
    }
    std::vector<CameraProfile> cameraProfiles() const override
    {
        return root_.registry().allCameraProfiles();
    }
};

// What the layout change reads from and stores into the rest of the application.
class RootLayoutContext final : public RootLibraryContext<LayoutChange::Context> {
public:
    explicit RootLayoutContext(AppState& root) : RootLibraryContext(root) {}
    ImportDatabase* database() const override { return root_.database(); }
    std::int64_t fileCount(const Uuid& library) const override { return root_.registry().indexedFileCount(library); }
    bool librariesInUse(const std::vector<Destination>& libraries) const override
    {
        std::vector<std::filesystem::path> busy;
        busy.insert(busy.end(), root_.cardImport().busyRoots().begin(), root_.cardImport().busyRoots().end());
        busy.insert(busy.end(), root_.backup().busyRoots().begin(), root_.backup().busyRoots().end());
        busy.insert(busy.end(), root_.reorganize().busyRoots().begin(), root_.reorganize().busyRoots().end());
        for (const auto& d : libraries)
            for (const auto& root : busy)
                if (fs::overlaps(d.url(), root)) return true;
        return false;
    }
    void applyTemplate(const PathTemplate& pathTemplate, const std::map<Uuid, PathTemplate>& moving,
                       const std::set<Uuid>& changing) override
    {
        root_.registry().setPathTemplate(pathTemplate, moving, changing);
    }
    void recordLayout(const Uuid& library, const PathTemplate& layout) override
    {
        root_.registry().recordLayout(library, layout);
    }
    std::vector<CameraProfile> cameraProfiles() const override
    {
        return root_.registry().allCameraProfiles();
    }
    Telemetry& telemetry() const override { return root_.telemetry(); }
    std::optional<PathTemplate> recordedLayout(const Destination& library) const override
    {
        return root_.registry().recordedLayout(library);
    }
};

// Reports a long job's events to the activity: started, progress, resumed and failed as they come,
// and a run change into pause once per pause (no speed or time left, the icon rests; resumed, the
// meter starts over). pausedNow says whether the job runs paused now. The caller wires finished,
// which does more for each job.
template <class Model, class PausedNow>
void reportToActivity(Model* model, JobActivity* activity, JobActivity::Job job, PausedNow pausedNow)
{
    QObject::connect(model, &Model::started, activity, [activity, job] { activity->jobStarted(job); });
    auto shownPaused = std::make_shared<bool>(false);
    QObject::connect(model, &Model::changed, activity,
                     [activity, job, pausedNow, shownPaused](typename Model::Changes what) {
        if (!(what & Model::Change::run)) return;
        const bool paused = pausedNow();
        if (paused == *shownPaused) return;
        *shownPaused = paused;
        if (paused) activity->jobPaused(job);
    });
    QObject::connect(model, &Model::resumed, activity, [activity, job] { activity->jobResumed(job); });
    QObject::connect(model, &Model::progress, activity,
                     [activity, job](std::int64_t done, std::int64_t total) { activity->jobProgress(job, done, total); });
    QObject::connect(model, &Model::failed, activity, [activity, job] { activity->jobFinished(job); });
}

} // namespace

std::optional<std::string> AppState::relayoutBlock(const std::vector<Destination>& libraries) const
{
    return layoutChange_->libraryBlock(libraries);
}

// What the calendar reads from the rest of the application.
class AppState::CalendarContext final : public RootLibraryContext<CalendarModel::Context> {
public:
    using RootLibraryContext::RootLibraryContext;
    std::function<PathTemplate()> layoutReader(const Destination& library) const override
    {
        return root_.registry().layoutReader(library);
    }
    std::function<bool()> mountCheck(const Destination& library) const override
    {
        return root_.registry().mountCheck(library);
    }
    ImportDatabase* database() const override { return root_.database_.get(); }
    DiagnosticsLog& diagnostics() const override { return *root_.diagnostics_; }
    std::string forLog(const std::exception& error) const override { return root_.forLog(error); }
};

// What the insights model reads from the rest of the application.
class AppState::InsightsContext final : public InsightsModel::Context {
public:
    explicit InsightsContext(AppState& root) : root_(root) {}
    bool previewMode() const override { return root_.previewMode(); }

private:
    AppState& root_;
};

// What the library registry reads from the rest of the application.
class AppState::RegistryContext final : public LibraryRegistry::Context {
public:
    explicit RegistryContext(AppState& root) : root_(root) {}
    bool previewMode() const override { return root_.previewMode(); }
    ImportDatabase* database() const override { return root_.database_.get(); }
    DiagnosticsLog& diagnostics() const override { return *root_.diagnostics_; }
    std::string forLog(const std::exception& error) const override { return root_.forLog(error); }
    const VolumeIdentity& volumes() const override { return root_.volumes_; }
    void readVolumes() override { root_.volumes_ = VolumeIdentity::read(root_.services_.volumeSources); }
    const LocalStore& local() const override { return root_.local_; }
    LocalStore& local() override { return root_.local_; }
    void saveLocal() override { root_.saveLocal(); }
    const std::vector<LibraryEvent>& events() const override { return root_.calendar_->events(); }
    bool eventsKnown() const override { return root_.calendar_->eventsKnown(); }
    void reloadEvents() override { root_.calendar_->reloadEvents(true); }
    bool isCard(const std::filesystem::path& volume) const override
    {
        const auto& cards = root_.cardImport_->sources();
        return std::any_of(cards.begin(), cards.end(),
                           [&](const CardImport::DetectedSource& card) { return card.volume.url == volume; });
    }
    std::int64_t unreadableFiles(const Destination& library) const override
    {
        if (!root_.calendar_) return 0;
        const auto files = root_.calendar_->indexWorker().unreadableFiles(CalendarModel::libraryRootText(library.path));
        return static_cast<std::int64_t>(files.size());
    }
    std::optional<std::string> indexFailure(const Destination& library) const override
    {
        if (!root_.calendar_) return std::nullopt;
        return root_.calendar_->indexWorker().lastFailure(CalendarModel::libraryRootText(library.path));
    }

private:
    AppState& root_;
};

std::string AppState::forLog(const std::exception& error) const
{
    std::vector<std::filesystem::path> known{support::folder(), insights_->folder()};
    for (const auto& d : registry_->config().destinations) known.emplace_back(d.path);
    for (const auto& source : cardImport_->sources()) known.push_back(source.volume.url);
    return PathRedactor::markKnown(error.what(), known);
}

// What the card import reads from and stores into the rest of the application.
class AppState::CardImportContext final : public RootLibraryContext<CardImport::Context> {
public:
    using RootLibraryContext::RootLibraryContext;
    std::string volumeKey(const Destination& library) const override { return root_.registry_->volumeKey(library); }
    std::vector<CameraProfile> cameraProfiles() const override { return root_.registry_->allCameraProfiles(); }
    std::optional<CameraProfile> resolveCamera(const CardImport::DetectedSource& source,
                                               const std::vector<ScannedFile>& needed) override
    {
        return root_.cameraNaming_->resolveCamera(source, needed);
    }
    bool fastCopy() const override { return root_.fastCopy_; }
    ImportDatabase* database() const override { return root_.database_.get(); }
    std::optional<std::string> databaseError() const override { return root_.databaseError_; }
    const VolumeIdentity& volumes() const override { return root_.volumes_; }
    LocalStore& localStore() override { return root_.local_; }
    void saveLocalStore() override { root_.saveLocal(); }
    Telemetry& telemetry() const override { return *root_.telemetry_; }
    DiagnosticsLog& diagnostics() const override { return *root_.diagnostics_; }
};

// What camera naming reads from and stores into the rest of the application.
class AppState::CameraNamingContext final : public CameraNaming::Context {
public:
    explicit CameraNamingContext(AppState& root) : root_(root) {}
    std::vector<CameraProfile> cameraProfiles() const override { return root_.registry_->allCameraProfiles(); }
    const std::vector<CameraProfile>& customProfiles() const override { return root_.registry_->config().customProfiles; }
    // Stored, and spread to the libraries' sidecars and the synced preferences.
    void addCameraProfile(const CameraProfile& profile) override { root_.registry_->addCameraProfile(profile); }
    const std::vector<ScannedFile>& cardFiles() const override { return root_.cardImport_->scannedFiles(); }
    bool cardRecognised() const override
    {
        const auto card = root_.cardImport_->selectedSource();
        return card && card->match;
    }
    std::uint64_t cardScan() const override { return root_.cardImport_->scanNumber(); }
    void replaceCardFiles(std::vector<ScannedFile> files) override { root_.cardImport_->replaceFiles(std::move(files)); }
    const std::vector<ScannedFile>& otherScannedFiles() const override { return root_.reorganize_->scannedFiles(); }

private:
    AppState& root_;
};

// What the import history reads.
class AppState::HistoryContext final : public ImportHistory::Context {
public:
    explicit HistoryContext(AppState& root) : root_(root) {}
    bool previewMode() const override { return root_.previewMode(); }
    ImportDatabase* database() const override { return root_.database_.get(); }
    DiagnosticsLog& diagnostics() const override { return *root_.diagnostics_; }
    std::string forLog(const std::exception& error) const override { return root_.forLog(error); }

private:
    AppState& root_;
};

// What the viewer reads from the calendar.
class AppState::ViewerContext final : public ViewerSession::Context {
public:
    explicit ViewerContext(AppState& root) : root_(root) {}
    const std::map<Date, std::vector<CalendarMediaItem>>& loadedItems() const override
    {
        return root_.calendar_->itemsByDay();
    }
    std::vector<Date> mediaDays() const override { return root_.calendar_->mediaDaysSorted(); }
    std::optional<std::vector<std::filesystem::path>> readDay(Date day) override
    {
        return root_.calendar_->readDayFiles(day);
    }
    bool previewMode() const override { return root_.previewMode(); }

private:
    AppState& root_;
};

void AppState::wireModels()
{
    registryContext_ = std::make_unique<RegistryContext>(*this);
    registry_ = std::make_unique<LibraryRegistry>(*registryContext_, services_, jobs_);
    LibraryRegistry* registry = registry_.get();
    // A library added is one the import copies to; a removed one no longer is.
    connect(registry, &LibraryRegistry::libraryAdded, this, [this](const Uuid& id) {
        cardImport_->tickLibrary(id, true);
        // A library is walked as soon as it is added: until then Home claims no figure for it.
        for (const auto& d : registry_->config().destinations)
            if (d.id == id && registry_->isAvailable(d)) autoIndex({d.url()});
    });
    connect(registry, &LibraryRegistry::libraryRemoved, this, [this](const Uuid& id) { cardImport_->tickLibrary(id, false); });
    // Named or removed cameras: the card's files are identified again (before any screen reads them).
    connect(registry, &LibraryRegistry::cameraProfilesChanged, this, [this] { cameraNaming_->reidentifyScannedFiles(); });
    connect(registry, &LibraryRegistry::prefsEdited, this, [this] { pushGlobalPrefsToCloud(); });
    insightsContext_ = std::make_unique<InsightsContext>(*this);
    insights_ = std::make_unique<InsightsModel>(*insightsContext_, services_, jobs_);
    activity_ = std::make_unique<JobActivity>(services_);

    backupContext_ = std::make_unique<RootBackupContext>(*this);
    backup_ = std::make_unique<BackupJob>(*backupContext_, services_, jobs_);
    BackupJob* backup = backup_.get();
    JobActivity* activity = activity_.get();
    constexpr auto mirror = JobActivity::Job::mirror;
    reportToActivity(backup, activity, mirror, [backup] { return backup->running() && backup->paused(); });
    // What a plan or run found of the files reached their rows: Protected follows at once.
    connect(backup, &BackupJob::indexLearned, registry, &LibraryRegistry::refreshLibraryStats);
    const auto backupHeld = followWrites(backup, WritingJob::backup);
    connect(backup, &BackupJob::finished, this,
            [this, activity, backup, backupHeld](const BackupJob::Outcome& outcome, const std::optional<BackupJob::RunFacts>& facts) {
        activity->jobFinished(mirror);
        // The copies went to the targets; the source was only read.
        std::vector<std::filesystem::path> written;
        if (outcome.copied > 0) {
            const auto source = backupContext_->findLibrary(backup->sourceID());
            for (const auto& root : *backupHeld)
                if (!source || root != source->url()) written.push_back(root);
        }
        jobEnded(WritingJob::backup, *backupHeld, written);
        // The run read the source's files, some perhaps never indexed (added outside the
        // application): its walk lists the folders of those it read.
        if (const auto source = backupContext_->findLibrary(backup->sourceID())) autoIndex({source->url()});
        if (!facts) return; // cancelled or partly failed: no backup
        runCompleted({facts->copied, facts->drives, facts->seconds, facts->verified});
    });

    reorganizeContext_ = std::make_unique<RootReorganizeContext>(*this);
    reorganize_ = std::make_unique<ReorganizeJob>(*reorganizeContext_, services_, jobs_);
    ReorganizeJob* reorganize = reorganize_.get();
    // The plan files by camera name, so a named camera changes its folders.
    connect(registry, &LibraryRegistry::cameraProfilesChanged, reorganize, &ReorganizeJob::reidentifyFiles);
    // A plan belongs to the libraries it was worked out for (and the layout): when one of them
    // comes, goes or is found at another folder, an idle plan is worked out again.
    connect(registry, &LibraryRegistry::changed, this, [backup, reorganize](LibraryRegistry::Changes what) {
        if (!(what & (LibraryRegistry::Change::config | LibraryRegistry::Change::availability))) return;
        backup->recheckPlan();
        reorganize->recheckPlan();
    });
    // Moved files are found at their new places by an index run of the library.
    const auto reorganizeHeld = followWrites(reorganize, WritingJob::reorganize);
    connect(reorganize, &ReorganizeJob::finished, this, [this, reorganize, reorganizeHeld](const ReorganizeJob::Outcome&) {
        jobEnded(WritingJob::reorganize, *reorganizeHeld, reorganize->writtenRoots());
    });

    layoutContext_ = std::make_unique<RootLayoutContext>(*this);
    layoutChange_ = std::make_unique<LayoutChange>(*layoutContext_, services_, jobs_);
    const auto relayoutHeld = followWrites(layoutChange_.get(), WritingJob::relayout);
    connect(layoutChange_.get(), &LayoutChange::finished, this,
            [this, relayoutHeld](const LayoutChange::Outcome&, const std::vector<std::filesystem::path>&) {
        // The moved files are found again at their new places, and every library it held is
        // walked: the change dropped the folder times of each before moving its files, also of
        // one where every move failed, and Home waits for a walk of each.
        jobEnded(WritingJob::relayout, *relayoutHeld, *relayoutHeld);
    });

    calendarContext_ = std::make_unique<CalendarContext>(*this);
    calendar_ = std::make_unique<CalendarModel>(*calendarContext_, services_, jobs_);
    CalendarModel* calendar = calendar_.get();
    // Library totals come from the same index.
    connect(calendar, &CalendarModel::indexWritten, registry, &LibraryRegistry::refreshLibraryStats);
    // Home stops waiting for a library whose walk failed, and names it.
    connect(calendar, &CalendarModel::indexWalkFailed, registry, &LibraryRegistry::refreshLibraryStats);
    // Every library's sidecar carries the events.
    connect(calendar, &CalendarModel::eventsStored, registry, &LibraryRegistry::writeSidecars);
    // A removed library is no longer the one the calendar shows; a refresh refused for want of a
    // mounted library no longer stands once its drive is back.
    connect(registry, &LibraryRegistry::changed, calendar, [calendar](LibraryRegistry::Changes what) {
        if (what & LibraryRegistry::Change::config) calendar->forgetMissingLibrary();
        if (what & (LibraryRegistry::Change::config | LibraryRegistry::Change::availability))
            calendar->librariesMountedChanged();
    });

    viewerContext_ = std::make_unique<ViewerContext>(*this);
    viewer_ = std::make_unique<ViewerSession>(*viewerContext_);

    cardImportContext_ = std::make_unique<CardImportContext>(*this);
    cardImport_ = std::make_unique<CardImport>(*cardImportContext_, services_, jobs_);
    CardImport* cards = cardImport_.get();
    historyContext_ = std::make_unique<HistoryContext>(*this);
    history_ = std::make_unique<ImportHistory>(*historyContext_, jobs_);
    cameraNamingContext_ = std::make_unique<CameraNamingContext>(*this);
    cameraNaming_ = std::make_unique<CameraNaming>(*cameraNamingContext_, jobs_);
    CameraNaming* naming = cameraNaming_.get();
    // The unrecognised files are the card's (unless the card is recognised) and the re-organise's.
    // A camera name typed for a card belongs to that card: another volume in its place (another
    // card in the same reader), or another card chosen, starts without it.
    auto namedCard = std::make_shared<std::string>();
    connect(cards, &CardImport::changed, naming, [cards, naming, namedCard](CardImport::Changes what) {
        if (what & CardImport::Change::sources) {
            const auto chosen = cards->selectedSource();
            std::string identity = chosen ? chosen->id() + '\n' + chosen->identity : std::string();
            if (identity != *namedCard) {
                *namedCard = std::move(identity);
                if (!naming->unknownCameraName().empty()) naming->typeUnknownCameraName({});
            }
        }
        if (what & (CardImport::Change::files | CardImport::Change::sources)) naming->filesChanged();
    });
    connect(reorganize, &ReorganizeJob::changed, naming, [naming](ReorganizeJob::Changes what) {
        if (what & ReorganizeJob::Change::files) naming->filesChanged();
    });
    // The cameras no user-named profile knows are named after the model their files record.
    connect(cards, &CardImport::scanFinished, naming, &CameraNaming::resolveCameraModels);
    // Which files the card still needs depends on the libraries' folders and the layout: a library
    // found at another path is checked there.
    struct NeededInputs {
        std::vector<std::pair<Uuid, std::string>> libraries;
        PathTemplate pathTemplate;
        bool operator==(const NeededInputs&) const = default;
    };
    auto neededInputs = [registry] {
        NeededInputs in{{}, registry->config().pathTemplate};
        for (const auto& d : registry->config().destinations) in.libraries.emplace_back(d.id, d.path);
        return in;
    };
    auto lastNeededInputs = std::make_shared<NeededInputs>(neededInputs());
    connect(registry, &LibraryRegistry::changed, cards, [cards, neededInputs, lastNeededInputs](LibraryRegistry::Changes what) {
        if (!(what & (LibraryRegistry::Change::config | LibraryRegistry::Change::libraries))) return;
        NeededInputs now = neededInputs();
        if (now == *lastNeededInputs) return;
        *lastNeededInputs = std::move(now);
        cards->recomputeNeeded();
    });
    constexpr auto import = JobActivity::Job::import;
    reportToActivity(cards, activity, import, [cards] { return cards->importing() && cards->paused(); });
    const auto importHeld = followWrites(cards, WritingJob::import);
    connect(cards, &CardImport::finished, this,
            [this, activity, importHeld](const CardImport::ImportOutcome& outcome, const CardImport::RunFacts& facts) {
        activity->jobFinished(import);
        history_->reloadInBackground();
        jobEnded(WritingJob::import, *importHeld, facts.roots);
        // A cancelled or partly failed import is no backup.
        if (outcome.complete())
            runCompleted({facts.copied, facts.drives, facts.seconds, facts.verified, true});
    });
}

template <class Model>
std::shared_ptr<std::vector<std::filesystem::path>> AppState::followWrites(Model* model, WritingJob job)
{
    auto held = std::make_shared<std::vector<std::filesystem::path>>();
    connect(model, &Model::started, this, [this, model, job, held] {
        *held = model->busyRoots();
        replanOthers(job, *held);
    });
    if constexpr (requires { &Model::failed; })
        // A job that failed may have written before it did: every root it held is indexed again.
        connect(model, &Model::failed, this, [this, job, held] { jobEnded(job, *held, *held); });
    return held;
}

void AppState::replanOthers(WritingJob job, const std::vector<std::filesystem::path>& roots)
{
    // Each job works its own plan out again when it ends.
    if (job != WritingJob::backup) backup_->librariesWritten(roots);
    if (job != WritingJob::reorganize) reorganize_->librariesWritten(roots);
}

void AppState::jobEnded(WritingJob job, const std::vector<std::filesystem::path>& held,
                        const std::vector<std::filesystem::path>& written)
{
    replanOthers(job, held);
    if (written.empty()) return;
    registry_->refreshLibraryStats();
    calendar_->reloadDayStats();
    probe_.indexRequested(written);
    autoIndex(written);
}

std::optional<std::string> AppState::beingWritten(const std::vector<Destination>& libraries, WritingJob asking) const
{
    // A backup only reads its source.
    std::filesystem::path backupSource;
    if (const auto source = backupContext_->findLibrary(backup_->sourceID()); source && backup_->running())
        backupSource = source->url();
    const auto writer = [&]() -> std::optional<std::pair<const Destination*, const char*>> {
        const std::pair<WritingJob, std::pair<const std::vector<std::filesystem::path>*, const char*>> jobs[] = {
            {WritingJob::import, {&cardImport_->busyRoots(), "an import"}},
            {WritingJob::backup, {&backup_->busyRoots(), "a backup"}},
            {WritingJob::reorganize, {&reorganize_->busyRoots(), "a re-organize"}},
            {WritingJob::relayout, {&layoutChange_->busyRoots(), "a layout change"}},
        };
        for (const auto& d : libraries)
            for (const auto& [job, roots] : jobs) {
                if (job == asking) continue;
                for (const auto& root : *roots.first)
                    if (fs::overlaps(d.url(), root) && !(job == WritingJob::backup && root == backupSource))
                        return std::pair{&d, roots.second};
            }
        return std::nullopt;
    }();
    if (!writer) return std::nullopt;
    return JobStatus::beingWritten(writer->first->name, writer->second);
}

void AppState::startImport(const CardImport::DetectedSource& source)
{
    assertGuiThread();
    // The scan starts before the section switch: the import screen then finds it running and
    // starts no second one.
    cardImport_->start(source);
    setSection(AppSection::importMedia);
    telemetry_->track("feature_used", TelemetryKind::info, {TelemetryProperty("name", "import_started")});
}

void AppState::handleVolumeChange()
{
    assertGuiThread();
    probe_.volumeChangePassed();
    volumes_ = VolumeIdentity::read(services_.volumeSources);
    // Library availability first: the cards, the import and the index follow it.
    const std::vector<std::filesystem::path> newlyAvailable = registry_->volumesChanged();
    // The finished import view follows its own card there, not every volume.
    cardImport_->refreshSources();
    // A library drive that came or went changes what the card still needs, and the review's
    // footer, summary and grid follow the needed files.
    cardImport_->recomputeNeeded();
    if (!newlyAvailable.empty()) {
        probe_.indexRequested(newlyAvailable);
        autoIndex(newlyAvailable);
    }
}

void AppState::autoIndex(const std::vector<std::filesystem::path>& roots)
{
    assertGuiThread();
    calendar_->autoIndex(roots);
}

void AppState::prepareBackup()
{
    assertGuiThread();
    backup_->prepare();
    setSection(AppSection::mirror);
    telemetry_->track("feature_used", TelemetryKind::info, {TelemetryProperty("name", "backup_prepared")});
}

std::string AppState::toString(Appearance appearance)
{
    switch (appearance) {
    case Appearance::system: return "system";
    case Appearance::light: return "light";
    case Appearance::dark: return "dark";
    }
    return "system";
}

std::optional<AppState::Appearance> AppState::appearanceFromString(std::string_view text)
{
    if (text == "system") return Appearance::system;
    if (text == "light") return Appearance::light;
    if (text == "dark") return Appearance::dark;
    return std::nullopt;
}

AppState::AppState(Services& services, QObject* parent)
    : AppState(services, LaunchOptions{}, parent)
{
}

AppState::AppState(Services& services, LaunchOptions options, QObject* parent)
    : QObject(parent), services_(services), launch_(options)
{
    wireModels();
    startUp();
}

AppState::~AppState()
{
    // Every job is asked to stop first, so none holds a pool thread that feedback waits for;
    // feedback jobs ignore the stop: what the user submitted must reach its file.
    jobs_.close();
    cardImport_->shutDown();
    backup_->shutDown();
    reorganize_->shutDown();
    layoutChange_->shutDown();
    jobs_.cancelAll();
    insights_->waitForFeedback();
    jobs_.join();
}

AppState::TemporaryFolder::~TemporaryFolder()
{
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

void AppState::assertGuiThread() const
{
    assert(QThread::currentThread() == thread());
}

void AppState::startUp()
{
    // The legacy support folder moves before any store touches the support folder (never in a
    // preview, which leaves the user's folders as they are).
    if (!launch_.preview) SupportFolderMigration::run(support::applicationSupportRoot());

    const bool previewLaunch = previewVariablePresent() || launch_.preview;
    // Usage statistics, feedback and diagnostics.
    insights_->open(previewLaunch);
    if (previewLaunch) previewFolder_.path = insights_->folder();
    telemetry_ = &insights_->telemetry();
    diagnostics_ = &insights_->diagnostics();

    // Appearance: an initial value, so its hook does not run.
    {
        QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vesk"), QStringLiteral("Vesk"));
        const QString stored = defaults.value(QLatin1String(appearanceKey)).toString();
        if (auto a = appearanceFromString(stored.toStdString())) appearance_ = *a;
    }

    cloudSync_ = std::make_unique<CloudSync>(*services_.keyValueStore);
    volumes_ = VolumeIdentity::read(services_.volumeSources);

    // A preview shows its own sample libraries: the user's bookmarks and configuration are not
    // read, since reading may take over or set aside a file.
    if (!launch_.preview) {
        local_ = LocalStore::migrateFromLegacyConfigIfNeeded(AppConfig::defaultURL(), LocalStore::defaultURL(),
                                                            *services_.clock);
        registry_->load();
    }

    {
        std::set<Uuid> ticked;
        for (const auto& d : registry_->config().destinations) ticked.insert(d.id);
        cardImport_->chooseLibraries(std::move(ticked));
    }

    try {
        // A preview keeps its index and history in this launch's own folder.
        if (launch_.preview) database_ = std::make_unique<ImportDatabase>(insights_->folder() / "imports.db");
        else database_ = openDatabase();
    } catch (const std::exception& e) {
        // The error is kept for the import run and logged, its paths redacted whole.
        databaseError_ = PathRedactor::redactLine("ERR database_open_failed · " + forLog(e));
        diagnostics_->log(*databaseError_);
    }
    if (database_) {
        // Sessions still "running" whose process has ended (a crash, a kill) are closed as
        // cancelled with what they recorded; a session of a process that still runs is left alone.
        try {
            if (const auto closed = database_->closeAbandonedSessions(); closed > 0)
                diagnostics_->log("import_sessions_closed · " + std::to_string(closed));
        } catch (const std::exception& e) {
            diagnostics_->log("ERR import_sessions_close_failed · " + forLog(e));
        }
    }

    registry_->registerLibraries();
    cardImport_->refreshSources();
    if (!previewLaunch) restoreBackupSelection();
    connect(backup_.get(), &BackupJob::changed, this, [this](BackupJob::Changes what) {
        if (what & BackupJob::Change::selection) storeBackupSelection();
    });

    // A first read that fails is published, so History says so instead of "No imports yet.".
    history_->reload();

    registry_->refreshLibraryStats();
    registry_->recordAvailability();
    // Every mounted library is walked now: one whose index was never walked, or whose folder
    // times a job that moved their files dropped (a re-layout killed part-way), first, since
    // Home counts once they are; then the others, whose files may have changed while the
    // application was not running (their unchanged folders are not listed again).
    if (!previewLaunch) autoIndex(registry_->mountedForLaunchWalk());

    calendar_->reloadEvents(false);

    if (!previewLaunch) registry_->writeSidecars();

    if (services_.volumeMonitor) {
        connect(services_.volumeMonitor.get(), &VolumeMonitor::mounted, this, &AppState::onVolumeMounted);
        connect(services_.volumeMonitor.get(), &VolumeMonitor::unmounted, this, &AppState::onVolumeUnmounted);
    }

    QPointer<AppState> weak(this);
    cloudSync_->onRemoteChange = [weak](const CloudSync::RemotePrefs& remote) {
        if (weak) weak->applyRemotePrefs(remote);
    };
    cloudSync_->start();
    cloudReady_ = true;

    if (previewLaunch) return;
    const DeviceEnvironment& env = DeviceEnvironment::system();
    telemetry_->track("app_launched", TelemetryKind::info,
                      {TelemetryProperty("vesk", env.appVersion()), env.osProperty(),
                       TelemetryProperty("chip", env.chip())});
    insights_->flushFeedbackQueue();
}

void AppState::onVolumeMounted()
{
    handleVolumeChange();
    services_.timers->singleShot(std::chrono::milliseconds(1500), this, [this] { handleVolumeChange(); });
}

void AppState::onVolumeUnmounted()
{
    handleVolumeChange();
}

void AppState::saveLocal()
{
    if (previewMode()) return;
    try {
        local_.save(LocalStore::defaultURL());
    } catch (const std::exception&) {
        // The bookmark store is rebuilt from the next successful registration.
    }
}

std::unique_ptr<ImportDatabase> AppState::openDatabase()
{
    const std::filesystem::path folder = support::ensureFolder(support::folder());
    return std::make_unique<ImportDatabase>(folder / "imports.db");
}

void AppState::restoreBackupSelection()
{
    QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vesk"), QStringLiteral("Vesk"));
    if (!defaults.contains(QLatin1String(backupSourceKey)) && !defaults.contains(QLatin1String(backupTargetsKey))) return;
    const auto source = Uuid::parse(defaults.value(QLatin1String(backupSourceKey)).toString().toStdString());
    const auto ids = [](const QStringList& texts) {
        std::set<Uuid> out;
        for (const QString& text : texts)
            if (const auto id = Uuid::parse(text.toStdString())) out.insert(*id);
        return out;
    };
    std::map<Uuid, std::set<Uuid>> bySource;
    const QVariantMap stored = defaults.value(QLatin1String(backupTargetsBySourceKey)).toMap();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (const auto from = Uuid::parse(it.key().toStdString())) bySource[*from] = ids(it.value().toStringList());
    backup_->restoreSelection(source, ids(defaults.value(QLatin1String(backupTargetsKey)).toStringList()),
                              std::move(bySource));
}

void AppState::storeBackupSelection()
{
    // A preview's choices belong to that launch only.
    if (previewMode()) return;
    QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vesk"), QStringLiteral("Vesk"));
    const auto& source = backup_->sourceID();
    defaults.setValue(QLatin1String(backupSourceKey), source ? QString::fromStdString(source->toString()) : QString());
    QStringList targets;
    for (const auto& id : backup_->targetIDs()) targets << QString::fromStdString(id.toString());
    defaults.setValue(QLatin1String(backupTargetsKey), targets);
    QVariantMap bySource;
    for (const auto& [from, to] : backup_->targetsBySource()) {
        QStringList list;
        for (const auto& id : to) list << QString::fromStdString(id.toString());
        bySource.insert(QString::fromStdString(from.toString()), list);
    }
    defaults.setValue(QLatin1String(backupTargetsBySourceKey), bySource);
    // Written at once: a kill must not take the choice back to an earlier one.
    defaults.sync();
}

void AppState::appearanceStored()
{
    // A preview's switch changes this launch only (the cloud push is off there too).
    if (!previewMode()) {
        QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vesk"), QStringLiteral("Vesk"));
        defaults.setValue(QLatin1String(appearanceKey), QString::fromStdString(toString(appearance_)));
        defaults.sync();
    }
    probe_.storeHookRan("appearance");
    pushGlobalPrefsToCloud();
}

// ---- Published property setters ------------------------------------------------------------------

void AppState::setSection(std::optional<vesk::AppSection> value)
{
    assertGuiThread();
    section_ = std::move(value);
    Q_EMIT sectionChanged();
}

void AppState::setAppearance(vesk::AppState::Appearance value)
{
    assertGuiThread();
    appearance_ = std::move(value);
    Q_EMIT appearanceChanged();
    appearanceStored();
}

void AppState::setRunSetup(bool value)
{
    assertGuiThread();
    runSetup_ = value;
    Q_EMIT runSetupChanged();
}

void AppState::setFastCopy(bool value)
{
    assertGuiThread();
    fastCopy_ = value;
    Q_EMIT fastCopyChanged();
}

Date AppState::now() const { return services_.clock->now(); }

void AppState::revealInFiles(const QString& path) const
{
    if (services_.reveal) services_.reveal->reveal(path);
}

bool AppState::openUrl(const QUrl& url) const { return services_.urlOpener && services_.urlOpener->open(url); }

void AppState::runCompleted(const DiagnosticsReport::LastBackup& facts)
{
    insights_->backupCompleted(facts, false);
    InsightsModel* insights = insights_.get();
    singleShot(Notifier::kShownFor, insights, [insights] { insights->promptForConsent(); });
}

void AppState::singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) const
{
    services_.timers->singleShot(delay, context, std::move(fn));
}

const DeviceEnvironment& AppState::environment() const { return *services_.environment; }

} // namespace vesk
