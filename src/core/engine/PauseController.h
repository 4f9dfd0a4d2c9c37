#pragma once
// Pause, resume and cancel of one running import or backup. The screens call pause/resume/cancel;
// the engine calls checkpoint() at every file boundary and sleeps there while paused, and its
// reads and writes inside a file call betweenChunks() before every chunk. Cancelled is terminal.

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace vesk {

class PauseController final {
public:
    PauseController() = default;
    PauseController(const PauseController&) = delete;
    PauseController& operator=(const PauseController&) = delete;

    void pause();   // no effect once cancelled; wakes nobody
    void resume();  // wakes every waiter
    void cancel();  // terminal; wakes every waiter

    // Blocks while paused and not cancelled; true to go on, false when cancelled.
    bool checkpoint();
    // The same for a helper of the job (a reader, a copier) that must also end when its own stop
    // is asked: false then too.
    bool checkpoint(std::stop_token stop);
    // Asked to stop once cancelled, so work inside a file can end between chunks.
    std::stop_token cancellation() const { return cancellation_.get_token(); }

    bool isPaused() const;
    bool isCancelled() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any condition_;
    bool paused_ = false;
    bool cancelled_ = false;
    std::stop_source cancellation_;
};

// Before a chunk of a job's read or write: waits while control (when there is one) is paused;
// throws Cancelled once it is cancelled or stop is asked.
void betweenChunks(PauseController* control, const std::stop_token& stop);

} // namespace vesk
