// Library indexing and calendar loading: the day window and its reads, shot counts, the automatic
// index's throttle, the explicit re-index's refusals and failures, whole-root writes, and index
// runs serialised per root.
#include "ModelFixture.h"
#include "OwnProcess.h"

#include "app/model/IndexWorker.h"
#include "core/base/CalendarDay.h"
#include "app/screens/calendar/CalendarTexts.h"
#include "app/screens/calendar/HeatmapModel.h"
#include "app/screens/viewer/ViewerTexts.h"
#include "MediaSamples.h"
#include "core/base/VeskError.h"
#include "core/engine/FileHashing.h"
#include "core/platform/IoFaults.h"
#include "core/store/ImportDatabase.h"
#include "core/store/SupportFolder.h"
#include "core/store/Sqlite.h"

#include <exiv2/exiv2.hpp>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

namespace {

Date day(int d) { return *dates::localStartOfDay(2026, 1, d); }

// A library folder that counts as mounted: it holds its sidecar.
Destination mountedLibrary(const std::string& name)
{
    const auto folder = makeFolder(name);
    writeFile(folder / ".vesk" / "library.json", "{}");
    return Destination{Uuid::random(), name, folder.string(), std::nullopt};
}

void configure(AppState& model, std::vector<Destination> libraries)
{
    AppConfig config;
    config.destinations = std::move(libraries);
    model.registry().seedConfig(config);
}

// Stores an index of the given days under root: per day the given file names.
void storeIndex(ImportDatabase& db, const std::string& root, const std::map<Date, std::vector<std::string>>& days)
{
    std::vector<IndexedFile> files;
    std::vector<DayStat> stats;
    for (const auto& [d, names] : days) {
        const std::string folder = std::to_string(dates::localFields(d).day) + "/";
        for (const auto& name : names) files.push_back(IndexedFile{root, folder + name, d, 10, std::nullopt, std::nullopt});
        stats.emplace_back(d, static_cast<std::int64_t>(names.size()), 10 * static_cast<std::int64_t>(names.size()));
    }
    db.replaceIndex(root, files, {}, stats);
}

std::vector<Date> loadedDays(const AppState& model)
{
    std::vector<Date> days;
    for (const auto& entry : model.calendar().itemsByDay()) days.push_back(entry.first);
    EXPECT_EQ(model.calendar().filesByDay().size(), model.calendar().itemsByDay().size());
    return days;
}

// Opens and closes a gate from the test; walks wait on it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void release()
    {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return open; });
    }
};

} // namespace

TEST(Indexing, DayWindowMovesReadsOnlyNewDaysAndGroupsItsTiles)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination lib = mountedLibrary("lib");
    configure(*model, {lib});
    std::map<Date, std::vector<std::string>> days;
    for (int d = 1; d <= 10; ++d) days[day(d)] = {"a.jpg"};
    days[day(1)] = {"p.JPG", "p.ARW", "p.xmp", "q.jpg"};
    storeIndex(*model->database(), lib.path, days);
    model->calendar().reloadDayStats();
    ASSERT_EQ(model->calendar().mediaDaysSorted().size(), 10u);

    ASSERT_TRUE(loadDays(*model, day(5) + std::chrono::hours(15)));
    EXPECT_EQ(loadedDays(*model), (std::vector<Date>{day(3), day(4), day(5), day(6), day(7)}));
    EXPECT_EQ(model->calendar().dayReads(), 5);

    ASSERT_TRUE(loadDays(*model, day(1)));
    EXPECT_EQ(loadedDays(*model), (std::vector<Date>{day(1), day(2), day(3)}));
    EXPECT_EQ(model->calendar().dayReads(), 7); // days 1 and 2; day 3 was loaded
    // A JPEG with its RAW is one tile; the sidecar is no tile. The day's totals stay the index's.
    EXPECT_EQ(model->calendar().items(day(1) + std::chrono::hours(23)).size(), 2u);
    EXPECT_EQ(model->calendar().dayStats().at(day(1)), DayStat(day(1), 4, 40));

    ASSERT_TRUE(loadDays(*model, day(1)));
    EXPECT_EQ(model->calendar().dayReads(), 7);

    // A date without media loads and drops nothing.
    ASSERT_TRUE(loadDays(*model, *dates::localStartOfDay(2025, 6, 1)));
    EXPECT_EQ(loadedDays(*model).size(), 3u);
}

