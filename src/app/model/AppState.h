#pragma once
// The one application model: every piece of state the screens show, the long jobs it starts and
// watches, and the libraries, cards, preferences and insights it keeps. A QObject on the GUI
// thread; each published field is a property whose setter stores, signals (also when the value is
// equal) and then runs the field's follow-up work, if it has any. Member functions are defined
// in one file per workflow (AppState.cpp for state and start-up, Cards.cpp, CloudPrefs.cpp …).
//
// Per-workflow models (being split out of this class one at a time). Each owns its fields and its
// own error, changes them only through its operations and publishes changed(flags) plus event
// signals; screens read the model and call its operations. This root owns them and wires the
// reactions that cross models, all in AppState.cpp (wireModels):
// - BackupJob (backup()): source and targets, plan, the running backup and its pause controller,
//   progress, last outcome, its error. It reads libraries, file counts, the mounted check, the
//   copy-mode switch and the re-layout lock through BackupJob::Context, which the root implements.
//   Root reactions: started, changed(run) into pause, resumed, progress, finished/failed -> the
//   same events of activity(); a completed run -> insights().backupCompleted.
//   Other jobs read backup().running() and backup().busyRoots() to keep off its libraries.
// - ReorganizeJob (reorganize()): source folders and their scanned files, chosen library and the
//   delete-originals switch, plan and its problem text, the running re-organise with progress,
//   result and last outcome, its error. It reads libraries, the mounted check, the re-layout lock,
//   the path template and the camera profiles through ReorganizeJob::Context. Root reactions:
//   the registry's cameraProfilesChanged -> files identified again and plan recomputed; a change of the chosen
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
//   indexWritten -> library stats; eventsStored -> sidecars; the registry's config change -> a
//   removed library is no longer shown. Cards, imports and re-layouts ask for background index runs through
//   autoIndex().
// - LibraryRegistry (registry()): the configuration and saving it (its error is the failed save),
//   the libraries and which of them are mounted, library stats and the protection summary, the
//   user-named camera profiles, sidecar writes, the drives offered for a first library. It reads
//   the mount table, the bookmark store, the database, the calendar's events and the card list
//   through LibraryRegistry::Context. Root reactions: changed(config) -> the reorganize plan
//   inputs and the calendar's library choice checked, and a change of the libraries' ids or
//   paths -> import needs worked out again; libraryAdded/libraryRemoved -> the import's chosen
//   libraries; cameraProfilesChanged -> scanned files and the reorganize files identified again;
//   prefsEdited -> preferences pushed to the cloud. A volume change updates the registry's
//   availability first, then cards, import needs and indexing of newly mounted libraries.
// - ViewerSession (viewer()): the viewer's media list, position and whether it is presented. It
//   reads the calendar's loaded days, its days with media and single day reads (which count
//   with the calendar's reads and set its error) through ViewerSession::Context.
// - InsightsModel (insights()): usage statistics, the feedback queue and the diagnostics log it
//   makes at start-up (telemetry() and diagnostics() here hand them to the other models), the
//   consent flags and prompt, the feedback and diagnostics sheets, the queued feedback count, the
//   last completed backup, its error. It reads whether this is a preview through
//   InsightsModel::Context. Root reactions: a completed backup or import -> backupCompleted
//   (facts for the report, then the consent prompt).
// - JobActivity (activity()): which of the import and the backup run and are paused, the shown
//   job's speed and time-left texts from its throughput meter, the tray icon's tick and timer, the
//   keep-awake lock. The import and the backup report started/progress/paused/resumed/finished to
//   it (the import from its run, the backup through the root's wiring); the tray and the progress
//   screens read it. The library locks stay with each job (busyRoots(), relayoutBlock()).
#include "app/model/AppSection.h"
#include "app/model/BackupJob.h"
#include "app/model/CalendarModel.h"
#include "app/model/CloudSync.h"
#include "app/model/InsightsModel.h"
#include "app/model/JobActivity.h"
#include "app/model/JobRunner.h"
#include "app/model/LayoutChange.h"
#include "app/model/LibraryRegistry.h"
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
class Services;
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

    // The import state shared by the import screens and the tray item.
    struct Phase {
        enum class Kind { idle, scanning, readyToImport, importing, finished };
        Kind kind = Kind::idle;
        std::string summary; // the finished view's text; empty for the other kinds

        static Phase idle() { return {}; }
        static Phase scanning() { return {Kind::scanning, {}}; }
        static Phase readyToImport() { return {Kind::readyToImport, {}}; }
        static Phase importing() { return {Kind::importing, {}}; }
        static Phase finished(std::string summary) { return {Kind::finished, std::move(summary)}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    // One mounted camera card.
    struct DetectedSource {
        VolumeLister::Volume volume;
        std::optional<CameraMatch> match;
        bool needsAccess = false; // its root cannot be listed, so the user must grant access
        std::string id() const { return volume.url.string(); }
    };

    // Layout of the import review; raw values "Grid", "List".
    enum class ViewMode { grid, list };

    // Scanned files without a camera that share one file-name pattern.
    struct UnknownCameraGroup {
        CameraPattern pattern;
        ScannedFile sample;
        int count = 0;
        const std::string& id() const { return pattern.prefix; }
    };

    // One capture day of the import review.
    struct DayGroup {
        Date id{}; // local start of the day
        std::vector<ScannedFile> files;
    };

    // What the last import run did, for the finished view: it says "safe to eject" only when
    // nothing was cancelled, failed or left unread, and every library of the run holds every file
    // and sidecar of it.
    struct ImportOutcome {
        // One library of the run, fixed when the run started, with what it holds afterwards.
        struct Target {
            Uuid id;
            std::string name;
            std::filesystem::path root;
            std::string volume; // the drive it lies on
            int files = 0;      // selected files (sidecars riding along not counted) it now holds
            int failed = 0;     // files and riders that failed here
            int missing = 0;    // files and riders of the run it does not hold (failed or not reached)
            std::optional<std::string> error; // the first failure here
            friend bool operator==(const Target&, const Target&) = default;
        };
        int copied = 0;   // selected files copied (sidecars riding along not counted)
        int skipped = 0;
        int failed = 0;
        bool cancelled = false;
        bool verified = false; // as chosen when the run started
        std::vector<std::filesystem::path> unreadableFolders; // of the scan the run imported from
        std::int64_t sessionID = 0; // the history row the run wrote
        std::vector<Target> targets; // in configuration order
        int placed = 0; // selected files that every library of the run now holds
        // Distinct drives among the targets: two libraries on one drive are one copy.
        int drives() const
        {
            std::set<std::string> seen;
            for (const auto& t : targets) seen.insert(t.volume.empty() ? "root:" + t.root.native() : t.volume);
            return static_cast<int>(seen.size());
        }
        bool complete() const
        {
            for (const auto& t : targets)
                if (t.missing > 0) return false;
            return !cancelled && failed == 0 && unreadableFolders.empty();
        }
        friend bool operator==(const ImportOutcome&, const ImportOutcome&) = default;
    };

    // ---- Published properties -----------------------------------------------------------------
    // Navigation and appearance
    Q_PROPERTY(std::optional<vesk::AppSection> section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(vesk::AppState::Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(bool runSetup READ runSetup WRITE setRunSetup NOTIFY runSetupChanged)
    // Cards
    Q_PROPERTY(std::vector<vesk::AppState::DetectedSource> sources READ sources WRITE setSources NOTIFY sourcesChanged)
    Q_PROPERTY(std::optional<std::string> selectedSourceID READ selectedSourceID WRITE setSelectedSourceID NOTIFY selectedSourceIDChanged)
    // Configuration and libraries
    Q_PROPERTY(std::set<vesk::Uuid> selectedDestinationIDs READ selectedDestinationIDs WRITE setSelectedDestinationIDs NOTIFY selectedDestinationIDsChanged)
    // Import
    Q_PROPERTY(vesk::AppState::Phase phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(std::vector<vesk::ScannedFile> scannedFiles READ scannedFiles WRITE setScannedFiles NOTIFY scannedFilesChanged)
    Q_PROPERTY(std::set<std::string> neededIDs READ neededIDs WRITE setNeededIDs NOTIFY neededIDsChanged)
    Q_PROPERTY(std::set<std::string> selectedIDs READ selectedIDs WRITE setSelectedIDs NOTIFY selectedIDsChanged)
    Q_PROPERTY(std::set<std::string> importedIDs READ importedIDs WRITE setImportedIDs NOTIFY importedIDsChanged)
    Q_PROPERTY(int importTotal READ importTotal WRITE setImportTotal NOTIFY importTotalChanged)
    Q_PROPERTY(vesk::AppState::ViewMode viewMode READ viewMode WRITE setViewMode NOTIFY viewModeChanged)
    Q_PROPERTY(bool fastCopy READ fastCopy WRITE setFastCopy NOTIFY fastCopyChanged)
    Q_PROPERTY(std::string progressText READ progressText WRITE setProgressText NOTIFY progressTextChanged)
    Q_PROPERTY(double fractionComplete READ fractionComplete WRITE setFractionComplete NOTIFY fractionCompleteChanged)
    Q_PROPERTY(std::string unknownCameraName READ unknownCameraName WRITE setUnknownCameraName NOTIFY unknownCameraNameChanged)
    // Job progress
    Q_PROPERTY(bool importPaused READ importPaused WRITE setImportPaused NOTIFY importPausedChanged)
    // History and calendar
    Q_PROPERTY(std::vector<vesk::ImportSessionRecord> sessions READ sessions WRITE setSessions NOTIFY sessionsChanged)
    // Card scan and import run
    Q_PROPERTY(std::vector<std::filesystem::path> scanUnreadableFolders READ scanUnreadableFolders NOTIFY scanUnreadableFoldersChanged)
    Q_PROPERTY(std::optional<vesk::AppState::ImportOutcome> lastImportOutcome READ lastImportOutcome NOTIFY lastImportOutcomeChanged)
    Q_PROPERTY(std::optional<std::string> importError READ importError NOTIFY importErrorChanged)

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
    // Cards
    const std::vector<vesk::AppState::DetectedSource>& sources() const { return sources_; }
    void setSources(std::vector<vesk::AppState::DetectedSource> value);
    template <class F> void mutateSources(F&& fn) { assertGuiThread(); fn(sources_); Q_EMIT sourcesChanged(); }
    const std::optional<std::string>& selectedSourceID() const { return selectedSourceID_; }
    void setSelectedSourceID(std::optional<std::string> value);
    template <class F> void mutateSelectedSourceID(F&& fn) { assertGuiThread(); fn(selectedSourceID_); Q_EMIT selectedSourceIDChanged(); }
    // Configuration and libraries
    const std::set<vesk::Uuid>& selectedDestinationIDs() const { return selectedDestinationIDs_; }
    void setSelectedDestinationIDs(std::set<vesk::Uuid> value);
    template <class F> void mutateSelectedDestinationIDs(F&& fn) { assertGuiThread(); fn(selectedDestinationIDs_); Q_EMIT selectedDestinationIDsChanged(); recomputeNeeded(); }
    // Import
    const vesk::AppState::Phase& phase() const { return phase_; }
    void setPhase(vesk::AppState::Phase value);
    template <class F> void mutatePhase(F&& fn) { assertGuiThread(); fn(phase_); Q_EMIT phaseChanged(); }
    const std::vector<vesk::ScannedFile>& scannedFiles() const { return scannedFiles_; }
    void setScannedFiles(std::vector<vesk::ScannedFile> value);
    template <class F> void mutateScannedFiles(F&& fn) { assertGuiThread(); fn(scannedFiles_); Q_EMIT scannedFilesChanged(); recomputeNeeded(); }
    const std::set<std::string>& neededIDs() const { return neededIDs_; }
    void setNeededIDs(std::set<std::string> value);
    template <class F> void mutateNeededIDs(F&& fn) { assertGuiThread(); fn(neededIDs_); Q_EMIT neededIDsChanged(); }
    const std::set<std::string>& selectedIDs() const { return selectedIDs_; }
    void setSelectedIDs(std::set<std::string> value);
    template <class F> void mutateSelectedIDs(F&& fn) { assertGuiThread(); fn(selectedIDs_); Q_EMIT selectedIDsChanged(); }
    const std::set<std::string>& importedIDs() const { return importedIDs_; }
    void setImportedIDs(std::set<std::string> value);
    template <class F> void mutateImportedIDs(F&& fn) { assertGuiThread(); fn(importedIDs_); Q_EMIT importedIDsChanged(); }
    int importTotal() const { return importTotal_; }
    void setImportTotal(int value);
    template <class F> void mutateImportTotal(F&& fn) { assertGuiThread(); fn(importTotal_); Q_EMIT importTotalChanged(); }
    const vesk::AppState::ViewMode& viewMode() const { return viewMode_; }
    void setViewMode(vesk::AppState::ViewMode value);
    template <class F> void mutateViewMode(F&& fn) { assertGuiThread(); fn(viewMode_); Q_EMIT viewModeChanged(); }
    bool fastCopy() const { return fastCopy_; }
    void setFastCopy(bool value);
    template <class F> void mutateFastCopy(F&& fn) { assertGuiThread(); fn(fastCopy_); Q_EMIT fastCopyChanged(); }
    const std::string& progressText() const { return progressText_; }
    void setProgressText(std::string value);
    template <class F> void mutateProgressText(F&& fn) { assertGuiThread(); fn(progressText_); Q_EMIT progressTextChanged(); }
    double fractionComplete() const { return fractionComplete_; }
    void setFractionComplete(double value);
    template <class F> void mutateFractionComplete(F&& fn) { assertGuiThread(); fn(fractionComplete_); Q_EMIT fractionCompleteChanged(); }
    const std::string& unknownCameraName() const { return unknownCameraName_; }
    void setUnknownCameraName(std::string value);
    template <class F> void mutateUnknownCameraName(F&& fn) { assertGuiThread(); fn(unknownCameraName_); Q_EMIT unknownCameraNameChanged(); }
    // Job progress
    bool importPaused() const { return importPaused_; }
    void setImportPaused(bool value);
    template <class F> void mutateImportPaused(F&& fn) { assertGuiThread(); fn(importPaused_); Q_EMIT importPausedChanged(); }
    // History and calendar
    const std::vector<vesk::ImportSessionRecord>& sessions() const { return sessions_; }
    void setSessions(std::vector<vesk::ImportSessionRecord> value);
    template <class F> void mutateSessions(F&& fn) { assertGuiThread(); fn(sessions_); Q_EMIT sessionsChanged(); }

    // ---- Plain fields (no signal) -------------------------------------------------------------
    LocalStore local;
    JobHandle scanTask;
    JobHandle importTask;
    std::shared_ptr<PauseController> importControl;
    bool previewMode = false;
    std::optional<PreviewScreen> previewScreen;
    bool cloudReady = false;
    bool applyingRemotePrefs = false;
    std::vector<std::filesystem::path> cardAccessURLs;

    // ---- Owned objects ------------------------------------------------------------------------
    Telemetry& telemetry() const { return *telemetry_; }
    DiagnosticsLog& diagnostics() const { return *diagnostics_; }
    // None when the database could not be opened at start-up.
    ImportDatabase* database() const { return database_.get(); }
    // Why the database could not be opened ("ERR database_open_failed · …"); none when it opened.
    const std::optional<std::string>& databaseError() const { return databaseError_; }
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

    // ---- Start-up and stores ------------------------------------------------------------------
    // Writes the bookmark store (not in preview mode); a failure is silent.
    void saveLocal();
    // Opens imports.db in the support folder, creating the folder. Throws on failure.
    static std::unique_ptr<ImportDatabase> openDatabase();

    // Without a readable history (a failed read, or no database) the screens say so.
    bool historyUnavailable() const { return historyReadFailed_ || (!previewMode && !database_); }

    // ---- Libraries and configuration (LibraryRegistry) ----------------------------------------
    LibraryRegistry& registry() { return *registry_; }
    const LibraryRegistry& registry() const { return *registry_; }

    // ---- Cards and volumes (completed by the card workflow) -----------------------------------
    void refreshVolumes();
    void handleVolumeChange();

    // ---- Import and indexing hooks (filled by their workflows) --------------------------------
    // Works out again which scanned files the ticked, mounted libraries lack, on the job runtime
    // (a stat per file and library); the newest request wins and older answers are dropped.
    // Without files or libraries the answer (none) is published at once.
    void recomputeNeeded();
    // True while a needed-file check runs; neededIDs then still answer the previous request.
    bool neededChecking() const { return neededChecking_; }
    // Test seam: the newest needed-file check's job (null before the first).
    const JobHandle& neededTask() const { return neededTask_; }
    void dismissFinishedImport();
    void autoIndex(const std::vector<std::filesystem::path>& roots);

    // ---- Cloud preferences --------------------------------------------------------------------
    void pushGlobalPrefsToCloud();
    void applyRemotePrefs(const CloudSync::RemotePrefs& remote);

    // ---- Consent, feedback and diagnostics (InsightsModel) -----------------------------------
    InsightsModel& insights() { return *insights_; }
    const InsightsModel& insights() const { return *insights_; }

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
    // Called with the hook's name ("appearance", "recomputeNeeded") each
    // time a store hook runs.
    std::function<void(std::string_view)> hookSpy;
    // Store hooks run since the model was made (start-up runs none).
    int storeHookRuns() const { return storeHookRuns_; }
    // Counts passes of handleVolumeChange().
    int volumeChangePasses() const { return volumeChangePasses_; }

    // ==== Cards: detection, access and eject (Cards.cpp) ========================================
    // The card key under which a card's bookmark is stored: its volume UUID, else its name.
    std::string cardKey(const VolumeLister::Volume& volume) const;
    void grantCardAccess(const DetectedSource& source);
    void eject(const DetectedSource& source);
    // Test seam: sees every autoIndex request made by a volume change.
    std::function<void(const std::vector<std::filesystem::path>&)> autoIndexSpy;

    // ==== Card scan and import selection (ImportSelection.cpp) ==================================
    const std::vector<std::filesystem::path>& scanUnreadableFolders() const { return scanUnreadableFolders_; }
    void scan();
    // Stops the running card scan; the review goes back to idle when the scan has stopped.
    void cancelScan();
    void autoScanIfNeeded();
    void startImport(const DetectedSource& source);
    void toggleSelection(const ScannedFile& file);
    std::optional<DetectedSource> selectedSource() const;
    std::vector<Destination> selectedDestinations() const;
    std::vector<ScannedFile> filesNeedingImport() const;
    std::vector<ScannedFile> filesToImport() const;
    // Cached until scannedFiles or neededIDs are stored again.
    const std::vector<ScannedFile>& displayFiles() const;
    // Shared, so a view keeps the groups it shows without copying them.
    std::shared_ptr<const std::vector<DayGroup>> displayGroups() const;

    // ==== Camera naming (Cameras.cpp) ===========================================================
    void overrideCamera(const ScannedFile& file, const std::optional<CameraProfile>& profile);
    std::vector<UnknownCameraGroup> unknownCameraGroups() const;
    void reidentifyScannedFiles();
    void resolveCameraModels();

    // ==== Job progress, pause and throughput (JobProgress.cpp) ==================================
    void pauseImport();
    void resumeImport();
    void cancelImport();
    // Speed and time-left texts, the tray icon's tick and the keep-awake lock of the running jobs.
    JobActivity& activity() { return *activity_; }
    const JobActivity& activity() const { return *activity_; }

    // ==== Import run and report (ImportRun.cpp) =================================================
    const std::optional<ImportOutcome>& lastImportOutcome() const { return lastImportOutcome_; }
    // Whether the running (or last) import verifies each copy; fixed when it started and
    // published with phaseChanged, so a screen opened mid-run shows the run's mode, not the switch.
    bool importVerifies() const { return importVerifies_; }
    // Why the last scan, import start or run, or eject of a card failed; none after a new scan,
    // import or eject starts. The import screens show it.
    const std::optional<std::string>& importError() const { return importError_; }
    void runImport();
    // Where import reports go.
    static std::filesystem::path reportsFolder();
    // The last report written (for tests); none when none was written.
    const std::optional<std::filesystem::path>& lastReportFile() const { return lastReportFile_; }

    // ==== Import history (History.cpp) ==========================================================
    // Reloads the newest 50 sessions from the database. A preview keeps its fixture, a model
    // without a database keeps its list; a failed read gives the empty list and sets the flag.
    void reloadSessions();
    // The same read on the low-priority pool, published when done; a newer reload wins.
    void reloadSessionsInBackground();
    // The last history read failed (the screen then says so instead of "No imports yet.").
    bool historyReadFailed() const { return historyReadFailed_; }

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
    // Cards
    void sourcesChanged();
    void selectedSourceIDChanged();
    // Configuration and libraries
    void selectedDestinationIDsChanged();
    // Import
    void phaseChanged();
    void scannedFilesChanged();
    void neededIDsChanged();
    void selectedIDsChanged();
    void importedIDsChanged();
    void importTotalChanged();
    void viewModeChanged();
    void fastCopyChanged();
    void progressTextChanged();
    void fractionCompleteChanged();
    void unknownCameraNameChanged();
    // Job progress
    void importPausedChanged();
    // History and calendar
    void sessionsChanged();
    void historyReadFailedChanged();
    // Card scan and import run
    void scanUnreadableFoldersChanged();
    void lastImportOutcomeChanged();
    void importErrorChanged();
    void neededCheckingChanged();

private:
    void assertGuiThread() const;
    void appearanceStored();
    void startUp();
    void onVolumeMounted();
    void onVolumeUnmounted();

    Services& services_;
    JobRunner jobs_;

    // Navigation and appearance
    std::optional<vesk::AppSection> section_ = vesk::AppSection::home;
    vesk::AppState::Appearance appearance_ = Appearance::system;
    bool runSetup_ = false;
    // Cards
    std::vector<vesk::AppState::DetectedSource> sources_{};
    std::optional<std::string> selectedSourceID_{};
    // Configuration and libraries
    std::set<vesk::Uuid> selectedDestinationIDs_{};
    // Import
    vesk::AppState::Phase phase_{};
    std::vector<vesk::ScannedFile> scannedFiles_{};
    std::set<std::string> neededIDs_{};
    std::set<std::string> selectedIDs_{};
    std::set<std::string> importedIDs_{};
    int importTotal_ = 0;
    vesk::AppState::ViewMode viewMode_ = ViewMode::grid;
    bool fastCopy_ = false;
    std::string progressText_{};
    double fractionComplete_ = 0.0;
    std::string unknownCameraName_{};
    // Job progress
    bool importPaused_ = false;
    // History and calendar
    std::vector<vesk::ImportSessionRecord> sessions_{};
    bool historyReadFailed_ = false;

    // ==== Cards, scan, selection, cameras, job progress, import run ============================
    bool isVolumeReadable(const std::filesystem::path& volume) const;
    void tryRestoreCardAccess(const VolumeLister::Volume& volume);
    void ejectAttempt(const std::filesystem::path& volume, int attempt);
    void setScanUnreadableFolders(std::vector<std::filesystem::path> value);
    void setLastImportOutcome(std::optional<ImportOutcome> value);
    void setImportError(std::optional<std::string> value);
    void setNeededChecking(bool value);
    // Publishes a needed-file check's answer unless a newer check was asked for since.
    void applyNeeded(std::uint64_t generation, std::set<std::string> needed);
    void invalidateDisplayCache();
    std::optional<CameraProfile> resolveCamera(const DetectedSource& source);
    std::vector<ScannedFile> sidecarRiders(const std::vector<ScannedFile>& files) const;
    // The source path without its last extension: a sidecar belongs to the files of its stem.
    static std::string stemOf(const ScannedFile& file);
    // Writes the run's report (on the import's worker); the file, or none when it was not written.
    static std::optional<std::filesystem::path> writeReport(const Clock& clock, const ImportEngine::Summary& summary,
                                                            const std::optional<CameraProfile>& camera,
                                                            const std::vector<Destination>& destinations);

    std::vector<std::filesystem::path> scanUnreadableFolders_{};
    std::optional<ImportOutcome> lastImportOutcome_{};
    bool importVerifies_ = true;
    std::optional<std::string> importError_;
    bool neededChecking_ = false;
    Generation neededGeneration_; // only the newest needed-file check's answer applies
    JobHandle neededTask_;
    Generation sessionsGeneration_;
    std::optional<std::filesystem::path> lastReportFile_;
    Generation scanGeneration_;  // only the newest scan's reports apply
    Generation importGeneration_;
    // Indices into scannedFiles in the review's order (displayFiles).
    std::vector<std::size_t> displayOrder() const;
    mutable std::optional<std::vector<ScannedFile>> displayFilesCache_;
    mutable std::shared_ptr<const std::vector<DayGroup>> displayGroupsCache_;
    std::optional<std::string> importSourceID_; // the card the running import reads

    Telemetry* telemetry_ = nullptr; // the insights model's
    DiagnosticsLog* diagnostics_ = nullptr; // the insights model's
    // An error's message for a log line, with the paths the model knows of marked as paths (the
    // support and insights folders, the libraries, the cards), so redaction takes them whole.
    std::string forLog(const std::exception& error) const;
    std::unique_ptr<ImportDatabase> database_;
    std::optional<std::string> databaseError_;
    std::unique_ptr<CloudSync> cloudSync_;
    VolumeIdentity volumes_;
    int volumeChangePasses_ = 0;
    int storeHookRuns_ = 0;

    // ---- Preview mode -------------------------------------------------------------------------
    void seedScannedFiles(const std::string& cameraName);
    void seedCalendar();
    void seedOrganize(const Uuid& libraryID);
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
    class InsightsContext;
    std::unique_ptr<InsightsContext> insightsContext_;
    std::unique_ptr<InsightsModel> insights_;
    std::unique_ptr<JobActivity> activity_;
    class RegistryContext;
    std::unique_ptr<RegistryContext> registryContext_;
    std::unique_ptr<LibraryRegistry> registry_;

};

} // namespace vesk
