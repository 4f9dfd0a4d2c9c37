#pragma once
// The one application model: every piece of state the screens show, the long jobs it starts and
// watches, and the libraries, cards, preferences and insights it keeps. A QObject on the GUI
// thread; each published field is a property whose setter stores, signals (also when the value is
// equal) and then runs the field's follow-up work, if it has any. Member functions are defined
// in one file per workflow (AppState.cpp for state and start-up, Libraries.cpp, CloudPrefs.cpp,
// Insights.cpp …).
//
// Per-workflow models (being split out of this class one at a time). Each owns its fields and its
// own error, changes them only through its operations and publishes changed(flags) plus event
// signals; screens read the model and call its operations. This root owns them and wires the
// reactions that cross models, all in AppState.cpp (wireModels):
// - BackupJob (backup()): source and targets, plan, the running backup and its pause controller,
//   progress, last outcome, its error. It reads libraries, file counts, the mounted check, the
//   copy-mode switch and the re-layout lock through BackupJob::Context, which the root implements.
//   Root reactions: started -> keep-awake lock; changed(run) into pause and resumed -> the
//   backup's speed texts and the tray icon timer; progress -> the backup's throughput meter; finished/failed -> lock released,
//   meter cleared, and for a completed run the diagnostics' last backup and the consent prompt.
//   Other jobs read backup().running() and backup().busyRoots() to keep off its libraries.
// - ReorganizeJob (reorganize()): source folders and their scanned files, chosen library and the
//   delete-originals switch, plan and its problem text, the running re-organise with progress,
//   result and last outcome, its error. It reads libraries, the mounted check, the re-layout lock,
//   the path template and the camera profiles through ReorganizeJob::Context. Root reactions:
//   cameraProfilesChanged -> files identified again and plan recomputed; a change of the chosen
//   library's record or of the path template -> plan recomputed.
// - LayoutChange (layoutChange()): the path-template change awaiting confirmation, the running
//   re-layout with status, fraction and closing message, failure count, last outcome, its error.
//   It reads libraries, file counts, the mounted check, whether another job uses a library, and
//   stores an accepted template through LayoutChange::Context. Root reaction: finished ->
//   library stats and day totals reloaded, moved libraries indexed again. Other jobs ask
//   relayoutBlock() before touching a library.
// - CalendarModel (calendar()): library choice, selected day, day totals, the loaded day window,
//   events, explicit and background index runs, its error. It reads libraries, layout, the mounted
//   check, the database and the diagnostics log through CalendarModel::Context. Root reactions:
//   indexWritten -> library stats; eventsStored -> sidecars; configChanged -> a removed library
//   is no longer shown. Cards, imports and re-layouts ask for background index runs through
//   autoIndex().
// - ViewerSession (viewer()): the viewer's media list, position and whether it is presented. It
//   reads the calendar's loaded days, its days with media and single day reads (which count
//   with the calendar's reads and set its error) through ViewerSession::Context.
// - CardImport (cardImport()): the detected cards and the chosen one, the scan and its scanned
//   files, the needed/ticked/imported files, the ticked libraries, the needed-file check, phase,
//   view mode, the import run with progress, pause, verify mode and report, last outcome, eject,
//   camera naming, the import history, its error. It reads libraries, layout, the mounted check,
//   the re-layout lock, camera profiles, the copy-mode switch (kept here: the backup reads it too),
//   the database and the card bookmarks through CardImport::Context. Root reactions: a volume
//   change -> libraries registered and their availability first, then the cards found again and
//   the needed files recomputed; a library or layout change -> needed files recomputed;
//   started/progress/changed(run)/resumed -> keep-awake lock, the import's speed texts and the
//   tray icon timer; finished -> lock released, history reloaded, the run's libraries indexed,
//   diagnostics' last backup and the consent prompt; cameraProfilesChanged -> the re-organise's
//   files identified again. Other jobs read cardImport().busyRoots() to keep off its libraries.
#include "app/model/AppSection.h"
#include "app/model/BackupJob.h"
#include "app/model/CalendarModel.h"
#include "app/model/CardImport.h"
#include "app/model/CloudSync.h"
#include "app/model/JobRunner.h"
#include "app/model/LayoutChange.h"
#include "app/model/PreviewScreen.h"
#include "app/model/ReorganizeJob.h"
#include "app/model/ViewerSession.h"
#include "app/services/Timers.h"
#include "core/base/Date.h"
#include "core/base/Uuid.h"
#include "core/engine/ImportEngine.h"
#include "core/engine/MirrorEngine.h"
#include "core/engine/PauseController.h"
#include "core/engine/ReorganizeEngine.h"
#include "core/engine/ThroughputMeter.h"
#include "core/insights/DiagnosticsReport.h"
#include "core/insights/FeedbackQueue.h"
#include "core/media/CalendarMediaItem.h"
#include "core/media/CameraIdentifier.h"
#include "core/platform/FileSystem.h"
#include "core/platform/VolumeIdentity.h"
#include "core/platform/VolumeLister.h"
#include "core/records/CameraProfile.h"
#include "core/records/ImportRecords.h"
#include "core/records/ScannedFile.h"
#include "core/store/AppConfig.h"
#include "core/store/LibrarySidecar.h"
#include "core/store/LocalStore.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QTimer;
class QUrl;

