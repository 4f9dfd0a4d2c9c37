// The backup workflow over the real MirrorEngine on temporary folders: summaries and
// notifications, repeated and cancelled runs, a full target and the outcome the back-up screen
// keeps, choosing source and targets, nested roots, stale plans and the guards of a running
// backup.
#include "VolumeFixture.h"
#include "WorkflowFixture.h"

#include "app/screens/backup/BackupTexts.h"
#include "app/screens/backup/MirrorTab.h"
#include "app/screens/home/HomeTab.h"
#include "app/screens/home/VeskStatCard.h"
#include "core/engine/FileHashing.h"
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryStore.h"
#include "core/store/LibrarySidecar.h"

#include <QTest>

#include <algorithm>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace stdfs = std::filesystem;

bool hasEvent(const AppState& model, const std::string& name)
{
    for (const auto& e : model.telemetry().recentEvents())
        if (e.name == name) return true;
    return false;
}

void grantConsent()
{
    TelemetryStore store(supportFolder());
    store.setConsent(TelemetrySettings::Consent::granted);
}

struct BackupFixture {
    FakeServices fakes;
    std::unique_ptr<AppState> model;
    stdfs::path base = makeFolder("backup");
    Destination source;
    Destination target;

    BackupFixture()
    {
        grantConsent();
        model = fakes.makeModel();
        source = addLibraryAt(fakes, *model, base / "Source");
        target = addLibraryAt(fakes, *model, base / "Target");
    }

    void choose()
    {
        model->backup().chooseSource(source.id);
        model->backup().chooseTargets({target.id});
    }
    bool waitRun() { return waitUntil([&] { return !model->backup().running(); }); }
    bool waitPlan()
    {
        return waitUntil([&] { return model->backup().planState().kind != BackupJob::PlanState::Kind::computing; });
    }
    // One photo in the source, backed up: the plan then has nothing to copy.
    bool backedUpInSync()
    {
        writeMedia(base / "Source/DCIM/IMG_1.JPG", "one");
        choose();
        if (!waitPlan()) return false;
        model->backup().run();
        if (!waitRun() || !waitPlan()) return false;
        return model->backup().plan() && model->backup().plan()->nothingToCopy();
    }
    // A re-organise of one more photo into the source, planned and ready to run.
    bool reorganizePlannedIntoSource()
    {
        writeMedia(base / "dump/IMG_2.JPG", "two");
        ReorganizeJob& reorganize = model->reorganize();
        reorganize.chooseLibrary(source.id);
        reorganize.chooseDeleteOriginals(false);
        reorganize.addFolders({base / "dump"});
        return waitUntil([&] { return reorganize.plan().has_value(); });
    }
};

