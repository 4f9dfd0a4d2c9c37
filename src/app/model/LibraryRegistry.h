#pragma once
// The libraries and the configuration that holds them: the stored configuration and saving it,
// adding, renaming, removing and re-registering libraries, which of them are mounted, their
// statistics from the day index and backup protection from the per-file index, the user-named
// camera profiles, each library's settings file (sidecar), and the drives offered for a first
// library. Fields change only through the operations below; the changes of one operation are
// published with one changed(flags), and what happened with the event signals. A failed
// configuration save is the registry's own error.
#include "app/model/ChangePublisher.h"
#include "app/model/DatabaseContext.h"
#include "app/model/JobRunner.h"
#include "core/base/Date.h"
#include "core/base/Uuid.h"
#include "core/media/CameraIdentifier.h"
#include "core/platform/FileSystem.h"
#include "core/platform/VolumeIdentity.h"
#include "core/records/CameraProfile.h"
#include "core/records/Destination.h"
#include "core/records/ProtectionSummary.h"
#include "core/store/AppConfig.h"
#include "core/store/LibrarySidecar.h"
#include "core/store/LocalStore.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk {

class LibraryAccess;
class Services;
class SidecarWriter;
struct LibraryEvent;

class LibraryRegistry final : public QObject {
    Q_OBJECT

public:
    // What the registry needs from the rest of the application besides the database, given by the
    // root model.
    class Context : public DatabaseContext {
    public:
        // The mount table as last read, and reading it again.
        virtual const VolumeIdentity& volumes() const = 0;
        virtual void readVolumes() = 0;
        // The bookmark store that keeps each library's bookmark, and writing it.
        virtual const LocalStore& local() const = 0;
        virtual LocalStore& local() = 0;
        virtual void saveLocal() = 0;
        // The calendar's events: every sidecar carries them.
        virtual const std::vector<LibraryEvent>& events() const = 0;
        // False while the events could not be read (sidecars then keep the events they hold).
        virtual bool eventsKnown() const = 0;
        // The events were added to in the database: read them again.
        virtual void reloadEvents() = 0;
        // Whether a mounted volume is a camera card (never offered as a library drive).
        virtual bool isCard(const std::filesystem::path& volume) const = 0;
        // How many media files of the library its last stored index walk could not read.
        virtual std::int64_t unreadableFiles(const Destination& library) const = 0;
        // Why the library's last index walk failed; none when it succeeded or none has ended.
        virtual std::optional<std::string> indexFailure(const Destination& library) const = 0;
    };

    // What changed with one changed() signal.
    enum class Change {
        config = 0x01,       // the configuration: libraries, layout, camera profiles
        libraries = 0x20,    // with config: a library was added or removed, or found at another path
        stats = 0x02,        // library statistics
        protection = 0x40,   // the protection summary, counted in the background
        availability = 0x04, // the libraries known to be mounted (sent on every volume change)
        sidecars = 0x08,     // a sidecar write failed or succeeded again
        error = 0x10,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // Totals of one library from its day index.
    struct LibraryStat {
        std::int64_t fileCount = 0;
        std::int64_t totalBytes = 0;
        std::optional<YearRange> yearSpan; // none when nothing is indexed
        // Media files the last index walk found but could not read (they are not counted above).
        std::int64_t unreadableFiles = 0;
        friend bool operator==(const LibraryStat&, const LibraryStat&) = default;
    };

    // Backup coverage for Home, counted per file over every library's stored index.
    using ProtectionSummary = vesk::ProtectionSummary;

    // A drive the first-run setup offers for the first library.
    struct LibraryDriveChoice {
        std::string id; // the path, or a short key for the preview's sample drives
        std::string name;
        std::filesystem::path path;
        std::int64_t availableBytes = 0;
        std::int64_t totalBytes = 0;
    };
    using Capacities = std::vector<std::optional<fs::VolumeCapacity>>;

    LibraryRegistry(Context& context, Services& services, JobRunner& jobs, QObject* parent = nullptr);
    ~LibraryRegistry() override;