TEST(Indexing, DayReadsRunInTheBackgroundTheNewestRequestWinsAndAFailureIsNoEmptyDay)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination lib = mountedLibrary("lib");
    configure(*model, {lib});
    std::map<Date, std::vector<std::string>> days;
    for (int d = 1; d <= 10; ++d) days[day(d)] = {"a.jpg"};
    storeIndex(*model->database(), lib.path, days);
    model->calendar().reloadDayStats();

    // Nothing is read on the calling thread; a later request replaces one still reading.
    model->probe().hold("calendarDays");
    model->calendar().loadDayWindow(day(1));
    model->calendar().loadDayWindow(day(10));
    EXPECT_TRUE(model->calendar().itemsByDay().empty());
    EXPECT_TRUE(model->calendar().dayWindowLoading());
    model->probe().release("calendarDays");
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().dayWindowLoading(); }));
    EXPECT_EQ(loadedDays(*model), (std::vector<Date>{day(8), day(9), day(10)}));
    // Wait for the superseded reads too: they must still apply nothing.
    ASSERT_TRUE(waitUntil([&] { return model->probe().activeJobs() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(loadedDays(*model), (std::vector<Date>{day(8), day(9), day(10)}));
    EXPECT_FALSE(model->calendar().error());

    // The file rows become unreadable: the days are not shown as empty, the error says why.
    sqlite::Database raw(supportFolder() / "imports.db");
    raw.write([](sqlite::Connection& c) { c.executeScript("DROP TABLE file;"); });
    ASSERT_TRUE(loadDays(*model, day(5)));
    ASSERT_TRUE(model->calendar().error());
    EXPECT_EQ(model->calendar().error()->kind, CalendarModel::Error::Kind::dayNotRead);
    EXPECT_FALSE(model->calendar().error()->detail.empty());
    EXPECT_TRUE(loadedDays(*model).empty()) << "days 3 to 7 were never read";
}

TEST(Indexing, AutomaticIndexIsThrottledByTheModelClockAndNeverRunsBesideAnExplicitOne)
{
    FakeServices fakes;
    ManualClock clock(*dates::localDateTime(2026, 2, 1, 12));
    fakes.services->clock = &clock;
    auto model = fakes.makeModel();
    configure(*model, {mountedLibrary("lib")});
    auto settle = [&] { return waitUntil([&] { return !model->calendar().backgroundIndexing() && !model->calendar().indexing(); }); };

    model->calendar().load();
    EXPECT_TRUE(model->calendar().backgroundIndexing());
    ASSERT_TRUE(settle());

    clock.set(clock.now() + std::chrono::seconds(20));
    model->calendar().load();
    EXPECT_FALSE(model->calendar().backgroundIndexing());

    clock.set(clock.now() + std::chrono::milliseconds(500));
    model->calendar().load();
    EXPECT_TRUE(model->calendar().backgroundIndexing());
    ASSERT_TRUE(settle());

    // While an explicit re-index runs: no automatic start, and a second re-index is ignored.
    model->probe().hold("index.explicit");
    model->calendar().reindex();
    ASSERT_TRUE(model->calendar().indexing());
    // Once the jobs started before it (Home's count after the last walk) have ended, only the
    // held re-index runs; a second one adds no job.
    ASSERT_TRUE(waitUntil([&] { return model->probe().activeJobs() == 1; }));
    model->calendar().reindex();
    EXPECT_EQ(model->probe().activeJobs(), 1);
    clock.set(clock.now() + std::chrono::minutes(5));
    model->calendar().load();
    EXPECT_FALSE(model->calendar().backgroundIndexing());
    model->probe().release("index.explicit");
    ASSERT_TRUE(settle());
}

// The calendar of an unplugged library follows its stored index: the tiles' times are the capture
// times the index holds (not the time they were asked for), and loading a day leaves the totals
// as stored: the same photo in three libraries is one tile of the day, three items of the year.
TEST(Indexing, AnUnpluggedLibrarysDayShowsTheStoredTimesAndTotals)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Date shot = day(4) + std::chrono::hours(9) + std::chrono::minutes(41) + std::chrono::seconds(7);
    std::vector<Destination> libraries;
    for (const char* name : {"one", "two", "three"}) {
        const Destination gone{Uuid::random(), name, "/nonexistent/vesk-" + std::string(name), std::nullopt};
        model->database()->replaceIndex(gone.path, {{"", "4/DSC00001.ARW", day(4), 10, std::nullopt, std::nullopt, shot}},
                                        {}, {DayStat(day(4), 1, 10)});
        libraries.push_back(gone);
    }
    configure(*model, libraries);
    model->calendar().reloadDayStats();
    ASSERT_TRUE(loadDays(*model, day(4)));
    const auto items = model->calendar().items(day(4));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(model->calendar().dayStats().at(day(4)).shotCount, 3);

    std::optional<Date> shown;
    QObject receiver;
    model->captureTime(items[0].primary, &receiver, [&](const std::filesystem::path&, Date date) { shown = date; });
    ASSERT_TRUE(waitUntil([&] { return shown.has_value(); }));
    EXPECT_EQ(shown, shot);
}

// The "is it mounted" check is made again when a walk starts and before it writes: a walk queued
// behind another, whose drive was pulled in between (its mount folder left empty), and a walk
// whose drive went while it ran, keep the library's stored index.
TEST(Indexing, AWalkWhoseDriveWentSinceItWasAskedForWritesNothing)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination first = mountedLibrary("first");
    const Destination second = mountedLibrary("second");
    writeFile(std::filesystem::path(second.path) / "a.jpg", "x");
    configure(*model, {first, second});
    Gate firstWalk, secondWalk;
    auto realWalk = model->calendar().indexWorker().walk;
    model->calendar().indexWorker().walk = [&](ImportDatabase& db, const std::filesystem::path& root,
                                               const PathTemplate& layout, std::stop_token stop, bool everyFile) {
        if (root == first.path) firstWalk.wait();
        auto result = realWalk(db, root, layout, stop, everyFile);
        if (root == second.path) secondWalk.wait();
        return result;
    };
    const auto pull = [&] {
        std::filesystem::remove_all(second.path);
        std::filesystem::create_directories(second.path);
    };

    // Queued behind the first library's walk.
    storeIndex(*model->database(), second.path, {{day(2), {"kept.jpg"}}});
    secondWalk.release();
    model->calendar().reindex();
    ASSERT_TRUE(waitUntil([&] { return model->calendar().indexWorker().isWalking(first.path); }));
    pull();
    firstWalk.release();
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().indexing(); }));
    EXPECT_EQ(model->calendar().error(),
              (CalendarModel::Error{CalendarModel::Error::Kind::indexRunFailed, "Cannot read source: " + second.path}));
    EXPECT_EQ(model->database()->indexedFiles(second.path).size(), 1u);

    // Pulled while its own walk runs.
    writeFile(std::filesystem::path(second.path) / ".vesk" / "library.json", "{}");
    writeFile(std::filesystem::path(second.path) / "a.jpg", "x");
    secondWalk.open = false;
    model->autoIndex({second.path});
    ASSERT_TRUE(waitUntil([&] { return model->calendar().indexWorker().isWalking(second.path); }));
    std::filesystem::remove(std::filesystem::path(second.path) / ".vesk" / "library.json");
    secondWalk.release();
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().backgroundIndexing(); }));
    EXPECT_EQ(model->database()->indexedFiles(second.path).size(), 1u);
    EXPECT_EQ(model->database()->indexedFiles(second.path).front().relPath, "2/kept.jpg");
    EXPECT_EQ(model->calendar().indexWorker().writesDone(), 1); // the first library's only
}

