#include "core/engine/WorkerPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace vesk {

struct WorkerPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::size_t idle = 0; // workers waiting for a task

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            wake.wait(lock, [this] { return !tasks.empty(); });
            --idle;
            auto task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr; // release what the task holds before waiting again
            lock.lock();
        }
    }
};

namespace {

WorkerPool::State* forkState = nullptr;

} // namespace

WorkerPool& WorkerPool::shared() {
    static WorkerPool* pool = new WorkerPool();
    return *pool;
}

WorkerPool::WorkerPool() : state_(new State) {
    forkState = state_;
    // Hold the lock across fork so the child never inherits it taken; the child has none of the
    // workers, so it starts with none idle.
    ::pthread_atfork([] { forkState->mutex.lock(); }, [] { forkState->mutex.unlock(); },
                     [] {
                         forkState->mutex.unlock();
                         new (&forkState->wake) std::condition_variable(); // forget the parent's waiters
                         forkState->idle = 0;
                         forkState->tasks.clear();
                     });
}

void WorkerPool::submit(std::function<void()> task) {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    if (state_->idle < state_->tasks.size()) {
        State* s = state_;
        std::thread([s] { s->work(); }).detach();
    }
    state_->wake.notify_one();
}

void WorkerGroup::run(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    WorkerPool::shared().submit([this, task = std::move(task)] {
        task();
        std::lock_guard lock(mutex_);
        if (--running_ == 0) done_.notify_all();
    });
}

void WorkerGroup::wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
}

} // namespace vesk
