// The import run through the real engine on temporary folders: summary, sidecar riders, report,
// notification and outcome; cancel; no database; the model going away mid-run.
#include "CardWorkflow.h"

#include "core/insights/ImportReport.h"
#include "core/store/ImportDatabase.h"

#include <sstream>

namespace vesk::test {
namespace {

using Kind = AppState::Phase::Kind;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string lastSessionStatus()
{
    ImportDatabase db(supportFolder() / "imports.db");
    const auto sessions = db.recentSessions(1);
    return sessions.empty() ? "" : sessions[0].status;
}

TEST(ImportRun, CopiesToTheMountedLibraryWithSidecarsAndWritesTheReport)
{
    ManualClock clock(dates::fromUnixSeconds(1749913620.0)); // 2025-06-14 15:07 UTC
    CardWorkflow w(&clock);
    w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"C.ARW", "raw-bytes"}, {"C.XMP", "<x/>"}});
    const auto one = w.addLibrary("One");
    const auto two = w.addLibrary("Two");
    w.model->refreshVolumes();
    w.scanAndWait();
    ASSERT_EQ(w.model->selectedIDs().size(), 2u);
    std::filesystem::rename(two, two.string() + ".unplugged");

    w.model->runImport();
    EXPECT_EQ(w.model->phase().kind, Kind::importing);
    EXPECT_EQ(w.model->importTotal(), 2);
    EXPECT_TRUE(w.inhibitor().held);
    ASSERT_TRUE(waitUntil([&] { return w.model->phase().kind == Kind::finished; }));

    const std::string summary = w.model->phase().summary;
    EXPECT_TRUE(summary.starts_with("Copied 2 files (")) << summary;
    EXPECT_TRUE(summary.ends_with(") to 1 drive(s)")) << summary;
    EXPECT_EQ(w.names(w.model->importedIDs()), (std::set<std::string>{"A.JPG", "C.ARW"}));
    EXPECT_TRUE(w.model->scannedFiles().empty());
    EXPECT_FALSE(w.model->importControl);
    EXPECT_FALSE(w.inhibitor().held);
    EXPECT_FALSE(w.model->iconAnimating());
    ASSERT_TRUE(w.model->lastImportOutcome());
    EXPECT_TRUE(w.model->lastImportOutcome()->complete());
    EXPECT_TRUE(w.model->lastImportOutcome()->verified);
    EXPECT_EQ(lastSessionStatus(), "completed");
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(w.fakes.notifier->notices[0].title, "Import complete");
    EXPECT_TRUE(w.fakes.notifier->notices[0].body.endsWith(QString::fromStdString(": " + summary)));

    std::vector<std::string> copied;
    for (const auto& e : std::filesystem::recursive_directory_iterator(one))
        if (e.is_regular_file() && e.path().parent_path().filename() != ".vesk") copied.push_back(e.path().filename());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"A.JPG", "C.ARW", "C.XMP"}));

    ASSERT_TRUE(w.model->lastReportFile());
    const auto report = lines(readFile(*w.model->lastReportFile()));
    ASSERT_GE(report.size(), 9u);
    EXPECT_EQ(report[0], "# Vesk Import \u2014 " + ImportReport::longDateShortTime(clock.now()));
    EXPECT_EQ(report[1], "");
    EXPECT_TRUE(report[2].starts_with("- Camera: ")) << report[2];
    EXPECT_EQ(report[3], "- Destinations:");
    EXPECT_EQ(report[4], "  - One (`" + one.string() + "`)");
    EXPECT_EQ(report[5], "- Copied: 3 files, 17 bytes");
    EXPECT_EQ(report[6], "- Skipped: 0 \u00B7 Failed: 0");
    EXPECT_EQ(report[8], "## Copied");
    EXPECT_TRUE(w.model->lastReportFile()->filename().string().starts_with("2025-06-14T15-07-00 "));
}

TEST(ImportRun, ACancelledRunSaysSoAndAReportNameClashGetsANumber)
{
    ManualClock clock(dates::fromUnixSeconds(1749913620.0));
    CardWorkflow w(&clock);
    w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}});
    w.addLibrary("Lib");
    w.model->refreshVolumes();
    w.scanAndWait();
    w.model->setUnknownCameraName("  My Cam ");
    w.model->jobs().hold("import");
    w.model->runImport();
    w.model->pauseImport();
    w.model->cancelImport();
    w.model->jobs().release("import");
    ASSERT_TRUE(waitUntil([&] { return w.model->phase().kind == Kind::finished; }));
    EXPECT_TRUE(w.model->phase().summary.starts_with("Cancelled \u2014 Copied 0 files")) << w.model->phase().summary;
    EXPECT_TRUE(w.model->lastImportOutcome()->cancelled);
    EXPECT_FALSE(w.model->lastImportOutcome()->complete());
    EXPECT_FALSE(w.model->importPaused());
    EXPECT_EQ(lastSessionStatus(), "cancelled");
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(w.fakes.notifier->notices[0].title, "Import cancelled");
    const auto first = w.model->lastReportFile();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "2025-06-14T15-07-00 My_Cam.md");
    EXPECT_EQ(w.model->unknownCameraName(), "");

    // The same second and camera again: the earlier report stays.
    w.model->refreshVolumes();
    w.scanAndWait();
    w.model->setUnknownCameraName("My Cam");
    w.model->runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->phase().kind == Kind::finished; }));
    ASSERT_TRUE(w.model->lastReportFile());
    EXPECT_EQ(w.model->lastReportFile()->filename(), "2025-06-14T15-07-00 My_Cam (2).md");
    EXPECT_TRUE(std::filesystem::exists(*first));
    EXPECT_EQ(std::count_if(w.model->config().customProfiles.begin(), w.model->config().customProfiles.end(),
                            [](const CameraProfile& p) { return p.id == "custom-my_cam"; }),
              1);
}

TEST(ImportRun, WithoutADatabaseTheRunIsRefusedWithTheReason)
{
    std::filesystem::create_directories(supportFolder() / "imports.db" / "blocked");
    CardWorkflow w;
    ASSERT_EQ(w.model->database(), nullptr);
    w.mount("CARD", true, {{"A.JPG", "aaaa"}});
    w.addLibrary("Lib");
    w.model->refreshVolumes();
    w.scanAndWait();
    w.model->runImport();
    EXPECT_EQ(w.model->phase().kind, Kind::readyToImport);
    ASSERT_TRUE(w.model->errorMessage());
    EXPECT_TRUE(w.model->errorMessage()->starts_with("Import history could not be opened: ")) << *w.model->errorMessage();
}

TEST(ImportRun, TheModelGoingAwayMidRunClosesTheSessionAndStillNotifies)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}});
    w.addLibrary("Lib");
    w.model->refreshVolumes();
    w.scanAndWait();
    w.model->jobs().hold("import");
    w.model->runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->jobs().isHeldWaiting("import"); }));
    w.model.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(lastSessionStatus(), "cancelled");
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(w.fakes.notifier->notices[0].title, "Import cancelled");
}

} // namespace
} // namespace vesk::test