TEST(Backup, CopiesWhatTargetsLackLeavesConflictsAndSaysSoAgainAndWhenCancelled)
{
    BackupFixture f;
    for (int i = 0; i < 10; ++i) writeMedia(f.base / "Source/DCIM" / ("IMG_" + std::to_string(i) + ".JPG"), std::string(100, 'a' + i));
    for (int i = 0; i < 3; ++i) writeMedia(f.base / "Target/DCIM" / ("IMG_" + std::to_string(i) + ".JPG"), std::string(100, 'a' + i));
    writeMedia(f.base / "Target/DCIM/IMG_3.JPG", "other size");

    f.choose();
    ASSERT_TRUE(f.waitPlan());
    ASSERT_EQ(f.model->backup().planState().kind, BackupJob::PlanState::Kind::ready);
    ASSERT_TRUE(f.model->backup().plan());
    EXPECT_EQ(f.model->backup().plan()->targets.at(0).filesToCopy, 6);

    f.model->backup().run();
    EXPECT_TRUE(f.model->backup().running());
    ASSERT_TRUE(f.waitRun());
    EXPECT_EQ(f.model->backup().status(), "Mirrored 6 files (" + formatFileSize(600) + "), 3 already present, 1 conflict");
    EXPECT_EQ(readFile(f.base / "Target/DCIM/IMG_3.JPG"), "other size");
    EXPECT_EQ(readFile(f.base / "Target/DCIM/IMG_9.JPG"), std::string(100, 'j'));
    EXPECT_EQ(f.model->backup().fraction(), 1.0);
    // A source file left without a copy there: never the complete mark, nor a completed backup.
    EXPECT_EQ(noticeTitles(*f.fakes.notifier), std::vector<std::string>{"Mirror finished with conflicts"});
    EXPECT_FALSE(hasEvent(*f.model, "backup_completed"));
    ASSERT_TRUE(f.model->backup().lastOutcome());
    EXPECT_EQ(*f.model->backup().lastOutcome(),
              (BackupJob::Outcome{6, 3, 1, 0, false, true, {}, {"DCIM/IMG_3.JPG on \u201C" + f.target.name + "\u201D"}}));
    EXPECT_FALSE(f.model->backup().lastOutcome()->complete());
    EXPECT_FALSE(f.model->insights().lastBackup());

    // The conflict keeps the plan from being in sync: the target lacks that file.
    ASSERT_TRUE(f.waitPlan());
    ASSERT_TRUE(f.model->backup().plan());
    EXPECT_EQ(f.model->backup().plan()->targets.at(0).conflicts, std::vector<std::string>{"DCIM/IMG_3.JPG"});

    f.model->backup().run();
    ASSERT_TRUE(f.waitRun());
    EXPECT_EQ(f.model->backup().status(), "Mirrored 0 files (" + formatFileSize(0) + "), 9 already present, 1 conflict");

    // The other file taken away, the next run completes. Fast copy is captured when the run
    // starts and the outcome does not claim verification.
    stdfs::remove(f.base / "Target/DCIM/IMG_3.JPG");
    writeMedia(f.base / "Source/DCIM/NEW_1.JPG", "new");
    f.model->setFastCopy(true);
    f.model->backup().run();
    f.model->setFastCopy(false);
    ASSERT_TRUE(f.waitRun());
    EXPECT_TRUE(f.model->backup().lastOutcome()->complete());
    EXPECT_EQ(noticeTitles(*f.fakes.notifier).back(), "Mirror complete");
    EXPECT_TRUE(hasEvent(*f.model, "backup_completed"));
    EXPECT_FALSE(f.model->backup().lastOutcome()->verified);
    ASSERT_TRUE(f.model->insights().lastBackup());
    EXPECT_FALSE(f.model->insights().lastBackup()->verified);
    const auto summaryBefore = f.model->insights().lastBackup();

    // Cancelled before its first file: no success texts, no event, the last summary kept.
    writeMedia(f.base / "Source/DCIM/NEW_2.JPG", "newer");
    grantConsent();
    const auto eventsBefore = f.model->telemetry().recentEvents().size();
    f.model->probe().hold("mirror");
    f.model->backup().run();
    ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting("mirror"); }));
    // A second start and a new source are refused while it runs.
    const JobHandle running = f.model->backup().task();
    f.model->backup().run();
    EXPECT_EQ(f.model->backup().task(), running);
    int sourceSignals = 0;
    QObject::connect(&f.model->backup(), &BackupJob::changed, [&](BackupJob::Changes what) {
        if (what & BackupJob::Change::selection) ++sourceSignals;
    });
    f.model->backup().chooseSource(f.target.id);
    EXPECT_EQ(f.model->backup().sourceID(), f.source.id);
    EXPECT_EQ(sourceSignals, 0);

    f.model->backup().cancel();
    f.model->probe().release("mirror");
    ASSERT_TRUE(f.waitRun());
    EXPECT_TRUE(f.model->backup().status().starts_with("Cancelled \u2014 Mirrored 0 files")) << f.model->backup().status();
    EXPECT_EQ(noticeTitles(*f.fakes.notifier).back(), "Backup cancelled");
    EXPECT_EQ(f.fakes.notifier->notices.back().body.toStdString(), f.model->backup().status());
    EXPECT_LT(f.model->backup().fraction(), 1.0);
    EXPECT_EQ(f.model->insights().lastBackup(), summaryBefore);
    EXPECT_TRUE(f.model->backup().lastOutcome()->cancelled);
    const auto events = f.model->telemetry().recentEvents();
    for (std::size_t i = eventsBefore; i < events.size(); ++i) EXPECT_NE(events[i].name, "backup_completed");
    EXPECT_FALSE(stdfs::exists(f.base / "Target/DCIM/NEW_2.JPG"));
}

// A plan stands only until the next write into its libraries: a re-organise that files a photo
// into the source makes an "in sync" plan count it again; the last run's outcome stays while its
// plan does and goes when the plan changes.
TEST(Backup, AJobWritingIntoTheSourceWorksThePlanOutAgainAndTheOutcomeGoesWithIt)
{
    BackupFixture f;
    ASSERT_TRUE(f.backedUpInSync());
    ASSERT_TRUE(f.model->backup().lastOutcome());
    f.model->backup().recomputePlan(); // the screen shown again: the same plan
    ASSERT_TRUE(f.waitPlan());
    EXPECT_TRUE(f.model->backup().lastOutcome());

    ASSERT_TRUE(f.reorganizePlannedIntoSource());
    ReorganizeJob& reorganize = f.model->reorganize();
    reorganize.run();
    ASSERT_TRUE(waitUntil([&] { return !reorganize.running(); }));
    ASSERT_EQ(reorganize.result()->relocated, 1);
    ASSERT_TRUE(waitUntil([&] { return f.model->backup().plan() && !f.model->backup().plan()->nothingToCopy(); }))
        << "the plan made before the write still stands";
    EXPECT_EQ(f.model->backup().plan()->targets.at(0).filesToCopy, 1);
    EXPECT_FALSE(f.model->backup().lastOutcome()) << "the outcome spoke of the plan before";
}

