/*
 * Runs named jobs on two Qt thread pools and tracks each through a shared JobControl handle.
 * start() keeps only a weak reference to each control, pruning ended ones as it goes, then queues
 * a task that first waits while its name is held, runs the function with the control's stop token,
 * and finally marks the control finished, which wakes waitFinished(). After close(), start() hands
 * back a handle that is already cancelled and finished. One mutex guards the job list, the closed
 * flag and the held and waiting names.
 */
#include "app/model/JobRunner.h"

#include <QRunnable>
#include <QThread>

#include <algorithm>

namespace vesk {

bool JobControl::isFinished() const
{
    std::lock_guard lock(mutex_);
    return done_;
}

void JobControl::waitFinished() const
{
    std::unique_lock lock(mutex_);
    // The predicate returns at once for a job that already ended and covers spurious wake-ups.
    finished_.wait(lock, [this] { return done_; });
}

void JobControl::markFinished()
{
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    // Notifying after the lock is released keeps woken waiters from blocking straight away on the
    // mutex.
    finished_.notify_all();
}

JobRunner::JobRunner()
{
    // Both pools get at least two threads; with an ideal count of 8 the user pool gets 8 and the
    // low pool 4, with 2 both get 2.
    userPool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    lowPool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
    lowPool_.setThreadPriority(QThread::LowPriority);
}

JobRunner::~JobRunner()
{
    // Closing first keeps any start() during teardown from adding a job after cancelAll() has
    // stopped the others.
    close();
    cancelAll();
    join();
}

JobHandle JobRunner::start(Pool pool, std::string name, std::function<void(std::stop_token)> fn)
{
    auto control = std::make_shared<JobControl>(name);
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            control->cancel();
            control->markFinished();
            return control;
        }
        // Pruning on every start keeps the list from growing with ended jobs; a weak pointer that
        // no longer locks means no caller holds the handle.
        std::erase_if(jobs_, [](const std::weak_ptr<JobControl>& j) {
            auto s = j.lock();
            return !s || s->isFinished();
        });
        jobs_.push_back(control);
    }
    QThreadPool& target = pool == Pool::user ? userPool_ : lowPool_;
    // The task holds its own shared copy of the control, so markFinished() stays valid even when
    // the caller has dropped the handle.
    target.start([this, control, fn = std::move(fn)] {
        const std::stop_token token = control->token();
        waitIfHeld(control->name(), token);
        // A job stopped before it ran still runs, so it can see the stop and settle its state.
        try {
            fn(token);
        } catch (...) {
            // A job reports its own failures; nothing may escape into the pool's thread.
        }
        control->markFinished();
    });
    return control;
}

JobHandle JobRunner::restart(JobHandle& slot, Pool pool, std::string name, std::function<void(std::stop_token)> fn)
{
    // The old job is only asked to stop, not waited for, so it may still run alongside the new
    // one.
    if (slot) slot->cancel();
    slot = start(pool, std::move(name), std::move(fn));
    return slot;
}

void JobRunner::cancelAll()
{
    std::lock_guard lock(mutex_);
    for (auto& j : jobs_)
        if (auto s = j.lock()) s->cancel();
    // Waking the hold waiters lets a held job see its stop request and go on to run.
    holdChanged_.notify_all();
}

void JobRunner::join()
{
    userPool_.waitForDone();
    lowPool_.waitForDone();
}

void JobRunner::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
}

std::size_t JobRunner::activeCount() const
{
    std::lock_guard lock(mutex_);
    // Only handles that are still alive and not yet finished count, even before the next start()
    // prunes the rest.
    return static_cast<std::size_t>(std::count_if(jobs_.begin(), jobs_.end(), [](const std::weak_ptr<JobControl>& j) {
        auto s = j.lock();
        return s && !s->isFinished();
    }));
}

void JobRunner::hold(const std::string& name)
{
    std::lock_guard lock(mutex_);
    held_.insert(name);
}

void JobRunner::release(const std::string& name)
{
    {
        std::lock_guard lock(mutex_);
        held_.erase(name);
    }
    holdChanged_.notify_all();
}

bool JobRunner::isHeldWaiting(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return waiting_.count(name) > 0;
}

void JobRunner::waitIfHeld(const std::string& name, const std::stop_token& token)
{
    std::unique_lock lock(mutex_);
    if (!held_.count(name)) return;
    // A multiset, because several jobs of one name can wait together; erasing by iterator removes
    // only this job's entry.
    auto it = waiting_.insert(name);
    // Returns when the name is released or a stop is requested; either way the job then runs.
    holdChanged_.wait(lock, token, [&] { return !held_.count(name); });
    waiting_.erase(it);
}

} // namespace vesk
