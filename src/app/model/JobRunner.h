#pragma once
// Background jobs of the application model. Two thread pools: one for the jobs the user started
// (scans, imports, backups, re-layouts) and one at low priority for background work (indexing,
// sidecar writes, look-ups, feedback). Every job owns a stop source whose token it checks; results
// come back to the GUI thread through queued calls that do nothing once their receiver is gone.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vesk {

// Runs fn on the GUI thread of `receiver` (queued), unless the receiver is gone by then.
template <class F>
void postTo(QObject* receiver, F&& fn)
{
    QPointer<QObject> guard(receiver);
    QMetaObject::invokeMethod(
        receiver,
        [guard, fn = std::forward<F>(fn)]() mutable {
            if (guard) fn();
        },
        Qt::QueuedConnection);
}

// The handle of one started job: cancel it, ask whether it ended.
class JobControl {
public:
    explicit JobControl(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    void cancel() { stop_.request_stop(); }
    bool isCancelled() const { return stop_.stop_requested(); }
    std::stop_token token() const { return stop_.get_token(); }
    bool isFinished() const;
    // Blocks until the job's function has returned (for shutdown and tests).
    void waitFinished() const;

private:
    friend class JobRunner;
    void markFinished();
    std::string name_;
    std::stop_source stop_;
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    bool done_ = false;
};
using JobHandle = std::shared_ptr<JobControl>;

// The request counter of one workflow: a new request makes every older result stale.
class Generation {
public:
    std::uint64_t next() { return ++current_; }
    std::uint64_t current() const { return current_; }
    bool isCurrent(std::uint64_t g) const { return g == current_; }

private:
    std::uint64_t current_ = 0;
};

class JobRunner {
public:
    enum class Pool { user, low };

    JobRunner();
    ~JobRunner(); // cancels and joins
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Starts fn(token) on the pool. The name lets the test seam hold this job before it runs.
    JobHandle start(Pool pool, std::string name, std::function<void(std::stop_token)> fn);

    // Cancels the job in `slot` (when any) and starts a new one there: the workflow's newest request.
    JobHandle restart(JobHandle& slot, Pool pool, std::string name, std::function<void(std::stop_token)> fn);

    // Requests a stop of every job still running.
    void cancelAll();
    // Waits until both pools are idle.
    void join();
    // No new job starts after this (shutdown).
    void close();
    // Jobs started and not yet finished.
    std::size_t activeCount() const;

    // Test seam: a job started under `name` waits before it runs until released or cancelled.
    void hold(const std::string& name);
    void release(const std::string& name);
    // True once a held job of that name is waiting.
    bool isHeldWaiting(const std::string& name) const;

private:
    void waitIfHeld(const std::string& name, const std::stop_token& token);

    QThreadPool userPool_;
    QThreadPool lowPool_;
    mutable std::mutex mutex_;
    std::condition_variable_any holdChanged_;
    std::set<std::string> held_;
    std::multiset<std::string> waiting_;
    std::vector<std::weak_ptr<JobControl>> jobs_;
    bool closed_ = false;
};

// Runs deliver on the receiver's thread: at once, or after delay when it is not zero.
inline void postDelivery(QObject* receiver, std::chrono::milliseconds delay, std::function<void()> deliver)
{
    postTo(receiver, [receiver, delay, deliver = std::move(deliver)] {
        if (delay.count() == 0) deliver();
        else QTimer::singleShot(delay, receiver, deliver);
    });
}

// What both channels below share: values a job hands over reach the receiver's thread at most
// once per interval; the first after a quiet spell goes at once. Derived holds the values and
// defines takeLocked() (under mutex_) and deliverTaken().
template <class Derived>
class ThrottledChannel : public std::enable_shared_from_this<Derived> {
protected:
    ThrottledChannel(QObject* receiver, std::chrono::milliseconds interval) : receiver_(receiver), interval_(interval) {}

