// The library registry: the configuration and its saving, adding, renaming, removing and
// re-registering libraries, merging the settings a library's sidecar brings along, writing every
// mounted library's sidecar, the user-named camera profiles, and the per-library statistics from the
// day index and the backup protection counted from the per-file index.
#include "app/model/LibraryRegistry.h"
#include "core/base/CalendarDay.h"

#include "app/model/CalendarModel.h"
#include "app/model/LibraryAccess.h"
#include "app/model/SidecarWriter.h"
#include "app/services/FolderChooser.h"
#include "app/services/Services.h"
#include "app/services/VolumeMonitor.h"
#include "core/base/Unicode.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/records/CameraName.h"
#include "core/records/DestinationPathBuilder.h"
#include "core/records/FolderPrompt.h"
#include "core/records/ImportRecords.h"
#include "core/store/FolderBookmark.h"
#include "core/store/ImportDatabase.h"
#include "core/store/LibrarySidecar.h"

#include <QDir>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <charconv>
#include <set>
#include <system_error>
#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace vesk {

namespace {

std::string rootKey(const std::string& path)
{
    return CalendarModel::libraryRootText(path);
}

std::string shortestDouble(double value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// Event days are calendar days, here and in the sidecars alike.
std::string eventKey(const std::string& name, Date start, Date end, const std::string& color)
{
    return name + "|" + shortestDouble(dates::toUnixSeconds(dates::nearestCalendarDay(start))) + "|" +
           shortestDouble(dates::toUnixSeconds(dates::nearestCalendarDay(end))) + "|" + color;
}

bool isColorHex(const std::string& text)
{
    if (text.size() != 7 || text[0] != '#') return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The name the volume of a folder is known by: its label, else its mount folder's name.
std::string volumeNameOf(const std::filesystem::path& folder, const VolumeIdentity& volumes,
                         const std::filesystem::path& devRoot)
{
    auto volume = volumes.volumeOf(folder);
    if (!volume || volume->mountPoint == "/") return {};
    std::error_code ec;
    const std::filesystem::path byLabel = devRoot / "disk/by-label";
    if (!volume->uuid.empty()) {
        for (std::filesystem::directory_iterator it(byLabel, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e2;
            auto target = std::filesystem::canonical(it->path(), e2);
            auto uuidTarget = std::filesystem::canonical(devRoot / "disk/by-uuid" / volume->uuid, e2);
            if (!e2 && target == uuidTarget) return it->path().filename().string();
        }
    }
    return volume->mountPoint.filename().string();
}

// The name of the mounted camera card that folder lies on, as written or with its links followed;
// none when it lies on none.
std::optional<std::string> cardHoldingFolder(const LibraryRegistry::Context& context, const std::filesystem::path& folder)
{
    std::error_code ec;
    for (const std::filesystem::path& path : {folder.lexically_normal(), std::filesystem::weakly_canonical(folder, ec)})
        for (std::filesystem::path at = path; !at.empty(); at = at.parent_path()) {
            if (context.isCard(at)) return at.filename().empty() ? at.string() : at.filename().string();
            if (at == at.parent_path()) break;
        }
    return std::nullopt;
}

} // namespace

CameraProfile LibraryRegistry::cleanedProfile(CameraProfile profile)
{
    profile.displayName = cameraName::fromRead(profile.displayName);
    return profile;
}

bool LibraryRegistry::isValidEvent(const LibrarySidecar::Event& event)
{
    return isColorHex(event.colorHex) && event.endDate >= event.startDate;
}

bool LibraryRegistry::addLibrary(const std::optional<std::filesystem::path>& directoryHint,
                                 const std::optional<YearRange>& yearRange, const std::optional<PathTemplate>& newLayout)
{
    auto batch = changes_.batch();
    assertGuiThread();
    FolderChooser::Request panel;
    const struct passwd* user = ::getpwuid(::geteuid());
    const FolderPrompt prompt = FolderPrompt::libraryFolder(
        (user ? QString::fromLocal8Bit(user->pw_name) : QDir::home().dirName()).toStdString());
    panel.title = QString::fromStdString(prompt.title);
    panel.acceptLabel = QString::fromStdString(prompt.acceptLabel);
    if (directoryHint) {
        std::error_code ec;
        if (std::filesystem::exists(*directoryHint, ec)) panel.startFolder = QString::fromStdString(directoryHint->string());
    }
    panel.multiple = false;
    const QStringList chosen = services_.folderChooser ? services_.folderChooser->chooseFolders(panel) : QStringList{};
    setAddRefusal(std::nullopt);
    if (chosen.isEmpty()) return false;
    const std::filesystem::path folder = chosen.front().toStdString();
    // One folder is one library: its files would count twice, and it would back up into itself.
    if (auto overlap = overlapOf(folder)) {
        setAddRefusal(std::move(overlap));
        return false;
    }
    // A camera card is a source, never a library: the drive choices of the first-run setup leave
    // it out, and a folder chosen on it is refused before anything is written there.
    if (auto card = cardHoldingFolder(context_, folder)) {
        setAddRefusal(LibraryOverlap{LibraryOverlap::Kind::onCard, std::move(*card)});
        return false;
    }

    context_.readVolumes();
    const VolumeIdentity& volumes = context_.volumes();
    const std::string volumeName = volumeNameOf(folder, volumes, services_.volumeSources.devRoot);
    const std::string leaf = folder.filename().empty() ? folder.string() : folder.filename().string();
    std::string name = volumeName.empty() ? leaf : volumeName + " \u2014 " + leaf;

    std::optional<YearRange> range = yearRange;
    const auto sidecar = LibrarySidecar::read(folder, *services_.clock);
    if (sidecar) {
        // A copy of a library known here (its folder copied with its sidecar to another place) is
        // a library of its own: it keeps the name of its own drive and folder, and gets an identity
        // of its own, both written to its sidecar below. Sidecars from before identities were kept
        // tell a copy by the known library's name.
        const bool copyOfKnown = std::any_of(config_.destinations.begin(), config_.destinations.end(), [&](const Destination& d) {
            return sidecar->libraryId ? d.id == *sidecar->libraryId : d.name == sidecar->libraryName;
        });
        if (!sidecar->libraryName.empty() && !copyOfKnown) name = sidecar->libraryName;
        if (copyOfKnown) {
            const std::string base = name;
            const auto taken = [&](const std::string& candidate) {
                return std::any_of(config_.destinations.begin(), config_.destinations.end(),
                                   [&](const Destination& d) { return d.name == candidate; });
            };
            for (int n = 2; taken(name); ++n) name = base + " " + std::to_string(n);
        }
        if (!yearRange) range = sidecar->yearRange;
        mergeSidecarSettings(*sidecar);
    }

    Destination destination;
    destination.id = Uuid::random();
    destination.name = name;
    destination.path = folder.string();
    destination.yearRange = range;

    std::optional<Bytes> bookmark;
    if (auto made = FolderBookmark::make(folder, volumes)) bookmark = made->toBytes();
    context_.local().setLibraryBookmark(bookmark, destination.id);

    config_.destinations.push_back(destination);
    changes_.mark(Change::config | Change::libraries);
    access_->registerLibrary(destination.id, context_.local().libraryBookmark(destination.id));
    changes_.after([this, id = destination.id] { Q_EMIT libraryAdded(id); });

    saveConfig();
    context_.saveLocal();
    refreshLibraryStats();
    std::map<std::filesystem::path, PathTemplate> give;
    if (!sidecar && newLayout) give.emplace(destination.url(), *newLayout);
    // Its sidecar's events are merged before the sidecars are written, also where the folder was
    // a library here before (removed and added again).
    eventsMerged_.erase(destination.url());
    eventsNotMerged_.erase(destination.url());
    requestSidecars(give);
    return true;
}

void LibraryRegistry::mergeSidecarSettings(const LibrarySidecar& sidecar)
{
    {
        AppConfig& c = config_;
        std::set<std::string> known;
        for (const auto& p : c.customProfiles) known.insert(p.id);
        for (const auto& p : sidecar.customProfiles)
            if (!known.count(p.id)) c.customProfiles.push_back(cleanedProfile(p));
        if (c.destinations.empty()) c.pathTemplate = sidecar.pathTemplate;
    }
    changes_.mark(Change::config);
    // Its events are taken by the one merge a returning drive gets too (mergeDriveEvents), which
    // keeps an event deleted here deleted.
    saveConfig();
}

std::vector<LibrarySidecar::Event> LibraryRegistry::insertMissingEvents(const std::vector<LibrarySidecar::Event>& events,
                                                                        std::set<std::string>& keys, bool& inserted)
{
    std::vector<LibrarySidecar::Event> left;
    ImportDatabase* database = context_.database();
    // Two equal events of one sidecar are both taken; the keys grow after it.
    std::set<std::string> added;
    for (const auto& e : events) {
        if (!isValidEvent(e)) continue;
        std::string key = eventKey(e.name, e.startDate, e.endDate, e.colorHex);
        if (keys.count(key)) continue;
        try {
            if (!database) throw std::runtime_error("no database");
            database->addEvent(e.name, e.startDate, e.endDate, e.colorHex);
            added.insert(std::move(key));
            inserted = true;
        } catch (const std::exception& ex) {
            context_.diagnostics().log("ERR event_insert_failed · " + context_.forLog(ex));
            left.push_back(e);
        }
    }
    keys.merge(added);
    return left;
}

void LibraryRegistry::mergeDriveEvents()
{
    if (context_.previewMode() || !context_.database() || !context_.eventsKnown()) return;
    // A drive that goes is read again when it returns: what it carries may have changed meanwhile,
    // and the database may have deleted some of it.
    for (const auto& d : config_.destinations)
        if (!isAvailable(d)) eventsMerged_.erase(d.url());
    std::set<std::string> keys;
    std::set<std::string> deleted; // deleted here and not made again: never taken back from a drive
    bool inserted = false;
    bool keyed = false;
    for (const auto& d : config_.destinations) {
        const std::filesystem::path root = d.url();
        if (eventsMerged_.count(root) || !isAvailable(d)) continue;
        if (!keyed) {
            for (const auto& e : context_.events()) keys.insert(eventKey(e.name, e.startDate, e.endDate, e.colorHex));
            try {
                for (const auto& e : context_.database()->deletedEvents())
                    if (const auto key = eventKey(e.name, e.startDate, e.endDate, e.colorHex); !keys.count(key))
                        deleted.insert(key);
            } catch (const std::exception& ex) {
                // Without the deletions nothing is taken over: a deleted event must not come back.
                context_.diagnostics().log("ERR events_read_failed · " + context_.forLog(ex));
                return;
            }
            keys.insert(deleted.begin(), deleted.end());
            keyed = true;
        }
        std::vector<LibrarySidecar::Event> left;
        if (const auto sidecar = LibrarySidecar::read(root, *services_.clock)) {
            left = insertMissingEvents(sidecar->events, keys, inserted);
            // The drive was away when one of its events was deleted: its sidecar is written again
            // without it.
            if (std::any_of(sidecar->events.begin(), sidecar->events.end(), [&](const LibrarySidecar::Event& e) {
                    return deleted.count(eventKey(e.name, e.startDate, e.endDate, e.colorHex)) != 0;
                }))
                carryingDeletedEvents_.insert(root);
        }
        if (left.empty()) {
            eventsMerged_.insert(root);
            eventsNotMerged_.erase(root);
        } else {
            eventsNotMerged_[root] = std::move(left);
        }
    }
    if (inserted) context_.reloadEvents();
}

void LibraryRegistry::registerLibraries()
{
    auto batch = changes_.batch();
    assertGuiThread();
    if (config_.destinations.empty()) return;
    bool configChanged = false;
    bool localChanged = false;
    AppConfig updated = config_;
    for (auto& d : updated.destinations) {
        if (auto fresh = access_->registerLibrary(d.id, context_.local().libraryBookmark(d.id))) {
            context_.local().setLibraryBookmark(*fresh, d.id);
            localChanged = true;
        }
        if (auto open = access_->folder(d.id); open && open->string() != d.path) {
            d.path = open->string();
            configChanged = true;
        }
        // What the drive keeps is remembered while it is mounted, for the times it is not.
        if (context_.previewMode()) continue;
        const auto bytes = context_.local().libraryBookmark(d.id);
        if (!bytes) {
            // A record kept without a bookmark takes one where its library is found now, which
            // holds its drive's facts too.
            if (isAvailable(d))
                if (auto made = FolderBookmark::make(d.url(), context_.volumes())) {
                    context_.local().setLibraryBookmark(made->toBytes(), d.id);
                    localChanged = true;
                }
            continue;
        }
        if (auto bookmark = FolderBookmark::fromBytes(*bytes))
            if (auto learnt = bookmark->withDriveFacts(d.url(), context_.volumes())) {
                context_.local().setLibraryBookmark(learnt->toBytes(), d.id);
                localChanged = true;
            }
    }
    if (configChanged) {
        config_ = std::move(updated);
        changes_.mark(Change::config | Change::libraries);
        saveConfig();
    }
    if (localChanged) context_.saveLocal();
}

void LibraryRegistry::editLibrary(const Uuid& id, const std::function<void(Destination&)>& edit)
{
    auto batch = changes_.batch();
    assertGuiThread();
    auto it = std::find_if(config_.destinations.begin(), config_.destinations.end(),
                           [&](const Destination& d) { return d.id == id; });
    if (it == config_.destinations.end()) return;
    edit(*it);
    changes_.mark(Change::config);
    saveConfig();
    writeSidecars();
}

void LibraryRegistry::updateDestination(const Destination& destination)
{
    // Only the fields a library card edits; the path stays what registration last found.
    editLibrary(destination.id, [&](Destination& d) {
        d.name = destination.name;
        d.yearRange = destination.yearRange;
    });
}

void LibraryRegistry::renameLibrary(const Uuid& id, const std::string& name)
{
    editLibrary(id, [&](Destination& d) { d.name = name; });
}

void LibraryRegistry::setLibraryYearRange(const Uuid& id, const std::optional<YearRange>& range)
{
    editLibrary(id, [&](Destination& d) { d.yearRange = range; });
}

void LibraryRegistry::measureCapacities(std::vector<std::filesystem::path> folders, QObject* receiver,
                                 std::function<void(Capacities)> done)
{
    assertGuiThread();
    LibraryRegistry* self = this;
    QPointer<QObject> guard(receiver);
    // A preview's sample folder lies on this computer's disk, whose figures are no sample drive's:
    // it has no capacity to show.
    std::vector<bool> sample;
    for (const auto& folder : folders) sample.push_back(context_.previewMode() && shownPaths_.count(folder.string()) != 0);
    jobs_.start(JobRunner::Pool::low, "capacity",
                [self, guard, folders = std::move(folders), sample = std::move(sample), done = std::move(done)](std::stop_token stop) {
        Capacities found;
        found.reserve(folders.size());
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (stop.stop_requested()) return;
            found.push_back(sample[i] ? std::nullopt : fs::volumeCapacity(folders[i]));
        }
        postTo(self, [guard, done, found = std::move(found)] {
            if (guard) done(found);
        });
    });
}

std::vector<LibraryRegistry::LibraryDriveChoice> LibraryRegistry::libraryDriveChoices() const
{
    if (context_.previewMode()) return seededDriveChoices_;
    std::vector<LibraryDriveChoice> choices;
    if (services_.volumeMonitor) {
        for (const auto& volume : services_.volumeMonitor->externalVolumes()) {
            // A camera card is a source, never a library drive.
            if (context_.isCard(volume.url)) continue;
            choices.push_back({volume.url.string(), volume.name, volume.url, volume.availableBytes, volume.capacityBytes});
        }
    }
    const std::string home = QDir::homePath().toStdString();
    choices.push_back({home, FolderPrompt::homeDriveName(), home, homeDrive_ ? homeDrive_->availableBytes : 0,
                       homeDrive_ ? homeDrive_->totalBytes : 0});
    return choices;
}

void LibraryRegistry::measureHomeDrive(QObject* receiver, std::function<void()> done)
{
    if (context_.previewMode()) return;
    measureCapacities({QDir::homePath().toStdString()}, this, [this, guard = QPointer<QObject>(receiver),
                                                                done = std::move(done)](Capacities found) {
        homeDrive_ = found.front();
        if (guard) done();
    });
}

void LibraryRegistry::removeDestination(const Destination& destination)
{
    auto batch = changes_.batch();
    assertGuiThread();
    setAddRefusal(std::nullopt);
    const Uuid id = destination.id;
    std::string removedRoot;
    for (const auto& d : config_.destinations)
        if (d.id == id) removedRoot = rootKey(d.path);
    if (removedRoot.empty()) removedRoot = rootKey(destination.path);

    std::erase_if(config_.destinations, [&](const Destination& d) { return d.id == id; });
    changes_.mark(Change::config | Change::libraries);
    access_->release(id);
    context_.local().setLibraryBookmark(std::nullopt, id);
    changes_.after([this, id] { Q_EMIT libraryRemoved(id); });

    // The index of a folder another library still uses stays.
    const bool rootStillUsed = std::any_of(config_.destinations.begin(), config_.destinations.end(),
                                           [&](const Destination& d) { return rootKey(d.path) == removedRoot; });
    ImportDatabase* database = context_.database();
    if (database && !rootStillUsed) {
        try {
            database->clearDayIndex(removedRoot);
        } catch (const std::exception&) {
        }
        try {
            database->clearFiles(removedRoot);
        } catch (const std::exception&) {
        }
    }

    saveConfig();
    context_.saveLocal();
    refreshLibraryStats();
}

namespace {

// Whether the folder is the library: on the volume its bookmark records, or (for a record from
// before volumes were recorded) holding the library's sidecar.
bool isLibraryFolder(const std::filesystem::path& folder, const std::optional<FolderBookmark>& bookmark,
                     const VolumeIdentity& volumes)
{
    if (bookmark) {
        // Without a UUID and with no mount-table entry for the folder, nothing tells the volumes
        // apart: the folder being there is all that can be checked.
        if (bookmark->volumeUUID.empty() && !volumes.volumeOf(folder)) return true;
        return bookmark->isOnRecordedVolume(folder, volumes);
    }
    std::error_code ec;
    return std::filesystem::is_regular_file(LibrarySidecar::url(folder), ec);
}

} // namespace

bool LibraryRegistry::isAvailable(const Destination& destination) const
{
    if (!destination.isAvailable()) return false;
    // The sample libraries of a preview carry neither bookmarks nor sidecars: their folder is all.
    if (context_.previewMode()) return true;
    std::optional<FolderBookmark> bookmark;
    if (auto bytes = context_.local().libraryBookmark(destination.id)) bookmark = FolderBookmark::fromBytes(*bytes);
    return isLibraryFolder(destination.url(), bookmark, context_.volumes());
}

std::function<bool()> LibraryRegistry::mountCheck(const Destination& destination) const
{
    if (context_.previewMode()) return [destination] { return destination.isAvailable(); };
    std::optional<FolderBookmark> bookmark;
    if (auto bytes = context_.local().libraryBookmark(destination.id)) bookmark = FolderBookmark::fromBytes(*bytes);
    return [destination, bookmark, sources = services_.volumeSources] {
        return destination.isAvailable() && isLibraryFolder(destination.url(), bookmark, VolumeIdentity::read(sources));
    };
}

std::optional<DriveFacts> LibraryRegistry::driveFacts(const Destination& destination) const
{
    if (context_.previewMode()) return std::nullopt;
    if (isAvailable(destination))
        if (auto volume = context_.volumes().volumeOf(destination.url())) return volume->driveFacts();
    if (auto bytes = context_.local().libraryBookmark(destination.id))
        if (auto bookmark = FolderBookmark::fromBytes(*bytes)) return bookmark->drive;
    return std::nullopt;
}

std::string LibraryRegistry::volumeKey(const Destination& destination) const
{
    // The sample libraries of a preview stand for libraries on drives of their own.
    if (context_.previewMode()) return "folder:" + rootKey(destination.path);
    // A mounted library: the drive that holds its folder now, keyed alike however its record was
    // made or whichever mount reaches it, so two libraries on one drive always match.
    if (isAvailable(destination))
        if (auto volume = context_.volumes().volumeOf(destination.url())) return volume->driveKey();
    // Offline: the volume its record names.
    if (auto bytes = context_.local().libraryBookmark(destination.id)) {
        if (auto bookmark = FolderBookmark::fromBytes(*bytes)) {
            if (!bookmark->volumeUUID.empty()) return "uuid:" + unicode::toLowerAscii(bookmark->volumeUUID);
            if (!bookmark->mountPoint.empty()) return "mount:" + bookmark->mountPoint.native();
        }
    }
    return "folder:" + rootKey(destination.path);
}

int LibraryRegistry::driveCount(const std::vector<Destination>& libraries) const
{
    std::set<std::string> drives;
    for (const auto& d : libraries) drives.insert(volumeKey(d));
    return static_cast<int>(drives.size());
}

std::string LibraryRegistry::shownPath(const Destination& destination) const
{
    const auto shown = shownPaths_.find(destination.path);
    return shown == shownPaths_.end() ? destination.path : shown->second;
}

std::optional<std::string> LibraryRegistry::sidecarError(const Uuid& library) const
{
    for (const auto& d : config_.destinations) {
        if (d.id != library) continue;
        if (auto it = sidecarErrors_.find(d.url()); it != sidecarErrors_.end()) return it->second;
    }
    return std::nullopt;
}

void LibraryRegistry::sidecarWritten(const std::filesystem::path& root, const PathTemplate& layout,
                                     const std::optional<std::string>& error)
{
    auto batch = changes_.batch();
    assertGuiThread();
    if (!error) {
        // The drive records the given layout now (an earlier write that finished meanwhile does not).
        if (const auto given = layoutsGiven_.find(root); given != layoutsGiven_.end() && given->second == layout)
            layoutsGiven_.erase(given);
        if (sidecarErrors_.erase(root)) changes_.mark(Change::sidecars);
        return;
    }
    // The log keeps no path: the library's folder is redacted whole before the line is made.
    std::string description = *error;
    const std::string path = root.string();
    if (!path.empty()) {
        const std::string redacted = PathRedactor::redact(path);
        for (std::size_t at = description.find(path); at != std::string::npos;
             at = description.find(path, at + redacted.size()))
            description.replace(at, path.size(), redacted);
    }
    context_.diagnostics().log("ERR sidecar_write_failed \u00B7 " + description);
    sidecarErrors_[root] = *error;
    changes_.mark(Change::sidecars);
}

void LibraryRegistry::writeSidecars()
{
    requestSidecars({});
}

std::optional<PathTemplate> LibraryRegistry::recordedLayout(const Destination& destination) const
{
    if (const auto it = layoutsGiven_.find(destination.url()); it != layoutsGiven_.end()) return it->second;
    const auto sidecar = LibrarySidecar::read(destination.url(), *services_.clock);
    if (!sidecar) return std::nullopt;
    return sidecar->pathTemplate;
}

std::function<PathTemplate()> LibraryRegistry::layoutReader(const Destination& destination) const
{
    if (const auto it = layoutsGiven_.find(destination.url()); it != layoutsGiven_.end())
        return [layout = it->second] { return layout; };
    return [root = destination.url(), fallback = config_.pathTemplate, clock = services_.clock] {
        const auto sidecar = LibrarySidecar::read(root, *clock);
        return sidecar ? sidecar->pathTemplate : fallback;
    };
}

void LibraryRegistry::requestSidecars(const std::map<std::filesystem::path, PathTemplate>& give, bool onlyGiven)
{
    assertGuiThread();
    if (context_.previewMode()) return;
    mergeDriveEvents();
    const std::set<std::filesystem::path> carrying = std::exchange(carryingDeletedEvents_, {});
    std::vector<LibrarySidecar::Event> sidecarEvents;
    const std::vector<LibraryEvent>& events = context_.events();
    sidecarEvents.reserve(events.size());
    for (const auto& e : events) sidecarEvents.push_back({e.name, e.startDate, e.endDate, e.colorHex});

    std::vector<SidecarWriter::Request> requests;
    for (const auto& d : config_.destinations) {
        if (!isAvailable(d)) continue;
        const auto given = give.find(d.url());
        if (onlyGiven && given == give.end() && !carrying.count(d.url())) continue;
        SidecarWriter::Request r;
        r.root = d.url();
        r.content.libraryName = d.name;
        r.content.libraryId = d.id;
        r.content.yearRange = d.yearRange;
        r.content.pathTemplate = config_.pathTemplate;
        r.content.customProfiles = config_.customProfiles;
        r.content.events = sidecarEvents;
        // Events the drive carries that the database could not take stay on the drive.
        if (const auto kept = eventsNotMerged_.find(r.root); kept != eventsNotMerged_.end())
            r.content.events.insert(r.content.events.end(), kept->second.begin(), kept->second.end());
        r.keepExistingEvents = !context_.eventsKnown();
        if (given != give.end()) {
            r.content.pathTemplate = given->second;
            layoutsGiven_[r.root] = given->second;
        } else if (const auto waiting = layoutsGiven_.find(r.root); waiting != layoutsGiven_.end()) {
            // This request replaces one still waiting that gives the library a layout.
            r.content.pathTemplate = waiting->second;
        } else {
            r.keepRecordedLayout = true;
        }
        requests.push_back(std::move(r));
    }
    sidecarWriter_->request(std::move(requests));
}

void LibraryRegistry::waitForSidecarWrites()
{
    sidecarWriter_->waitIdle();
}

std::int64_t LibraryRegistry::sidecarWritesDone() const
{
    return sidecarWriter_->writesDone();
}

void LibraryRegistry::refreshLibraryStats()
{
    auto batch = changes_.batch();
    assertGuiThread();
    ImportDatabase* database = context_.database();
    if (context_.previewMode() || !database) return;
    std::map<Uuid, LibraryStat> stats;
    for (const auto& d : config_.destinations) {
        std::vector<DayStat> rows;
        try {
            rows = database->dayIndex(rootKey(d.path));
        } catch (const std::exception&) {
        }
        LibraryStat stat;
        stat.unreadableFiles = context_.unreadableFiles(d);
        for (const auto& row : rows) {
            stat.fileCount += row.fileCount;
            stat.totalBytes += row.totalBytes;
            const std::int64_t year = dates::calendarDayFields(row.day).year;
            if (!stat.yearSpan) stat.yearSpan = YearRange{year, year};
            stat.yearSpan->first = std::min(stat.yearSpan->first, year);
            stat.yearSpan->last = std::max(stat.yearSpan->last, year);
        }
        stats[d.id] = stat;
    }
    libraryStats_ = std::move(stats);
    changes_.mark(Change::stats);
    refreshProtection();
}

void LibraryRegistry::refreshProtection()
{
    ImportDatabase* database = context_.database();
    // Each library once by its folder (one folder configured as two libraries is one copy), with
    // the drive it was added on, mounted or not: an offline library's files still count.
    // Its drive's time resolution as it is now, or as recorded when it was last mounted; FAT's
    // two seconds while unknown (an unplugged drive may be FAT, and one second more in a match
    // costs nothing where a content digest decides).
    struct Input {
        std::string root;
        std::string drive;
        int timeStep = 1;
        bool mounted = false;
        std::string name;
        bool walkFailed = false; // its last walk failed
    };
    std::vector<Input> libraries;
    std::set<std::string> seen;
    for (const auto& d : config_.destinations) {
        const std::string root = rootKey(d.path);
        if (!seen.insert(root).second) continue;
        const auto drive = driveFacts(d);
        const bool mounted = isAvailable(d);
        libraries.push_back({root, volumeKey(d), drive ? drive->timeStepSeconds : 2, mounted, d.name,
                             mounted && context_.indexFailure(d).has_value()});
    }
    const std::uint64_t generation = protectionGeneration_.next();
    LibraryRegistry* self = this;
    protectionTask_ = jobs_.restart(protectionTask_, JobRunner::Pool::low, "protection",
                                    [self, database, generation, libraries = std::move(libraries)](std::stop_token stop) {
        std::vector<ProtectionSummary::Library> input;
        IndexBuild build;
        for (const auto& in : libraries) {
            if (stop.stop_requested()) return;
            if (in.mounted) {
                ++build.mounted;
                // A walk always stores the root's folder time; a job that moves files drops them.
                bool walked = false;
                try {
                    walked = !database->directoryMTimes(in.root).empty();
                } catch (const std::exception&) {
                }
                if (walked) ++build.walked;
                else if (in.walkFailed) build.unread.push_back(in.name);
            }
            ProtectionSummary::Library library{in.drive, {}, in.timeStep};
            try {
                library.files = database->protectionFiles(in.root);
            } catch (const std::exception&) {
                // An unreadable index counts as none.
            }
            input.push_back(std::move(library));
        }
        auto summary = ProtectionSummary::of(input);
        if (stop.stop_requested()) return;
        const auto building = build.walked < build.mounted ? std::optional(build) : std::nullopt;
        postTo(self, [self, generation, summary, building] {
            if (!self->protectionGeneration_.isCurrent(generation)) return;
            auto batch = self->changes_.batch();
            self->protection_ = summary;
            self->indexBuild_ = building;
            self->protectionLanded_ = generation;
            self->changes_.mark(Change::protection);
        });
    });
}

std::vector<std::filesystem::path> LibraryRegistry::mountedForLaunchWalk() const
{
    std::vector<std::filesystem::path> roots, walked;
    ImportDatabase* database = context_.database();
    if (context_.previewMode() || !database) return roots;
    for (const auto& d : config_.destinations) {
        if (!isAvailable(d)) continue;
        bool known = false;
        try {
            known = !database->directoryMTimes(rootKey(d.path)).empty();
        } catch (const std::exception&) {
        }
        (known ? walked : roots).push_back(d.url());
    }
    roots.insert(roots.end(), walked.begin(), walked.end());
    return roots;
}

LibraryRegistry::LibraryRegistry(Context& context, Services& services, JobRunner& jobs, QObject* parent)
    : QObject(parent), context_(context), services_(services), jobs_(jobs)
{
    access_ = std::make_unique<LibraryAccess>([this]() -> const VolumeIdentity& { return context_.volumes(); });
    sidecarWriter_ = std::make_shared<SidecarWriter>(
        jobs_, [this](const std::filesystem::path& root, const PathTemplate& layout, const std::optional<std::string>& error) {
            postTo(this, [this, root, layout, error] { sidecarWritten(root, layout, error); });
        });
}

LibraryRegistry::~LibraryRegistry()
{
    if (protectionTask_) protectionTask_->cancel();
}

void LibraryRegistry::assertGuiThread() const
{
    assert(QThread::currentThread() == thread());
}

std::optional<LibraryOverlap> LibraryRegistry::overlapOf(const std::filesystem::path& folder) const
{
    for (const auto& d : config_.destinations) {
        std::optional<LibraryOverlap::Kind> kind;
        switch (fs::nesting(folder, d.url())) {
        case fs::Nesting::same: kind = LibraryOverlap::Kind::same; break;
        case fs::Nesting::inside: kind = LibraryOverlap::Kind::inside; break;
        case fs::Nesting::holds: kind = LibraryOverlap::Kind::holds; break;
        case fs::Nesting::apart: break;
        }
        // An offline library's folder cannot be compared by identity; its own path is still its.
        if (!kind && fs::liesWithin(folder, d.url()) && fs::liesWithin(d.url(), folder)) kind = LibraryOverlap::Kind::same;
        if (kind) return LibraryOverlap{*kind, d.name};
    }
    return std::nullopt;
}

void LibraryRegistry::setAddRefusal(std::optional<LibraryOverlap> value)
{
    if (value == addRefusal_) return;
    addRefusal_ = std::move(value);
    changes_.mark(Change::error);
}

void LibraryRegistry::setError(std::optional<ConfigSaveError> value)
{
    if (value == error_) return;
    error_ = std::move(value);
    changes_.mark(Change::error);
}

std::int64_t LibraryRegistry::indexedFileCount(const Uuid& library) const
{
    const auto it = libraryStats_.find(library);
    return it == libraryStats_.end() ? 0 : it->second.fileCount;
}

void LibraryRegistry::load()
{
    assertGuiThread();
    config_ = AppConfig::load(AppConfig::defaultURL(), *services_.clock);
}

void LibraryRegistry::saveConfig()
{
    auto batch = changes_.batch();
    if (context_.previewMode()) return;
    try {
        config_.save(AppConfig::defaultURL());
    } catch (const std::exception& e) {
        setError(ConfigSaveError{e.what()});
        return;
    }
    setError(std::nullopt);
}

void LibraryRegistry::setPathTemplate(const PathTemplate& pathTemplate, const std::map<Uuid, PathTemplate>& moving,
                                      const std::set<Uuid>& changing)
{
    auto batch = changes_.batch();
    assertGuiThread();
    const bool changed = pathTemplate != config_.pathTemplate;
    config_.pathTemplate = pathTemplate;
    // A mounted library takes the new layout now unless its files are still to move into it (a
    // kill or a failure on the way must leave it recording where they lie); an unplugged one keeps
    // the layout it records. Asked for before the change is published, so what observers read of
    // the libraries' layouts is already true.
    std::map<std::filesystem::path, PathTemplate> give;
    for (const auto& d : config_.destinations) {
        if (const auto it = moving.find(d.id); it != moving.end()) give.insert_or_assign(d.url(), it->second);
        else if (changed || changing.contains(d.id)) give.insert_or_assign(d.url(), pathTemplate);
    }
    requestSidecars(give);
    changes_.mark(Change::config);
    saveConfig();
    changes_.after([this] { Q_EMIT prefsEdited(); });
}

void LibraryRegistry::recordLayout(const Uuid& library, const PathTemplate& layout)
{
    assertGuiThread();
    for (const auto& d : config_.destinations)
        if (d.id == library) requestSidecars({{d.url(), layout}}, true);
}

std::set<Uuid> LibraryRegistry::availableNow() const
{
    std::set<Uuid> available;
    for (const auto& d : config_.destinations)
        if (isAvailable(d)) available.insert(d.id);
    return available;
}

void LibraryRegistry::recordAvailability()
{
    auto batch = changes_.batch();
    knownAvailable_ = availableNow();
    changes_.mark(Change::availability);
}

std::vector<std::filesystem::path> LibraryRegistry::volumesChanged()
{
    auto batch = changes_.batch();
    assertGuiThread();
    registerLibraries();
    mergeDriveEvents();
    // A returning drive that carries an event deleted while it was away loses it now.
    if (!carryingDeletedEvents_.empty()) requestSidecars({}, true);
    refreshLibraryStats();
    std::set<Uuid> available = availableNow();
    std::vector<std::filesystem::path> newlyAvailable;
    for (const auto& d : config_.destinations)
        if (available.count(d.id) && !knownAvailable_.count(d.id)) newlyAvailable.push_back(d.url());
    // Published on every volume change, also when the set looks the same: a library added since
    // the last change is not in it yet, and whoever holds a claim on a drive compares for itself.
    knownAvailable_ = std::move(available);
    changes_.mark(Change::availability);
    return newlyAvailable;
}

std::vector<CameraProfile> LibraryRegistry::allCameraProfiles() const
{
    std::vector<CameraProfile> profiles = CameraProfile::builtIn();
    profiles.insert(profiles.end(), config_.customProfiles.begin(), config_.customProfiles.end());
    return profiles;
}

std::vector<std::string> LibraryRegistry::existingCameraNames() const
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& p : allCameraProfiles())
        if (seen.insert(p.displayName).second) names.push_back(p.displayName);
    return names;
}