// While another job writes into the source the plan claims nothing and says who writes; the
// job's end works it out again.
TEST(Backup, WhileAnotherJobWritesIntoTheSourceThePlanClaimsNothing)
{
    BackupFixture f;
    ASSERT_TRUE(f.backedUpInSync());

    ASSERT_TRUE(f.reorganizePlannedIntoSource());
    ReorganizeJob& reorganize = f.model->reorganize();
    f.model->probe().hold("reorganize");
    reorganize.run();
    ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting("reorganize"); }));
    const auto& state = f.model->backup().planState();
    EXPECT_EQ(state.kind, BackupJob::PlanState::Kind::failed);
    EXPECT_FALSE(f.model->backup().plan());
    ASSERT_TRUE(state.problem);
    EXPECT_EQ(BackupTexts::problem(*state.problem),
              QString("“%1” is being written by a re-organize — the plan is worked out again when it ends")
                  .arg(QString::fromStdString(f.source.name)));

    f.model->probe().release("reorganize");
    ASSERT_TRUE(waitUntil([&] { return !reorganize.running(); }));
    ASSERT_TRUE(waitUntil([&] { return f.model->backup().plan() && !f.model->backup().plan()->nothingToCopy(); }));
    EXPECT_EQ(f.model->backup().plan()->targets.at(0).filesToCopy, 1);
}

// A backup's copies reach the index like every job's writes: Home's protected share and the
// target's count follow with no calendar visit.
TEST(Backup, ItsCopiesReachTheIndexHomeAndLibraries)
{
    VolumeFixture volumes;
    FakeServices fakes;
    const auto base = makeFolder("backup-index");
    volumes.mountFolders(base, {{"1111-AAAA", "S"}, {"2222-BBBB", "T"}}, *fakes.services);
    auto model = fakes.makeModel();
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) writeMedia(base / "S/Photos/2023" / name, name);
    const auto source = addLibraryAt(fakes, *model, base / "S/Photos");
    const auto target = addLibraryAt(fakes, *model, base / "T/Backup");
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().backgroundIndexing(); }));
    model->calendar().reindex();
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().indexing(); }));
    ASSERT_TRUE(waitUntil([&] { return model->registry().protectionCurrent(); }));
    ASSERT_EQ(model->registry().protection(), (ProtectionSummary{3, 3, true}));
    HomeTab home(*model);
    home.show();

    model->backup().chooseSource(source.id);
    model->backup().chooseTargets({target.id});
    model->backup().run();
    ASSERT_TRUE(waitUntil([&] { return !model->backup().running(); }));
    ASSERT_EQ(model->backup().lastOutcome()->copied, 3);
    EXPECT_TRUE(waitUntil([&] {
        return model->registry().indexedFileCount(target.id) == 3 && model->registry().protectionCurrent() &&
               model->registry().protection() == ProtectionSummary{6, 0, false};
    })) << model->registry().indexedFileCount(target.id);
    EXPECT_TRUE(waitUntil([&] { return home.statCards().size() > 1 && home.statCards()[1]->value() == "100%"; }));
    // The copies and the source files read for them are known by their content from now on.
    for (const auto& library : {source, target})
        for (const auto& file : model->database()->indexedFiles(library.path))
            EXPECT_EQ(file.sha256, Hashing::sha256(base / "S/Photos" / file.relPath)) << file.relPath;
    model->registry().waitForSidecarWrites();
}

