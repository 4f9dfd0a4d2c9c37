#pragma once
// Reads a file once, in chunks of up to 4 MiB, and hands every chunk, in order, to each of
// several consumers running on threads of their own while the next chunk is read: reading,
// hashing and writing overlap. At most `slots` chunks are in memory, whatever the file size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace vesk {

class PauseController;

class ChunkPipeline {
public:
    static constexpr std::size_t chunkSize = 4194304;

    struct Consumer {
        std::function<void(std::span<const std::byte>)> take; // every chunk, in file order
        std::function<void()> finish;                        // after the last chunk, when all went well
        // When the run fails or is cancelled (from any thread): a consumer that waits on another
        // one stops waiting.
        std::function<void()> abort = {};
    };

    // Reads fd from its current offset to its end on the calling thread. Before every read the
    // stop token is checked (a stop throws Cancelled). afterChunk gets the running byte total on
    // the calling thread once every consumer has taken that chunk. Returns the bytes read.
    // Throws the first failure (of a read, a consumer, afterChunk or the cancellation) after every
    // consumer thread has ended.
    // With a length (0 or more) it reads that many bytes at most and stops at the first read that
    // comes up short: the caller compares the total with the length and looks past it itself.
    // Once all length bytes are read a stop no longer cuts the reading short (consumers that hold
    // between chunks themselves may still end it). With a control, its pause holds every read
    // until it is resumed, and its cancel ends the run like a stop.
    static std::int64_t run(int fd, const std::vector<Consumer>& consumers,
                            const std::function<void(std::int64_t)>& afterChunk,
                            std::stop_token stop, int slots = 3, std::int64_t length = -1,
                            PauseController* control = nullptr);

    // Chunk buffers are kept for reuse between files (a fresh 4 MiB allocation costs a thousand
    // page faults). Engines release the idle ones when a run ends.
    using Buffer = std::unique_ptr<std::byte[]>;
    static Buffer takeBuffer();
    static void giveBuffer(Buffer buffer);
    static void releaseIdleBuffers();
    // Releases the idle buffers when it goes out of scope; declared first in a run, so the copy
    // buffers are not kept once the run is over, however it ends.
    struct IdleBuffersRelease {
        IdleBuffersRelease() = default;
        IdleBuffersRelease(const IdleBuffersRelease&) = delete;
        IdleBuffersRelease& operator=(const IdleBuffersRelease&) = delete;
        ~IdleBuffersRelease() { releaseIdleBuffers(); }
    };
    static std::size_t idleBufferBytes();
};

} // namespace vesk
