#pragma once
// Every text of the import screens, as pure functions of the figures they show, so the wording
// can be checked without building a widget.
#include "app/model/ImportError.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk::ImportTexts {

// "<camera or Unknown camera> — <volume>".
QString sourceLabel(const std::optional<QString>& cameraName, const QString& volumeName);

// The review summary as its two runs: "K of N new" and " selected · S · M already on your drives".
struct Summary {
    QString bold;
    QString rest;
};
Summary reviewSummary(std::int64_t selected, std::int64_t needed, std::int64_t bytes, std::int64_t present);
inline const QString kNoDestinationSummary = QStringLiteral("Select a destination below to see what needs importing.");

// The day header's summary. Without a ticked, mounted library nothing is needed, so the header
// shows the neutral "  ·  N items" rather than calling every file "already on drive".
QString daySummary(std::int64_t total, std::int64_t newCount, std::int64_t bytes, bool neutral);

// Footer
QString importButtonTitle(std::int64_t count);
QString routeLine(bool fast);
inline const QString kNotMounted = QStringLiteral("not mounted — plug in to back up");

// Progress view. `verified` is the run's mode as captured when it started.
QString importingHeadline(std::int64_t total);
QString importingSubtitle(bool verified);
QString progressTitle(bool paused, bool verified);
QString progressDetail(bool paused, const std::optional<QString>& jobDetail, bool verified);
// D = trunc(clamp(fraction, 0, 1) × total); a fraction that is not a number counts as 0.
std::int64_t filesDone(double fraction, std::int64_t total);
QString progressCount(double fraction, std::int64_t total);

// Safe-to-eject view.
struct SafeTexts {
    QString badgeSymbol; // "checkmark" or "exclamationmark.triangle.fill"
    bool warning = false;
    QString caption;
    QString headline;
    QString sentence;   // empty after a cancel or failure
    QString summary;    // the model's summary, only after a cancel or failure
    QString cardLine;   // "✓ C verified" / "✓ C copied"; empty without cards
};
// `cancelled`/`failed` come from the last run's outcome; `modelSummary` is the finished phase's text.
SafeTexts safeTexts(std::int64_t count, std::int64_t libraries, bool verified, bool cancelled, bool failed,
                    const QString& modelSummary);
// One library card's line: "✓ C verified", or "✓ C copied" after a fast copy.
QString safeCardLine(std::int64_t count, bool verified);
// The libraries where files of a finished run failed, one line each: "<name>: N failed — <error>"
// (without the error part when none is known). Empty when none failed.
struct FailedLibrary {
    QString name;
    std::int64_t failed = 0;
    QString error;
};
QString failedLibraries(const std::vector<FailedLibrary>& libraries);

// Camera naming
QString bannerText(std::int64_t files, std::int64_t groups);

// The scanning view's line: "Scanning N files…" once the scan has found files; empty before.
QString scanProgress(const std::optional<int>& found);

// What the import screens say about the import's own error (under the destinations).
QString errorText(const ImportError& error);

} // namespace vesk::ImportTexts
