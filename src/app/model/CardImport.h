#pragma once
// The card-import workflow's model: the mounted camera cards and the chosen one (MountedCards, which
// it owns), the scan of that card, which scanned files the ticked libraries still lack (NeededCheck)
// and which of them the user keeps ticked, the review's order (ReviewOrder), the import run with its
// progress, pause and report (ImportRun), what the last run did, and the workflow's own error as a
// kind and the system's detail (the screens word it). Camera naming (CameraNaming) and the import
// history (ImportHistory) are models of their own.
// Fields change only through the operations below. Each operation, and each job result taken in on
// the GUI thread, publishes what it changed with one changed(flags) when it ends (ChangePublisher),
// every field already final; what happened goes out with the event signals. FileScanner and
// ImportEngine do the work on worker threads.
// A scan belongs to the card volume it read: when that card leaves, another volume appears at its
// path or another card is chosen, the scan and all that was worked out from it are dropped. The
// finished view belongs to the card its run read: it goes when another card is at that card's path,
// or when the card leaves after a safe run; after a run that was not safe it stays until dismissed.
#include "app/model/CardEject.h"
#include "app/model/CardScan.h"
#include "app/model/ChangePublisher.h"
#include "app/model/ImportError.h"
#include "app/model/ImportRun.h"
#include "app/model/JobRunner.h"
#include "app/model/LibraryContext.h"
#include "app/model/MountedCards.h"
#include "app/model/NeededCheck.h"
#include "core/base/Date.h"
#include "core/base/Uuid.h"
#include "core/platform/VolumeLister.h"
#include "core/records/CameraProfile.h"
#include "core/records/Destination.h"
#include "core/records/ReviewOrder.h"
#include "core/records/RiderPlacement.h"
#include "core/records/ScannedFile.h"
#include "core/records/StaysOnCard.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vesk {

class Clock;
class DiagnosticsLog;
class ImportDatabase;
struct LocalStore;
class PauseController;
struct PathTemplate;
class Services;
class Telemetry;
class VolumeIdentity;

class CardImport final : public QObject {
    Q_OBJECT

public:
    // What the workflow needs from the rest of the application besides what every library workflow
    // and the cards it owns read (the camera profiles, the mount table, the card bookmarks, the
    // usage counts and the diagnostics log), given by the root model.
    class Context : public LibraryContext, public MountedCards::Context {
    public:
        using LibraryContext::previewMode; // one answer for both
        // The drive a library lies on; libraries with equal texts share one drive.
        virtual std::string volumeKey(const Destination& library) const = 0;
        // The camera a run from source files under (camera naming); needed are the files it may copy.
        virtual std::optional<CameraProfile> resolveCamera(const MountedCards::Card& source,
                                                           const std::vector<ScannedFile>& needed) = 0;
        // The copy-mode switch: true copies without SHA-256 verification.
        virtual bool fastCopy() const = 0;
        // None when the database could not be opened; then databaseError says why.
        virtual ImportDatabase* database() const = 0;
        virtual std::optional<std::string> databaseError() const = 0;
    };

    // What changed with one changed() signal.
    enum class Change {
        sources = 0x001,   // the detected cards or the chosen one
        libraries = 0x002, // the ticked libraries
        phase = 0x004,
        files = 0x008,     // the scanned files, the folders the scan could not read, the files it passed by
        needed = 0x010,    // the needed files, or whether they are being worked out
        selection = 0x020, // the ticked files
        progress = 0x040,  // the scan's found-file count, fraction, run total
        run = 0x080,       // paused
        outcome = 0x100,   // last outcome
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

    // The scanned files as published: one immutable list shared by every reader, so a view keeps
    // it without copying a file.
    using Files = std::shared_ptr<const std::vector<ScannedFile>>;

    // One capture day of the import review: positions into the scanned files it was made from.
    using DayGroup = ReviewDay;
    // The review's days, newest first, with the file list they index.
    struct DayGroups {
        Files files;
        std::vector<DayGroup> days;
        const ScannedFile& file(const DayGroup& day, std::size_t i) const { return (*files)[day.files[i]]; }
    };