TEST(Indexing, ExplicitReindexRefusesWithoutAMountedLibrary)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination gone{Uuid::random(), "Gone", "/nonexistent/vesk-library", std::nullopt};
    configure(*model, {gone});

    model->calendar().chooseLibrary(gone.id);
    model->calendar().reindex();
    EXPECT_EQ(model->calendar().error(), (CalendarModel::Error{CalendarModel::Error::Kind::libraryNotMounted, {}}));
    EXPECT_FALSE(model->calendar().indexing());

    model->calendar().chooseLibrary(std::nullopt);
    model->calendar().reindex();
    EXPECT_EQ(model->calendar().error(), (CalendarModel::Error{CalendarModel::Error::Kind::noLibraryMounted, {}}));
    EXPECT_FALSE(model->calendar().indexing());
    EXPECT_EQ(model->calendar().indexWorker().walksDone(), 0);
}

TEST(Indexing, ExplicitReindexStopsAtTheFirstFailingRootAndKeepsWhatItWrote)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination first = mountedLibrary("first");
    const Destination second = mountedLibrary("second");
    writeFile(std::filesystem::path(first.path) / "2026" / "a.jpg", "x");
    configure(*model, {first, second});
    storeIndex(*model->database(), "/elsewhere", {{day(3), {"z.jpg"}}});
    model->calendar().reloadDayStats();
    const auto statsBefore = model->calendar().dayStats();

    auto realWalk = model->calendar().indexWorker().walk;
    model->calendar().indexWorker().walk = [&](ImportDatabase& db, const std::filesystem::path& root, const PathTemplate& layout,
                                    std::stop_token stop, bool everyFile) {
        if (root == second.path) throw VeskError::sourceNotReadable(root.string());
        return realWalk(db, root, layout, stop, everyFile);
    };
    model->calendar().reindex();
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().indexing(); }));
    EXPECT_EQ(model->calendar().error(),
              (CalendarModel::Error{CalendarModel::Error::Kind::indexRunFailed, "Cannot read source: " + second.path}));
    EXPECT_EQ(model->database()->indexedFiles(first.path).size(), 1u);
    EXPECT_EQ(model->calendar().dayStats(), statsBefore);
}

