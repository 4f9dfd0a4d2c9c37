// The back-up screen's texts: row status precedence, the plan summary, the running title and
// what the idle area says with and without a plan.
#include "app/screens/backup/BackupTexts.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

using namespace BackupTexts;

// Each case names the single status text one row gets. Reading the RowState fields by position,
// the cases show this order: a false second flag always gives "not mounted", even when the first
// flag is true. Otherwise a true first flag gives "writing…", even when the third value exceeds
// the fourth. Otherwise a third value above the fourth gives the shortfall. Otherwise a true fifth
// field gives the same-drive text. Anything else is "ready".
TEST(BackupTexts, RowStatusPrecedence)
{
    struct Case {
        RowState row;
        QString text;
    };
    // Sizes left empty behave like a fit. The last case shows this, since it reads "ready" rather
    // than a shortfall.
    const std::vector<Case> cases = {
        {{true, true, 100, 10}, QString("writing\u2026")},
        {{true, false, {}, {}}, "not mounted"},
        {{false, false, 100, 10}, "not mounted"},
        {{false, true, 101, 100}, "needs 1 byte more"},
        {{false, true, 101, 100, true}, "needs 1 byte more"},
        {{false, false, {}, {}, true}, "not mounted"},
        {{true, true, {}, {}, true}, QString("writing\u2026")},
        {{false, true, 100, 100, true}, "same drive as the source"},
        {{false, true, 100, 100}, "ready"},
        {{false, true, {}, {}}, "ready"},
    };
    // A table with one loop keeps the precedence readable as data. Each mismatch reports its own
    // row.
    for (const auto& c : cases) EXPECT_EQ(rowStatusText(c.row), c.text);
}

