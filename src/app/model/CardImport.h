#pragma once
// The card-import workflow's model: the mounted camera cards and the chosen one (MountedCards, which
// it owns), the scan of that card, which scanned files the ticked libraries still lack and which of them the user keeps
// ticked, the import run with its progress, pause and report, what the last run did, the naming
// of cameras no profile knows, the import history, and the workflow's own error. Fields change
// only through the operations below; each change is published with changed(flags), and what
// happened with the event signals. FileScanner and ImportEngine do the work on worker threads.
// A scan belongs to the card volume it read: when that card leaves, another volume appears at its
// path or another card is chosen, the scan and all that was worked out from it are dropped.
#include "app/model/ImportRun.h"
#include "app/model/JobRunner.h"
#include "app/model/LibraryContext.h"
#include "app/model/MountedCards.h"
#include "core/base/Date.h"
#include "core/base/Uuid.h"
#include "core/engine/ImportEngine.h"
#include "core/engine/PauseController.h"
#include "core/media/CameraIdentifier.h"
#include "core/platform/VolumeLister.h"
#include "core/records/CameraProfile.h"
#include "core/records/Destination.h"
#include "core/records/ImportRecords.h"
#include "core/records/ScannedFile.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk {

class Clock;
class DiagnosticsLog;
class ImportDatabase;
struct LocalStore;
struct PathTemplate;
class Services;
class Telemetry;
class VolumeIdentity;

class CardImport final : public QObject {
    Q_OBJECT

public:
    // What the workflow needs from the rest of the application besides what every library workflow
    // reads, given by the root model.
    class Context : public LibraryContext {
    public:
        // The drive a library lies on; libraries with equal texts share one drive.
        virtual std::string volumeKey(const Destination& library) const = 0;
        // Built-in and user-named camera profiles.
        virtual std::vector<CameraProfile> cameraProfiles() const = 0;
        virtual const std::vector<CameraProfile>& customProfiles() const = 0;
        // Keeps the card's own camera among the user-named profiles (stored, and spread to the
        // libraries' sidecars and the synced preferences) unless one of its id is there.
        virtual void addCameraProfile(const CameraProfile& profile) = 0;
        // Files of other workflows that are named by camera too (the re-organise's scan).
        virtual const std::vector<ScannedFile>& otherScannedFiles() const = 0;
        // The copy-mode switch: true copies without SHA-256 verification.
        virtual bool fastCopy() const = 0;
        // None when the database could not be opened; then databaseError says why.
        virtual ImportDatabase* database() const = 0;
        virtual std::optional<std::string> databaseError() const = 0;
        // The mount table as read at the last volume change.
        virtual const VolumeIdentity& volumes() const = 0;
        // The stored card bookmarks, and writing them.
        virtual LocalStore& localStore() = 0;
        virtual void saveLocalStore() = 0;
        virtual Telemetry& telemetry() const = 0;
        virtual DiagnosticsLog& diagnostics() const = 0;
        virtual std::string forLog(const std::exception& error) const = 0;
    };

    // What changed with one changed() signal.
    enum class Change {
        sources = 0x001,   // the detected cards or the chosen one
        libraries = 0x002, // the ticked libraries
        phase = 0x004,
        files = 0x008,     // the scanned files or the folders the scan could not read
        needed = 0x010,    // the needed files, or whether they are being worked out
        selection = 0x020, // the ticked files
        progress = 0x040,  // progress text, fraction, run total
        run = 0x080,       // paused
        outcome = 0x100,   // last outcome
        view = 0x200,      // view mode, the typed camera name
        history = 0x400,   // sessions, or whether the history could be read
        error = 0x800,
        imported = 0x1000, // the files the run has placed (apart from progress: ticks come far more often)
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // Where the import stands; shared by the import screens and the tray item.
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
    using DetectedSource = MountedCards::Card;

    // Layout of the import review; raw values "Grid", "List".
    enum class ViewMode { grid, list };

    // Scanned files without a camera that share one file-name pattern.
    struct UnknownCameraGroup {
        CameraPattern pattern;
        ScannedFile sample;
        int count = 0;
        const std::string& id() const { return pattern.prefix; }
    };

