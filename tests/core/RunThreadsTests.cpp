// The hand-over primitives of a run's threads: bounded hand-overs, ordered work, a task queue.
#include "core/engine/HandOver.h"
#include "core/engine/OrderedWork.h"
#include "core/engine/RunThreads.h"
#include "core/engine/TaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vesk;

TEST(HandOver, ItemsArriveInOrderAndAGoneTakerReleasesAWaitingGiver) {
    // The constructor argument is the bound: the giver can run at most two accepted items ahead of
    // the taker before put blocks.
    HandOver<int> handOver(2);
    std::vector<bool> put;
    RunThreads giver;
    giver.run([&] {
        // put returns whether the item was accepted, so the vector records which of the six puts
        // got through; the vector is read only after giver.wait() joins the giver thread.
        for (int i = 0; i < 6; ++i) put.push_back(handOver.put(i));
        handOver.finish();
    });
    EXPECT_EQ(handOver.take(), 0);
    EXPECT_EQ(handOver.take(), 1);
    // The giver is held by the bound; the taker leaving ends its wait instead of leaving it there.
    handOver.abandon();
    // This join returns only because abandon woke the blocked put and made every later put return
    // false rather than wait.
    giver.wait();
    ASSERT_EQ(put.size(), 6u);
    EXPECT_FALSE(put.back()) << "an item put after the taker went is dropped";
    EXPECT_TRUE(put[0] && put[1]);

    // Without a bound argument, a put here does not block, so the single thread can put, finish
    // and take in turn.
    HandOver<int> finished;
    finished.put(7);
    finished.finish();
    EXPECT_EQ(finished.take(), 7);
    // After finish, queued items still drain first; only then does take return nullopt to mark the
    // end.
    EXPECT_EQ(finished.take(), std::nullopt);
}

// Three workers pull items, multiply each by ten in place, or throw for items where item % 7 == 3
// (3, 10, 17, …); take hands results back in put order and rethrows a worker's exception at that
// item's own position, e.g. expected == 10 catches "item 10".
TEST(OrderedWork, ItemsWorkedSideBySideAreTakenInTheOrderPutWithTheirFailures) {
    OrderedWork<int> work(8);
    RunThreads workers;
    for (int w = 0; w < 3; ++w)
        workers.run([&] {
            work.work([](int& item) {
                if (item % 7 == 3) throw std::runtime_error("item " + std::to_string(item));
                item *= 10;
            });
        });
    RunThreads giver;
    giver.run([&] {
        for (int i = 0; i < 200; ++i) work.put(i);
        work.finish();
    });
    // expected counts positions, both values and rethrown failures, so ending at exactly 200 shows
    // that no item was lost, repeated or reordered.
    int expected = 0;
    for (;;) {
        try {
            const auto item = work.take();
            if (!item) break;
            EXPECT_EQ(*item, expected * 10);
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(expected % 7, 3);
            EXPECT_EQ(std::string(error.what()), "item " + std::to_string(expected));
        }
        ++expected;
    }
    EXPECT_EQ(expected, 200);
    giver.wait();
    workers.wait();
}

TEST(OrderedWork, ATakerThatGoesEndsTheGiverAndTheWorkers) {
    OrderedWork<int> work(4);
    RunThreads threads;
    // The two no-op workers and the giver share one RunThreads, so the single wait below joins all
    // three.
    for (int w = 0; w < 2; ++w) threads.run([&] { work.work([](int&) {}); });
    std::atomic<int> refused = 0;
    threads.run([&] {
        for (int i = 0; i < 100; ++i)
            if (!work.put(i)) ++refused;
    });
    // With bound 4 the giver is soon held; after one take, abandon makes the puts still to come
    // return false, and those are counted as refused.
    EXPECT_EQ(work.take(), 0);
    work.abandon();
    threads.wait(); // ends: neither the giver nor a worker waits on a taker that has gone
    EXPECT_GT(refused.load(), 0);
}

TEST(TaskQueue, RunsEveryTaskSubmittedBeforeItGoesOnAtMostItsThreads) {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> ran = 0;
    {
        TaskQueue queue(3);
        for (int i = 0; i < 500; ++i)
            queue.submit([&] {
                {
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                ++ran;
            });
    }
    EXPECT_EQ(ran.load(), 500);
    EXPECT_GE(threads.size(), 1u);
    EXPECT_LE(threads.size(), 3u);
    // Tasks run on the queue's own threads, never on the thread that submits them, and on no more
    // than the three it was given.
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}
