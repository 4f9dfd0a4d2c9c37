// The wording of the import screens, as pure functions of their figures.
#include "app/screens/import/ImportTexts.h"
#include "app/screens/shared/SharedTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace VESK_UNITY_ID {
using namespace vesk;

// The summary comes in two parts, bold and rest, that the screen sets side by side, so the test
// joins them and reads one sentence; 1'200'000'000 bytes reads "1.2 GB" and zero bytes reads "Zero
// KB", not "0 KB".
TEST(ImportTexts, ReviewSummaryUsesPlainDigits)
{
    const auto s = ImportTexts::reviewSummary(12, 40, 1'200'000'000, 8);
    EXPECT_EQ(s.bold + s.rest, "12 of 40 new selected · 1.2 GB · 8 already on your drives");
    // 1200, 4000 and 12000 must come out with no grouping separator, the same as the small counts
    // above.
    const auto big = ImportTexts::reviewSummary(1200, 4000, 0, 12000);
    EXPECT_EQ(big.bold, "1200 of 4000 new");
    EXPECT_EQ(big.rest, " selected · Zero KB · 12000 already on your drives");
}

// Every count the import screens write is plain digits, whatever its size (the locale's grouping
// belongs to other screens' figures).
TEST(ImportTexts, LargeCountsArePlainDigits)
{
    using L = ImportTexts::LibraryResult;
    // Each text function below gets counts past four digits, so any one of them that picked up the
    // locale's grouping would write "12,345" and fail its case.
    const auto review = ImportTexts::reviewSummary(1234, 12345, 0, 12345);
    const auto safe = ImportTexts::safeTexts(12345, 1234, true, false, false, {}, {});
    // The expected texts are worked from the inputs: daySummary(12345, 1234) gives 12345 − 1234 =
    // 11111 already on drive; progressCount(0.1, 12345) is 1234.5 cut down to 1234; only the first
    // 34 characters of the safe sentence are compared, since the whole sentence is checked in
    // SafeViewAfterACleanRun.
    const std::pair<QString, const char*> cases[] = {
        {review.bold + review.rest, "1234 of 12345 new selected · Zero KB · 12345 already on your drives"},
        {ImportTexts::daySummary(12345, 1234, 0, false), "  ·  12345 items · 11111 already on drive"},
        {ImportTexts::daySummary(1234, 1234, 0, false), "  ·  1234 new · Zero KB"},
        {ImportTexts::importButtonTitle(12345), "Import 12345 files"},
        {ImportTexts::importingHeadline(1234), "Bringing 1234 files ashore"},
        {ImportTexts::progressCount(0.1, 12345), "1234 / 12345"},
        {safe.headline, "12345 photos have made landfall."},
        {safe.cardLine, "✓ 12345 verified"},
        {safe.sentence.left(34), "Every file now exists on 1234 driv"},
        {ImportTexts::libraryLines({L{"One", 12345, 1234, 1234, ""}}, true), "One: failed · 12345 verified, 1234 failed"},
        {ImportTexts::bannerText(12345, 1234), "12345 files from 1234 unrecognized cameras"},
        {ImportTexts::scanProgress(12345), "Scanning 12345 files\u2026"},
    };
    // The expected literals hold non-ASCII marks such as "·" and "✓", so each is turned into a
    // QString with fromUtf8 before the comparison.
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, QString::fromUtf8(expected));
}

// An empty list gives an empty line. Up to five names are listed and joined by ", ". Past five,
// only the first five are named, followed by the rest as a count: 7 names gives "1, 2, 3, 4, 5 and
// 2 more".
TEST(ImportTexts, RenamedCopiesAreNamedUpToFive)
{
    EXPECT_EQ(ImportTexts::renamedLine({}), "");
    EXPECT_EQ(ImportTexts::renamedLine({"A (2).JPG", "B (2).MOV"}),
              "Copied under a new name beside a different file: A (2).JPG, B (2).MOV");
    EXPECT_EQ(ImportTexts::renamedLine({"1", "2", "3", "4", "5", "6", "7"}),
              "Copied under a new name beside a different file: 1, 2, 3, 4, 5 and 2 more");
}

