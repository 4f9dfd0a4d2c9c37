#pragma once
// Items handed from one thread that gives them to one that takes them, in the order given.
// Bounded, so the giver never runs far ahead: put waits while it is full. The giver says when it
// has finished; a taker that goes abandons it, and the giver's waits end.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace vesk {

template <typename T>
class HandOver {
public:
    explicit HandOver(std::size_t capacity = 64) : capacity_(capacity) {}
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // False when the taker has gone; the item is dropped then.
    bool put(T item) {
        std::unique_lock lock(mutex_);
        roomLeft_.wait(lock, [&] { return items_.size() < capacity_ || abandoned_; });
        if (abandoned_) return false;
        items_.push_back(std::move(item));
        ready_.notify_one();
        return true;
    }
    // None once the giver has finished and everything was taken.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || finished_; });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        roomLeft_.notify_one();
        return item;
    }
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        ready_.notify_all();
    }
    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        roomLeft_.notify_all();
    }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_, roomLeft_;
    std::deque<T> items_;
    bool finished_ = false, abandoned_ = false;
};

} // namespace vesk
