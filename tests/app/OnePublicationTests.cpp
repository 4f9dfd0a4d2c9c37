// Each operation of the job, layout, registry and card models, and each completion a job posts
// back, is heard as one changed() carrying every field it touched, read in its final state.
#include "CardWorkflow.h"
#include "WorkflowFixture.h"

namespace vesk::test {
namespace {

namespace stdfs = std::filesystem;

const PathTemplate kYearCamera({PathComponent::year, PathComponent::camera});
const PathTemplate kYearMonth({PathComponent::year, PathComponent::monthNumber});

// Counts a model's changed() signals and keeps the flags of each.
template <class Model>
struct Heard {
    std::vector<typename Model::Changes> signals;
    explicit Heard(const Model& model)
    {
        QObject::connect(&model, &Model::changed, [this](typename Model::Changes what) { signals.push_back(what); });
    }
    // The signals since the last take.
    std::vector<typename Model::Changes> take() { return std::exchange(signals, {}); }
};

// One operation of a table: what it does and what its single signal carries. A job's progress
// reports, posted while it runs, are operations of their own: signals of exactly the flags in
// reports are not counted.
template <class Model>
struct Step {
    const char* name;
    std::function<void()> operation;
    typename Model::Changes carries;
    typename Model::Changes reports{};
};

// A model over fake services with a folder of the test's own.
struct Workflow {
    FakeServices fakes;
    std::unique_ptr<AppState> model = fakes.makeModel();
    stdfs::path base;
    explicit Workflow(const std::string& name) : base(makeFolder(name)) {}
    Destination library(const std::string& name) { return addLibraryAt(fakes, *model, base / name); }
};

template <class Model>
void expectOneSignalEach(Heard<Model>& heard, const std::vector<Step<Model>>& steps)
{
    for (const auto& step : steps) {
        heard.take();
        step.operation();
        auto signals = heard.take();
        const std::size_t all = signals.size();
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
             ASSERT_TRUE(waitUntil([&] { return probe.isHeldWaiting("mirror"); }));
             probe.hold("mirrorPlan");
             probe.release("mirror");
             ASSERT_TRUE(waitUntil([&] { return !backup.running(); }));
             QCoreApplication::processEvents();
         },
         C::run | C::progress | C::outcome | C::plan, C::progress},
    });
    // The run is over in the signal that brings its outcome.
    EXPECT_FALSE(runningWithOutcome);
    probe.release("mirrorPlan");
}

TEST(OnePublication, ReorganiseFoldersScansAndRunEnd)
{
    Workflow w("publish-reorg");
    auto& model = w.model;
    const stdfs::path& base = w.base;
    model->layoutChange().request(kYearCamera);
    const Destination library = w.library("Lib");
    writeMedia(base / "x/A.JPG", "a");
    ReorganizeJob& reorganize = model->reorganize();
    Heard heard(reorganize);
    using C = ReorganizeJob::Change;
    auto& probe = model->probe();

    probe.hold("reorgScan");
    expectOneSignalEach<ReorganizeJob>(heard, {
        {"library chosen", [&] { reorganize.chooseLibrary(library.id); }, C::options | C::plan},
        {"folder added", [&] { reorganize.addFolders({base / "x"}); }, C::folders | C::scanning},
        {"scan ends",
         [&] {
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
             probe.hold("reorgPlan");
             probe.release("reorganize");
             ASSERT_TRUE(waitUntil([&] { return !reorganize.running(); }));
             QCoreApplication::processEvents();
         },
         C::run | C::progress | C::outcome | C::plan, C::progress},
        {"folder removed", [&] { reorganize.removeFolder(base / "x"); }, C::folders | C::files | C::plan},
    });
    probe.release("reorgPlan");
}

TEST(OnePublication, LayoutConfirmationAndRelayoutEnd)
{
    Workflow w("publish-layout");
    auto& model = w.model;
    model->layoutChange().request(kYearCamera);
    const Destination lib = w.library("Lib");
    writeMedia(lib.url() / "2023/Unknown_Camera/A.JPG", "aaaa");
    markPopulated(*model, lib, 1);
    LayoutChange& layout = model->layoutChange();
    Heard heard(layout);
    using C = LayoutChange::Change;
    auto& probe = model->probe();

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
    registry.waitForSidecarWrites();
}

TEST(OnePublication, CardsRefreshedOnceWhenTheChosenCardGoes)
{
    CardWorkflow w;
    const auto a = w.mount("A_CARD");
    const auto b = w.mount("B_CARD");
    w.model->cardImport().refreshSources();
    w.model->cardImport().chooseSource(b.string());
    Heard heard(w.model->cardImport().cards());
    w.unmount(b);
    w.model->cardImport().refreshSources();
    const auto signals = heard.take();
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals.front(), MountedCards::Change::cards | MountedCards::Change::chosen);
    EXPECT_EQ(w.model->cardImport().selectedSourceID(), a.string());
}

} // namespace
} // namespace vesk::test