namespace vesk {

class DeviceEnvironment;
class DiagnosticsLog;
class ImportDatabase;
class LibraryAccess;
class Services;
class SidecarWriter;
class Telemetry;
class VideoPlayer;

class AppState final : public QObject {
    Q_OBJECT

public:
    // ---- Nested value types -------------------------------------------------------------------

    // The colour-scheme choice; raw values "system", "light", "dark".
    enum class Appearance { system, light, dark };
    static std::string toString(Appearance appearance);
    // Exact raw value only; anything else (also "Dark" or "") gives none.
    static std::optional<Appearance> appearanceFromString(std::string_view text);

    // Totals of one library from its day index.
    struct LibraryStat {
        std::int64_t fileCount = 0;
        std::int64_t totalBytes = 0;
        std::optional<YearRange> yearSpan; // none when nothing is indexed
        friend bool operator==(const LibraryStat&, const LibraryStat&) = default;
    };

    // Backup coverage for Home.
    struct ProtectionSummary {
        std::int64_t totalFiles = 0;
        std::int64_t atRiskFiles = 0; // captured on days no second library holds
        bool singleLibrary = false;   // fewer than two drives hold an index
        friend bool operator==(const ProtectionSummary&, const ProtectionSummary&) = default;
    };

    // One library's input to the protection summary.
    struct ProtectionEntry {
        bool available = false;
        std::map<Date, std::int64_t> days; // day -> file count
        std::string volume;                // the drive it lies on; empty: a drive of its own
    };

