// The library registry: sidecar settings taken over when a library is added, re-registration after
// a drive comes back elsewhere, availability on the recorded volume, removal with a shared folder,
// edits, and the protection summary.
#include "VolumeFixture.h"
#include "WorkflowFixture.h"

#include "app/model/LibraryAccess.h"
#include "app/screens/home/HomeTab.h"
#include "app/screens/home/HomeTexts.h"
#include "app/screens/home/VeskStatCard.h"
#include "core/platform/FileSystem.h"
#include "core/store/FolderBookmark.h"
#include "core/store/ImportDatabase.h"
#include "core/store/LibrarySidecar.h"
#include "core/store/LocalStore.h"

#include <sys/stat.h>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Date day(int y, int m, int d) { return *dates::localStartOfDay(y, m, d); }

CameraProfile camera(const std::string& id, const std::string& name)
{
    CameraProfile p;
    p.id = id;
    p.displayName = name;
    return p;
}

// Index rows of one day: each name once, 100 bytes.
std::vector<IndexedFile> rows(const fs::path& root, Date on, const std::vector<std::string>& names)
{
    std::vector<IndexedFile> out;
    for (const auto& name : names)
        out.emplace_back(root.string(), "2024/" + name, on, 100, std::nullopt, std::nullopt, on + std::chrono::hours(12));
    return out;
}

// Asks for the stats and waits for the protection count made off the GUI thread.
bool refreshProtection(AppState& model)
{
    model.registry().refreshLibraryStats();
    return waitUntil([&] { return model.registry().protectionCurrent(); });
}

LibrarySidecar::Event event(const std::string& name, Date start, Date end, const std::string& color = "#AABBCC")
{
    return {name, start, end, color};
}

TEST(Libraries, FirstLibraryAdoptsItsSidecarAndLaterOnesOnlyAddCameras)
{
    const fs::path first = makeFolder("first");
    LibrarySidecar sidecar;
    sidecar.libraryName = "Travel";
    sidecar.pathTemplate = PathTemplate({PathComponent::year, PathComponent::camera});
    sidecar.customProfiles = {camera("cam.x", "X-One"), camera("cam.dots", "..")};
    sidecar.events = {event("Trip", day(2024, 5, 1), day(2024, 5, 3)), event("Fair", day(2024, 6, 1), day(2024, 6, 1)),
                      event("Backwards", day(2024, 7, 2), day(2024, 7, 1)), event("Grey", day(2024, 8, 1), day(2024, 8, 1), "grey")};
    sidecar.write(first);

    FakeServices fakes;
    auto model = fakes.makeModel();
    fakes.folderChooser->answers = {{QString::fromStdString(first.string())}, {QString::fromStdString(first.string())}};
    ASSERT_TRUE(model->registry().addLibrary());
    EXPECT_EQ(fakes.folderChooser->requests[0].acceptLabel, "Use as Library");
    ASSERT_EQ(model->registry().config().destinations.size(), 1u);
    EXPECT_EQ(model->registry().config().destinations[0].name, "Travel");
    EXPECT_EQ(model->registry().config().pathTemplate, sidecar.pathTemplate);
    ASSERT_EQ(model->registry().config().customProfiles.size(), 2u);
    EXPECT_EQ(model->registry().config().customProfiles[1].displayName, "Unknown_Camera");
    EXPECT_EQ(model->calendar().events().size(), 2u) << "invalid events are skipped";
    EXPECT_TRUE(model->cardImport().selectedDestinationIDs().count(model->registry().config().destinations[0].id));

    // Removing and adding the same folder again does not duplicate its events.
    model->registry().removeDestination(model->registry().config().destinations[0]);
    ASSERT_TRUE(model->registry().addLibrary());
    EXPECT_EQ(model->calendar().events().size(), 2u);

    const fs::path second = makeFolder("second");
    LibrarySidecar other;
    other.pathTemplate = PathTemplate({PathComponent::fullDate});
    other.customProfiles = {camera("cam.x", "Renamed"), camera("cam.y", "Y-Two")};
    other.write(second);
    fakes.folderChooser->answers = {{QString::fromStdString(second.string())}};
    ASSERT_TRUE(model->registry().addLibrary());
    EXPECT_EQ(model->registry().config().pathTemplate, sidecar.pathTemplate);
    ASSERT_EQ(model->registry().config().customProfiles.size(), 3u);
    EXPECT_EQ(model->registry().config().customProfiles[0].displayName, "X-One");
    EXPECT_EQ(model->registry().config().customProfiles[2].id, "cam.y");

    model->registry().waitForSidecarWrites();
    const auto written = LibrarySidecar::read(second);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->events.size(), 2u);
    EXPECT_EQ(written->pathTemplate, other.pathTemplate) << "its files still lie in the layout it records";
    EXPECT_EQ(AppConfig::load(AppConfig::defaultURL()), model->registry().config());
}

