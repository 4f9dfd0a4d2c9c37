#pragma once
// The opt-in usage-statistics service: consent, tracking, the recent events, the exported log
// and deleting everything. Events are recorded, and handed to the sink, only while the user's
// consent is granted.

#include "core/insights/TelemetryRecords.h"
#include "core/insights/TelemetryStore.h"

#include <memory>
#include <string>
#include <vector>

namespace vesk {

// Where recorded events leave the application. send() runs on the tracking thread and must return
// promptly; delivery, queueing and retries are the sink's own business.
class TelemetrySink {
public:
    virtual ~TelemetrySink() = default;
    virtual void send(const TelemetryEvent& event, const std::string& installID) = 0;
};

// Sends nothing: used in preview mode and while no usage-analytics client is configured.
class PlaceholderTelemetrySink final : public TelemetrySink {
public:
    void send(const TelemetryEvent&, const std::string&) override {}
};

class Telemetry {
public:
    Telemetry(std::shared_ptr<TelemetryStore> store, std::shared_ptr<TelemetrySink> sink);

    TelemetrySettings settings() const;
    std::string installID() const;
    // The identifier without hyphens, lower-cased; when 8 characters or longer, its first 4, "…"
    // and its last 3.
    std::string installIDShort() const;

    void setConsent(bool granted);

    // Records the event with a new identifier and the current time, then hands it to the sink,
    // outside the lock; does nothing unless the consent is granted at the moment it is recorded.
    void track(std::string name, TelemetryKind kind, std::vector<TelemetryProperty> properties);

    std::vector<TelemetryEvent> recentEvents() const;

    // Sets the consent to denied first, so that no event can be recorded meanwhile, then empties
    // the log. The install identifier is kept.
    void deleteAllDataAndStop();

    // The recent events as plain text, newest first, with local "yyyy-MM-dd HH:mm:ss" times.
    std::string exportLog() const;

    const std::shared_ptr<TelemetryStore>& store() const { return store_; }

private:
    std::shared_ptr<TelemetryStore> store_;
    std::shared_ptr<TelemetrySink> sink_;
};

} // namespace vesk