// The cases pin three forms. When every file is new, the line reads "N new · size". When some are
// not new, it reads "total items · total − fresh already on drive", so (3, 2) gives 1 already.
// Neutral, with no ticked library, shows only the item count, whatever the other figures.
TEST(ImportTexts, DaySummaryForms)
{
    // Each tuple holds total, fresh, bytes, neutral and the expected text, in the order of the
    // structured binding below; 3'000'000 bytes reads "3 MB" and 2'500'000'000 reads "2.5 GB".
    const std::tuple<std::int64_t, std::int64_t, std::int64_t, bool, const char*> cases[] = {
        {3, 2, 0, false, "  ·  3 items · 1 already on drive"},
        {1, 1, 3'000'000, false, "  ·  1 new · 3 MB"},       // the words stay plural-free of the count
        {1, 0, 3'000'000, false, "  ·  1 items · 1 already on drive"},
        {6, 6, 2'500'000'000, false, "  ·  6 new · 2.5 GB"},
        {6, 0, 100, true, "  ·  6 items"},                    // no ticked library: neutral
        {1, 1, 100, true, "  ·  1 items"},
        {0, 0, 0, true, "  ·  0 items"},
    };
    for (const auto& [total, fresh, bytes, neutral, text] : cases)
        EXPECT_EQ(ImportTexts::daySummary(total, fresh, bytes, neutral), QString::fromUtf8(text)) << text;
}

// The button word never turns singular: counts 0 and 1 still read "files".
TEST(ImportTexts, FooterTexts)
{
    for (const auto& [count, text] : std::vector<std::pair<std::int64_t, const char*>>{
             {1, "Import 1 files"}, {2, "Import 2 files"}, {0, "Import 0 files"}, {12345, "Import 12345 files"}})
        EXPECT_EQ(ImportTexts::importButtonTitle(count), QString::fromUtf8(text));
    // The one-argument calls show the second argument defaults to false. The first argument drops
    // the verify step and adds "(fast)"; the second swaps "safe to eject" for "keep the card".
    EXPECT_EQ(ImportTexts::routeLine(false), "copy → verify → safe to eject");
    EXPECT_EQ(ImportTexts::routeLine(true), "copy → safe to eject (fast)");
    EXPECT_EQ(ImportTexts::routeLine(false, true), "copy → verify → keep the card");
    EXPECT_EQ(ImportTexts::routeLine(true, true), "copy → keep the card (fast)");
    EXPECT_EQ(SharedTexts::copyMode(false).symbol, "checkmark.shield.fill");
    EXPECT_EQ(SharedTexts::copyMode(true).text, "Fast copy");
}

// The shown count is fraction × total rounded down, with the fraction held to 0..1 and NaN taken
// as 0. So 0.999 × 3 = 2.997 gives 2, 1.7 caps at 3, −0.2 gives 0, and a total of 0 gives "0 / 0".
TEST(ImportTexts, ProgressCountTruncatesAndClamps)
{
    const std::tuple<double, std::int64_t, const char*> cases[] = {
        {0.5, 3, "1 / 3"}, {0.999, 3, "2 / 3"}, {1.0, 3, "3 / 3"}, {1.7, 3, "3 / 3"},
        {-0.2, 3, "0 / 3"}, {std::nan(""), 3, "0 / 3"}, {0.5, 0, "0 / 0"},
    };
    for (const auto& [fraction, total, text] : cases)
        EXPECT_EQ(ImportTexts::progressCount(fraction, total), QString::fromUtf8(text)) << fraction;
}

TEST(ImportTexts, ProgressWordingFollowsTheRunsCopyMode)
{
    EXPECT_EQ(ImportTexts::importingHeadline(7), "Bringing 7 files ashore");
    // A pause takes over the title whatever the verify flag, and the title names verifying only
    // when verifying runs and no pause is set.
    EXPECT_EQ(ImportTexts::progressTitle(false, true), "Copying & verifying");
    EXPECT_EQ(ImportTexts::progressTitle(false, false), "Copying");
    EXPECT_EQ(ImportTexts::progressTitle(true, false), "Paused");
    // A paused run shows the resume text even when a speed is known. Without a speed, the detail
    // names the copy mode. A known speed is shown exactly as passed.
    EXPECT_EQ(ImportTexts::progressDetail(true, QString("38.1 MB/s"), true), "Resume when you’re ready");
    EXPECT_EQ(ImportTexts::progressDetail(false, std::nullopt, true), "Verifying · SHA-256");
    EXPECT_EQ(ImportTexts::progressDetail(false, std::nullopt, false), "Fast copy · not re-verified");
    EXPECT_EQ(ImportTexts::progressDetail(false, QString("38.1 MB/s"), true), "38.1 MB/s");
    EXPECT_FALSE(ImportTexts::importingSubtitle(false).contains("verif"));
    EXPECT_EQ(ImportTexts::readBackTitle(), "Reading the copies back");
    EXPECT_EQ(ImportTexts::provingTitle(), "Checking the copies already on your drives");
    // The checked count is held to 0..toCheck: 13 of 12 reads 12, and −1 reads 0.
    const struct {
        std::int64_t checked, toCheck;
        const char* text;
    } readBacks[] = {{0, 12, "0 of 12 checked"}, {5, 12, "5 of 12 checked"}, {1234, 1234, "1234 of 1234 checked"},
                     {13, 12, "12 of 12 checked"}, {-1, 3, "0 of 3 checked"}};
    for (const auto& c : readBacks)
        EXPECT_EQ(ImportTexts::readBackCount(c.checked, c.toCheck), QString::fromUtf8(c.text)) << c.checked;
}

// From the calls, safeTexts takes photos, drive count, verified, cancelled, failed, summary, files
// left on the card, sidecars and cancel-after-last-file, in that order.
TEST(ImportTexts, SafeViewAfterACleanRun)
{
    const auto one = ImportTexts::safeTexts(1, 1, true, false, false, "ignored");
    // The word "photos" stays plural even for 1, while "sidecar" follows its count. A run of
    // sidecars alone names no photos, and a run with neither still reads "0 photos".
    EXPECT_EQ(one.headline, "1 photos have made landfall.");
    // Sidecars are never counted as photos; a run of sidecars alone names no photos.
    for (const auto& [photos, sidecars, headline] : std::vector<std::tuple<std::int64_t, std::int64_t, const char*>>{
             {0, 1, "1 sidecar has made landfall."},
             {0, 2, "2 sidecars have made landfall."},
             {3, 2, "3 photos and 2 sidecars have made landfall."},
             {1, 1, "1 photos and 1 sidecar have made landfall."},
             {0, 0, "0 photos have made landfall."}})
        EXPECT_EQ(ImportTexts::safeTexts(photos, 1, true, false, false, {}, {}, sidecars).headline, headline);
    // The card counts every file and sidecar verified there.
    EXPECT_EQ(ImportTexts::safeTexts(0, 1, true, false, false, {}, {}, 1).cardLine, "✓ 1 verified");
    EXPECT_TRUE(one.sentence.startsWith("Every file now exists on 1 drive, each copy verified byte-for-byte."));
    EXPECT_EQ(one.cardLine, "✓ 1 verified");
    EXPECT_TRUE(one.summary.isEmpty()); // a clean run shows no summary
    // Only a drive count of exactly 1 reads "drive": 0 drives is plural.
    EXPECT_TRUE(ImportTexts::safeTexts(5, 0, true, false, false, {}).sentence.startsWith("Every file now exists on 0 drives"));
    // When verified is false, the sentence says the copies were not read back, and the card line
    // says "copied" instead of "verified".
    const auto fast = ImportTexts::safeTexts(5, 2, false, false, false, {});
    EXPECT_EQ(fast.sentence, "Every file now exists on 2 drives. Fast copy: the copies were not read back. Your card "
                             "is untouched — pull it whenever you like.");
    EXPECT_EQ(fast.cardLine, "✓ 5 copied");
}

TEST(ImportTexts, SafeViewAfterACancelOrFailureSaysKeepTheCard)
{
    for (const auto& [cancelled, caption] : {std::pair{true, "Import cancelled"}, std::pair{false, "Not safe to eject"}}) {
        // The loop passes !cancelled as failed, so each pass sets exactly one of the two. The same
        // inputs must give the same texts except the caption.
        const auto t = ImportTexts::safeTexts(4, 2, true, cancelled, !cancelled, "Cancelled — 2 of 4");
        EXPECT_EQ(t.caption, caption);
        EXPECT_EQ(t.headline, "Keep the card.");
        EXPECT_EQ(t.badgeSymbol, "exclamationmark.triangle.fill");
        EXPECT_TRUE(t.warning);
        EXPECT_EQ(t.summary, "Cancelled — 2 of 4");
        EXPECT_TRUE(t.sentence.isEmpty());
        EXPECT_TRUE(t.cardLine.isEmpty());
        // After a cancel or failure, no visible text may claim the card is safe or that the files
        // landed.
        for (const QString& s : {t.caption, t.headline, t.sentence})
            EXPECT_FALSE(s.contains("Safe to eject") || s.contains("landfall") || s.contains("Every file now exists"));
    }
}

// What the finished view says for each way a run can end: a cancel that came after the last file
// says what the run did, not "keep the card".
TEST(ImportTexts, FinishedViewTextsForEachEnding)
{
    const QString stays = "1 file stays only on this card: CR2 ×1";
    // The fields line up with the safeTexts arguments: cancelled, failed, atEnd and stays,
    // followed by the caption, headline, sentence, warning and cards the view must show.
    struct Case {
        const char* what;
        bool cancelled, failed, atEnd;
        QString stays;
        QString caption, headline, sentence;
        bool warning, cards;
    } cases[] = {
        {"complete", false, false, false, {}, "Safe to eject", "4 photos have made landfall.",
         "Every file now exists on 2 drives, each copy verified byte-for-byte. Your card is untouched — pull it "
         "whenever you like.",
         false, true},
        {"cancelled after the last file", true, false, true, {}, "Cancelled after the last file",
         "4 photos have made landfall.",
         "The cancel came after the last file. Every file now exists on 2 drives, each copy verified byte-for-byte. "
         "Your card is untouched — pull it whenever you like.",
         false, true},
        {"cancelled after the last file, a file no import takes on the card", true, false, true, stays,
         "Keep the card", "4 photos have made landfall.",
         "The cancel came after the last file. The imported files now exist on 2 drives, each copy verified "
         "byte-for-byte. Copy the files below yourself before you format the card.",
         true, true},
        {"cancelled midway", true, false, false, {}, "Import cancelled", "Keep the card.", "", true, false},
        {"failed", false, true, false, {}, "Not safe to eject", "Keep the card.", "", true, false},
    };
    // A cancel that came after the last file reads like a complete run, with a lead-in sentence
    // added. When files are left on the card, it keeps the landfall headline but becomes a warning
    // saying "Keep the card". A cancel midway or a failure hides the cards and blanks the
    // sentence.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = ImportTexts::safeTexts(4, 2, true, c.cancelled, c.failed, "Cancelled — 2 of 4", c.stays, 0, c.atEnd);
        EXPECT_EQ(t.caption, c.caption);
        EXPECT_EQ(t.headline, c.headline);
        EXPECT_EQ(t.sentence, c.sentence);
        EXPECT_EQ(t.warning, c.warning);
        EXPECT_EQ(t.cards, c.cards);
        EXPECT_EQ(t.staysOnCard, c.stays);
    }
}

