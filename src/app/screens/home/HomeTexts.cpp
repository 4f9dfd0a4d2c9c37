/*
 * Turns the model's figures into the home screen's strings and card contents, with no state and no
 * widgets. Each function takes counts, records or optionals and returns text, a ProtectedCard, a
 * LastImportCard, a Suggestion or an optional BackupSuggestion. Numbers go through the format
 * helpers, plain for small counts and grouped for file counts. Output depends only on the
 * arguments, and times only on the now passed in, so the screen can call these on every rebuild.
 */
#include "app/screens/home/HomeTexts.h"

#include "app/design/Format.h"

#include <algorithm>
#include <cmath>

namespace vesk::HomeTexts {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

QString greeting(int hour)
{
    // Hours outside 5 to 16 fall through to evening, including 0 to 4 and any value outside 0 to
    // 23.
    if (hour >= 5 && hour <= 11) return QStringLiteral("Good morning");
    if (hour >= 12 && hour <= 16) return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

QString greeting(Date now) { return greeting(dates::localFields(now).hour); }

QString librarySummary(std::int64_t indexedFiles, int libraries)
{
    // The singular is used only for exactly 1, so 0 reads "0 libraries".
    const QString libraryWord = format::plain(libraries) +
                                (libraries == 1 ? QStringLiteral(" library") : QStringLiteral(" libraries"));
    // Zero or a negative count falls through to the hint pointing at Refresh Index.
    if (indexedFiles > 0)
        return format::grouped(indexedFiles) + QStringLiteral(" photos and videos, resting across ") + libraryWord +
               QLatin1Char('.');
    return libraryWord + QStringLiteral(" \u00B7 open Calendar \u25B8 Refresh Index to see your photos");
}

QString offlineDetail(int offline)
{
    if (offline == 0) return QStringLiteral("all online");
    return format::plain(offline) + QStringLiteral(" resting offline");
}

int protectedPercent(std::int64_t total, std::int64_t atRisk)
{
    // A zero or negative total gives 0 rather than dividing by zero.
    if (total < 1) return 0;
    // atRisk is clamped into 0 to total, so the fraction stays within 0 to 1.
    const std::int64_t risk = std::clamp<std::int64_t>(atRisk, 0, total);
    const double fraction = double(total - risk) / double(total);
    // lround rounds halves away from zero. For example, 3 files with 1 at risk gives 2/3, which is
    // 66.67, which rounds to 67.
    int percent = int(std::lround(fraction * 100.0));
    // A file at risk means the library is not fully protected, whatever the rounding says.
    if (risk >= 1) percent = std::min(percent, 99);
    // The final clamp keeps the result within 0 to 100 whatever the inputs.
    return std::clamp(percent, 0, 100);
}

ProtectedCard protectedCard(const std::optional<Coverage>& coverage, bool driveAway,
                            const std::optional<IndexBuild>& building)
{
    // The failure text wins only once every mounted library is either walked or unread. With
    // walked 2, one unread and mounted 3, 2 + 1 >= 3 gives the failure text. With walked 1 the
    // same case still shows progress.
    if (building && !building->unread.empty() &&
        building->walked + static_cast<int>(building->unread.size()) >= building->mounted) {
        const auto& unread = building->unread;
        const auto quoted = [](const QString& name) { return QStringLiteral("\u201C") + name + QStringLiteral("\u201D"); };
        QString which;
        // One unread library is quoted, two are joined with "and", and three or more are only
        // counted.
        if (unread.size() == 1) which = quoted(unread[0]);
        else if (unread.size() == 2) which = quoted(unread[0]) + QStringLiteral(" and ") + quoted(unread[1]);
        else which = format::plain(static_cast<int>(unread.size())) + QStringLiteral(" libraries");
        return {QStringLiteral("\u2014"),
                QStringLiteral("Couldn\u2019t read ") + which + QStringLiteral(" \u2014 Calendar \u25B8 Refresh Index to try again"),
                std::nullopt};
    }
    // "library read" is used only when exactly one library is mounted; the walked count plays no
    // part in the plural.
    if (building) {
        const QString read = QStringLiteral("Building the index \u2014 %1 of %2 ")
                                 .arg(format::grouped(building->walked), format::grouped(building->mounted));
        return {QStringLiteral("\u2014"),
                read + (building->mounted == 1 ? QStringLiteral("library read") : QStringLiteral("libraries read")),
                std::nullopt};
    }
    // With no coverage or no files there is no share to show, so the value is a dash and progress
    // stays empty.
    if (!coverage || coverage->totalFiles < 1)
        return {QStringLiteral("\u2014"), QStringLiteral("not indexed yet"), std::nullopt};
    const std::int64_t t = coverage->totalFiles;
    const std::int64_t r = coverage->atRiskFiles;
    ProtectedCard card;
    card.value = format::plain(protectedPercent(t, r)) + QLatin1Char('%');
    const QString remedy = driveAway ? QStringLiteral(" photos on one drive \u2014 plug in your backup to protect them.")
                                     : QStringLiteral(" photos on one drive \u2014 back them up to protect them.");
    // For example, r = 1234 with every library plugged in reads "1,234 photos on one drive — back
    // them up to protect them.". Only r = 0 gives the all-backed-up text.
    card.detail = r != 0 ? format::grouped(r) + remedy : QStringLiteral("Everything is backed up across your drives.");
    // Unlike the percent, progress is neither rounded nor capped. 199 of 200 gives 0.995 while the
    // value reads 99%.
    card.progress = double(t - r) / double(t);
    return card;
}

QString protectedHelp()
{
    return QStringLiteral(
        "\u201CProtected\u201D is the share of the files in your libraries that also have a copy on another drive, "
        "so a single drive failure wouldn\u2019t lose them.\n\n"
        "\u201CAt risk\u201D = files that exist on only one drive. A file counts as copied when another drive holds "
        "the same content (by its SHA-256 digest where both files have one), else a file of the same name, size and "
        "capture time to the second (within two seconds on a FAT or exFAT drive, which keeps times in two-second "
        "steps). Counted file by file from the last index (Calendar \u25B8 Refresh Index).\n\n"
        "Files on an offline drive still count: an unplugged backup keeps protecting what it holds, and a file that "
        "lives only on an unplugged drive is at risk.");
}

LastImportCard lastImportCard(const std::vector<ImportSessionRecord>& sessions, bool historyReadFailed,
                              const std::optional<LastRun>& lastRun, Date now)
{
    // The history-read failure is reported only when no session is available; any sessions present
    // are shown as usual.
    if (sessions.empty()) {
        if (historyReadFailed) return {QStringLiteral("\u2014"), QStringLiteral("couldn\u2019t read the import history")};
        return {QStringLiteral("Never"), QStringLiteral("no imports yet")};
    }
    const ImportSessionRecord& newest = sessions.front();
    bool verified = newest.status == "completed";
    // verified starts from the status. The model's last run can only lower it, and only when its
    // session id matches the newest record.
    if (lastRun && lastRun->sessionID == newest.id) verified = verified && lastRun->verified;
    LastImportCard card;
    card.value = format::relativeTime(newest.startedAt, now);
    // For example, a verified completed session with no camera id and 40 files reads "Unknown
    // camera · 40 files copied" or "… verified" depending on verified.
    card.detail = (newest.cameraID ? qs(*newest.cameraID) : QStringLiteral("Unknown camera")) +
                  QStringLiteral(" \u00B7 ") + format::plain(newest.fileCount) +
                  (verified ? QStringLiteral(" files verified") : QStringLiteral(" files copied"));
    // How the run ended, as History marks it: a count alone reads as a run that went well.
    QString ending;
    // A completed run gains an ending only if any file stayed on the card, was left out, was not
    // copied or went unchecked. Any status not listed here reads as finished with errors.
    if (newest.status == "completed") {
        if (newest.staysOnCard > 0 || newest.leftOut > 0 || newest.notCopied > 0 || newest.unchecked > 0)
            ending = QStringLiteral("files left on the card");
    } else if (newest.status == "cancelled") {
        ending = QStringLiteral("cancelled");
    } else if (newest.status == "interrupted") {
        ending = QStringLiteral("interrupted");
    } else if (newest.status == "running") {
        ending = QStringLiteral("running");
    } else {
        ending = QStringLiteral("finished with errors");
    }
    // An empty ending adds nothing, so a clean completed run ends at the file count.
    if (!ending.isEmpty()) card.detail += QStringLiteral(" \u00B7 ") + ending;
    return card;
}

Suggestion cameraSuggestion(const std::optional<std::string>& cameraName)
{
    Suggestion s;
    s.icon = QStringLiteral("camera");
    s.title = (cameraName ? qs(*cameraName) : QStringLiteral("Unknown camera")) + QStringLiteral(" card detected");
    s.subtitle = QStringLiteral("Import its photos and videos to your drives.");
    s.actionLabel = QStringLiteral("Import");
    // Camera cards are the only suggestions this file marks prominent.
    s.prominent = true;
    return s;
}

std::optional<BackupSuggestion> backupSuggestion(const std::optional<Coverage>& coverage, int drives, int mountedDrives)
{
    // The suggestion is absent with no coverage or nothing at risk.
    if (!coverage || coverage->atRiskFiles < 1) return std::nullopt;
    const QString risk = format::grouped(coverage->atRiskFiles);
    BackupSuggestion b;
    // More than one distinct drive means a copy can be made between them. The card is enabled only
    // with two of them mounted, so 2 drives with 1 mounted shows it disabled, with the note.
    if (drives > 1) {
        b.kind = BackupKind::backUp;
        b.card.icon = QStringLiteral("shield.lefthalf.filled");
        b.card.title = risk + QStringLiteral(" photos are on only one drive");
        b.card.subtitle = QStringLiteral("Copy them to another drive for safety.");
        b.card.actionLabel = QStringLiteral("Back up");
        b.card.enabled = mountedDrives >= 2;
        if (!b.card.enabled) b.card.disabledNote = QStringLiteral("Plug in your backup drive to continue");
    } else {
        // With every library on one drive, the suggestion is always enabled and offers a second
        // drive instead.
        b.kind = BackupKind::addDrive;
        b.card.icon = QStringLiteral("externaldrive.badge.plus");
        b.card.title = risk + QStringLiteral(" photos are on a single drive");
        b.card.subtitle = QStringLiteral("Add a second drive to keep a backup copy.");
        b.card.actionLabel = QStringLiteral("Add drive");
        b.card.enabled = true;
    }
    return b;
}

Suggestion organiseSuggestion(int mounted)
{
    Suggestion s;
    s.icon = QStringLiteral("folder.badge.gearshape");
    s.title = QStringLiteral("Organise an existing folder");
    s.subtitle = QStringLiteral("Fold a messy folder of photos into your library\u2019s layout.");
    s.actionLabel = QStringLiteral("Organise");
    // With no library mounted the card stays visible but disabled, with a note saying why.
    s.enabled = mounted >= 1;
    if (!s.enabled) s.disabledNote = QStringLiteral("Plug in a library drive to continue");
    return s;
}

QString years(const YearRange& range)
{
    // Equal first and last years give a single year and no dash.
    if (range.first == range.last) return format::plain(range.first);
    return format::plain(range.first) + QStringLiteral("\u2013") + format::plain(range.last);
}

} // namespace vesk::HomeTexts
