/*
 * Keeps the newest import sessions and whether reading them failed, reading them from the
 * context's database either on the calling thread or on the low-priority job pool. Every store
 * goes through setSessions, which marks Change::sessions so changed(sessions) goes out at once or
 * when an enclosing batch ends. Each reload advances a generation counter, and a background result
 * publishes only while its generation is still current. seed() stores given sessions without
 * touching the database.
 */
#include "app/model/ImportHistory.h"

#include "core/insights/DiagnosticsLog.h"
#include "core/store/ImportDatabase.h"

#include <QPointer>

#include <optional>
#include <stdexcept>

namespace vesk {

namespace {

constexpr int recentSessionCount = 50;

} // namespace

ImportHistory::ImportHistory(Context& context, JobRunner& jobs, QObject* parent)
    : QObject(parent), context_(context), jobs_(jobs)
{
}

// List and flag are stored together and one change is marked even when neither differs, so a
// second failed read still publishes.
void ImportHistory::setSessions(std::vector<ImportSessionRecord> value, bool failed)
{
    sessions_ = std::move(value);
    readFailed_ = failed;
    changes_.mark(Change::sessions);
}

void ImportHistory::reload()
{
    if (context_.previewMode()) return;
    ImportDatabase* database = context_.database();
    if (!database) return;
    generation_.next(); // a background read still running is older than this one
    bool failed = false;
    std::vector<ImportSessionRecord> loaded;
    try {
        loaded = database->recentSessions(recentSessionCount);
    } catch (const std::exception& e) {
        failed = true;
        context_.diagnostics().log("ERR history_read_failed · " + context_.forLog(e));
    }
    // A failed read publishes an empty list with the flag set, in place of the sessions held
    // before.
    setSessions(std::move(loaded), failed);
}

void ImportHistory::reloadInBackground()
{
    if (context_.previewMode()) return;
    ImportDatabase* database = context_.database(); // outlives every job: the root joins them first
    if (!database) return;
    const std::uint64_t generation = generation_.next();
    QPointer<ImportHistory> self(this);
    jobs_.start(JobRunner::Pool::low, "historyReload", [self, generation, database](std::stop_token stop) {
        std::optional<std::vector<ImportSessionRecord>> loaded;
        std::string failure;
        try {
            loaded = database->recentSessions(recentSessionCount);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (stop.stop_requested()) return;
        postTo(self, [self, generation, loaded = std::move(loaded), failure]() mutable {
            if (!self->generation_.isCurrent(generation)) return;
            const bool failed = !loaded;
            if (failed)
                self->context_.diagnostics().log("ERR history_read_failed · " +
                                                 self->context_.forLog(std::runtime_error(failure)));
            self->setSessions(failed ? std::vector<ImportSessionRecord>{} : std::move(*loaded), failed);
        });
    });
}

void ImportHistory::seed(std::vector<ImportSessionRecord> sessions)
{
    setSessions(std::move(sessions), false);
}

} // namespace vesk
