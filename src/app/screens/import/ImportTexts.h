#pragma once
// Every text of the import screens, as pure functions of the figures they show, so the wording
// can be checked without building a widget.
#include "app/model/ImportError.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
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
// The import's road; it ends at "keep the card" when the scan found files that stay on the card.
QString routeLine(bool fast, bool filesStayOnCard = false);
inline const QString kNotMounted = QStringLiteral("not mounted — plug in to back up");

// Progress view. `verified` is the run's mode as captured when it started.
QString importingHeadline(std::int64_t total);
QString importingSubtitle(bool verified);
QString progressTitle(bool paused, bool verified);
QString progressDetail(bool paused, const std::optional<QString>& jobDetail, bool verified);
// D = trunc(clamp(fraction, 0, 1) × total); a fraction that is not a number counts as 0.
std::int64_t filesDone(double fraction, std::int64_t total);
QString progressCount(double fraction, std::int64_t total);
// While the copies on a drive that publishes over reservations are read back by name at a
// folder's end: the title, and the files checked of those to check.
QString readBackTitle();
QString readBackCount(std::int64_t checked, std::int64_t toCheck);
// Once the files brought in are done, while the run reads those the review took for already on
// the libraries to prove them there.
QString provingTitle();

// Safe-to-eject view. The card is called safe only after a complete run that left no file on the
// card alone; files that stay keep the run's landfall but say to keep the card, and name them.
struct SafeTexts {
    QString badgeSymbol; // "checkmark" or "exclamationmark.triangle.fill"
    bool warning = false;
    QString caption;
    QString headline;
    QString sentence;    // empty after a cancel or failure
    QString summary;     // the model's summary, only after a cancel or failure
    QString staysOnCard; // "12 files stay only on this card: CR2 ×10, INSP ×2"; empty when none do
    QString cardLine;    // "✓ C verified" / "✓ C copied"; empty without cards
    bool cards = false;  // one card per library (a complete run); otherwise one line per library
};
// `cancelled`/`failed` come from the last run's outcome; `modelSummary` is the finished phase's text;
// `staysOnCard` is the line naming the files left on the card alone (empty when none are).
// `sidecars` copied with the files are named apart in the headline, never counted as photos:
// "C photos and 1 sidecar have made landfall.", "1 sidecar has made landfall." when it was all.
// `cancelledAtEnd`: the run was cancelled only once every library held all of it and nothing had
// failed, so the view says what it did, and that the cancel came after its last file.
SafeTexts safeTexts(std::int64_t count, std::int64_t libraries, bool verified, bool cancelled, bool failed,
                    const QString& modelSummary, const QString& staysOnCard = {}, std::int64_t sidecars = 0,
                    bool cancelledAtEnd = false);
// "C photos have made landfall.", with the sidecars named apart.
QString landfallHeadline(std::int64_t count, std::int64_t sidecars);
// One library card's line: "✓ C verified", or "✓ C copied" after a fast copy: every file and
// sidecar of the run the library holds.
QString safeCardLine(std::int64_t count, bool verified);
// After a run that was not complete, one line per library of it:
// "<name>: complete · C verified", "<name>: failed · C verified, F failed — <error>" (no error part
// when none is known), "<name>: incomplete · C verified, M not copied, U not checked" (each part
// only when its count is not 0: the files it was to check and did not are not called not copied);
// "copied" after a fast copy.
// A ticked library that was not plugged in: "<name>: not plugged in — no copy made there".
struct LibraryResult {
    QString name;
    std::int64_t held = 0;    // the run's files it holds
    std::int64_t failed = 0;  // files and sidecars that failed there
    std::int64_t missing = 0; // files and sidecars of the run it does not hold, failed ones included
    QString error;
    bool offline = false;     // ticked but not plugged in: the run made no copy there
    // Of missing: those the run did not check (to prove there, or copies not read back).
    std::int64_t unchecked = 0;
};
// The copies the run wrote beside a different file under a free name, named by the finished view:
// "Copied under a new name beside a different file: A (2).JPG, B (2).JPG", at most five names and
// then " and N more"; empty when there are none.
QString renamedLine(const std::vector<std::string>& names);
// What the finished view says of a ticked library that was not plugged in.
QString notPluggedIn();
QString libraryLine(const LibraryResult& library, bool verified);
// The library holds every file of the run: its line says so, not a problem.
bool libraryComplete(const LibraryResult& library);
// The lines of the libraries, one under the other.
QString libraryLines(const std::vector<LibraryResult>& libraries, bool verified);

// Camera naming
QString bannerText(std::int64_t files, std::int64_t groups);

// The review's warning about the files that would stay on the card alone: the line naming the new
// files left unticked (leftOutLine), then the line naming the files no import takes (line) and
// what to do about them, each as StaysOnCard words it. Empty when none stay.
QString reviewStaysOnCard(const QString& line, const QString& leftOutLine = {});

// The scanning view's line: "Scanning N files…" once the scan has found files; empty before.
QString scanProgress(const std::optional<int>& found);

// What the import screens say about the import's own error (under the destinations).
QString errorText(const ImportError& error);

} // namespace vesk::ImportTexts
