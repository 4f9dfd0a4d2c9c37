// The import run through the real engine on temporary folders: summary, sidecar riders, report,
// notification and outcome; cancel; no database; the model going away mid-run; sidecars left
// behind by a cancelled or killed run; what the finished view says about the run's libraries.
#include "CardWorkflow.h"
#include "OwnProcess.h"
#include "VolumeFixture.h"
#include "WorkflowFixture.h"

#include "app/design/TokenLabel.h"
#include "app/screens/import/HistoryTab.h"
#include "app/screens/import/ImportButton.h"
#include "app/screens/import/ImportTab.h"
#include "app/screens/import/ImportingView.h"
#include "app/screens/import/SafeView.h"
#include "core/base/FileSize.h"
#include "core/engine/FileHashing.h"
#include "core/engine/ImportEngine.h"
#include "core/insights/ImportReport.h"
#include "core/platform/IoFaults.h"
#include "core/store/ImportDatabase.h"
#include "support/FuseDrive.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sched.h>
#include <sys/stat.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

using Kind = CardImport::Phase::Kind;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Cancels the running import at the sync of the folder holding published, once it is there:
// the run's own sync right after the publish, before the engine turns to the next file. Syncs
// of copies being written ahead do not count, since a copy whose bytes are all written is
// finished whatever a cancel says. Disarmed when the returned guard goes.
struct ArmedCancel {
    ~ArmedCancel() { io::Faults::reset(); }
};

ArmedCancel cancelAtSyncOf(AppState* model, std::filesystem::path published)
{
    auto fired = std::make_shared<std::atomic<bool>>(false);
    io::Faults::onEach(io::Op::fsync, [model, published = std::move(published), fired] {
        struct stat synced{}, folder{};
        const bool there = std::filesystem::exists(published) && ::fstat(io::Faults::descriptor(), &synced) == 0 &&
                           ::stat(published.parent_path().c_str(), &folder) == 0 &&
                           synced.st_dev == folder.st_dev && synced.st_ino == folder.st_ino;
        if (!there || fired->exchange(true)) return;
        if (QThread::currentThread() == model->thread()) model->cardImport().cancel();
        else QMetaObject::invokeMethod(model, [model] { model->cardImport().cancel(); }, Qt::BlockingQueuedConnection);
    });
    return {};
}

std::vector<QString> texts(const QWidget& view, const char* name)
{
    std::vector<QString> out;
    for (auto* label : view.findChildren<TokenLabel*>(name)) out.push_back(label->text());
    return out;
}

// The finished view's library lines, one under the other.
QString libraryLines(const QWidget& view)
{
    QStringList out;
    for (auto* label : view.findChildren<TokenLabel*>("libraryLine")) out.push_back(label->text());
    return out.join('\n');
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
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    ASSERT_EQ(w.model->cardImport().selectedIDs().size(), 2u);
    std::filesystem::rename(two, two.string() + ".unplugged");

    w.model->cardImport().runImport();
    EXPECT_EQ(w.model->cardImport().phase().kind, Kind::importing);
    EXPECT_EQ(w.model->cardImport().importTotal(), 2);
    EXPECT_TRUE(w.inhibitor().held);
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));

    const std::string summary = w.model->cardImport().phase().summary;
    EXPECT_TRUE(summary.starts_with("Copied 2 files and 1 sidecar (")) << summary;
    EXPECT_TRUE(summary.ends_with(") to 1 drive(s)")) << summary;
    EXPECT_EQ(w.names(w.model->cardImport().importedIDs()), (std::set<std::string>{"A.JPG", "C.ARW"}));
    EXPECT_TRUE(w.model->cardImport().scannedFiles().empty());
    EXPECT_FALSE(w.model->cardImport().control());
    EXPECT_FALSE(w.inhibitor().held);
    EXPECT_FALSE(w.model->activity().iconAnimating());
    ASSERT_TRUE(w.model->cardImport().lastImportOutcome());
    EXPECT_TRUE(w.model->cardImport().lastImportOutcome()->complete());
    EXPECT_TRUE(w.model->cardImport().lastImportOutcome()->verified);
    EXPECT_EQ(lastSessionStatus(), "completed");
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(w.fakes.notifier->notices[0].title, "Import complete");
    EXPECT_TRUE(w.fakes.notifier->notices[0].body.endsWith(QString::fromStdString(": " + summary)));

    std::vector<std::string> copied;
    for (const auto& e : std::filesystem::recursive_directory_iterator(one))
        if (e.is_regular_file() && e.path().parent_path().filename() != ".vesk") copied.push_back(e.path().filename());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"A.JPG", "C.ARW", "C.XMP"}));

    ASSERT_TRUE(w.model->cardImport().lastReportFile());
    const auto report = lines(readFile(*w.model->cardImport().lastReportFile()));
    ASSERT_GE(report.size(), 9u);
    EXPECT_EQ(report[0], "# Vesk Import \u2014 " + ImportReport::longDateShortTime(clock.now()));
    EXPECT_EQ(report[1], "");
    EXPECT_TRUE(report[2].starts_with("- Camera: ")) << report[2];
    EXPECT_EQ(report[3], "- Destinations:");
    EXPECT_EQ(report[4], "  - One (`" + one.string() + "`)");
    EXPECT_EQ(report[5], "- Copied: 2 files and 1 sidecar, 17 bytes"); // the files as the finished view counts them
    EXPECT_EQ(report[6], "- Skipped: 0 \u00B7 Failed: 0");
    EXPECT_EQ(report[8], "## Copied");
    EXPECT_TRUE(w.model->cardImport().lastReportFile()->filename().string().starts_with("2025-06-14T15-07-00 "));
}

TEST(ImportRun, ACancelledRunSaysSoAndAReportNameClashGetsANumber)
{
    ManualClock clock(dates::fromUnixSeconds(1749913620.0));
    CardWorkflow w(&clock);
    w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}});
    w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.model->cameraNaming().typeUnknownCameraName("  My Cam ");
    w.model->probe().hold("import");
    w.model->cardImport().runImport();
    w.model->cardImport().pause();
    w.model->cardImport().cancel();
    w.model->probe().release("import");
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
    EXPECT_TRUE(w.model->cardImport().phase().summary.starts_with("Cancelled \u2014 Copied 0 files")) << w.model->cardImport().phase().summary;
    EXPECT_TRUE(w.model->cardImport().lastImportOutcome()->cancelled);
    EXPECT_FALSE(w.model->cardImport().lastImportOutcome()->complete());
    EXPECT_FALSE(w.model->cardImport().paused());
    EXPECT_EQ(lastSessionStatus(), "cancelled");
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(w.fakes.notifier->notices[0].title, "Import cancelled");
    // A cancelled import is no backup: the consent card's "First backup complete" and the
    // diagnostics' last backup keep to complete runs.
    EXPECT_FALSE(w.model->insights().lastBackup());
    EXPECT_FALSE(loggedLine(*w.model, "backup_ok"));
    EXPECT_TRUE(loggedLine(*w.model, "import_cancelled \u00B7 0 files"));
    const auto first = w.model->cardImport().lastReportFile();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "2025-06-14T15-07-00 My_Cam.md");
    EXPECT_NE(readFile(*first).find("\n- Cancelled: "), std::string::npos);
    EXPECT_EQ(w.model->cameraNaming().unknownCameraName(), "");

    // The same second and camera again: the earlier report stays.
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.model->cameraNaming().typeUnknownCameraName("My Cam");
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
    ASSERT_TRUE(w.model->insights().lastBackup()); // this one completed
    EXPECT_EQ(w.model->insights().lastBackup()->fileCount, 2);
    ASSERT_TRUE(w.model->cardImport().lastReportFile());
    EXPECT_EQ(w.model->cardImport().lastReportFile()->filename(), "2025-06-14T15-07-00 My_Cam (2).md");
    EXPECT_TRUE(std::filesystem::exists(*first));
    EXPECT_EQ(std::count_if(w.model->registry().config().customProfiles.begin(), w.model->registry().config().customProfiles.end(),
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
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.model->cardImport().runImport();
    EXPECT_EQ(w.model->cardImport().phase().kind, Kind::readyToImport);
    ASSERT_TRUE(importErrorText(w.model->cardImport()));
    EXPECT_TRUE(importErrorText(w.model->cardImport())->starts_with("Import history could not be opened: ")) << *importErrorText(w.model->cardImport());
}

// A library on a FAT stick its fusefat driver serves (a driver that writes folder entries into
// files it already stored): the import into it is refused before it writes anything, its error
// line naming the driver and what to do, and nothing on the stick changes; no other library of
// the run gets a file either.
TEST(ImportRun, AnImportIntoALibraryOnAFuseFatStickIsRefusedWithTheDriverNamed)
{
    if (std::string why; !privateMounts(why)) GTEST_SKIP() << "no private mount namespace: " << why;
    const auto stick = makeFolder("Stick");
    const FuseDrive drive(stick, FuseDrive::Driver::fat);
    if (!drive.mounted()) GTEST_SKIP() << "no FUSE FAT driver here";
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}});
    const auto other = w.addLibrary("Lib");
    w.addLibrary("Stick/Photos");
    // Every entry on the stick with its size, time and bytes.
    const auto listing = [&] {
        std::vector<std::string> out;
        for (auto it = std::filesystem::recursive_directory_iterator(stick); it != std::filesystem::recursive_directory_iterator(); ++it) {
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) != 0) continue;
            out.push_back(it->path().string() + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                          "." + std::to_string(st.st_mtim.tv_nsec) + " " + (S_ISREG(st.st_mode) ? readFile(it->path()) : ""));
        }
        return out;
    };
    const auto before = listing();
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return importErrorText(w.model->cardImport()).has_value(); }, 60000));
    const std::string error = *importErrorText(w.model->cardImport());
    EXPECT_NE(error.find("fusefat"), std::string::npos) << error;
    EXPECT_NE(error.find("Unmount the drive and plug it in again"), std::string::npos) << error;
    EXPECT_NE(error.find("the system's FAT driver"), std::string::npos) << error;
    EXPECT_NE(w.model->cardImport().phase().kind, Kind::finished);
    EXPECT_EQ(listing(), before);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(other))
        EXPECT_NE(entry.path().filename(), "A.JPG") << entry.path();
}

TEST(ImportRun, TheModelGoingAwayMidRunClosesTheSessionAndStillNotifies)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}});
    w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.model->probe().hold("import");
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->probe().isHeldWaiting("import"); }));
    w.model.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(lastSessionStatus(), "cancelled");
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(w.fakes.notifier->notices[0].title, "Import cancelled");
}

