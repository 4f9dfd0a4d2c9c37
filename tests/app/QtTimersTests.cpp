// Timers on the event loop: nothing runs after its context is gone or its handle is dropped.
#include "app/services/QtTimers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace std::chrono_literals;

namespace {

bool runEventsUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(20s);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return condition();
}

} // namespace

TEST(QtTimers, SingleShotRunsOnceUnlessItsContextIsGone)
{
    QtTimers timers;
    QObject context;
    int ran = 0, dropped = 0;
    {
        QObject gone;
        timers.singleShot(1ms, &gone, [&] { ++dropped; });
    }
    timers.singleShot(5ms, &context, [&] { ++ran; });
    ASSERT_TRUE(runEventsUntil([&] { return ran == 1; }));
    EXPECT_EQ(dropped, 0);
}

TEST(QtTimers, RepeatingRunsUntilStoppedDroppedOrItsContextIsGone)
{
    QtTimers timers;
    int ticks = 0;
    std::unique_ptr<RepeatingTimer> outlivesContext;
    {
        QObject context;
        auto timer = timers.repeating(1ms, &context, [&] { ++ticks; });
        ASSERT_TRUE(runEventsUntil([&] { return ticks >= 3; }));
        timer->stop();
        EXPECT_FALSE(timer->isActive());
        const int stoppedAt = ticks;
        auto second = timers.repeating(1ms, &context, [&] { ++ticks; });
        ASSERT_TRUE(runEventsUntil([&] { return ticks >= stoppedAt + 2; }));
        EXPECT_TRUE(second->isActive());
        outlivesContext = std::move(second);
    }
    // The context is gone: the timer went with it, and the handle says so without touching it.
    EXPECT_FALSE(outlivesContext->isActive());
    outlivesContext.reset();

    int free = 0;
    auto unbound = timers.repeating(1ms, nullptr, [&] { ++free; });
    ASSERT_TRUE(runEventsUntil([&] { return free >= 2; }));
}
} // namespace VESK_UNITY_ID