    // The scanned files as published: one immutable list shared by every reader, so a view keeps
    // it without copying a file.
    using Files = std::shared_ptr<const std::vector<ScannedFile>>;

    // One capture day of the import review: positions into the scanned files it was made from.
    struct DayGroup {
        Date id{}; // local start of the day
        std::vector<std::size_t> files;
    };
    // The review's days, newest first, with the file list they index.
    struct DayGroups {
        Files files;
        std::vector<DayGroup> days;
        const ScannedFile& file(const DayGroup& day, std::size_t i) const { return (*files)[day.files[i]]; }
    };

    // What the last import run did.
    using ImportOutcome = vesk::ImportOutcome;

    // The facts of a run that ended with a result, for the diagnostics report.
    struct RunFacts {
        std::int64_t copied = 0;
        std::int64_t drives = 0;
        std::int64_t seconds = 0;
        bool verified = false;
        std::vector<std::filesystem::path> roots; // the libraries it wrote to
    };

    CardImport(Context& context, Services& services, JobRunner& jobs, QObject* parent = nullptr);
    ~CardImport() override;

    // ---- State --------------------------------------------------------------------------------
    const MountedCards& cards() const { return *cards_; }
    const std::vector<DetectedSource>& sources() const { return cards_->cards(); }
    const std::optional<std::string>& selectedSourceID() const { return cards_->chosenID(); }
    std::optional<DetectedSource> selectedSource() const { return cards_->chosen(); }
    // The ticked libraries; selectedDestinations() are those of them that are mounted.
    const std::set<Uuid>& selectedDestinationIDs() const { return selectedDestinationIDs_; }
    std::vector<Destination> selectedDestinations() const;
    const Phase& phase() const { return phase_; }
    bool importing() const { return phase_.kind == Phase::Kind::importing; }
    const std::vector<ScannedFile>& scannedFiles() const { return *files_; }
    // The same list, shared.
    const Files& scannedFilesShared() const { return files_; }
    const std::vector<std::filesystem::path>& scanUnreadableFolders() const { return scanUnreadableFolders_; }
    const std::set<std::string>& neededIDs() const { return neededIDs_; }
    const std::set<std::string>& selectedIDs() const { return selectedIDs_; }
    const std::set<std::string>& importedIDs() const { return importedIDs_; }
    // True while a needed-file check runs; neededIDs then still answer the previous request.
    bool neededChecking() const { return neededChecking_; }
    int importTotal() const { return importTotal_; }
    const ViewMode& viewMode() const { return viewMode_; }
    const std::string& progressText() const { return progressText_; }
    double fractionComplete() const { return fractionComplete_; }
    bool paused() const { return paused_; }
    // The name typed for a card no profile knows.
    const std::string& unknownCameraName() const { return unknownCameraName_; }
    const std::optional<ImportOutcome>& lastImportOutcome() const { return lastImportOutcome_; }
    // Whether the running (or last) import verifies each copy; fixed when it started and
    // published with the phase, so a screen opened mid-run shows the run's mode, not the switch.
    bool importVerifies() const { return importVerifies_; }
    // Why the last scan, import start or run, or eject of a card failed; none after a new scan,
    // import or eject starts. The import screens show it.
    const std::optional<std::string>& error() const { return error_; }
    const std::vector<ImportSessionRecord>& sessions() const { return sessions_; }
    // The last history read failed (the screen then says so instead of "No imports yet.").
    bool historyReadFailed() const { return historyReadFailed_; }
    // The library roots a running import writes (empty while none runs).
    const std::vector<std::filesystem::path>& busyRoots() const { return busyRoots_; }
    // Folders opened through a granted card access.
    const std::vector<std::filesystem::path>& accessedFolders() const { return cards_->accessedFolders(); }

    std::vector<ScannedFile> filesNeedingImport() const;
    std::vector<ScannedFile> filesToImport() const;
    // The review's list and days; cached until the files or the needed set change. Shared, so a
    // view keeps what it shows without copying it.
    std::vector<ScannedFile> displayFiles() const;
    std::shared_ptr<const DayGroups> displayGroups() const;
    std::vector<UnknownCameraGroup> unknownCameraGroups() const;
    // The card key under which a card's bookmark is stored: its volume UUID, else its name.
    std::string cardKey(const VolumeLister::Volume& volume) const { return cards_->cardKey(volume); }

