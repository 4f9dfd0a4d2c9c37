#pragma once
// What the long jobs (the import and the backup) show together: which of them run and whether
// they are paused, each job's own speed and time-left texts from its own throughput meter, the
// tray icon's animation tick, and the keep-awake lock held while any of them runs. The jobs' models
// report their events here (started, progress, paused, resumed, finished); the tray and the
// screens read it. Each event publishes what it changed with one changed(flags).
#include "app/model/ChangePublisher.h"
#include "core/base/Date.h"
#include "core/records/LongJob.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

namespace vesk {

class RepeatingTimer;
class Services;
class ThroughputMeter;

class JobActivity final : public QObject {
    Q_OBJECT

public:
    using Job = LongJob;

    // What changed with one changed() signal.
    enum class Change {
        run = 0x01,   // a job started, paused, resumed or ended (and with it the icon's animation)
        texts = 0x02, // speed or time-left text
        icon = 0x04,  // the icon timer ticked
    };
    Q_DECLARE_FLAGS(Changes, Change)

    explicit JobActivity(Services& services, QObject* parent = nullptr);
    ~JobActivity() override;

    // ---- State --------------------------------------------------------------------------------
    bool running(Job job) const { return state(job).running; }
    // Some job runs.
    bool running() const { return import_.running || mirror_.running; }
    // A running job is paused: the icon rests while one is.
    bool paused() const { return (import_.running && import_.paused) || (mirror_.running && mirror_.paused); }
    // The job's own texts, empty while there are none: each screen shows its own job's, never the
    // other's, and composes its line of them.
    const std::string& speedText(Job job) const { return state(job).speed; }
    const std::string& etaText(Job job) const { return state(job).eta; }
    int iconTick() const { return iconTick_; }
    bool iconAnimating() const { return iconTimer_ != nullptr; }
    bool keepAwakeHeld() const { return keepAwake_; }

    // ---- Events the jobs report ---------------------------------------------------------------
    // The job's meter starts over; the first running job takes the keep-awake lock.
    void jobStarted(Job job);
    // Bytes done so far of the job's total; the texts are republished at most once a second.
    void jobProgress(Job job, std::int64_t bytesDone, std::int64_t totalBytes);
    // No speed or time left while paused.
    void jobPaused(Job job);
    // The meter starts over.
    void jobResumed(Job job);
    // Ended in any way; the last running job releases the lock. Nothing for a job not running.
    void jobFinished(Job job);
    // One step of the icon's animation (its timer calls this every 100 ms).
    void tickIcon();

    // ---- Demo data: a job's texts shown without a job behind them ------------------------------
    void seedTexts(Job job, std::string speed, std::string eta);

Q_SIGNALS:
    void changed(vesk::JobActivity::Changes what);

private:
    struct JobState {
        bool running = false;
        bool paused = false;
        std::unique_ptr<ThroughputMeter> meter; // over the last 5 s; made with the model
        Date lastPublish = Date::min();
        std::string speed;
        std::string eta;
    };
    JobState& state(Job job) { return job == Job::import ? import_ : mirror_; }
    const JobState& state(Job job) const { return job == Job::import ? import_ : mirror_; }
    void resetMeter(Job job);
    // The job starts or ends: its meter starts over, and the keep-awake lock follows.
    void setRunning(Job job, bool runs);
    // A job's run or pause changed: the icon's animation follows, published with the texts.
    void publishRun();
    void updateKeepAwake(Job starting);
    void updateIconAnimation();

    Services& services_;
    // One changed() per event.
    ChangePublisher<Changes> changes_;
    JobState import_;
    JobState mirror_;
    int iconTick_ = 0;
    std::unique_ptr<RepeatingTimer> iconTimer_;
    bool keepAwake_ = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(JobActivity::Changes)

} // namespace vesk