    using Error = ImportError;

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
    // What an import of the ticked files would leave on the scanned card alone: the new files left
    // unticked, and the files no import takes (StaysOnCard). Follows files, needed and selection.
    const StaysOnCard& staysOnCard() const;
    const std::set<std::string>& neededIDs() const { return neededIDs_; }
    const std::set<std::string>& selectedIDs() const { return selectedIDs_; }
    const std::set<std::string>& importedIDs() const { return importedIDs_; }
    // True while a needed-file check runs; neededIDs then still answer the previous request.
    bool neededChecking() const { return neededChecking_; }
    // The files the running import brings in: those ticked.
    int importTotal() const { return importTotal_; }
    // The files the running import reads, sidecars not counted: the ticked ones, and those the
    // review took for already there that it proves there by content, after the ticked ones.
    int importReadTotal() const { return std::max(importTotal_, importReadTotal_); }
    // Of the running import, the part done of the files it brings in (ImportRun::BroughtShare),
    // 0 to 1; fractionComplete is of all it reads.
    double broughtFraction() const { return broughtFraction_; }
    // The capture day (local start) of the newest file the last import placed; none before one.
    const std::optional<Date>& importedDay() const { return importedDay_; }
    // The files the running scan has found so far; none before its first report and after it ended.
    const std::optional<int>& scanFound() const { return scanFound_; }
    double fractionComplete() const { return fractionComplete_; }
    // While the running import reads its copies back by name (a drive that publishes over
    // reservations), the files checked of those to check; 0 of 0 otherwise.
    struct ReadBacks {
        std::int64_t checked = 0;
        std::int64_t toCheck = 0;
        friend bool operator==(const ReadBacks&, const ReadBacks&) = default;
    };
    const ReadBacks& readBacks() const { return readBacks_; }
    bool paused() const { return paused_; }
    const std::optional<ImportOutcome>& lastImportOutcome() const { return lastImportOutcome_; }
    // Whether the running (or last) import verifies each copy; fixed when it started and
    // published with the phase, so a screen opened mid-run shows the run's mode, not the switch.
    bool importVerifies() const { return importVerifies_; }
    // Why the last scan, import start or run, or eject of a card failed; none after a new scan,
    // import or eject starts. The import screens show it.
    const std::optional<Error>& error() const { return error_; }
    // The library roots a running import writes (empty while none runs).
    const std::vector<std::filesystem::path>& busyRoots() const { return busyRoots_; }
    // Folders opened through a granted card access.
    const std::vector<std::filesystem::path>& accessedFolders() const { return cards_->accessedFolders(); }

    std::vector<ScannedFile> filesNeedingImport() const;
    // The ticked needed files, in scan order; kept until the files, needed set or selection change.
    const std::vector<ScannedFile>& filesToImport() const;
    // The review's list and days; cached until the files or the needed set change. Shared, so a
    // view keeps what it shows without copying it.
    std::vector<ScannedFile> displayFiles() const;
    std::shared_ptr<const DayGroups> displayGroups() const;
    // Which scan the files come from: every scan, and every drop of one, gives a new number.
    std::uint64_t scanNumber() const { return scan_.number(); }
    // The card the finished view belongs to, while it is mounted: the card the run read (the chosen
    // card for a finished phase seeded without a run). None when that card has left; a view that is
    // not safe then stays without its Eject button until it is dismissed.
    std::optional<DetectedSource> finishedCard() const;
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
    // The finished view goes back to idle. Cards coming and going dismiss it only when its own card
    // leaves (a view that is not safe stays) or another card is mounted at that card's place.
    void dismissFinished();
    // Refuses to start (Error::Kind::sourceChanged) and drops the scan when the card's volume is
    // not the one scanned; each file whose size or modification time is no longer the
    // scanned one fails in the run.
    void runImport();
    void pause();
    void resume();
    void cancel();
    // The scan's files with other cameras (camera naming); the needed files are worked out again.
    void replaceFiles(std::vector<ScannedFile> files);
    // Stops every job for good (quit).
    void shutDown();

    // ---- Demo data and screen tests: state shown without a job behind it ---------------------
    void seedSources(std::vector<DetectedSource> sources);
    void seedFiles(std::vector<ScannedFile> files);
    // Files the scan passed by (camera kinds outside the media table, files outside DCIM).
    void seedPassedBy(std::vector<std::filesystem::path> passedBy);
    void seedPhase(Phase phase);
    void seedNeeded(std::set<std::string> needed, std::set<std::string> selected);
    struct RunSeed {
        double fraction = 0;
        int total = 0;
        std::set<std::string> imported = {};
        bool paused = false;
        std::optional<int> scanFound = {};
        bool control = false; // with a pause controller, as a run has
    };
    void seedRun(const RunSeed& run);
    // One progress report of a run, as the engine's channels deliver it (benchmarks); the part
    // brought is the fraction unless given.
    void seedProgress(double fraction, std::optional<double> brought = std::nullopt);
    void seedImported(const std::vector<std::string>& ids);
    void seedOutcome(std::optional<ImportOutcome> outcome);

    // Test seams.
    const JobHandle& scanTask() const { return scan_.task(); }
    const JobHandle& importTask() const { return importTask_; }
    const std::shared_ptr<PauseController>& control() const { return control_; }
    // The newest needed-file check's job (null before the first).
    const JobHandle& neededTask() const { return neededCheck_.task(); }
    // Counts needed-file requests.
    int neededRequests() const { return neededCheck_.requests(); }
    // The last report written; none when none was written.
    const std::optional<std::filesystem::path>& lastReportFile() const { return lastReportFile_; }

Q_SIGNALS:
    void changed(vesk::CardImport::Changes what);
    // A scan ended with its files (not sent for a cancelled or failed one); the camera models of
    // its files are read then.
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
    // The card a scan read: its id and volume identity when the scan started.
    struct ScanOrigin {
        std::string cardID;
        std::string identity;
        std::optional<dev_t> device; // of the card's folder when it was scanned
    };

