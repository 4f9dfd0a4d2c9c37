#include "core/engine/ChunkPipeline.h"

#include "core/base/Cancellation.h"
#include "core/engine/PauseController.h"
#include "core/engine/WorkerPool.h"
#include "core/platform/IoFaults.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <exception>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory>
#include <mutex>
#include <system_error>
#include <sys/stat.h>

namespace vesk {
namespace {

using Buffer = ChunkPipeline::Buffer;

class BufferPool {
public:
    static BufferPool& shared() {
        static BufferPool pool;
        return pool;
    }
    Buffer take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Buffer b = std::move(idle_.back());
                idle_.pop_back();
                return b;
            }
        }
        return Buffer(new std::byte[ChunkPipeline::chunkSize]);
    }
    void give(Buffer b) {
        std::lock_guard lock(mutex_);
        if (idle_.size() < kMaxIdle) idle_.push_back(std::move(b));
    }
    void releaseIdle() {
        {
            std::vector<Buffer> dropped;
            std::lock_guard lock(mutex_);
            dropped.swap(idle_);
        }
#if defined(__GLIBC__)
        // Freed chunks below the allocator's mmap threshold stay in the heap otherwise.
        ::malloc_trim(0);
#endif
    }
    std::size_t idleBytes() {
        std::lock_guard lock(mutex_);
        return idle_.size() * ChunkPipeline::chunkSize;
    }

private:
    // As many as the copies an import keeps in flight hold together, so they are reused rather
    // than freed and allocated again on other threads (which grows the heap).
    static constexpr std::size_t kMaxIdle = 16;
    std::mutex mutex_;
    std::vector<Buffer> idle_;
};

// Fills buffer as far as the file allows; returns the bytes read (fewer only at the end).
std::size_t readChunk(int fd, std::byte* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = io::read(fd, buffer + got, size - got);
        if (n < 0) throw std::system_error(errno, std::generic_category());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t produced = 0;          // chunks handed out
    bool ended = false;                 // no further chunk will come
    bool aborted = false;
    std::vector<std::int64_t> consumed; // per consumer: chunks taken
    std::exception_ptr error;

    // A consumer that stops waiting because another one gave up fails with ECANCELED; that never
    // stands in for the failure that caused it, whichever reaches here first.
    static bool isKnockOn(const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::system_error& s) {
            return s.code() == std::errc::operation_canceled;
        } catch (...) {
            return false;
        }
    }
    void fail(std::exception_ptr e) {
        std::lock_guard lock(mutex);
        if (!error || (isKnockOn(error) && !isKnockOn(e))) error = std::move(e);
        aborted = true;
        changed.notify_all();
    }
    std::int64_t leastConsumed() const {
        return consumed.empty() ? produced : *std::min_element(consumed.begin(), consumed.end());
    }
};

// Asks the kernel for the next stretch of the file before it is read. Many reads in flight make
// a disk or SSD deliver far more than the kernel's own small read-ahead does.
struct ReadAhead {
    static constexpr off_t window = 32 * 1024 * 1024;
    int fd;
    off_t size;
    off_t hinted = 0;

    void before(std::int64_t offset) {
        const off_t end = std::min<off_t>(static_cast<off_t>(offset) + window, size);
        if (end <= hinted) return;
        ::posix_fadvise(fd, hinted, end - hinted, POSIX_FADV_WILLNEED);
        hinted = end;
    }
};

// The whole pipeline on the calling thread, for small files.
// How much the next read asks for: a whole chunk, or what is left of the length.
std::size_t wanted(std::int64_t total, std::int64_t length) {
    if (length < 0) return ChunkPipeline::chunkSize;
    return static_cast<std::size_t>(std::min<std::int64_t>(ChunkPipeline::chunkSize, std::max<std::int64_t>(length - total, 0)));
}

std::int64_t runInline(int fd, const std::vector<ChunkPipeline::Consumer>& consumers,
                       const std::function<void(std::int64_t)>& afterChunk, const std::stop_token& stop,
                       std::int64_t length, PauseController* control) {
    struct Lease {
        Buffer buffer = BufferPool::shared().take();
        ~Lease() { BufferPool::shared().give(std::move(buffer)); }
    } lease;
    std::int64_t total = 0;
    for (bool first = true;; first = false) {
        const bool allRead = length >= 0 && total >= length;
        if (allRead && !first) break; // finished: a stop asked for meanwhile waits for the caller
        betweenChunks(control, stop);
        if (allRead) break;
        const std::size_t want = wanted(total, length);
        const std::size_t n = readChunk(fd, lease.buffer.get(), want);
        if (n == 0) break;
        for (const auto& c : consumers)
            if (c.take) c.take(std::span<const std::byte>(lease.buffer.get(), n));
        total += static_cast<std::int64_t>(n);
        if (afterChunk) afterChunk(total);
        if (length >= 0 && n < want) break; // the file ended early
    }
    for (const auto& c : consumers)
        if (c.finish) c.finish();
    return total;
}

} // namespace