void LibraryRegistry::assignCamera(const std::string& name, const CameraPattern& pattern)
{
    auto batch = changes_.batch();
    assertGuiThread();
    // Typed names become folder names: "/" and control characters are replaced, and "", "." and
    // ".." change nothing.
    const std::optional<std::string> displayName = cameraName::fromTyped(name);
    if (!displayName) return;

    CameraProfile profile;
    profile.id = "custom-" + unicode::toLower(*displayName) + "-" + unicode::toLower(pattern.prefix);
    profile.displayName = *displayName;
    profile.filenamePrefixes = {pattern.prefix};
    profile.exactPrefixMatch = true;

    auto& list = config_.customProfiles;
    std::erase_if(list, [&](const CameraProfile& p) {
        return p.exactPrefixMatch && p.filenamePrefixes.size() == 1 && p.filenamePrefixes.front() == pattern.prefix;
    });
    list.push_back(profile);
    changes_.mark(Change::config);
    saveConfig();
    writeSidecars();
    changes_.after([this] {
        changes_.after([this] { Q_EMIT prefsEdited(); });
        Q_EMIT cameraProfilesChanged();
    });
}

bool LibraryRegistry::removeCustomCamera(const std::string& id)
{
    auto batch = changes_.batch();
    assertGuiThread();
    if (!std::erase_if(config_.customProfiles, [&](const CameraProfile& p) { return p.id == id; })) return false;
    changes_.mark(Change::config);
    saveConfig();
    writeSidecars();
    changes_.after([this] {
        changes_.after([this] { Q_EMIT prefsEdited(); });
        Q_EMIT cameraProfilesChanged();
    });
    return true;
}