// A source sidecar edited in place at its size after its backup: the plan no longer knows the two
// copies the same, so it offers the backup to check it and is not done; the run reads it, names
// the conflict (the backup keeps the older one), and the next plan names it without a read.
TEST(Backup, AFileEditedInPlaceAtItsSizeIsCheckedAgainAndNamedAsAConflict)
{
    BackupFixture f;
    writeMedia(f.base / "Source/DCIM/IMG_1.xmp", "rating 1");
    ASSERT_TRUE(f.backedUpInSync());

    writeMedia(f.base / "Source/DCIM/IMG_1.xmp", "rating 5");
    f.model->backup().recomputePlan();
    ASSERT_TRUE(f.waitPlan());
    ASSERT_TRUE(f.model->backup().plan());
    const auto& checked = f.model->backup().plan()->targets.at(0);
    EXPECT_EQ(checked.filesToCheck, 1);
    EXPECT_EQ(checked.filesToCopy, 0);
    EXPECT_TRUE(checked.conflicts.empty());
    EXPECT_FALSE(f.model->backup().plan()->nothingToCopy());

    f.model->backup().run();
    ASSERT_TRUE(f.waitRun());
    ASSERT_TRUE(f.model->backup().lastOutcome());
    EXPECT_EQ(f.model->backup().lastOutcome()->conflictPaths,
              std::vector<std::string>{"DCIM/IMG_1.xmp on \u201C" + f.target.name + "\u201D"});
    EXPECT_EQ(f.model->backup().status(), "Mirrored 0 files (" + formatFileSize(0) + "), 1 already present, 1 conflict");
    EXPECT_EQ(readFile(f.base / "Target/DCIM/IMG_1.xmp"), "rating 1");
    ASSERT_TRUE(f.waitPlan());
    ASSERT_TRUE(f.model->backup().plan());
    EXPECT_EQ(f.model->backup().plan()->targets.at(0).conflicts, std::vector<std::string>{"DCIM/IMG_1.xmp"});
    EXPECT_EQ(f.model->backup().plan()->targets.at(0).filesToCheck, 0);
}

// A write that comes before the run's own plan has landed: the plan that lands counts it, and
// the run's outcome does not stand above it.
TEST(Backup, AWriteBeforeTheRunsOwnPlanLandedTakesTheOutcomeAway)
{
    BackupFixture f;
    writeMedia(f.base / "Source/DCIM/IMG_1.JPG", "one");
    f.choose();
    ASSERT_TRUE(f.waitPlan());
    f.model->probe().hold("mirrorPlan");
    f.model->backup().run();
    ASSERT_TRUE(f.waitRun());
    ASSERT_TRUE(f.model->backup().lastOutcome());
    writeMedia(f.base / "Source/DCIM/IMG_2.JPG", "two");
    f.model->backup().librariesWritten({f.source.url()});
    f.model->probe().release("mirrorPlan");
    ASSERT_TRUE(waitUntil([&] { return f.model->backup().plan() && !f.model->backup().plan()->nothingToCopy(); }));
    EXPECT_FALSE(f.model->backup().lastOutcome());
}

// The last backup's facts count drives: two targets on one backup drive are one more copy; the
// file copied to both is one file.
TEST(Backup, TwoTargetsOnOneDriveCountAsOneDrive)
{
    VolumeFixture volumes;
    FakeServices fakes;
    const auto base = makeFolder("backup-drives");
    volumes.mountFolders(base, {{"5555-AAAA", "S"}, {"7777-BBBB", "T"}}, *fakes.services);
    auto model = fakes.makeModel();
    const auto source = addLibraryAt(fakes, *model, base / "S/Photos");
    const auto first = addLibraryAt(fakes, *model, base / "T/One");
    const auto second = addLibraryAt(fakes, *model, base / "T/Two");
    writeMedia(base / "S/Photos/DCIM/IMG_1.JPG", "x");
    model->backup().chooseSource(source.id);
    model->backup().chooseTargets({first.id, second.id});
    model->backup().run();
    ASSERT_TRUE(waitUntil([&] { return !model->backup().running(); }));
    ASSERT_TRUE(model->insights().lastBackup());
    EXPECT_EQ(model->insights().lastBackup()->fileCount, 1);
    EXPECT_EQ(model->insights().lastBackup()->destinationCount, 1);
    model->registry().waitForSidecarWrites();
}