    // ---- State --------------------------------------------------------------------------------
    const AppConfig& config() const { return config_; }
    // Why the last configuration save failed; none after a save.
    const std::optional<ConfigSaveError>& error() const { return error_; }
    // Why the last folder chosen in addLibrary was not added (published as Change::error); none
    // after a library was added or removed, or a choice was cancelled.
    const std::optional<LibraryOverlap>& addRefusal() const { return addRefusal_; }
    const std::map<Uuid, LibraryStat>& libraryStats() const { return libraryStats_; }
    // Indexed files of a library from its stats (0 when unknown).
    std::int64_t indexedFileCount(const Uuid& library) const;
    // As the last finished count found it; worked out again in the background after each stats
    // refresh (published as Change::protection when it lands).
    const std::optional<ProtectionSummary>& protection() const { return protection_; }
    // While a mounted library's index has never been walked (just added, or its folder times
    // dropped by a job that moved its files and not walked since): how many of the mounted
    // libraries have one. No protection figure stands meanwhile. Lands with protection().
    // The libraries among those whose last walk failed are named (unread): no walk is coming
    // for them until the user refreshes or a job writes there, so Home waits for none.
    struct IndexBuild {
        int walked = 0;
        int mounted = 0;
        std::vector<std::string> unread;
        friend bool operator==(const IndexBuild&, const IndexBuild&) = default;
    };
    const std::optional<IndexBuild>& indexBuild() const { return indexBuild_; }
    // The mounted libraries for the walk at start-up: those whose index has never been walked
    // first (Home waits for them), then the others.
    std::vector<std::filesystem::path> mountedForLaunchWalk() const;
    // False while a count asked for has not landed yet (for tests and benchmarks).
    bool protectionCurrent() const { return protectionLanded_ == protectionGeneration_.current(); }
    // The libraries found mounted at start-up or the last volume change.
    const std::set<Uuid>& knownAvailableLibraries() const { return knownAvailable_; }
    // A library counts as available when its folder is a directory on the volume it was added on.
    bool isAvailable(const Destination& destination) const;
    // The same test for another thread, made each time it is called with the mount table read
    // afresh.
    std::function<bool()> mountCheck(const Destination& destination) const;
    // The drive a library lies on: for a mounted library the drive holding its folder now (its
    // UUID, else its device number), for an offline one the volume recorded when it was added (its
    // UUID, else the mount point it was found under); libraries with equal texts share one drive.
    std::string volumeKey(const Destination& destination) const;
    // What a library's drive keeps: its drive's facts now when it is mounted, else those recorded
    // when it was last mounted; none when unknown (never mounted since they were kept, a preview).
    std::optional<DriveFacts> driveFacts(const Destination& destination) const;
    // How many distinct drives hold these libraries.
    int driveCount(const std::vector<Destination>& libraries) const;
    // Where a screen shows the library's folder: its path, or for a preview's sample library the
    // place seeded for it.
    std::string shownPath(const Destination& destination) const;
    // Why the last write of this library's settings file failed; none after a successful write.
    std::optional<std::string> sidecarError(const Uuid& library) const;
    // Built-in and user-named camera profiles.
    std::vector<CameraProfile> allCameraProfiles() const;
    // The display names of all profiles, each once, in profile order.
    std::vector<std::string> existingCameraNames() const;
    // The mounted volumes that are no camera card, in mount order, then this computer's home
    // folder with the sizes measureHomeDrive last found; in preview mode only the seeded drives.
    std::vector<LibraryDriveChoice> libraryDriveChoices() const;