bool LibraryRegistry::addCameraProfile(const CameraProfile& profile)
{
    auto batch = changes_.batch();
    assertGuiThread();
    const auto& list = config_.customProfiles;
    if (std::any_of(list.begin(), list.end(), [&](const CameraProfile& p) { return p.id == profile.id; })) return false;
    config_.customProfiles.push_back(profile);
    changes_.mark(Change::config);
    saveConfig();
    writeSidecars();
    changes_.after([this] { Q_EMIT prefsEdited(); });
    return true;
}

void LibraryRegistry::applyRemotePrefs(const std::optional<std::vector<CameraProfile>>& profiles,
                                       const std::optional<PathTemplate>& pathTemplate)
{
    auto batch = changes_.batch();
    assertGuiThread();
    bool edited = false;
    if (profiles) {
        std::set<std::string> known;
        for (const auto& p : config_.customProfiles) known.insert(p.id);
        for (const auto& p : *profiles) {
            if (known.count(p.id)) continue;
            config_.customProfiles.push_back(cleanedProfile(p));
            edited = true;
        }
    }
    // The layout of existing libraries is theirs: another machine's is taken only before the first.
    if (pathTemplate && *pathTemplate != config_.pathTemplate && config_.destinations.empty()) {
        config_.pathTemplate = *pathTemplate;
        edited = true;
    }
    if (!edited) return;
    changes_.mark(Change::config);
    saveConfig();
}