// The run's end is still queued when the services go too: it reaches neither the run nor the
// notifier they owned.
TEST(ImportRun, AnEndQueuedPastTheServicesReachesNothingGone)
{
    auto w = std::make_unique<CardWorkflow>();
    w->mount("CARD", true, {{"A.JPG", "aaaa"}});
    w->addLibrary("Lib");
    w->model->cardImport().refreshSources();
    w->scanAndWait();
    w->model->probe().hold("import");
    w->model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w->model->probe().isHeldWaiting("import"); }));
    w->model.reset(); // cancels and joins the run: its end is queued now
    w.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(lastSessionStatus(), "cancelled");
}

TEST(ImportRun, AFullLibraryFailsTheFileAndTheRunSaysSo)
{
    // The library is a 1 MiB tmpfs in a mount namespace of this thread; the pool threads the model
    // starts afterwards share it, so it runs where no pool has started yet.
    if (!test::inOwnProcess()) return;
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
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; })) << importErrorText(w.model->cardImport()).value_or("");
    const std::string summary = w.model->cardImport().phase().summary;
    EXPECT_TRUE(summary.starts_with("Copied 1 files (")) << summary;
    EXPECT_TRUE(summary.ends_with(", 1 FAILED")) << summary;
    EXPECT_EQ(w.model->cardImport().lastImportOutcome()->failed, 1);
    EXPECT_EQ(w.names(w.model->cardImport().importedIDs()), (std::set<std::string>{"B.JPG"}));
    ASSERT_EQ(w.model->cardImport().lastImportOutcome()->targets.size(), 1u);
    const auto& target = w.model->cardImport().lastImportOutcome()->targets[0];
    EXPECT_EQ(target.files, 1);
    EXPECT_EQ(target.failed, 1);
    EXPECT_EQ(target.missing, 1);
    ASSERT_TRUE(target.error);
    // The finished view says which library the file did not reach, and why.
    SafeView view(*w.model);
    const QString failures = libraryLines(view);
    EXPECT_EQ(failures, "Small: failed \u00B7 1 verified, 1 failed \u2014 " + QString::fromStdString(*target.error))
        << failures.toStdString();
    EXPECT_TRUE(view.findChildren<QWidget*>("libraryCard").isEmpty());
    EXPECT_EQ(lastSessionStatus(), "completed_with_errors");
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(w.fakes.notifier->notices[0].title, "Import finished with errors");
    // A partly failed import is no backup: nothing to celebrate, nothing logged as one.
    EXPECT_FALSE(w.model->insights().lastBackup());
    EXPECT_FALSE(loggedLine(*w.model, "backup_ok"));
    EXPECT_TRUE(loggedLine(*w.model, "ERR import_incomplete \u00B7 1 files \u00B7 1 failed \u00B7 1 dest"));
}

TEST(ImportRun, ALibraryThatCannotBeWrittenEndsTheRunWithTheErrorAndKeepsTheFiles)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}});
    const auto lib = w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.model->probe().hold("import");
    w.model->cardImport().runImport();
    std::filesystem::remove_all(lib);
    writeFile(lib, "a file where the library folder was");
    w.model->probe().release("import");
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind != Kind::importing; }));
    EXPECT_EQ(w.model->cardImport().phase().kind, Kind::idle);
    ASSERT_TRUE(importErrorText(w.model->cardImport()));
    EXPECT_EQ(*importErrorText(w.model->cardImport()), "Cannot write to destination: " + lib.string());
    EXPECT_EQ(w.model->cardImport().scannedFiles().size(), 1u);
    EXPECT_FALSE(w.model->cardImport().control());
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
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.model->probe().hold("import");
    w.model->cardImport().runImport();
    // At the second read of the source (one chunk in, more to come) the user cancels; the copy
    // waits until the model has handled it.
    AppState* model = w.model.get();
    io::Faults::onNth(io::Op::read, 2, [model] {
        QMetaObject::invokeMethod(model, [model] { model->cardImport().cancel(); }, Qt::BlockingQueuedConnection);
    });
    w.model->probe().release("import");
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
    io::Faults::reset();
    EXPECT_TRUE(w.model->cardImport().phase().summary.starts_with("Cancelled \u2014 Copied 0 files")) << w.model->cardImport().phase().summary;
    EXPECT_TRUE(w.model->cardImport().lastImportOutcome()->cancelled);
    EXPECT_EQ(lastSessionStatus(), "cancelled");
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(w.fakes.notifier->notices[0].title, "Import cancelled");
    for (const auto& e : std::filesystem::recursive_directory_iterator(lib))
        EXPECT_FALSE(e.is_regular_file() && e.path().parent_path().filename() != ".vesk") << e.path();
}


TEST(ImportRun, ASidecarLeftBehindByACancelIsOfferedAgainAndTheNextRunCopiesOnlyIt)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"C.ARW", "raw-bytes"}, {"C.XMP", "<x/>"}});
    const auto lib = w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    const auto raw = w.placeOf(w.scanned("C.ARW"), lib);
    const auto xmp = w.placeOf(w.scanned("C.XMP"), lib);

    // Cancelled right after the photo appeared in the library.
    const auto armed = cancelAtSyncOf(w.model.get(), raw);
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
    io::Faults::reset();
    ASSERT_TRUE(std::filesystem::exists(raw));
    ASSERT_FALSE(std::filesystem::exists(xmp));
    ASSERT_TRUE(w.model->cardImport().lastImportOutcome());
    EXPECT_FALSE(w.model->cardImport().lastImportOutcome()->complete());
    ASSERT_EQ(w.model->cardImport().lastImportOutcome()->targets.size(), 1u);
    EXPECT_EQ(w.model->cardImport().lastImportOutcome()->targets[0].missing, 1);

    // The photo is there, its sidecar is not: the sidecar is a new file of its own, listed and ticked.
    w.scanAndWait();
    EXPECT_EQ(w.names(w.model->cardImport().neededIDs()), std::set<std::string>{"C.XMP"});
    EXPECT_EQ(w.names(w.model->cardImport().selectedIDs()), std::set<std::string>{"C.XMP"});
    std::set<std::string> listed;
    const auto groups = w.model->cardImport().displayGroups();
    for (const auto& g : groups->days)
        for (std::size_t i : g.files) listed.insert((*groups->files)[i].fileName);
    EXPECT_EQ(listed, (std::set<std::string>{"C.ARW", "C.XMP"}));

    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
    EXPECT_TRUE(std::filesystem::exists(xmp));
    const auto& outcome = *w.model->cardImport().lastImportOutcome();
    EXPECT_TRUE(outcome.complete());
    // The sidecar is counted as a sidecar, never as a photo, in every line.
    EXPECT_EQ(outcome.copied, 0);
    EXPECT_EQ(outcome.copiedSidecars, 1);
    EXPECT_EQ(outcome.skipped, 1) << "the photo in the library is read again and found there";
    EXPECT_EQ(outcome.placed, 0);
    EXPECT_EQ(outcome.placedSidecars, 1);
    const std::string size = formatFileSize(4);
    EXPECT_EQ(w.model->cardImport().phase().summary, "Copied 0 files and 1 sidecar (" + size + ") to 1 drive(s), 1 skipped");
    SafeView view(*w.model);
    EXPECT_EQ(view.findChild<TokenLabel*>("headline")->text(), "1 sidecar has made landfall.");
    for (auto* card : view.findChildren<TokenLabel*>("cardLine")) EXPECT_EQ(card->text(), "✓ 1 verified");
    EXPECT_EQ(HistoryTab::rowTexts(w.model->database()->recentSessions(1).at(0)).figures.toStdString(),
              "0 files and 1 sidecar \u00B7 " + size);
    EXPECT_NE(readFile(*w.model->cardImport().lastReportFile()).find("- Copied: 0 files and 1 sidecar, " + size + "\n"),
              std::string::npos);
}

// A run cancelled after its first file: the ticked files it never reached are "not copied", the
// unticked one "left out", on the finished view, in the notification and in History. (Copies are
// made ahead on workers: on a busy machine B may be in the library before the cancel lands, and
// then it is named nowhere.)
TEST(ImportRun, FilesACancelNeverReachedAreNotCopiedAndOnlyUntickedOnesLeftOut)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}, {"C.JPG", "cccc"}});
    const auto lib = w.addLibrary("Lib");
    CardImport& cards = w.model->cardImport();
    cards.refreshSources();
    w.scanAndWait();
    cards.toggleSelection(w.scanned("C.JPG"));
    const auto first = w.placeOf(w.scanned("A.JPG"), lib);
    const auto second = w.placeOf(w.scanned("B.JPG"), lib);
    const auto armed = cancelAtSyncOf(w.model.get(), first);
    cards.runImport();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    io::Faults::reset();
    ASSERT_TRUE(cards.lastImportOutcome()->cancelled);
    const bool reached = std::filesystem::exists(second);
    const std::string line = std::string(reached ? "" : "1 new file not copied stays only on this card: B.JPG. ") +
                             "1 new file you left out stays only on this card: C.JPG";
    SafeView view(*w.model);
    EXPECT_EQ(view.findChild<TokenLabel*>("staysOnCard")->text().toStdString(), line);
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_TRUE(w.fakes.notifier->notices[0].body.endsWith(QString::fromStdString(". " + line)))
        << w.fakes.notifier->notices[0].body.toStdString();
    EXPECT_EQ(HistoryTab::rowTexts(w.model->database()->recentSessions(1).at(0)).staysOnCard.toStdString(), line);
}

