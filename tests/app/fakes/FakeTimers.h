#pragma once
// Timers on a fake clock that the test moves forward by hand.

#include "app/services/Timers.h"

#include <QPointer>

#include <list>
#include <memory>
#include <vector>

namespace vesk::test {

class FakeTimers final : public Timers {
public:
    void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) override
    {
        singleShotDelays.push_back(delay);
        timers_.push_back(Timer{now_ + delay, {}, context, std::move(fn), std::make_shared<bool>(true)});
    }

    std::unique_ptr<RepeatingTimer> repeating(std::chrono::milliseconds interval, QObject* context,
                                              std::function<void()> fn) override
    {
        auto active = std::make_shared<bool>(true);
        timers_.push_back(Timer{now_ + interval, interval, context, std::move(fn), active});
        return std::make_unique<Handle>(active);
    }

    // Moves the clock forward, firing every timer due by then in due order (also those that a
    // callback starts on the way).
    void advance(std::chrono::milliseconds by)
    {
        const auto target = now_ + by;
        for (;;) {
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (!*it->active || it->context.isNull()) continue;
                if (it->due <= target && (next == timers_.end() || it->due < next->due)) next = it;
            }
            if (next == timers_.end()) break;
            now_ = next->due;
            auto fn = next->fn;
            if (next->interval.count() > 0) next->due += next->interval;
            else timers_.erase(next);
            fn();
        }
        now_ = target;
        timers_.remove_if([](const Timer& t) { return !*t.active || t.context.isNull(); });
    }

    // Timers that would still fire (single shots not yet run, repeating ones still running).
    int pending() const
    {
        int n = 0;
        for (const auto& t : timers_) n += (*t.active && !t.context.isNull()) ? 1 : 0;
        return n;
    }

    std::chrono::milliseconds now() const { return now_; }

    std::vector<std::chrono::milliseconds> singleShotDelays; // every single shot's delay, in call order

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval; // zero for a single shot
        QPointer<QObject> context;
        std::function<void()> fn;
        std::shared_ptr<bool> active;
    };

    class Handle final : public RepeatingTimer {
    public:
        explicit Handle(std::shared_ptr<bool> active) : active_(std::move(active)) {}
        ~Handle() override { *active_ = false; }
        void stop() override { *active_ = false; }
        bool isActive() const override { return *active_; }

    private:
        std::shared_ptr<bool> active_;
    };

    std::chrono::milliseconds now_{0};
    std::list<Timer> timers_;
};

} // namespace vesk::test
