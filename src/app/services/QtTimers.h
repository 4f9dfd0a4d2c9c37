/*
 * Implements both Timers calls with QTimer, so nothing fires until the event loop of the thread
 * that owns the timer runs.
 */
#pragma once
// Timers on the Qt event loop.

#include "app/services/Timers.h"

namespace vesk {

class QtTimers final : public Timers {
public:
    void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) override;
    std::unique_ptr<RepeatingTimer> repeating(std::chrono::milliseconds interval, QObject* context,
                                              std::function<void()> fn) override;
};

} // namespace vesk