// After a run that was not complete every library has its line: the one that holds everything too.
TEST(ImportTexts, EachLibraryOfAnIncompleteRunHasItsLine)
{
    using L = ImportTexts::LibraryResult;
    // From the cases, each L holds the name, verified, failed, not done, error, unplugged and not
    // checked. Not copied is not done − failed − not checked: 19 − 0 − 12 = 7 for One and 12 − 0 −
    // 12 = 0 for Two, which is left out. Any failure marks the library failed; anything else not
    // done marks it incomplete.
    struct Case {
        std::vector<L> libraries;
        bool verified;
        QString lines;
    } cases[] = {
        {{L{"One", 372, 0, 0, ""}, L{"Two", 177, 195, 195, "No space left on device"}}, true,
         "One: complete · 372 verified\nTwo: failed · 177 verified, 195 failed — No space left on device"},
        {{L{"One", 1, 1, 1, ""}}, true, "One: failed · 1 verified, 1 failed"},
        {{L{"One", 10, 0, 6, ""}}, false, "One: incomplete · 10 copied, 6 not copied"},
        {{L{"One", 10, 0, 6, ""}, L{"Away", 0, 0, 0, "", true}}, true,
         "One: incomplete · 10 verified, 6 not copied\nAway: not plugged in — no copy made there"},
        // After a cancel the files the run was to check and did not are not called not copied.
        {{L{"One", 7, 0, 19, "", false, 12}, L{"Two", 7, 0, 12, "", false, 12}}, true,
         "One: incomplete · 7 verified, 7 not copied, 12 not checked\nTwo: incomplete · 7 verified, 12 not checked"},
        {{}, true, ""},
    };
    // Library lines are joined by newlines, unverified runs say "copied", and an empty list gives
    // an empty text.
    for (const auto& c : cases) EXPECT_EQ(ImportTexts::libraryLines(c.libraries, c.verified), c.lines);
}