    // ---- Operations ---------------------------------------------------------------------------
    // Reads the stored configuration (start-up: an initial value, so nothing is signalled).
    void load();
    // Writes the configuration (not in preview mode); a failure sets the error.
    void saveConfig();
    // Asks for a folder and adds it as a library (its sidecar's name, years, cameras and events
    // come along; a copy of a configured library, its sidecar naming that library, is named after
    // its own drive and folder and gets an identity of its own); false when none was chosen, or when the folder is a configured library's, lies
    // inside one or holds one, or lies on a camera card (addRefusal() then names that library or
    // card). A folder without a sidecar records newLayout when one is given (its files are laid
    // out in it from now on); one with a sidecar keeps the layout that records.
    bool addLibrary(const std::optional<std::filesystem::path>& directoryHint = std::nullopt,
                    const std::optional<YearRange>& yearRange = std::nullopt,
                    const std::optional<PathTemplate>& newLayout = std::nullopt);
    void updateDestination(const Destination& destination);
    // One field of the current record of the library with this id (nothing when none has it),
    // then the configuration is saved and the sidecars written. The rest of the record, such as a
    // path that registration re-pointed meanwhile, stays as it is now.
    void renameLibrary(const Uuid& id, const std::string& name);
    void setLibraryYearRange(const Uuid& id, const std::optional<YearRange>& range);
    void removeDestination(const Destination& destination);
    // Opens every library's folder from its bookmark and follows a library found at another path.
    void registerLibraries();
    // Stores a layout, saves, writes the sidecars: every mounted library's sidecar takes a new
    // layout except those whose files are about to move (moving: library id -> the layout its
    // files lie in), which keep recording that until recordLayout says they moved. The layout
    // stored again (finishing a change for libraries behind) is taken only by the libraries of
    // that change (changing); every other keeps what it records, so one that the change did not
    // take (its sidecar unread when it was asked for) stays behind and is offered again.
    void setPathTemplate(const PathTemplate& pathTemplate, const std::map<Uuid, PathTemplate>& moving = {},
                         const std::set<Uuid>& changing = {});
    // This library's files now lie in the layout: its sidecar records it (when it is mounted).
    void recordLayout(const Uuid& library, const PathTemplate& layout);
    // After the mount table was read again: libraries registered again, stats reloaded, and the
    // known mounted set updated. Returns the folders of libraries that became mounted.
    std::vector<std::filesystem::path> volumesChanged();
    // Takes the libraries mounted now as the known set (start-up).
    void recordAvailability();
    void refreshLibraryStats();
    // Writes every mounted library's sidecar; each keeps the layout it records (its files may
    // still lie in an earlier one). Only a layout change or recordLayout gives it another.
    void writeSidecars();
    // The layout a library's sidecar records (the one its files were last laid out in); none
    // without a readable sidecar. Reads the small file on the drive.
    std::optional<PathTemplate> recordedLayout(const Destination& destination) const;
    // The layout a library's files lie in (the recorded one, else the configuration's), read on
    // the calling thread each time the result is called.
    std::function<PathTemplate()> layoutReader(const Destination& destination) const;
    // Waits until every sidecar write requested so far is on disk (for tests and benchmarks).
    void waitForSidecarWrites();
    std::int64_t sidecarWritesDone() const;
    // Names the camera of files with this pattern (a typed name); saves, writes sidecars.
    void assignCamera(const std::string& name, const CameraPattern& pattern);
    // Removes a user-named camera; saves and writes sidecars. False when no such camera exists.
    bool removeCustomCamera(const std::string& id);
    // Adds a profile unless one with its id exists; saves and writes sidecars. False when known.
    bool addCameraProfile(const CameraProfile& profile);
    // Merges preferences made on another machine: cameras not known here are added; the layout is
    // taken only while no library exists. Saves; never counts as a local edit.
    void applyRemotePrefs(const std::optional<std::vector<CameraProfile>>& profiles,
                          const std::optional<PathTemplate>& pathTemplate);
    // Reads the capacity of the volume of each folder on a background thread (statvfs of an
    // offline network mount can block) and calls done on the GUI thread with one entry per
    // folder, in order (none when it cannot be read), unless receiver is gone by then.
    void measureCapacities(std::vector<std::filesystem::path> folders, QObject* receiver,
                           std::function<void(Capacities)> done);
    // Measures the home folder's volume in the background, then calls done on the GUI thread
    // unless receiver is gone by then (nothing to measure in the preview).
    void measureHomeDrive(QObject* receiver, std::function<void()> done);

    // ---- Preview and test seeding (in memory, nothing saved or written) -----------------------
    // A configuration holding just these libraries.
    void seedLibraries(std::vector<Destination> libraries);
    void seedConfig(AppConfig config);
    void seedConfig(const std::function<void(AppConfig&)>& edit);
    void seedStats(std::map<Uuid, LibraryStat> stats, std::optional<ProtectionSummary> protection);
    // The drives a preview offers for a first library, in place of the mounted ones. Read when the
    // setup lists them, like the measured home drive: nothing is published.
    void seedDriveChoices(std::vector<LibraryDriveChoice> choices);
    // Where a preview's sample folders are shown (folder -> a place like a real drive's), so no
    // screen shows the temporary folder that stands in for a drive; the folders stay what the
    // mounted checks look at.
    void seedShownPaths(std::map<std::string, std::string> shown);