// A target that runs out of space mid-run: the backup is "finished with errors" everywhere, never
// "complete", and the back-up screen keeps saying so, naming the drive, until the next run or
// another choice of drives.
TEST(Backup, AFailedCopyIsNeverCompleteAnywhereAndTheScreenKeepsNamingTheDrive)
{
    std::string why;
    if (!privateMounts(why)) GTEST_SKIP() << "no private mount namespace: " << why;
    BackupFixture f;
    ASSERT_TRUE(mountTmpfs(f.target.url(), "64k")) << std::strerror(errno);
    struct Unmount {
        stdfs::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{f.target.url()};
    writeMedia(f.base / "Source/A.JPG", std::string(8 * 1024, 'a'));
    writeMedia(f.base / "Source/B.JPG", std::string(256 * 1024, 'b'), kMay2023 + std::chrono::seconds(1));
    f.choose();
    MirrorTab tab(*f.model, 62, 14, 2);
    tab.show();
    f.model->backup().run();
    ASSERT_TRUE(f.waitRun());

    const std::string status = f.model->backup().status();
    EXPECT_TRUE(status.starts_with("Mirrored 1 files")) << status;
    EXPECT_TRUE(status.ends_with(", 1 FAILED")) << status;
    EXPECT_EQ(f.model->backup().lastOutcome()->failed, 1);
    EXPECT_EQ(noticeTitles(*f.fakes.notifier), std::vector<std::string>{"Mirror finished with errors"});
    const std::string body = f.fakes.notifier->notices.back().body.toStdString();
    EXPECT_TRUE(body.starts_with(status + "\n1 failed on " + f.target.name + ": ")) << body;
    // Nothing counts it as a backup: no summary for the consent card or the report, no
    // "backup_ok" line, no "backup_completed" event.
    EXPECT_FALSE(f.model->insights().lastBackup());
    EXPECT_FALSE(loggedLine(*f.model, "backup_ok"));
    EXPECT_TRUE(loggedLine(*f.model, "ERR backup_incomplete \u00B7 1 files \u00B7 1 failed \u00B7 1 dest \u00B7 "));
    EXPECT_FALSE(hasEvent(*f.model, "backup_completed"));
    EXPECT_TRUE(hasEvent(*f.model, "error_type"));

    // The screen went back to the plan and keeps the outcome above it.
    const QString outcome = QString::fromStdString("Backup finished with errors \u00B7 " + status);
    const QString failedOn = QString::fromStdString("1 failed on " + f.target.name + ": ");
    auto shows = [&](const QString& prefix) {
        const QStringList texts = tab.texts();
        return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(prefix); });
    };
    ASSERT_TRUE(waitUntil([&] { return shows(outcome); })) << tab.texts().join(" | ").toStdString();
    EXPECT_TRUE(shows(failedOn));
    for (const QString& text : tab.texts()) EXPECT_FALSE(text.contains("complete", Qt::CaseInsensitive)) << text.toStdString();
    // A plan worked out again (as when a drive comes or goes) keeps it.
    f.model->backup().recomputePlan();
    ASSERT_TRUE(f.waitPlan());
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(outcome));

    // The next run replaces it: cancelled before its first file, it says so.
    f.model->probe().hold("mirror");
    f.model->backup().run();
    EXPECT_FALSE(f.model->backup().lastOutcome());
    f.model->backup().cancel();
    f.model->probe().release("mirror");
    ASSERT_TRUE(f.waitRun());
    ASSERT_TRUE(waitUntil([&] { return shows("Cancelled \u2014 Mirrored 0 files"); })) << tab.texts().join(" | ").toStdString();
    EXPECT_FALSE(shows(outcome));

    // Another choice of drives drops it; choosing the same again does not bring it back.
    f.model->backup().chooseTargets({});
    f.model->backup().chooseTargets({f.target.id});
    ASSERT_TRUE(waitUntil([&] { return !shows("Cancelled"); })) << tab.texts().join(" | ").toStdString();
    EXPECT_FALSE(f.model->backup().lastOutcome());
}

// The choice left by the last launch comes back, but no drive is read for a plan until one is
// asked for (the screen is shown): drives coming and going and other jobs' writes leave it alone.
TEST(Backup, ARestoredChoiceWorksNoPlanOutUntilOneIsAskedFor)
{
    BackupFixture f;
    f.choose();
    ASSERT_TRUE(f.waitPlan());
    f.model.reset();
    f.model = f.fakes.makeModel();
    BackupJob& backup = f.model->backup();
    ASSERT_EQ(backup.sourceID(), std::optional(f.source.id));
    Q_EMIT f.fakes.volumeMonitor->mounted();
    f.model->registry().refreshLibraryStats();
    backup.librariesWritten({f.source.url(), f.target.url()});
    QCoreApplication::processEvents();
    EXPECT_EQ(backup.planRequests(), 0);
    EXPECT_EQ(backup.planState().kind, BackupJob::PlanState::Kind::none);

    backup.recomputePlan();
    ASSERT_TRUE(f.waitPlan());
    EXPECT_EQ(backup.planState().kind, BackupJob::PlanState::Kind::ready);
    // Asked for once, it follows the drives again.
    const int asked = backup.planRequests();
    backup.librariesWritten({f.source.url()});
    EXPECT_EQ(backup.planRequests(), asked + 1);
    ASSERT_TRUE(f.waitPlan());
}

TEST(Backup, DefaultSourceIsTheMountedLibraryWithMostFiles)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const stdfs::path base = makeFolder("default-source");
    const Destination a = addLibraryAt(fakes, *model, base / "A");
    const Destination b = addLibraryAt(fakes, *model, base / "B");
    const Destination c = addLibraryAt(fakes, *model, base / "C");
    const auto source = [&] { return model->backup().defaultSource().value_or(Destination()).path; };

    EXPECT_EQ(source(), a.path) << "no stats: the first library";
    markPopulated(*model, b, 1);
    EXPECT_EQ(source(), b.path) << "no stats loses to one file";
    markPopulated(*model, c, 5);
    markPopulated(*model, a, 5);
    EXPECT_EQ(source(), a.path) << "a tie keeps the earlier library";
    stdfs::remove_all(a.url());
    EXPECT_EQ(source(), c.path) << "an unmounted library is no source";
    stdfs::remove_all(b.url());
    stdfs::remove_all(c.url());
    EXPECT_FALSE(model->backup().defaultSource()) << "none mounted";
}

