// One changed() per operation: every public operation of the job, layout, registry, card,
// calendar, viewer, insights and job activity models, and every completion a job posts back, is
// heard once, carrying every field it touched, each already in its final state.
#include "CardWorkflow.h"
#include "WorkflowFixture.h"

#include "app/model/IndexWorker.h"
#include "app/model/ThumbnailWarmer.h"
#include "core/store/ImportDatabase.h"

#include <functional>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Year/camera is requested before libraries are added; year/monthNumber is a different layout
// requested later.
const PathTemplate kYearCamera({PathComponent::year, PathComponent::camera});
const PathTemplate kYearMonth({PathComponent::year, PathComponent::monthNumber});

// The flags of every changed() a model sends and, once a test sets `look`, what a reader saw of
// the model at each.
template <class Model>
struct Heard {
    using Changes = typename Model::Changes;
    // The flags of each changed() in order of arrival, cleared by take().
    std::vector<Changes> signals;
    // One entry per signal, holding the result of look at that moment, but only once look is set.
    std::vector<std::string> seen;
    // Builds a text snapshot of the model; it runs inside the signal, so it shows the state at the
    // time the signal was sent.
    std::function<std::string()> look;

    explicit Heard(const Model& model)
        : connection_(QObject::connect(&model, &Model::changed, [this](Changes what) {
              signals.push_back(what);
              if (look) seen.push_back(look());
          }))
    {
    }
    // Disconnects so that signals sent after the Heard is gone cannot reach a dead this.
    ~Heard() { QObject::disconnect(connection_); }
    Heard(const Heard&) = delete;
    Heard& operator=(const Heard&) = delete;

    // The signals since the last take.
    std::vector<Changes> take() { return std::exchange(signals, {}); }

private:
    QMetaObject::Connection connection_;
};

// One operation of a table: what it does and what its single signal carries. A job's progress
// reports, posted while it runs, are operations of their own: signals of exactly the flags in
// reports are not counted.
template <class Model>
struct Step {
    // Label printed with failed expectations.
    const char* name;
    std::function<void()> operation;
    // Flags the one counted signal must at least contain; it may carry more.
    typename Model::Changes carries;
    // Empty by default. Otherwise, signals whose flags exactly equal this value are removed before
    // counting, for example a lone progress report.
    typename Model::Changes reports{};
};

// A model over fake services with a folder of the test's own.
struct Workflow {
    FakeServices fakes;
    // Declared after fakes, so member order guarantees the fakes are built before makeModel uses
    // them.
    std::unique_ptr<AppState> model = fakes.makeModel();
    stdfs::path base;
    explicit Workflow(const std::string& name) : base(makeFolder(name)) {}
    Destination library(const std::string& name) { return addLibraryAt(fakes, *model, base / name); }
};

// Local start of 2026-03-d; the optional is dereferenced on the assumption that every day used
// exists.
Date day(int d) { return *dates::localStartOfDay(2026, 3, d); }

// A thumbnail warmer that does nothing, so viewer steps start no warming work of their own.
struct NoWarming final : ThumbnailWarmer {
    void warm(const ScannedFile&) override {}
};

// A mounted library whose index holds days 1..n of March, each with `perDay` photos; the first
// day also holds a RAW beside its first JPEG, so loading that day counts one shot less. Every
// index run of the calendar stores the same days again and one more.
struct IndexedLibrary {
    FakeServices fakes;
    // As in Workflow, member order builds the fakes before the model.
    std::unique_ptr<AppState> model = fakes.makeModel();
    Destination lib;
    std::vector<IndexedFile> files;
    std::vector<DayStat> stats;

