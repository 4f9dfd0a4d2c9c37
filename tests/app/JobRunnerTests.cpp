// Background jobs: held jobs and cancellation, stale generations, and the two channels back to
// the GUI thread.
#include "ModelFixture.h"

#include "app/model/JobRunner.h"

#include <atomic>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

using namespace std::chrono_literals;

TEST(JobRunner, HeldJobWaitsUntilReleasedAndACancelledOneSeesItsStop)
{
    JobRunner jobs;
    // The "scan" hold is set before the job starts, so the job stops at its hold point and cannot
    // run its body until something lets it go.
    jobs.hold("scan");
    std::atomic<int> ran{0};
    std::atomic<bool> sawStop{false};
    auto first = jobs.start(JobRunner::Pool::user, "scan", [&](std::stop_token t) {
        ++ran;
        sawStop = t.stop_requested();
    });
    ASSERT_TRUE(waitUntil([&] { return jobs.isHeldWaiting("scan"); }));
    EXPECT_EQ(ran.load(), 0);
    // A newer request cancels the held one.
    JobHandle slot = first;
    // `slot` started as a copy of `first`; restart points it at the new "other" job and stops the
    // held one, which still runs its body once with its stop requested, so `ran` reaches 2 before
    // "scan" is ever released.
    jobs.restart(slot, JobRunner::Pool::user, "other", [&](std::stop_token) { ++ran; });
    first->waitFinished();
    slot->waitFinished();
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(ran.load(), 2);
    jobs.release("scan");
}

TEST(JobRunner, StaleGenerationNeverApplies)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    JobRunner jobs;
    Generation generation;
    JobHandle slot;
    std::vector<int> applied;
    jobs.hold("plan-1");
    for (int request : {1, 2}) {
        // Each request takes a newer generation, and only the last one taken passes `isCurrent`;
        // job 1 carries g of request 1, job 2 g of request 2.
        const auto g = generation.next();
        AppState* receiver = model.get();
        jobs.restart(slot, JobRunner::Pool::user, "plan-" + std::to_string(request),
                     [receiver, g, request, &generation, &applied](std::stop_token) {
                         postTo(receiver, [g, request, &generation, &applied] {
                             if (generation.isCurrent(g)) applied.push_back(request);
                         });
                     });
    }
    // Job 1 is still held, so the result seen here can only be request 2's.
    ASSERT_TRUE(waitUntil([&] { return !applied.empty(); }));
    jobs.release("plan-1"); // the superseded job now finishes late
    jobs.join();
    // Job 1's late post is delivered here, and its generation check must drop it, leaving
    // `applied` as {2}.
    QCoreApplication::processEvents();
    EXPECT_EQ(applied, std::vector<int>{2});
}

TEST(JobRunner, ProgressKeepsTheLastValueBeforeCompletionAndBatchesLoseNothing)
{
    QObject receiver;
    JobRunner jobs;
    std::vector<int> progress;
    std::vector<int> items;
    int batches = 0;
    bool completed = false;
    bool progressBeforeEnd = false;
    // LatestValue delivers only the newest value, so 5000 publishes may arrive as at most 5
    // callbacks. Batcher groups the adds, and all 5000 must arrive in order in fewer than 50
    // batches.
    auto latest = LatestValue<int>::create(&receiver, [&](const int& v) { progress.push_back(v); });
    auto batch = Batcher<int>::create(&receiver, [&](std::vector<int> b) {
        ++batches;
        items.insert(items.end(), b.begin(), b.end());
    });
    jobs.start(JobRunner::Pool::user, "copy", [&, latest, batch](std::stop_token) {
        for (int i = 1; i <= 5000; ++i) {
            latest->publish(i);
            batch->add(i);
        }
        // Both are flushed before completion is posted, so the final value 5000 and the last batch
        // are delivered ahead of the completion callback.
        latest->flush();
        batch->flush();
        postTo(&receiver, [&] {
            progressBeforeEnd = !progress.empty() && progress.back() == 5000;
            completed = true;
        });
    });
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_TRUE(progressBeforeEnd);
    EXPECT_LE(progress.size(), 5u) << "a fast job is not republished per step";
    ASSERT_EQ(items.size(), 5000u);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(items[static_cast<std::size_t>(i)], i + 1);
    EXPECT_LT(batches, 50);
}

TEST(ModelLifetime, DestroyingTheModelStopsJobsWritesAndTimers)
{
    const auto root = makeFolder("lib");
    FakeServices fakes;
    auto model = fakes.makeModel();
    fakes.folderChooser->answers = {{QString::fromStdString(root.string())}};
    ASSERT_TRUE(model->registry().addLibrary());
    model->registry().waitForSidecarWrites();
    // With the sidecar folder gone, its reappearance would show that a write ran after the model
    // died.
    std::filesystem::remove_all(root / ".vesk");

    ModelProbe& probe = model->probe();
    probe.hold("sidecars");
    probe.hold("blocked");
    model->registry().writeSidecars();
    bool lateEffect = false;
    AppState* receiver = model.get();
    probe.startJob("blocked", [receiver, &lateEffect](std::stop_token) {
        postTo(receiver, [&lateEffect] { lateEffect = true; });
    });
    // Besides its immediate pass, a mount schedules a second pass 1.5 s later, which is the one
    // pending timer checked below.
    Q_EMIT fakes.volumeMonitor->mounted(); // the second pass waits 1.5 s
    ASSERT_TRUE(waitUntil([&] { return probe.isHeldWaiting("sidecars") && probe.isHeldWaiting("blocked"); }));
    EXPECT_EQ(fakes.timers->pending(), 1);

    // Destroying the model must drop the held write and job, the queued post and the pending
    // timer, even after the clock passes 1.5 s.
    model.reset();
    fakes.timers->advance(2000ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(lateEffect);
    EXPECT_FALSE(std::filesystem::exists(root / ".vesk"));
    EXPECT_EQ(fakes.timers->pending(), 0);
}

TEST(ModelLifetime, MountThenUnmountOneSecondLaterGivesThreePasses)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    // The mount's pass runs at once. The unmount's pass at 1000 ms runs at once too. The third
    // pass comes at 1500 ms, 500 ms after the unmount, and not at 1499 ms.
    Q_EMIT fakes.volumeMonitor->mounted();
    EXPECT_EQ(model->probe().volumeChangePasses(), 1);
    fakes.timers->advance(1000ms);
    Q_EMIT fakes.volumeMonitor->unmounted();
    EXPECT_EQ(model->probe().volumeChangePasses(), 2);
    fakes.timers->advance(499ms);
    EXPECT_EQ(model->probe().volumeChangePasses(), 2);
    fakes.timers->advance(1ms);
    EXPECT_EQ(model->probe().volumeChangePasses(), 3);
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