// Files left on the card alone: the run's landfall stands, but the card is not called safe.
TEST(ImportTexts, SafeViewWithFilesLeftOnTheCardSaysKeepTheCard)
{
    const QString stays = "12 files stay only on this card: CR2 ×10, INSP ×2";
    // Files left on the card turn a clean run into a warning that keeps its landfall headline and
    // verified card line. Adding failed changes the caption to "Not safe to eject" and hides the
    // cards, but keeps the stays text.
    const auto t = ImportTexts::safeTexts(40, 2, true, false, false, "s", stays);
    EXPECT_TRUE(t.warning);
    EXPECT_EQ(t.badgeSymbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(t.caption, "Keep the card");
    EXPECT_EQ(t.headline, "40 photos have made landfall.");
    EXPECT_EQ(t.sentence, "The imported files now exist on 2 drives, each copy verified byte-for-byte. Copy the files "
                          "below yourself before you format the card.");
    EXPECT_EQ(t.staysOnCard, stays);
    EXPECT_TRUE(t.cards);
    EXPECT_EQ(t.cardLine, "✓ 40 verified");
    const auto failed = ImportTexts::safeTexts(40, 2, true, false, true, "s", stays);
    EXPECT_EQ(failed.caption, "Not safe to eject");
    EXPECT_EQ(failed.staysOnCard, stays);
    EXPECT_FALSE(failed.cards);
    EXPECT_TRUE(ImportTexts::safeTexts(40, 2, true, false, false, "s").cards);
    // The review appends the instruction to copy them by hand; with no files left, it shows
    // nothing.
    EXPECT_EQ(ImportTexts::reviewStaysOnCard(stays),
              stays + ". Vesk does not import them: copy them yourself before you format the card.");
    EXPECT_EQ(ImportTexts::reviewStaysOnCard({}), "");
}

// "files" stays plural even for 1, while "camera" follows its count. A source with no camera name
// reads "Unknown camera", and a pattern title puts the prefix in curly quotes.
TEST(ImportTexts, CameraBannerAndSource)
{
    for (const auto& [files, cameras, text] : std::vector<std::tuple<std::int64_t, std::int64_t, const char*>>{
             {9, 1, "9 files from 1 unrecognized camera"},
             {1, 1, "1 files from 1 unrecognized camera"},
             {1, 2, "1 files from 2 unrecognized cameras"},
             {1200, 3, "1200 files from 3 unrecognized cameras"}})
        EXPECT_EQ(ImportTexts::bannerText(files, cameras), QString::fromUtf8(text));
    EXPECT_EQ(ImportTexts::sourceLabel(QString("Ricoh"), "Untitled"), "Ricoh — Untitled");
    EXPECT_EQ(ImportTexts::sourceLabel(std::nullopt, "CARD"), "Unknown camera — CARD");
    EXPECT_EQ(SharedTexts::patternTitle("XIAOYING_"), "Files starting “XIAOYING_”");
}

TEST(ImportTexts, ErrorsAndScanProgress)
{
    using K = ImportError::Kind;
    // Kinds with their own wording put it before the detail. librariesBlocked, scanFailed and
    // runFailed show the detail exactly as given. An empty detail becomes "unknown error", after
    // the prefix where the kind has one.
    for (const auto& [kind, detail, text] : std::vector<std::tuple<K, const char*, const char*>>{
             {K::ejectRefused, "", "Cancel the import before ejecting this card."},
             {K::ejectFailed, "device busy", "Eject failed: device busy"},
             {K::historyUnavailable, "disk I/O error", "Import history could not be opened: disk I/O error"},
             {K::noDestination, "", "Select at least one available destination."},
             {K::sourceChanged, "EOS DIGITAL", "Source changed since the scan: EOS DIGITAL"},
             // What another job or the system said stands as it is.
             {K::librariesBlocked, "Photos is being re-organised.", "Photos is being re-organised."},
             {K::scanFailed, "Cannot read source: /media/CARD/DCIM", "Cannot read source: /media/CARD/DCIM"},
             {K::runFailed, "Cannot write to destination: /lib", "Cannot write to destination: /lib"},
             // The system gave no reason.
             {K::historyUnavailable, "", "Import history could not be opened: unknown error"},
             {K::runFailed, "", "unknown error"}})
        EXPECT_EQ(ImportTexts::errorText({kind, detail}), QString::fromUtf8(text)) << text;
    // With no count there is no progress text, but a count of 0 still reads "Scanning 0 files…".
    EXPECT_EQ(ImportTexts::scanProgress(std::nullopt), "");
    EXPECT_EQ(ImportTexts::scanProgress(0), "Scanning 0 files\u2026");
    EXPECT_EQ(ImportTexts::scanProgress(12345), "Scanning 12345 files\u2026");
}
} // namespace VESK_UNITY_ID
