// The home screen's texts: greeting hours, the library line, the protected figure with its
// never-100-while-at-risk rule, the last import (verification claimed only where it happened,
// a failed history read said as such), the suggestions and the small shared figures.
#include "app/screens/home/HomeTexts.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

using namespace HomeTexts;

// Boundaries: morning is hours 5 to 11, afternoon 12 to 16, and evening from 17 round through
// midnight to 4.
TEST(HomeTexts, GreetingByHour)
{
    const std::vector<std::pair<int, QString>> cases = {
        {4, "Good evening"},    {5, "Good morning"},   {11, "Good morning"}, {12, "Good afternoon"},
        {16, "Good afternoon"}, {17, "Good evening"},  {23, "Good evening"}, {0, "Good evening"},
    };
    for (const auto& [hour, text] : cases) EXPECT_EQ(greeting(hour), text) << hour;
}

TEST(HomeTexts, LibrarySummaryAndOfflineDetail)
{
    EXPECT_EQ(librarySummary(12480, 2), "12,480 photos and videos, resting across 2 libraries.");
    // Files have no singular form ("1 photos and videos"), while libraries do ("1 library").
    EXPECT_EQ(librarySummary(1, 1), "1 photos and videos, resting across 1 library.");
    // With no files counted, the line instead points to Refresh Index and gives the plain library
    // count.
    EXPECT_EQ(librarySummary(0, 1), QString("1 library \u00B7 open Calendar \u25B8 Refresh Index to see your photos"));
    EXPECT_EQ(librarySummary(0, 3), QString("3 libraries \u00B7 open Calendar \u25B8 Refresh Index to see your photos"));
    EXPECT_EQ(offlineDetail(0), "all online");
    EXPECT_EQ(offlineDetail(1), "1 resting offline");
    EXPECT_EQ(offlineDetail(2), "2 resting offline");
    // The file figure is grouped, the library figures plain.
    EXPECT_EQ(librarySummary(12345, 1234), "12,345 photos and videos, resting across 1234 libraries.");
    EXPECT_EQ(offlineDetail(1234), "1234 resting offline");
}

// The percentage is rounded, but never to 100 while any file is at risk.
TEST(HomeTexts, ProtectedFigureNeverReadsFullWhileAFileIsAtRisk)
{
    struct Case {
        std::int64_t total, atRisk;
        QString value, detail;
        double progress;
    };
    const QString risk = QString(" photos on one drive \u2014 plug in your backup to protect them.");
    // 16359 − 4329 = 12030, which is 73.5% and rounds to 74%. For 200 files with 1 at risk, 99.5%
    // would round to 100 but reads 99%.
    const std::vector<Case> cases = {
        {16359, 4329, "74%", "4,329" + risk, 12030.0 / 16359},
        {200, 1, "99%", "1" + risk, 0.995},
        {8, 1, "88%", "1" + risk, 0.875},
        {3, 1, "67%", "1" + risk, 2.0 / 3},
        {5, 0, "100%", "Everything is backed up across your drives.", 1.0},
        {5, 5, "0%", "5" + risk, 0.0},
    };
    for (const auto& c : cases) {
        const ProtectedCard card = protectedCard(Coverage{c.total, c.atRisk});
        EXPECT_EQ(card.value, c.value) << c.total << "/" << c.atRisk;
        EXPECT_EQ(card.detail, c.detail);
        ASSERT_TRUE(card.progress.has_value());
        // The bar's progress is the exact unrounded fraction, so the 0.995 case still fills 99.5%
        // of the bar.
        EXPECT_DOUBLE_EQ(*card.progress, c.progress);
    }
    // With every library plugged in, only a backup protects the files at risk.
    EXPECT_EQ(protectedCard(Coverage{8, 1}, false).detail, "1 photos on one drive \u2014 back them up to protect them.");
    // With nothing at risk, the plugged-in flag makes no difference to the detail.
    EXPECT_EQ(protectedCard(Coverage{5, 0}, false).detail, "Everything is backed up across your drives.");
    // No coverage and a zero total both mean unknown: a dash, "not indexed yet", and no bar.
    for (const auto& unknown : {std::optional<Coverage>{}, std::optional<Coverage>{Coverage{0, 0}}}) {
        const ProtectedCard card = protectedCard(unknown);
        EXPECT_EQ(card.value, QString("\u2014"));
        EXPECT_EQ(card.detail, "not indexed yet");
        EXPECT_FALSE(card.progress.has_value());
    }
    // More at risk than counted cannot go below nothing.
    EXPECT_EQ(protectedPercent(5, 9), 0);
    // The help says what the figure counts: files matched by content, else name, size and capture
    // time, with an offline drive's files counted.
    const QString help = protectedHelp();
    // The help has three paragraphs; the loops below check for the phrases that must and must not
    // appear.
    EXPECT_EQ(help.count("\n\n"), 2);
    for (const char* said : {"SHA-256", "same name, size and capture time to the second", "offline drive still count"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(said))) << said;
    for (const char* gone : {"day-level", "not a file-by-file", "aren\u2019t counted"})
        EXPECT_FALSE(help.contains(QString::fromUtf8(gone))) << gone;
}

// Builds a session record with only the fields these tests read; the rest keep their defaults.
ImportSessionRecord session(std::int64_t id, std::optional<std::string> camera, std::int64_t files, std::string status,
                            Date startedAt)
{
    ImportSessionRecord s;
    s.id = id;
    s.cameraID = std::move(camera);
    s.fileCount = files;
    s.status = std::move(status);
    s.startedAt = startedAt;
    return s;
}