    // ---- Pure helpers -------------------------------------------------------------------------
    // A camera profile from a sidecar or the key-value store with a name that is safe as a folder:
    // "/", NUL and control characters become "_"; "", "." and ".." become "Unknown_Camera".
    static CameraProfile cleanedProfile(CameraProfile profile);
    // A sidecar event is taken over only with a "#RRGGBB" colour and an end not before its start.
    static bool isValidEvent(const LibrarySidecar::Event& event);

Q_SIGNALS:
    void changed(vesk::LibraryRegistry::Changes what);
    // A library was added (also to the import's chosen libraries) or removed.
    void libraryAdded(const vesk::Uuid& id);
    void libraryRemoved(const vesk::Uuid& id);
    // A camera was named or removed here: files are identified again.
    void cameraProfilesChanged();
    // The user changed the preferences that follow them between machines (cameras, layout).
    void prefsEdited();

private:
    void assertGuiThread() const;
    void setError(std::optional<ConfigSaveError> value);
    void setAddRefusal(std::optional<LibraryOverlap> value);
    // The configured library the folder is, lies in or holds; none when it overlaps none.
    std::optional<LibraryOverlap> overlapOf(const std::filesystem::path& folder) const;
    // Applies edit to the configured library with this id (nothing when none has it), then saves
    // the configuration and writes the sidecars.
    void editLibrary(const Uuid& id, const std::function<void(Destination&)>& edit);
    void mergeSidecarSettings(const LibrarySidecar& sidecar);
    // Inserts the valid events whose key is not in keys into the database, and adds their keys;
    // returns those it could not insert. Sets inserted when it inserted one.
    std::vector<LibrarySidecar::Event> insertMissingEvents(const std::vector<LibrarySidecar::Event>& events,
                                                           std::set<std::string>& keys, bool& inserted);
    // Takes the events of each mounted library's sidecar that the database lacks into it, once per
    // library root each time its drive comes, before anything writes that sidecar: an empty or
    // lost database never erases the events a drive carries. An event the database deleted is
    // never taken; the roots whose sidecar still carries one are kept for the next write. Nothing
    // while the events are not known.
    void mergeDriveEvents();
    void sidecarWritten(const std::filesystem::path& root, const PathTemplate& layout,
                        const std::optional<std::string>& error);
    // Writes the sidecars of the mounted libraries (only those in give when onlyGiven, and those
    // carrying a deleted event): a root in give records the layout given there, any other keeps
    // the one it records.
    void requestSidecars(const std::map<std::filesystem::path, PathTemplate>& give, bool onlyGiven = false);
    std::set<Uuid> availableNow() const;
    // Counts the protection summary again off the GUI thread from the stored per-file index.
    void refreshProtection();

    Context& context_;
    Services& services_;
    JobRunner& jobs_;
    // Gathers each operation's changes into one changed().
    ChangePublisher<Changes> changes_{[this](Changes what) { Q_EMIT changed(what); }};
    AppConfig config_;
    std::optional<ConfigSaveError> error_;
    std::optional<LibraryOverlap> addRefusal_;
    std::map<Uuid, LibraryStat> libraryStats_;
    std::optional<ProtectionSummary> protection_;
    std::optional<IndexBuild> indexBuild_;
    Generation protectionGeneration_;
    std::uint64_t protectionLanded_ = 0;
    JobHandle protectionTask_;
    std::set<Uuid> knownAvailable_;
    std::optional<fs::VolumeCapacity> homeDrive_; // as measureHomeDrive last found it
    std::vector<LibraryDriveChoice> seededDriveChoices_; // what a preview offers
    std::map<std::string, std::string> shownPaths_;      // a preview's sample folder -> where it is shown
    std::unique_ptr<LibraryAccess> access_;
    std::shared_ptr<SidecarWriter> sidecarWriter_;
    std::map<std::filesystem::path, std::string> sidecarErrors_; // library root -> last write failure
    // Library root -> the current layout a sidecar write on its way gives it (until it is on disk).
    std::map<std::filesystem::path, PathTemplate> layoutsGiven_;
    // Library roots whose sidecar events are in the database; those whose events could not all be
    // stored, with the events their sidecar keeps until they are.
    std::set<std::filesystem::path> eventsMerged_;
    std::map<std::filesystem::path, std::vector<LibrarySidecar::Event>> eventsNotMerged_;
    // Library roots whose sidecar carries an event deleted here, until a write is asked for.
    std::set<std::filesystem::path> carryingDeletedEvents_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LibraryRegistry::Changes)

} // namespace vesk
