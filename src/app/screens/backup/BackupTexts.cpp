/*
 * Builds the back-up screen's strings from plain figures and small state structs, holding no state
 * of its own. rowStatus ranks a target row's condition and rowStatusText turns that rank into
 * words. idleLine first asks isInSync, then works through the plan kind, unmounted targets,
 * same-drive targets and conflicts, handing each case to plugInLine, sameDriveLine or
 * conflictLine. namedConflicts shortens the conflict lists that both conflictLine and outcomeLine
 * show. Counts and sizes go through the format helpers, and singular or plural wording is chosen
 * by comparing a count with 1.
 */
#include "app/screens/backup/BackupTexts.h"

#include "app/design/Format.h"

namespace vesk::BackupTexts {

namespace {
// Only exactly 1 is singular, so 0 reads "drives".
QString drivesWord(std::int64_t n) { return n == 1 ? QStringLiteral("drive") : QStringLiteral("drives"); }
} // namespace

RowStatus rowStatus(const RowState& row)
{
    // The order sets precedence: a running row reads as writing even when it is short of space,
    // while a running row that is not mounted reads as not mounted. needsMore needs both figures,
    // so a missing one skips it; bytesToCopy 1000 with 400 available gives needsMore.
    if (row.running && row.mounted) return RowStatus::writing;
    if (!row.mounted) return RowStatus::notMounted;
    if (row.bytesToCopy && row.availableBytes && *row.availableBytes < *row.bytesToCopy) return RowStatus::needsMore;
    if (row.sameDriveAsSource) return RowStatus::sameDrive;
    return RowStatus::ready;
}

QString rowStatusText(const RowState& row)
{
    switch (rowStatus(row)) {
    case RowStatus::writing: return QStringLiteral("writing\u2026");
    case RowStatus::notMounted: return QStringLiteral("not mounted");
    case RowStatus::needsMore:
        // The dereferences hold because rowStatus returns needsMore only when both values exist
        // and available is smaller, so the difference is positive: 1000 − 400 shows 600 bytes.
        return QStringLiteral("needs ") + format::bytes(*row.bytesToCopy - *row.availableBytes) + QStringLiteral(" more");
    case RowStatus::sameDrive: return QStringLiteral("same drive as the source");
    // ready leaves the switch so that it names every enumerator and the text after it also covers
    // any value outside them.
    case RowStatus::ready: break;
    }
    return QStringLiteral("ready");
}

QString summary(std::int64_t files, std::int64_t bytes)
{
    return format::grouped(files) + QStringLiteral(" files \u00B7 ") + format::bytes(bytes) + QStringLiteral(" to copy");
}

QString fitLine(bool allFit, std::int64_t backupDrives)
{
    // When something does not fit, the drive count is left out.
    if (!allFit) return QStringLiteral("A backup drive is out of space \u2014 see the flag above");
    return QStringLiteral("Across ") + format::plain(backupDrives) + QStringLiteral(" backup ") + drivesWord(backupDrives) +
           QStringLiteral(" \u00B7 only what\u2019s missing");
}

QString backUpButton(std::int64_t bytes) { return QStringLiteral("Back up ") + format::bytes(bytes); }

QString checkSummary(std::int64_t files)
{
    return format::grouped(files) + (files == 1 ? QStringLiteral(" file to check") : QStringLiteral(" files to check"));
}

QString checkLine(std::int64_t files)
{
    // The singular text spells out "1" itself instead of passing it through the grouping format.
    return files == 1 ? QStringLiteral("1 file on a backup has the size of its source but its content is not compared "
                                       "yet \u2014 the backup reads it once to tell.")
                      : format::grouped(files) +
                            QStringLiteral(" files on the backups have the size of their source but their content is not "
                                           "compared yet \u2014 the backup reads them once to tell.");
}

QString checkButton() { return QStringLiteral("Back up"); }

QString finishLayoutButton() { return QStringLiteral("Finish layout change"); }

QString runningTitle(bool paused, const std::string& status, std::int64_t drives, bool verifying)
{
    // Paused outranks a status text, and a non-empty status outranks the drive count.
    if (paused) return QStringLiteral("Paused \u2014 resume when you\u2019re ready");
    if (!status.empty()) return QString::fromStdString(status);
    return (verifying ? QStringLiteral("Copying & verifying to ") : QStringLiteral("Copying to ")) +
           format::plain(drives) + QLatin1Char(' ') + drivesWord(drives) + QStringLiteral("\u2026");
}

bool isInSync(const IdleState& state)
{
    // Requiring selectedTargets above 0 keeps a ready plan with no chosen, mounted target from
    // reading as in sync.
    return state.plan == PlanKind::ready && state.selectedTargets > 0 && state.unmountedTargets.empty() &&
           state.sameDriveTargets.empty() && state.conflicts.empty();
}

QString plugInLine(const std::vector<std::string>& names)
{
    return QStringLiteral("Plug in ") + format::quotedNames(names) + QStringLiteral(" to mirror this library to ") +
           (names.size() == 1 ? QStringLiteral("it.") : QStringLiteral("them."));
}

QString sameDriveLine(const std::vector<std::string>& names)
{
    return format::quotedNames(names) + (names.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
           QStringLiteral(" on the source\u2019s drive \u2014 a copy there is no backup.");
}

namespace {
// The first three conflicts, then "and N more".
QString namedConflicts(const std::vector<std::string>& conflicts)
{
    const auto n = static_cast<std::int64_t>(conflicts.size());
    QString text;
    constexpr std::int64_t named = 3;
    // With five conflicts this gives the first three joined by ", " and then " and 2 more"; with
    // none it gives an empty string.
    for (std::int64_t i = 0; i < n && i < named; ++i)
        text += (i > 0 ? QStringLiteral(", ") : QString()) + QString::fromStdString(conflicts[static_cast<std::size_t>(i)]);
    if (n > named) text += QStringLiteral(" and ") + format::plain(n - named) + QStringLiteral(" more");
    return text;
}
} // namespace

QString conflictLine(const std::vector<std::string>& conflicts)
{
    const auto n = static_cast<std::int64_t>(conflicts.size());
    // n counts every conflict, although namedConflicts names at most three of them.
    return QStringLiteral("Not in sync \u2014 another file stands at the path of ") + format::plain(n) +
           (n == 1 ? QStringLiteral(" source file") : QStringLiteral(" source files")) +
           QStringLiteral(", and a backup never overwrites it: ") + namedConflicts(conflicts);
}

QString idleLine(const IdleState& state)
{
    if (isInSync(state))
        return QStringLiteral("In sync \u2014 everything here is already on ") +
               (state.selectedTargets == 1 ? QStringLiteral("the backup") : QStringLiteral("every backup")) +
               QStringLiteral(".");
    // Plan kinds that have their own text return here, before any target list is checked. ready
    // and none fall through.
    switch (state.plan) {
    case PlanKind::computing: return QStringLiteral("Checking what\u2019s missing\u2026");
    case PlanKind::sourceNotMounted: return QStringLiteral("Plug in the source library to plan a backup.");
    case PlanKind::failed: return QString::fromStdString(state.planError);
    case PlanKind::ready:
    case PlanKind::none: break;
    }
    // Unmounted targets are reported for both plans that fall through, none included. The
    // same-drive and conflict lines below need a ready plan.
    if (!state.unmountedTargets.empty()) return plugInLine(state.unmountedTargets);
    if (state.plan == PlanKind::ready && !state.sameDriveTargets.empty()) return sameDriveLine(state.sameDriveTargets);
    if (state.plan == PlanKind::ready && !state.conflicts.empty()) return conflictLine(state.conflicts);
    // Reached when no plan exists and no target is unmounted, or when a ready plan has no selected
    // target and nothing else to report.
    return QStringLiteral("Plug in a backup drive and add it above to mirror this library to it.");
}

QString outcomeLine(OutcomeKind kind, const std::string& summary, const std::vector<std::string>& conflicts)
{
    QString text = QString::fromStdString(summary);
    // The conflict suffix joins the summary before any prefix is added, so it ends the line for
    // every kind. cancelled adds no prefix.
    if (!conflicts.empty()) text += QStringLiteral(" \u00B7 in conflict: ") + namedConflicts(conflicts);
    switch (kind) {
    case OutcomeKind::complete: return QStringLiteral("Backup complete \u00B7 ") + text;
    case OutcomeKind::cancelled: return text;
    case OutcomeKind::errors: return QStringLiteral("Backup finished with errors \u00B7 ") + text;
    case OutcomeKind::conflicts: return QStringLiteral("Backup finished with conflicts \u00B7 ") + text;
    }
    return text;
}

QString problem(const MirrorProblem& problem)
{
    // Wraps a path in curly double quotes.
    const auto quoted = [](const std::string& path) { return QStringLiteral("\u201C%1\u201D").arg(QString::fromStdString(path)); };
    using Kind = MirrorProblem::Kind;
    switch (problem.kind) {
    case Kind::noSource: return QStringLiteral("Choose an available source library.");
    case Kind::noTarget: return QStringLiteral("Choose at least one available target.");
    case Kind::targetInsideSource:
        return quoted(problem.path) + QStringLiteral(" lies inside ") + quoted(problem.holder) +
               QStringLiteral(": a backup cannot be written into its own library.");
    case Kind::sourceInsideTarget:
        return quoted(problem.path) + QStringLiteral(" lies inside ") + quoted(problem.holder) +
               QStringLiteral(": a backup target cannot hold its own source.");
    case Kind::layoutBehind:
        return format::quotedNames(problem.libraries) +
               (problem.libraries.size() == 1
                    ? QStringLiteral(" is still in an earlier folder layout, so a backup would build a second folder "
                                     "tree. Finish its layout change first.")
                    : QStringLiteral(" are still in an earlier folder layout, so a backup would build a second folder "
                                     "tree. Finish their layout change first."));
    // These kinds, and any value not listed, show the problem's own detail, or "unknown error"
    // when that detail is empty.
    case Kind::blocked:
    case Kind::writesRefused:
    case Kind::failed: break;
    }
    return problem.detail.empty() ? QStringLiteral("unknown error") : QString::fromStdString(problem.detail);
}

} // namespace vesk::BackupTexts
