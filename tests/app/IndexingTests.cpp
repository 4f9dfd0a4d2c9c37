// Library indexing and calendar loading: the day window and its reads, shot counts, the automatic
// index's throttle, the explicit re-index's refusals and failures, whole-root writes, and index
// runs serialised per root.
#include "ModelFixture.h"

#include "app/model/IndexWorker.h"
#include "core/base/VeskError.h"
#include "core/store/ImportDatabase.h"
#include "core/store/Sqlite.h"

#include <atomic>
#include <condition_variable>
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
    const auto active = model->probe().activeJobs();
    model->calendar().reindex();
    EXPECT_EQ(model->probe().activeJobs(), active);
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
                                               const PathTemplate& layout, std::stop_token stop) {
        if (root == first.path) firstWalk.wait();
        auto result = realWalk(db, root, layout, stop);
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
                                    std::stop_token stop) {
        if (root == second.path) throw VeskError::sourceNotReadable(root.string());
        return realWalk(db, root, layout, stop);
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
    model->calendar().indexWorker().walk = [](ImportDatabase&, const std::filesystem::path&, const PathTemplate&, std::stop_token) {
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
    model->calendar().indexWorker().walk = [&](ImportDatabase&, const std::filesystem::path&, const PathTemplate&, std::stop_token) {
        const int n = ++walks;
        if (n == 1) first.wait();
        if (n == 2) second.wait();
        return LibraryIndexer::Result{};
    };
    model->calendar().indexWorker().write = [](ImportDatabase&, const std::string&, const LibraryIndexer::Result&) {};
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

TEST(Indexing, QuitStopsAWalkUnderWayAndItWritesNothing)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination lib = mountedLibrary("lib");
    configure(*model, {lib});
    std::atomic<bool> started{false};
    std::atomic<bool> wrote{false};
    model->calendar().indexWorker().walk = [&](ImportDatabase&, const std::filesystem::path&, const PathTemplate&,
                                    std::stop_token stop) {
        started = true;
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock l(m);
        cv.wait(l, stop, [] { return false; });
        LibraryIndexer::Result r;
        r.complete = !stop.stop_requested();
        return r;
    };
    model->calendar().indexWorker().write = [&](ImportDatabase&, const std::string&, const LibraryIndexer::Result&) { wrote = true; };
    model->autoIndex({lib.path});
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    model.reset();
    EXPECT_FALSE(wrote);
}
} // namespace VESK_UNITY_ID