TEST(Backup, PrepareTakesTheFirstOfEqualLibrariesAndSkipsUnmountedTargets)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const stdfs::path base = makeFolder("prepare");
    const Destination a = addLibraryAt(fakes, *model, base / "A");
    const Destination b = addLibraryAt(fakes, *model, base / "B");
    const Destination c = addLibraryAt(fakes, *model, base / "C");
    markPopulated(*model, a, 10);
    markPopulated(*model, b, 10);
    stdfs::remove_all(c.url());

    model->prepareBackup();
    EXPECT_EQ(model->backup().sourceID(), a.id);
    EXPECT_EQ(model->backup().targetIDs(), std::set<Uuid>{b.id});
    EXPECT_EQ(model->section(), AppSection::mirror);

    // A chosen target that is unplugged is skipped; the source is never its own target.
    model->backup().chooseTargets({a.id, b.id, c.id});
    ASSERT_EQ(model->backup().selectedTargets().size(), 1u);
    EXPECT_EQ(model->backup().selectedTargets()[0].id, b.id);

    // An unplugged source gets a plan state that says so, and the run is refused.
    model->backup().chooseSource(c.id);
    EXPECT_EQ(model->backup().planState().kind, BackupJob::PlanState::Kind::sourceNotMounted);
    EXPECT_FALSE(model->backup().plan());
    model->backup().run();
    EXPECT_EQ(shown(model->backup().error()), "Choose an available source library.");
    EXPECT_FALSE(model->backup().running());
}

TEST(Backup, OnlyTheNewestPlanLands)
{
    BackupFixture f;
    const Destination other = addLibraryAt(f.fakes, *f.model, f.base / "Other");
    writeMedia(f.base / "Source/A.JPG", "a");
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) writeMedia(f.base / "Other" / name, name);
    f.model->backup().chooseTargets({f.target.id});

    std::vector<std::int64_t> landed;
    QObject::connect(&f.model->backup(), &BackupJob::changed, [&](BackupJob::Changes what) {
        if (!(what & BackupJob::Change::plan)) return;
        if (f.model->backup().planState().kind == BackupJob::PlanState::Kind::ready && f.model->backup().plan())
            landed.push_back(f.model->backup().plan()->sourceFileCount);
    });
    f.model->probe().hold("mirrorPlan");
    f.model->backup().chooseSource(f.source.id);
    ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting("mirrorPlan"); }));
    f.model->backup().chooseSource(other.id);
    f.model->probe().release("mirrorPlan");
    ASSERT_TRUE(waitUntil([&] { return f.model->backup().planState().kind == BackupJob::PlanState::Kind::ready; }));
    // Let any late result of the first request arrive, too.
    waitUntil([&] { return f.model->probe().activeJobs() == 0; });
    QCoreApplication::processEvents();
    EXPECT_EQ(landed, std::vector<std::int64_t>{3});
}

