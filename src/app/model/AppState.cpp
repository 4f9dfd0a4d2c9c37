#include "app/model/AppState.h"

#include "app/model/CloudSync.h"
#include "app/model/LibraryAccess.h"
#include "app/model/SidecarWriter.h"
#include "app/model/UsageAnalyticsSink.h"
#include "app/services/Services.h"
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
#include "core/store/ImportDatabase.h"
#include "core/store/SupportFolder.h"
#include "core/store/SupportFolderMigration.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <cassert>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>

namespace vesk {

namespace {

// The build's usage-analytics identifier; the placeholder means no analytics account, so events
// stay on this computer.
constexpr const char* analyticsAppID = "PASTE-ANALYTICS-APP-ID-HERE";

constexpr const char* appearanceKey = "vesk.appearance";

bool previewVariablePresent()
{
    return std::getenv("VESK_PREVIEW") != nullptr;
}

// A new private folder for a preview launch's insights, made exclusively so no existing folder
// (or link) is ever reused.
std::filesystem::path makePreviewInsightsFolder()
{
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::filesystem::path folder = tmp / ("vesk-preview-insights-" + Uuid::random().toString());
        if (::mkdir(folder.c_str(), 0700) == 0) return folder;
        if (errno != EEXIST) return folder;
    }
    return tmp / ("vesk-preview-insights-" + Uuid::random().toString());
}

// What the backup reads from the rest of the application.
class RootBackupContext final : public BackupJob::Context {
public:
    explicit RootBackupContext(AppState& root) : root_(root) {}
    const std::vector<Destination>& libraries() const override { return root_.config().destinations; }
    std::int64_t fileCount(const Uuid& library) const override { return root_.indexedFileCount(library); }
    bool isAvailable(const Destination& library) const override { return root_.isAvailable(library); }
    std::optional<std::string> libraryBlock(const std::vector<Destination>& libraries) const override
    {
        return root_.relayoutBlock(libraries);
    }
    bool fastCopy() const override { return root_.fastCopy(); }
    bool previewMode() const override { return root_.previewMode; }
    Telemetry& telemetry() const override { return root_.telemetry(); }
    DiagnosticsLog& diagnostics() const override { return root_.diagnostics(); }

private:
    AppState& root_;
};

// What the re-organise reads from the rest of the application.
class RootReorganizeContext final : public ReorganizeJob::Context {
public:
    explicit RootReorganizeContext(AppState& root) : root_(root) {}
    const std::vector<Destination>& libraries() const override { return root_.config().destinations; }
    bool isAvailable(const Destination& library) const override { return root_.isAvailable(library); }
    std::optional<std::string> libraryBlock(const std::vector<Destination>& libraries) const override
    {
        return root_.relayoutBlock(libraries);
    }
    const PathTemplate& pathTemplate() const override { return root_.config().pathTemplate; }
    std::vector<CameraProfile> cameraProfiles() const override
    {
        std::vector<CameraProfile> profiles = CameraProfile::builtIn();
        const auto& custom = root_.config().customProfiles;
        profiles.insert(profiles.end(), custom.begin(), custom.end());
        return profiles;
    }

private:
    AppState& root_;
};

// Two library folders touch each other when one lies within the other (or they are the same).
bool overlaps(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return fs::liesWithin(a, b) || fs::liesWithin(b, a);
}

// What the layout change reads from and stores into the rest of the application.
class RootLayoutContext final : public LayoutChange::Context {
public:
    RootLayoutContext(AppState& root, std::function<void(const PathTemplate&)> apply)
        : root_(root), apply_(std::move(apply))
    {
    }
    const std::vector<Destination>& libraries() const override { return root_.config().destinations; }
    std::int64_t fileCount(const Uuid& library) const override { return root_.indexedFileCount(library); }
    bool isAvailable(const Destination& library) const override { return root_.isAvailable(library); }
    bool librariesInUse(const std::vector<Destination>& libraries) const override
    {
        std::vector<std::filesystem::path> busy;
        busy.insert(busy.end(), root_.cardImport().busyRoots().begin(), root_.cardImport().busyRoots().end());
        busy.insert(busy.end(), root_.backup().busyRoots().begin(), root_.backup().busyRoots().end());
        busy.insert(busy.end(), root_.reorganize().busyRoots().begin(), root_.reorganize().busyRoots().end());
        for (const auto& d : libraries)
            for (const auto& root : busy)
                if (overlaps(d.url(), root)) return true;
        return false;
    }
    const PathTemplate& pathTemplate() const override { return root_.config().pathTemplate; }
    void applyTemplate(const PathTemplate& pathTemplate) override { apply_(pathTemplate); }
    std::vector<CameraProfile> cameraProfiles() const override
    {
        std::vector<CameraProfile> profiles = CameraProfile::builtIn();
        const auto& custom = root_.config().customProfiles;
        profiles.insert(profiles.end(), custom.begin(), custom.end());
        return profiles;
    }
    Telemetry& telemetry() const override { return root_.telemetry(); }

private:
    AppState& root_;
    std::function<void(const PathTemplate&)> apply_;
};

} // namespace