// The review takes a file for one in the library by size and time alone; only the run proves it
// there. A cancel before the run reads such files, or a failure, leaves every file the run did not
// get into a library named as staying on the card: the finished view, the report and History.
void namesEveryFileTheRunDidNotGetIntoALibrary(bool cancel)
{
    {
        CardWorkflow w;
        const auto card = w.mount("CARD", true, {{"NEW.JPG", "new"}, {"OLD.JPG", "old"}, {"FAKE.JPG", "card"},
                                                 {"BAD.JPG", "bad"}});
        // BAD.JPG lies a day apart, so a file where its day's folder goes fails it alone.
        vesk::fs::setModificationTime(card / "DCIM/100TEST/BAD.JPG", kMay2023);
        const auto lib = w.addLibrary("Lib");
        CardImport& cards = w.model->cardImport();
        cards.refreshSources();
        w.scanAndWait();
        // OLD.JPG truly there; at FAKE.JPG's place another photo of that name, size and time.
        w.placeCopy(w.scanned("OLD.JPG"), lib);
        const ScannedFile fake = w.scanned("FAKE.JPG");
        writeFile(w.placeOf(fake, lib), "else");
        vesk::fs::setModificationTime(w.placeOf(fake, lib), fake.captureDate);
        const auto badPlace = w.placeOf(w.scanned("BAD.JPG"), lib);
        if (!cancel) {
            std::filesystem::create_directories(badPlace.parent_path().parent_path());
            writeFile(badPlace.parent_path(), "not a folder");
        } else {
            cards.toggleSelection(w.scanned("BAD.JPG")); // left out
        }
        cards.recomputeNeeded();
        w.settleNeeded();
        ASSERT_EQ(w.names(cards.neededIDs()), (std::set<std::string>{"BAD.JPG", "NEW.JPG"}));

        const auto run = [&] {
            cards.runImport();
            return waitUntil([&] { return cards.phase().kind == Kind::finished; });
        };
        if (cancel) {
            const auto armed = cancelAtSyncOf(w.model.get(), w.placeOf(w.scanned("NEW.JPG"), lib));
            ASSERT_TRUE(run());
        } else {
            ASSERT_TRUE(run());
        }
        const auto& outcome = *cards.lastImportOutcome();
        ASSERT_EQ(outcome.cancelled, cancel);
        const std::string line =
            cancel ? "2 files the run did not check against your drives stay on this card: FAKE.JPG, OLD.JPG. "
                     "1 new file you left out stays only on this card: BAD.JPG"
                   : "1 new file not copied stays only on this card: BAD.JPG";
        EXPECT_EQ(outcome.staysOnCard.line(), line);
        EXPECT_FALSE(outcome.safe());
        SafeView view(*w.model);
        EXPECT_EQ(view.findChild<TokenLabel*>("staysOnCard")->text().toStdString(), line);
        // The library's line counts the files not checked apart, as the line above it names them.
        if (cancel) EXPECT_EQ(libraryLines(view), "Lib: incomplete · 1 verified, 2 not checked");
        EXPECT_EQ(HistoryTab::rowTexts(w.model->database()->recentSessions(1).at(0)).staysOnCard.toStdString(), line);
        const std::string report = readFile(*cards.lastReportFile());
        const auto only = report.find("## Only on the card");
        ASSERT_NE(only, std::string::npos) << report;
        for (const char* name : {"BAD.JPG", "FAKE.JPG", "OLD.JPG"})
            EXPECT_EQ(report.find(std::string("/") + name + "`", only) != std::string::npos,
                      cancel || std::string(name) == "BAD.JPG") << name;
        if (!cancel) {
            // Proven there, or copied under a free name beside the other photo: off the card.
            EXPECT_EQ(readFile(w.placeOf(fake, lib).parent_path() / "FAKE (2).JPG"), "card");
        }
    }
}

// A library drive that publishes over reservations reads a folder's copies back at its end: a
// cancel before that leaves copies written but not read back. Those files are not called not
// copied: the run did not check them, and each library's line counts them apart.
TEST(ImportRun, CopiesACancelLeftUnreadAreNotCheckedNotNotCopied)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}});
    const auto lib = w.addLibrary("Lib");
    CardImport& cards = w.model->cardImport();
    cards.refreshSources();
    w.scanAndWait();
    const auto last = w.placeOf(w.scanned("B.JPG"), lib);
    io::Faults::failNth(io::Op::renameNoReplace, 1, EINVAL, 1'000'000);
    io::Faults::failNth(io::Op::link, 1, EPERM, 1'000'000);
    const auto armed = cancelAtSyncOf(w.model.get(), last);
    cards.runImport();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    io::Faults::reset();
    ASSERT_TRUE(std::filesystem::exists(last));
    const auto& outcome = *cards.lastImportOutcome();
    ASSERT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.staysOnCard.line(),
              "2 files the run did not check against your drives stay on this card: A.JPG, B.JPG");
    SafeView view(*w.model);
    EXPECT_EQ(libraryLines(view), "Lib: incomplete · 0 verified, 2 not checked");
}

// The finished view's landfall counts what History counts for the same run: the files copied. A
// ticked file the run found already there by content (its copy's time moved) made no landfall.
TEST(ImportRun, TheLandfallCountsTheFilesHistoryCounts)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}});
    const auto lib = w.addLibrary("Lib");
    CardImport& cards = w.model->cardImport();
    cards.refreshSources();
    w.scanAndWait();
    const ScannedFile a = w.scanned("A.JPG");
    w.placeCopy(a, lib);
    vesk::fs::setModificationTime(w.placeOf(a, lib), a.captureDate + std::chrono::hours(30));
    cards.recomputeNeeded();
    w.settleNeeded();
    ASSERT_EQ(w.names(cards.selectedIDs()), (std::set<std::string>{"A.JPG", "B.JPG"}));
    cards.runImport();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    ASSERT_TRUE(cards.lastImportOutcome()->safe());
    SafeView view(*w.model);
    EXPECT_EQ(view.findChild<TokenLabel*>("headline")->text(), "1 photos have made landfall.");
    EXPECT_TRUE(HistoryTab::rowTexts(w.model->database()->recentSessions(1).at(0)).figures.startsWith("1 files "));
}

// What a killed run leaves in History: from its start, its row names every file it is to copy or
// prove as staying on the card, until its end says what it did.
TEST(ImportRun, WhileARunGoesHistoryNamesEveryFileItIsToCopyAsStayingOnTheCard)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}, {"OLD.JPG", "old"}});
    const auto lib = w.addLibrary("Lib");
    CardImport& cards = w.model->cardImport();
    cards.refreshSources();
    w.scanAndWait();
    w.placeCopy(w.scanned("OLD.JPG"), lib);
    cards.recomputeNeeded();
    w.settleNeeded();
    // At the run's first sync in the library, what a kill there would leave. Syncs elsewhere (a
    // walk or a sidecar of the library just added) come before the run and are passed over.
    auto seen = std::make_shared<std::string>();
    auto once = std::make_shared<std::atomic<bool>>(false);
    io::Faults::onEach(io::Op::fsync, [seen, once, lib] {
        std::error_code ec;
        const auto synced =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(io::Faults::descriptor()), ec);
        const auto inLibrary = std::mismatch(lib.begin(), lib.end(), synced.begin(), synced.end()).first == lib.end() &&
                               std::find(synced.begin(), synced.end(), ".vesk") == synced.end();
        if (ec || !inLibrary || once->exchange(true)) return;
        ImportDatabase db(supportFolder() / "imports.db");
        *seen = HistoryTab::rowTexts(db.recentSessions(1).at(0)).staysOnCard.toStdString();
    });
    cards.runImport();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    io::Faults::reset();
    EXPECT_EQ(*seen, "2 new files not copied stay only on this card: A.JPG, B.JPG. "
                     "1 file the run did not check against your drives stays on this card: OLD.JPG");
    EXPECT_EQ(HistoryTab::rowTexts(w.model->database()->recentSessions(1).at(0)).staysOnCard, "");
    EXPECT_TRUE(cards.lastImportOutcome()->safe());
}

TEST(ImportRun, EveryFileACancelLeftUnprovenIsNamedAsStayingOnTheCard)
{
    namesEveryFileTheRunDidNotGetIntoALibrary(true);
}

TEST(ImportRun, AFileThatFailedEverywhereIsNamedAsStayingOnTheCard)
{
    namesEveryFileTheRunDidNotGetIntoALibrary(false);
}

TEST(ImportRun, ASidecarIsCopiedRightAfterItsPhoto)
{
    CardWorkflow w;
    const auto card = w.mount("CARD", true, {{"A.ARW", "raw-a"}, {"B.JPG", "jpeg-b"}, {"A.XMP", "<x/>"}});
    // Captured in this order, so the scan lists the sidecar last.
    const Date now = SystemClock::shared().now();
    int hoursBack = 3;
    for (const char* name : {"A.ARW", "B.JPG", "A.XMP"})
        vesk::fs::setModificationTime(card / "DCIM" / "100TEST" / name, now - std::chrono::hours(hoursBack--));
    const auto lib = w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    std::vector<std::string> order;
    for (const auto& f : w.model->cardImport().scannedFiles()) order.push_back(f.fileName);
    ASSERT_EQ(order, (std::vector<std::string>{"A.ARW", "B.JPG", "A.XMP"}));
    std::vector<std::filesystem::path> places;
    for (const char* name : {"A.ARW", "A.XMP", "B.JPG"}) places.push_back(w.placeOf(w.scanned(name), lib));

    // At every sync of the run, the library never holds the next photo without the sidecar. (A
    // cancel at the second file would race the third's publish; looking at each sync does not.)
    auto nextBeforeSidecar = std::make_shared<std::atomic<bool>>(false);
    io::Faults::onEach(io::Op::fsync, [places, nextBeforeSidecar] {
        if (std::filesystem::exists(places[2]) && !std::filesystem::exists(places[1])) *nextBeforeSidecar = true;
    });
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
    io::Faults::reset();
    EXPECT_FALSE(*nextBeforeSidecar);
    for (const auto& place : places) EXPECT_TRUE(std::filesystem::exists(place)) << place;
}

TEST(ImportRun, ASidecarLeftBehindByAKilledRunIsOfferedAgain)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"C.ARW", "raw-bytes"}, {"C.XMP", "<x/>"}});
    const auto lib = w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    const ScannedFile raw = w.scanned("C.ARW");
    const ScannedFile xmp = w.scanned("C.XMP");
    const PathTemplate pathTemplate = w.model->registry().config().pathTemplate;

    // Another process copies the photo, then its sidecar, and is killed between the two.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        try {
            ImportDatabase db(std::filesystem::temp_directory_path() / "killed.db");
            ImportEngine(db, pathTemplate, true).run({raw, xmp}, std::nullopt, {lib}, nullptr, {}, [&](const ScannedFile& f) {
                if (f.fileName != "C.ARW") return;
                (void)!::write(ready[1], "x", 1);
                ::pause(); // until killed
            });
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool reached = ::read(ready[0], &byte, 1) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(std::filesystem::exists(w.placeOf(raw, lib)));
    ASSERT_FALSE(std::filesystem::exists(w.placeOf(xmp, lib)));

    w.scanAndWait();
    EXPECT_EQ(w.names(w.model->cardImport().neededIDs()), std::set<std::string>{"C.XMP"});
    EXPECT_EQ(w.names(w.model->cardImport().selectedIDs()), std::set<std::string>{"C.XMP"});
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
    EXPECT_TRUE(std::filesystem::exists(w.placeOf(xmp, lib)));
    EXPECT_TRUE(w.model->cardImport().lastImportOutcome()->complete());
    EXPECT_EQ(w.model->cardImport().lastImportOutcome()->copied, 0);
    EXPECT_EQ(w.model->cardImport().lastImportOutcome()->copiedSidecars, 1);
    EXPECT_EQ(w.model->cardImport().lastImportOutcome()->skipped, 1); // the photo, read again
}

