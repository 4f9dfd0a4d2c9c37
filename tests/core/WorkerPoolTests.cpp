// The shared worker threads: tasks run side by side, and a forked child can use them again.
#include "core/base/Hashing.h"
#include "core/engine/FileHashing.h"
#include "core/engine/WorkerPool.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;

TEST(WorkerPool, TasksThatWaitForEachOtherAllRun) {
    // Every task waits until all have started: only a pool that gives each its own worker ends.
    constexpr int kTasks = 6;
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    {
        WorkerGroup group;
        for (int i = 0; i < kTasks; ++i)
            group.run([&] {
                std::unique_lock lock(m);
                ++started;
                cv.notify_all();
                cv.wait(lock, [&] { return started == kTasks; });
            });
    }
    EXPECT_EQ(started, kTasks);
}

TEST(WorkerPool, AForkedChildStartsWorkersOfItsOwn) {
    test::TempDir dir{test::TempDir::InMemory{}};
    test::writeFile(dir.path() / "f", std::string(9 * 1024 * 1024, 'x')); // several chunks: uses workers
    const std::string digest = Hashing::sha256(dir.path() / "f");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60); // a hang ends the child instead of the test run
        ::_exit(Hashing::sha256(dir.path() / "f") == digest ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