ChunkPipeline::Buffer ChunkPipeline::takeBuffer() { return BufferPool::shared().take(); }
void ChunkPipeline::giveBuffer(Buffer buffer) { BufferPool::shared().give(std::move(buffer)); }
void ChunkPipeline::releaseIdleBuffers() { BufferPool::shared().releaseIdle(); }
std::size_t ChunkPipeline::idleBufferBytes() { return BufferPool::shared().idleBytes(); }

std::int64_t ChunkPipeline::run(int fd, const std::vector<Consumer>& consumers,
                                const std::function<void(std::int64_t)>& afterChunk,
                                std::stop_token stop, int slotCount, std::int64_t length,
                                PauseController* control) {
    // A file of at most one chunk gains nothing from threads: it is read and handed on here.
    struct stat facts {};
    if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size < static_cast<off_t>(chunkSize))
        return runInline(fd, consumers, afterChunk, stop, length, control);

    const std::size_t slots = static_cast<std::size_t>(std::max(slotCount, 2));
    State state;
    state.consumed.assign(consumers.size(), 0);
    std::vector<Buffer> buffers;
    std::vector<std::size_t> sizes(slots, 0);
    std::deque<std::int64_t> pendingTotals; // running total after each chunk not yet reported
    std::int64_t total = 0;
    std::int64_t reported = 0;
    bool shortRead = false;

    ReadAhead readAhead{fd, facts.st_size};
    auto abortAll = [&] {
        for (const auto& c : consumers)
            if (c.abort) c.abort();
    };
    WorkerGroup workers;
    auto worker = [&](std::size_t c) {
        const Consumer& consumer = consumers[c];
        try {
            for (std::int64_t j = 0;; ++j) {
                std::size_t slot = 0, size = 0;
                {
                    std::unique_lock lock(state.mutex);
                    state.changed.wait(lock, [&] { return state.aborted || state.produced > j || state.ended; });
                    if (state.aborted) return;
                    if (state.produced <= j) break; // ended
                    slot = static_cast<std::size_t>(j) % slots;
                    size = sizes[slot];
                }
                if (consumer.take) consumer.take(std::span<const std::byte>(buffers[slot].get(), size));
                std::lock_guard lock(state.mutex);
                state.consumed[c] = j + 1;
                state.changed.notify_all();
            }
            if (consumer.finish) consumer.finish();
        } catch (...) {
            state.fail(std::current_exception());
            abortAll();
        }
    };

    // Reports, in order, every chunk that all consumers have taken. Runs on the calling thread
    // without the lock held.
    auto reportDone = [&](std::int64_t doneChunks) {
        while (reported < doneChunks && !pendingTotals.empty()) {
            const std::int64_t t = pendingTotals.front();
            pendingTotals.pop_front();
            ++reported;
            if (afterChunk) afterChunk(t);
            // A stop asked for by the callback ends the run here, unless all was read.
            if (length < 0 || t < length) throwIfCancelled(stop);
        }
    };

    try {
        for (std::size_t i = 0; i < slots; ++i) buffers.push_back(BufferPool::shared().take());
        for (std::size_t c = 0; c < consumers.size(); ++c) workers.run([&worker, c] { worker(c); });

        for (std::int64_t i = 0;; ++i) {
            std::int64_t done = 0;
            {
                std::unique_lock lock(state.mutex);
                // The slot of chunk i is free once every consumer has taken chunk i - slots.
                state.changed.wait(lock, [&] {
                    return state.aborted || state.leastConsumed() > i - static_cast<std::int64_t>(slots);
                });
                if (state.aborted) break;
                done = state.leastConsumed();
            }
            reportDone(done);
            const bool allRead = length >= 0 && total >= length;
            if (!allRead) betweenChunks(control, stop);
            const std::size_t want = allRead || shortRead ? 0 : wanted(total, length);
            readAhead.before(total);
            const std::size_t slot = static_cast<std::size_t>(i) % slots;
            const std::size_t n = want == 0 ? 0 : readChunk(fd, buffers[slot].get(), want);
            std::lock_guard lock(state.mutex);
            if (n == 0) {
                state.ended = true;
                state.changed.notify_all();
                break;
            }
            shortRead = length >= 0 && n < want; // the file ended early: no further read
            sizes[slot] = n;
            total += static_cast<std::int64_t>(n);
            pendingTotals.push_back(total);
            state.produced = i + 1;
            state.changed.notify_all();
        }
        // Wait for the consumers to take the rest, reporting as they go.
        while (reported < state.produced) {
            std::int64_t done = 0;
            {
                std::unique_lock lock(state.mutex);
                state.changed.wait(lock, [&] { return state.aborted || state.leastConsumed() > reported; });
                if (state.aborted) break;
                done = state.leastConsumed();
            }
            reportDone(done);
        }
    } catch (...) {
        state.fail(std::current_exception());
        abortAll();
    }
    {
        std::lock_guard lock(state.mutex);
        state.ended = true;
        state.changed.notify_all();
    }
    workers.wait();
    for (auto& b : buffers) BufferPool::shared().give(std::move(b));
    if (state.error) std::rethrow_exception(state.error);
    return total;
}

} // namespace vesk
