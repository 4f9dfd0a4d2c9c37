/*
 * Each task gets a new thread kept in a list; waiting joins them all and empties the list.
 */
#include "core/engine/RunThreads.h"

namespace vesk {

void RunThreads::run(std::function<void()> task) { threads_.emplace_back(std::move(task)); }

void RunThreads::wait() {
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
}

} // namespace vesk