// Which folder arrangements get no plan and a refused run, and with what text.
TEST(NestedRoots, BackupAndReorganiseRefuseFoldersInsideEachOther)
{
    const stdfs::path base = makeFolder("nested");
    // Libraries inside each other, as a configuration written before a folder was checked against
    // the libraries holds them (none of them can be added so now).
    AppConfig config;
    for (const stdfs::path& folder : {base / "lib", base / "lib/inner", base, base / "lib", base / "lib2"}) {
        stdfs::create_directories(folder);
        LibrarySidecar{}.write(folder); // a library's folder without a bookmark is known by its sidecar
        config.destinations.push_back(Destination{Uuid::random(), folder.filename().string(), folder.string(), std::nullopt});
    }
    config.save(AppConfig::defaultURL());
    FakeServices fakes;
    auto model = fakes.makeModel();
    const std::vector<Destination> libraries = model->registry().config().destinations;
    ASSERT_EQ(libraries.size(), 5u);
    const Destination &lib = libraries[0], &inner = libraries[1], &outer = libraries[2], &same = libraries[3],
                      &sibling = libraries[4];
    const std::string l = lib.path;

    struct Case {
        const char* what;
        Destination source, target;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"target inside source", lib, inner,
         "\u201C" + inner.path + "\u201D lies inside \u201C" + l + "\u201D: a backup cannot be written into its own library."},
        {"source inside target", lib, outer,
         "\u201C" + l + "\u201D lies inside \u201C" + outer.path + "\u201D: a backup target cannot hold its own source."},
        {"same folder", lib, same,
         "\u201C" + l + "\u201D lies inside \u201C" + l + "\u201D: a backup cannot be written into its own library."},
        {"sibling with a shared prefix", lib, sibling, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->backup().chooseTargets({});
        model->backup().chooseSource(c.source.id);
        model->backup().chooseTargets({c.target.id});
        if (c.refusal) {
            EXPECT_EQ(model->backup().planState().kind, BackupJob::PlanState::Kind::failed);
            EXPECT_EQ(shown(model->backup().planState().problem), c.refusal);
            model->backup().run();
            EXPECT_EQ(shown(model->backup().error()), c.refusal);
            EXPECT_FALSE(model->backup().running());
        } else {
            ASSERT_TRUE(waitUntil([&] { return model->backup().plan().has_value(); }));
        }
    }

    // A re-organise folder that holds the library (or is it) gets no plan and no run.
    model->reorganize().chooseLibrary(inner.id);
    for (const stdfs::path& folder : {base / "lib", base / "lib/inner"}) {
        SCOPED_TRACE(folder.string());
        const std::string refusal = "\u201C" + folder.string() + "\u201D contains the library \u201C" + inner.name +
                                    "\u201D. Choose folders outside the library.";
        model->reorganize().addFolders({folder});
        model->reorganize().recomputePlan();
        EXPECT_EQ(shown(model->reorganize().planProblem()), refusal);
        model->reorganize().run();
        EXPECT_EQ(shown(model->reorganize().error()), refusal);
        EXPECT_FALSE(model->reorganize().running());
        EXPECT_FALSE(model->reorganize().plan());
        model->reorganize().removeFolder(folder);
    }
}