TEST(ImportRun, SidecarsAreFiledBesideTheirPhotosAlsoWhenThePhotoIsInTheLibraryAlready)
{
    CardWorkflow w;
    const auto card = w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"A.XMP", "<a/>"}, {"B.JPG", "bbbb"}, {"B.XMP", "<b/>"}});
    // Taken in 1998, the sidecars saved years later.
    for (const char* name : {"A.JPG", "B.JPG"})
        vesk::fs::setModificationTime(card / "DCIM" / "100TEST" / name, dates::fromUnixSeconds(912513600));
    for (const char* name : {"A.XMP", "B.XMP"})
        vesk::fs::setModificationTime(card / "DCIM" / "100TEST" / name, dates::fromUnixSeconds(1796472000));
    const auto lib = w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    // B.JPG is in the library already: its sidecar is needed on its own.
    w.placeCopy(w.scanned("B.JPG"), lib);
    w.model->cardImport().recomputeNeeded();
    w.settleNeeded();
    ASSERT_EQ(w.names(w.model->cardImport().neededIDs()), (std::set<std::string>{"A.JPG", "B.XMP"}));

    const auto besideA = w.placeOf(w.scanned("A.JPG"), lib).parent_path() / "A.XMP";
    const auto besideB = w.placeOf(w.scanned("B.JPG"), lib).parent_path() / "B.XMP";

    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
    EXPECT_EQ(readFile(besideA), "<a/>");
    EXPECT_EQ(readFile(besideB), "<b/>");
    // Found where they were put: nothing is needed any more.
    w.scanAndWait();
    EXPECT_TRUE(w.model->cardImport().neededIDs().empty());
}

// Two camera bodies, one file number: the library holds the other body's IMG_0002.NEF, of the
// card's size and time, so the review takes the card's photo for present and offers its sidecar
// alone. The run proves the photo other content: it goes in as "IMG_0002 (2).NEF" with the sidecar
// beside it, the finished view counts one photo, and a new look at the card finds both.
TEST(ImportRun, ASidecarGoesBesideItsPhotosFreeNameAndIsFoundThereAfterwards)
{
    CardWorkflow w;
    const auto card = w.mount("CARD", true, {{"IMG_0002.NEF", "raw of body B"}, {"IMG_0002.XMP", "<x/>"}});
    // Saved before its photo was taken, by the clock: the scan lists the sidecar first.
    const Date now = SystemClock::shared().now();
    vesk::fs::setModificationTime(card / "DCIM" / "100TEST" / "IMG_0002.NEF", now - std::chrono::hours(1));
    vesk::fs::setModificationTime(card / "DCIM" / "100TEST" / "IMG_0002.XMP", now - std::chrono::hours(2));
    const auto lib = w.addLibrary("Lib");
    CardImport& cards = w.model->cardImport();
    cards.refreshSources();
    w.scanAndWait();
    const ScannedFile raw = w.scanned("IMG_0002.NEF");
    const auto place = w.placeOf(raw, lib);
    writeFile(place, "raw of body A");
    vesk::fs::setModificationTime(place, raw.captureDate);
    cards.recomputeNeeded();
    w.settleNeeded();
    ASSERT_EQ(w.names(cards.neededIDs()), std::set<std::string>{"IMG_0002.XMP"});

    cards.runImport();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    const auto folder = place.parent_path();
    EXPECT_EQ(readFile(folder / "IMG_0002 (2).NEF"), "raw of body B");
    EXPECT_EQ(readFile(folder / "IMG_0002 (2).XMP"), "<x/>");
    EXPECT_FALSE(std::filesystem::exists(folder / "IMG_0002.XMP"));
    const auto& outcome = *cards.lastImportOutcome();
    EXPECT_TRUE(outcome.safe());
    EXPECT_EQ(outcome.copied, 1);
    EXPECT_EQ(outcome.placed, 1);

    w.scanAndWait();
    EXPECT_TRUE(cards.neededIDs().empty());
}

TEST(ImportRun, TheFinishedViewNamesTheRunsLibrariesAndCountsDrives)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}, {"B.XMP", "<x/>"}});
    // Two libraries on the one file system of the test's folder: one drive.
    w.addLibrary("One");
    w.addLibrary("Two");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
    EXPECT_TRUE(w.model->cardImport().phase().summary.ends_with(") to 1 drive(s)")) << w.model->cardImport().phase().summary;
    const auto& outcome = *w.model->cardImport().lastImportOutcome();
    ASSERT_EQ(outcome.targets.size(), 2u);
    EXPECT_EQ(outcome.drives(), 1);
    for (const auto& t : outcome.targets) {
        EXPECT_EQ(t.files, 2) << t.name;
        EXPECT_EQ(t.missing, 0) << t.name;
    }
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_TRUE(w.fakes.notifier->notices[0].body.endsWith(") to 1 drive(s)"));

    // A library added and ticked afterwards holds nothing of this run and is not named.
    w.addLibrary("Three");
    EXPECT_EQ(w.model->cardImport().selectedDestinations().size(), 3u);
    SafeView view(*w.model);
    EXPECT_EQ(texts(view, "libraryName"), (std::vector<QString>{"One", "Two"}));
    // Each card counts every file and sidecar the library holds: the two photos and B's sidecar.
    EXPECT_EQ(texts(view, "cardLine"), (std::vector<QString>{"✓ 3 verified", "✓ 3 verified"}));
    EXPECT_TRUE(view.findChild<TokenLabel*>("sentence")->text().startsWith("Every file now exists on 1 drive,"))
        << view.findChild<TokenLabel*>("sentence")->text().toStdString();
}

// Two libraries on one drive, each failing a file the other received, and a copy under a new name:
// the summary line, the finished view and the report say what the drive holds, each file once.
TEST(ImportRun, TwoLibrariesOnOneDriveAreCountedByWhatTheDriveHolds)
{
    CardWorkflow w;
    const auto card = w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbbb"}, {"C.JPG", "cccccc"}});
    // Three days, so a block in one day's folder stops one file only.
    for (const auto& [name, day] : {std::pair{"A.JPG", 0}, std::pair{"B.JPG", 1}, std::pair{"C.JPG", 2}})
        vesk::fs::setModificationTime(card / "DCIM/100TEST" / name, kMay2023 + std::chrono::hours(24 * day));
    const auto one = w.addLibrary("One");
    const auto two = w.addLibrary("Two");
    CardImport& cards = w.model->cardImport();
    cards.refreshSources();
    w.scanAndWait();
    const ScannedFile a = w.scanned("A.JPG"), b = w.scanned("B.JPG"), c = w.scanned("C.JPG");
    // A file where a day's folder goes fails the file at that library; another file at C's place
    // in One gets C a copy under a new name there.
    const auto block = [](const std::filesystem::path& place) {
        std::filesystem::create_directories(place.parent_path().parent_path());
        writeFile(place.parent_path(), "not a folder");
    };
    block(w.placeOf(a, one));
    block(w.placeOf(b, two));
    writeFile(w.placeOf(c, one), "another photo");

    cards.runImport();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    const std::string size = formatFileSize(a.fileSize + b.fileSize + c.fileSize);
    EXPECT_EQ(cards.phase().summary, "Copied 3 files (" + size + ") to 1 drive(s), 2 FAILED");
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_TRUE(w.fakes.notifier->notices[0].body.startsWith(QString::fromStdString("Camera: " + cards.phase().summary)));
    // On the drive: A in Two, B in One, C in both (under a new name in One).
    EXPECT_EQ(readFile(w.placeOf(a, two)), "aaaa");
    EXPECT_EQ(readFile(w.placeOf(b, one)), "bbbbb");
    EXPECT_EQ(readFile(w.placeOf(c, two)), "cccccc");
    EXPECT_EQ(readFile(w.placeOf(c, one).parent_path() / "C (2).JPG"), "cccccc");

    SafeView view(*w.model);
    const auto lines = view.findChildren<TokenLabel*>("libraryLine");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0]->text().startsWith("One: failed \u00B7 2 verified, 1 failed \u2014 ")) << lines[0]->text().toStdString();
    EXPECT_TRUE(lines[1]->text().startsWith("Two: failed \u00B7 2 verified, 1 failed \u2014 ")) << lines[1]->text().toStdString();
    EXPECT_EQ(view.findChild<TokenLabel*>("renamed")->text(), "Copied under a new name beside a different file: C (2).JPG");
    EXPECT_EQ(view.findChild<TokenLabel*>("summary")->text(), QString::fromStdString(cards.phase().summary));

    ASSERT_TRUE(cards.lastReportFile());
    const std::string report = readFile(*cards.lastReportFile());
    EXPECT_NE(report.find("- Copied: 3 files, " + size + "\n"), std::string::npos) << report;
    // History says what the summary line says: the same files and bytes, each once.
    EXPECT_EQ(HistoryTab::rowTexts(w.model->database()->recentSessions(1).at(0)).figures.toStdString(),
              "3 files \u00B7 " + size);
    EXPECT_NE(report.find("- Skipped: 0 \u00B7 Failed: 2\n"), std::string::npos) << report;
}

