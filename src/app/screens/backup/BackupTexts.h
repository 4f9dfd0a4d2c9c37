#pragma once
// The back-up screen's texts, as pure functions of the figures they show.
#include "core/records/MirrorPlan.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::BackupTexts {

// One target row's status, in precedence order.
enum class RowStatus { writing, notMounted, needsMore, sameDrive, ready };
struct RowState {
    bool running = false;
    bool mounted = true;
    std::optional<std::int64_t> bytesToCopy;    // from the row's plan entry, when there is one
    std::optional<std::int64_t> availableBytes;
    bool sameDriveAsSource = false;             // a copy there is no backup
};
RowStatus rowStatus(const RowState& row);
// "writing…", "not mounted", "needs 1 byte more", "same drive as the source", "ready".
QString rowStatusText(const RowState& row);

// "1,234 files · 2.5 GB to copy"
QString summary(std::int64_t files, std::int64_t bytes);
// "Across 1 backup drive · only what’s missing" (distinct drives other than the source's), or the
// out-of-space line when not everything fits.
QString fitLine(bool allFit, std::int64_t backupDrives);
// "Back up 2.5 GB"
QString backUpButton(std::int64_t bytes);
// "3 files to check" ("1 file to check"): the headline when nothing is to copy but same-size files
// on the backups still have to be compared.
QString checkSummary(std::int64_t files);
// What those files are and what the backup does with them.
QString checkLine(std::int64_t files);
// "Back up": the button when the run only compares.
QString checkButton();
// "Finish layout change": offered when the source or a target is still in an earlier layout.
QString finishLayoutButton();
// The running title: paused text, else the status, else "Copying & verifying to N drive(s)…" for a
// verifying run and "Copying to N drive(s)…" for a fast one (N distinct drives written to).
QString runningTitle(bool paused, const std::string& status, std::int64_t drives, bool verifying);
// The sha-256 badge shows only while the running backup verifies.
inline bool showsVerifyBadge(bool verifying) { return verifying; }

// What stands in the progress area when nothing is running and nothing is to copy.
enum class PlanKind { none, computing, ready, failed, sourceNotMounted };
struct IdleState {
    PlanKind plan = PlanKind::none;
    std::string planError;
    std::int64_t selectedTargets = 0;               // chosen and mounted
    std::vector<std::string> unmountedTargets{};    // chosen but not mounted, by name
    std::vector<std::string> sameDriveTargets{};    // selected ones on the source's own drive, by name
    std::vector<std::string> conflicts{};           // "<relative path> on “<target>”": another file at its path
};
// "In sync — …" only for a ready plan whose every chosen target is mounted and on another drive
// than the source and holds no conflict; otherwise what holds the plan back: what to plug in, the
// same-drive note, the conflicts, or why there is no plan.
QString idleLine(const IdleState& state);
// "Plug in “Backup B” to mirror this library to it." (names joined with "," and "and"; "them"
// for several).
QString plugInLine(const std::vector<std::string>& names);
// "“Twin” is on the source’s drive — a copy there is no backup." ("are" for several): in place
// of "In sync", and of the drive count when no chosen target is on another drive.
QString sameDriveLine(const std::vector<std::string>& names);
// "Not in sync — another file stands at the path of 2 source files, and a backup never
// overwrites it: DCIM/A.JPG on “B”, DCIM/C.JPG on “B”" (the first three named, then "and N more").
QString conflictLine(const std::vector<std::string>& conflicts);
// Whether the idle line is the in-sync confirmation (drawn with the check mark).
bool isInSync(const IdleState& state);

// How the last run ended, as the screen keeps saying until the next run or another choice.
enum class OutcomeKind { complete, cancelled, errors, conflicts };
// "Backup complete · Mirrored …", the cancelled summary as it stands ("Cancelled — Mirrored …"),
// "Backup finished with errors · Mirrored …, 2 FAILED", or, when another file kept a source file
// from being copied, "Backup finished with conflicts · Mirrored …, 1 conflict"; then
// " · in conflict: <path> on “<target>”, …" (the first three named, then "and N more").
QString outcomeLine(OutcomeKind kind, const std::string& summary, const std::vector<std::string>& conflicts = {});

// Why there is no plan or the backup did not start or failed: "Choose an available source
// library.", a folder inside another, or the system's own text ("unknown error" when it gave none).
QString problem(const MirrorProblem& problem);

} // namespace vesk::BackupTexts