    IndexedLibrary(int days, int perDay)
    {
        const auto folder = makeFolder("lib");
        // Writes a sidecar holding "{}" into the folder before the library is seeded.
        writeFile(folder / ".vesk" / "library.json", "{}");
        lib = Destination{Uuid::random(), "lib", folder.string(), std::nullopt};
        AppConfig config;
        config.destinations = {lib};
        model->registry().seedConfig(config);
        // With days 6 and perDay 2 this makes 12 JPEGs plus one RAW on day 1, 13 files in all. Day
        // 1's stats are (3, 2) and every other day's are (2, 2).
        for (int d = 1; d <= days; ++d) {
            for (int i = 0; i < perDay; ++i)
                files.push_back(IndexedFile{lib.path, name(d, i, "jpg"), day(d), 1, std::nullopt, std::nullopt});
            if (d == 1) files.push_back(IndexedFile{lib.path, name(d, 0, "ARW"), day(d), 1, std::nullopt, std::nullopt});
            stats.emplace_back(day(d), static_cast<std::int64_t>(perDay + (d == 1 ? 1 : 0)), perDay);
        }
        // Seeds the index directly, so the calendar starts with one day total per seeded day.
        model->database()->replaceIndex(lib.path, files, {}, stats);
        // Replaces the index worker's write. Every run stores the same files with the stats plus
        // one more day, days+1 with (1, 1), so 6 totals become 7 after any run.
        model->calendar().indexWorker().write = [this, days](ImportDatabase& db, const std::string& root,
                                                             const LibraryIndexer::Result&, std::stop_token) {
            auto more = stats;
            more.emplace_back(day(days + 1), 1, 1);
            db.replaceIndex(root, files, {}, more);
        };
    }
    // Two-digit padded names: d=6, i=1, ext "jpg" gives "d06_01.jpg".
    static std::string name(int d, int i, const char* ext)
    {
        char text[32];
        std::snprintf(text, sizeof text, "d%02d_%02d.%s", d, i, ext);
        return text;
    }
    // Path of a day's i-th JPEG inside the library.
    std::filesystem::path url(int d, int i) const { return std::filesystem::path(lib.path) / name(d, i, "jpg"); }
};

// Runs the steps in order. Before each step it drains any earlier signals, then collects the
// step's own, drops exact progress reports, and expects exactly one signal left containing all
// carried flags.
template <class Model>
void expectOneSignalEach(Heard<Model>& heard, const std::vector<Step<Model>>& steps)
{
    for (const auto& step : steps) {
        heard.take();
        step.operation();
        auto signals = heard.take();
        const std::size_t all = signals.size();
        // For example, [progress, run|progress|outcome|plan] with reports == progress leaves one
        // signal; a combined signal that also holds progress is kept.
        if (step.reports) std::erase(signals, step.reports);
        EXPECT_EQ(signals.size(), 1u) << step.name << " (" << all << " heard in all)";
        if (signals.size() == 1) {
            EXPECT_EQ(signals.front() & step.carries, step.carries) << step.name;
        }
    }
}

TEST(OnePublication, BackupStartEndAndChoices)
{
    Workflow w("publish-backup");
    auto& model = w.model;
    const Destination source = w.library("Source");
    const Destination target = w.library("Target");
    BackupJob& backup = model->backup();
    Heard heard(backup);
    using C = BackupJob::Change;
    auto& probe = model->probe();

    // Records running() in the first signal that carries an outcome together with lastOutcome; the
    // expectation is that the job has already stopped by then.
    bool runningWithOutcome = true;
    QObject::connect(&backup, &BackupJob::changed, [&](BackupJob::Changes what) {
        if (what & C::outcome && backup.lastOutcome()) runningWithOutcome = backup.running();
    });
    expectOneSignalEach<BackupJob>(heard, {
        {"source chosen", [&] { backup.chooseSource(source.id); }, C::selection | C::plan},
        {"targets cleared", [&] { backup.chooseTargets({}); }, C::selection | C::plan},
        {"a refused start", [&] { backup.run(); }, C::error},
        {"targets chosen", [&] { backup.chooseTargets({target.id}); }, C::selection | C::plan},
        {"a plan lands",
         [&] { ASSERT_TRUE(waitUntil([&] { return backup.planState().kind == BackupJob::PlanState::Kind::ready; })); },
         C::plan},
        {"a run starts", [&] { probe.hold("mirror"); backup.run(); }, C::run | C::progress | C::error},
        {"a run ends, its plan worked out again",
         [&] {
             // The run waits at the "mirror" probe point. Holding "mirrorPlan" before releasing it
             // keeps the re-plan that follows the run from landing within this step.
             ASSERT_TRUE(waitUntil([&] { return probe.isHeldWaiting("mirror"); }));
             probe.hold("mirrorPlan");
             probe.release("mirror");
             ASSERT_TRUE(waitUntil([&] { return !backup.running(); }));
             // Delivers the completion the job posted, so its signal is counted in this step.
             QCoreApplication::processEvents();
         },
         C::run | C::progress | C::outcome | C::plan, C::progress},
    });
    // The run is over in the signal that brings its outcome.
    EXPECT_FALSE(runningWithOutcome);
    // Lets the held re-plan finish before the test ends.
    probe.release("mirrorPlan");
}

