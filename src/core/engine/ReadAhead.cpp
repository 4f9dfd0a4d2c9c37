/*
 * Holds a state per job and a slot array per batch of kBatch jobs, all under one mutex. The
 * constructor starts the readers; each claims the next batch once its first entry is within the
 * window of the entry reach last gave, reads that batch's waiting jobs into slots, and waits when
 * it is too far ahead. take collects a finished read, waits for one in progress, or hands an
 * unstarted one back to the caller. Passed or taken jobs are dropped, and a batch's slots go with
 * its last job.
 */
#include "core/engine/ReadAhead.h"

#include "core/engine/PauseController.h"

#include <algorithm>

namespace vesk {

ReadAhead::ReadAhead(std::vector<Job> jobs, Reader reader, Options options)
    : jobs_(std::move(jobs)), reader_(std::move(reader)), control_(options.control),
      beforeWait_(std::move(options.beforeWait)), states_(jobs_.size(), State::waiting),
      slots_((jobs_.size() + kBatch - 1) / kBatch), left_(slots_.size(), static_cast<unsigned char>(kBatch)) {
    // Example: 70 jobs make 3 batches counting 32, 32 and 6 jobs.
    if (!slots_.empty() && jobs_.size() % kBatch != 0) left_.back() = static_cast<unsigned char>(jobs_.size() % kBatch);
    // Registered before any reader starts: a stop already asked runs stopAll here, so the readers
    // return at once.
    onRunStop_.emplace(options.stop, [this] { stopAll(); });
    if (control_) onCancel_.emplace(control_->cancellation(), [this] { stopAll(); });
    const std::size_t readers = std::min(options.mostReaders, slots_.size());
    for (std::size_t r = 0; r < readers; ++r) readers_.run([this] { work(); });
}

ReadAhead::~ReadAhead() {
    // Stops first so readers blocked in a wait or inside a read end; otherwise the wait below
    // would not return.
    stopAll();
    readers_.wait();
    // No callback may run once the rest goes.
    onCancel_.reset();
    onRunStop_.reset();
}

void ReadAhead::stopAll() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    stopReads_.request_stop();
}

bool ReadAhead::due() const {
    // Example: with the run at entry 100 and the next batch starting at entry 600, 600 <= 612, so
    // it is due.
    return stopped_ || next_ == slots_.size() || jobs_[next_ * kBatch].entry <= reached_ + kEntriesAhead;
}

// A reader that ran a whole window ahead waits until half of it has been taken.
bool ReadAhead::nearEnough() const {
    return stopped_ || next_ == slots_.size() || jobs_[next_ * kBatch].entry <= reached_ + kEntriesAhead / 2;
}

void ReadAhead::drop(std::size_t job) {
    states_[job] = State::gone;
    const std::size_t b = job / kBatch;
    if (--left_[b] == 0) slots_[b].reset();
}

void ReadAhead::reach(std::size_t entry) {
    std::lock_guard lock(mutex_);
    if (entry <= reached_) return;
    reached_ = entry;
    // Jobs still reading are skipped here; their reader drops them when done.
    for (; passed_ < jobs_.size() && jobs_[passed_].entry < entry; ++passed_)
        if (states_[passed_] == State::waiting || states_[passed_] == State::done) drop(passed_);
    if (readersWaiting_ > 0 && nearEnough()) changed_.notify_all();
}

std::optional<ReadAhead::FileRead> ReadAhead::take(std::size_t entry, std::size_t side) {
    const auto it = std::lower_bound(jobs_.begin(), jobs_.end(), std::pair(entry, side), [](const Job& job, const auto& key) {
        return std::pair(job.entry, job.side) < key;
    });
    if (it == jobs_.end() || it->entry != entry || it->side != side) return std::nullopt;
    const auto j = static_cast<std::size_t>(it - jobs_.begin());
    std::unique_lock lock(mutex_);
    if (states_[j] == State::reading) {
        ++runWaits_;
        changed_.wait(lock, [&] { return states_[j] != State::reading; });
        --runWaits_;
    }
    if (states_[j] == State::gone) return std::nullopt;
    // Marked gone so no reader begins it: the caller reads the file itself.
    if (states_[j] == State::waiting) {
        drop(j);
        return std::nullopt;
    }
    // Moved out before drop, which may free the batch's slots.
    Slot slot = std::move(slots_[j / kBatch][j % kBatch]);
    drop(j);
    lock.unlock();
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(slot.read);
}

void ReadAhead::work() {
    const std::stop_token stop = stopReads_.get_token();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!due()) {
            ++readersWaiting_;
            if (beforeWait_) {
                lock.unlock();
                beforeWait_();
                lock.lock();
            }
            changed_.wait(lock, [&] { return nearEnough(); });
            --readersWaiting_;
        }
        if (stopped_ || next_ == slots_.size()) return;
        const std::size_t b = next_++;
        const std::size_t first = b * kBatch, end = std::min(jobs_.size(), first + kBatch);
        if (left_[b] == 0) continue; // the run took them all itself
        slots_[b] = std::make_unique<Slot[]>(end - first);
        for (std::size_t j = first; j < end; ++j) {
            if (states_[j] != State::waiting) continue;
            if (control_) {
                // A pause starts no new read: the reader waits here until resumed, cancelled or stopped.
                lock.unlock();
                const bool goOn = control_->checkpoint(stop);
                lock.lock();
                if (!goOn || stopped_) return;
                // The run may have taken or passed the job while the lock was free.
                if (states_[j] != State::waiting) continue;
            } else if (stopped_) {
                return;
            }
            // Set before the lock is let go, so take waits for this read instead of reading the
            // file again.
            states_[j] = State::reading;
            lock.unlock();
            Slot slot;
            try {
                // Read without the lock; an error is kept in the slot for take to rethrow.
                slot.read = reader_(jobs_[j], stop);
            } catch (...) {
                slot.error = std::current_exception();
            }
            lock.lock();
            // The batch's memory stays while any of its jobs is reading.
            slots_[b][j % kBatch] = std::move(slot);
            states_[j] = State::done;
            if (j < passed_) drop(j); // the run went past it meanwhile
            if (runWaits_ > 0) changed_.notify_all();
        }
    }
}

} // namespace vesk
