#pragma once
// Long-lived worker threads for the copy and hash pipelines. Starting a thread per file costs
// milliseconds on some machines (virtual ones especially); these are started once and reused.
// Every task submitted runs at once on a worker of its own (the pool grows when all are busy),
// so tasks that wait for each other cannot starve. Safe across fork(): the child starts afresh.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace vesk {

class WorkerPool {
public:
    static WorkerPool& shared();
    // Runs task on an idle worker, starting a new one when none is idle. The task must not throw.
    void submit(std::function<void()> task);

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    struct State; // internal

private:
    WorkerPool();
    State* state_; // never freed: workers may still wait on it while the process exits
};

// Tasks run on the shared pool that can be waited for together. Waits when destroyed.
class WorkerGroup {
public:
    WorkerGroup() = default;
    ~WorkerGroup() { wait(); }
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // The task must not throw.
    void run(std::function<void()> task);
    // Returns once every task run so far has ended.
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t running_ = 0;
};

} // namespace vesk
