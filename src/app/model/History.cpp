// The import history: reloading the newest sessions from the database.
#include "app/model/AppState.h"

#include "core/insights/DiagnosticsLog.h"
#include "core/store/ImportDatabase.h"

#include <QPointer>

#include <stdexcept>

namespace vesk {

namespace {

constexpr int recentSessionCount = 50;

} // namespace

// Reads on the GUI thread and publishes even a failed read. historyReadFailedChanged is emitted
// only when the flag flips, so two failures in a row emit it once.
void AppState::reloadSessions()
{
    assertGuiThread();
    if (previewMode) return;
    if (!database_) return;
    sessionsGeneration_.next(); // a background read still running is older than this one
    bool failed = false;
    std::vector<ImportSessionRecord> loaded;
    try {
        loaded = database_->recentSessions(recentSessionCount);
    } catch (const std::exception& e) {
        failed = true;
        diagnostics_->log("ERR history_read_failed · " + forLog(e));
    }
    // When recentSessions throws, loaded keeps its empty default, so the failed read replaces the
    // previous list with none.
    setSessions(std::move(loaded));
    if (failed != historyReadFailed_) {
        historyReadFailed_ = failed;
        Q_EMIT historyReadFailedChanged();
    }
}

void AppState::reloadSessionsInBackground()
{
    assertGuiThread();
    if (previewMode) return;
    if (!database_) return;
    // Each reload, background or not, advances this counter, so a reload started later makes this
    // result stale by the time it arrives.
    const std::uint64_t generation = sessionsGeneration_.next();
    ImportDatabase* database = database_.get(); // outlives every job: the model joins them first
    QPointer<AppState> self(this);
    // The worker captures only the database pointer, the generation and a QPointer, and touches no
    // member of the model while it reads.
    jobs_.start(JobRunner::Pool::low, "historyReload", [self, generation, database](std::stop_token stop) {
        std::optional<std::vector<ImportSessionRecord>> loaded;
        std::string failure;
        try {
            loaded = database->recentSessions(recentSessionCount);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // A job asked to stop posts nothing back.
        if (stop.stop_requested()) return;
        postTo(self, [self, generation, loaded = std::move(loaded), failure]() mutable {
            // A newer reload has moved the generation on, so this older result is dropped.
            if (!self->sessionsGeneration_.isCurrent(generation)) return;
            const bool failed = !loaded;
            // Only the error's text crossed threads, so it is wrapped in a runtime_error again for
            // forLog.
            if (failed) self->diagnostics_->log("ERR history_read_failed · " + self->forLog(std::runtime_error(failure)));
            self->setSessions(failed ? std::vector<ImportSessionRecord>{} : std::move(*loaded));
            if (failed != self->historyReadFailed_) {
                self->historyReadFailed_ = failed;
                Q_EMIT self->historyReadFailedChanged();
            }
        });
    });
}

} // namespace vesk
