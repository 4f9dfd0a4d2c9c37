#pragma once
// Files read ahead of a run on reader threads of its own, so files are read and hashed side by
// side instead of one after the other. The jobs come in the run's order (by entry, then side);
// readers take them in batches, reading no further than a window ahead of the entry the run has
// come to, and the run takes each read when it comes to its entry. A read the run asks for that
// no reader has begun is left to the run. Memory is held only for the reads in the window.
//
// Readers answer to the run's control: a pause starts no new read; a cancel, the run's stop or
// the object going ends reads in progress between chunks (the reader takes the stop) and the
// readers with them. Every piece of state the readers and the run share is under one lock, so no
// wake-up is lost whatever the order they come in.

#include "core/engine/FileHashing.h"
#include "core/engine/RunThreads.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vesk {

class PauseController;

class ReadAhead {
public:
    struct Job {
        std::size_t entry; // index in the run's list
        std::size_t side;  // 0 for the source, else 1 + the target's index
        std::int64_t size;
    };
    // A file read in full for its digest, with the identity it was read under.
    struct FileRead {
        std::string digest;
        Hashing::FileIdentity identity;
    };
    // Reads a job's file on a reader thread; throws when it cannot (Cancelled once stop is asked).
    using Reader = std::function<FileRead(const Job&, const std::stop_token& stop)>;

    struct Options {
        PauseController* control = nullptr; // the run's: its pause holds new reads, its cancel ends them
        std::stop_token stop;               // the run's
        std::size_t mostReaders = 7;
        // For tests: runs on a reader that found the next batch beyond the window, with the lock
        // released, before it waits for the run to come nearer.
        std::function<void()> beforeWait;
    };

    static constexpr std::size_t kBatch = 32;        // jobs a reader takes at a time
    static constexpr std::size_t kEntriesAhead = 512; // how far ahead of the run a batch may start

    // jobs: by entry, then side.
    ReadAhead(std::vector<Job> jobs, Reader reader, Options options);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Ends the reads in progress between chunks and waits for the readers.
    ~ReadAhead();

    // The run has come to entry: batches up to kEntriesAhead further may start; reads of earlier
    // entries it did not take are dropped.
    void reach(std::size_t entry);

    // The read of the entry's file on side once done; none where no job asked for it, where it
    // was taken or passed already, or where no reader has begun it (it is then the caller's).
    // Waits for a read in progress. Rethrows what reading it threw.
    std::optional<FileRead> take(std::size_t entry, std::size_t side);

private:
    enum class State : unsigned char { waiting, reading, done, gone };
    struct Slot {
        std::optional<FileRead> read;
        std::exception_ptr error;
    };

    void work();
    bool due() const;
    bool nearEnough() const;
    // Under the lock: the job's state is gone; its batch's memory goes with its last job.
    void drop(std::size_t job);
    void stopAll();

    const std::vector<Job> jobs_;
    const Reader reader_;
    PauseController* const control_;
    const std::function<void()> beforeWait_;
    std::stop_source stopReads_; // asked when the run stops or is cancelled, or this goes

    // Under mutex_:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<State> states_;                 // by job
    std::vector<std::unique_ptr<Slot[]>> slots_; // by batch, while any of its jobs may be taken
    std::vector<unsigned char> left_;           // by batch: jobs not yet gone
    std::size_t next_ = 0;                      // the next batch to start
    std::size_t reached_ = 0;                   // the entry the run has come to
    std::size_t passed_ = 0;                    // jobs before it belong to entries the run passed
    std::size_t readersWaiting_ = 0;            // for the run to come nearer
    std::size_t runWaits_ = 0;                  // the run waits for a read in progress
    bool stopped_ = false;

    std::optional<std::stop_callback<std::function<void()>>> onRunStop_, onCancel_;
    RunThreads readers_; // last: waited for before the rest goes
};

} // namespace vesk
