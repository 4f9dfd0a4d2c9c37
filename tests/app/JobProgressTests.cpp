// Job progress: time-left texts, once-a-second republishing on a fake clock, separate import and
// backup meters, pause and resume, the counted keep-awake lock and the icon timer.
#include "CardWorkflow.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

TEST(JobProgress, FormatEta)
{
    const std::pair<double, const char*> cases[] = {
        {1.99, "almost done"},          {0, "almost done"},          {2, "about 2s left"},
        {59.4, "about 59s left"},       {59.5, "about 1 min left"},  {90, "about 2 min left"},
        {3570, "about 1h left"},        {3599, "about 1h left"},     {3600, "about 1h left"},
        {5400, "about 1h 30m left"},    {7200, "about 2h left"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(AppState::formatETA(seconds), text) << seconds;
}


TEST(JobProgress, TextsRepublishOnceASecondAndEachJobKeepsItsOwn)
{
    ManualClock clock(dates::fromUnixSeconds(1'750'000'000));
    CardWorkflow w(&clock);
    AppState* model = w.model.get();
    model->cardImport().seedPhase(CardImport::Phase::importing());
    model->updateThroughput(AppState::Job::import, 0, 10'000'000);
    EXPECT_EQ(model->jobDetailLine(), std::nullopt); // one sample: no rate yet
    clock.advance(500ms);
    model->updateThroughput(AppState::Job::import, 1'000'000, 10'000'000);
    EXPECT_EQ(model->jobSpeedText(), ""); // within the second: not republished
    clock.advance(500ms);
    model->updateThroughput(AppState::Job::import, 2'000'000, 10'000'000);
    EXPECT_EQ(model->jobSpeedText(), "2 MB/s");
    EXPECT_EQ(model->jobETAText(), "about 4s left");
    EXPECT_EQ(model->jobDetailLine(), std::optional<std::string>("2 MB/s \u00B7 about 4s left"));

    // A backup running alongside keeps its own meter; the import's texts stay shown.
    model->backup().seed({.running = true});
    model->updateThroughput(AppState::Job::mirror, 0, 1'000'000);
    clock.advance(1000ms);
    model->updateThroughput(AppState::Job::mirror, 500'000, 1'000'000);
    EXPECT_EQ(model->jobSpeedText(), "2 MB/s");
    model->backup().resume(); // resuming one never resets the other
    EXPECT_EQ(model->jobSpeedText(), "2 MB/s");

    // The import ends: the backup's texts show.
    model->cardImport().seedPhase(CardImport::Phase::finished("x"));
    model->updateThroughput(AppState::Job::mirror, 600'000, 1'000'000);
    clock.advance(1000ms);
    model->updateThroughput(AppState::Job::mirror, 1'000'000, 1'000'000);
    EXPECT_EQ(model->jobSpeedText(), "400 KB/s");
    EXPECT_EQ(model->jobETAText(), "almost done");
}

TEST(JobProgress, PauseResumeCancelKeepAwakeAndIconTimer)
{
    CardWorkflow w;
    AppState& m = *w.model;
    m.cardImport().seedPhase(CardImport::Phase::importing());
    m.cardImport().seedRun({.control = true});
    m.beginBackupActivity("Importing media to your drives");
    EXPECT_TRUE(m.iconAnimating());
    w.fakes.timers->advance(300ms);
    EXPECT_EQ(m.iconTick(), 3);

    m.setJobSpeedText("1 MB/s");
    m.cardImport().pause();
    EXPECT_TRUE(m.cardImport().control()->isPaused());
    EXPECT_TRUE(m.jobPaused());
    EXPECT_EQ(m.jobSpeedText(), "");
    EXPECT_FALSE(m.iconAnimating());
    w.fakes.timers->advance(300ms);
    EXPECT_EQ(m.iconTick(), 3);

    // A backup starts too: one lock, held with the first reason until both ended.
    m.backup().seed({.running = true});
    m.beginBackupActivity("Backing up your library");
    EXPECT_EQ(w.inhibitor().holds, QStringList{"Importing media to your drives"});
    EXPECT_TRUE(m.jobPaused()); // a paused import stops the icon while the backup runs
    m.cardImport().resume();
    EXPECT_FALSE(m.cardImport().control()->isPaused());
    EXPECT_TRUE(m.iconAnimating());

    m.cardImport().pause();
    m.cardImport().cancel(); // cancel while paused wakes the engine for its end
    EXPECT_TRUE(m.cardImport().control()->isCancelled());
    EXPECT_FALSE(m.cardImport().control()->isPaused());

    m.cardImport().seedPhase(CardImport::Phase::idle());
    m.endBackupActivity();
    EXPECT_TRUE(w.inhibitor().held);
    m.backup().seed({});
    m.endBackupActivity();
    EXPECT_FALSE(w.inhibitor().held);
    EXPECT_EQ(w.inhibitor().releases, 1);
    m.endBackupActivity(); // without a matching begin: nothing
    EXPECT_EQ(m.backupActivityCount, 0);
    EXPECT_EQ(w.inhibitor().releases, 1);
    EXPECT_FALSE(m.iconAnimating());
}

} // namespace
} // namespace vesk::test
