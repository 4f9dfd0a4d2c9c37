#pragma once
// Threads of one walk or run, started by the thread that makes it, so they see the file systems
// it sees (a thread can have a mount namespace of its own; the shared pool's workers may not).
// Joined when waited for or when the object goes.

#include <functional>
#include <thread>
#include <vector>

namespace vesk {

class RunThreads {
public:
    RunThreads() = default;
    RunThreads(const RunThreads&) = delete;
    RunThreads& operator=(const RunThreads&) = delete;
    ~RunThreads() { wait(); }

    // Starts task on a thread of its own. The task must not throw.
    void run(std::function<void()> task);
    // Returns once every thread started so far has ended. Only the thread that starts them waits.
    void wait();

private:
    std::vector<std::thread> threads_;
};

} // namespace vesk