// The count under "Bringing N files ashore" counts those N: a repair of 4 files on a card whose
// other 6 files are on the library reads against 4 all along and reaches "4 / 4", though the run
// also reads the 6 to prove them there (after the 4); the title then says it checks them.
TEST(ImportRun, TheProgressCountsTheFilesTheHeadlineNames)
{
    CardWorkflow w;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 1; i <= 10; ++i) files.emplace_back("IMG_" + std::to_string(i) + ".JPG", std::string(50'000, char('a' + i)));
    w.mount("CARD", true, files);
    const auto lib = w.addLibrary("Lib");
    CardImport& cards = w.model->cardImport();
    cards.refreshSources();
    w.scanAndWait();
    for (int i = 5; i <= 10; ++i) w.placeCopy(w.scanned("IMG_" + std::to_string(i) + ".JPG"), lib);
    cards.recomputeNeeded();
    w.settleNeeded();
    ASSERT_EQ(cards.neededIDs().size(), 4u);

    ImportingView view(*w.model);
    const auto text = [&](const char* name) { return view.findChild<TokenLabel*>(name)->text(); };
    std::vector<QString> counts, titles;
    QObject::connect(&cards, &CardImport::changed, &view, [&] {
        if (!cards.importing()) return;
        counts.push_back(text("progressCount"));
        titles.push_back(text("progressTitle"));
    });
    cards.runImport();
    EXPECT_EQ(text("headline"), "Bringing 4 files ashore");
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    ASSERT_TRUE(cards.lastImportOutcome()->safe());
    ASSERT_FALSE(counts.empty());
    for (const auto& count : counts) EXPECT_TRUE(count.endsWith(" / 4")) << count.toStdString();
    EXPECT_EQ(counts.back(), "4 / 4");
    EXPECT_EQ(titles.back(), "Checking the copies already on your drives");
}

// The part of a run's reading that is of the files it brings in, at the engine's reports (file
// from 1 in the engine's order, bytes of the run read): the files it proves go last, but a sidecar
// goes right after its photo whichever of them is brought.
TEST(ImportRun, TheBroughtShareFollowsTheEnginesOrder)
{
    const auto file = [](const std::string& name, std::int64_t size) {
        ScannedFile f;
        f.sourceURL = "/card/DCIM/100TEST/" + name;
        f.fileName = name;
        f.fileSize = size;
        f.mediaType = name.ends_with(".XMP") ? MediaType::sidecar : MediaType::photo;
        return f;
    };
    struct Case {
        const char* what;
        std::vector<ScannedFile> files;
        std::set<std::string> proving; // file names
        std::vector<std::tuple<std::int64_t, std::int64_t, double>> reports; // file, bytes read, share
    };
    const std::vector<Case> cases = {
        {"brought first, proven after",
         {file("A.JPG", 100), file("B.JPG", 300), file("C.JPG", 1000)},
         {"C.JPG"},
         {{1, 0, 0.0}, {1, 50, 0.125}, {2, 100, 0.25}, {2, 400, 1.0}, {3, 400, 1.0}, {3, 1400, 1.0}}},
        {"a brought sidecar of a proven photo is read with it, at the end",
         {file("A.JPG", 100), file("C.XMP", 100), file("C.JPG", 1000)},
         {"C.JPG"},
         {{1, 100, 0.5}, {2, 100, 0.5}, {2, 600, 0.5}, {3, 1100, 0.5}, {3, 1150, 0.75}, {3, 1200, 1.0}}},
        {"empty files are brought once the run is past them",
         {file("A.JPG", 0), file("C.JPG", 1000)},
         {"C.JPG"},
         {{1, 0, 0.0}, {2, 0, 1.0}}},
        {"nothing proven",
         {file("A.JPG", 100), file("B.JPG", 100)},
         {},
         {{1, 0, 0.0}, {2, 150, 0.75}, {2, 200, 1.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> proving;
        for (const auto& f : c.files)
            if (c.proving.count(f.fileName)) proving.insert(f.id());
        const ImportRun::BroughtShare share(c.files, proving);
        for (const auto& [index, bytes, expected] : c.reports)
            EXPECT_DOUBLE_EQ(share.at(index, bytes), expected) << "file " << index << ", " << bytes << " bytes";
    }
}

// "View on calendar" opens the calendar on the day of the files just imported, in their year.
TEST(ImportRun, ViewOnCalendarOpensTheImportedFilesDay)
{
    CardWorkflow w;
    const auto card = w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}});
    const Date july = dates::fromUnixSeconds(1'562'241'600); // 2019-07-04 12:00 UTC
    vesk::fs::setModificationTime(card / "DCIM/100TEST/A.JPG", july - std::chrono::hours(48));
    vesk::fs::setModificationTime(card / "DCIM/100TEST/B.JPG", july);
    w.addLibrary("Lib");
    CardImport& cards = w.model->cardImport();
    cards.refreshSources();
    w.scanAndWait();
    cards.runImport();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    SafeView view(*w.model);
    view.findChild<QAbstractButton*>("viewOnCalendar")->click();
    EXPECT_EQ(w.model->section(), AppSection::calendar);
    EXPECT_EQ(w.model->calendar().selectedDay(), dates::startOfLocalDay(july));
}

// A ticked library that is not plugged in gets no copy, and the finished view names it: among the
// library cards after a clean run, among the library lines after a cancelled one.
TEST(ImportRun, ATickedLibraryNotPluggedInIsNamedOnTheFinishedView)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "a cancelled run" : "a clean run");
        CardWorkflow w;
        w.mount(cancel ? "CARD_B" : "CARD_A", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}});
        w.addLibrary(cancel ? "HereB" : "HereA");
        const auto away = w.addLibrary(cancel ? "AwayB" : "AwayA");
        std::filesystem::rename(away, away.string() + ".unplugged");
        w.model->handleVolumeChange();
        CardImport& cards = w.model->cardImport();
        w.scanAndWait();
        if (cancel) {
            w.model->probe().hold("import");
            cards.runImport();
            cards.cancel();
            w.model->probe().release("import");
        } else {
            cards.runImport();
        }
        ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
        SafeView view(*w.model);
        if (cancel) { // the libraries of the first case are configured still, the unplugged one too
            EXPECT_EQ(cards.lastImportOutcome()->offline, (std::vector<std::string>{"AwayA", "AwayB"}));
            EXPECT_TRUE(libraryLines(view).endsWith(
                "\nAwayA: not plugged in — no copy made there\nAwayB: not plugged in — no copy made there"))
                << libraryLines(view).toStdString();
            continue;
        }
        EXPECT_EQ(cards.lastImportOutcome()->offline, std::vector<std::string>{"AwayA"});
        EXPECT_EQ(texts(view, "libraryName"), (std::vector<QString>{"HereA", "AwayA"}));
        EXPECT_EQ(texts(view, "cardLine"), (std::vector<QString>{"✓ 2 verified", "not plugged in — no copy made there"}));
    }
}

// A Canon card with CR2 beside its JPEGs, a 360 camera's stills beside its clip, a stray XMP and the
// camera's index: the review says what stays before the import; after it the finished view, the
// notification, History and the report name those files and never call the card safe. A card of
// JPEGs with the same index is safe.
TEST(ImportRun, FilesThatStayOnTheCardAreNamedAndTheCardIsNeverCalledSafe)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> elsewhere; // below the card's root
        std::string stays;                  // the line naming them; empty for a safe card
    } cases[] = {
        {{{"IMG_4001.JPG", "jpeg"}, {"IMG_4001.CR2", "raw"}, {"IMG_4002.CR2", "raw"}, {"IMG_9999.XMP", "<x/>"}},
         {"DCIM/Camera01/IMG_20240601_090000_00_001.insp", "DCIM/Camera01/VID_20240601_090500_00_002.insv",
          "DCIM/CANONMSC/M0100.CTG"},
         "4 files stay only on this card: CR2 \u00D72, INSP \u00D71, XMP \u00D71"},
        {{{"IMG_0001.JPG", "jpeg"}, {"IMG_0002.JPG", "jpeg2"}}, {"DCIM/CANONMSC/M0100.CTG"}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stays);
        ++n;
        CardWorkflow w;
        const auto card = w.mount("EOS_DIGITAL" + std::to_string(n), true, c.files);
        for (const auto& f : c.elsewhere) writeFile(card / f, "bytes of " + f);
        w.addLibrary("Lib" + std::to_string(n));
        w.model->cardImport().refreshSources();
        w.scanAndWait();
        EXPECT_EQ(w.model->cardImport().staysOnCard().line(), c.stays);
        {
            ImportTab tab(*w.model);
            const auto* review = tab.findChild<TokenLabel*>("reviewStaysOnCard");
            ASSERT_TRUE(review);
            if (c.stays.empty()) EXPECT_TRUE(review->text().isEmpty());
            else EXPECT_TRUE(review->text().startsWith(QString::fromStdString(c.stays))) << review->text().toStdString();
        }

        w.model->cardImport().runImport();
        ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
        const auto& outcome = *w.model->cardImport().lastImportOutcome();
        EXPECT_TRUE(outcome.complete()); // the import did all it was asked
        EXPECT_EQ(outcome.safe(), c.stays.empty());

        SafeView view(*w.model);
        const QString caption = view.findChild<TokenLabel*>("caption")->text();
        const QString sentence = view.findChild<TokenLabel*>("sentence")->text();
        const auto* stays = view.findChild<TokenLabel*>("staysOnCard");
        EXPECT_EQ(stays->text().toStdString(), c.stays);
        ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
        const auto& notice = w.fakes.notifier->notices[0];
        const auto session = w.model->database()->recentSessions(1).at(0);
        const auto row = HistoryTab::rowTexts(session);
        const std::string report = readFile(*w.model->cardImport().lastReportFile());
        if (c.stays.empty()) {
            EXPECT_EQ(caption, "SAFE TO EJECT");
            EXPECT_TRUE(sentence.contains("pull it whenever you like"));
            EXPECT_EQ(notice.title, "Import complete");
            EXPECT_TRUE(row.completed);
            EXPECT_EQ(report.find("only on this card"), std::string::npos);
            continue;
        }
        EXPECT_EQ(caption, "KEEP THE CARD");
        for (const QString& text : {caption, sentence, notice.title, notice.body}) {
            EXPECT_FALSE(text.contains("SAFE TO EJECT", Qt::CaseInsensitive)) << text.toStdString();
            EXPECT_FALSE(text.contains("Every file now exists")) << text.toStdString();
            EXPECT_FALSE(text.contains("pull it whenever you like")) << text.toStdString();
            EXPECT_FALSE(text.contains("Import complete")) << text.toStdString();
        }
        EXPECT_TRUE(notice.body.endsWith(QString::fromStdString(". " + c.stays))) << notice.body.toStdString();
        EXPECT_EQ(texts(view, "cardLine"), std::vector<QString>{"✓ 2 verified"}); // the JPEG and the clip
        EXPECT_FALSE(row.completed);
        EXPECT_EQ(row.staysOnCard.toStdString(), c.stays);
        EXPECT_NE(report.find("- " + c.stays + "\n"), std::string::npos) << report;
        EXPECT_NE(report.find("- `" + (card / "DCIM/100TEST/IMG_4002.CR2").string() + "`\n"), std::string::npos) << report;
    }
}