// A launch writes a library's sidecar only when what it holds changes: a second launch leaves the
// file on the drive as it was, neither replaced nor touched.
TEST(Libraries, ASecondLaunchLeavesAnUnchangedSidecarUntouched)
{
    const fs::path file = makeFolder("lib") / ".vesk" / "library.json";
    FakeServices fakes;
    {
        auto model = fakes.makeModel();
        addLibraryAt(fakes, *model, file.parent_path().parent_path());
    }
    ASSERT_TRUE(fs::exists(file));
    const std::string first = readFile(file);
    // Dated an hour back, so that any rewrite shows in its time.
    fs::last_write_time(file, fs::file_time_type::clock::now() - 1h);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    auto model = fakes.makeModel();
    model->registry().waitForSidecarWrites();
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(readFile(file), first);
    EXPECT_EQ(model->registry().sidecarWritesDone(), 0);
}

// The events a library's drive carries survive a launch whose database was lost: they are taken
// into the new database before any sidecar is written, each once though two drives carry it, and
// one only a single drive carried reaches the other too.
TEST(Libraries, ALaunchWithALostDatabaseKeepsEveryEventTheDrivesCarry)
{
    const fs::path one = makeFolder("one");
    const fs::path two = makeFolder("two");
    FakeServices fakes;
    {
        auto model = fakes.makeModel();
        addLibraryAt(fakes, *model, one);
        addLibraryAt(fakes, *model, two);
        ASSERT_FALSE(model->calendar().addEvent("Trip", day(2024, 5, 1), day(2024, 5, 3), "#AABBCC"));
        ASSERT_FALSE(model->calendar().addEvent("Fair", day(2024, 6, 1), day(2024, 6, 1), "#112233"));
        model->registry().waitForSidecarWrites();
    }
    auto carried = LibrarySidecar::read(one);
    ASSERT_TRUE(carried);
    ASSERT_EQ(carried->events.size(), 2u);
    carried->events.push_back(event("Wedding", day(2024, 7, 4), day(2024, 7, 4)));
    carried->write(one);
    for (const char* name : {"imports.db", "imports.db-wal", "imports.db-shm"}) fs::remove(supportFolder() / name);

    auto model = fakes.makeModel();
    model->registry().waitForSidecarWrites();
    std::set<std::string> names;
    for (const auto& e : model->calendar().events()) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"Fair", "Trip", "Wedding"}));
    EXPECT_EQ(model->calendar().events().size(), 3u);
    for (const auto& root : {one, two}) {
        SCOPED_TRACE(root.filename().string());
        const auto written = LibrarySidecar::read(root);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->events.size(), 3u);
    }
}

// An event deleted while a backup drive is away stays deleted: the drive's sidecar still carries
// it, and whether the drive comes back before a launch, after one, or within the same run, the
// event is not taken back and the sidecar is written without it. A lost database afterwards still
// takes every event the drives carry.
TEST(Libraries, AnEventDeletedWhileItsDriveIsAwayStaysDeleted)
{
    enum class Return { atLaunch, afterLaunch, sameRun };
    for (const Return when : {Return::atLaunch, Return::afterLaunch, Return::sameRun}) {
        SCOPED_TRACE(static_cast<int>(when));
        VolumeFixture volumes;
        // Drives of their own in each case: the libraries of an earlier case stay configured.
        const std::string n = std::to_string(static_cast<int>(when));
        const fs::path base = makeFolder("events-" + n);
        const std::string away = "BBBB-222" + n;
        FakeServices fakes;
        volumes.mountFolders(base, {{"AAAA-111" + n, "Main"}, {away, "Backup"}}, *fakes.services);
        auto model = fakes.makeModel();
        const fs::path main = addLibraryAt(fakes, *model, base / "Main/Photos").url();
        const fs::path backup = addLibraryAt(fakes, *model, base / "Backup/Photos").url();
        ASSERT_FALSE(model->calendar().addEvent("Trip", day(2024, 5, 1), day(2024, 5, 3), "#AABBCC"));
        ASSERT_FALSE(model->calendar().addEvent("Fair", day(2024, 6, 1), day(2024, 6, 1), "#112233"));
        model->registry().waitForSidecarWrites();

        volumes.pull(away);
        Q_EMIT fakes.volumeMonitor->unmounted();
        const auto trip = std::find_if(model->calendar().events().begin(), model->calendar().events().end(),
                                       [](const LibraryEvent& e) { return e.name == "Trip"; });
        ASSERT_NE(trip, model->calendar().events().end());
        model->calendar().deleteEvent(trip->id);
        model->registry().waitForSidecarWrites();
        ASSERT_EQ(LibrarySidecar::read(backup)->events.size(), 2u) << "the drive away still carries it";

        if (when != Return::sameRun) {
            model.reset();
            if (when == Return::atLaunch) volumes.plug(away, base / "Backup");
            model = fakes.makeModel();
        }
        if (when != Return::atLaunch) {
            volumes.plug(away, base / "Backup");
            Q_EMIT fakes.volumeMonitor->mounted();
        }
        model->registry().waitForSidecarWrites();
        const auto names = [](const auto& events) {
            std::set<std::string> out;
            for (const auto& e : events) out.insert(e.name);
            return out;
        };
        const std::set<std::string> left{"Fair"};
        EXPECT_EQ(names(model->calendar().events()), left);
        EXPECT_EQ(names(model->database()->events()), left);
        for (const auto& root : {main, backup}) {
            SCOPED_TRACE(root.string());
            const auto written = LibrarySidecar::read(root);
            ASSERT_TRUE(written);
            EXPECT_EQ(names(written->events), left);
        }

        // A lost database knows of no deletion: it takes what the drives carry, an event added on
        // another machine included.
        auto carried = *LibrarySidecar::read(backup);
        carried.events.push_back(event("Wedding", day(2024, 7, 4), day(2024, 7, 4)));
        carried.write(backup);
        model.reset();
        for (const char* name : {"imports.db", "imports.db-wal", "imports.db-shm"}) fs::remove(supportFolder() / name);
        model = fakes.makeModel();
        model->registry().waitForSidecarWrites();
        EXPECT_EQ(names(model->calendar().events()), (std::set<std::string>{"Fair", "Wedding"}));
        EXPECT_EQ(names(LibrarySidecar::read(main)->events), (std::set<std::string>{"Fair", "Wedding"}));
        model.reset();
        for (const char* name : {"imports.db", "imports.db-wal", "imports.db-shm"}) fs::remove(supportFolder() / name);
    }
}

