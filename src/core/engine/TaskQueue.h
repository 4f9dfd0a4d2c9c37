#pragma once
// Tasks run in the order submitted on at most a few threads of a run's own (RunThreads), started
// as they are needed. Going, it runs the tasks submitted so far, then ends its threads.

#include "core/engine/RunThreads.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vesk {

class TaskQueue {
public:
    explicit TaskQueue(std::size_t mostThreads) : mostThreads_(mostThreads) {}
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;
    ~TaskQueue();

    // Called by one thread, the queue's owner. The task must not throw.
    void submit(std::function<void()> task);

private:
    void work();

    const std::size_t mostThreads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::size_t idle_ = 0, started_ = 0;
    bool closed_ = false;
    RunThreads threads_; // last: joined before the rest goes
};

} // namespace vesk
