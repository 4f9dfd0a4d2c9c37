#pragma once
// Every wait of the model goes through this, so tests fire timers by hand instead of sleeping.
// Callbacks run on the thread of the context object (the GUI thread) and never after that object
// is gone; a null context ties a timer to nothing.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace vesk {

// A running repeating timer; destroying the handle stops it.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class Timers {
public:
    virtual ~Timers() = default;

    // Runs fn once after delay, unless context has been destroyed by then.
    virtual void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) = 0;
    // Runs fn every interval until the handle is stopped or destroyed, or context is gone.
    virtual std::unique_ptr<RepeatingTimer> repeating(std::chrono::milliseconds interval, QObject* context,
                                                      std::function<void()> fn) = 0;
};

} // namespace vesk