std::vector<CameraProfile> AppState::allCameraProfiles() const
{
    std::vector<CameraProfile> profiles = CameraProfile::builtIn();
    profiles.insert(profiles.end(), config_.customProfiles.begin(), config_.customProfiles.end());
    return profiles;
}

std::optional<std::string> AppState::relayoutBlock(const std::vector<Destination>& libraries) const
{
    return layoutChange_->libraryBlock(libraries);
}

// What the calendar reads from the rest of the application.
class AppState::CalendarContext final : public CalendarModel::Context {
public:
    explicit CalendarContext(AppState& root) : root_(root) {}
    const std::vector<Destination>& libraries() const override { return root_.config_.destinations; }
    PathTemplate layout() const override { return root_.config_.pathTemplate; }
    bool isAvailable(const Destination& library) const override { return root_.isAvailable(library); }
    ImportDatabase* database() const override { return root_.database_.get(); }
    bool previewMode() const override { return root_.previewMode; }
    DiagnosticsLog& diagnostics() const override { return *root_.diagnostics_; }
    std::string forLog(const std::exception& error) const override { return root_.forLog(error); }

private:
    AppState& root_;
};

// What the card import reads from and stores into the rest of the application.
class AppState::CardImportContext final : public CardImport::Context {
public:
    explicit CardImportContext(AppState& root) : root_(root) {}
    const std::vector<Destination>& libraries() const override { return root_.config_.destinations; }
    const PathTemplate& pathTemplate() const override { return root_.config_.pathTemplate; }
    bool isAvailable(const Destination& library) const override { return root_.isAvailable(library); }
    std::string volumeKey(const Destination& library) const override { return root_.volumeKey(library); }
    std::optional<std::string> libraryBlock(const std::vector<Destination>& libraries) const override
    {
        return root_.relayoutBlock(libraries);
    }
    std::vector<CameraProfile> cameraProfiles() const override { return root_.allCameraProfiles(); }
    const std::vector<CameraProfile>& customProfiles() const override { return root_.config_.customProfiles; }
    void editCustomProfiles(const std::function<void(std::vector<CameraProfile>&)>& edit) override
    {
        root_.mutateConfig([&](AppConfig& c) { edit(c.customProfiles); });
        root_.saveConfig();
        root_.writeSidecars();
        root_.pushGlobalPrefsToCloud();
    }
    const std::vector<ScannedFile>& otherScannedFiles() const override { return root_.reorganize_->scannedFiles(); }
    bool fastCopy() const override { return root_.fastCopy_; }
    ImportDatabase* database() const override { return root_.database_.get(); }
    std::optional<std::string> databaseError() const override { return root_.databaseError_; }
    const VolumeIdentity& volumes() const override { return root_.volumes_; }
    LocalStore& localStore() override { return root_.local; }
    void saveLocalStore() override { root_.saveLocal(); }
    bool previewMode() const override { return root_.previewMode; }
    Telemetry& telemetry() const override { return *root_.telemetry_; }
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
    bool previewMode() const override { return root_.previewMode; }

private:
    AppState& root_;
};