TEST(BackupTexts, PlanFiguresAndRunningTitle)
{
    // The file count is grouped with commas, and bytes use decimal units: 2,500,000,000 bytes
    // gives 2.5 GB.
    EXPECT_EQ(summary(1234, 2'500'000'000), QString("1,234 files \u00B7 2.5 GB to copy"));
    // The flag picks between the drive-count sentence and the out-of-space sentence. Only the
    // count decides "drive" or "drives".
    EXPECT_EQ(fitLine(true, 1), QString("Across 1 backup drive \u00B7 only what\u2019s missing"));
    EXPECT_EQ(fitLine(true, 2), QString("Across 2 backup drives \u00B7 only what\u2019s missing"));
    EXPECT_EQ(fitLine(false, 1), QString("A backup drive is out of space \u2014 see the flag above"));
    EXPECT_EQ(backUpButton(2'500'000'000), "Back up 2.5 GB");
    // Same-size files whose content is still to compare.
    EXPECT_EQ(checkSummary(1), "1 file to check");
    EXPECT_EQ(checkSummary(1234), "1,234 files to check");
    // The count also switches the whole wording, from "a backup … its … it" to "the backups …
    // their … them".
    EXPECT_EQ(checkLine(1), QString("1 file on a backup has the size of its source but its content is not compared yet "
                                    "\u2014 the backup reads it once to tell."));
    EXPECT_EQ(checkLine(2), QString("2 files on the backups have the size of their source but their content is not "
                                    "compared yet \u2014 the backup reads them once to tell."));
    EXPECT_EQ(checkButton(), "Back up");

    // Pausing outranks any label.
    EXPECT_EQ(runningTitle(true, "Mirroring", 2, true), QString("Paused \u2014 resume when you\u2019re ready"));
    // A non-empty label is shown as it stands.
    EXPECT_EQ(runningTitle(false, "Mirroring", 2, true), "Mirroring");
    // Only an empty label builds the title from the drive count and the verify flag. Here the flag
    // adds "& verifying" and 2 gives "drives".
    EXPECT_EQ(runningTitle(false, "", 2, true), QString("Copying & verifying to 2 drives\u2026"));
    EXPECT_EQ(runningTitle(false, "", 1, false), QString("Copying to 1 drive\u2026"));
    EXPECT_FALSE(showsVerifyBadge(false));
}

// A plan counts as in sync only when its kind is ready and its count is above zero. Any list of
// missing, same-drive or conflicting entries also rules it out.
TEST(BackupTexts, InSyncOnlyForAReadyPlanWithATarget)
{
    EXPECT_EQ(idleLine({PlanKind::ready, "", 1}), QString("In sync \u2014 everything here is already on the backup."));
    EXPECT_EQ(idleLine({PlanKind::ready, "", 2}), QString("In sync \u2014 everything here is already on every backup."));
    EXPECT_FALSE(isInSync({PlanKind::ready, "", 0}));
    EXPECT_FALSE(isInSync({PlanKind::computing, "", 1}));
    EXPECT_EQ(idleLine({PlanKind::computing, "", 1}), QString("Checking what\u2019s missing\u2026"));
    EXPECT_EQ(idleLine({PlanKind::sourceNotMounted, "", 1}), "Plug in the source library to plan a backup.");
    // A failed plan shows its own message unchanged.
    EXPECT_EQ(idleLine({PlanKind::failed, "The source folder could not be read.", 1}), "The source folder could not be read.");
    EXPECT_EQ(idleLine({PlanKind::none, "", 0}), "Plug in a backup drive and add it above to mirror this library to it.");

    // Every chosen target must be mounted and on another drive: otherwise the line says what
    // to plug in, or that a copy on the source's drive is no backup.
    struct Case {
        // Fields are filled by position. After the kind, text and count come the targets to plug
        // in, the targets on the source's drive, and the conflicting paths.
        IdleState state;
        QString line;
    } cases[] = {
        {{PlanKind::ready, "", 1, {"Backup B"}, {}}, QString("Plug in “Backup B” to mirror this library to it.")},
        {{PlanKind::none, "", 0, {"A", "B", "C"}, {}},
         QString("Plug in “A”, “B” and “C” to mirror this library to them.")},
        {{PlanKind::ready, "", 1, {}, {"Twin"}},
         QString("“Twin” is on the source’s drive — a copy there is no backup.")},
        {{PlanKind::ready, "", 3, {}, {"A", "B"}},
         QString("“A” and “B” are on the source’s drive — a copy there is no backup.")},
        {{PlanKind::sourceNotMounted, "", 1, {"B"}, {}}, "Plug in the source library to plan a backup."},
        // Another file at a source file's path: the mirror leaves it, so that file has no copy.
        {{PlanKind::ready, "", 1, {}, {}, {"DCIM/A.JPG on “B”"}},
         QString("Not in sync — another file stands at the path of 1 source file, and a backup never overwrites "
                 "it: DCIM/A.JPG on “B”")},
        {{PlanKind::ready, "", 1, {}, {}, {"1.JPG on “B”", "2.JPG on “B”", "3.JPG on “B”", "4.JPG on “B”", "5.JPG on “B”"}},
         QString("Not in sync — another file stands at the path of 5 source files, and a backup never overwrites "
                 "it: 1.JPG on “B”, 2.JPG on “B”, 3.JPG on “B” and 2 more")},
    };
    // Every case here must also report not in sync, so the line and the sync test agree.
    for (const auto& c : cases) {
        // The streamed line names the failing case in the test output.
        EXPECT_FALSE(isInSync(c.state)) << c.line.toStdString();
        EXPECT_EQ(idleLine(c.state), c.line);
    }
}

// How a run ended, with the conflicts it left named after the summary.
TEST(BackupTexts, OutcomeLineNamesTheConflicts)
{
    // Shared by both conflict cases. The last one rebuilds the expected text from it, so the
    // summary is shown to pass through unchanged.
    const std::string summary = "Mirrored 0 files (0 bytes), 0 already present, 1 conflict";
    // The kind picks the prefix. The summary follows after a middle dot.
    EXPECT_EQ(outcomeLine(OutcomeKind::complete, "Mirrored 2 files (2 kB), 0 already present"),
              QString("Backup complete \u00B7 Mirrored 2 files (2 kB), 0 already present"));
    EXPECT_EQ(outcomeLine(OutcomeKind::conflicts, summary, {"DCIM/A.JPG on \u201CB\u201D"}),
              QString("Backup finished with conflicts \u00B7 Mirrored 0 files (0 bytes), 0 already present, 1 conflict "
                      "\u00B7 in conflict: DCIM/A.JPG on \u201CB\u201D"));
    // As with the idle line, at most three conflicts are named. The rest is counted: 4 − 3 gives
    // "and 1 more".
    EXPECT_EQ(outcomeLine(OutcomeKind::conflicts, summary, {"1.JPG on B", "2.JPG on B", "3.JPG on B", "4.JPG on B"}),
              QString("Backup finished with conflicts \u00B7 ") + QString::fromStdString(summary) +
                  " \u00B7 in conflict: 1.JPG on B, 2.JPG on B, 3.JPG on B and 1 more");
}

// Why a backup has no plan or did not start: fixed sentences, the nested folders named in
// quotes, and the system's own text as it stands.
TEST(BackupTexts, ProblemSentences)
{
    using Kind = MirrorProblem::Kind;
    struct Case {
        // Fields are filled by position: the kind, the system text, two paths, and then a list of
        // names.
        MirrorProblem problem;
        QString text;
    };
    // Fixed kinds ignore the other fields. The nesting kinds quote the inner path first and the
    // outer path second.
    const std::vector<Case> cases = {
        {{Kind::noSource}, "Choose an available source library."},
        {{Kind::noTarget}, "Choose at least one available target."},
        {{Kind::targetInsideSource, {}, "/m/lib/inner", "/m/lib"},
         QString("\u201C/m/lib/inner\u201D lies inside \u201C/m/lib\u201D: a backup cannot be written into its own library.")},
        {{Kind::sourceInsideTarget, {}, "/m/lib", "/m"},
         QString("\u201C/m/lib\u201D lies inside \u201C/m\u201D: a backup target cannot hold its own source.")},
        {{Kind::blocked, "Lib is being re-organized. Try again when it is done."},
         "Lib is being re-organized. Try again when it is done."},
        {{Kind::failed, "No space left on device"}, "No space left on device"},
        {{Kind::failed, ""}, "unknown error"},
        {{Kind::layoutBehind, {}, {}, {}, {"Photos", "Backup B"}},
         QString("\u201CPhotos\u201D and \u201CBackup B\u201D are still in an earlier folder layout, so a backup would "
                 "build a second folder tree. Finish their layout change first.")},
    };
    // The expected text is streamed so a failure shows which sentence was meant.
    for (const Case& c : cases) EXPECT_EQ(problem(c.problem), c.text) << c.text.toStdString();
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
