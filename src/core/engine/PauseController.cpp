/*
 * Keeps a paused and a cancelled flag under one mutex with one condition variable. pause, resume
 * and cancel set the flags and wake waiters, and checkpoint sleeps until the flags let it go on.
 * cancel also fires a stop source, so work waiting on its token ends too; betweenChunks turns a
 * refused checkpoint or an asked stop into Cancelled.
 */
#include "core/engine/PauseController.h"

#include "core/base/Cancellation.h"

namespace vesk {

void PauseController::pause() {
    std::lock_guard lock(mutex_);
    if (!cancelled_) paused_ = true;
}

void PauseController::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    condition_.notify_all();
}

void PauseController::cancel() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
        cancelled_ = true;
        condition_.notify_all();
    }
    // Outside the lock: what it wakes may look at this controller.
    cancellation_.request_stop();
}

bool PauseController::checkpoint() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return !paused_ || cancelled_; });
    return !cancelled_;
}

bool PauseController::checkpoint(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The stop-aware wait also returns when stop is asked while the pause is still on, hence the
    // stop test in the result.
    condition_.wait(lock, stop, [this] { return !paused_ || cancelled_; });
    return !cancelled_ && !stop.stop_requested();
}

bool PauseController::isPaused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

bool PauseController::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void betweenChunks(PauseController* control, const std::stop_token& stop) {
    if (control ? !control->checkpoint(stop) : stop.stop_requested()) throw Cancelled();
}

} // namespace vesk
