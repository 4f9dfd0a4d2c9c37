#pragma once
// The home screen's texts and card contents, as pure functions of the figures they show.

#include "core/base/Date.h"
#include "core/records/Destination.h"
#include "core/records/ImportRecords.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::HomeTexts {

// "Good morning" (5 to 11), "Good afternoon" (12 to 16), else "Good evening".
QString greeting(int hour);
// The greeting for the local hour of now.
QString greeting(Date now);

// "12,480 photos and videos, resting across 2 libraries."; with no indexed file
// "1 library · open Calendar ▸ Refresh Index to see your photos".
QString librarySummary(std::int64_t indexedFiles, int libraries);
// "all online", else "N resting offline".
QString offlineDetail(int offline);

// The backup coverage the Protected card shows.
struct Coverage {
    std::int64_t totalFiles = 0;
    std::int64_t atRiskFiles = 0;
};
// The protected share in percent: rounded half away from zero, but never 100 while a file is at
// risk (199 of 200 reads 99, not 100). Within 0…100.
int protectedPercent(std::int64_t total, std::int64_t atRisk);
struct ProtectedCard {
    QString value;                // "74%", or "—" when nothing is indexed
    QString detail;
    std::optional<double> progress; // the protected fraction; none when nothing is indexed
};
// While the index is being built (walked of mounted libraries read so far): no figure. The
// libraries whose walk failed (unread, by name) wait for no walk: once only they are left, the
// card names them instead.
struct IndexBuild {
    int walked = 0;
    int mounted = 0;
    std::vector<QString> unread;
};
// driveAway: a library is unplugged, so plugging in the backup may protect the files at risk;
// with every library plugged in only a backup can. While the index is being built no share is
// claimed: "Building the index — 1 of 3 libraries read"; nor while a mounted library's walk
// failed: "Couldn’t read “Photos” — Calendar ▸ Refresh Index to try again".
ProtectedCard protectedCard(const std::optional<Coverage>& coverage, bool driveAway = true,
                            const std::optional<IndexBuild>& building = std::nullopt);
// The card's tooltip: three paragraphs.
QString protectedHelp();

// The newest import as the Last import card shows it.
struct LastRun {
    std::int64_t sessionID = 0;
    bool verified = false; // the run read its copies back
};
struct LastImportCard {
    QString value;
    QString detail;
};
// Newest session first. Verification is claimed only for a completed session, and for the
// model's own last run only when that run verified. A run that did not end well says how it
// ended (" · cancelled", " · finished with errors", " · files left on the card" …). A failed
// history read is said as such.
LastImportCard lastImportCard(const std::vector<ImportSessionRecord>& sessions, bool historyReadFailed,
                              const std::optional<LastRun>& lastRun, Date now);

// One suggestion card's contents (the action is the screen's).
struct Suggestion {
    QString icon;
    QString title;
    QString subtitle;
    QString actionLabel;
    bool prominent = false;
    bool enabled = true;
    std::optional<QString> disabledNote;
    friend bool operator==(const Suggestion&, const Suggestion&) = default;
};
// One detected card; cameraName is the matched profile's display name.
Suggestion cameraSuggestion(const std::optional<std::string>& cameraName);
// Back up (libraries on several drives; enabled with two of those drives mounted) or add a drive
// (every library on one drive); none while nothing is at risk. Drives are counted distinct, so two
// libraries on one drive are one.
enum class BackupKind { backUp, addDrive };
struct BackupSuggestion {
    BackupKind kind = BackupKind::backUp;
    Suggestion card;
};
std::optional<BackupSuggestion> backupSuggestion(const std::optional<Coverage>& coverage, int drives, int mountedDrives);
Suggestion organiseSuggestion(int mounted);

// "2024" for one year, "2019–2024" for several; plain digits.
QString years(const YearRange& range);

} // namespace vesk::HomeTexts