void AppState::wireModels()
{
    backupContext_ = std::make_unique<RootBackupContext>(*this);
    backup_ = std::make_unique<BackupJob>(*backupContext_, services_, jobs_);
    BackupJob* backup = backup_.get();
    connect(backup, &BackupJob::started, this, [this] {
        resetThroughput(Job::mirror);
        beginBackupActivity("Backing up your library");
    });
    // Paused: no speed or time left; resumed: the meter starts over.
    auto shownPaused = std::make_shared<bool>(false);
    connect(backup, &BackupJob::changed, this, [this, backup, shownPaused](BackupJob::Changes what) {
        if (!(what & BackupJob::Change::run)) return;
        const bool paused = backup->running() && backup->paused();
        if (paused == *shownPaused) return;
        *shownPaused = paused;
        if (!paused) return;
        mirrorMeter_.speed.clear();
        mirrorMeter_.eta.clear();
        publishJobTexts();
        updateIconAnimation();
    });
    connect(backup, &BackupJob::resumed, this, [this] {
        resetThroughput(Job::mirror);
        updateIconAnimation();
    });
    connect(backup, &BackupJob::progress, this,
            [this](std::int64_t done, std::int64_t total) { updateThroughput(Job::mirror, done, total); });
    connect(backup, &BackupJob::finished, this,
            [this](const BackupJob::Outcome&, const std::optional<BackupJob::RunFacts>& facts) {
        resetThroughput(Job::mirror);
        endBackupActivity();
        if (!facts) return;
        lastBackupSummary = DiagnosticsReport::LastBackup{facts->copied, facts->targets, facts->seconds, facts->verified};
        maybePromptForConsent();
    });
    connect(backup, &BackupJob::failed, this, [this] {
        resetThroughput(Job::mirror);
        endBackupActivity();
    });

    reorganizeContext_ = std::make_unique<RootReorganizeContext>(*this);
    reorganize_ = std::make_unique<ReorganizeJob>(*reorganizeContext_, services_, jobs_);
    ReorganizeJob* reorganize = reorganize_.get();
    // The plan files by camera name, so a named camera changes its folders.
    // The plan is worked out for the chosen library's folder and the layout: when either changes
    // it is worked out again.
    struct PlanInputs {
        std::optional<Destination> library;
        PathTemplate pathTemplate;
        bool operator==(const PlanInputs&) const = default;
    };
    auto planInputs = std::make_shared<PlanInputs>(PlanInputs{reorganize->library(), config_.pathTemplate});
    connect(this, &AppState::configChanged, reorganize, [this, reorganize, planInputs] {
        PlanInputs now{reorganize->library(), config_.pathTemplate};
        if (now == *planInputs) return;
        *planInputs = std::move(now);
        reorganize->recomputePlan();
    });
    connect(reorganize, &ReorganizeJob::changed, this, [reorganize, planInputs](ReorganizeJob::Changes what) {
        if (what & ReorganizeJob::Change::options) planInputs->library = reorganize->library();
    });

    layoutContext_ = std::make_unique<RootLayoutContext>(*this, [this](const PathTemplate& pathTemplate) {
        mutateConfig([&](AppConfig& c) { c.pathTemplate = pathTemplate; });
        saveConfig();
        writeSidecars();
        pushGlobalPrefsToCloud();
    });
    layoutChange_ = std::make_unique<LayoutChange>(*layoutContext_, services_, jobs_);
    connect(layoutChange_.get(), &LayoutChange::finished, this,
            [this](const LayoutChange::Outcome&, const std::vector<std::filesystem::path>& moved) {
        refreshLibraryStats();
        calendar_->reloadDayStats();
        // The moved files are found again at their new places.
        if (moved.empty()) return;
        if (autoIndexSpy) autoIndexSpy(moved);
        autoIndex(moved);
    });

    calendarContext_ = std::make_unique<CalendarContext>(*this);
    calendar_ = std::make_unique<CalendarModel>(*calendarContext_, services_, jobs_);
    CalendarModel* calendar = calendar_.get();
    // Library totals come from the same index.
    connect(calendar, &CalendarModel::indexWritten, this, [this] { refreshLibraryStats(); });
    // Every library's sidecar carries the events.
    connect(calendar, &CalendarModel::eventsStored, this, [this] { writeSidecars(); });
    // A removed library is no longer the one the calendar shows.
    connect(this, &AppState::configChanged, calendar, [calendar] { calendar->forgetMissingLibrary(); });

    viewerContext_ = std::make_unique<ViewerContext>(*this);
    viewer_ = std::make_unique<ViewerSession>(*viewerContext_);

    cardImportContext_ = std::make_unique<CardImportContext>(*this);
    cardImport_ = std::make_unique<CardImport>(*cardImportContext_, services_, jobs_);
    CardImport* cards = cardImport_.get();
    // The plan of a re-organise files by camera name, so a named camera changes its folders.
    connect(cards, &CardImport::cameraProfilesChanged, reorganize, &ReorganizeJob::reidentifyFiles);
    // Which files the card still needs depends on the libraries' folders and the layout.
    struct NeededInputs {
        std::vector<std::pair<Uuid, std::string>> libraries;
        PathTemplate pathTemplate;
        bool operator==(const NeededInputs&) const = default;
    };
    auto neededInputs = [this] {
        NeededInputs in{{}, config_.pathTemplate};
        for (const auto& d : config_.destinations) in.libraries.emplace_back(d.id, d.path);
        return in;
    };
    auto lastNeededInputs = std::make_shared<NeededInputs>(neededInputs());
    connect(this, &AppState::configChanged, cards, [cards, neededInputs, lastNeededInputs] {
        NeededInputs now = neededInputs();
        if (now == *lastNeededInputs) return;
        *lastNeededInputs = std::move(now);
        cards->recomputeNeeded();
    });
    connect(cards, &CardImport::started, this, [this] {
        resetThroughput(Job::import);
        beginBackupActivity("Importing media to your drives");
    });
    // Paused: no speed or time left; resumed: the meter starts over.
    connect(cards, &CardImport::changed, this, [this, cards](CardImport::Changes what) {
        if (!(what & CardImport::Change::run) || !cards->paused()) return;
        importMeter_.speed.clear();
        importMeter_.eta.clear();
        publishJobTexts();
        updateIconAnimation();
    });
    connect(cards, &CardImport::resumed, this, [this] {
        resetThroughput(Job::import);
        updateIconAnimation();
    });
    connect(cards, &CardImport::progress, this,
            [this](std::int64_t done, std::int64_t total) { updateThroughput(Job::import, done, total); });
    connect(cards, &CardImport::finished, this,
            [this, cards](const CardImport::ImportOutcome&, const CardImport::RunFacts& facts) {
        resetThroughput(Job::import);
        endBackupActivity();
        cards->reloadSessionsInBackground();
        autoIndex(facts.roots);
        lastBackupSummary = DiagnosticsReport::LastBackup{facts.copied, facts.drives, facts.seconds, facts.verified};
        maybePromptForConsent();
    });
    connect(cards, &CardImport::failed, this, [this] {
        resetThroughput(Job::import);
        endBackupActivity();
    });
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
    ++volumeChangePasses_;
    volumes_ = VolumeIdentity::read(services_.volumeSources);
    // Library availability first: the cards' needed files are checked against it.
    registerLibraries();
    cardImport_->refreshSources();
    refreshLibraryStats();
    cardImport_->dismissFinished();
    // A library drive that came or went changes what the card still needs, and the review's
    // footer, summary and grid follow the needed files.
    cardImport_->recomputeNeeded();

    std::set<Uuid> availableNow;
    std::vector<std::filesystem::path> newlyAvailable;
    for (const auto& d : config_.destinations) {
        if (!isAvailable(d)) continue;
        availableNow.insert(d.id);
        if (!knownAvailableLibraries.count(d.id)) newlyAvailable.push_back(d.url());
    }
    knownAvailableLibraries = std::move(availableNow);
    if (!newlyAvailable.empty()) {
        if (autoIndexSpy) autoIndexSpy(newlyAvailable);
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
    waitForFeedback();
    jobs_.join();
}

void AppState::assertGuiThread() const
{
    assert(QThread::currentThread() == thread());
}

void AppState::startUp()
{
    // The legacy support folder moves before any store touches the support folder.
    SupportFolderMigration::run(support::applicationSupportRoot());

    const bool previewLaunch = previewVariablePresent() || launch_.seededPreview;
    // Usage statistics, feedback and diagnostics.
    if (previewLaunch) {
        insightsFolder_ = makePreviewInsightsFolder();
        telemetry_ = std::make_unique<Telemetry>(std::make_shared<TelemetryStore>(insightsFolder_, *services_.clock),
                                                 std::make_shared<PlaceholderTelemetrySink>());
        feedback_ = std::make_unique<FeedbackQueue>(insightsFolder_ / "feedback.json",
                                                    std::make_shared<PlaceholderFeedbackSink>());
        ownDiagnostics_ = std::make_unique<DiagnosticsLog>(insightsFolder_ / "diagnostics.log", *services_.clock);
        diagnostics_ = ownDiagnostics_.get();
    } else {
        insightsFolder_ = support::folder();
        std::shared_ptr<TelemetrySink> sink;
        if (std::string_view(analyticsAppID).starts_with("PASTE-") || !services_.analyticsClient)
            sink = std::make_shared<PlaceholderTelemetrySink>();
        else
            sink = std::make_shared<UsageAnalyticsSink>(analyticsAppID, std::nullopt, *services_.analyticsClient);
        telemetry_ = std::make_unique<Telemetry>(std::make_shared<TelemetryStore>(insightsFolder_, *services_.clock),
                                                 std::move(sink));
        feedback_ = std::make_unique<FeedbackQueue>(FeedbackQueue::defaultURL(), services_.feedbackSink);
        diagnostics_ = &DiagnosticsLog::shared();
    }

    // Appearance: an initial value, so its hook does not run.
    {
        QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vesk"), QStringLiteral("Vesk"));
        const QString stored = defaults.value(QLatin1String(appearanceKey)).toString();
        if (auto a = appearanceFromString(stored.toStdString())) appearance_ = *a;
    }

    libraryAccess_ = std::make_unique<LibraryAccess>([this]() -> const VolumeIdentity& { return volumes_; });
    cloudSync_ = std::make_unique<CloudSync>(*services_.keyValueStore);
    sidecarWriter_ = std::make_shared<SidecarWriter>(
        jobs_, [this](const std::filesystem::path& root, const std::optional<std::string>& error) {
            postTo(this, [this, root, error] { sidecarWritten(root, error); });
        });
    volumes_ = VolumeIdentity::read(services_.volumeSources);

    local = LocalStore::migrateFromLegacyConfigIfNeeded(AppConfig::defaultURL(), LocalStore::defaultURL(),
                                                        *services_.clock);
    config_ = AppConfig::load(AppConfig::defaultURL(), *services_.clock);

    {
        std::set<Uuid> ticked;
        for (const auto& d : config_.destinations) ticked.insert(d.id);
        cardImport_->chooseLibraries(std::move(ticked));
    }

    try {
        // A seeded preview keeps its index and history in this launch's own folder.
        if (launch_.seededPreview) database_ = std::make_unique<ImportDatabase>(insightsFolder_ / "imports.db");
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

    registerLibraries();
    cardImport_->refreshSources();

    // A first read that fails is published, so History says so instead of "No imports yet.".
    cardImport_->reloadSessions();

    refreshLibraryStats();

    for (const auto& d : config_.destinations)
        if (isAvailable(d)) knownAvailableLibraries.insert(d.id);

    calendar_->reloadEvents(false);

    if (!previewLaunch) writeSidecars();

    if (services_.volumeMonitor) {
        connect(services_.volumeMonitor.get(), &VolumeMonitor::mounted, this, &AppState::onVolumeMounted);
        connect(services_.volumeMonitor.get(), &VolumeMonitor::unmounted, this, &AppState::onVolumeUnmounted);
    }

    QPointer<AppState> weak(this);
    cloudSync_->onRemoteChange = [weak](const CloudSync::RemotePrefs& remote) {
        if (weak) weak->applyRemotePrefs(remote);
    };
    cloudSync_->start();
    cloudReady = true;

    {
        const TelemetrySettings settings = telemetry_->settings();
        telemetryEnabled_ = settings.isEnabled();
        consentDecided_ = settings.isDecided();
        queuedFeedbackCount_ = static_cast<int>(feedback_->pendingCount());
    }

    if (previewLaunch) return;
    const DeviceEnvironment& env = DeviceEnvironment::system();
    telemetry_->track("app_launched", TelemetryKind::info,
                      {TelemetryProperty("vesk", env.appVersion()), TelemetryProperty("macos", env.osVersion()),
                       TelemetryProperty("chip", env.chip())});
    flushFeedbackQueue();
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

void AppState::saveConfig()
{
    if (previewMode) return;
    try {
        config_.save(AppConfig::defaultURL());
    } catch (const std::exception& e) {
        setErrorMessage(std::string("Could not save config: ") + e.what());
    }
}

void AppState::saveLocal()
{
    if (previewMode) return;
    try {
        local.save(LocalStore::defaultURL());
    } catch (const std::exception&) {
        // The bookmark store is rebuilt from the next successful registration.
    }
}

std::unique_ptr<ImportDatabase> AppState::openDatabase()
{
    const std::filesystem::path folder = support::ensureFolder(support::folder());
    return std::make_unique<ImportDatabase>(folder / "imports.db");
}

void AppState::appearanceStored()
{
    {
        QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vesk"), QStringLiteral("Vesk"));
        defaults.setValue(QLatin1String(appearanceKey), QString::fromStdString(toString(appearance_)));
        defaults.sync();
    }
    ++storeHookRuns_;
    if (hookSpy) hookSpy("appearance");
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

void AppState::setConfig(vesk::AppConfig value)
{
    assertGuiThread();
    config_ = std::move(value);
    Q_EMIT configChanged();
}

void AppState::setLibraryStats(std::map<vesk::Uuid, vesk::AppState::LibraryStat> value)
{
    assertGuiThread();
    libraryStats_ = std::move(value);
    Q_EMIT libraryStatsChanged();
}

void AppState::setProtection(std::optional<vesk::AppState::ProtectionSummary> value)
{
    assertGuiThread();
    protection_ = std::move(value);
    Q_EMIT protectionChanged();
}

void AppState::setFastCopy(bool value)
{
    assertGuiThread();
    fastCopy_ = value;
    Q_EMIT fastCopyChanged();
}

void AppState::setErrorMessage(std::optional<std::string> value)
{
    assertGuiThread();
    errorMessage_ = std::move(value);
    Q_EMIT errorMessageChanged();
}

void AppState::setIconTick(int value)
{
    assertGuiThread();
    iconTick_ = value;
    Q_EMIT iconTickChanged();
}

void AppState::setJobSpeedText(std::string value)
{
    assertGuiThread();
    jobSpeedText_ = std::move(value);
    Q_EMIT jobSpeedTextChanged();
}

void AppState::setJobETAText(std::string value)
{
    assertGuiThread();
    jobETAText_ = std::move(value);
    Q_EMIT jobETATextChanged();
}

void AppState::setTelemetryEnabled(bool value)
{
    assertGuiThread();
    telemetryEnabled_ = value;
    Q_EMIT telemetryEnabledChanged();
}

void AppState::setConsentDecided(bool value)
{
    assertGuiThread();
    consentDecided_ = value;
    Q_EMIT consentDecidedChanged();
}

void AppState::setConsentPromptVisible(bool value)
{
    assertGuiThread();
    consentPromptVisible_ = value;
    Q_EMIT consentPromptVisibleChanged();
}

void AppState::setFeedbackPresented(bool value)
{
    assertGuiThread();
    feedbackPresented_ = value;
    Q_EMIT feedbackPresentedChanged();
}

void AppState::setFeedbackDraftKind(vesk::FeedbackMessage::Kind value)
{
    assertGuiThread();
    feedbackDraftKind_ = std::move(value);
    Q_EMIT feedbackDraftKindChanged();
}

void AppState::setDiagnosticsPresented(bool value)
{
    assertGuiThread();
    diagnosticsPresented_ = value;
    Q_EMIT diagnosticsPresentedChanged();
}

void AppState::setQueuedFeedbackCount(int value)
{
    assertGuiThread();
    queuedFeedbackCount_ = value;
    Q_EMIT queuedFeedbackCountChanged();
}

Date AppState::now() const { return services_.clock->now(); }

void AppState::revealInFiles(const QString& path) const
{
    if (services_.reveal) services_.reveal->reveal(path);
}

bool AppState::openUrl(const QUrl& url) const { return services_.urlOpener && services_.urlOpener->open(url); }

void AppState::singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) const
{
    services_.timers->singleShot(delay, context, std::move(fn));
}

const DeviceEnvironment& AppState::environment() const { return *services_.environment; }

} // namespace vesk
