// One changed() per operation: every public operation of the calendar, the viewer, the insights and
// the job activity, and every completion a job posts back, is heard once, with every field it
// touched already in its final state.
#include "CardWorkflow.h"

#include "app/model/IndexWorker.h"
#include "app/model/ThumbnailWarmer.h"
#include "core/store/ImportDatabase.h"

#include <functional>

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

Date day(int d) { return *dates::localStartOfDay(2026, 3, d); }

struct NoWarming final : ThumbnailWarmer {
    void warm(const ScannedFile&) override {}
};

// The flags of every changed() a model sends, and what a reader saw of the model at each.
template <class Model>
struct Heard {
    std::vector<int> flags;
    std::vector<std::string> seen;
    std::function<std::string()> look = [] { return std::string(); };

    explicit Heard(Model& model)
    {
        QObject::connect(&model, &Model::changed, [this](auto what) {
            flags.push_back(int(what));
            seen.push_back(look());
        });
    }
    // The changes heard since the last take.
    std::vector<int> take() { return std::exchange(flags, {}); }
};

// A mounted library whose index holds days 1..n of March, each with `perDay` photos; the first
// day also holds a RAW beside its first JPEG, so loading that day counts one shot less. Every
// index run of the calendar stores the same days again and one more.
struct IndexedLibrary {
    FakeServices fakes;
    std::unique_ptr<AppState> model = fakes.makeModel();
    Destination lib;
    std::vector<IndexedFile> files;
    std::vector<DayStat> stats;

    IndexedLibrary(int days, int perDay)
    {
        const auto folder = makeFolder("lib");
        writeFile(folder / ".vesk" / "library.json", "{}");
        lib = Destination{Uuid::random(), "lib", folder.string(), std::nullopt};
        AppConfig config;
        config.destinations = {lib};
        model->registry().seedConfig(config);
        for (int d = 1; d <= days; ++d) {
            for (int i = 0; i < perDay; ++i)
                files.push_back(IndexedFile{lib.path, name(d, i, "jpg"), day(d), 1, std::nullopt, std::nullopt});
            if (d == 1) files.push_back(IndexedFile{lib.path, name(d, 0, "ARW"), day(d), 1, std::nullopt, std::nullopt});
            stats.emplace_back(day(d), static_cast<std::int64_t>(perDay + (d == 1 ? 1 : 0)), perDay);
        }
        model->database()->replaceIndex(lib.path, files, {}, stats);
        model->calendar().indexWorker().write = [this, days](ImportDatabase& db, const std::string& root,
                                                             const LibraryIndexer::Result&) {
            auto more = stats;
            more.emplace_back(day(days + 1), 1, 1);
            db.replaceIndex(root, files, {}, more);
        };
    }
    static std::string name(int d, int i, const char* ext)
    {
        char text[32];
        std::snprintf(text, sizeof text, "d%02d_%02d.%s", d, i, ext);
        return text;
    }
    std::filesystem::path url(int d, int i) const { return std::filesystem::path(lib.path) / name(d, i, "jpg"); }
};

TEST(ModelChanges, CalendarOperationsAndTheCompletionsTheyPostAreEachHeardOnce)
{
    IndexedLibrary l(6, 2);
    CalendarModel& calendar = l.model->calendar();
    ModelProbe& probe = l.model->probe();
    Heard<CalendarModel> heard(calendar);
    // Running flags, days with totals, loaded days, the first day's shots.
    heard.look = [&] {
        const auto first = calendar.dayStats().find(day(1));
        return std::to_string(calendar.indexing()) + std::to_string(calendar.backgroundIndexing()) + " " +
               std::to_string(calendar.dayStats().size()) + " " + std::to_string(calendar.itemsByDay().size()) + " " +
               (first == calendar.dayStats().end() ? "-" : std::to_string(first->second.shotCount));
    };
    using C = CalendarModel::Change;
    auto flags = [](CalendarModel::Changes what) { return std::vector<int>{int(what)}; };

    // Entering the calendar: events, totals, the dropped window of no choice and a background run.
    probe.hold("index.background");
    calendar.load();
    EXPECT_EQ(heard.take(), flags(C::events | C::dayStats | C::loadedDays | C::indexing));
    EXPECT_EQ(heard.seen.back(), "01 6 0 3");
    // The run ends having written: flag and totals together.
    probe.release("index.background");
    ASSERT_TRUE(waitUntil([&] { return !calendar.backgroundIndexing(); }));
    EXPECT_EQ(heard.take(), flags(C::indexing | C::dayStats));
    EXPECT_EQ(heard.seen.back(), "00 7 0 3");

    // A day selected: the selection now; its window's read later, with the shots it counted.
    probe.hold("calendarDays");
    calendar.selectDay(day(1));
    EXPECT_EQ(heard.take(), flags(C::selection));
    probe.release("calendarDays");
    ASSERT_TRUE(waitUntil([&] { return !calendar.dayWindowLoading(); }));
    EXPECT_EQ(heard.take(), flags(C::loadedDays | C::dayStats));
    EXPECT_EQ(heard.seen.back(), "00 7 3 2");

    // An explicit re-index: its start, its end (the window dropped, the totals read again, the
    // flag down), then the selected day's window read again.
    probe.hold("index.explicit");
    calendar.reindex();
    EXPECT_EQ(heard.take(), flags(C::indexing | C::error));
    probe.hold("calendarDays");
    probe.release("index.explicit");
    ASSERT_TRUE(waitUntil([&] { return !calendar.indexing(); }));
    EXPECT_EQ(heard.take(), flags(C::loadedDays | C::dayStats | C::indexing));
    EXPECT_EQ(heard.seen.back(), "00 7 0 3");
    probe.release("calendarDays");
    ASSERT_TRUE(waitUntil([&] { return !calendar.dayWindowLoading(); }));
    EXPECT_EQ(heard.take(), flags(C::loadedDays | C::dayStats));

    // Another library chosen: the choice and what entering reloads (no background run within
    // 20 seconds of the last), heard once; the window is read for it later.
    probe.hold("calendarDays");
    calendar.chooseLibrary(l.lib.id);
    EXPECT_EQ(heard.take(), flags(C::library | C::events | C::dayStats | C::loadedDays));
    EXPECT_EQ(heard.seen.back(), "00 7 0 3");
    probe.release("calendarDays");
    ASSERT_TRUE(waitUntil([&] { return !calendar.dayWindowLoading(); }));
    EXPECT_EQ(heard.take(), flags(C::loadedDays | C::dayStats));
}

