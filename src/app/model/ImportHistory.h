#pragma once
// The import history: the newest sessions of the import database, read at once or on the
// low-priority pool, and whether the last read failed. Published with changed(sessions).
#include "app/model/ChangePublisher.h"
#include "app/model/DatabaseContext.h"
#include "app/model/JobRunner.h"
#include "core/records/ImportRecords.h"

#include <QObject>

#include <string>
#include <vector>

namespace vesk {

class ImportHistory final : public QObject {
    Q_OBJECT

public:
    // What the history reads from the rest of the application: the database and nothing else.
    using Context = DatabaseContext;

    enum class Change {
        sessions = 0x1, // the sessions, or whether they could be read
    };
    Q_DECLARE_FLAGS(Changes, Change)

    ImportHistory(Context& context, JobRunner& jobs, QObject* parent = nullptr);

    const std::vector<ImportSessionRecord>& sessions() const { return sessions_; }
    // The last read failed (the screens then say so instead of "No imports yet.").
    bool readFailed() const { return readFailed_; }

    // Reloads the newest 50 sessions from the database. A preview keeps its fixture, a model
    // without a database keeps its list; a failed read gives the empty list and sets the flag.
    void reload();
    // The same read on the low-priority pool, published when done; a newer reload wins.
    void reloadInBackground();

    // Demo data and screen tests.
    void seed(std::vector<ImportSessionRecord> sessions);

Q_SIGNALS:
    void changed(vesk::ImportHistory::Changes what);

private:
    void setSessions(std::vector<ImportSessionRecord> value, bool failed);

    Context& context_;
    JobRunner& jobs_;
    ChangePublisher<Changes> changes_{[this](Changes what) { Q_EMIT changed(what); }};
    std::vector<ImportSessionRecord> sessions_;
    bool readFailed_ = false;
    Generation generation_; // only the newest read applies
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ImportHistory::Changes)

} // namespace vesk
