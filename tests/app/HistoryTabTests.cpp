// The import history screen over the real model: the preview rows, a real database of more
// sessions than the screen lists, and a history that cannot be read.
#include "ModelFixture.h"

#include "app/model/PreviewScreen.h"
#include "app/model/PreviewSeeder.h"
#include "app/screens/import/HistoryTab.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/store/ImportDatabase.h"
#include "core/store/Sqlite.h"

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

TEST(HistoryTab, PreviewRowsKeepTheirFixtureOnShow)
{
    FakeServices fakes;
    auto model = std::make_unique<AppState>(*fakes.services, AppState::LaunchOptions{true});
    PreviewSeeder(*model).seed(PreviewScreen::history);
    HistoryTab tab(*model);
    tab.show();
    ASSERT_EQ(tab.rowCount(), 2);
    const auto first = tab.row(0);
    EXPECT_EQ(first.camera, "Fujifilm");
    EXPECT_TRUE(first.source.startsWith("/media/") && first.source.endsWith("/Untitled/DCIM")) << first.source.toStdString();
    EXPECT_EQ(first.figures, QString("248 files \u00B7 12.4 GB"));
    EXPECT_EQ(first.mark, QString("\u2713"));
    EXPECT_TRUE(first.completed);
    EXPECT_EQ(tab.row(1).camera, "Sony_A7C");
    EXPECT_EQ(tab.row(1).figures, QString("96 files \u00B7 5.1 GB"));
    EXPECT_TRUE(tab.emptyText().isEmpty());
}

TEST(HistoryTab, ListsTheNewestFiftySessionsWithBadgesByStatus)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    ASSERT_NE(model->database(), nullptr);
    auto& db = *model->database();
    for (int i = 0; i < 51; ++i) {
        const auto id = db.startSession(i == 7 ? std::nullopt : std::optional<std::string>("CAM_" + std::to_string(i)),
                                        "/media/card/DCIM");
        const char* status = i == 40 ? "cancelled" : i == 45 ? "completed_with_errors" : "completed";
        db.finishSession(id, i == 3 ? 1 : 10, 1000, status, i == 4 ? 1 : i == 5 ? 3 : 0);
    }
    HistoryTab tab(*model);
    EXPECT_EQ(tab.rowCount(), 0); // nothing loaded before the screen is shown
    tab.show();
    ASSERT_EQ(tab.rowCount(), 50);
    EXPECT_EQ(tab.row(0).camera, "CAM_50");
    EXPECT_EQ(tab.row(49).camera, "CAM_1"); // the oldest one is not listed
    int marked = 0;
    for (int r = 0; r < 50; ++r)
        if (!tab.row(r).completed) ++marked;
    EXPECT_EQ(marked, 2);
    EXPECT_EQ(tab.row(50 - 40).status, "Cancelled");
    EXPECT_EQ(tab.row(50 - 45).status, "Finished with errors");
    EXPECT_EQ(tab.row(50 - 7).camera, "Unknown camera");
    EXPECT_TRUE(tab.row(50 - 3).figures.startsWith("1 files \u00B7 "));
    // Sidecars are named apart, as the summary line and the report name them.
    EXPECT_TRUE(tab.row(50 - 4).figures.startsWith("10 files and 1 sidecar \u00B7 ")) << tab.row(50 - 4).figures.toStdString();
    EXPECT_TRUE(tab.row(50 - 5).figures.startsWith("10 files and 3 sidecars \u00B7 "));
    EXPECT_FALSE(model->importHistory().readFailed());
}

