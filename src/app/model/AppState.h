#pragma once
// The root of the application model, the one object every screen receives: it starts up (support
// folder, configuration, database, services), owns the per-workflow models below and wires the
// reactions that cross them. Left on it: the shell's own state (section, appearance, first-run
// flag, the session's copy-mode switch) and narrow platform hooks for screens (reveal, open a URL,
// clock, timers). GUI thread; defined in AppState.cpp, CloudPrefs.cpp, MediaFacts.cpp.
// Outside the models: PreviewSeeder fills them with a preview screen's sample data through their
// seed…() operations (the entry runs it once, on a model started in preview); tests reach the root's
// spies, counters and held jobs only through probe() (ModelProbe).
//
// Per-workflow models. Each owns its fields and its own error, changes them only through its
// operations and publishes one changed(flags) per operation (ChangePublisher: every flag the
// operation changed, sent when it ends, with every field final) plus event signals; screens read
// the model and call its operations; to learn who owns a field, read that model's header. The
// reactions that cross models are all in AppState.cpp (wireModels):
// - BackupJob (backup()): source and targets, plan, the running backup and its pause controller,
//   progress, last outcome, its error. It reads libraries, file counts, the mounted check, the
//   copy-mode switch and the re-layout lock through BackupJob::Context, which the root implements.
//   Root reactions: started, changed(run) into pause, resumed, progress, finished/failed -> the
//   same events of activity(); a complete run (nothing cancelled or failed) ->
//   insights().backupCompleted; indexLearned (a plan or run wrote what it found into index rows)
//   -> library stats and protection; the registry's changed(config or availability) -> the plan checked
//   against the source and targets it was made for (recheckPlan). Every job's writes reach the
//   others through one path (followWrites, jobEnded): while a job holds a plan's library the plan
//   claims nothing; at its end (complete, cancelled or failed) the other plans are worked out
//   again and the libraries it wrote (all it held, after a failure) are indexed, stats reloaded.
//   Other jobs read backup().running() and backup().busyRoots() to keep off its libraries.
// - ReorganizeJob (reorganize()): source folders and their scanned files, chosen library and the
//   delete-originals switch, plan and its problem text, the running re-organise with progress,
//   result and last outcome, its error. It reads libraries, the mounted check, the re-layout lock,
//   the path template and the camera profiles through ReorganizeJob::Context. Root reactions:
//   the registry's cameraProfilesChanged -> files identified again and plan recomputed; the
//   registry's changed(config or availability) -> the plan checked against the library's folder,
//   its mount, the layout and the folders present it was made for (recheckPlan); the writes of the
//   other jobs reach it through the one path above.
// - LayoutChange (layoutChange()): the path-template change awaiting confirmation, the running
//   re-layout with status, fraction and closing message, failure count, last outcome, its error.
//   It reads libraries, file counts, the mounted check, whether another job uses a library, and
//   stores an accepted template through LayoutChange::Context. Root reaction: its end goes
//   through the one path above (moved libraries indexed again). Other jobs ask
//   relayoutBlock() before touching a library.
// - CalendarModel (calendar()): library choice, selected day, day totals, the loaded day window,
//   events, explicit and background index runs, its error. It reads libraries, layout, the mounted
//   check, the database and the diagnostics log through CalendarModel::Context. Root reactions:
//   indexWritten -> library stats; eventsStored -> sidecars; the registry's config change -> a
//   removed library is no longer shown; its config or availability change -> a refusal for want
//   of a mounted library is dropped once one is mounted. Cards, imports and re-layouts ask for
//   background index runs through autoIndex().
// - LibraryRegistry (registry()): the configuration and saving it (its error is the failed save),
//   the libraries and which of them are mounted, library stats and the protection summary, the
//   user-named camera profiles, sidecar writes, the drives offered for a first library. It reads
//   the mount table, the bookmark store, the database, the calendar's events and the card list
//   through LibraryRegistry::Context. Root reactions: changed(config or availability) -> the
//   backup and reorganize plans checked; changed(config) -> the calendar's library choice
//   checked, and a change of the libraries' ids or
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
//   (facts for the report at once, the consent prompt once the run's desktop notice has gone).
// - JobActivity (activity()): which of the import and the backup run and are paused, each job's
//   own speed and time-left texts from its own throughput meter, the tray icon's tick and timer, the
//   keep-awake lock. The import and the backup report started/progress/paused/resumed/finished to
//   it through the root's wiring; the tray and the progress
//   screens read it. The library locks stay with each job (busyRoots(), relayoutBlock()).
// - CardImport (cardImport()): the detected cards and the chosen one, the scan and its scanned
//   files, the needed/ticked/imported files, the ticked libraries, the needed-file check, phase,
//   the import run with progress, pause, verify mode and report, last outcome, eject, its error.
//   It reads libraries, layout, the mounted check, the re-layout lock, camera profiles, the
//   camera a run files under (from cameraNaming()), the copy-mode switch (kept here: the backup
//   reads it too), the database and the card bookmarks through CardImport::Context. Root reactions: a volume
//   change -> the registry's availability first, then the cards found again (the finished view
//   follows its own card, not other volumes) and the needed files recomputed; a change of the libraries' ids or paths or of the layout -> needed files
//   recomputed; started/progress/changed(run)/resumed/failed -> the same events of activity();
//   finished -> activity told, history reloaded in the background, the one path above (the run's
//   libraries indexed),
//   insights().backupCompleted when complete; scanFinished -> the camera models of its files read.
//   Other jobs read cardImport().busyRoots() to keep off its libraries.
// - CameraNaming (cameraNaming()): the groups of scanned files no camera profile knows, assigning a
//   file to a camera, the name typed for an unknown card. It reads the profiles, the card's files
//   and whether the card is recognised, the re-organise's files, and replaces the card's files,
//   through CameraNaming::Context. Root reactions: the card import's changed(files or sources)
//   and the re-organise's changed(files) -> changed(groups); the registry's cameraProfilesChanged
//   -> the card's files identified again.
// - ImportHistory (importHistory()): the newest import sessions and whether the last read failed.
//   It reads the database through ImportHistory::Context.
#include "app/model/AppSection.h"
#include "app/model/BackupJob.h"
#include "app/model/CalendarModel.h"
#include "app/model/CameraNaming.h"
#include "app/model/CardImport.h"
#include "app/model/CloudSync.h"
#include "app/model/ImportHistory.h"
#include "app/model/InsightsModel.h"
#include "app/model/JobActivity.h"
#include "app/model/JobRunner.h"
#include "app/model/LayoutChange.h"
#include "app/model/LibraryRegistry.h"
#include "app/model/ModelProbe.h"
#include "app/model/PreviewScreen.h"
#include "app/model/ReorganizeJob.h"
#include "app/model/ViewerSession.h"
#include "core/base/Date.h"
#include "core/platform/VolumeIdentity.h"
#include "core/records/Destination.h"
#include "core/store/LocalStore.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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


    // ---- Published properties -----------------------------------------------------------------
    // Navigation and appearance
    Q_PROPERTY(std::optional<vesk::AppSection> section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(vesk::AppState::Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(bool runSetup READ runSetup WRITE setRunSetup NOTIFY runSetupChanged)
    // Copy mode (the import and the backup read it)
    Q_PROPERTY(bool fastCopy READ fastCopy WRITE setFastCopy NOTIFY fastCopyChanged)

public:
    // Runs the whole start-up. The services must outlive the model.
    explicit AppState(Services& services, QObject* parent = nullptr);
    // What the entry knows before the model starts. A preview (a named preview screen, seeded
    // right after start-up) is fixed for the life of the model: start-up reads none of the user's
    // stores that it could rewrite, opens its database in this launch's temporary insights
    // folder, and nothing of the user's (configuration, bookmarks, preferences, sidecars,
    // appearance) is written afterwards.
    struct LaunchOptions {
        bool preview = false;
    };
    AppState(Services& services, LaunchOptions options, QObject* parent = nullptr);
    // Cancels every job (stop sources and pause controllers) and joins both pools before any
    // field goes, so no job outlives what it reports to.
    ~AppState() override;

    // Navigation and appearance
    const std::optional<vesk::AppSection>& section() const { return section_; }
    void setSection(std::optional<vesk::AppSection> value);
    const vesk::AppState::Appearance& appearance() const { return appearance_; }
    void setAppearance(vesk::AppState::Appearance value);
    bool runSetup() const { return runSetup_; }
    void setRunSetup(bool value);
    // Copy mode
    bool fastCopy() const { return fastCopy_; }
    void setFastCopy(bool value);

    // ---- Plain fields (no signal) -------------------------------------------------------------
    std::optional<PreviewScreen> previewScreen;

    // A preview launch (LaunchOptions::preview).
    bool previewMode() const { return launch_.preview; }

    // ---- Owned objects ------------------------------------------------------------------------
    Telemetry& telemetry() const { return *telemetry_; }
    DiagnosticsLog& diagnostics() const { return *diagnostics_; }
    // None when the database could not be opened at start-up.
    ImportDatabase* database() const { return database_.get(); }
    // Why the database could not be opened ("ERR database_open_failed · …"); none when it opened.
    const std::optional<std::string>& databaseError() const { return databaseError_; }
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

    // ---- Start-up and stores ------------------------------------------------------------------
    // The library and card bookmarks; saveLocal() writes them.
    LocalStore& localStore() { return local_; }
    const LocalStore& localStore() const { return local_; }
    // Writes the bookmark store (not in preview mode); a failure is silent.
    void saveLocal();
    // Opens imports.db in the support folder, creating the folder. Throws on failure.
    static std::unique_ptr<ImportDatabase> openDatabase();

    // Without a readable history (a failed read, or no database) the screens say so.
    bool historyUnavailable() const { return history_->readFailed() || (!previewMode() && !database_); }

    // ---- Libraries and configuration (LibraryRegistry) ----------------------------------------
    LibraryRegistry& registry() { return *registry_; }
    const LibraryRegistry& registry() const { return *registry_; }

    // ---- Volumes ------------------------------------------------------------------------------
    // Libraries first (registration, availability), then the cards, then what follows from both.
    void handleVolumeChange();

    // ---- Indexing hook ------------------------------------------------------------------------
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

    // ---- Test seam ----------------------------------------------------------------------------
    // Spies, counters and held jobs for tests; the application never reads it.
    ModelProbe& probe() { return probe_; }

    // ==== Card import (CardImport) ==============================================================
    CardImport& cardImport() { return *cardImport_; }
    const CardImport& cardImport() const { return *cardImport_; }
    // Chooses the card, starts its scan and opens the import screen.
    void startImport(const CardImport::DetectedSource& source);

    // ==== Camera naming (CameraNaming) ==========================================================
    CameraNaming& cameraNaming() { return *cameraNaming_; }
    const CameraNaming& cameraNaming() const { return *cameraNaming_; }

    // ==== Import history (ImportHistory) ========================================================
    ImportHistory& importHistory() { return *history_; }
    const ImportHistory& importHistory() const { return *history_; }

    // ==== Job activity (JobActivity) ============================================================
    // Speed and time-left texts, the tray icon's tick and the keep-awake lock of the running jobs.
    JobActivity& activity() { return *activity_; }
    const JobActivity& activity() const { return *activity_; }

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

    // The jobs that write into libraries.
    enum class WritingJob { import, backup, reorganize, relayout };
    // What a plan over these libraries says while a job other than the asking one writes into one
    // of them ("“A” is being written by an import — …"); none while none does.
    std::optional<std::string> beingWritten(const std::vector<Destination>& libraries, WritingJob asking) const;

    // ==== Re-organise (ReorganizeJob) ===========================================================
    ReorganizeJob& reorganize() { return *reorganize_; }
    const ReorganizeJob& reorganize() const { return *reorganize_; }

Q_SIGNALS:
    // Navigation and appearance
    void sectionChanged();
    void appearanceChanged();
    void runSetupChanged();
    // Copy mode
    void fastCopyChanged();

private:
    void assertGuiThread() const;
    void appearanceStored();
    // The backup's source and targets as the user left them, kept across launches on this machine.
    void restoreBackupSelection();
    void storeBackupSelection();
    void startUp();
    void onVolumeMounted();
    void onVolumeUnmounted();

    Services& services_;
    // A preview launch's own folder (its insights, its diagnostics log and database), removed
    // once everything that writes into it has ended: declared before them, so it goes last.
    struct TemporaryFolder {
        std::filesystem::path path;
        ~TemporaryFolder();
    };
    TemporaryFolder previewFolder_;
    JobRunner jobs_;
    ModelProbe probe_{jobs_};

    // Navigation and appearance
    std::optional<vesk::AppSection> section_ = vesk::AppSection::home;
    vesk::AppState::Appearance appearance_ = Appearance::system;
    bool runSetup_ = false;
    // Copy mode
    bool fastCopy_ = false;

    Telemetry* telemetry_ = nullptr; // the insights model's
    DiagnosticsLog* diagnostics_ = nullptr; // the insights model's
    // An error's message for a log line, with the paths the model knows of marked as paths (the
    // support and insights folders, the libraries, the cards), so redaction takes them whole.
    std::string forLog(const std::exception& error) const;
    std::unique_ptr<ImportDatabase> database_;
    std::optional<std::string> databaseError_;
    std::unique_ptr<CloudSync> cloudSync_;
    LocalStore local_;
    // Pushes wait for the end of start-up and skip the changes a remote push is applying.
    bool cloudReady_ = false;
    bool applyingRemotePrefs_ = false;
    VolumeIdentity volumes_;

    // ---- Preview mode -------------------------------------------------------------------------
    LaunchOptions launch_;

    // ---- Per-workflow models (wired in AppState.cpp) ------------------------------------------
    void wireModels();
    // The one way a job's writes reach the rest of the application. At its start the plans over
    // the roots it holds claim nothing; at every end (a result, cancelled or failed) the other
    // jobs' plans over them are worked out again, and the roots it wrote are indexed, so every
    // figure drawn from the index follows. followWrites wires a job's start and failure and hands
    // back the roots it holds, for its own end to give to jobEnded.
    template <class Model>
    std::shared_ptr<std::vector<std::filesystem::path>> followWrites(Model* model, WritingJob job);
    // A backup or import completed: its facts go into the report at once; the consent card waits
    // until the run's desktop notice has gone, so that the two never cover each other.
    void runCompleted(const DiagnosticsReport::LastBackup& facts);
    void jobEnded(WritingJob job, const std::vector<std::filesystem::path>& held,
                  const std::vector<std::filesystem::path>& written);
    // The other jobs' plans over these roots are worked out again.
    void replanOthers(WritingJob job, const std::vector<std::filesystem::path>& roots);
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
    class CardImportContext;
    std::unique_ptr<CardImportContext> cardImportContext_;
    std::unique_ptr<CardImport> cardImport_;
    class CameraNamingContext;
    std::unique_ptr<CameraNamingContext> cameraNamingContext_;
    std::unique_ptr<CameraNaming> cameraNaming_;
    class HistoryContext;
    std::unique_ptr<HistoryContext> historyContext_;
    std::unique_ptr<ImportHistory> history_;

};

} // namespace vesk