    void setPhase(Phase value)
    {
        if (value.kind != Phase::Kind::finished) finishedCard_.reset();
        changes_.store(phase_, std::move(value), Change::phase);
    }
    void setFiles(std::vector<ScannedFile> value);
    void setScanUnreadableFolders(std::vector<std::filesystem::path> value)
    { changes_.store(scanUnreadableFolders_, std::move(value), Change::files); }
    void setPassedBy(std::vector<std::filesystem::path> value);
    void setNeeded(std::set<std::string> needed, std::set<std::string> selected);
    void setNeededChecking(bool value);
    void setSelectedIDs(std::set<std::string> value);
    void setImportedIDs(std::set<std::string> value)
    { changes_.store(importedIDs_, std::move(value), Change::imported); }
    void addImported(const std::vector<std::string>& ids);
    void setScanFound(std::optional<int> value) { changes_.store(scanFound_, std::move(value), Change::progress); }
    void setFraction(double value) { changes_.store(fractionComplete_, value, Change::progress); }
    void setBrought(double value) { changes_.store(broughtFraction_, value, Change::progress); }
    void setReadBacks(ReadBacks value) { changes_.store(readBacks_, value, Change::progress); }
    void setPaused(bool value) { changes_.store(paused_, value, Change::run); }
    void setLastOutcome(std::optional<ImportOutcome> value)
    { changes_.store(lastImportOutcome_, std::move(value), Change::outcome); }
    void setError(std::optional<Error> value) { changes_.store(error_, std::move(value), Change::error); }
    // Takes in a needed-file check's answer.
    void applyNeeded(std::set<std::string> needed);
    // Drops the scan unless the chosen card is still the volume it read (not while importing: the
    // run fails the files it cannot read as scanned).
    void checkScanOrigin();
    // Dismisses the finished view when its card has left (unless the view is not safe) or another
    // card is at its place.
    void checkFinishedCard();
    // Forgets the scan, what was worked out from it and the thumbnails; a scan still running is
    // stopped and the review goes back to idle.
    void dropScan();
    void invalidateDisplayCache();
    // Why a run may not start now; none when it may.
    std::optional<Error> runRefusal(const std::vector<Destination>& destinations);
    // Publishes the importing phase and starts the run; runImport has checked that it may start.
    void startRun(const DetectedSource& source, const std::vector<Destination>& destinations, ImportDatabase& database);
    // The run of files (the ticked ones) into the given libraries, with their riders; resolves the camera.
    ImportRun::Plan planRun(const DetectedSource& source, const std::vector<Destination>& destinations,
                            const std::vector<ScannedFile>& files);
    void runFinished(const ImportRun::Result& result);
    void runFailed(const std::string& error);
    void endRun();

    Context& context_;
    Services& services_;
    JobRunner& jobs_;

    std::unique_ptr<MountedCards> cards_;
    std::optional<ScanOrigin> scanOrigin_; // none before a scan and after its files were dropped
    std::optional<ScanOrigin> runCard_;      // the card the running import reads, as scanned
    std::optional<ScanOrigin> finishedCard_; // the card of the finished view; none for other phases
    std::set<Uuid> selectedDestinationIDs_;
    Phase phase_;
    Files files_ = std::make_shared<const std::vector<ScannedFile>>();
    std::vector<std::filesystem::path> scanUnreadableFolders_;
    std::vector<std::filesystem::path> passedBy_; // the files the scan passed by
    RiderIndex riders_; // of files_, made once per scan: every tick asks which sidecars ride
    mutable std::optional<StaysOnCard> staysCache_;
    // Per scanned file whether it is needed; follows files and needed.
    const std::vector<bool>& neededMask() const;
    mutable std::optional<std::vector<bool>> neededMask_;
    // The ticked needed files (positions in files_ and the files); follows the selection too.
    struct Ticked {
        std::vector<std::size_t> positions;
        std::vector<ScannedFile> files;
    };
    const Ticked& ticked() const;
    mutable std::optional<Ticked> tickedCache_;
    std::set<std::string> neededIDs_;
    std::set<std::string> selectedIDs_;
    std::set<std::string> importedIDs_;
    bool neededChecking_ = false;
    int importTotal_ = 0;
    int importReadTotal_ = 0;
    std::optional<Date> importedDay_;
    std::optional<int> scanFound_;
    double fractionComplete_ = 0.0;
    double broughtFraction_ = 0.0;
    ReadBacks readBacks_;
    bool paused_ = false;
    std::optional<ImportOutcome> lastImportOutcome_;
    bool importVerifies_ = true;
    std::optional<Error> error_;
    std::vector<std::filesystem::path> busyRoots_;

    JobHandle importTask_;
    std::shared_ptr<PauseController> control_;
    NeededCheck neededCheck_{jobs_, this};
    CardScan scan_{jobs_, this}; // only the newest scan's reports apply
    CardEject eject_{services_, this};
    QPointer<ImportRun> run_; // the running import; none between runs
    std::optional<std::string> importSourceID_; // the card the running import reads
    std::optional<std::filesystem::path> lastReportFile_;
    mutable std::shared_ptr<const DayGroups> displayGroupsCache_;
    ChangePublisher<Changes> changes_{[this](Changes what) { Q_EMIT changed(what); }};
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CardImport::Changes)

} // namespace vesk