// Each way a run can end has its own mark and word: a cancel, a killed process and failed files are
// never one "!"; a run that left files on its card alone is never green and names them.
TEST(HistoryTab, EachEndingHasItsMarkAndFilesLeftOnTheCardAreNamed)
{
    using SystemStyle::SystemColor;
    struct Case {
        const char* status;
        std::int64_t stays;
        QString mark, word;
        SystemColor tone;
        bool green;
    } cases[] = {
        {"completed", 0, "\u2713", "", SystemColor::green, true},
        {"completed", 12, "!", "", SystemColor::orange, false},
        {"completed_with_errors", 0, "!", "Finished with errors", SystemColor::orange, false},
        {"cancelled", 0, "\u2013", "Cancelled", SystemColor::secondaryLabel, false},
        {"interrupted", 2, "\u00D7", "Interrupted", SystemColor::orange, false},
        {"running", 0, "\u2026", "Running", SystemColor::tint, false},
    };
    for (const auto& c : cases) {
        ImportSessionRecord session;
        session.status = c.status;
        session.staysOnCard = c.stays;
        session.staysOnCardKinds = c.stays ? "CR2 \u00D710, INSP \u00D72" : "";
        const auto t = HistoryTab::rowTexts(session);
        EXPECT_EQ(t.mark, c.mark) << c.status;
        EXPECT_EQ(t.status, c.word) << c.status;
        EXPECT_EQ(t.tone, c.tone) << c.status;
        EXPECT_EQ(t.completed, c.green) << c.status;
        EXPECT_EQ(t.staysOnCard, c.stays ? QString::number(c.stays) + " files stay only on this card: CR2 \u00D710, INSP \u00D72"
                                         : QString())
            << c.status;
    }
    // A cancelled run names the files it did not copy and those it did not check, one group a line.
    ImportSessionRecord cancelled;
    cancelled.status = "cancelled";
    cancelled.notCopied = 91;
    cancelled.notCopiedNames = "A.JPG and 90 more";
    cancelled.unchecked = 26;
    cancelled.uncheckedNames = "B.JPG and 25 more";
    const auto t = HistoryTab::rowTexts(cancelled);
    EXPECT_EQ(t.staysLines, (QStringList{"91 new files not copied stay only on this card: A.JPG and 90 more",
                                         "26 files the run did not check against your drives stay on this card: "
                                         "B.JPG and 25 more"}));
    EXPECT_EQ(t.staysOnCard, t.staysLines.join(". "));
    cancelled.status = "completed";
    EXPECT_FALSE(HistoryTab::rowTexts(cancelled).completed);
}

TEST(HistoryTab, EmptyHistoryAndUnreadableDatabaseSayDifferentThings)
{
    {
        FakeServices fakes;
        auto model = fakes.makeModel();
        HistoryTab tab(*model);
        tab.show();
        EXPECT_EQ(tab.emptyText(), "No imports yet.");
    }
    writeFile(supportFolder() / "imports.db", std::string(4096, 'x'));
    FakeServices fakes;
    auto model = fakes.makeModel();
    EXPECT_EQ(model->database(), nullptr);
    HistoryTab tab(*model);
    tab.show();
    EXPECT_EQ(tab.rowCount(), 0);
    EXPECT_EQ(tab.emptyText(), QString("Couldn\u2019t read the import history."));
}

TEST(HistoryTab, AFirstReadThatFailsAtStartUpIsPublished)
{
    {
        FakeServices fakes;
        auto model = fakes.makeModel(); // creates the database
        ASSERT_NE(model->database(), nullptr);
        EXPECT_FALSE(model->importHistory().readFailed());
    }
    // The database still opens, but its session table is gone.
    sqlite::Database raw(supportFolder() / "imports.db");
    raw.write([](sqlite::Connection& c) { c.executeScript("DROP TABLE import_session;"); });

    FakeServices fakes;
    auto model = fakes.makeModel();
    ASSERT_NE(model->database(), nullptr);
    EXPECT_TRUE(model->importHistory().readFailed());
    EXPECT_TRUE(model->importHistory().sessions().empty());
    bool logged = false;
    for (const auto& line : model->diagnostics().recent()) logged = logged || line.text.starts_with("ERR history_read_failed");
    EXPECT_TRUE(logged);
    HistoryTab tab(*model);
    tab.show();
    EXPECT_EQ(tab.emptyText(), QString("Couldn\u2019t read the import history."));
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
