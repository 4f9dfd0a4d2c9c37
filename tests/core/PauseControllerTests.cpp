// Pause, resume and cancel of a running job.
#include "core/engine/PauseController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace vesk;
using namespace std::chrono_literals;

// Walks the flags through a fixed order of calls. Cancel clears the paused flag, and once
// cancelled, checkpoint returns false even after a resume.
TEST(PauseController, StatesAndTransitions) {
    PauseController c;
    EXPECT_TRUE(c.checkpoint());
    c.resume(); // nobody waits: harmless
    EXPECT_TRUE(c.checkpoint());
    c.pause();
    EXPECT_TRUE(c.isPaused());
    c.cancel();
    EXPECT_FALSE(c.isPaused());
    EXPECT_TRUE(c.isCancelled());
    c.pause();
    c.resume();
    EXPECT_FALSE(c.isPaused());
    EXPECT_TRUE(c.isCancelled());
    // After the cancel, checkpoint returns at once with false instead of blocking.
    EXPECT_FALSE(c.checkpoint());
}

// A paused checkpoint blocks on its own thread. It returns true when resumed and false when
// cancelled.
TEST(PauseController, CheckpointSleepsUntilResumeOrCancel) {
    for (bool resume : {true, false}) {
        PauseController c;
        c.pause();
        auto waiter = std::async(std::launch::async, [&] { return c.checkpoint(); });
        // The 20 ms timeout only shows that the call is still blocked. The 10 s wait below guards
        // against a hang.
        EXPECT_EQ(waiter.wait_for(20ms), std::future_status::timeout); // still paused
        if (resume) c.resume();
        else c.cancel();
        ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(waiter.get(), resume);
    }
}
