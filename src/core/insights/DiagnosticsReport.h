#pragma once
// The plain-text diagnostics report: environment, install identifier, the last backup, the
// redacted breadcrumbs of the last 48 hours and the usage events of the last 7 days. A value
// built afresh by its callers; it reads no file and keeps nothing.

#include "core/base/Date.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/TelemetryRecords.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

struct DiagnosticsReport {
    struct LastBackup {
        std::int64_t fileCount = 0;
        std::int64_t destinationCount = 0;
        std::int64_t durationSeconds = 0;
        bool verified = true; // false when the read-back was skipped (fast copy)
        bool import = false;  // the run was an import of a card, not a backup of a library
        friend bool operator==(const LastBackup&, const LastBackup&) = default;
    };

    std::string installID;                        // the full identifier
    std::optional<LastBackup> lastBackup;
    std::vector<DiagnosticsLog::Entry> breadcrumbs; // oldest first
    std::vector<TelemetryEvent> events;           // newest first

    // The whole report; every line ends with a line feed. Times are local.
    std::string render(const Clock& clock = SystemClock::shared(),
                       const DeviceEnvironment& environment = DeviceEnvironment::system()) const;

    // "HH:mm:ss text" of the last `limit` breadcrumbs, oldest of them first.
    std::vector<std::string> previewLines(std::size_t limit) const;
};

} // namespace vesk
