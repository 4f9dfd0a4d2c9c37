/*
 * Workers take tasks in submission order from one locked deque and run each task unlocked; the
 * destructor closes the queue, wakes every worker and joins them.
 */
#include "core/engine/TaskQueue.h"

namespace vesk {

TaskQueue::~TaskQueue() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
    threads_.wait();
}

void TaskQueue::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (idle_ < tasks_.size() && started_ < mostThreads_) {
            ++started_;
            threads_.run([this] { work(); });
        }
    }
    ready_.notify_one();
}

void TaskQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        ready_.wait(lock, [&] { return !tasks_.empty() || closed_; });
        --idle_;
        // A worker woken by closing still runs any tasks left, and returns only once the queue is
        // empty.
        if (tasks_.empty()) return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

} // namespace vesk