TEST(Indexing, AnIncompleteWalkWritesNothingForItsRoot)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination lib = mountedLibrary("lib");
    configure(*model, {lib});
    storeIndex(*model->database(), lib.path, {{day(2), {"kept.jpg"}}});
    model->calendar().indexWorker().walk = [](ImportDatabase&, const std::filesystem::path&, const PathTemplate&, std::stop_token, bool) {
        LibraryIndexer::Result partial;
        partial.complete = false;
        return partial;
    };

    model->autoIndex({lib.path});
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().backgroundIndexing(); }));
    EXPECT_EQ(model->database()->indexedFiles(lib.path).size(), 1u);

    model->calendar().reindex();
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().indexing(); }));
    EXPECT_EQ(model->calendar().error(),
              (CalendarModel::Error{CalendarModel::Error::Kind::indexRunFailed, "Cannot read source: " + lib.path}));
    EXPECT_EQ(model->database()->indexedFiles(lib.path).size(), 1u);
    EXPECT_EQ(model->database()->dayIndex(lib.path).size(), 1u);
}

TEST(Indexing, AFailedDayWriteLeavesFilesAndFolderTimesAndTheNextRunRebuilds)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination lib = mountedLibrary("lib");
    configure(*model, {lib});
    const std::filesystem::path root = lib.path;
    writeFile(root / "2025" / "a.jpg", "a");
    auto run = [&] {
        model->autoIndex({root});
        return waitUntil([&] { return !model->calendar().backgroundIndexing(); });
    };
    ASSERT_TRUE(run());
    ImportDatabase& db = *model->database();
    const auto filesBefore = db.indexedFiles(lib.path);
    const auto timesBefore = db.directoryMTimes(lib.path);
    ASSERT_EQ(filesBefore.size(), 1u);

    writeFile(root / "2026" / "b.jpg", "bb");
    sqlite::Database raw(supportFolder() / "imports.db");
    raw.write([](sqlite::Connection& c) {
        c.executeScript("CREATE TRIGGER fail_day_insert BEFORE INSERT ON day_index BEGIN SELECT RAISE(ABORT, 'no'); END;"
                        "CREATE TRIGGER fail_day_update BEFORE UPDATE ON day_index BEGIN SELECT RAISE(ABORT, 'no'); END;");
    });
    ASSERT_TRUE(run());
    EXPECT_EQ(db.indexedFiles(lib.path), filesBefore);
    EXPECT_EQ(db.directoryMTimes(lib.path), timesBefore);

    raw.write([](sqlite::Connection& c) {
        c.executeScript("DROP TRIGGER fail_day_insert; DROP TRIGGER fail_day_update;");
    });
    ASSERT_TRUE(run());
    EXPECT_EQ(db.indexedFiles(lib.path).size(), 2u);
    std::int64_t files = 0;
    for (const auto& d : db.dayIndex(lib.path)) files += d.fileCount;
    EXPECT_EQ(files, 2);
}

