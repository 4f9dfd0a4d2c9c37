// The import's pause, resume and cancel (the backup's are BackupJob's); each is reported to the
// job activity, which keeps the speed texts, the icon timer and the keep-awake lock.
#include "app/model/AppState.h"

namespace vesk {

void AppState::pauseImport()
{
    assertGuiThread();
    if (importControl) importControl->pause();
    setImportPaused(true);
    activity_->jobPaused(JobActivity::Job::import);
}

void AppState::resumeImport()
{
    assertGuiThread();
    if (importControl) importControl->resume();
    setImportPaused(false);
    activity_->jobResumed(JobActivity::Job::import);
}

void AppState::cancelImport()
{
    assertGuiThread();
    if (importControl) importControl->cancel();
    if (importTask) importTask->cancel();
}

} // namespace vesk