    // ---- Operations ---------------------------------------------------------------------------
    // Finds the mounted cards again and keeps the chosen one when it is still there.
    void refreshSources();
    // Choosing another card drops the scan of the one before.
    void chooseSource(std::optional<std::string> id);
    void grantCardAccess(const DetectedSource& source);
    void eject(const DetectedSource& source);
    void chooseLibraries(std::set<Uuid> ids);
    void tickLibrary(const Uuid& id, bool ticked);
    void chooseViewMode(ViewMode mode);
    void typeUnknownCameraName(std::string name);
    // Chooses the card and scans it.
    void start(const DetectedSource& source);
    void scan();
    // Stops the running card scan; the review goes back to idle when the scan has stopped.
    void cancelScan();
    void autoScanIfNeeded();
    void toggleSelection(const ScannedFile& file);
    // Ticks every needed file, or none.
    void selectAllNeeded();
    void selectNone();
    // Works out again which scanned files the ticked, mounted libraries lack, on the job runtime
    // (a stat per file and library); the newest request wins and older answers are dropped.
    // Without files or libraries the answer (none) is published at once.
    void recomputeNeeded();
    // The finished view goes back to idle.
    void dismissFinished();
    // Refuses to start ("Source changed since the scan: <card>") and drops the scan when the card's
    // volume is not the one scanned; each file whose size or modification time is no longer the
    // scanned one fails in the run.
    void runImport();
    void pause();
    void resume();
    void cancel();
    // Camera naming.
    void overrideCamera(const ScannedFile& file, const std::optional<CameraProfile>& profile);
    void reidentifyScannedFiles();
    void resolveCameraModels();
    // Reloads the newest 50 sessions from the database. A preview keeps its fixture, a model
    // without a database keeps its list; a failed read gives the empty list and sets the flag.
    void reloadSessions();
    // The same read on the low-priority pool, published when done; a newer reload wins.
    void reloadSessionsInBackground();
    // Stops every job for good (quit).
    void shutDown();

    // ---- Demo data and screen tests: state shown without a job behind it ---------------------
    void seedSources(std::vector<DetectedSource> sources);
    void seedFiles(std::vector<ScannedFile> files);
    void seedPhase(Phase phase);
    void seedNeeded(std::set<std::string> needed, std::set<std::string> selected);
    struct RunSeed {
        double fraction = 0;
        int total = 0;
        std::set<std::string> imported = {};
        bool paused = false;
        std::string text = {};
        bool control = false; // with a pause controller, as a run has
    };
    void seedRun(const RunSeed& run);
    // One progress report of a run, as the engine's channels deliver it (benchmarks).
    void seedProgress(double fraction);
    void seedImported(const std::vector<std::string>& ids);
    void seedSessions(std::vector<ImportSessionRecord> sessions);
    void seedOutcome(std::optional<ImportOutcome> outcome);

    // Test seams.
    const JobHandle& scanTask() const { return scanTask_; }
    const JobHandle& importTask() const { return importTask_; }
    const std::shared_ptr<PauseController>& control() const { return control_; }
    // The newest needed-file check's job (null before the first).
    const JobHandle& neededTask() const { return neededTask_; }
    // Counts needed-file requests.
    int neededRequests() const { return neededRequests_; }
    // The last report written; none when none was written.
    const std::optional<std::filesystem::path>& lastReportFile() const { return lastReportFile_; }

Q_SIGNALS:
    void changed(vesk::CardImport::Changes what);
    // A scan ended with its files (not sent for a cancelled or failed one).
    void scanFinished();
    // A run started.
    void started();
    // The running import's progress, at most ten times a second.
    void progress(std::int64_t bytesDone, std::int64_t totalBytes);
    // A run ended with a result, cancelled or not.
    void finished(const vesk::CardImport::ImportOutcome& outcome, const vesk::CardImport::RunFacts& facts);
    // A run ended without a result (the error is in error()).
    void failed();
    // resume() was called: the speed is measured afresh.
    void resumed();

private:
    class CardsContext;
    // The card a scan read: its id and volume identity when the scan started.
    struct ScanOrigin {
        std::string cardID;
        std::string identity;
    };

