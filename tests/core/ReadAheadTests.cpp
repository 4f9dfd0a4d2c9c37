// Reading ahead of a run: every read taken in order, no wake-up lost, pause and cancel obeyed.
#include "core/engine/ReadAhead.h"
#include "core/base/Cancellation.h"
#include "core/engine/PauseController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

ReadAhead::FileRead readOf(const ReadAhead::Job& job) {
    return {std::to_string(job.entry) + "/" + std::to_string(job.side), {}};
}

// Jobs for the entries given, on the source and on one target.
std::vector<ReadAhead::Job> jobsFor(const std::vector<std::size_t>& entries) {
    std::vector<ReadAhead::Job> jobs;
    for (std::size_t e : entries)
        for (std::size_t side : {0, 1}) jobs.push_back({e, side, 1});
    return jobs;
}

std::vector<std::size_t> range(std::size_t from, std::size_t to) {
    std::vector<std::size_t> out;
    for (std::size_t e = from; e < to; ++e) out.push_back(e);
    return out;
}

} // namespace

TEST(ReadAhead, EveryJobIsReadOnceAndTakenByTheRunInItsOrder) {
    std::atomic<int> reads = 0;
    ReadAhead ahead(jobsFor(range(0, 3000)), [&](const ReadAhead::Job& job, const std::stop_token&) {
        ++reads;
        return readOf(job);
    }, {nullptr, {}, 4, {}});
    int byTheRun = 0;
    for (std::size_t e = 0; e < 3000; ++e) {
        ahead.reach(e);
        for (std::size_t side : {0, 1}) {
            const auto read = ahead.take(e, side);
            if (!read) {
                ++byTheRun; // no reader had begun it: the run reads it itself
                continue;
            }
            EXPECT_EQ(read->digest, std::to_string(e) + "/" + std::to_string(side));
        }
        EXPECT_EQ(ahead.take(e, 0), std::nullopt) << "taken once";
    }
    EXPECT_EQ(reads.load() + byTheRun, 6000);
    EXPECT_EQ(ahead.take(5000, 0), std::nullopt) << "no job";
}

// A reader finds the next batch beyond the window; before it waits, the run comes near enough.
// The hook holds the reader exactly there until the run has passed, which lost the wake-up for
// good when the run looked for waiting readers without the readers' lock.
TEST(ReadAhead, AReaderThatTheRunPassesJustBeforeItWaitsIsWoken) {
    std::promise<void> built, farRead;
    std::shared_future<void> ready = built.get_future().share();
    ReadAhead* self = nullptr;
    int waits = 0;
    std::vector<std::size_t> entries = range(0, ReadAhead::kBatch / 2);
    const std::size_t far = 2 * ReadAhead::kEntriesAhead;
    for (std::size_t e = far; e < far + ReadAhead::kBatch / 2; ++e) entries.push_back(e);
    ReadAhead::Options options{nullptr, {}, 1, [&] {
        if (waits++ > 0) return;
        ready.wait();
        std::thread([&] { self->reach(far - ReadAhead::kEntriesAhead / 4); }).join();
    }};
    ReadAhead ahead(jobsFor(entries), [&](const ReadAhead::Job& job, const std::stop_token&) {
        if (job.entry == far && job.side == 0) farRead.set_value();
        return readOf(job);
    }, std::move(options));
    self = &ahead;
    built.set_value();
    auto read = farRead.get_future();
    // A guard against a hang, not a measure of speed: the reader is woken or never reads.
    ASSERT_EQ(read.wait_for(120s), std::future_status::ready) << "the reader was never woken";
    EXPECT_EQ(waits, 1);
    ahead.reach(far);
    const auto taken = ahead.take(far, 0);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->digest, std::to_string(far) + "/0");
}

TEST(ReadAhead, APauseStartsNoReadAndACancelEndsTheReadInProgress) {
    PauseController control;
    control.pause();
    std::mutex mutex;
    std::condition_variable_any changed;
    std::atomic<int> begun = 0;
    std::promise<void> inLongRead;
    ReadAhead ahead(jobsFor(range(0, 100)), [&](const ReadAhead::Job& job, const std::stop_token& stop) {
        ++begun;
        if (job.entry == 40) {
            // A long file: read until the stop comes, between its chunks.
            inLongRead.set_value();
            std::unique_lock lock(mutex);
            changed.wait(lock, stop, [] { return false; });
            throwIfCancelled(stop);
        }
        return readOf(job);
    }, {&control, {}, 1, {}}); // one reader: what it begins is told exactly
    // Paused from the start: every read is still the run's own.
    for (std::size_t e = 0; e < 10; ++e) {
        ahead.reach(e);
        EXPECT_EQ(ahead.take(e, 0), std::nullopt);
        EXPECT_EQ(ahead.take(e, 1), std::nullopt);
    }
    EXPECT_EQ(begun.load(), 0);
    ahead.reach(40);
    control.resume();
    inLongRead.get_future().wait();
    control.cancel();
    EXPECT_THROW(ahead.take(40, 0), Cancelled) << "the read in progress ends with the cancel";
    const int atCancel = begun.load();
    for (std::size_t e = 41; e < 100; ++e) {
        ahead.reach(e);
        for (std::size_t side : {0, 1})
            if (const auto read = ahead.take(e, side)) EXPECT_EQ(read->digest, readOf({e, side, 1}).digest);
    }
    EXPECT_EQ(begun.load(), atCancel) << "no read begins after the cancel";
}
