// The import history: reloading the newest sessions from the database.
#include "app/model/AppState.h"

#include "core/insights/DiagnosticsLog.h"
#include "core/store/ImportDatabase.h"

namespace vesk {

void AppState::reloadSessions()
{
    assertGuiThread();
    if (previewMode) return;
    if (!database_) return;
    bool failed = false;
    std::vector<ImportSessionRecord> loaded;
    try {
        loaded = database_->recentSessions(50);
    } catch (const std::exception& e) {
        failed = true;
        diagnostics_->log("ERR history_read_failed · " + forLog(e));
    }
    setSessions(std::move(loaded));
    if (failed != historyReadFailed_) {
        historyReadFailed_ = failed;
        Q_EMIT historyReadFailedChanged();
    }
}

} // namespace vesk