TEST(ModelChanges, AViewerStepIsHeardOnceWithTheDaysItPagedIn)
{
    IndexedLibrary l(12, 3);
    l.model->viewer().thumbnailWarmer = std::make_shared<NoWarming>();
    ViewerSession& viewer = l.model->viewer();
    l.model->calendar().reloadDayStats();
    ASSERT_TRUE(loadDays(*l.model, day(6))); // days 4..8
    Heard<ViewerSession> heard(viewer);
    heard.look = [&] { return std::to_string(viewer.media().size()) + "@" + std::to_string(viewer.index()); };
    using C = ViewerSession::Change;

    struct Step {
        const char* what;
        std::function<void()> run;
        ViewerSession::Changes flags;
        const char* seen; // items @ index when heard
    };
    const Step steps[] = {
        // 15 items at 7: both ends near, days 9 and 3 are added.
        {"open", [&] { viewer.open(l.url(6, 1)); }, C::media | C::index | C::presented, "21@10"},
        {"next, no paging", [&] { viewer.next(); }, C::index, "21@11"},
        {"towards the end: day 10 added", [&] { viewer.show(18); }, C::index | C::media, "24@18"},
        {"towards the start: day 2 added, the item kept", [&] { viewer.show(2); }, C::index | C::media, "27@5"},
        {"close", [&] { viewer.close(); }, C::presented, "27@5"},
    };
    for (const auto& s : steps) {
        s.run();
        EXPECT_EQ(heard.take(), std::vector<int>{int(s.flags)}) << s.what;
        EXPECT_EQ(heard.seen.back(), s.seen) << s.what;
    }
}

TEST(ModelChanges, InsightsOperationsAreEachHeardOnce)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    InsightsModel& insights = model->insights();
    Heard<InsightsModel> heard(insights);
    heard.look = [&] { return std::to_string(insights.consentDecided()) + std::to_string(insights.consentPromptVisible()); };
    using C = InsightsModel::Change;

    struct Operation {
        const char* what;
        std::function<void()> run;
        InsightsModel::Changes flags;
        const char* seen; // decided, prompt shown
    };
    const Operation operations[] = {
        {"a backup completes: its facts and the prompt", [&] { insights.backupCompleted({12, 2, 30, true}); },
         C::lastBackup | C::prompt, "01"},
        {"the answer: flags and the card closed", [&] { insights.setUsageConsent(true); }, C::consent | C::prompt, "10"},
        {"usage data deleted", [&] { insights.deleteUsageDataAndStop(); }, C::consent, "10"},
        {"feedback sheet", [&] { insights.presentFeedback(FeedbackMessage::Kind::idea); }, C::sheets, "10"},
    };
    for (const auto& o : operations) {
        o.run();
        EXPECT_EQ(heard.take(), std::vector<int>{int(o.flags)}) << o.what;
        EXPECT_EQ(heard.seen.back(), o.seen) << o.what;
    }
}

TEST(ModelChanges, EachJobEventIsHeardOnceAndProgressAtMostOnceASecond)
{
    ManualClock clock(dates::fromUnixSeconds(1'750'000'000));
    CardWorkflow w(&clock);
    JobActivity& activity = w.model->activity();
    Heard<JobActivity> heard(activity);
    using Job = JobActivity::Job;
    using C = JobActivity::Change;

    struct Event {
        const char* what;
        std::function<void()> run;
        std::vector<int> flags;
    };
    const Event events[] = {
        {"started", [&] { activity.jobStarted(Job::import); }, {int(C::run | C::texts)}},
        {"first progress", [&] { activity.jobProgress(Job::import, 0, 1000); }, {int(C::texts)}},
        {"progress within the second", [&] { clock.advance(400ms); activity.jobProgress(Job::import, 100, 1000); }, {}},
        {"progress a second on", [&] { clock.advance(600ms); activity.jobProgress(Job::import, 300, 1000); }, {int(C::texts)}},
        {"paused", [&] { activity.jobPaused(Job::import); }, {int(C::run | C::texts)}},
        {"resumed", [&] { activity.jobResumed(Job::import); }, {int(C::run | C::texts)}},
        {"finished", [&] { activity.jobFinished(Job::import); }, {int(C::run | C::texts)}},
        {"finished again: nothing", [&] { activity.jobFinished(Job::import); }, {}},
    };
    for (const auto& e : events) {
        e.run();
        EXPECT_EQ(heard.take(), e.flags) << e.what;
    }
}

} // namespace
} // namespace vesk::test
