// The state the import and the backup show together: each job's speed and time-left texts, the
// icon's animation timer and the keep-awake lock.
#include "app/model/JobActivity.h"

#include "app/services/Services.h"
#include "app/services/Timers.h"
#include "core/engine/ThroughputMeter.h"

#include <chrono>

namespace vesk {

JobActivity::JobActivity(Services& services, QObject* parent)
    : QObject(parent), services_(services), changes_([this](Changes what) { Q_EMIT changed(what); })
{
    // Each job gets its own meter, so the import's rate never mixes with the backup's.
    for (JobState* s : {&import_, &mirror_}) s->meter = std::make_unique<ThroughputMeter>(5.0);
}

JobActivity::~JobActivity()
{
    // The timer is stopped and the lock released here because no later event will do it once the
    // model is destroyed.
    if (iconTimer_) iconTimer_->stop();
    if (keepAwake_ && services_.powerInhibitor) services_.powerInhibitor->release();
}

void JobActivity::resetMeter(Job job)
{
    JobState& s = state(job);
    s.meter->reset();
    s.speed.clear();
    s.eta.clear();
    // Date::min marks "never published", so the next progress event publishes its texts at once.
    s.lastPublish = Date::min();
}

// ---- Events ----------------------------------------------------------------------------------

void JobActivity::jobStarted(Job job)
{
    auto batch = changes_.batch();
    setRunning(job, true);
}

void JobActivity::jobProgress(Job job, std::int64_t bytesDone, std::int64_t totalBytes)
{
    auto batch = changes_.batch();
    JobState& s = state(job);
    const Date now = services_.clock->now();
    s.meter->record(bytesDone, now);
    // Every sample is recorded, but texts go out at most once a second: after a publish at t=0, a
    // sample at t=0.4 returns here, while one at t=1.0 publishes.
    if (s.lastPublish != Date::min() && now - s.lastPublish < std::chrono::seconds(1)) return;
    s.lastPublish = now;
    // A text is replaced only when the meter yields a value; otherwise the previous text stays.
    if (const auto rate = s.meter->bytesPerSecond()) s.speed = vesk::speedText(static_cast<std::int64_t>(*rate));
    if (const auto left = s.meter->secondsRemaining(totalBytes)) s.eta = timeLeftText(*left);
    changes_.mark(Change::texts);
}

void JobActivity::jobPaused(Job job)
{
    auto batch = changes_.batch();
    JobState& s = state(job);
    s.paused = true;
    s.speed.clear();
    s.eta.clear();
    publishRun();
}

void JobActivity::jobResumed(Job job)
{
    auto batch = changes_.batch();
    state(job).paused = false;
    resetMeter(job);
    publishRun();
}

void JobActivity::jobFinished(Job job)
{
    auto batch = changes_.batch();
    // A finish for a job that is not running publishes nothing, so a repeated finish is harmless.
    if (!state(job).running) return;
    setRunning(job, false);
}

void JobActivity::setRunning(Job job, bool runs)
{
    JobState& s = state(job);
    s.running = runs;
    // Starting or ending always clears the pause, so a stale pause cannot keep the icon resting.
    s.paused = false;
    resetMeter(job);
    updateKeepAwake(job);
    publishRun();
}

void JobActivity::publishRun()
{
    updateIconAnimation();
    changes_.mark(Change::run | Change::texts);
}

void JobActivity::tickIcon()
{
    auto batch = changes_.batch();
    ++iconTick_;
    changes_.mark(Change::icon);
}

// ---- Keep-awake lock and icon timer ----------------------------------------------------------

void JobActivity::updateKeepAwake(Job starting)
{
    // One lock for all jobs, held with the reason of the job that took it.
    if (running() == keepAwake_) return;
    // The lock follows running() as a whole: a second job starting keeps the first job's reason,
    // and only the last job ending releases it.
    keepAwake_ = running();
    // The flag changes even without an inhibitor, so keepAwakeHeld still reflects the jobs.
    if (!services_.powerInhibitor) return;
    if (keepAwake_) services_.powerInhibitor->hold(QString::fromStdString(keepAwakeReason(starting)));
    else services_.powerInhibitor->release();
}

void JobActivity::updateIconAnimation()
{
    // Any running job that is paused stops the animation, even while the other job is running.
    if (!running() || paused()) {
        if (iconTimer_) iconTimer_->stop();
        iconTimer_.reset();
        return;
    }
    // The timer is made only once per animation, and only when the services provide timers.
    if (iconTimer_ || !services_.timers) return;
    iconTimer_ = services_.timers->repeating(std::chrono::milliseconds(100), this, [this] { tickIcon(); });
}

// ---- Demo data -------------------------------------------------------------------------------

void JobActivity::seedTexts(Job job, std::string speed, std::string eta)
{
    auto batch = changes_.batch();
    JobState& s = state(job);
    s.speed = std::move(speed);
    s.eta = std::move(eta);
    // Only the texts are marked; the run state and meter stay as they are.
    changes_.mark(Change::texts);
}

} // namespace vesk
