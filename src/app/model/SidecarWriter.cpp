/*
 * Sidecar writes wait in pending_, keyed by library root, and one low-priority job drains them.
 * request() starts that job only when running_ was off, drain() writes one entry at a time until
 * the queue is empty, and waitIdle() waits for drain to clear running_.
 */
#include "app/model/SidecarWriter.h"

#include <exception>

namespace vesk {

SidecarWriter::SidecarWriter(JobRunner& jobs, Report report) : jobs_(jobs), report_(std::move(report)) {}

void SidecarWriter::request(std::vector<Request> requests)
{
    if (requests.empty()) return;
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        for (auto& r : requests) {
            // The root is copied first because the request itself is moved into the map, so r.root
            // cannot serve as the key.
            auto root = r.root;
            pending_.insert_or_assign(std::move(root), std::move(r));
        }
        // Only the call that turns running_ on starts a job, so requests that arrive while a drain
        // runs just join its queue.
        if (!running_) running_ = start = true;
    }
    if (start) {
        auto self = shared_from_this();
        auto handle = jobs_.start(JobRunner::Pool::low, "sidecars", [self](std::stop_token token) { self->drain(token); });
        if (handle->isCancelled() && handle->isFinished()) {
            // The runner is shutting down: nothing will be written.
            std::lock_guard lock(mutex_);
            pending_.clear();
            running_ = false;
            idle_.notify_all();
        }
    }
}

void SidecarWriter::drain(const std::stop_token& token)
{
    for (;;) {
        Request next;
        {
            std::lock_guard lock(mutex_);
            // A stop request drops whatever is still queued. running_ is cleared under the lock,
            // so a later request() starts a fresh job.
            if (pending_.empty() || token.stop_requested()) {
                pending_.clear();
                running_ = false;
                idle_.notify_all();
                return;
            }
            // The lock is released during the write, so a newer request for a root still queued
            // replaces it meanwhile. Entries are taken in map order by path, not in arrival order.
            auto it = pending_.begin();
            next = std::move(it->second);
            pending_.erase(it);
        }
        std::optional<std::string> error;
        try {
            if (next.keepExistingEvents || next.keepRecordedLayout) {
                const auto existing = LibrarySidecar::read(next.root);
                if (next.keepExistingEvents) {
                    if (existing) next.content.events = existing->events;
                    else next.content.events.clear();
                }
                if (next.keepRecordedLayout && existing) next.content.pathTemplate = existing->pathTemplate;
            }
            if (next.content.write(next.root)) {
                std::lock_guard lock(mutex_);
                ++writes_;
            }
        } catch (const std::exception& e) {
            // The drive keeps its old sidecar; the failure is reported, never dropped.
            error = e.what(); // may be empty: the screen words that
        }
        if (report_) report_(next.root, next.content.pathTemplate, error);
    }
}

void SidecarWriter::waitIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
}

std::int64_t SidecarWriter::writesDone() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

} // namespace vesk
