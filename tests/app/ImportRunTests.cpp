// The import run through the real engine on temporary folders: summary, sidecar riders, report,
// notification and outcome; cancel; no database; the model going away mid-run.
#include "CardWorkflow.h"

#include "core/insights/ImportReport.h"
#include "core/platform/IoFaults.h"
#include "core/store/ImportDatabase.h"

#include <sched.h>
#include <sstream>
#include <sys/mount.h>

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

TEST(ImportRun, AFullLibraryFailsTheFileAndTheRunSaysSo)
{
    // The library is a 1 MiB tmpfs in a mount namespace of this thread; the pool threads the model
    // starts afterwards share it.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const auto small = makeFolder("Small");
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m"), 0);
    struct Unmount {
        std::filesystem::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{small};

    CardWorkflow w;
    w.mount("CARD", true, {{"A.MOV", std::string(3 << 20, 'a')}, {"B.JPG", "bbbb"}});
    w.addLibrary("Small");
    w.model->refreshVolumes();
    w.scanAndWait();
    w.model->runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->phase().kind == Kind::finished; })) << w.model->errorMessage().value_or("");
    const std::string summary = w.model->phase().summary;
    EXPECT_TRUE(summary.starts_with("Copied 1 files (")) << summary;
    EXPECT_TRUE(summary.ends_with(", 1 FAILED")) << summary;
    EXPECT_EQ(w.model->lastImportOutcome()->failed, 1);
    EXPECT_EQ(w.names(w.model->importedIDs()), (std::set<std::string>{"B.JPG"}));
    EXPECT_EQ(lastSessionStatus(), "completed_with_errors");
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(w.fakes.notifier->notices[0].title, "Import finished with errors");
}

TEST(ImportRun, ALibraryThatCannotBeWrittenEndsTheRunWithTheErrorAndKeepsTheFiles)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}});
    const auto lib = w.addLibrary("Lib");
    w.model->refreshVolumes();
    w.scanAndWait();
    w.model->jobs().hold("import");
    w.model->runImport();
    std::filesystem::remove_all(lib);
    writeFile(lib, "a file where the library folder was");
    w.model->jobs().release("import");
    ASSERT_TRUE(waitUntil([&] { return w.model->phase().kind != Kind::importing; }));
    EXPECT_EQ(w.model->phase().kind, Kind::idle);
    ASSERT_TRUE(w.model->errorMessage());
    EXPECT_EQ(*w.model->errorMessage(), "Cannot write to destination: " + lib.string());
    EXPECT_EQ(w.model->scannedFiles().size(), 1u);
    EXPECT_FALSE(w.model->importControl);
    EXPECT_FALSE(w.inhibitor().held);
    const auto log = w.model->diagnostics().recent();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& l) { return l.text == "ERR import_failed"; }));
    EXPECT_TRUE(readFile(lib) == "a file where the library folder was");
}

TEST(ImportRun, CancelInTheMiddleOfAFileLeavesNoPartOfIt)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.MOV", std::string(12 << 20, 'a')}});
    const auto lib = w.addLibrary("Lib");
    w.model->refreshVolumes();
    w.scanAndWait();
    w.model->jobs().hold("import");
    w.model->runImport();
    // At the second read of the source (one chunk in, more to come) the user cancels; the copy
    // waits until the model has handled it.
    AppState* model = w.model.get();
    io::Faults::onNth(io::Op::read, 2, [model] {
        QMetaObject::invokeMethod(model, [model] { model->cancelImport(); }, Qt::BlockingQueuedConnection);
    });
    w.model->jobs().release("import");
    ASSERT_TRUE(waitUntil([&] { return w.model->phase().kind == Kind::finished; }));
    io::Faults::reset();
    EXPECT_TRUE(w.model->phase().summary.starts_with("Cancelled \u2014 Copied 0 files")) << w.model->phase().summary;
    EXPECT_TRUE(w.model->lastImportOutcome()->cancelled);
    EXPECT_EQ(lastSessionStatus(), "cancelled");
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(w.fakes.notifier->notices[0].title, "Import cancelled");
    for (const auto& e : std::filesystem::recursive_directory_iterator(lib))
        EXPECT_FALSE(e.is_regular_file() && e.path().parent_path().filename() != ".vesk") << e.path();
}

} // namespace
} // namespace vesk::test