// Adding a library whose sidecar still carries an event deleted here (the library removed and
// added again, an old copy of a library folder) takes the rest of its events but not that one: it
// stays off the calendar, the database and every library's sidecar, and its deletion is kept.
TEST(Libraries, ALibraryAddedWithADeletedEventKeepsItDeleted)
{
    enum class Added { again, oldCopy };
    for (const Added how : {Added::again, Added::oldCopy}) {
        SCOPED_TRACE(static_cast<int>(how));
        const std::string n = std::to_string(static_cast<int>(how));
        const fs::path main = makeFolder("added-main-" + n);
        const fs::path other = makeFolder("added-other-" + n);
        FakeServices fakes;
        auto model = fakes.makeModel();
        addLibraryAt(fakes, *model, main);
        const Destination second = addLibraryAt(fakes, *model, other);
        ASSERT_FALSE(model->calendar().addEvent("Trip", day(2024, 5, 1), day(2024, 5, 3), "#AABBCC"));
        ASSERT_FALSE(model->calendar().addEvent("Fair", day(2024, 6, 1), day(2024, 6, 1), "#112233"));
        model->registry().waitForSidecarWrites();
        // The folder as it stood with both events: kept by the removal, or copied before the deletion.
        fs::path returning = other;
        if (how == Added::oldCopy) {
            returning = makeFolder("added-copy-" + n);
            fs::remove_all(returning);
            fs::copy(other, returning, fs::copy_options::recursive);
        }
        if (how == Added::again) model->registry().removeDestination(second);
        const auto trip = std::find_if(model->calendar().events().begin(), model->calendar().events().end(),
                                       [](const LibraryEvent& e) { return e.name == "Trip"; });
        ASSERT_NE(trip, model->calendar().events().end());
        model->calendar().deleteEvent(trip->id);
        model->registry().waitForSidecarWrites();
        auto carried = *LibrarySidecar::read(returning);
        ASSERT_EQ(carried.events.size(), 2u) << "the returning folder still carries it";
        carried.events.push_back(event("Wedding", day(2024, 7, 4), day(2024, 7, 4)));
        carried.write(returning);

        addLibraryAt(fakes, *model, returning);
        model->registry().waitForSidecarWrites();
        const auto names = [](const auto& events) {
            std::set<std::string> out;
            for (const auto& e : events) out.insert(e.name);
            return out;
        };
        const std::set<std::string> left{"Fair", "Wedding"};
        EXPECT_EQ(names(model->calendar().events()), left);
        EXPECT_EQ(names(model->database()->events()), left);
        EXPECT_EQ(names(model->database()->deletedEvents()), std::set<std::string>{"Trip"});
        for (const auto& d : model->registry().config().destinations) {
            SCOPED_TRACE(d.path);
            const auto written = LibrarySidecar::read(d.url());
            ASSERT_TRUE(written);
            EXPECT_EQ(names(written->events), left);
        }
        // The next case starts with no library and no event.
        for (const auto& d : std::vector<Destination>(model->registry().config().destinations))
            model->registry().removeDestination(d);
        model.reset();
        for (const char* name : {"imports.db", "imports.db-wal", "imports.db-shm"}) fs::remove(supportFolder() / name);
    }
}