// A new file the user unticks stays on the card alone: before the run the review names it and the
// footer's road ends at "keep the card"; after it the finished view, the notification, History and
// the report name it and never call the card safe. A file already in the library is never named;
// with every new file ticked the card is safe.
TEST(ImportRun, ANewFileLeftUntickedStaysOnTheCardAndIsNamedEverywhere)
{
    for (const bool untick : {true, false}) {
        SCOPED_TRACE(untick ? "one new file unticked" : "every new file ticked");
        CardWorkflow w;
        const auto card = w.mount(untick ? "CARD_A" : "CARD_B", true,
                                  {{"IMG_0201.JPG", "a"}, {"IMG_0202.JPG", "b"}, {"IMG_0202.XMP", "<b/>"},
                                   {"IMG_0203.JPG", "c"}});
        const auto lib = w.addLibrary(untick ? "LibA" : "LibB");
        CardImport& cards = w.model->cardImport();
        cards.refreshSources();
        w.scanAndWait();
        w.placeCopy(w.scanned("IMG_0203.JPG"), lib);
        cards.recomputeNeeded();
        w.settleNeeded();
        ASSERT_EQ(w.names(cards.neededIDs()), (std::set<std::string>{"IMG_0201.JPG", "IMG_0202.JPG"}));
        ImportTab tab(*w.model);
        if (untick) cards.toggleSelection(w.scanned("IMG_0202.JPG"));
        const std::string line = untick ? "1 new file you left out stays only on this card: IMG_0202.JPG" : "";

        EXPECT_EQ(cards.staysOnCard().line(), line);
        EXPECT_EQ(tab.findChild<TokenLabel*>("reviewStaysOnCard")->text().toStdString(), untick ? line + "." : "");
        ImportButton* button = nullptr;
        for (auto* child : tab.findChildren<QWidget*>())
            if (auto* b = dynamic_cast<ImportButton*>(child)) button = b;
        ASSERT_TRUE(button);
        EXPECT_EQ(button->route(), untick ? "copy → verify → keep the card" : "copy → verify → safe to eject");

        cards.runImport();
        ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
        const auto& outcome = *cards.lastImportOutcome();
        EXPECT_TRUE(outcome.complete()); // the run did all it was asked
        EXPECT_EQ(outcome.safe(), !untick);
        SafeView view(*w.model);
        EXPECT_EQ(view.findChild<TokenLabel*>("caption")->text(), untick ? "KEEP THE CARD" : "SAFE TO EJECT");
        EXPECT_EQ(view.findChild<TokenLabel*>("staysOnCard")->text().toStdString(), line);
        ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
        const auto& notice = w.fakes.notifier->notices[0];
        EXPECT_EQ(notice.title, untick ? "Import finished — keep the card" : "Import complete");
        if (untick) {
            EXPECT_TRUE(notice.body.endsWith(QString::fromStdString(". " + line))) << notice.body.toStdString();
        }
        const auto row = HistoryTab::rowTexts(w.model->database()->recentSessions(1).at(0));
        EXPECT_EQ(row.completed, !untick);
        EXPECT_EQ(row.staysOnCard.toStdString(), line);
        const std::string report = readFile(*cards.lastReportFile());
        if (untick) {
            EXPECT_NE(report.find("- " + line + "\n"), std::string::npos) << report;
            EXPECT_NE(report.find("## Only on the card\n\n- `" + (card / "DCIM/100TEST/IMG_0202.JPG").string() + "`\n"),
                      std::string::npos)
                << report;
        } else {
            EXPECT_EQ(report.find("Only on the card"), std::string::npos) << report;
        }
    }
}

// The review's "already on drive" rests on size and time; the run proves it by content. At
// IMG_7001's place one library holds another card's photo of that name, size and time, the other
// a copy damaged in place: each gets the card's photo, verified, under a free name, and only then
// is the card safe. IMG_7003, truly in both, is read again and skipped.
TEST(ImportRun, AFileFoundInTheLibrariesBySizeAndTimeIsProvenThereByContent)
{
    CardWorkflow w;
    w.mount("P2", true, {{"IMG_7001.JPG", "photo of card P2"}, {"IMG_7002.JPG", "new"}, {"IMG_7003.JPG", "old"}});
    const auto one = w.addLibrary("One");
    const auto two = w.addLibrary("Two");
    CardImport& cards = w.model->cardImport();
    cards.refreshSources();
    w.scanAndWait();
    const ScannedFile shot = w.scanned("IMG_7001.JPG"); // a copy: the finished run drops the scan
    for (const auto& [lib, bytes] : {std::pair{one, "photo of card P1"}, std::pair{two, "photo of card PX"}}) {
        const auto place = w.placeOf(shot, lib);
        writeFile(place, bytes);
        vesk::fs::setModificationTime(place, shot.captureDate);
        w.placeCopy(w.scanned("IMG_7003.JPG"), lib);
    }
    cards.recomputeNeeded();
    w.settleNeeded();
    ASSERT_EQ(w.names(cards.neededIDs()), (std::set<std::string>{"IMG_7002.JPG"}));

    cards.runImport();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    for (const auto& lib : {one, two}) {
        SCOPED_TRACE(lib.filename().string());
        const auto folder = w.placeOf(shot, lib).parent_path();
        EXPECT_EQ(readFile(folder / "IMG_7001 (2).JPG"), "photo of card P2");
        EXPECT_EQ(readFile(folder / "IMG_7002.JPG"), "new");
        EXPECT_FALSE(std::filesystem::exists(folder / "IMG_7003 (2).JPG"));
    }
    const auto& outcome = *cards.lastImportOutcome();
    EXPECT_TRUE(outcome.safe());
    EXPECT_EQ(outcome.copied, 2);
    EXPECT_EQ(outcome.skipped, 1);
    EXPECT_EQ(lastSessionStatus(), "completed");
}

// How a run ended before it proved a card file that the review took for already there: the
// library holds another photo of its name, size and time.
enum class Unproven {
    failed,    // read and found different, its copy failed
    cancelled, // not checked before a cancel
    killed,    // not checked before a kill
};

const std::vector<std::pair<std::string, std::string>> kProofCard = {{"NEW.JPG", "new"}, {"FAKE.JPG", "card"}};

// The other process of the test below: a launch that imports the card and is killed at its first
// write into the library, before it has read FAKE.JPG (files to prove go last).
TEST(ImportRun, KilledBeforeProvingChild)
{
    if (!std::getenv("VESK_TEST_KILLED_PROOF")) GTEST_SKIP() << "run by ACardFileAKillLeftUnchecked…";
    takeParentHome();
    CardWorkflow w;
    w.mount("CARD"); // its files are the parent's, as they are
    const auto lib = w.addLibrary("Lib");
    CardImport& cards = w.model->cardImport();
    cards.refreshSources();
    w.scanAndWait();
    ASSERT_EQ(w.names(cards.neededIDs()), std::set<std::string>{"NEW.JPG"});
    io::Faults::onEach(io::Op::fsync, [lib] {
        std::error_code ec;
        const auto synced =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(io::Faults::descriptor()), ec);
        const bool inLibrary = std::mismatch(lib.begin(), lib.end(), synced.begin(), synced.end()).first == lib.end() &&
                               std::find(synced.begin(), synced.end(), ".vesk") == synced.end();
        if (!ec && inLibrary) ::raise(SIGKILL);
    });
    cards.runImport();
    waitUntil([&] { return cards.phase().kind == Kind::finished; });
    io::Faults::reset();
    ADD_FAILURE() << "the run was never killed";
}

// What a run learned of a card file outranks the review's quick look by name, size and time: a
// file it found different from the copy at its place, or did not check before a cancel or a kill,
// is needed (ticked, Import enabled) on every later review of that card, also after a relaunch,
// until a run proves it; then the card is safe.
void neededUntilARunProvesIt(Unproven how)
{
    {
        auto w = std::make_unique<CardWorkflow>();
        w->mount("CARD", true, kProofCard);
        const auto lib = w->addLibrary("Lib");
        w->model->cardImport().refreshSources();
        w->scanAndWait();
        const ScannedFile fake = w->scanned("FAKE.JPG");
        const auto place = w->placeOf(fake, lib);
        writeFile(place, "else");
        vesk::fs::setModificationTime(place, fake.captureDate);
        w->model->cardImport().recomputeNeeded();
        w->settleNeeded();
        ASSERT_EQ(w->names(w->model->cardImport().neededIDs()), std::set<std::string>{"NEW.JPG"});

        const auto runToEnd = [&] {
            w->model->cardImport().runImport();
            return waitUntil([&] { return w->model->cardImport().phase().kind == Kind::finished; });
        };
        if (how == Unproven::failed) {
            // The run reads FAKE.JPG, finds other bytes at its place, and cannot place its copy.
            io::Faults::onEach(io::Op::renameNoReplace, [] {
                const bool copyOfFake = io::Faults::target().ends_with("FAKE (2).JPG");
                io::Faults::failNth(io::Op::renameNoReplace, copyOfFake ? 1 : 0, EIO, 1L << 30);
            });
            ASSERT_TRUE(runToEnd());
            io::Faults::reset();
            ASSERT_EQ(w->model->cardImport().lastImportOutcome()->failed, 1);
        } else if (how == Unproven::cancelled) {
            const auto armed = cancelAtSyncOf(w->model.get(), w->placeOf(w->scanned("NEW.JPG"), lib));
            ASSERT_TRUE(runToEnd());
            ASSERT_EQ(w->model->cardImport().lastImportOutcome()->staysOnCard.unchecked.size(), 1u);
        } else {
            w->model.reset();
            const int status = runTestInChild("ImportRun.KilledBeforeProvingChild", {"VESK_TEST_KILLED_PROOF=1"});
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        }
        ASSERT_FALSE(std::filesystem::exists(place.parent_path() / "FAKE (2).JPG"));

        // The next review, and the one after a relaunch.
        for (const bool relaunch : {false, true}) {
            SCOPED_TRACE(relaunch ? "relaunched" : "same launch");
            if (relaunch || !w->model) {
                w->model.reset();
                w = std::make_unique<CardWorkflow>();
                w->mount("CARD");
                w->addLibrary("Lib");
            }
            CardImport& cards = w->model->cardImport();
            cards.refreshSources();
            w->scanAndWait();
            // Killed at its first write, the run had proven NEW.JPG in the library neither.
            const std::set<std::string> needed = how == Unproven::killed ? std::set<std::string>{"FAKE.JPG", "NEW.JPG"}
                                                                         : std::set<std::string>{"FAKE.JPG"};
            EXPECT_EQ(w->names(cards.neededIDs()), needed);
            EXPECT_EQ(w->names(cards.selectedIDs()), needed);
            ImportTab tab(*w->model);
            bool enabled = false;
            for (auto* child : tab.findChildren<QWidget*>())
                if (auto* b = dynamic_cast<ImportButton*>(child)) enabled = b->isEnabled();
            EXPECT_TRUE(enabled);
        }

        // A run proves it: its copy goes beside the other photo, and the card is safe.
        CardImport& cards = w->model->cardImport();
        cards.runImport();
        ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
        EXPECT_TRUE(cards.lastImportOutcome()->safe());
        EXPECT_EQ(readFile(place.parent_path() / "FAKE (2).JPG"), "card");
        EXPECT_EQ(readFile(place), "else");
        cards.dismissFinished();
        w->scanAndWait();
        EXPECT_EQ(cards.neededIDs(), std::set<std::string>{});
        EXPECT_TRUE(cards.staysOnCard().empty());
    }
}

TEST(ImportRun, ACardFileFoundDifferentIsNeededUntilARunProvesIt)
{
    neededUntilARunProvesIt(Unproven::failed);
}

TEST(ImportRun, ACardFileACancelLeftUncheckedIsNeededUntilARunProvesIt)
{
    neededUntilARunProvesIt(Unproven::cancelled);
}

TEST(ImportRun, ACardFileAKillLeftUncheckedIsNeededUntilARunProvesIt)
{
    neededUntilARunProvesIt(Unproven::killed);
}