void LibraryRegistry::seedLibraries(std::vector<Destination> libraries)
{
    auto batch = changes_.batch();
    config_ = AppConfig{};
    config_.destinations = std::move(libraries);
    changes_.mark(Change::config | Change::libraries);
}

void LibraryRegistry::seedConfig(AppConfig config)
{
    config_ = std::move(config);
    changes_.mark(Change::config | Change::libraries);
}

void LibraryRegistry::seedConfig(const std::function<void(AppConfig&)>& edit)
{
    edit(config_);
    changes_.mark(Change::config | Change::libraries);
}

void LibraryRegistry::seedDriveChoices(std::vector<LibraryDriveChoice> choices)
{
    seededDriveChoices_ = std::move(choices);
}

void LibraryRegistry::seedShownPaths(std::map<std::string, std::string> shown)
{
    shownPaths_ = std::move(shown);
    changes_.mark(Change::config | Change::libraries);
}

void LibraryRegistry::seedStats(std::map<Uuid, LibraryStat> stats, std::optional<ProtectionSummary> protection)
{
    auto batch = changes_.batch();
    libraryStats_ = std::move(stats);
    protection_ = std::move(protection);
    // A count still on its way would replace the seeded one.
    protectionLanded_ = protectionGeneration_.next();
    changes_.mark(Change::stats);
    changes_.mark(Change::protection);
}

} // namespace vesk
