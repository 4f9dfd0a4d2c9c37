// One running copy per import database: the lock, the request to show the running copy, stale
// locks, copies started with another runtime folder.
#include "app/shell/SingleInstance.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdlib>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VESK_UNITY_ID {
using namespace vesk;

namespace {

// Each SingleInstance in these tests is built on the temporary folder's path in its std::string
// form.
std::filesystem::path pathOf(const QTemporaryDir& dir) { return dir.path().toStdString(); }

} // namespace

TEST(SingleInstance, ASecondLaunchAsksTheFirstToShowItselfAndTheLockGoesWithTheFirst)
{
    QTemporaryDir dir;
    int shown = 0;
    {
        SingleInstance first(pathOf(dir));
        ASSERT_EQ(first.acquire(), SingleInstance::Role::first);
        // The callback only counts show requests, and qWaitFor processes events while it polls for
        // up to 10 s, so each request is handled on the event loop.
        first.setOnShowRequested([&shown] { ++shown; });

        SingleInstance second(pathOf(dir));
        ASSERT_EQ(second.acquire(), SingleInstance::Role::second);
        EXPECT_TRUE(second.askRunningCopyToShow());
        EXPECT_TRUE(QTest::qWaitFor([&shown] { return shown == 1; }, 10000));
        // This copy never called acquire, and it still reaches the running copy, so asking to show
        // needs no lock of its own.
        EXPECT_TRUE(SingleInstance(pathOf(dir)).askRunningCopyToShow());
        EXPECT_TRUE(QTest::qWaitFor([&shown] { return shown == 2; }, 10000));
    }
    // The first copy ended: the next launch is the first again.
    SingleInstance next(pathOf(dir));
    EXPECT_EQ(next.acquire(), SingleInstance::Role::first);
}

TEST(SingleInstance, ALaunchWithAnotherOrNoRuntimeFolderDefersToTheCopyOnTheSameSupportFolder)
{
    QTemporaryDir runtimeA, runtimeB;
    ::setenv("XDG_RUNTIME_DIR", runtimeA.path().toLocal8Bit().constData(), 1);
    const auto folder = SingleInstance::defaultFolder();
    ASSERT_TRUE(folder);
    SingleInstance first(*folder);
    ASSERT_EQ(first.acquire(), SingleInstance::Role::first);
    int shown = 0;
    first.setOnShowRequested([&shown] { ++shown; });

    const QByteArray other = runtimeB.path().toLocal8Bit();
    // The loop runs twice, once with runtime folder B and once with the variable unset, and each
    // launch must get the same folder, be second and reach the first copy.
    for (const char* runtime : {other.constData(), static_cast<const char*>(nullptr)}) {
        if (runtime) ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        SCOPED_TRACE(runtime ? runtime : "no runtime folder");
        const auto again = SingleInstance::defaultFolder();
        ASSERT_EQ(again, folder);
        SingleInstance later(*again);
        EXPECT_EQ(later.acquire(), SingleInstance::Role::second);
        // shown keeps counting across both rounds, so each wait compares with the count before
        // this round's request.
        const int before = shown;
        EXPECT_TRUE(later.askRunningCopyToShow());
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown == before + 1; }, 10000));
    }
}

TEST(SingleInstance, ALockLeftByACopyThatDiedIsTakenOver)
{
    QTemporaryDir dir;
    // The child opens instance.lock in the folder, takes an exclusive non-blocking flock and exits
    // without unlocking; exit status 0 means it held the lock.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(dir.filePath(QStringLiteral("instance.lock")).toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1); // dies holding it
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A flock lock ends with its process while the file stays, so what follows tests taking over a
    // left-behind lock file, not creating a new one.
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("instance.lock"))));
    SingleInstance launch(pathOf(dir));
    EXPECT_EQ(launch.acquire(), SingleInstance::Role::first);
}

TEST(SingleInstance, WithoutAUsableFolderTheCopyRunsUnguarded)
{
    // A folder that cannot exist leaves nothing to lock, so acquire reports unguarded.
    SingleInstance launch("/nonexistent/vesk-runtime");
    EXPECT_EQ(launch.acquire(), SingleInstance::Role::unguarded);
    // Nothing to reach: the request fails within its timeout instead of hanging.
    EXPECT_FALSE(SingleInstance("/nonexistent/vesk-runtime").askRunningCopyToShow(std::chrono::milliseconds(200)));
}
} // namespace VESK_UNITY_ID