// The per-library tally of a run from the engine's summary.
TEST(ImportRun, TallyCountsWhatEachLibraryHolds)
{
    using Result = ImportEngine::FileResult;
    auto file = [](std::string name, std::vector<std::string> paths, std::optional<std::string> error = std::nullopt,
                   std::vector<Result::DestinationFailure> failedAt = {}, bool skipped = false) {
        Result r;
        r.file.sourceURL = "/card/" + name;
        r.destinationPaths = std::move(paths);
        r.verified = !r.destinationPaths.empty();
        r.skipped = skipped;
        r.error = std::move(error);
        r.failedDestinations = std::move(failedAt);
        return r;
    };
    struct Held {
        int files, failed, missing;
        std::optional<std::string> error;
        int copied; // of the run's copied files
    };
    struct Case {
        const char* name;
        std::vector<Result> results;
        std::size_t runFiles;
        Held one, two;
        int placed, copied, skipped, failed;
    };
    const Case cases[] = {
        {"a rider held everywhere is not counted as a file",
         {file("A.JPG", {"/L1/A.JPG", "/L2/A.JPG"}), file("A.XMP", {"/L1/A.XMP", "/L2/A.XMP"})},
         2, {1, 0, 0, {}, 1}, {1, 0, 0, {}, 1}, 1, 1, 0, 0},
        {"a file failed at one library carries that library's error there only, and counts as copied where it went",
         {file("A.JPG", {"/L1/A.JPG", "/L2/A.JPG"}),
          file("B.JPG", {"/L1/B.JPG"}, "L2: no space", {{"/L2", "No space left"}})},
         2, {2, 0, 0, {}, 2}, {1, 1, 1, "No space left", 1}, 1, 2, 0, 1},
        {"a file held already at one library and failed at the other counts as failed alone",
         {file("A.JPG", {"/L1/A.JPG"}, "L2: no space", {{"/L2", "No space left"}}, true)},
         1, {1, 0, 0, {}, 0}, {0, 1, 1, "No space left", 0}, 0, 0, 0, 1},
        {"a file failed everywhere carries its own error, and a sibling root with the same prefix holds nothing",
         {file("A.JPG", {"/L10/A.JPG", "/L2/A.JPG"}), file("C.JPG", {}, "Cannot read source")},
         2, {0, 1, 2, "Cannot read source", 0}, {1, 1, 1, "Cannot read source", 1}, 0, 1, 0, 1},
        {"files the run did not reach are missing everywhere",
         {file("A.JPG", {"/L1/A.JPG", "/L2/A.JPG"})},
         3, {1, 0, 2, {}, 1}, {1, 0, 2, {}, 1}, 1, 1, 0, 0},
        {"a skipped file is held but not copied",
         {file("A.JPG", {"/L1/A.JPG", "/L2/A.JPG"}, std::nullopt, {}, true)},
         1, {1, 0, 0, {}, 0}, {1, 0, 0, {}, 0}, 1, 0, 1, 0},
    };
    ImportOutcome::Target one, two;
    one.root = "/L1";
    two.root = "/L2";
    const std::set<std::string> selected{"/card/A.JPG", "/card/B.JPG", "/card/C.JPG"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportEngine::Summary summary;
        summary.sessionID = 7;
        summary.results = c.results;
        const ImportOutcome o = ImportRun::tally(summary, {one, two}, selected, c.runFiles);
        ASSERT_EQ(o.targets.size(), 2u);
        for (const auto& [got, want] : {std::pair{o.targets[0], c.one}, std::pair{o.targets[1], c.two}}) {
            EXPECT_EQ(got.files, want.files);
            EXPECT_EQ(got.failed, want.failed);
            EXPECT_EQ(got.missing, want.missing);
            EXPECT_EQ(got.error, want.error);
            EXPECT_EQ(got.copied, want.copied);
        }
        EXPECT_EQ(o.placed, c.placed);
        EXPECT_EQ(o.copied, c.copied);
        EXPECT_EQ(o.skipped, c.skipped);
        EXPECT_EQ(o.failed, c.failed);
        EXPECT_EQ(o.sessionID, 7);
    }
    // A file the review took for one in the libraries, which the run had to copy, counts as copied.
    ImportEngine::Summary summary;
    summary.results = {file("D.JPG", {"/L1/D (2).JPG", "/L2/D.JPG"})};
    EXPECT_EQ(ImportRun::tally(summary, {one, two}, selected, 1, {"/card/D.JPG"}).copied, 1);
    EXPECT_EQ(ImportRun::tally(summary, {one, two}, selected, 1).copied, 0);
}

// A library place on the card makes no copy of the card's files, whether a folder of the library is
// a link onto the card or the library's folder is a folder of the card mounted elsewhere: the file
// fails at that library, nothing on the card changes, and the card is not called safe.
TEST(ImportRun, ALibraryPlaceOnTheCardFailsTheFileAndTheCardIsNotSafe)
{
    for (const bool mounted : {false, true}) {
        SCOPED_TRACE(mounted ? "library mounted from a card folder" : "library folder linked onto the card");
        const std::string name = mounted ? "MOUNTED" : "CARD";
        struct Unmount {
            std::vector<std::filesystem::path> points;
            ~Unmount()
            {
                for (const auto& p : points) ::umount2(p.c_str(), MNT_DETACH);
            }
        } unmount;
        if (mounted) {
            std::string why;
            if (!privateMounts(why)) GTEST_SKIP() << why;
            const auto cardPoint = makeFolder("media/" + name);
            ASSERT_TRUE(mountTmpfs(cardPoint, "1m"));
            unmount.points.insert(unmount.points.begin(), cardPoint);
            const auto libPoint = makeFolder("Lib" + name);
            std::filesystem::create_directories(cardPoint / "LIB");
            ASSERT_EQ(::mount((cardPoint / "LIB").c_str(), libPoint.c_str(), nullptr, MS_BIND, nullptr), 0)
                << std::strerror(errno);
            unmount.points.insert(unmount.points.begin(), libPoint);
        }
        CardWorkflow w;
        const auto card = w.mount(name, true, {{"A.JPG", "aaaa"}});
        const auto lib = w.addLibrary("Lib" + name);
        w.model->cardImport().refreshSources();
        w.scanAndWait();
        if (!mounted) {
            const auto place = w.placeOf(w.scanned("A.JPG"), lib);
            std::filesystem::create_directories(place.parent_path().parent_path());
            std::filesystem::create_directory_symlink(card / "DCIM" / "100TEST", place.parent_path());
        }

        w.model->cardImport().runImport();
        ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
        const auto& outcome = w.model->cardImport().lastImportOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->failed, 1);
        EXPECT_FALSE(outcome->safe());
        EXPECT_EQ(lastSessionStatus(), "completed_with_errors");
        std::vector<std::string> photos;
        for (const auto& e : std::filesystem::recursive_directory_iterator(card))
            if (e.is_regular_file() && e.path().extension() == ".JPG")
                photos.push_back(e.path().lexically_relative(card));
        EXPECT_EQ(photos, std::vector<std::string>{"DCIM/100TEST/A.JPG"});
    }
}