    // After storing a value (under mutex_): schedules one delivery unless one is pending.
    void scheduleLocked()
    {
        if (pending_) return;
        pending_ = true;
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastDelivery_);
        postLocked(std::max(std::chrono::milliseconds(0), interval_ - since));
    }
    void postLocked(std::chrono::milliseconds delay)
    {
        postDelivery(receiver_, delay, [self = this->shared_from_this()] { self->deliver(); });
    }

    std::mutex mutex_;

private:
    void deliver()
    {
        auto* self = static_cast<Derived*>(this);
        decltype(self->takeLocked()) taken;
        {
            std::lock_guard lock(mutex_);
            taken = self->takeLocked();
            pending_ = false;
            lastDelivery_ = std::chrono::steady_clock::now();
        }
        self->deliverTaken(std::move(taken));
    }

    QObject* receiver_;
    std::chrono::milliseconds interval_;
    bool pending_ = false;
    std::chrono::steady_clock::time_point lastDelivery_{};
};

// A latest-value channel from a job to the GUI: the job publishes as often as it likes; the GUI
// sees at most one value per interval and always the last one before the job's completion is
// delivered (call flush() from the job before posting its end).
template <class T>
class LatestValue : public ThrottledChannel<LatestValue<T>> {
    using Base = ThrottledChannel<LatestValue<T>>;
    friend Base;

public:
    static std::shared_ptr<LatestValue> create(QObject* receiver, std::function<void(const T&)> sink,
                                               std::chrono::milliseconds interval = std::chrono::milliseconds(100))
    {
        return std::shared_ptr<LatestValue>(new LatestValue(receiver, std::move(sink), interval));
    }

    void publish(T value)
    {
        std::lock_guard lock(this->mutex_);
        latest_ = std::move(value);
        this->scheduleLocked();
    }

    // Delivers the last value at once when it was not yet delivered: it then arrives ahead of
    // whatever the job posts next.
    void flush()
    {
        std::lock_guard lock(this->mutex_);
        if (latest_) this->postLocked(std::chrono::milliseconds(0));
    }

private:
    LatestValue(QObject* receiver, std::function<void(const T&)> sink, std::chrono::milliseconds interval)
        : Base(receiver, interval), sink_(std::move(sink))
    {
    }
    std::optional<T> takeLocked() { return std::exchange(latest_, std::nullopt); }
    void deliverTaken(std::optional<T> value)
    {
        if (value) sink_(*value);
    }

    std::function<void(const T&)> sink_;
    std::optional<T> latest_;
};

// A lossless batching channel: every item the job adds reaches the GUI, in order, in batches at
// most `interval` apart (call flush() from the job before posting its end).
template <class T>
class Batcher : public ThrottledChannel<Batcher<T>> {
    using Base = ThrottledChannel<Batcher<T>>;
    friend Base;

public:
    static std::shared_ptr<Batcher> create(QObject* receiver, std::function<void(std::vector<T>)> sink,
                                           std::chrono::milliseconds interval = std::chrono::milliseconds(50))
    {
        return std::shared_ptr<Batcher>(new Batcher(receiver, std::move(sink), interval));
    }

    void add(T item)
    {
        std::lock_guard lock(this->mutex_);
        items_.push_back(std::move(item));
        this->scheduleLocked();
    }

    void flush()
    {
        std::lock_guard lock(this->mutex_);
        if (!items_.empty()) this->postLocked(std::chrono::milliseconds(0));
    }

private:
    Batcher(QObject* receiver, std::function<void(std::vector<T>)> sink, std::chrono::milliseconds interval)
        : Base(receiver, interval), sink_(std::move(sink))
    {
    }
    std::vector<T> takeLocked() { return std::exchange(items_, {}); }
    void deliverTaken(std::vector<T> batch)
    {
        if (!batch.empty()) sink_(std::move(batch));
    }

    std::function<void(std::vector<T>)> sink_;
    std::vector<T> items_;
};

} // namespace vesk
