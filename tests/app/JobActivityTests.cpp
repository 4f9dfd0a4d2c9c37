// Job activity: time-left texts, once-a-second republishing on a fake clock, separate import and
// backup meters and texts on their own screens, pause and resume, the shared keep-awake lock and
// the icon timer.
#include "CardWorkflow.h"

#include "app/design/TokenLabel.h"
#include "app/screens/backup/MirrorTab.h"
#include "app/screens/import/ImportingView.h"
#include "app/shell/MenuModel.h"

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

using namespace std::chrono_literals;
using Job = JobActivity::Job;

TEST(JobActivity, TextsRepublishOnceASecondAndEachJobKeepsItsOwn)
{
    ManualClock clock(dates::fromUnixSeconds(1'750'000'000));
    CardWorkflow w(&clock);
    JobActivity& a = w.model->activity();
    a.jobStarted(Job::import);
    a.jobProgress(Job::import, 0, 10'000'000);
    EXPECT_EQ(a.speedText(Job::import), ""); // one sample: no rate yet
    EXPECT_EQ(a.etaText(Job::import), "");
    clock.advance(500ms);
    a.jobProgress(Job::import, 1'000'000, 10'000'000);
    EXPECT_EQ(a.speedText(Job::import), ""); // within the second: not republished
    clock.advance(500ms);
    a.jobProgress(Job::import, 2'000'000, 10'000'000);
    EXPECT_EQ(a.speedText(Job::import), "2 MB/s");
    EXPECT_EQ(a.etaText(Job::import), "about 4s left");

    // A backup running alongside keeps its own meter and texts.
    a.jobStarted(Job::mirror);
    a.jobProgress(Job::mirror, 0, 1'000'000);
    clock.advance(1000ms);
    a.jobProgress(Job::mirror, 500'000, 1'000'000);
    EXPECT_EQ(a.speedText(Job::mirror), "500 KB/s");
    EXPECT_EQ(a.etaText(Job::mirror), "almost done");
    EXPECT_EQ(a.speedText(Job::import), "2 MB/s");
    a.jobResumed(Job::mirror); // resuming one never resets the other
    EXPECT_EQ(a.speedText(Job::import), "2 MB/s");
    EXPECT_EQ(a.speedText(Job::mirror), "");

    // The import ends: its texts go, the backup's go on.
    a.jobFinished(Job::import);
    EXPECT_EQ(a.speedText(Job::import), "");
    EXPECT_EQ(a.etaText(Job::import), "");
    a.jobProgress(Job::mirror, 600'000, 1'000'000);
    clock.advance(1000ms);
    a.jobProgress(Job::mirror, 1'000'000, 1'000'000);
    EXPECT_EQ(a.speedText(Job::mirror), "400 KB/s");
    EXPECT_EQ(a.etaText(Job::mirror), "almost done");
}

// An import and a backup at once: the back-up screen shows the backup's speed and time left, the
// import screen the import's, and the tray, which shows the import, the import's.
TEST(JobActivity, EachScreenShowsItsOwnJobsSpeedWhileBothRun)
{
    ManualClock clock(dates::fromUnixSeconds(1'750'000'000));
    CardWorkflow w(&clock);
    AppState& m = *w.model;
    m.cardImport().seedPhase(CardImport::Phase::importing());
    CardImport::RunSeed importRun;
    importRun.total = 10;
    m.cardImport().seedRun(importRun);
    BackupJob::Seed backupRun;
    backupRun.running = true;
    m.backup().seed(backupRun);
    MirrorTab backupScreen(m, 62, 14, 2);
    ImportingView importScreen(m);
    backupScreen.show();
    importScreen.show();
    QCoreApplication::processEvents();

    JobActivity& a = m.activity();
    a.jobStarted(Job::import);
    a.jobStarted(Job::mirror);
    a.jobProgress(Job::import, 0, 100'000'000);
    a.jobProgress(Job::mirror, 0, 6'000'000);
    clock.advance(1000ms);
    a.jobProgress(Job::import, 10'000'000, 100'000'000); // 10 MB/s, 9 s left
    a.jobProgress(Job::mirror, 1'000'000, 6'000'000);    // 1 MB/s, 5 s left
    QCoreApplication::processEvents();

    const QString importLine = QStringLiteral("10 MB/s \u00B7 about 9s left");
    const QString backupLine = QStringLiteral("1 MB/s \u00B7 about 5s left");
    EXPECT_TRUE(backupScreen.texts().contains(backupLine)) << backupScreen.texts().join(" | ").toStdString();
    EXPECT_FALSE(backupScreen.texts().contains(importLine));
    EXPECT_EQ(importScreen.findChild<TokenLabel*>("detailLine")->text(), importLine);
    QStringList tray;
    for (const auto& entry : buildMenuModel(m, false, false)) tray << entry.text;
    EXPECT_TRUE(tray.contains(importLine)) << tray.join(" | ").toStdString();
    EXPECT_FALSE(tray.contains(backupLine));
}

TEST(JobActivity, PauseResumeCancelKeepAwakeAndIconTimer)
{
    ManualClock clock(dates::fromUnixSeconds(1'750'000'000));
    CardWorkflow w(&clock);
    AppState& m = *w.model;
    JobActivity& a = m.activity();
    m.cardImport().seedPhase(CardImport::Phase::importing());
    m.cardImport().seedRun({.control = true});
    a.jobStarted(Job::import);
    EXPECT_TRUE(a.iconAnimating());
    w.fakes.timers->advance(300ms);
    EXPECT_EQ(a.iconTick(), 3);

    a.jobProgress(Job::import, 0, 10'000'000);
    clock.advance(1000ms);
    a.jobProgress(Job::import, 1'000'000, 10'000'000);
    ASSERT_EQ(a.speedText(Job::import), "1 MB/s");
    m.cardImport().pause();
    EXPECT_TRUE(m.cardImport().control()->isPaused());
    EXPECT_TRUE(a.paused());
    EXPECT_EQ(a.speedText(Job::import), "");
    EXPECT_EQ(a.etaText(Job::import), "");
    EXPECT_FALSE(a.iconAnimating());
    w.fakes.timers->advance(300ms);
    EXPECT_EQ(a.iconTick(), 3);

    // A backup starts too: one lock, held with the first reason until both ended.
    a.jobStarted(Job::mirror);
    EXPECT_EQ(w.inhibitor().holds, QStringList{"Importing media to your drives"});
    EXPECT_TRUE(a.paused()); // a paused import stops the icon while the backup runs
    m.cardImport().resume();
    EXPECT_FALSE(m.cardImport().control()->isPaused());
    EXPECT_TRUE(a.iconAnimating());

    m.cardImport().pause();
    m.cardImport().cancel(); // cancel while paused wakes the engine for its end
    EXPECT_TRUE(m.cardImport().control()->isCancelled());
    EXPECT_FALSE(m.cardImport().control()->isPaused());

    a.jobFinished(Job::import);
    EXPECT_TRUE(w.inhibitor().held);
    EXPECT_TRUE(a.iconAnimating()); // the backup alone, unpaused
    a.jobFinished(Job::mirror);
    EXPECT_FALSE(w.inhibitor().held);
    EXPECT_EQ(w.inhibitor().releases, 1);
    a.jobFinished(Job::mirror); // not running: nothing
    EXPECT_EQ(w.inhibitor().releases, 1);
    EXPECT_FALSE(a.iconAnimating());
    EXPECT_FALSE(a.keepAwakeHeld());
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
