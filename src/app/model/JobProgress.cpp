// Progress machinery shared by the import and the backup: the speed and time-left texts, the counted keep-awake lock and
// the tray icon's animation timer.
#include "app/model/AppState.h"
#include "app/services/Services.h"
#include "core/base/FileSize.h"

#include <cmath>

namespace vesk {

bool AppState::jobRunning() const
{
    // The import and the backup can run at the same time; either one counts.
    return cardImport_->importing() || backup_->running();
}

bool AppState::jobPaused() const
{
    // With both running, one of them paused is enough for true.
    return (cardImport_->importing() && cardImport_->paused()) || (backup_->running() && backup_->paused());
}

std::optional<std::string> AppState::jobDetailLine() const
{
    if (jobSpeedText_.empty() && jobETAText_.empty()) return std::nullopt;
    if (jobSpeedText_.empty()) return jobETAText_;
    if (jobETAText_.empty()) return jobSpeedText_;
    // Both texts set: they are joined by a middle dot; one set: it stands alone.
    return jobSpeedText_ + " \u00B7 " + jobETAText_;
}

AppState::Job AppState::shownJob() const
{
    // The import wins when both run; with neither running the import is still the shown job.
    return cardImport_->importing() || !backup_->running() ? Job::import : Job::mirror;
}

void AppState::publishJobTexts()
{
    // Only the shown job's meter reaches the published texts; the other keeps recording unseen.
    const JobMeter& shown = shownJob() == Job::import ? importMeter_ : mirrorMeter_;
    setJobSpeedText(shown.speed);
    setJobETAText(shown.eta);
}

void AppState::resetThroughput(Job job)
{
    JobMeter& m = meterOf(job);
    m.meter.reset();
    m.speed.clear();
    m.eta.clear();
    // Date::min() means never published, so the next update publishes at once.
    m.lastPublish = Date::min();
    publishJobTexts();
}

void AppState::updateThroughput(Job job, std::int64_t bytesDone, std::int64_t totalBytes)
{
    JobMeter& m = meterOf(job);
    const Date now = services_.clock->now();
    m.meter.record(bytesDone, now);
    // Each sample is recorded, but texts refresh at most once a second: updates at 0.0, 0.4 and
    // 1.1 s publish at 0.0 and 1.1.
    if (m.lastPublish != Date::min() && now - m.lastPublish < std::chrono::seconds(1)) return;
    m.lastPublish = now;
    // When the meter has no rate or estimate yet, the previous text is kept.
    if (const auto rate = m.meter.bytesPerSecond()) m.speed = formatFileSize(static_cast<std::int64_t>(*rate)) + "/s";
    if (const auto left = m.meter.secondsRemaining(totalBytes)) m.eta = formatETA(*left);
    publishJobTexts();
}

void AppState::resetThroughput()
{
    resetThroughput(shownJob());
}

void AppState::updateThroughput(std::int64_t bytesDone, std::int64_t totalBytes)
{
    updateThroughput(shownJob(), bytesDone, totalBytes);
}

std::string AppState::formatETA(double seconds)
{
    // Any comparison with NaN is false, so NaN and anything under 2 s read "almost done".
    if (!(seconds >= 2)) return "almost done"; // also NaN
    const double s = std::round(seconds);
    // 42.6 s rounds to "about 43s left"; 59.6 s rounds to 60 and falls through to minutes, giving
    // "about 1 min left".
    if (s <= 59) return "about " + std::to_string(static_cast<long long>(s)) + "s left";
    const auto m = static_cast<long long>(std::round(seconds / 60));
    if (m <= 59) return "about " + std::to_string(m) + " min left";
    // 3725 s gives m = 62, so h = 1, r = 2 and "about 1h 2m left"; 3600 s gives "about 1h left".
    const long long h = m / 60;
    const long long r = m % 60;
    if (r > 0) return "about " + std::to_string(h) + "h " + std::to_string(r) + "m left";
    return "about " + std::to_string(h) + "h left";
}

void AppState::beginBackupActivity(const std::string& reason)
{
    ++backupActivityCount;
    // The keep-awake lock is taken only by the first activity; later ones only count.
    if (!powerHeld_) {
        if (services_.powerInhibitor) services_.powerInhibitor->hold(QString::fromStdString(reason));
        powerHeld_ = true;
    }
    updateIconAnimation();
}

void AppState::endBackupActivity()
{
    const int old = backupActivityCount;
    // Clamped at zero, so an unmatched end cannot drive the count negative; the lock goes when the
    // count drops from 1 or was already 0.
    backupActivityCount = std::max(0, old - 1);
    if (old <= 1 && powerHeld_) {
        if (services_.powerInhibitor) services_.powerInhibitor->release();
        powerHeld_ = false;
    }
    updateIconAnimation();
}

void AppState::updateIconAnimation()
{
    if (!jobRunning() || jobPaused()) {
        if (iconTimer_) iconTimer_->stop();
        iconTimer_.reset();
        return;
    }
    // An existing timer is kept so repeated calls do not restart it; without a timer service the
    // icon stays still.
    if (iconTimer_ || !services_.timers) return;
    iconTimer_ = services_.timers->repeating(std::chrono::milliseconds(100), this, [this] { setIconTick(iconTick_ + 1); });
}

} // namespace vesk
