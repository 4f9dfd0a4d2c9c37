/*
 * Exercises ImportReport by building ImportEngine::Summary results by hand with the result()
 * helper, rendering them through ImportReport::text, and matching the Markdown exactly or by
 * substring. The text tests pin the process time zone with ScopedTimeZone so the title's local
 * date and time stay fixed. The remaining tests cover fileName, write (which must pick a free name
 * rather than overwrite), and the summaryLine and notice pair, whose line feeds straight into the
 * notice body.
 */
#include "core/insights/ImportReport.h"

#include "TestSupport.h"
#include "core/base/FileSize.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk {
namespace {

namespace stdfs = std::filesystem;

// Builds one file result; the name must carry an extension because its leading dot is cut off with
// substr(1), and an unrecognised extension falls back to photo.
ImportEngine::FileResult result(const std::string& name, std::int64_t size, std::vector<std::string> paths,
                                bool skipped = false, std::optional<std::string> error = std::nullopt)
{
    ImportEngine::FileResult r;
    r.file.fileName = name;
    r.file.mediaType = mediaTypeFromExtension(std::filesystem::path(name).extension().native().substr(1))
                           .value_or(MediaType::photo);
    r.file.fileSize = size;
    r.destinationPaths = std::move(paths);
    // Any error, even an empty string, marks the result unverified; a later assignment to error
    // leaves verified as it was.
    r.verified = !error;
    r.skipped = skipped;
    r.error = std::move(error);
    return r;
}

Date june14() { return dates::fromUnixSeconds(1749913620.0); } // 2025-06-14 15:07:00 UTC

// Two copied results (a raw file and its XMP sidecar), one skipped and one failed: the sizes sum
// to 2.5 MB from the copied pair alone, and the skipped file appears only in the count.
TEST(ImportReport, TextFollowsTheFixedLayout)
{
    test::ScopedTimeZone zone("UTC");
    ImportEngine::Summary summary;
    // Names holding a back-quote are fenced with double back-quotes in the lists, while the Failed
    // entry for a name without one uses a single back-quote.
    summary.results = {result("A`1.CR2", 2'000'000, {"/L1/a/A`1.CR2", "/L2/a/A`1.CR2"}),
                       result("A`1.XMP", 500'000, {"/L1/a/A`1.XMP", "/L2/a/A`1.XMP"}),
                       result("B.JPG", 10, {"/L1/B.JPG", "/L2/B.JPG"}, true),
                       result("C.JPG", 10, {}, false, "Cannot read source: /card/C.JPG")};

    Destination one;
    one.name = "Photos";
    one.path = "/media/u/Disk/Photos";
    Destination two;
    two.name = "Backup";
    two.path = "/media/u/B/Photos";
    // The arguments are the summary, an optional camera, the destinations in listing order, the
    // run's moment and a locale for the title date.
    const std::string text = ImportReport::text(summary, std::string("Canon EOS R5"), {one, two}, june14(), "en_US");
    EXPECT_EQ(text, "# Vesk Import \u2014 June 14, 2025 at 3:07 PM\n\n"
                    "- Camera: Canon EOS R5\n"
                    "- Destinations:\n"
                    "  - Photos (`/media/u/Disk/Photos`)\n"
                    "  - Backup (`/media/u/B/Photos`)\n"
                    "- Copied: 1 files and 1 sidecar, 2.5 MB\n"
                    "- Skipped: 1 \u00B7 Failed: 1\n\n"
                    "## Copied\n\n"
                    "- ``A`1.CR2`` \u2192 ``/L1/a/A`1.CR2``, ``/L2/a/A`1.CR2``\n"
                    "- ``A`1.XMP`` \u2192 ``/L1/a/A`1.XMP``, ``/L2/a/A`1.XMP``\n"
                    "\n## Failed\n\n"
                    "- `C.JPG`: Cannot read source: /card/C.JPG\n");
}

TEST(ImportReport, AFileThatFailedAtOneLibraryIsCopiedToTheOtherAndNamesTheOneThatFailed)
{
    test::ScopedTimeZone zone("UTC");
    ImportEngine::Summary summary;
    // The error is set after result(), so verified stays true and the file counts as copied even
    // though it failed at one library.
    auto partial = result("D.JPG", 10, {"/L1/D.JPG"});
    partial.error = "Failed to copy D.JPG to /L2/D.JPG: No space left on device";
    // Each failed destination pairs a library root with its message; that root is what the Failed
    // entry names after "at".
    partial.failedDestinations = {{"/L2", *partial.error}};
    summary.results = {partial};
    const std::string text = ImportReport::text(summary, std::nullopt, {}, june14(), "en_US");
    // Copied, as its copy went to one library and its bytes were written, and failed at the other:
    // the summary line and History count it so too.
    EXPECT_NE(text.find("- Copied: 1 files, 10 bytes\n- Skipped: 0 \u00B7 Failed: 1\n"), std::string::npos) << text;
    // Only the path actually written is listed; the failed library gets no arrow target.
    EXPECT_NE(text.find("## Copied\n\n- `D.JPG` \u2192 `/L1/D.JPG`\n"), std::string::npos) << text;
    EXPECT_NE(text.find("## Failed\n\n- `D.JPG` at `/L2`: Failed to copy D.JPG to /L2/D.JPG: No space left on device\n"),
              std::string::npos)
        << text;
}

// Each file counts once in each figure: a file held already at one library and failed at the other
// is failed, not skipped too; a copied file names the libraries that only held it already.
TEST(ImportReport, EachFileCountsOnceAndCopiesAreTheOnesThisRunWrote)
{
    test::ScopedTimeZone zone("UTC");
    auto copiedAndThere = result("A.JPG", 10, {"/L1/A.JPG", "/L2/A.JPG"});
    // Both libraries hold the file but this run wrote only /L1, so /L2 is reported as already
    // there rather than as a copy.
    copiedAndThere.writtenPaths = {"/L1/A.JPG"};
    // Skipped and failed at once: it counts only as failed, leaving D.JPG as the sole skip.
    auto thereAndFailed = result("B.JPG", 10, {"/L1/B.JPG"}, true);
    thereAndFailed.error = "Failed to copy B.JPG to /L2/B.JPG: No space left on device";
    thereAndFailed.failedDestinations = {{"/L2", *thereAndFailed.error}};
    // The run wrote every path, including a renamed one, so both are listed as copies with no
    // "already there" note.
    auto freeName = result("C.JPG", 10, {"/L1/C (2).JPG", "/L2/C.JPG"});
    freeName.writtenPaths = freeName.destinationPaths;
    ImportEngine::Summary summary;
    summary.results = {copiedAndThere, thereAndFailed, freeName, result("D.JPG", 10, {"/L1/D.JPG", "/L2/D.JPG"}, true)};

    const std::string text = ImportReport::text(summary, std::nullopt, {}, june14(), "en_US");
    // A.JPG and C.JPG are the two copies (10 bytes each); B.JPG is the one failure and D.JPG the
    // one skip.
    EXPECT_NE(text.find("- Copied: 2 files, 20 bytes\n- Skipped: 1 \u00B7 Failed: 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("## Copied\n\n- `A.JPG` \u2192 `/L1/A.JPG` (already there: `/L2/A.JPG`)\n"
                        "- `C.JPG` \u2192 `/L1/C (2).JPG`, `/L2/C.JPG`\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("## Failed\n\n- `B.JPG` at `/L2`: "), std::string::npos) << text;
}

TEST(ImportReport, ControlCharactersAreEscapedAndInvalidUtf8IsReplaced)
{
    test::ScopedTimeZone zone("UTC");
    const struct {
        std::string raw;
        std::string shown;
    } cases[] = {
        {"A\nB.JPG", "A\\nB.JPG"},
        {"tab\t\r.JPG", "tab\\t\\r.JPG"},
        {"esc\x1b\x7f.JPG", "esc\\x1B\\x7F.JPG"},
        {"c1\xc2\x85.JPG", "c1\\u0085.JPG"},
        {"\xff\xfe.JPG", "\uFFFD\uFFFD.JPG"},
        {"back\\n.JPG", "back\\\\n.JPG"}, // a backslash never reads as the start of an escape
        {"C:\\x1B.JPG", "C:\\\\x1B.JPG"},
        {"Caf\u00E9 \u65E5.JPG", "Caf\u00E9 \u65E5.JPG"},
    };
    // Each raw string is used at once as camera, destination name and path, copied file name and
    // failed file name plus error, so every place a name is printed is checked with the same
    // escaping.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        ImportEngine::Summary summary;
        auto failedOne = result(c.raw, 1, {}, false, "Cannot read source: /card/" + c.raw);
        // The copied result's size is 10, so the byte figure reads the same for every case.
        summary.results = {result(c.raw, 10, {"/L/" + c.raw}), failedOne};
        Destination library;
        library.name = c.raw;
        library.path = "/media/" + c.raw;
        const std::string text = ImportReport::text(summary, c.raw, {library}, june14(), "en_US");
        EXPECT_NE(text.find("- Camera: " + c.shown + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("  - " + c.shown + " (`/media/" + c.shown + "`)\n"), std::string::npos) << text;
        EXPECT_NE(text.find("- `" + c.shown + "` \u2192 `/L/" + c.shown + "`\n"), std::string::npos) << text;
        EXPECT_NE(text.find("- `" + c.shown + "`: Cannot read source: /card/" + c.shown + "\n"), std::string::npos) << text;
        // Escaping turns a line break in a name into a backslash sequence, so the report's line
        // count never changes with the name.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15) << text; // as many lines as any report of this shape
    }
}

// Every name reads back as it is: a code span is fenced by more back-quotes than it holds, padded
// where it starts or ends with one; outside a span a back-quote is escaped.
TEST(ImportReport, BackQuotesInNamesNeverBreakTheMarkdown)
{
    test::ScopedTimeZone zone("UTC");
    const struct {
        std::string raw, span;
    } cases[] = {
        {"A`B.JPG", "``A`B.JPG``"},
        {"A``B.JPG", "```A``B.JPG```"},
        {"`A.JPG", "`` `A.JPG ``"},
        {"A.JPG`", "`` A.JPG` ``"},
        {" A.JPG", "`  A.JPG `"},
        {"A.JPG", "`A.JPG`"},
    };
    // Each case checks the span fence chosen for the file name, and the camera line shows that
    // outside a span the back-quote is escaped with a backslash instead.
    for (const auto& c : cases) {
        ImportEngine::Summary summary;
        summary.results = {result(c.raw, 1, {"/L/" + c.raw})};
        const std::string text = ImportReport::text(summary, "Cam`era", {}, june14(), "en_US");
        EXPECT_NE(text.find("\n- " + c.span + " \u2192 "), std::string::npos) << text;
        EXPECT_NE(text.find("- Camera: Cam\\`era\n"), std::string::npos) << text;
    }
}

// A cancelled run says so, and the files left on the card alone are counted and listed.
TEST(ImportReport, ACancelledRunSaysSoAndNamesWhatStaysOnTheCard)
{
    test::ScopedTimeZone zone("UTC");
    ImportEngine::Summary summary;
    summary.results = {result("A.JPG", 10, {"/L/A.JPG"})};
    ImportReport::Ending ending;
    ending.cancelled = true;
    // These card files are counted by upper-cased extension in the header, then listed under their
    // own heading at the end of the report.
    ending.staysOnCard.files = {"/card/DCIM/A.CR2", "/card/DCIM/B`.insp"};
    const std::string text = ImportReport::text(summary, std::nullopt, {}, june14(), "en_US", ending);
    // The cancelled line and the card count sit between the Skipped line and the Copied section.
    EXPECT_NE(text.find("- Skipped: 0 \u00B7 Failed: 0\n"
                        "- Cancelled: the run was stopped before every file was copied\n"
                        "- 2 files stay only on this card: CR2 \u00D71, INSP \u00D71\n\n## Copied\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\n## Only on the card\n\n- `/card/DCIM/A.CR2`\n- ``/card/DCIM/B`.insp``\n")) << text;
    // Files found on the libraries that the run did not reach are listed apart from those not copied.
    ending.staysOnCard.notCopied = {"/card/DCIM/N.JPG"};
    ending.staysOnCard.unchecked = {"/card/DCIM/U.JPG"};
    const std::string both = ImportReport::text(summary, std::nullopt, {}, june14(), "en_US", ending);
    EXPECT_NE(both.find("- 1 new file not copied stays only on this card: N.JPG. 1 file the run did not check against "
                        "your drives stays on this card: U.JPG. 2 files stay"),
              std::string::npos)
        << both;
    EXPECT_TRUE(both.ends_with("\n## Only on the card\n\n- `/card/DCIM/N.JPG`\n- `/card/DCIM/A.CR2`\n"
                               "- ``/card/DCIM/B`.insp``\n\n## Not checked against the libraries\n\n"
                               "- `/card/DCIM/U.JPG`\n"))
        << both;
    // With the default Ending, neither the cancelled line nor any card section appears.
    const std::string finished = ImportReport::text(summary, std::nullopt, {}, june14(), "en_US");
    EXPECT_EQ(finished.find("Cancelled"), std::string::npos);
    EXPECT_EQ(finished.find("only on"), std::string::npos);
}

TEST(ImportReport, NothingCopiedGoesStraightToFailuresWithUnknownError)
{
    test::ScopedTimeZone zone("UTC");
    ImportEngine::Summary summary;
    // An empty error message is shown as "unknown error", and with nothing copied the Copied
    // section is dropped entirely, leaving three line breaks before the Failed heading.
    summary.results = {result("X.JPG", 1, {}, false, std::string())};
    summary.results[0].error = std::string();
    const std::string withEmpty = ImportReport::text(summary, std::nullopt, {}, june14(), "en_US");
    // A missing camera is shown as Unknown.
    EXPECT_NE(withEmpty.find("- Camera: Unknown\n"), std::string::npos);
    EXPECT_NE(withEmpty.find("Failed: 1\n\n\n## Failed\n\n- `X.JPG`: unknown error\n"), std::string::npos);
    EXPECT_EQ(withEmpty.find("## Copied"), std::string::npos);
}

TEST(ImportReport, FileNamesAreStampedInUtcAndCleaned)
{
    // The stamp still reads 15-07-00 under New York, so it is taken in UTC, not in the local zone.
    test::ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(ImportReport::fileName(june14(), std::nullopt), "2025-06-14T15-07-00 Unknown.md");
    // A slash in the camera name becomes an underscore, and the bare ".." name is replaced by
    // Unknown_Camera.
    EXPECT_EQ(ImportReport::fileName(june14(), std::string("a/b")), "2025-06-14T15-07-00 a_b.md");
    EXPECT_EQ(ImportReport::fileName(june14(), std::string("..")), "2025-06-14T15-07-00 Unknown_Camera.md");
}

TEST(ImportReport, AReportNeverReplacesAnEarlierOne)
{
    test::TempDir dir;
    const stdfs::path folder = dir.path() / "Vesk" / "Reports";
    // write creates the missing folders and returns the path it used, adding " (2)", " (3)" and so
    // on while the name is already taken.
    const auto first = ImportReport::write(folder, "2025-06-14T15-07-00 Cam.md", "one");
    const auto second = ImportReport::write(folder, "2025-06-14T15-07-00 Cam.md", "two");
    const auto third = ImportReport::write(folder, "2025-06-14T15-07-00 Cam.md", "three");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->filename(), "2025-06-14T15-07-00 Cam.md");
    EXPECT_EQ(second->filename(), "2025-06-14T15-07-00 Cam (2).md");
    EXPECT_EQ(third->filename(), "2025-06-14T15-07-00 Cam (3).md");
    EXPECT_EQ(test::readFile(*first), "one");
    EXPECT_EQ(test::readFile(*third), "three");
    // Exactly three entries confirm that whatever write uses to get a report onto disk leaves no
    // extra file in the folder.
    EXPECT_EQ(test::listNames(folder).size(), 3u); // no temporary file left

    // A file where the folder should be: no report, nothing thrown.
    test::writeFile(dir.path() / "blocked", "x");
    // A regular file blocking the folder path makes write return an empty result instead of
    // throwing.
    EXPECT_FALSE(ImportReport::write(dir.path() / "blocked" / "Reports", "r.md", "text"));
}

TEST(ImportReport, SummaryLineAndNoticeSayHowTheRunEnded)
{
    // The byte figure is whatever formatFileSize gives for 2048, so these cases never depend on
    // its wording.
    const std::string size = formatFileSize(2048);
    struct Case {
        std::int64_t copied, skipped, failed;
        bool cancelled, complete;
        std::optional<std::string> camera;
        std::string line, title, body;
        // Each entry is how many files one drive got.
        std::vector<std::int64_t> received = {}; // per drive; both drives got every copied file when empty
        std::int64_t sidecars = 0;
    };
    const Case cases[] = {
        {3, 0, 0, false, true, "R5", "Copied 3 files (" + size + ") to 2 drive(s)", "Import complete",
         "R5: Copied 3 files (" + size + ") to 2 drive(s)"},
        {3, 1, 2, false, false, std::nullopt, "Copied 3 files (" + size + ") to 2 drive(s), 1 skipped, 2 FAILED",
         "Import finished with errors", "Camera: Copied 3 files (" + size + ") to 2 drive(s), 1 skipped, 2 FAILED"},
        {0, 0, 0, true, false, "R5", "Cancelled \u2014 Copied 0 files (" + size + ") to 2 drive(s)", "Import cancelled",
         "R5: Cancelled \u2014 Copied 0 files (" + size + ") to 2 drive(s)"},
        // Drives that got different numbers are each counted by what they got, most first; a
        // drive that got nothing is left out.
        {197, 0, 194, false, false, "R5", "Copied 197 files (" + size + "): 197 to 1 drive(s), 3 to 2 drive(s), 194 FAILED",
         "Import finished with errors",
         "R5: Copied 197 files (" + size + "): 197 to 1 drive(s), 3 to 2 drive(s), 194 FAILED", {3, 197, 3}},
        {2, 0, 2, true, false, "R5", "Cancelled \u2014 Copied 2 files (" + size + "): 2 to 1 drive(s), 2 FAILED",
         "Import cancelled", "R5: Cancelled \u2014 Copied 2 files (" + size + "): 2 to 1 drive(s), 2 FAILED", {0, 2}},
        // Sidecars are named apart, never counted as files; the drives count the files.
        {1, 0, 0, false, true, "R5", "Copied 1 files and 3 sidecars (" + size + ") to 2 drive(s)", "Import complete",
         "R5: Copied 1 files and 3 sidecars (" + size + ") to 2 drive(s)", {}, 3},
        {0, 1, 0, false, true, "R5", "Copied 0 files and 1 sidecar (" + size + ") to 1 drive(s), 1 skipped",
         "Import complete", "R5: Copied 0 files and 1 sidecar (" + size + ") to 1 drive(s), 1 skipped", {0}, 1},
        // Nothing copied anywhere (every file there already): the run's drives are named.
        {0, 4, 0, false, true, "R5", "Copied 0 files (" + size + ") to 2 drive(s), 4 skipped", "Import complete",
         "R5: Copied 0 files (" + size + ") to 2 drive(s), 4 skipped", {0, 0}},
        // Plain digits, however large.
        {12345, 1234, 1234, false, false, "R5",
         "Copied 12345 files (" + size + ") to 2 drive(s), 1234 skipped, 1234 FAILED", "Import finished with errors",
         "R5: Copied 12345 files (" + size + ") to 2 drive(s), 1234 skipped, 1234 FAILED"},
    };
    for (const auto& c : cases) {
        // By default both drives received every copied file, giving the uniform "to 2 drive(s)"
        // form.
        const std::vector<std::int64_t> received = c.received.empty() ? std::vector<std::int64_t>{c.copied, c.copied} : c.received;
        // The arguments are files copied, sidecars, total bytes, per-drive counts, skipped, failed
        // and whether the run was cancelled.
        const std::string line =
            ImportReport::summaryLine(c.copied, c.sidecars, 2048, received, c.skipped, c.failed, c.cancelled);
        EXPECT_EQ(line, c.line);
        // The notice title follows cancelled first, then complete; its body prefixes the line with
        // the camera or with "Camera" when there is none.
        EXPECT_EQ(ImportReport::notice(line, c.cancelled, c.complete, c.camera), (ImportReport::Notice{c.title, c.body}));
    }
    // Files left on the card alone: a complete run is not called complete, and they are named.
    const StaysOnCard stays{{"/c/A.CR2", "/c/B.CR2", "/c/C.insp"}, {}};
    // One drive received all three files, so the line reads "to 1 drive(s)".
    const std::string line = ImportReport::summaryLine(3, 0, 2048, {3}, 0, 0, false);
    // Files left only on the card turn a complete run's title into a warning and append their
    // count by extension to the body.
    EXPECT_EQ(ImportReport::notice(line, false, true, "EOS", stays),
              (ImportReport::Notice{"Import finished \u2014 keep the card",
                                    "EOS: " + line + ". 3 files stay only on this card: CR2 \u00D72, INSP \u00D71"}));
    // Cancellation outranks the card warning in the title.
    EXPECT_EQ(ImportReport::notice(line, true, false, "EOS", stays).title, "Import cancelled");
}

} // namespace
} // namespace vesk