TEST(OnePublication, ReorganiseFoldersScansAndRunEnd)
{
    Workflow w("publish-reorg");
    auto& model = w.model;
    const stdfs::path& base = w.base;
    requestLayout(*model, kYearCamera);
    const Destination library = w.library("Lib");
    // One JPEG in folder x gives the scan a file to find and the plan something to move.
    writeMedia(base / "x/A.JPG", "a");
    ReorganizeJob& reorganize = model->reorganize();
    Heard heard(reorganize);
    using C = ReorganizeJob::Change;
    auto& probe = model->probe();

    // The scan is held so that adding a folder reports scanning without yet finishing.
    probe.hold("reorgScan");
    expectOneSignalEach<ReorganizeJob>(heard, {
        {"library chosen", [&] { reorganize.chooseLibrary(library.id); }, C::options | C::plan},
        {"folder added", [&] { reorganize.addFolders({base / "x"}); }, C::folders | C::scanning},
        {"scan ends",
         [&] {
             // The plan is held before the scan is released, so the plan landing is counted as a
             // separate step.
             probe.hold("reorgPlan");
             probe.release("reorgScan");
             ASSERT_TRUE(waitUntil([&] { return !reorganize.scanning(); }));
         },
         C::files | C::scanning | C::plan},
        {"plan lands",
         [&] {
             probe.release("reorgPlan");
             ASSERT_TRUE(waitUntil([&] { return reorganize.plan().has_value(); }));
         },
         C::plan},
        {"run starts", [&] { probe.hold("reorganize"); reorganize.run(); }, C::run | C::progress | C::error},
        {"run ends",
         [&] {
             // The rescan that follows the run is held before the run is released, so the run's
             // end and the rescan are counted apart.
             probe.hold("reorgScan");
             probe.release("reorganize");
             ASSERT_TRUE(waitUntil([&] { return !reorganize.running(); }));
             QCoreApplication::processEvents();
         },
         C::run | C::progress | C::outcome | C::files | C::scanning | C::plan, C::progress},
        // What the run left in the folder is scanned again.
        {"its folder scanned again",
         [&] {
             probe.hold("reorgPlan");
             probe.release("reorgScan");
             ASSERT_TRUE(waitUntil([&] { return !reorganize.scanning(); }));
         },
         C::files | C::scanning | C::plan},
        {"folder removed", [&] { reorganize.removeFolder(base / "x"); }, C::folders | C::files | C::plan},
    });
    // Releases the last held plan before teardown.
    probe.release("reorgPlan");
}

TEST(OnePublication, LayoutConfirmationAndRelayoutEnd)
{
    Workflow w("publish-layout");
    auto& model = w.model;
    requestLayout(*model, kYearCamera);
    const Destination lib = w.library("Lib");
    // A JPEG placed in the year/camera layout, with the library marked as holding files, so a new
    // layout waits for confirmation instead of applying at once.
    writeMedia(lib.url() / "2023/Unknown_Camera/A.JPG", "aaaa");
    markPopulated(*model, lib, 1);
    LayoutChange& layout = model->layoutChange();
    Heard heard(layout);
    using C = LayoutChange::Change;
    auto& probe = model->probe();

    // Records whether the job was still running in the signal that brings its message; it is
    // expected not to be.
    bool outcomeWhileRunning = true;
    QObject::connect(&layout, &LayoutChange::changed, [&](LayoutChange::Changes what) {
        if (what & C::outcome && layout.message()) outcomeWhileRunning = layout.running();
    });
    expectOneSignalEach<LayoutChange>(heard, {
        {"request kept pending", [&] { layout.request(kYearMonth); }, C::pending},
        {"confirmed", [&] { probe.hold("relayout"); layout.confirm(true); },
         C::pending | C::run | C::progress | C::outcome | C::error},
        {"re-layout ends",
         [&] {
             probe.release("relayout");
             ASSERT_TRUE(waitUntil([&] { return !layout.running(); }));
         },
         C::run | C::progress | C::outcome, C::progress},
        {"message dismissed", [&] { layout.dismissMessage(); }, C::outcome},
    });
    EXPECT_FALSE(outcomeWhileRunning);
}

TEST(OnePublication, RegistryAddRemoveVolumesAndLayout)
{
    Workflow w("publish-registry");
    auto& model = w.model;
    const stdfs::path& base = w.base;
    LibraryRegistry& registry = model->registry();
    Heard heard(registry);
    using C = LibraryRegistry::Change;
    stdfs::create_directories(base / "A");

    expectOneSignalEach<LibraryRegistry>(heard, {
        {"library added",
         [&] {
             // The fake chooser returns folder A, so addLibrary succeeds without a real panel.
             w.fakes.folderChooser->answers.push_back({QString::fromStdString((base / "A").string())});
             ASSERT_TRUE(registry.addLibrary());
         },
         C::config | C::libraries | C::stats},
        {"volumes changed", [&] { registry.volumesChanged(); }, C::stats | C::availability},
        {"layout set", [&] { registry.setPathTemplate(kYearMonth); }, C::config},
        {"library renamed", [&] { registry.renameLibrary(registry.config().destinations.front().id, "B"); }, C::config},
        {"library removed", [&] { registry.removeDestination(registry.config().destinations.front()); },
         C::config | C::libraries | C::stats},
    });
    // Waits for the sidecar writes the registry made so they finish before teardown.
    registry.waitForSidecarWrites();
}