TEST(Indexing, RequestsDuringARootsWalkMergeIntoOneMoreWalkAndTheFlagStaysOnUntilTheLast)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination lib = mountedLibrary("lib");
    configure(*model, {lib});
    Gate first, second;
    std::atomic<int> walks{0};
    model->calendar().indexWorker().walk = [&](ImportDatabase&, const std::filesystem::path&, const PathTemplate&, std::stop_token, bool) {
        const int n = ++walks;
        if (n == 1) first.wait();
        if (n == 2) second.wait();
        return LibraryIndexer::Result{};
    };
    model->calendar().indexWorker().write = [](ImportDatabase&, const std::string&, const LibraryIndexer::Result&, std::stop_token) {};
    // Each run that wrote asks for the library statistics again (their protection count then
    // lands on its own).
    int runEnds = 0;
    QObject::connect(&model->calendar(), &CalendarModel::indexWritten, [&] { ++runEnds; });

    model->autoIndex({lib.path});
    ASSERT_TRUE(waitUntil([&] { return model->calendar().indexWorker().isWalking(lib.path); }));
    model->autoIndex({lib.path});
    model->autoIndex({lib.path + "/"});
    first.release();
    // The first run ends; the other two wait for the one walk after it.
    ASSERT_TRUE(waitUntil([&] { return runEnds >= 1 && walks == 2; }));
    EXPECT_TRUE(model->calendar().backgroundIndexing());
    second.release();
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().backgroundIndexing(); }));
    // Each run's statistics reload lands on its own, possibly after the flag went off.
    EXPECT_TRUE(waitUntil([&] { return runEnds == 3; })) << runEnds;
    EXPECT_EQ(walks, 2);
}

// A walk that looked at a file before a job read it, and writes after the job recorded what it
// saw, keeps the job's facts and digest: the file edited in place at its size with its time put
// back keeps the digest of its new content, not the walk's older view without one.
TEST(Indexing, AWalkKeepsTheDigestAJobRecordedWhileItRan)
{
    const auto root = makeFolder("lib");
    const auto file = root / "2026" / "a.jpg";
    writeFile(file, "one");
    ImportDatabase db(ImportDatabase::inMemory);
    IndexWorker walks;
    const IndexWorker::Library library{root, [] { return PathTemplate(); }, {}};
    ASSERT_EQ(walks.indexRoot(db, library, walks.request(root), {}), std::nullopt);
    // A backup proved the file.
    IndexWorker::recordDigests(db, {{root.string(), {*Hashing::digestRecord(root, "2026/a.jpg", Hashing::sha256(file))}}});
    writeFile(root / "2026" / "b.jpg", "x"); // the next walk lists the folder

    auto realWalk = walks.walk;
    walks.walk = [&](ImportDatabase& d, const std::filesystem::path& r, const PathTemplate& layout, std::stop_token stop,
                     bool everyFile) {
        auto result = realWalk(d, r, layout, stop, everyFile);
        // Before the walk writes, a job finds the file rewritten in place and reads it.
        const auto time = std::filesystem::last_write_time(file);
        writeFile(file, "two");
        std::filesystem::last_write_time(file, time);
        IndexWorker::recordDigests(d, {{root.string(), {*Hashing::digestRecord(root, "2026/a.jpg", Hashing::sha256(file))}}});
        return result;
    };
    ASSERT_EQ(walks.indexRoot(db, library, walks.request(root), {}), std::nullopt);
    ASSERT_EQ(walks.writesDone(), 2);

    const FileDigest now = *Hashing::digestRecord(root, "2026/a.jpg", {});
    EXPECT_EQ(db.knownDigests(root.string()).find("2026/a.jpg", now, true), Hashing::sha256(file));
    std::optional<std::string> counted;
    for (const auto& f : db.protectionFiles(root.string()))
        if (f.name == "a.jpg") counted = f.digest;
    EXPECT_EQ(counted, Hashing::sha256(file)) << "Home counts what the job proved";
}