TEST(Libraries, DriveMountedElsewhereUpdatesThePathAndRefreshesTheBookmark)
{
    VolumeFixture volumes;
    const fs::path base = makeFolder("mnt");
    fs::create_directories(base / "A/Photos");
    volumes.mount({{"AAAA-1111", base / "A"}});
    FakeServices fakes;
    volumes.use(*fakes.services);
    auto model = fakes.makeModel();
    fakes.folderChooser->answers = {{QString::fromStdString((base / "A/Photos").string())}};
    ASSERT_TRUE(model->registry().addLibrary());
    const Uuid id = model->registry().config().destinations[0].id;
    EXPECT_TRUE(model->registry().isAvailable(model->registry().config().destinations[0]));
    model->registry().waitForSidecarWrites();

    fs::remove_all(base / "A");
    fs::create_directories(base / "B/Photos");
    volumes.mount({{"AAAA-1111", base / "B"}});
    Q_EMIT fakes.volumeMonitor->mounted();

    EXPECT_EQ(model->registry().config().destinations[0].path, (base / "B/Photos").string());
    EXPECT_EQ(AppConfig::load(AppConfig::defaultURL()).destinations[0].path, (base / "B/Photos").string());
    const auto stored = LocalStore::load(LocalStore::defaultURL()).libraryBookmark(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(FolderBookmark::fromBytes(*stored)->path, base / "B/Photos");
    EXPECT_TRUE(model->registry().knownAvailableLibraries().count(id));
}

TEST(Libraries, EmptyMountPointOfAnUnpluggedDriveIsNotTheLibrary)
{
    VolumeFixture volumes;
    const fs::path base = makeFolder("media");
    fs::create_directories(base / "Backup/Photos");
    volumes.mount({{"BBBB-2222", base / "Backup"}});
    FakeServices fakes;
    volumes.use(*fakes.services);
    auto model = fakes.makeModel();
    fakes.folderChooser->answers = {{QString::fromStdString((base / "Backup/Photos").string())}};
    ASSERT_TRUE(model->registry().addLibrary());
    model->registry().waitForSidecarWrites();
    fs::remove_all(base / "Backup/Photos/.vesk");

    // Unplugged; the empty mount folder (with a folder of the same name) stays on the system disk.
    volumes.mount({});
    Q_EMIT fakes.volumeMonitor->unmounted();
    const Destination d = model->registry().config().destinations[0];
    EXPECT_FALSE(model->registry().isAvailable(d));
    EXPECT_FALSE(model->registry().knownAvailableLibraries().count(d.id));
    model->registry().writeSidecars();
    model->registry().waitForSidecarWrites();
    EXPECT_FALSE(fs::exists(base / "Backup/Photos/.vesk"));

    // A record without a bookmark counts only when the folder holds its sidecar.
    Destination legacy = d;
    legacy.id = Uuid::random();
    EXPECT_FALSE(model->registry().isAvailable(legacy));
    LibrarySidecar{}.write(base / "Backup/Photos");
    EXPECT_TRUE(model->registry().isAvailable(legacy));
}

TEST(Libraries, RemovingOneOfTwoLibrariesOnOneFolderKeepsItsIndex)
{
    const fs::path root = makeFolder("shared");
    // Two libraries on one folder, as a configuration written before folders were checked holds them.
    AppConfig config;
    for (const char* name : {"A", "B"}) config.destinations.push_back(Destination{Uuid::random(), name, root.string(), {}});
    config.save(AppConfig::defaultURL());
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->database()->replaceDayIndex(root.string(), {DayStat(day(2024, 1, 2), 5, 500)});
    model->database()->replaceFiles(root.string(), rows(root, day(2024, 1, 2), {"A.JPG", "B.JPG", "C.JPG", "D.JPG", "E.JPG"}));
    ASSERT_TRUE(refreshProtection(*model));
    ASSERT_TRUE(model->registry().protection());
    EXPECT_EQ(model->registry().protection()->totalFiles, 5) << "one folder counts once";
    EXPECT_EQ(model->registry().protection()->atRiskFiles, 5);
    EXPECT_TRUE(model->registry().protection()->singleLibrary);

    const auto libraries = model->registry().config().destinations;
    // The index is the test's: choosing the library starts no automatic index run.
    model->calendar().seedLastAutoIndex(model->now());
    model->calendar().chooseLibrary(libraries[0].id);
    model->registry().removeDestination(libraries[0]);
    EXPECT_FALSE(model->calendar().libraryID());
    EXPECT_EQ(model->database()->dayIndex(root.string()).size(), 1u);
    EXPECT_EQ(model->registry().libraryStats().at(libraries[1].id).fileCount, 5);

    model->registry().removeDestination(libraries[1]);
    EXPECT_TRUE(model->database()->dayIndex(root.string()).empty());
    ASSERT_TRUE(waitUntil([&] { return model->registry().protectionCurrent(); }));
    EXPECT_FALSE(model->registry().protection());
}

// One folder is one library: the library's folder reached through a bind mount or a link, a
// folder inside it and one holding it are refused with its name, and nothing is added.
TEST(Libraries, AFolderThatIsAlreadyALibraryIsNotAddedAgain)
{
    const fs::path base = makeFolder("one-folder");
    fs::create_directories(base / "Photos/2024");
    fs::create_directory_symlink(base / "Photos", base / "link");
    FakeServices fakes;
    auto model = fakes.makeModel();
    LibraryRegistry& registry = model->registry();
    const auto choose = [&](const fs::path& folder) {
        fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
        return registry.addLibrary();
    };
    ASSERT_TRUE(choose(base / "Photos"));
    const std::string name = registry.config().destinations.at(0).name;

    using Kind = LibraryOverlap::Kind;
    std::vector<std::pair<fs::path, Kind>> cases = {
        {base / "Photos", Kind::same}, {base / "link", Kind::same}, {base / "link/2024", Kind::inside}, {base, Kind::holds}};
    // The bind mount needs a private mount namespace (it then vanishes with the test process).
    if (std::string why; privateMounts(why)) {
        fs::create_directories(base / "bound");
        ASSERT_EQ(::mount((base / "Photos").c_str(), (base / "bound").c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        cases.emplace_back(base / "bound", Kind::same);
        cases.emplace_back(base / "bound/2024", Kind::inside);
    }
    for (const auto& [folder, kind] : cases) {
        EXPECT_FALSE(choose(folder)) << folder;
        EXPECT_EQ(registry.addRefusal(), (LibraryOverlap{kind, name})) << folder;
        EXPECT_EQ(registry.config().destinations.size(), 1u) << folder;
    }
    EXPECT_FALSE(choose(base / "link/2024"));
    EXPECT_EQ(SharedTexts::registryError(registry.addRefusal(), registry.error()),
              QString("This folder lies inside the library “%1” — it is not added").arg(QString::fromStdString(name)));

    fs::create_directories(base / "Other");
    EXPECT_TRUE(choose(base / "Other"));
    EXPECT_FALSE(registry.addRefusal());
    EXPECT_EQ(registry.config().destinations.size(), 2u);
}

// A library folder copied with its sidecar to another place and added is a library of its own: it
// is named from its own drive and folder (numbered where that name is taken) and gets an identity
// of its own, and its sidecar says so; a sidecar from before identities were kept is told by the
// known library's name.
TEST(Libraries, ACopiedLibraryIsNamedAndIdentifiedAsItself)
{
    VolumeFixture volumes;
    const fs::path base = makeFolder("copies");
    FakeServices fakes;
    volumes.mountFolders(base, {{"PPPP-1111", "PauseP"}, {"QQQQ-2222", "StickQ"}}, *fakes.services);
    auto model = fakes.makeModel();
    const Destination original = addLibraryAt(fakes, *model, base / "PauseP/Pause Lib");
    ASSERT_EQ(original.name, "PauseP \u2014 Pause Lib");
    ASSERT_EQ(LibrarySidecar::read(original.url())->libraryId, original.id);

    struct Case {
        const char* what;
        fs::path copy;
        bool withIdentity;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"another drive", base / "StickQ/Pause Lib", true, "StickQ \u2014 Pause Lib"},
        {"an older sidecar", base / "StickQ/Older/Pause Lib", false, "StickQ \u2014 Pause Lib 2"},
        {"the same drive", base / "PauseP/Copies/Pause Lib", true, "PauseP \u2014 Pause Lib 2"},
    };
    std::set<Uuid> ids{original.id};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.copy.parent_path());
        fs::copy(original.url(), c.copy, fs::copy_options::recursive);
        if (!c.withIdentity) {
            auto older = *LibrarySidecar::read(c.copy);
            older.libraryId.reset();
            ASSERT_TRUE(older.write(c.copy));
        }
        const Destination added = addLibraryAt(fakes, *model, c.copy);
        EXPECT_EQ(added.name, c.name);
        EXPECT_TRUE(ids.insert(added.id).second);
        const auto written = LibrarySidecar::read(c.copy);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->libraryId, added.id);
        EXPECT_EQ(written->libraryName, c.name);
    }
    const auto kept = LibrarySidecar::read(original.url());
    EXPECT_EQ(kept->libraryId, original.id);
    EXPECT_EQ(kept->libraryName, original.name);
}