// Runs described by what happened to each file at each of two libraries, and every figure the
// finished view and the notification draw from them: each file counts once in each.
TEST(ImportRun, EveryFigureCountsWhatHappenedToEachFileOnce)
{
    enum Out { copied, renamed, there, failed };
    struct File {
        const char* name;
        Out one, two;
        bool selected = true; // else a rider, or a file the review took for already there
        bool rechecked = false;
    };
    const auto resultOf = [](const File& f) {
        ImportEngine::FileResult r;
        r.file.sourceURL = std::string("/card/") + f.name;
        r.file.fileName = f.name;
        r.file.fileSize = 1000;
        const std::filesystem::path name(f.name);
        r.file.mediaType = mediaTypeFromExtension(name.extension().string().substr(1)).value_or(MediaType::photo);
        for (const auto& [root, out] : {std::pair{"/L1", f.one}, std::pair{"/L2", f.two}}) {
            if (out == failed) {
                r.failedDestinations.push_back({root, "No space left"});
                continue;
            }
            const std::string path = std::string(root) + "/" +
                                     (out == renamed ? name.stem().string() + " (2)" + name.extension().string() : f.name);
            r.destinationPaths.push_back(path);
            if (out != there) r.writtenPaths.push_back(path);
        }
        r.verified = !r.destinationPaths.empty();
        r.skipped = r.verified && r.writtenPaths.empty();
        if (!r.failedDestinations.empty()) r.error = "No space left";
        return r;
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        int copied, skipped, failed, placed;
        std::vector<std::string> renamed;
        std::string line, title;
        bool oneDrive = false; // both libraries on one drive
    };
    const Case cases[] = {
        {"copies made where another library failed are counted where they went",
         {{"A.JPG", copied, failed}, {"B.JPG", copied, failed}, {"B.XMP", copied, failed, false}},
         2, 0, 3, 0, {}, "Copied 2 files and 1 sidecar (3 KB): 2 to 1 drive(s), 3 FAILED", "Import finished with errors"},
        {"two libraries on one drive: the drive counts each file it got once, whichever library got it",
         {{"A.JPG", copied, failed}, {"B.JPG", failed, copied}, {"C.JPG", copied, copied}},
         3, 0, 2, 1, {}, "Copied 3 files (3 KB) to 1 drive(s), 2 FAILED", "Import finished with errors", true},
        {"a file held already at one library and failed at the other is failed, not skipped too",
         {{"A.JPG", there, failed}}, 0, 0, 1, 0, {}, "Copied 0 files (Zero KB) to 2 drive(s), 1 FAILED",
         "Import finished with errors"},
        {"copies under free names count and are named",
         {{"A.JPG", copied, copied}, {"B.JPG", renamed, copied}, {"C.JPG", renamed, renamed}, {"D.MOV", copied, renamed}},
         4, 0, 0, 4, {"B (2).JPG", "C (2).JPG", "D (2).MOV"}, "Copied 4 files (4 KB) to 2 drive(s)", "Import complete"},
        {"a file the review took for already there counts when the run had to copy it",
         {{"A.JPG", copied, copied}, {"B.JPG", renamed, there, false, true}, {"C.JPG", there, there, false, true}},
         2, 1, 0, 2, {"B (2).JPG"}, "Copied 2 files (2 KB): 2 to 1 drive(s), 1 to 1 drive(s), 1 skipped", "Import complete"},
        {"a sidecar ticked on its own is counted as a sidecar beside the photo the run had to copy",
         {{"A.JPG", copied, copied}, {"B.NEF", renamed, renamed, false, true}, {"B.XMP", renamed, renamed}},
         2, 0, 0, 2, {"B (2).NEF", "B (2).XMP"}, "Copied 2 files and 1 sidecar (3 KB) to 2 drive(s)", "Import complete"},
        {"a sidecar the review took for already there is counted as a sidecar when copied, never as a file",
         {{"C.JPG", there, there, false, true}, {"C.XMP", renamed, renamed, false, true}},
         0, 1, 0, 0, {"C (2).XMP"}, "Copied 0 files and 1 sidecar (1 KB) to 2 drive(s), 1 skipped", "Import complete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportOutcome::Target one, two;
        one.root = "/L1";
        two.root = "/L2";
        if (c.oneDrive) one.volume = two.volume = "disk";
        ImportEngine::Summary summary;
        std::set<std::string> selected, rechecked;
        std::int64_t bytes = 0;
        for (const auto& f : c.files) {
            summary.results.push_back(resultOf(f));
            const auto& r = summary.results.back();
            if (f.selected) selected.insert(r.file.id());
            if (f.rechecked) rechecked.insert(r.file.id());
            if (!r.writtenPaths.empty()) bytes += r.file.fileSize;
        }
        const ImportOutcome o = ImportRun::tally(summary, {one, two}, selected, c.files.size(), rechecked);
        EXPECT_EQ(o.copied, c.copied);
        EXPECT_EQ(o.skipped, c.skipped);
        EXPECT_EQ(o.failed, c.failed);
        EXPECT_EQ(o.placed, c.placed);
        EXPECT_EQ(o.renamed, c.renamed);
        const std::string line = o.summaryLine(bytes);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(ImportReport::notice(line, false, o.complete(), std::nullopt).title, c.title);
    }
}

// Every copy in the libraries, by path, with its content's digest (the sidecars the app keeps left out).
std::map<std::filesystem::path, std::string> copiesIn(const std::vector<std::filesystem::path>& libraries)
{
    std::map<std::filesystem::path, std::string> copies;
    for (const auto& lib : libraries)
        for (const auto& e : std::filesystem::recursive_directory_iterator(lib))
            if (e.is_regular_file() && e.path().parent_path().filename() != ".vesk")
                copies[e.path()] = Hashing::sha256(e.path());
    return copies;
}

// What the disk says a run did, worked out from the libraries before and after it, and what every
// screen of it says.
struct RunOnDisk {
    std::int64_t files = 0, sidecars = 0, bytes = 0;
    std::vector<std::int64_t> byDrive; // per drive, the card files (sidecars not counted) it got copies of
    std::vector<std::string> onNoLibrary; // the card's files no library holds byte for byte, by name
};

RunOnDisk runOnDisk(const std::vector<ScannedFile>& card, const std::map<std::filesystem::path, std::string>& before,
                    const std::map<std::filesystem::path, std::string>& after,
                    const std::vector<std::vector<std::filesystem::path>>& drives)
{
    RunOnDisk r;
    std::set<std::string> everywhere;
    for (const auto& [path, digest] : after) everywhere.insert(digest);
    for (const auto& f : card) {
        const std::string digest = Hashing::sha256(f.sourceURL);
        if (!everywhere.count(digest)) r.onNoLibrary.push_back(f.fileName);
        bool written = false;
        for (const auto& [path, d] : after)
            written = written || (d == digest && !before.count(path));
        if (!written) continue;
        (f.mediaType == MediaType::sidecar ? r.sidecars : r.files) += 1;
        r.bytes += f.fileSize;
    }
    for (const auto& libraries : drives) {
        std::int64_t got = 0;
        for (const auto& f : card) {
            if (f.mediaType == MediaType::sidecar) continue;
            const std::string digest = Hashing::sha256(f.sourceURL);
            bool here = false;
            for (const auto& [path, d] : after)
                for (const auto& lib : libraries)
                    here = here || (d == digest && !before.count(path) && path.native().starts_with(lib.native() + "/"));
            got += here ? 1 : 0;
        }
        r.byDrive.push_back(got);
    }
    std::sort(r.onNoLibrary.begin(), r.onNoLibrary.end());
    return r;
}

// Three libraries, two of them on one drive and one on a drive too small for a clip: a run with a
// copy under a free name, copies proven already there and a file failed on the full drive, then a
// cancelled run from a card whose files the review took for already there by name, size and time
// only. After each, the files named as staying on the card are those no library holds, and the
// summary line, its per-drive figures, the report and History say what the disk shows, each file once.
TEST(ImportRun, EndToEndTheNamedFilesAndEveryFigureMatchTheDisk)
{
    if (!test::inOwnProcess()) return;
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const auto full = makeFolder("Full");
    ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m"), 0);
    struct Unmount {
        std::filesystem::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{full};

    CardWorkflow w;
    // The full drive is a volume of its own in the mount table the model reads.
    VolumeFixture volumes;
    volumes.mount({{"FULL-0001", full}});
    volumes.use(*w.fakes.services);
    CardImport& cards = w.model->cardImport();
    const auto one = w.addLibrary("One");
    const auto two = w.addLibrary("Two");
    w.addLibrary("Full");
    const std::vector<std::filesystem::path> libraries{one, two, full};
    const std::vector<std::vector<std::filesystem::path>> drives{{one, two}, {full}};
    const auto check = [&](const std::vector<ScannedFile>& card, const std::map<std::filesystem::path, std::string>& before,
                           bool cancelled) {
        const RunOnDisk disk = runOnDisk(card, before, copiesIn(libraries), drives);
        const auto& outcome = *cards.lastImportOutcome();
        std::vector<std::string> named;
        for (const auto* list : {&outcome.staysOnCard.notCopied, &outcome.staysOnCard.unchecked,
                                 &outcome.staysOnCard.leftOut, &outcome.staysOnCard.files})
            for (const auto& f : *list) named.push_back(f.filename().string());
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, disk.onNoLibrary);
        const std::string line = ImportReport::summaryLine(disk.files, disk.sidecars, disk.bytes, disk.byDrive,
                                                           outcome.skipped, outcome.failed, cancelled);
        EXPECT_EQ(cards.phase().summary, line);
        const std::string copied = ImportReport::filesAndSidecars(disk.files, disk.sidecars);
        EXPECT_EQ(HistoryTab::rowTexts(w.model->database()->recentSessions(1).at(0)).figures.toStdString(),
                  copied + " \u00B7 " + formatFileSize(disk.bytes));
        EXPECT_NE(readFile(*cards.lastReportFile()).find("- Copied: " + copied + ", " + formatFileSize(disk.bytes) + "\n"),
                  std::string::npos);
        return line;
    };

    // The first card: new files, a RAW file with its sidecar, a clip too big for the full drive, a
    // photo One holds another camera's photo of at its place, and one every library holds.
    w.mount("CARD", true, {{"NEW.JPG", "new photo"}, {"BIG.MOV", std::string(3 << 20, 'b')}, {"RN.JPG", "card rn!"},
                           {"OLD.JPG", "old photo"}, {"R.NEF", "raw bytes"}, {"R.XMP", "<x/>"}});
    cards.refreshSources();
    w.scanAndWait();
    const ScannedFile rn = w.scanned("RN.JPG");
    writeFile(w.placeOf(rn, one), "else rn!");
    vesk::fs::setModificationTime(w.placeOf(rn, one), rn.captureDate);
    for (const auto& lib : {two, full}) w.placeCopy(rn, lib);
    for (const auto& lib : libraries) w.placeCopy(w.scanned("OLD.JPG"), lib);
    cards.recomputeNeeded();
    w.settleNeeded();
    ASSERT_EQ(w.names(cards.neededIDs()), (std::set<std::string>{"BIG.MOV", "NEW.JPG", "R.NEF"}));
    std::vector<ScannedFile> card = cards.scannedFiles();
    auto before = copiesIn(libraries);
    cards.runImport();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    EXPECT_EQ(readFile(w.placeOf(rn, one).parent_path() / "RN (2).JPG"), "card rn!");
    EXPECT_EQ(cards.lastImportOutcome()->failed, 1);
    EXPECT_EQ(check(card, before, false), "Copied 4 files and 1 sidecar (" + formatFileSize(9 + (3 << 20) + 8 + 9 + 4) +
                                              "): 4 to 1 drive(s), 2 to 1 drive(s), 1 skipped, 1 FAILED");

    // The second card: two new files, and three the libraries hold other photos of at their places,
    // of the same size and time. Cancelled once the first is in.
    const auto second = w.mount("CARD2", true, {{"A.JPG", "a new"}, {"B.JPG", "b new"}, {"F1.JPG", "card 1"},
                                                {"F2.JPG", "card 2"}, {"F3.JPG", "card 3"}});
    cards.dismissFinished();
    cards.refreshSources();
    cards.chooseSource(second.string());
    w.scanAndWait();
    for (const char* name : {"F1.JPG", "F2.JPG", "F3.JPG"}) {
        const ScannedFile f = w.scanned(name);
        for (const auto& lib : libraries) {
            writeFile(w.placeOf(f, lib), "else " + std::string(1, name[1]));
            vesk::fs::setModificationTime(w.placeOf(f, lib), f.captureDate);
        }
    }
    cards.recomputeNeeded();
    w.settleNeeded();
    ASSERT_EQ(w.names(cards.neededIDs()), (std::set<std::string>{"A.JPG", "B.JPG"}));
    card = cards.scannedFiles();
    before = copiesIn(libraries);
    {
        const auto armed = cancelAtSyncOf(w.model.get(), w.placeOf(w.scanned("A.JPG"), one));
        cards.runImport();
        ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    }
    ASSERT_TRUE(cards.lastImportOutcome()->cancelled);
    check(card, before, true);
    // The new file the run did not reach is not copied; the three the review took for already there
    // by size and time, which the run never read, are named apart as not checked.
    const StaysOnCard& stays = cards.lastImportOutcome()->staysOnCard;
    const auto onCard = [&](const std::string& name) {
        const auto it = std::find_if(card.begin(), card.end(), [&](const ScannedFile& f) { return f.fileName == name; });
        return it == card.end() ? std::filesystem::path() : it->sourceURL;
    };
    EXPECT_EQ(stays.notCopied, std::vector<std::filesystem::path>{onCard("B.JPG")});
    EXPECT_EQ(stays.unchecked, (std::vector<std::filesystem::path>{onCard("F1.JPG"), onCard("F2.JPG"), onCard("F3.JPG")}));
    const std::string line = stays.line();
    EXPECT_EQ(line, "1 new file not copied stays only on this card: B.JPG. 3 files the run did not check against your "
                    "drives stay on this card: F1.JPG, F2.JPG, F3.JPG");
    // The finished view, the report and History name both groups alike.
    SafeView view(*w.model);
    EXPECT_EQ(view.findChild<TokenLabel*>("staysOnCard")->text().toStdString(), line);
    EXPECT_NE(readFile(*cards.lastReportFile()).find("## Not checked against the libraries\n\n- `" +
                                                     onCard("F1.JPG").native() + "`\n"),
              std::string::npos);
    EXPECT_EQ(HistoryTab::rowTexts(w.model->database()->recentSessions(1).at(0)).staysOnCard.toStdString(), line);
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