TEST(Indexing, QuitStopsAWalkUnderWayAndItWritesNothing)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination lib = mountedLibrary("lib");
    configure(*model, {lib});
    std::atomic<bool> started{false};
    std::atomic<bool> wrote{false};
    model->calendar().indexWorker().walk = [&](ImportDatabase&, const std::filesystem::path&, const PathTemplate&,
                                    std::stop_token stop, bool) {
        started = true;
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock l(m);
        cv.wait(l, stop, [] { return false; });
        LibraryIndexer::Result r;
        r.complete = !stop.stop_requested();
        return r;
    };
    model->calendar().indexWorker().write = [&](ImportDatabase&, const std::string&, const LibraryIndexer::Result&, std::stop_token) { wrote = true; };
    model->autoIndex({lib.path});
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    model.reset();
    EXPECT_FALSE(wrote);
}
// A quit during the launch's walk does not wait for the walk's rewrite of a whole library: the
// write ends between batches, stores nothing, and the quit returns within a second.
TEST(Indexing, AQuitDuringALaunchWalksWriteReturnsWithinASecond)
{
    const Destination lib = mountedLibrary("quitLaunch");
    AppConfig config;
    config.destinations = {lib};
    config.save(AppConfig::defaultURL());
    // Rows without folder times (a layout change killed part-way): the launch walks the library
    // afresh and its write replaces every row.
    constexpr std::size_t rows = 400'000;
    {
        ImportDatabase db(support::ensureFolder(support::folder()) / "imports.db");
        std::vector<IndexedFile> files;
        files.reserve(rows);
        for (std::size_t i = 0; i < rows; ++i)
            files.emplace_back(lib.path, "2023/05/06/IMG_" + std::to_string(i) + ".JPG", day(1), 1000);
        db.replaceFiles(lib.path, files);
    }
    // The launch's walk waits at its first listing of the library until the test watches its write.
    std::promise<void> go;
    const std::shared_future<void> letGo = go.get_future().share();
    std::atomic<bool> reached = false;
    io::Faults::onEach(io::Op::list, [&reached, letGo, root = lib.path] {
        if (!io::Faults::target().starts_with(root)) return;
        reached = true;
        letGo.wait();
    });
    FakeServices fakes;
    auto model = fakes.makeModel();
    ASSERT_TRUE(waitUntil([&] { return reached.load(); }));
    IndexWorker& worker = model->calendar().indexWorker();
    const IndexWorker::Write realWrite = worker.write;
    std::atomic<bool> writing = false;
    worker.write = [&](ImportDatabase& db, const std::string& root, const LibraryIndexer::Result& result,
                       std::stop_token stop) {
        writing = true;
        realWrite(db, root, result, stop);
    };
    // Home's count of the stored rows has landed: the quit waits for the walk alone.
    ASSERT_TRUE(waitUntil([&] { return model->registry().protectionCurrent(); }));
    go.set_value();
    ASSERT_TRUE(waitUntil([&] { return writing.load(); }));
    QElapsedTimer quit;
    quit.start();
    model.reset();
    EXPECT_LT(quit.elapsed(), 1000);
    io::Faults::reset();
    ImportDatabase db(support::folder() / "imports.db");
    EXPECT_EQ(db.indexedFiles(lib.path).size(), rows) << "the write ended stored nothing";
}

// ---- Capture days in every time zone

