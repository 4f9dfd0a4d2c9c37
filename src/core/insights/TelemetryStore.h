#pragma once
// The locked owner of the usage-statistics files in one folder: "telemetry.json" (consent and
// install identifier, pretty with sorted keys) and "telemetry-log.json" (the events of the last
// 7 days, at most 200, a compact JSON array). Both are written atomically; failures are ignored
// and the in-memory state is kept.

#include "core/base/Date.h"
#include "core/insights/TelemetryRecords.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

class TelemetryStore {
public:
    static constexpr std::chrono::seconds retention{604800}; // 7 days
    static constexpr std::size_t maxEvents = 200;

    // The support folder.
    static std::filesystem::path defaultDirectory();

    // Loads both files and writes the settings back at once, so a missing, incomplete or
    // undecodable settings file is replaced by the settings in use (undecodable files are kept
    // aside first). The event log is not written here.
    explicit TelemetryStore(std::filesystem::path directory = defaultDirectory(),
                            const Clock& clock = SystemClock::shared());
    TelemetryStore(const TelemetryStore&) = delete;
    TelemetryStore& operator=(const TelemetryStore&) = delete;

    TelemetrySettings currentSettings() const;
    void setConsent(TelemetrySettings::Consent consent);

    // Adds the event, drops events older than 7 days and then the oldest beyond 200, and rewrites
    // the log file.
    void append(TelemetryEvent event);
    // append() only while the consent is granted, decided in the same hold of the lock; returns
    // the install identifier when the event was recorded.
    std::optional<std::string> appendIfEnabled(TelemetryEvent event);

    // The events of the last 7 days (one exactly 7 days old included), newest first; equal
    // timestamps keep their stored order.
    std::vector<TelemetryEvent> recentEvents() const;
    // Empties the list and writes "[]" to the log file.
    void clearLog();

    const std::filesystem::path& settingsURL() const { return settingsURL_; }
    const std::filesystem::path& logURL() const { return logURL_; }
    const Clock& clock() const { return clock_; }

private:
    void persistSettings();        // lock held
    void appendLocked(TelemetryEvent event);
    void persistLog();             // lock held

    mutable std::mutex lock_;
    TelemetrySettings settings_;
    std::vector<TelemetryEvent> events_;
    std::filesystem::path settingsURL_;
    std::filesystem::path logURL_;
    const Clock& clock_;
};

} // namespace vesk
