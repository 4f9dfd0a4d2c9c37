#pragma once
// A thread-safe memory cache keyed by text with a limit on the number of entries: inserting
// beyond the limit evicts the least recently used entry. Safe to use from any thread.

#include <QHash>
#include <QString>

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace vesk {

template <typename Value>
class MemoryCache {
public:
    explicit MemoryCache(std::size_t countLimit) : limit_(countLimit) {}
    MemoryCache(const MemoryCache&) = delete;
    MemoryCache& operator=(const MemoryCache&) = delete;

    // The value under key, which becomes the most recently used; none when absent.
    std::optional<Value> value(const QString& key) {
        std::lock_guard lock(mutex_);
        const auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, it.value());
        return it.value()->second;
    }

    // Stores or replaces the value under key as the most recently used entry.
    void insert(const QString& key, Value value) {
        std::lock_guard lock(mutex_);
        if (limit_ == 0) return;
        const auto it = index_.find(key);
        if (it != index_.end()) {
            it.value()->second = std::move(value);
            order_.splice(order_.begin(), order_, it.value());
            return;
        }
        order_.emplace_front(key, std::move(value));
        index_.insert(key, order_.begin());
        while (order_.size() > limit_) {
            index_.remove(order_.back().first);
            order_.pop_back();
        }
    }

    void remove(const QString& key) {
        std::lock_guard lock(mutex_);
        const auto it = index_.find(key);
        if (it == index_.end()) return;
        order_.erase(it.value());
        index_.erase(it);
    }

    void clear() {
        std::lock_guard lock(mutex_);
        index_.clear();
        order_.clear();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return order_.size();
    }

    std::size_t countLimit() const { return limit_; }

private:
    using Entry = std::pair<QString, Value>;
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::list<Entry> order_; // most recently used first
    QHash<QString, typename std::list<Entry>::iterator> index_;
};

} // namespace vesk