// The other process of the test below, started in the zone VESK_TEST_ZONE names. "index" re-indexes the one
// configured library and tags a trip of 1 to 3 January 2023; "read" only loads what is stored.
// Then it checks what the calendar, the heat map, the events and the viewer show.
TEST(Indexing, ZoneChildStep)
{
    const char* step = std::getenv("VESK_TEST_ZONE_STEP");
    if (!step) GTEST_SKIP() << "run by EveryDayAndEventKeepsItsDateWhenTheTimeZoneChanges";
    takeParentHome();
    FakeServices fakes;
    auto model = fakes.makeModel();
    CalendarModel& calendar = model->calendar();
    if (std::string(step) == "index") {
        calendar.reindex();
        ASSERT_TRUE(waitUntil([&] { return !calendar.indexing(); }));
        ASSERT_FALSE(calendar.error());
        if (calendar.events().empty()) {
            ASSERT_FALSE(calendar.addEvent("Trip", *dates::localDateTime(2023, 1, 1, 15), *dates::localDateTime(2023, 1, 3, 20),
                                           "#E5484D"));
        }
    }
    calendar.reloadDayStats();
    calendar.reloadEvents(false);

    // The days: each keyed by its local start, on its own date, once.
    const Date jan2 = *dates::localStartOfDay(2023, 1, 2), apr11 = *dates::localStartOfDay(2021, 4, 11);
    std::vector<Date> keys;
    for (const auto& [key, stat] : calendar.dayStats()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<Date>{apr11, jan2}));
    // The heat map: a stat on 11 April and on 2 January, the trip on 1 to 3 January only.
    HeatmapModel heat;
    heat.rebuild(2021, calendar.dayStats(), calendar.events());
    ASSERT_TRUE(heat.day(QDate(2021, 4, 11)));
    EXPECT_TRUE(heat.day(QDate(2021, 4, 11))->stat);
    EXPECT_FALSE(heat.day(QDate(2021, 4, 10))->stat);
    heat.rebuild(2023, calendar.dayStats(), calendar.events());
    for (int d = 1; d <= 4; ++d) {
        const auto* cell = heat.day(QDate(2023, 1, d));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->stat.has_value(), d == 2) << d;
        EXPECT_EQ(cell->event.has_value(), d <= 3) << d;
    }
    ASSERT_EQ(calendar.events().size(), 1u);
    const LibraryEvent trip = calendar.events()[0];
    EXPECT_EQ(CalendarTexts::dateRange(trip.startDate, trip.endDate), QStringLiteral("Jan 1, 2023 \u2013 Jan 3, 2023"));
    EXPECT_TRUE(calendar.events(*dates::localDateTime(2023, 1, 1, 0, 0, 0)).size() == 1);
    EXPECT_TRUE(calendar.events(*dates::localDateTime(2022, 12, 31, 23, 59, 59)).empty());

    // The day's photo, and what the viewer says of it: its day and its wall-clock time as written.
    ASSERT_TRUE(loadDays(*model, jan2));
    const auto items = calendar.items(jan2);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].primary.filename(), "IMG_00001.JPG");
    EXPECT_EQ(ViewerTexts::dayTitle(jan2), QStringLiteral("Monday, January 2, 2023"));
    std::optional<Date> shown;
    QObject receiver;
    model->captureTime(items[0].primary, &receiver, [&](const std::filesystem::path&, Date date) { shown = date; });
    ASSERT_TRUE(waitUntil([&] { return shown.has_value(); }));
    EXPECT_EQ(dates::localDateTimeText(*shown), "2023-01-02 09:00:00");
}

// A photo shows on the day it was taken, and an event on its days, in whatever zone the
// application runs: indexed under UTC+05:30, read under UTC-05:00 and UTC+13:00, walked again
// under UTC-05:00, every day and event stays on its date and no photo counts twice.
TEST(Indexing, EveryDayAndEventKeepsItsDateWhenTheTimeZoneChanges)
{
    const Destination library = mountedLibrary("zones");
    const std::filesystem::path root = library.url();
    const std::filesystem::path dayFolder = root / "2023/01-January/02/Cam";
    const std::filesystem::path phone = root / "Phone";
    std::filesystem::create_directories(dayFolder);
    ASSERT_TRUE(samples::writeJpeg(dayFolder / "IMG_00001.JPG", samples::solidImage(QSize(8, 8), Qt::red)));
    {
        auto image = Exiv2::ImageFactory::open((dayFolder / "IMG_00001.JPG").string());
        image->readMetadata();
        image->exifData()["Exif.Photo.DateTimeOriginal"] = "2023:01:02 09:00:00";
        image->writeMetadata();
    }
    // Copies carry their capture time: 09:00 in UTC+05:30 for the photo; the phone's clip has no
    // metadata, only that time (midday of 11 April 2021 there).
    fs::setModificationTime(dayFolder / "IMG_00001.JPG", dates::fromUnixSeconds(1672630200));
    writeFile(phone / "IMG_0002.MOV", "clip");
    fs::setModificationTime(phone / "IMG_0002.MOV", dates::fromUnixSeconds(1618122600));
    {
        FakeServices fakes;
        auto model = fakes.makeModel();
        configure(*model, {library});
        model->registry().saveConfig();
    }

    auto runStep = [&](const char* zone, const char* step) {
        const int status = runTestInChild("Indexing.ZoneChildStep", {std::string("VESK_TEST_ZONE=") + zone,
                                                                     std::string("VESK_TEST_ZONE_STEP=") + step});
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(runStep("Asia/Kolkata", "index"), 0);
    EXPECT_EQ(runStep("America/New_York", "read"), 0);
    EXPECT_EQ(runStep("Pacific/Tongatapu", "read"), 0);
    // Both folders change, so the next walk dates their files again, in New York.
    writeFile(dayFolder / "notes.txt", "x");
    writeFile(phone / "notes.txt", "x");
    EXPECT_EQ(runStep("America/New_York", "index"), 0);
    EXPECT_EQ(runStep("Pacific/Tongatapu", "read"), 0);
}
} // namespace VESK_UNITY_ID
