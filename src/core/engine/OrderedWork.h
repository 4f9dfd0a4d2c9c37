#pragma once
// Items worked by several threads at once and taken by one in the order they were put. One
// thread puts them, any number work them (work() on each), one takes them. Bounded, so the giver
// never runs far ahead of the taker. A failure of an item's work is rethrown where it is taken.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

template <typename Item>
class OrderedWork {
public:
    explicit OrderedWork(std::size_t capacity = 64) : capacity_(capacity) {}
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // False when the taker has gone; the item is dropped then.
    bool put(Item item) {
        std::unique_lock lock(mutex_);
        if (slots_.size() >= capacity_ && !abandoned_) {
            giverWaits_ = true;
            room_.wait(lock, [&] { return slots_.size() < capacity_ || abandoned_; });
            giverWaits_ = false;
        }
        if (abandoned_) return false;
        slots_.push_back(std::make_unique<Slot>(std::move(item)));
        work_.notify_one();
        return true;
    }
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        work_.notify_all();
        done_.notify_all();
    }
    // The taker has gone: givers and workers stop waiting.
    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        room_.notify_all();
        work_.notify_all();
    }
    // On a worker: works every item put until the giver finishes or the taker goes.
    void work(const std::function<void(Item&)>& job) {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return unclaimed_ < slots_.size() || finished_ || abandoned_; });
            if (abandoned_ || unclaimed_ == slots_.size()) return;
            Slot* slot = slots_[unclaimed_++].get();
            lock.unlock();
            std::exception_ptr error;
            try {
                job(slot->item);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            slot->error = std::move(error);
            slot->done = true;
            if (takerWaits_ && slot == slots_.front().get()) done_.notify_one();
        }
    }
    // The next item once worked, in the order put; none once the giver has finished and every
    // item was taken. Rethrows what its work threw.
    std::optional<Item> take() {
        std::unique_lock lock(mutex_);
        const auto ready = [&] { return (!slots_.empty() && slots_.front()->done) || (finished_ && slots_.empty()); };
        if (!ready()) {
            takerWaits_ = true;
            done_.wait(lock, ready);
            takerWaits_ = false;
        }
        if (slots_.empty()) return std::nullopt;
        std::unique_ptr<Slot> slot = std::move(slots_.front());
        slots_.pop_front();
        --unclaimed_;
        if (giverWaits_) room_.notify_one();
        lock.unlock();
        if (slot->error) std::rethrow_exception(slot->error);
        return std::move(slot->item);
    }

private:
    struct Slot {
        explicit Slot(Item i) : item(std::move(i)) {}
        Item item;
        bool done = false; // under the lock
        std::exception_ptr error; // under the lock
    };
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable room_, work_, done_; // for the giver, the workers and the taker
    std::deque<std::unique_ptr<Slot>> slots_;    // every slot before unclaimed_ is claimed
    std::size_t unclaimed_ = 0;
    bool finished_ = false, abandoned_ = false;
    bool giverWaits_ = false, takerWaits_ = false;
};

} // namespace vesk