TEST(Libraries, AnEditChangesOnlyNameAndYearRange)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    fakes.folderChooser->answers = {{QString::fromStdString(makeFolder("lib").string())}};
    ASSERT_TRUE(model->registry().addLibrary());
    Destination edited = model->registry().config().destinations[0];
    const std::string path = edited.path;
    edited.name = "Renamed";
    edited.yearRange = YearRange{2020, 2022};
    edited.path = "/elsewhere";
    model->registry().updateDestination(edited);
    const Destination now = AppConfig::load(AppConfig::defaultURL()).destinations[0];
    EXPECT_EQ(now.name, "Renamed");
    EXPECT_EQ(now.yearRange, (YearRange{2020, 2022}));
    EXPECT_EQ(now.path, path);
}

// Adds a library at each folder below base, indexes them all and waits for the protection count.
bool addIndexedLibraries(FakeServices& fakes, AppState& model, const fs::path& base, std::initializer_list<const char*> folders)
{
    for (const char* folder : folders) {
        fakes.folderChooser->answers.push_back({QString::fromStdString((base / folder).string())});
        if (!model.registry().addLibrary()) return false;
    }
    model.registry().waitForSidecarWrites();
    if (!waitUntil([&] { return !model.calendar().backgroundIndexing(); })) return false;
    model.calendar().reindex();
    return waitUntil([&] { return !model.calendar().indexing(); }) &&
           waitUntil([&] { return model.registry().protectionCurrent(); });
}