TEST(OnePublication, CardsRefreshedOnceWhenTheChosenCardGoes)
{
    CardWorkflow w;
    const auto a = w.mount("A_CARD");
    const auto b = w.mount("B_CARD");
    w.model->cardImport().refreshSources();
    w.model->cardImport().chooseSource(b.string());
    // Attaches only after B is chosen, so only the refresh that notices B has gone is heard.
    Heard heard(w.model->cardImport().cards());
    w.unmount(b);
    // One refresh reports both the card list and the chosen card in a single signal, with the
    // choice moved to A.
    w.model->cardImport().refreshSources();
    const auto signals = heard.take();
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals.front(), MountedCards::Change::cards | MountedCards::Change::chosen);
    EXPECT_EQ(w.model->cardImport().selectedSourceID(), a.string());
}

TEST(OnePublication, CalendarOperationsAndTheCompletionsTheyPostAreEachHeardOnce)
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
    // Wraps one expected flag set as the single-element vector take() should return.
    auto flags = [](CalendarModel::Changes what) { return std::vector{what}; };

    // Entering the calendar: events, totals, the dropped window of no choice and a background run.
    probe.hold("index.background");
    calendar.load();
    EXPECT_EQ(heard.take(), flags(C::events | C::dayStats | C::loadedDays | C::indexing));
    // The background run is held: the flag is up, there are 6 seeded totals, nothing is loaded,
    // and day 1 shows 3.
    EXPECT_EQ(heard.seen.back(), "01 6 0 3");
    // The run ends having written: flag and totals together.
    probe.release("index.background");
    ASSERT_TRUE(waitUntil([&] { return !calendar.backgroundIndexing(); }));
    EXPECT_EQ(heard.take(), flags(C::indexing | C::dayStats));
    // The replaced write added day 7, so the totals grow to 7 and the flag drops in the same
    // signal.
    EXPECT_EQ(heard.seen.back(), "00 7 0 3");

    // A day selected: the selection now; its window's read later (the totals stay the index's).
    probe.hold("calendarDays");
    calendar.selectDay(day(1));
    EXPECT_EQ(heard.take(), flags(C::selection));
    probe.release("calendarDays");
    ASSERT_TRUE(waitUntil([&] { return !calendar.dayWindowLoading(); }));
    EXPECT_EQ(heard.take(), flags(C::loadedDays));
    // Three days are now loaded around the selected day.
    EXPECT_EQ(heard.seen.back(), "00 7 3 3");

    // An explicit re-index: its start, its end (the window dropped, the totals read again, the
    // flag down), then the selected day's window read again.
    probe.hold("index.explicit");
    calendar.reindex();
    // The explicit run's start carries error along with indexing.
    EXPECT_EQ(heard.take(), flags(C::indexing | C::error));
    probe.hold("calendarDays");
    probe.release("index.explicit");
    ASSERT_TRUE(waitUntil([&] { return !calendar.indexing(); }));
    EXPECT_EQ(heard.take(), flags(C::loadedDays | C::dayStats | C::indexing));
    // The loaded window is dropped, so 0 days are loaded while the totals stay at 7.
    EXPECT_EQ(heard.seen.back(), "00 7 0 3");
    probe.release("calendarDays");
    ASSERT_TRUE(waitUntil([&] { return !calendar.dayWindowLoading(); }));
    EXPECT_EQ(heard.take(), flags(C::loadedDays));

    // Another library chosen: the choice and what entering reloads (no background run within
    // 20 seconds of the last), heard once; the window is read for it later.
    probe.hold("calendarDays");
    calendar.chooseLibrary(l.lib.id);
    EXPECT_EQ(heard.take(), flags(C::library | C::events | C::dayStats | C::loadedDays));
    EXPECT_EQ(heard.seen.back(), "00 7 0 3");
    probe.release("calendarDays");
    ASSERT_TRUE(waitUntil([&] { return !calendar.dayWindowLoading(); }));
    EXPECT_EQ(heard.take(), flags(C::loadedDays));
}

