// The back-up screen's selection model: the pure rules over a table of cases, and the actions
// going through the real backup model's operations (one plan request per choice).
#include "WorkflowFixture.h"

#include "app/model/BackupJob.h"
#include "app/screens/backup/MirrorSelection.h"

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

Destination lib(const std::string& name)
{
    Destination d;
    d.id = Uuid::random();
    d.name = name;
    d.path = "/srv/" + name;
    return d;
}

std::vector<std::string> names(const std::vector<Destination>& list)
{
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.name);
    return out;
}

TEST(MirrorSelection, SourceTargetsAndAddableFollowTheRules)
{
    const auto A = lib("A"), B = lib("B"), C = lib("C"), D = lib("D");
    struct Case {
        const char* what;
        std::vector<bool> mounted;
        std::optional<Uuid> defaultSource; // the backup model's
        std::optional<Uuid> source;
        std::set<Uuid> targets;
        std::string primary;
        std::vector<std::string> shownTargets;
        std::vector<std::string> addable;
    };
    const std::vector<Case> cases = {
        {"none chosen: the model's default", {true, true, false, false}, B.id, {}, {}, "B", {}, {"A", "C", "D"}},
        {"none mounted: first configured", {false, false, false, false}, {}, {}, {}, "A", {}, {"B", "C", "D"}},
        {"removed source id: the model's default", {true, true, true, true}, C.id, Uuid::random(), {A.id, C.id}, "C", {"A"}, {"B", "D"}},
        {"source never listed as target", {true, true, true, true}, {}, B.id, {B.id, D.id}, "B", {"D"}, {"A", "C"}},
        {"unmounted source and target stay", {false, true, false, true}, {}, C.id, {A.id}, "C", {"A"}, {"B", "D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MirrorSelection s;
        s.destinations = {A, B, C, D};
        s.mounted = c.mounted;
        s.defaultSourceID = c.defaultSource;
        s.sourceID = c.source;
        s.targetIDs = c.targets;
        ASSERT_TRUE(s.primary());
        EXPECT_EQ(s.primary()->name, c.primary);
        EXPECT_EQ(names(s.targets()), c.shownTargets);
        EXPECT_EQ(names(s.addable()), c.addable);
    }

    MirrorSelection none;
    EXPECT_FALSE(none.primary());
    EXPECT_TRUE(none.targets().empty());
    EXPECT_TRUE(none.addable().empty());
}

TEST(MirrorSelection, PlanFiguresFitAndTheAddRow)
{
    const auto A = lib("A"), B = lib("B"), C = lib("C");
    MirrorSelection s;
    s.destinations = {A, B, C};
    s.mounted = {true, true, true};
    s.sourceID = A.id;
    EXPECT_TRUE(s.allFit()); // no plan
    EXPECT_EQ(s.combinedBytes(), 0);
    s.plan = MirrorPlan{};
    s.plan->targets = {{B.url(), 3, 100, 100}, {C.url(), 2, 50, 1000}};
    EXPECT_TRUE(s.allFit());
    EXPECT_EQ(s.combinedFiles(), 5);
    EXPECT_EQ(s.combinedBytes(), 150);
    ASSERT_TRUE(s.targetPlan(C));
    EXPECT_EQ(s.targetPlan(C)->filesToCopy, 2);
    EXPECT_FALSE(s.targetPlan(A));
    s.plan->targets[0].bytesToCopy = 101;
    EXPECT_FALSE(s.allFit());

    // Add row: under fewer than maxTargets rows, not under an empty column of a running backup.
    EXPECT_TRUE(s.showsAddRow());
    EXPECT_EQ(s.rowCount(), 1);
    s.running = true;
    EXPECT_FALSE(s.showsAddRow());
    s.targetIDs = {B.id};
    EXPECT_EQ(s.rowCount(), 2);
    s.targetIDs = {B.id, C.id};
    EXPECT_FALSE(s.showsAddRow());
    EXPECT_EQ(s.rowCount(), 2);
}

// The shown source's drive: a library beside it is no backup; the source itself is not beside it.
TEST(MirrorSelection, LibrariesOnTheSourcesDrive)
{
    const auto A = lib("A"), B = lib("B"), C = lib("C");
    MirrorSelection s;
    s.destinations = {A, B, C};
    s.mounted = {true, true, true};
    s.drives = {"uuid:1", "uuid:1", "uuid:2"};
    s.sourceID = B.id;
    EXPECT_TRUE(s.onSourceDrive(A));
    EXPECT_FALSE(s.onSourceDrive(B));
    EXPECT_FALSE(s.onSourceDrive(C));
    EXPECT_EQ(names(s.offSourceDrive({A, B, C})), (std::vector<std::string>{"B", "C"}));
    s.sourceID = C.id;
    EXPECT_EQ(names(s.offSourceDrive({A, B})), (std::vector<std::string>{"A", "B"}));
}

struct ActionFixture {
    FakeServices fakes;
    std::unique_ptr<AppState> model = fakes.makeModel();
    std::filesystem::path base = makeFolder("selection");
    std::vector<Destination> libs;

    explicit ActionFixture(int count)
    {
        for (int i = 0; i < count; ++i) libs.push_back(addLibraryAt(fakes, *model, base / std::string(1, char('A' + i))));
    }
    std::set<Uuid> ids(std::initializer_list<int> which) const
    {
        std::set<Uuid> out;
        for (int i : which) out.insert(libs[static_cast<std::size_t>(i)].id);
        return out;
    }
};

TEST(MirrorSelection, AppearAndSelectSourceWriteThroughTheModel)
{
    ActionFixture f(4);
    markPopulated(*f.model, f.libs[0], 10);
    mirrorActions::appear(*f.model, 2);
    EXPECT_EQ(f.model->backup().sourceID(), f.libs[0].id);
    EXPECT_EQ(f.model->backup().targetIDs(), f.ids({1, 2}));

    // Another source: both sets are written, each running the plan hook.
    const int before = f.model->backup().planRequests();
    mirrorActions::selectSource(*f.model, f.libs[2]);
    EXPECT_EQ(f.model->backup().sourceID(), f.libs[2].id);
    EXPECT_EQ(f.model->backup().planRequests(), before + 2);

    mirrorActions::addTarget(*f.model, f.libs[0].id);
    mirrorActions::addTarget(*f.model, f.libs[3].id);
    mirrorActions::removeTarget(*f.model, f.libs[0].id);
    mirrorActions::addTarget(*f.model, f.libs[1].id);
    EXPECT_EQ(f.model->backup().targetIDs(), f.ids({1, 3}));

    // A source id naming no configured library is treated as absent.
    f.model->backup().chooseSource(Uuid::random());
    mirrorActions::appear(*f.model, 2);
    EXPECT_EQ(f.model->backup().sourceID(), f.libs[0].id);
}

// A backup's targets belong to its source: another source starts from the targets last chosen for
// it (none when it has none), never from the previous source's, also after a relaunch; and a
// library that is the source of backups of its own is never made a target but by the user.
TEST(MirrorSelection, EachSourceKeepsItsOwnTargets)
{
    ActionFixture f(5); // A to E
    markPopulated(*f.model, f.libs[0], 10);
    BackupJob& backup = f.model->backup();
    mirrorActions::appear(*f.model, 2);
    ASSERT_EQ(backup.sourceID(), f.libs[0].id);
    ASSERT_EQ(backup.targetIDs(), f.ids({1, 2}));

    mirrorActions::selectSource(*f.model, f.libs[3]);
    EXPECT_TRUE(backup.targetIDs().empty()) << "D has no targets of its own";
    EXPECT_TRUE(backup.selectedTargets().empty());
    mirrorActions::addTarget(*f.model, f.libs[4].id);
    mirrorActions::selectSource(*f.model, f.libs[0]);
    EXPECT_EQ(backup.targetIDs(), f.ids({1, 2}));
    mirrorActions::selectSource(*f.model, f.libs[3]);
    EXPECT_EQ(backup.targetIDs(), f.ids({4}));

    // Back with no target: the others are offered, A (the source of its own backups) is not.
    mirrorActions::removeTarget(*f.model, f.libs[4].id);
    mirrorActions::appear(*f.model, 2);
    EXPECT_EQ(backup.sourceID(), f.libs[3].id);
    EXPECT_EQ(backup.targetIDs(), f.ids({1, 2}));
    // Home's "Back up" takes A with every other mounted library but D, now a source of its own.
    f.model->prepareBackup();
    EXPECT_EQ(backup.sourceID(), f.libs[0].id);
    EXPECT_EQ(backup.targetIDs(), f.ids({1, 2, 4}));

    f.model->registry().waitForSidecarWrites();
    f.model.reset();
    f.model = f.fakes.makeModel();
    mirrorActions::appear(*f.model, 2);
    EXPECT_EQ(f.model->backup().targetIDs(), f.ids({1, 2, 4}));
    mirrorActions::selectSource(*f.model, f.libs[3]);
    EXPECT_EQ(f.model->backup().targetIDs(), f.ids({1, 2}));
    f.model->registry().waitForSidecarWrites();
}

TEST(MirrorSelection, AppearWithNothingMountedOrConfigured)
{
    {
        ActionFixture f(0);
        mirrorActions::appear(*f.model, 2);
        EXPECT_FALSE(f.model->backup().sourceID());
        EXPECT_TRUE(f.model->backup().targetIDs().empty());
    }
    ActionFixture f(2);
    for (const auto& d : f.libs) std::filesystem::remove_all(d.path);
    mirrorActions::appear(*f.model, 2);
    EXPECT_EQ(f.model->backup().sourceID(), f.libs[0].id);
    EXPECT_TRUE(f.model->backup().targetIDs().empty());
}

// After a relaunch (a kill included) the backup's source and targets are the ones the user left,
// not the library with the most files backed up onto the others; a library removed meanwhile is
// dropped from the choice.
TEST(MirrorSelection, TheChoiceComesBackAfterARelaunch)
{
    ActionFixture f(4);
    markPopulated(*f.model, f.libs[0], 3);
    markPopulated(*f.model, f.libs[1], 30); // the default source
    mirrorActions::appear(*f.model, 2);
    ASSERT_EQ(f.model->backup().sourceID(), f.libs[1].id);
    mirrorActions::selectSource(*f.model, f.libs[0]);
    f.model->backup().chooseTargets(f.ids({3}));
    f.model->registry().waitForSidecarWrites();
    f.model.reset();

    f.model = f.fakes.makeModel();
    mirrorActions::appear(*f.model, 2);
    EXPECT_EQ(f.model->backup().sourceID(), f.libs[0].id);
    EXPECT_EQ(f.model->backup().targetIDs(), f.ids({3}));

    f.model->backup().chooseTargets(f.ids({2, 3}));
    f.model->registry().removeDestination(f.libs[3]);
    f.model->registry().waitForSidecarWrites();
    f.model.reset();
    f.model = f.fakes.makeModel();
    mirrorActions::appear(*f.model, 2);
    EXPECT_EQ(f.model->backup().sourceID(), f.libs[0].id);
    EXPECT_EQ(f.model->backup().targetIDs(), f.ids({2}));
    f.model->registry().waitForSidecarWrites();
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