// Photos of one day on two drives, indexed from real folders: the day is shared, but IMG_2 lies
// on the first drive only, so it is at risk; it stays at risk, and counted, with the second drive
// pulled (its stored index still holds IMG_1). Home, shown, follows the count, and reaches 100 %
// only once the drive is back and a copy of IMG_2 has been written there and indexed.
TEST(Libraries, ProtectionCountsFilesOfASharedDayAndKeepsAnOfflineDrivesFiles)
{
    VolumeFixture volumes;
    const fs::path base = makeFolder("protect-files");
    FakeServices fakes;
    volumes.mountFolders(base, {{"AAAA-1111", "A"}, {"BBBB-2222", "B"}}, *fakes.services);
    auto model = fakes.makeModel();
    const auto write = [](const fs::path& file, const std::string& bytes) {
        writeFile(file, bytes);
        vesk::fs::setModificationTime(file, dates::fromUnixSeconds(1'683'374'400)); // no EXIF: the day is this
    };
    write(base / "A/Photos/IMG_1.JPG", "first");
    write(base / "A/Photos/IMG_2.JPG", "second");
    write(base / "B/Photos/IMG_1.JPG", "first");
    ASSERT_TRUE(addIndexedLibraries(fakes, *model, base, {"A/Photos", "B/Photos"}));
    EXPECT_EQ(model->registry().protection(), (LibraryRegistry::ProtectionSummary{3, 1, false}));
    HomeTab home(*model);
    home.show();
    const auto shown = [&](std::int64_t total, std::int64_t atRisk) {
        const QString value = HomeTexts::protectedCard(HomeTexts::Coverage{total, atRisk}).value;
        return waitUntil([&] { return home.statCards().size() > 1 && home.statCards()[1]->value() == value; });
    };
    EXPECT_TRUE(shown(3, 1));

    volumes.pull("BBBB-2222");
    Q_EMIT fakes.volumeMonitor->unmounted();
    ASSERT_TRUE(waitUntil([&] { return !model->registry().isAvailable(model->registry().config().destinations[1]); }));
    ASSERT_TRUE(waitUntil([&] { return model->registry().protectionCurrent(); }));
    EXPECT_EQ(model->registry().protection(), (LibraryRegistry::ProtectionSummary{3, 1, false}));
    EXPECT_TRUE(shown(3, 1));

    volumes.plug("BBBB-2222", base / "B");
    Q_EMIT fakes.volumeMonitor->mounted();
    ASSERT_TRUE(waitUntil([&] { return model->registry().isAvailable(model->registry().config().destinations[1]); }));
    write(base / "B/Photos/IMG_2.JPG", "second");
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().backgroundIndexing() && !model->calendar().indexing(); }));
    model->calendar().reindex();
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().indexing(); }));
    ASSERT_TRUE(waitUntil([&] { return model->registry().protectionCurrent(); }));
    EXPECT_EQ(model->registry().protection(), (LibraryRegistry::ProtectionSummary{4, 0, false}));
    EXPECT_TRUE(shown(4, 0));
    EXPECT_EQ(home.statCards()[1]->value(), "100%");
    model->registry().waitForSidecarWrites();
}