TEST(OnePublication, AViewerStepIsHeardOnceWithTheDaysItPagedIn)
{
    // Twelve days of 3 JPEGs each, with day 1's RAW as well.
    IndexedLibrary l(12, 3);
    l.model->viewer().thumbnailWarmer = std::make_shared<NoWarming>();
    ViewerSession& viewer = l.model->viewer();
    l.model->calendar().reloadDayStats();
    // Days 4 to 8 are loaded, giving 15 items.
    ASSERT_TRUE(loadDays(*l.model, day(6))); // days 4..8
    Heard<ViewerSession> heard(viewer);
    // Snapshot: number of media items, then the current index.
    heard.look = [&] { return std::to_string(viewer.media().size()) + "@" + std::to_string(viewer.index()); };
    using C = ViewerSession::Change;

    struct Step {
        const char* what;
        std::function<void()> run;
        ViewerSession::Changes flags;
        const char* seen; // items @ index when heard
    };
    // Opening d06_01 puts it after days 4 and 5, at index 7. Adding day 3 in front shifts it to
    // 10, and days 3 and 9 bring the count to 21. After show(2), day 2's 3 items are added in
    // front, so the shown item reads 5 of 27.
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
        // Each step must be heard as exactly one signal with exactly these flags.
        EXPECT_EQ(heard.take(), std::vector{s.flags}) << s.what;
        EXPECT_EQ(heard.seen.back(), s.seen) << s.what;
    }
}

TEST(OnePublication, InsightsOperationsAreEachHeardOnce)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    InsightsModel& insights = model->insights();
    Heard<InsightsModel> heard(insights);
    // Snapshot: consentDecided digit, then consentPromptVisible digit.
    heard.look = [&] { return std::to_string(insights.consentDecided()) + std::to_string(insights.consentPromptVisible()); };
    using C = InsightsModel::Change;

    struct Operation {
        const char* what;
        std::function<void()> run;
        InsightsModel::Changes flags;
        const char* seen; // decided, prompt shown
    };
    // A completed backup shows the prompt ("01"). Answering decides consent and closes it ("10"),
    // and the later operations leave both as they are.
    const Operation operations[] = {
        {"a backup completes: its facts and the prompt", [&] { insights.backupCompleted({12, 2, 30, true}); },
         C::lastBackup | C::prompt, "01"},
        {"the answer: flags and the card closed", [&] { insights.setUsageConsent(true); }, C::consent | C::prompt, "10"},
        {"usage data deleted", [&] { insights.deleteUsageDataAndStop(); }, C::consent, "10"},
        {"feedback sheet", [&] { insights.presentFeedback(FeedbackMessage::Kind::idea); }, C::sheets, "10"},
    };
    for (const auto& o : operations) {
        o.run();
        EXPECT_EQ(heard.take(), std::vector{o.flags}) << o.what;
        EXPECT_EQ(heard.seen.back(), o.seen) << o.what;
    }
}

TEST(OnePublication, EachJobEventIsHeardOnceAndProgressAtMostOnceASecond)
{
    // A manual clock that moves only when advanced, so the one-second progress limit is checked
    // exactly.
    ManualClock clock(dates::fromUnixSeconds(1'750'000'000));
    CardWorkflow w(&clock);
    JobActivity& activity = w.model->activity();
    Heard<JobActivity> heard(activity);
    using Job = JobActivity::Job;
    using C = JobActivity::Change;

    struct Event {
        const char* what;
        std::function<void()> run;
        std::vector<JobActivity::Changes> flags;
    };
    // Progress at 0 ms is heard, at 400 ms is dropped, and at 1000 ms is heard again. A second
    // finish is not heard.
    const Event events[] = {
        {"started", [&] { activity.jobStarted(Job::import); }, {C::run | C::texts}},
        {"first progress", [&] { activity.jobProgress(Job::import, 0, 1000); }, {C::texts}},
        {"progress within the second", [&] { clock.advance(400ms); activity.jobProgress(Job::import, 100, 1000); }, {}},
        {"progress a second on", [&] { clock.advance(600ms); activity.jobProgress(Job::import, 300, 1000); }, {C::texts}},
        {"paused", [&] { activity.jobPaused(Job::import); }, {C::run | C::texts}},
        {"resumed", [&] { activity.jobResumed(Job::import); }, {C::run | C::texts}},
        {"finished", [&] { activity.jobFinished(Job::import); }, {C::run | C::texts}},
        {"finished again: nothing", [&] { activity.jobFinished(Job::import); }, {}},
    };
    for (const auto& e : events) {
        e.run();
        // An empty expected vector means the event must send no signal at all.
        EXPECT_EQ(heard.take(), e.flags) << e.what;
    }
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