// A completed session that left a file on the card.
ImportSessionRecord keptCard(ImportSessionRecord s)
{
    // Any nonzero count of files left on the card marks a completed run as not fully clean.
    s.staysOnCard = 1;
    return s;
}

TEST(HomeTexts, LastImportClaimsVerificationOnlyWhereItHappenedAndSaysHowItEnded)
{
    // The session starts 21 hours before now, giving the "21 hours ago" value in every case below.
    const Date now = dates::fromUnixSeconds(1'700'000'000);
    const Date earlier = now - std::chrono::hours(21);
    // With no sessions, the flag decides: unread means "Never" and "no imports yet", while a
    // failed read means a dash and a note saying so.
    EXPECT_EQ(lastImportCard({}, false, std::nullopt, now).value, "Never");
    EXPECT_EQ(lastImportCard({}, false, std::nullopt, now).detail, "no imports yet");
    EXPECT_EQ(lastImportCard({}, true, std::nullopt, now).value, QString("\u2014"));
    EXPECT_EQ(lastImportCard({}, true, std::nullopt, now).detail, QString("couldn\u2019t read the import history"));

    struct Case {
        ImportSessionRecord newest;
        std::optional<LastRun> lastRun;
        QString detail;
    };
    const std::vector<Case> cases = {
        {session(7, "Fujifilm", 248, "completed", earlier), std::nullopt, QString("Fujifilm \u00B7 248 files verified")},
        {session(7, std::nullopt, 1, "completed", earlier), std::nullopt, QString("Unknown camera \u00B7 1 files verified")},
        // A run that did not end well says how it ended.
        {session(7, "Fujifilm", 3, "completed_with_errors", earlier), std::nullopt,
         QString("Fujifilm \u00B7 3 files copied \u00B7 finished with errors")},
        {session(7, "Fujifilm", 3, "cancelled", earlier), std::nullopt, QString("Fujifilm \u00B7 3 files copied \u00B7 cancelled")},
        {session(7, "Fujifilm", 3, "interrupted", earlier), std::nullopt,
         QString("Fujifilm \u00B7 3 files copied \u00B7 interrupted")},
        {keptCard(session(7, "Fujifilm", 3, "completed", earlier)), std::nullopt,
         QString("Fujifilm \u00B7 3 files verified \u00B7 files left on the card")},
        // The model's own last run was a fast copy: nothing was read back.
        {session(7, "Fujifilm", 3, "completed", earlier), LastRun{7, false}, QString("Fujifilm \u00B7 3 files copied")},
        {session(7, "Fujifilm", 3, "completed", earlier), LastRun{7, true}, QString("Fujifilm \u00B7 3 files verified")},
        {session(7, "Fujifilm", 3, "completed", earlier), LastRun{6, false}, QString("Fujifilm \u00B7 3 files verified")},
    };
    for (const auto& c : cases) {
        // The first entry is the newest. The older cancelled session after it never shows up in
        // the detail.
        const LastImportCard card = lastImportCard({c.newest, session(3, "Old", 9, "cancelled", earlier)}, false,
                                                   c.lastRun, now);
        EXPECT_EQ(card.value, "21 hours ago");
        EXPECT_EQ(card.detail, c.detail);
    }
}

TEST(HomeTexts, Suggestions)
{
    const Suggestion camera = cameraSuggestion(std::string("Ricoh"));
    EXPECT_EQ(camera.title, "Ricoh card detected");
    EXPECT_EQ(camera.icon, "camera");
    EXPECT_TRUE(camera.prominent);
    EXPECT_EQ(cameraSuggestion(std::nullopt).title, "Unknown camera card detected");

    struct Case {
        int libraries, mounted;
        BackupKind kind;
        QString title;
        bool enabled;
        std::optional<QString> note;
    };
    // Back up needs the other library plugged in: with 2 libraries and 1 mounted it is disabled
    // with a note. A single library's add-drive offer stays enabled even when unmounted.
    const std::vector<Case> cases = {
        {2, 1, BackupKind::backUp, "4,329 photos are on only one drive", false,
         QString("Plug in your backup drive to continue")},
        {3, 2, BackupKind::backUp, "4,329 photos are on only one drive", true, std::nullopt},
        {1, 0, BackupKind::addDrive, "4,329 photos are on a single drive", true, std::nullopt},
        {1, 1, BackupKind::addDrive, "4,329 photos are on a single drive", true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto b = backupSuggestion(Coverage{16359, 4329}, c.libraries, c.mounted);
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(b->kind, c.kind);
        EXPECT_EQ(b->card.title, c.title);
        EXPECT_EQ(b->card.enabled, c.enabled);
        EXPECT_EQ(b->card.disabledNote, c.note);
        // No backup suggestion is ever prominent; that style is kept for a detected card.
        EXPECT_FALSE(b->card.prominent);
    }
    // Nothing at risk, or unknown coverage, produces no backup suggestion at all.
    EXPECT_FALSE(backupSuggestion(Coverage{5, 0}, 2, 2).has_value());
    EXPECT_FALSE(backupSuggestion(std::nullopt, 2, 2).has_value());

    // Organising needs at least one mounted library; with none, the card is disabled and says why.
    EXPECT_TRUE(organiseSuggestion(1).enabled);
    EXPECT_FALSE(organiseSuggestion(1).disabledNote.has_value());
    EXPECT_FALSE(organiseSuggestion(0).enabled);
    EXPECT_EQ(organiseSuggestion(0).disabledNote, QString("Plug in a library drive to continue"));
}

TEST(HomeTexts, Years)
{
    EXPECT_EQ(years(YearRange{2024, 2024}), "2024");
    // A span of years is joined with an en dash, and a single year is shown once.
    EXPECT_EQ(years(YearRange{2019, 2024}), QString("2019\u20132024"));
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