// Every media file below a folder, relative to it, in path order.
std::vector<std::string> mediaBelow(const stdfs::path& root)
{
    std::vector<std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".JPG") out.push_back(e.path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A mirror copies path for path, so it runs only between libraries in the same recorded layout:
// with B unplugged while the layout changed, A -> B and B -> A name B as behind, offer to finish
// its layout change and write nothing; an empty target takes the source's layout; once B's
// layout change is finished the backup runs and B holds one tree.
const PathTemplate kByCamera({PathComponent::year, PathComponent::camera});
const PathTemplate kByMonth({PathComponent::year, PathComponent::monthNumber});

// A photo in each library, laid out by camera; the layout then changes to one by month while the
// target is unplugged: the source's photo moves, the target stays behind.
bool leaveTargetBehind(BackupFixture& f)
{
    AppState& model = *f.model;
    requestLayout(model, kByCamera); // nothing indexed yet: applied once looked through
    model.registry().waitForSidecarWrites();
    writeMedia(f.base / "Source/2023/Unknown_Camera/A.JPG", "aaaa");
    writeMedia(f.base / "Target/2023/Unknown_Camera/B.JPG", "bbbbbb");
    markPopulated(model, f.source, 1);
    markPopulated(model, f.target, 1);
    stdfs::rename(f.base / "Target", f.base / "Target-away");
    model.handleVolumeChange();
    requestLayout(model, kByMonth);
    model.layoutChange().confirm(true);
    if (!waitUntil([&] { return !model.layoutChange().running() && model.layoutChange().message(); })) return false;
    stdfs::rename(f.base / "Target-away", f.base / "Target");
    model.handleVolumeChange();
    model.registry().waitForSidecarWrites();
    return mediaBelow(f.base / "Source") == std::vector<std::string>{"2023/05/A.JPG"} &&
           model.layoutChange().librariesBehind() == std::vector<Destination>{f.target};
}

TEST(Backup, RunsOnlyBetweenLibrariesInTheSameLayoutAndOffersToFinishTheOneBehind)
{
    const PathTemplate& byCamera = kByCamera;
    const PathTemplate& byMonth = kByMonth;
    BackupFixture f;
    AppState& model = *f.model;
    ASSERT_TRUE(leaveTargetBehind(f));

    const std::string behind = "\u201C" + f.target.name + "\u201D is still in an earlier folder layout, so a backup "
                               "would build a second folder tree. Finish its layout change first.";
    for (const bool targetBehind : {true, false}) {
        SCOPED_TRACE(targetBehind);
        model.backup().chooseSource(targetBehind ? f.source.id : f.target.id);
        model.backup().chooseTargets({targetBehind ? f.target.id : f.source.id});
        ASSERT_TRUE(f.waitPlan());
        EXPECT_FALSE(model.backup().plan());
        EXPECT_EQ(model.backup().planState().kind, BackupJob::PlanState::Kind::failed);
        EXPECT_EQ(shown(model.backup().planState().problem), behind);
        model.backup().run();
        ASSERT_TRUE(f.waitRun());
        EXPECT_EQ(shown(model.backup().error()), behind);
        EXPECT_FALSE(model.backup().lastOutcome());
    }
    EXPECT_EQ(mediaBelow(f.base / "Source"), std::vector<std::string>{"2023/05/A.JPG"});
    EXPECT_EQ(mediaBelow(f.base / "Target"), std::vector<std::string>{"2023/Unknown_Camera/B.JPG"});

    // An empty library takes the layout of the source backed up into it, before its first copy.
    const Destination fresh = addLibraryAt(f.fakes, model, f.base / "Fresh");
    ASSERT_EQ(model.registry().recordedLayout(fresh), byMonth);
    model.backup().chooseSource(f.target.id);
    model.backup().chooseTargets({fresh.id});
    ASSERT_TRUE(f.waitPlan());
    ASSERT_TRUE(model.backup().plan()) << shown(model.backup().planState().problem).value_or("");
    model.backup().run();
    ASSERT_TRUE(f.waitRun());
    EXPECT_EQ(mediaBelow(f.base / "Fresh"), std::vector<std::string>{"2023/Unknown_Camera/B.JPG"});
    EXPECT_EQ(model.registry().recordedLayout(fresh), byCamera);
    model.registry().waitForSidecarWrites();
    EXPECT_EQ(LibrarySidecar::read(fresh.url())->pathTemplate, byCamera);

    // The screen offers the layout change Settings finishes; once done, the backup runs.
    model.backup().chooseSource(f.source.id);
    model.backup().chooseTargets({f.target.id});
    MirrorTab tab(model, 62, 14, 2);
    tab.show();
    ASSERT_TRUE(waitUntil([&] { return tab.button(BackupTexts::finishLayoutButton()) != nullptr; }))
        << tab.texts().join(" | ").toStdString();
    EXPECT_TRUE(tab.texts().contains(QString::fromStdString(behind)));
    EXPECT_EQ(tab.backUpButton(), nullptr);
    QTest::mouseClick(tab.button(BackupTexts::finishLayoutButton()), Qt::LeftButton);
    ASSERT_TRUE(model.layoutChange().pending());
    EXPECT_TRUE(model.layoutChange().pending()->finishing);
    EXPECT_EQ(model.layoutChange().pending()->affected, (std::vector<Destination>{f.target, fresh}));
    model.layoutChange().confirm(true);
    ASSERT_TRUE(waitUntil([&] { return !model.layoutChange().running() && tab.backUpButton() != nullptr; }))
        << tab.texts().join(" | ").toStdString();
    model.backup().run();
    ASSERT_TRUE(f.waitRun());
    EXPECT_EQ(mediaBelow(f.base / "Target"), (std::vector<std::string>{"2023/05/A.JPG", "2023/05/B.JPG"}));
}

// The library behind brought up to the layout with its files kept where they are: the plan that
// named it is worked out again and the backup is offered.
TEST(Backup, APlanThatNamedALibraryBehindFollowsItsLayoutChange)
{
    BackupFixture f;
    ASSERT_TRUE(leaveTargetBehind(f));
    f.choose();
    ASSERT_TRUE(f.waitPlan());
    ASSERT_EQ(f.model->backup().planState().problem.value_or(MirrorProblem{}).kind, MirrorProblem::Kind::layoutBehind);
    requestLayout(*f.model, kByMonth);
    ASSERT_TRUE(f.model->layoutChange().pending());
    f.model->layoutChange().confirm(false);
    ASSERT_TRUE(waitUntil([&] { return f.model->backup().plan().has_value(); }))
        << shown(f.model->backup().planState().problem).value_or("");
    EXPECT_EQ(f.model->backup().plan()->targets.at(0).filesToCopy, 1);
    f.model->registry().waitForSidecarWrites();
}

TEST(Backup, ModelDestroyedDuringARunStopsItAndAppliesNothingLate)
{
    FakeServices fakes;
    stdfs::path target;
    {
        auto model = fakes.makeModel();
        const stdfs::path base = makeFolder("gone");
        const Destination s = addLibraryAt(fakes, *model, base / "S");
        const Destination t = addLibraryAt(fakes, *model, base / "T");
        target = t.url();
        writeMedia(base / "S/A.JPG", "a");
        model->backup().chooseSource(s.id);
        model->backup().chooseTargets({t.id});
        model->probe().hold("mirror");
        model->backup().run();
        ASSERT_TRUE(waitUntil([&] { return model->probe().isHeldWaiting("mirror"); }));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(fakes.notifier->notices.empty());
    EXPECT_FALSE(stdfs::exists(target / "A.JPG"));
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