    // ---- Published properties -----------------------------------------------------------------
    // Navigation and appearance
    Q_PROPERTY(std::optional<vesk::AppSection> section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(vesk::AppState::Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(bool runSetup READ runSetup WRITE setRunSetup NOTIFY runSetupChanged)
    // Configuration and libraries
    Q_PROPERTY(vesk::AppConfig config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(std::map<vesk::Uuid, vesk::AppState::LibraryStat> libraryStats READ libraryStats WRITE setLibraryStats NOTIFY libraryStatsChanged)
    Q_PROPERTY(std::optional<vesk::AppState::ProtectionSummary> protection READ protection WRITE setProtection NOTIFY protectionChanged)
    // Import
    Q_PROPERTY(bool fastCopy READ fastCopy WRITE setFastCopy NOTIFY fastCopyChanged)
    Q_PROPERTY(std::optional<std::string> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    // Job progress
    Q_PROPERTY(int iconTick READ iconTick WRITE setIconTick NOTIFY iconTickChanged)
    Q_PROPERTY(std::string jobSpeedText READ jobSpeedText WRITE setJobSpeedText NOTIFY jobSpeedTextChanged)
    Q_PROPERTY(std::string jobETAText READ jobETAText WRITE setJobETAText NOTIFY jobETATextChanged)
    // Consent, feedback and diagnostics
    Q_PROPERTY(bool telemetryEnabled READ telemetryEnabled WRITE setTelemetryEnabled NOTIFY telemetryEnabledChanged)
    Q_PROPERTY(bool consentDecided READ consentDecided WRITE setConsentDecided NOTIFY consentDecidedChanged)
    Q_PROPERTY(bool consentPromptVisible READ consentPromptVisible WRITE setConsentPromptVisible NOTIFY consentPromptVisibleChanged)
    Q_PROPERTY(bool feedbackPresented READ feedbackPresented WRITE setFeedbackPresented NOTIFY feedbackPresentedChanged)
    Q_PROPERTY(vesk::FeedbackMessage::Kind feedbackDraftKind READ feedbackDraftKind WRITE setFeedbackDraftKind NOTIFY feedbackDraftKindChanged)
    Q_PROPERTY(bool diagnosticsPresented READ diagnosticsPresented WRITE setDiagnosticsPresented NOTIFY diagnosticsPresentedChanged)
    Q_PROPERTY(int queuedFeedbackCount READ queuedFeedbackCount WRITE setQueuedFeedbackCount NOTIFY queuedFeedbackCountChanged)

public:
    // Runs the whole start-up. The services must outlive the model.
    explicit AppState(Services& services, QObject* parent = nullptr);
    // What the entry knows before the model starts: a seeded preview follows, so the start-up
    // opens its database in this launch's temporary insights folder, never the user's.
    struct LaunchOptions {
        bool seededPreview = false;
    };
    AppState(Services& services, LaunchOptions options, QObject* parent = nullptr);
    // Cancels every job (stop sources and pause controllers) and joins both pools before any
    // field goes, so no job outlives what it reports to.
    ~AppState() override;

    // Navigation and appearance
    const std::optional<vesk::AppSection>& section() const { return section_; }
    void setSection(std::optional<vesk::AppSection> value);
    template <class F> void mutateSection(F&& fn) { assertGuiThread(); fn(section_); Q_EMIT sectionChanged(); }
    const vesk::AppState::Appearance& appearance() const { return appearance_; }
    void setAppearance(vesk::AppState::Appearance value);
    template <class F> void mutateAppearance(F&& fn) { assertGuiThread(); fn(appearance_); Q_EMIT appearanceChanged(); appearanceStored(); }
    bool runSetup() const { return runSetup_; }
    void setRunSetup(bool value);
    template <class F> void mutateRunSetup(F&& fn) { assertGuiThread(); fn(runSetup_); Q_EMIT runSetupChanged(); }
    // Configuration and libraries
    const vesk::AppConfig& config() const { return config_; }
    void setConfig(vesk::AppConfig value);
    template <class F> void mutateConfig(F&& fn) { assertGuiThread(); fn(config_); Q_EMIT configChanged(); }
    const std::map<vesk::Uuid, vesk::AppState::LibraryStat>& libraryStats() const { return libraryStats_; }
    // Indexed files of a library from its stats (0 when unknown).
    std::int64_t indexedFileCount(const Uuid& library) const
    {
        const auto it = libraryStats_.find(library);
        return it == libraryStats_.end() ? 0 : it->second.fileCount;
    }
    void setLibraryStats(std::map<vesk::Uuid, vesk::AppState::LibraryStat> value);
    template <class F> void mutateLibraryStats(F&& fn) { assertGuiThread(); fn(libraryStats_); Q_EMIT libraryStatsChanged(); }
    const std::optional<vesk::AppState::ProtectionSummary>& protection() const { return protection_; }
    void setProtection(std::optional<vesk::AppState::ProtectionSummary> value);
    template <class F> void mutateProtection(F&& fn) { assertGuiThread(); fn(protection_); Q_EMIT protectionChanged(); }
    // Import
    bool fastCopy() const { return fastCopy_; }
    void setFastCopy(bool value);
    template <class F> void mutateFastCopy(F&& fn) { assertGuiThread(); fn(fastCopy_); Q_EMIT fastCopyChanged(); }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value);
    template <class F> void mutateErrorMessage(F&& fn) { assertGuiThread(); fn(errorMessage_); Q_EMIT errorMessageChanged(); }
    // Job progress
    int iconTick() const { return iconTick_; }
    void setIconTick(int value);
    template <class F> void mutateIconTick(F&& fn) { assertGuiThread(); fn(iconTick_); Q_EMIT iconTickChanged(); }
    const std::string& jobSpeedText() const { return jobSpeedText_; }
    void setJobSpeedText(std::string value);
    template <class F> void mutateJobSpeedText(F&& fn) { assertGuiThread(); fn(jobSpeedText_); Q_EMIT jobSpeedTextChanged(); }
    const std::string& jobETAText() const { return jobETAText_; }
    void setJobETAText(std::string value);
    template <class F> void mutateJobETAText(F&& fn) { assertGuiThread(); fn(jobETAText_); Q_EMIT jobETATextChanged(); }
    // Consent, feedback and diagnostics
    bool telemetryEnabled() const { return telemetryEnabled_; }
    void setTelemetryEnabled(bool value);
    template <class F> void mutateTelemetryEnabled(F&& fn) { assertGuiThread(); fn(telemetryEnabled_); Q_EMIT telemetryEnabledChanged(); }
    bool consentDecided() const { return consentDecided_; }
    void setConsentDecided(bool value);
    template <class F> void mutateConsentDecided(F&& fn) { assertGuiThread(); fn(consentDecided_); Q_EMIT consentDecidedChanged(); }
    bool consentPromptVisible() const { return consentPromptVisible_; }
    void setConsentPromptVisible(bool value);
    template <class F> void mutateConsentPromptVisible(F&& fn) { assertGuiThread(); fn(consentPromptVisible_); Q_EMIT consentPromptVisibleChanged(); }
    bool feedbackPresented() const { return feedbackPresented_; }
    void setFeedbackPresented(bool value);
    template <class F> void mutateFeedbackPresented(F&& fn) { assertGuiThread(); fn(feedbackPresented_); Q_EMIT feedbackPresentedChanged(); }
    const vesk::FeedbackMessage::Kind& feedbackDraftKind() const { return feedbackDraftKind_; }
    void setFeedbackDraftKind(vesk::FeedbackMessage::Kind value);
    template <class F> void mutateFeedbackDraftKind(F&& fn) { assertGuiThread(); fn(feedbackDraftKind_); Q_EMIT feedbackDraftKindChanged(); }
    bool diagnosticsPresented() const { return diagnosticsPresented_; }
    void setDiagnosticsPresented(bool value);
    template <class F> void mutateDiagnosticsPresented(F&& fn) { assertGuiThread(); fn(diagnosticsPresented_); Q_EMIT diagnosticsPresentedChanged(); }
    int queuedFeedbackCount() const { return queuedFeedbackCount_; }
    void setQueuedFeedbackCount(int value);
    template <class F> void mutateQueuedFeedbackCount(F&& fn) { assertGuiThread(); fn(queuedFeedbackCount_); Q_EMIT queuedFeedbackCountChanged(); }

    // ---- Plain fields (no signal) -------------------------------------------------------------
    LocalStore local;
    QTimer* iconTimer = nullptr;
    ThroughputMeter throughput{5.0};
    Date lastThroughputPublish{Date::min()};
    int backupActivityCount = 0;
    std::optional<DiagnosticsReport::LastBackup> lastBackupSummary;
    bool previewMode = false;
    std::optional<PreviewScreen> previewScreen;
    bool cloudReady = false;
    bool applyingRemotePrefs = false;
    std::set<Uuid> knownAvailableLibraries;

    // ---- Owned objects ------------------------------------------------------------------------
    Telemetry& telemetry() const { return *telemetry_; }
    FeedbackQueue& feedback() const { return *feedback_; }
    DiagnosticsLog& diagnostics() const { return *diagnostics_; }
    // None when the database could not be opened at start-up.
    ImportDatabase* database() const { return database_.get(); }
    // Why the database could not be opened ("ERR database_open_failed · …"); none when it opened.
    const std::optional<std::string>& databaseError() const { return databaseError_; }
    LibraryAccess& libraryAccess() const { return *libraryAccess_; }
    CloudSync& cloudSync() const { return *cloudSync_; }
    Services& services() const { return services_; }
    // ---- Platform hooks for screens (a screen never reaches a service itself) ------------------
    // "Now" of the injected clock.
    Date now() const;
    // Shows the file selected in the file manager; nothing without a reveal service.
    void revealInFiles(const QString& path) const;
    // Opens a web address or file with the default application; false when nothing was started.
    bool openUrl(const QUrl& url) const;
    // Runs fn once after delay unless context is gone by then (the injected timers, so tests fire
    // it by hand).
    void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) const;
    // The running system as the diagnostics and feedback texts describe it.
    const DeviceEnvironment& environment() const;
    // The mount table as read at the last volume change.
    const VolumeIdentity& volumes() const { return volumes_; }
    JobRunner& jobs() { return jobs_; }
    // The folder that holds this launch's usage statistics, feedback and diagnostics.
    const std::filesystem::path& insightsFolder() const { return insightsFolder_; }

    // ---- Start-up and stores ------------------------------------------------------------------
    // Writes the configuration (not in preview mode); a failure sets errorMessage to
    // "Could not save config: <description>".
    void saveConfig();
    // Writes the bookmark store (not in preview mode); a failure is silent.
    void saveLocal();
    // Opens imports.db in the support folder, creating the folder. Throws on failure.
    static std::unique_ptr<ImportDatabase> openDatabase();

    // ---- Libraries ----------------------------------------------------------------------------
    bool addLibrary(const std::optional<std::filesystem::path>& directoryHint = std::nullopt,
                    const std::optional<YearRange>& yearRange = std::nullopt);
    void updateDestination(const Destination& destination);
    // One field of the current record of the library with this id (nothing when none has it),
    // then the configuration is saved and the sidecars written. The rest of the record, such as a
    // path that registration re-pointed meanwhile, stays as it is now.
    void renameLibrary(const Uuid& id, const std::string& name);
    void setLibraryYearRange(const Uuid& id, const std::optional<YearRange>& range);
    // Reads the capacity of the volume of each folder on a background thread (statvfs of an
    // offline network mount can block) and calls done on the GUI thread with one entry per
    // folder, in order (none when it cannot be read), unless receiver is gone by then.
    using Capacities = std::vector<std::optional<fs::VolumeCapacity>>;
    void measureCapacities(std::vector<std::filesystem::path> folders, QObject* receiver,
                           std::function<void(Capacities)> done);
    // A drive the first-run setup offers for the first library.
    struct LibraryDriveChoice {
        std::string id; // the path, or a short key for the preview's sample drives
        std::string name;
        std::filesystem::path path;
        std::int64_t availableBytes = 0;
        std::int64_t totalBytes = 0;
    };
    // The mounted volumes that are no camera card, in mount order, then this computer's home
    // folder with the sizes measureHomeDrive last found; the preview offers its two sample drives.
    std::vector<LibraryDriveChoice> libraryDriveChoices() const;
    // Measures the home folder's volume in the background, then calls done on the GUI thread
    // unless receiver is gone by then (nothing to measure in the preview).
    void measureHomeDrive(QObject* receiver, std::function<void()> done);
    // Without a readable history (a failed read, or no database) the screens say so.
    bool historyUnavailable() const { return cardImport_->historyReadFailed() || (!previewMode && !database_); }
    void removeDestination(const Destination& destination);
    void registerLibraries();
    void writeSidecars();
    void refreshLibraryStats();
    // A library counts as available when its folder is a directory on the volume it was added on.
    bool isAvailable(const Destination& destination) const;
    // The drive a library lies on, as recorded when it was added (its volume's UUID, else the
    // mount point it was found under); libraries with equal texts share one drive.
    std::string volumeKey(const Destination& destination) const;
    // How many distinct drives hold these libraries.
    int driveCount(const std::vector<Destination>& libraries) const;
    // Why the last write of this library's settings file failed; none after a successful write.
    std::optional<std::string> sidecarError(const Uuid& library) const;
    static std::optional<ProtectionSummary> computeProtection(const std::vector<ProtectionEntry>& entries);
    // Waits until every sidecar write requested so far is on disk (for tests and benchmarks).
    void waitForSidecarWrites();
    std::int64_t sidecarWritesDone() const;
    // A camera profile from a sidecar or the key-value store with a name that is safe as a folder:
    // "/", NUL and control characters become "_"; "", "." and ".." become "Unknown_Camera".
    static CameraProfile cleanedProfile(CameraProfile profile);
    // A sidecar event is taken over only with a "#RRGGBB" colour and an end not before its start.
    static bool isValidEvent(const LibrarySidecar::Event& event);

    // ---- Volumes ------------------------------------------------------------------------------
    // Libraries first (registration, availability), then the cards, then what follows from both.
    void handleVolumeChange();

    // ---- Indexing hook ------------------------------------------------------------------------
    void autoIndex(const std::vector<std::filesystem::path>& roots);

    // ---- Cloud preferences --------------------------------------------------------------------
    void pushGlobalPrefsToCloud();
    void applyRemotePrefs(const CloudSync::RemotePrefs& remote);

    // ---- Consent, feedback and diagnostics ----------------------------------------------------
    void refreshTelemetryFlags();
    void maybePromptForConsent();
    // The user's answer on the consent card or the Privacy switch: store it, publish the flags,
    // log "analytics enabled"/"analytics disabled", close the card.
    void setUsageConsent(bool granted);
    // Empties the local usage log and denies consent; logs nothing.
    void deleteUsageDataAndStop();
    // The report of this moment from its four sources; breadcrumbs redacted once more, so lines
    // written by an older build are too.
    DiagnosticsReport makeDiagnosticsReport() const;
    void submitFeedback(FeedbackMessage::Kind kind, const std::string& text,
                        const std::optional<std::string>& email, bool includeDiagnostics);
    void flushFeedbackQueue();
    // A written file, or the error text to show ("Could not save file: …").
    struct FileOutcome {
        std::optional<std::filesystem::path> file;
        std::optional<std::string> error;
    };
    // Writes the current report to a private file and opens it; a file not written is never opened.
    FileOutcome inspectDiagnostics();
    // Asks where to save and writes text there; returns the error text of a failed write (none
    // when saved or cancelled).
    std::optional<std::string> saveText(const std::string& text, const std::string& suggestedName);
    // The current diagnostics report text.
    std::string renderDiagnosticsReport() const;
    // Waits until every feedback submit and flush started so far has ended (quit and tests).
    void waitForFeedback();

    // ---- Viewer -------------------------------------------------------------------------------
    ViewerSession& viewer() { return *viewer_; }
    const ViewerSession& viewer() const { return *viewer_; }
    // Facts about one shown file (MediaFacts.cpp). Each result names its file, so a screen applies
    // it only while it still shows that file; done runs on the GUI thread unless the returned job
    // was cancelled first or the receiver is gone.
    // The capture date, read on the low-priority pool.
    JobHandle captureTime(const std::filesystem::path& path, QObject* receiver,
                          std::function<void(const std::filesystem::path&, Date)> done);
    // The size in bytes, read on the low-priority pool; none when it cannot be read.
    JobHandle fileSize(const std::filesystem::path& path, QObject* receiver,
                       std::function<void(const std::filesystem::path&, std::optional<std::int64_t>)> done);
    // The display name of the camera profile matching the file's name (built-in profiles first, then
    // the user-named ones); none when no profile matches. Opens no file.
    std::optional<std::string> cameraName(const std::filesystem::path& path) const;
    // A new, idle player for one clip; null when this run has no video player.
    VideoPlayer* makeVideoPlayer(QObject* parent);

    // ---- Preview mode -------------------------------------------------------------------------
    // Fills the model with the screen's sample data; called once by the entry, after it set
    // previewMode.
    void seedFixture(PreviewScreen screen);
    // The ".jpg" files beneath "demo/photos", else "../demo/photos", of the working directory,
    // sorted by relative path; empty when neither exists.
    static std::vector<std::filesystem::path> demoPhotos();
    // The per-user folder that holds the sample libraries: $XDG_RUNTIME_DIR/vesk-preview, else
    // "vesk-preview-<uid>" in the temporary folder, made 0700. None when it is not the user's own
    // real folder (a link, another owner, writable by others).
    static std::optional<std::filesystem::path> previewFixtureRoot();

    // ---- Test seam ----------------------------------------------------------------------------
    // Called with the hook's name ("appearance") each time a store hook runs.
    std::function<void(std::string_view)> hookSpy;
    // Store hooks run since the model was made (start-up runs none).
    int storeHookRuns() const { return storeHookRuns_; }
    // Counts passes of handleVolumeChange().
    int volumeChangePasses() const { return volumeChangePasses_; }

    // Test seam: sees every autoIndex request made by a volume change.
    std::function<void(const std::vector<std::filesystem::path>&)> autoIndexSpy;

    // ==== Card import (CardImport) ==============================================================
    CardImport& cardImport() { return *cardImport_; }
    const CardImport& cardImport() const { return *cardImport_; }
    // Chooses the card, starts its scan and opens the import screen.
    void startImport(const CardImport::DetectedSource& source);

    // ==== Job progress, pause and throughput (JobProgress.cpp) ==================================
    bool jobRunning() const;
    bool jobPaused() const;
    std::optional<std::string> jobDetailLine() const;
    // Import and backup each keep their own meter and texts; jobSpeedText and jobETAText show the
    // import's while one runs, else the backup's.
    enum class Job { import, mirror };
    void resetThroughput(Job job);
    void updateThroughput(Job job, std::int64_t bytesDone, std::int64_t totalBytes);
    // The shown job's (the import while one runs, else the backup).
    void resetThroughput();
    void updateThroughput(std::int64_t bytesDone, std::int64_t totalBytes);
    static std::string formatETA(double seconds);
    void beginBackupActivity(const std::string& reason);
    void endBackupActivity();
    void updateIconAnimation();
    bool iconAnimating() const { return iconTimer_ != nullptr; }

    // ==== Calendar (CalendarModel) ==============================================================
    CalendarModel& calendar() { return *calendar_; }
    const CalendarModel& calendar() const { return *calendar_; }

    // ==== Backup (BackupJob) ====================================================================
    BackupJob& backup() { return *backup_; }
    const BackupJob& backup() const { return *backup_; }
    // Lets the backup choose the mounted library with the most files as source and the other
    // mounted ones as targets, and opens the back-up screen.
    void prepareBackup();

    // ==== Layout change (LayoutChange) ==========================================================
    LayoutChange& layoutChange() { return *layoutChange_; }
    const LayoutChange& layoutChange() const { return *layoutChange_; }
    // The refusal for a job that would touch a library being re-laid out; none when no library
    // of the list is.
    std::optional<std::string> relayoutBlock(const std::vector<Destination>& libraries) const;

    // ==== Re-organise (ReorganizeJob) ===========================================================
    ReorganizeJob& reorganize() { return *reorganize_; }
    const ReorganizeJob& reorganize() const { return *reorganize_; }

Q_SIGNALS:
    // Navigation and appearance
    void sectionChanged();
    void appearanceChanged();
    void runSetupChanged();
    // Configuration and libraries
    void configChanged();
    void libraryStatsChanged();
    void protectionChanged();
    // Import
    void fastCopyChanged();
    void errorMessageChanged();
    // Job progress
    void iconTickChanged();
    void jobSpeedTextChanged();
    void jobETATextChanged();
    // Consent, feedback and diagnostics
    void telemetryEnabledChanged();
    void consentDecidedChanged();
    void consentPromptVisibleChanged();
    void feedbackPresentedChanged();
    void feedbackDraftKindChanged();
    void diagnosticsPresentedChanged();
    void queuedFeedbackCountChanged();
    void sidecarErrorsChanged();

private:
    void assertGuiThread() const;
    void appearanceStored();
    void startUp();
    void onVolumeMounted();
    void onVolumeUnmounted();
    void mergeSidecarSettings(const LibrarySidecar& sidecar);
    // Applies edit to the configured library with this id (nothing when none has it), then saves
    // the configuration and writes the sidecars.
    void editLibrary(const Uuid& id, const std::function<void(Destination&)>& edit);

    Services& services_;
    JobRunner jobs_;

    // Navigation and appearance
    std::optional<vesk::AppSection> section_ = vesk::AppSection::home;
    vesk::AppState::Appearance appearance_ = Appearance::system;
    bool runSetup_ = false;
    // Configuration and libraries
    vesk::AppConfig config_{};
    std::map<vesk::Uuid, vesk::AppState::LibraryStat> libraryStats_{};
    std::optional<vesk::AppState::ProtectionSummary> protection_{};
    // Import
    bool fastCopy_ = false;
    std::optional<std::string> errorMessage_{};
    // Job progress
    int iconTick_ = 0;
    std::string jobSpeedText_{};
    std::string jobETAText_{};
    std::optional<fs::VolumeCapacity> homeDrive_; // as measureHomeDrive last found it
    // Consent, feedback and diagnostics
    bool telemetryEnabled_ = false;
    bool consentDecided_ = false;
    bool consentPromptVisible_ = false;
    bool feedbackPresented_ = false;
    vesk::FeedbackMessage::Kind feedbackDraftKind_ = FeedbackMessage::Kind::idea;
    bool diagnosticsPresented_ = false;
    int queuedFeedbackCount_ = 0;

    // ==== Job progress ===========================================================================
    struct JobMeter {
        ThroughputMeter meter{5.0};
        Date lastPublish = Date::min();
        std::string speed;
        std::string eta;
    };
    JobMeter& meterOf(Job job) { return job == Job::import ? importMeter_ : mirrorMeter_; }
    Job shownJob() const;
    void publishJobTexts();
    JobMeter importMeter_;
    JobMeter mirrorMeter_;
    std::unique_ptr<RepeatingTimer> iconTimer_;
    bool powerHeld_ = false;

    std::filesystem::path insightsFolder_;
    std::unique_ptr<Telemetry> telemetry_;
    std::unique_ptr<FeedbackQueue> feedback_;
    std::unique_ptr<DiagnosticsLog> ownDiagnostics_; // a preview launch's own log
    DiagnosticsLog* diagnostics_ = nullptr;
    // An error's message for a log line, with the paths the model knows of marked as paths (the
    // support and insights folders, the libraries, the cards), so redaction takes them whole.
    std::string forLog(const std::exception& error) const;
    std::unique_ptr<ImportDatabase> database_;
    std::optional<std::string> databaseError_;
    std::unique_ptr<LibraryAccess> libraryAccess_;
    std::unique_ptr<CloudSync> cloudSync_;
    VolumeIdentity volumes_;
    std::shared_ptr<SidecarWriter> sidecarWriter_;
    std::map<std::filesystem::path, std::string> sidecarErrors_; // library root -> last write failure
    void sidecarWritten(const std::filesystem::path& root, const std::optional<std::string>& error);
    std::vector<JobHandle> feedbackJobs_;
    // The newest feedback job still running (none when all ended); drops ended ones.
    JobHandle lastFeedbackJob();
    int volumeChangePasses_ = 0;
    int storeHookRuns_ = 0;

    // ---- Preview mode -------------------------------------------------------------------------
    void seedScannedFiles(const std::string& cameraName);
    void seedCalendar();
    void seedOrganize(const Uuid& libraryID);
    void seedInsights();
    LaunchOptions launch_;

    // ---- Per-workflow models (wired in AppState.cpp) ------------------------------------------
    void wireModels();
    std::unique_ptr<BackupJob::Context> backupContext_;
    std::unique_ptr<BackupJob> backup_;
    std::unique_ptr<ReorganizeJob::Context> reorganizeContext_;
    std::unique_ptr<ReorganizeJob> reorganize_;
    std::unique_ptr<LayoutChange::Context> layoutContext_;
    std::unique_ptr<LayoutChange> layoutChange_;
    class CalendarContext;
    std::unique_ptr<CalendarContext> calendarContext_;
    std::unique_ptr<CalendarModel> calendar_;
    class ViewerContext;
    std::unique_ptr<ViewerContext> viewerContext_;
    std::unique_ptr<ViewerSession> viewer_;
    class CardImportContext;
    std::unique_ptr<CardImportContext> cardImportContext_;
    std::unique_ptr<CardImport> cardImport_;
    // Built-in and user-named camera profiles.
    std::vector<CameraProfile> allCameraProfiles() const;

};

} // namespace vesk