// Two bodies of one model number their files alike, and their uncompressed RAW files have one
// size: DSC00001.ARW of each, shot hours apart on one day, one on each drive, are two photos at
// risk; DSC00002.ARW copied to both drives (its time kept) is protected.
TEST(Libraries, ProtectionTellsTwoBodiesFilesOfOneNameSizeAndDayApart)
{
    VolumeFixture volumes;
    const fs::path base = makeFolder("protect-bodies");
    FakeServices fakes;
    volumes.mountFolders(base, {{"AAAA-1111", "A"}, {"BBBB-2222", "B"}}, *fakes.services);
    auto model = fakes.makeModel();
    const Date morning = dates::fromUnixSeconds(1'683'360'000);
    const auto write = [](const fs::path& file, const std::string& bytes, Date shot) {
        writeFile(file, bytes);
        vesk::fs::setModificationTime(file, shot);
    };
    write(base / "A/Photos/DSC00001.ARW", "body one", morning);
    write(base / "B/Photos/DSC00001.ARW", "body two", morning + std::chrono::hours(3));
    write(base / "A/Photos/DSC00002.ARW", "body one", morning + std::chrono::minutes(1));
    write(base / "B/Photos/DSC00002.ARW", "body one", morning + std::chrono::minutes(1));
    ASSERT_TRUE(addIndexedLibraries(fakes, *model, base, {"A/Photos", "B/Photos"}));
    EXPECT_EQ(model->registry().protection(), (LibraryRegistry::ProtectionSummary{4, 2, false}));
}

// A FAT backup keeps times in 2-second steps: its copy of a photo taken at an odd second reads a
// second early. What its drive keeps is remembered while it is mounted (also for a library
// recorded before that was kept), so unplugged it still protects what it holds.
TEST(Libraries, AnUnpluggedFatBackupKeepsProtectingItsCopies)
{
    VolumeFixture volumes;
    volumes.fsTypes["BBBB-2222"] = "vfat";
    const fs::path base = makeFolder("protect-fat");
    FakeServices fakes;
    volumes.mountFolders(base, {{"AAAA-1111", "A"}, {"BBBB-2222", "B"}}, *fakes.services);
    auto model = fakes.makeModel();
    const Date odd = dates::fromUnixSeconds(1'683'374'401);
    writeFile(base / "A/Photos/IMG_1.JPG", "first");
    vesk::fs::setModificationTime(base / "A/Photos/IMG_1.JPG", odd);
    writeFile(base / "B/Photos/IMG_1.JPG", "first");
    vesk::fs::setModificationTime(base / "B/Photos/IMG_1.JPG", odd - 1s);
    ASSERT_TRUE(addIndexedLibraries(fakes, *model, base, {"A/Photos", "B/Photos"}));
    EXPECT_EQ(model->registry().protection(), (LibraryRegistry::ProtectionSummary{2, 0, false}));

    // A record kept before drive facts were: they are learnt at the next volume change.
    const Destination backup = model->registry().config().destinations[1];
    auto bookmark = FolderBookmark::fromBytes(*model->localStore().libraryBookmark(backup.id));
    ASSERT_TRUE(bookmark && bookmark->drive);
    EXPECT_EQ(bookmark->drive->timeStepSeconds, 2);
    bookmark->drive.reset();
    model->localStore().setLibraryBookmark(bookmark->toBytes(), backup.id);
    Q_EMIT fakes.volumeMonitor->mounted();
    ASSERT_TRUE(waitUntil([&] {
        const auto now = FolderBookmark::fromBytes(*model->localStore().libraryBookmark(backup.id));
        return now && now->drive;
    }));
    EXPECT_EQ(FolderBookmark::fromBytes(*LocalStore::load(LocalStore::defaultURL()).libraryBookmark(backup.id))->drive,
              DriveFacts::ofType("vfat"));

    volumes.pull("BBBB-2222");
    Q_EMIT fakes.volumeMonitor->unmounted();
    ASSERT_TRUE(waitUntil([&] { return !model->registry().isAvailable(backup); }));
    ASSERT_TRUE(waitUntil([&] { return model->registry().protectionCurrent(); }));
    EXPECT_EQ(model->registry().driveFacts(backup), DriveFacts::ofType("vfat"));
    EXPECT_EQ(model->registry().protection(), (LibraryRegistry::ProtectionSummary{2, 0, false}));

    // Unplugged with its facts never learnt, it matches times within FAT's step all the same.
    bookmark = FolderBookmark::fromBytes(*model->localStore().libraryBookmark(backup.id));
    bookmark->drive.reset();
    model->localStore().setLibraryBookmark(bookmark->toBytes(), backup.id);
    model->registry().refreshLibraryStats();
    ASSERT_TRUE(waitUntil([&] { return model->registry().protectionCurrent(); }));
    EXPECT_FALSE(model->registry().driveFacts(backup));
    EXPECT_EQ(model->registry().protection(), (LibraryRegistry::ProtectionSummary{2, 0, false}));

    // A record kept without a bookmark learns them too: one is made where its library is found.
    model->localStore().setLibraryBookmark(std::nullopt, backup.id);
    volumes.plug("BBBB-2222", base / "B");
    Q_EMIT fakes.volumeMonitor->mounted();
    ASSERT_TRUE(waitUntil([&] { return model->localStore().libraryBookmark(backup.id).has_value(); }));
    EXPECT_EQ(FolderBookmark::fromBytes(*model->localStore().libraryBookmark(backup.id))->drive, DriveFacts::ofType("vfat"));
    model->registry().waitForSidecarWrites();
}

TEST(Libraries, ProtectionAndDrivesCountVolumesNotLibraries)
{
    const Date d1 = day(2024, 4, 1), d2 = day(2024, 4, 2);
    const auto add = [](FakeServices& fakes, AppState& model, const fs::path& folder) {
        fs::create_directories(folder);
        fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
        EXPECT_TRUE(model.registry().addLibrary());
        model.registry().waitForSidecarWrites();
        // The walk its addition started is over before the test stores the library's rows.
        waitUntil([&] { return !model.calendar().backgroundIndexing(); }, 60000);
    };
    {
        // Two libraries on the one file system of the test's folder are one copy.
        FakeServices fakes;
        auto model = fakes.makeModel();
        const fs::path base = makeFolder("one-drive");
        add(fakes, *model, base / "A");
        add(fakes, *model, base / "B");
        const std::vector<std::string> five{"1.JPG", "2.JPG", "3.JPG", "4.JPG", "5.JPG"};
        model->database()->replaceFiles((base / "A").string(), rows(base / "A", d1, five));
        model->database()->replaceFiles((base / "B").string(), rows(base / "B", d1, five));
        ASSERT_TRUE(refreshProtection(*model));
        EXPECT_EQ(model->registry().protection(), (LibraryRegistry::ProtectionSummary{10, 10, true}));
        EXPECT_EQ(model->registry().driveCount(model->registry().config().destinations), 1);
        for (const auto& d : std::vector<Destination>(model->registry().config().destinations)) model->registry().removeDestination(d);
    }
    // Two drives protect each other; a second library on the first drive adds no copy.
    VolumeFixture volumes;
    const fs::path base = makeFolder("two-drives");
    fs::create_directories(base / "X");
    fs::create_directories(base / "Y");
    volumes.mount({{"AAAA-1111", base / "X"}, {"BBBB-2222", base / "Y"}});
    FakeServices fakes;
    volumes.use(*fakes.services);
    auto model = fakes.makeModel();
    add(fakes, *model, base / "X/Photos");
    add(fakes, *model, base / "Y/Photos");
    add(fakes, *model, base / "X/More");
    const std::vector<std::string> four{"1.JPG", "2.JPG", "3.JPG", "4.JPG"};
    auto photos = rows(base / "X/Photos", d1, four);
    for (auto& r : rows(base / "X/Photos", d2, {"5.JPG", "6.JPG"})) photos.push_back(r);
    model->database()->replaceFiles((base / "X/Photos").string(), photos);
    model->database()->replaceFiles((base / "Y/Photos").string(), rows(base / "Y/Photos", d1, four));
    model->database()->replaceFiles((base / "X/More").string(), rows(base / "X/More", d2, {"7.JPG", "8.JPG", "9.JPG"}));
    ASSERT_TRUE(refreshProtection(*model));
    EXPECT_EQ(model->registry().protection(), (LibraryRegistry::ProtectionSummary{13, 5, false}));
    const auto& libraries = model->registry().config().destinations;
    EXPECT_EQ(model->registry().driveCount(libraries), 2);
    EXPECT_EQ(model->registry().volumeKey(libraries[0]), model->registry().volumeKey(libraries[2]));
    EXPECT_NE(model->registry().volumeKey(libraries[0]), model->registry().volumeKey(libraries[1]));
}

TEST(LibraryAccess, OpensOnceReplacesAGoneFolderAndForgets)
{
    const fs::path folder = makeFolder("access");
    VolumeIdentity none;
    LibraryAccess access([&]() -> const VolumeIdentity& { return none; });
    const Uuid id = Uuid::random();
    EXPECT_FALSE(access.registerLibrary(id, std::nullopt));
    const Bytes bookmark = FolderBookmark::make(folder, none)->toBytes();
    EXPECT_FALSE(access.registerLibrary(id, bookmark));
    EXPECT_EQ(access.folder(id), folder);
    fs::remove_all(folder);
    EXPECT_FALSE(access.registerLibrary(id, bookmark));
    EXPECT_FALSE(access.folder(id)) << "a folder that is gone is no longer held";
    access.release(Uuid::random());
    access.release(id);
    EXPECT_FALSE(access.folder(id));
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