    void setPhase(Phase value);
    void setFiles(std::vector<ScannedFile> value);
    void setScanUnreadableFolders(std::vector<std::filesystem::path> value);
    void setNeeded(std::set<std::string> needed, std::set<std::string> selected);
    void setNeededChecking(bool value);
    void setSelectedIDs(std::set<std::string> value);
    void setImportedIDs(std::set<std::string> value);
    void addImported(const std::vector<std::string>& ids);
    void setProgressText(std::string value);
    void setFraction(double value);
    void setPaused(bool value);
    void setLastOutcome(std::optional<ImportOutcome> value);
    void setError(std::optional<std::string> value);
    void setSessions(std::vector<ImportSessionRecord> value, bool failed);
    // Publishes a needed-file check's answer unless a newer check was asked for since.
    void applyNeeded(std::uint64_t generation, std::set<std::string> needed);
    // Drops the scan unless the chosen card is still the volume it read (not while importing: the
    // run fails the files it cannot read as scanned).
    void checkScanOrigin();
    // Forgets the scan, what was worked out from it and the thumbnails; a scan still running is
    // stopped and the review goes back to idle.
    void dropScan();
    void ejectAttempt(const std::filesystem::path& volume, int attempt);
    std::optional<CameraProfile> resolveCamera(const DetectedSource& source);
    std::vector<ScannedFile> sidecarRiders(const std::vector<ScannedFile>& files) const;
    // Indices into the scanned files in the review's order (displayFiles).
    std::vector<std::size_t> displayOrder() const;
    void invalidateDisplayCache();
    // Publishes the importing phase and starts the run; runImport has checked that it may start.
    void startRun(const DetectedSource& source, const std::vector<Destination>& destinations, ImportDatabase& database);
    // The run of the ticked files into the given libraries, with their riders; resolves the camera.
    ImportRun::Plan planRun(const DetectedSource& source, const std::vector<Destination>& destinations);
    void runFinished(const ImportRun::Result& result);
    void runFailed(const std::string& error);
    void endRun();

    Context& context_;
    Services& services_;
    JobRunner& jobs_;

    std::unique_ptr<CardsContext> cardsContext_;
    std::unique_ptr<MountedCards> cards_;
    std::optional<ScanOrigin> scanOrigin_; // none before a scan and after its files were dropped
    std::set<Uuid> selectedDestinationIDs_;
    Phase phase_;
    Files files_ = std::make_shared<const std::vector<ScannedFile>>();
    std::vector<std::filesystem::path> scanUnreadableFolders_;
    std::set<std::string> neededIDs_;
    std::set<std::string> selectedIDs_;
    std::set<std::string> importedIDs_;
    bool neededChecking_ = false;
    int importTotal_ = 0;
    ViewMode viewMode_ = ViewMode::grid;
    std::string progressText_;
    double fractionComplete_ = 0.0;
    bool paused_ = false;
    std::string unknownCameraName_;
    std::optional<ImportOutcome> lastImportOutcome_;
    bool importVerifies_ = true;
    std::optional<std::string> error_;
    std::vector<ImportSessionRecord> sessions_;
    bool historyReadFailed_ = false;
    std::vector<std::filesystem::path> busyRoots_;

    JobHandle scanTask_;
    JobHandle importTask_;
    std::shared_ptr<PauseController> control_;
    JobHandle neededTask_;
    Generation neededGeneration_; // only the newest needed-file check's answer applies
    Generation sessionsGeneration_;
    Generation scanGeneration_; // only the newest scan's reports apply
    QPointer<ImportRun> run_; // the running import; none between runs
    std::optional<std::string> importSourceID_; // the card the running import reads
    std::optional<std::filesystem::path> lastReportFile_;
    int neededRequests_ = 0;
    mutable std::shared_ptr<const DayGroups> displayGroupsCache_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CardImport::Changes)

} // namespace vesk
