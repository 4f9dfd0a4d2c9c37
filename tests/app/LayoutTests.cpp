// Changing the folder layout: at once or after confirmation, the in-place re-layout over the real
// ReorganizeEngine with its status, message, failure count and re-index, and the guards that keep
// jobs off a library whose files are being moved.
#include "OwnProcess.h"
#include "WorkflowFixture.h"

#include "app/design/TokenLabel.h"
#include "app/model/IndexWorker.h"
#include "app/screens/settings/SettingsTab.h"
#include "app/screens/settings/SettingsTexts.h"
#include "app/screens/settings/TemplateChangeSheet.h"
#include "core/base/VeskError.h"
#include "core/engine/FileHashing.h"
#include "core/engine/ReorganizeEngine.h"
#include "core/platform/IoFaults.h"
#include "core/store/LibrarySidecar.h"

#include <QAbstractButton>

#include <atomic>
#include <csignal>
#include <future>
#include <map>
#include <set>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace stdfs = std::filesystem;

const PathTemplate kYearCamera({PathComponent::year, PathComponent::camera});
const PathTemplate kYearMonth({PathComponent::year, PathComponent::monthNumber});

struct LayoutFixture {
    FakeServices fakes;
    std::unique_ptr<AppState> model = fakes.makeModel();
    stdfs::path base = makeFolder("layout");
    std::vector<std::vector<stdfs::path>> indexed;

    LayoutFixture()
    {
        requestLayout(*model, kYearCamera); // nothing indexed yet: applied at once
        model->probe().autoIndexSpy = [this](const std::vector<stdfs::path>& roots) { indexed.push_back(roots); };
    }
    // A populated library holding two files in the year/camera layout.
    Destination library(const std::string& name)
    {
        const Destination d = addLibraryAt(fakes, *model, base / name);
        writeMedia(d.url() / "2023/Unknown_Camera/A.JPG", "aaaa");
        writeMedia(d.url() / "2023/Unknown_Camera/B.JPG", "bbbbbb", kMay2023 + std::chrono::seconds(1));
        markPopulated(*model, d, 2);
        return d;
    }
    bool waitRelayout() { return waitUntil([&] { return !model->layoutChange().running() && model->layoutChange().message(); }); }
};

TEST(Layout, ConfirmedChangeMovesTheFilesAndSavesTheTemplateEverywhere)
{
    LayoutFixture f;
    ASSERT_EQ(f.model->registry().config().pathTemplate, kYearCamera);
    const Destination lib = f.library("Lib");

    requestLayout(*f.model, kYearMonth);
    ASSERT_TRUE(f.model->layoutChange().pending());
    EXPECT_EQ(f.model->layoutChange().pending()->affected, std::vector<Destination>{lib});
    EXPECT_EQ(f.model->registry().config().pathTemplate, kYearCamera) << "nothing is saved before the answer";

    // The sheet's Cancel changes nothing.
    f.model->layoutChange().withdraw();
    EXPECT_EQ(f.model->registry().config().pathTemplate, kYearCamera);

    std::vector<std::string> statuses;
    QObject::connect(&f.model->layoutChange(), &LayoutChange::changed, [&](LayoutChange::Changes what) {
        if (what & LayoutChange::Change::progress) statuses.push_back(f.model->layoutChange().status());
    });
    requestLayout(*f.model, kYearMonth);
    f.model->layoutChange().confirm(true);
    EXPECT_TRUE(f.model->layoutChange().running());
    ASSERT_TRUE(f.waitRelayout());

    EXPECT_EQ(readFile(lib.url() / "2023/05/A.JPG"), "aaaa");
    EXPECT_EQ(readFile(lib.url() / "2023/05/B.JPG"), "bbbbbb");
    EXPECT_FALSE(stdfs::exists(lib.url() / "2023/Unknown_Camera"));
    EXPECT_EQ(f.model->layoutChange().message(), "Re-organized 2 files (" + formatFileSize(10) + ") to the new layout");
    EXPECT_EQ(f.model->layoutChange().failureCount(), 0);
    EXPECT_EQ(f.model->layoutChange().fraction(), 1.0);
    EXPECT_EQ(noticeTitles(*f.fakes.notifier), std::vector<std::string>{"Library re-organized"});
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Starting\u2026");
    EXPECT_EQ(statuses.back(), "Library 1/1 \u00B7 [2/2] B.JPG");
    EXPECT_EQ(f.indexed, std::vector<std::vector<stdfs::path>>{{lib.url()}}) << "the moved library is indexed again";
    // The calendar and viewer find the moved files at their new paths.
    auto indexedPaths = [&] {
        std::vector<std::string> out;
        for (const auto& file : f.model->database()->indexedFiles(lib.path)) out.push_back(file.relPath);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> moved{"2023/05/A.JPG", "2023/05/B.JPG"};
    EXPECT_TRUE(waitUntil([&] { return !f.model->calendar().backgroundIndexing() && indexedPaths() == moved; }));

    EXPECT_EQ(AppConfig::load(AppConfig::defaultURL()).pathTemplate, kYearMonth);
    f.model->registry().waitForSidecarWrites();
    const auto sidecar = LibrarySidecar::read(lib.url());
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->pathTemplate, kYearMonth);
}

TEST(Layout, ARelayoutKeepsCameraFoldersNoNameTellsAndFilesSidecarsWithTheirPhotos)
{
    LayoutFixture f;
    const Destination lib = addLibraryAt(f.fakes, *f.model, f.base / "Lib");
    // Imported from a card named by its label: no file name tells the camera. The sidecar was
    // saved long after its photo was taken.
    writeMedia(lib.url() / "2023/Canon/A.JPG", "aaaa");
    writeMedia(lib.url() / "2023/Canon/A.xmp", "<x/>", dates::fromUnixSeconds(1796472000)); // December 2026
    writeMedia(lib.url() / "2023/Unknown_Camera/B.JPG", "bb");
    markPopulated(*f.model, lib, 3);

    requestLayout(*f.model, PathTemplate({PathComponent::year, PathComponent::monthNumber, PathComponent::camera}));
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(f.waitRelayout());

    std::vector<std::string> files;
    for (const auto& e : stdfs::recursive_directory_iterator(lib.url()))
        if (e.is_regular_file() && e.path().parent_path().filename() != ".vesk")
            files.push_back(e.path().lexically_relative(lib.url()).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"2023/05/Canon/A.JPG", "2023/05/Canon/A.xmp", "2023/05/Unknown_Camera/B.JPG"}));
    EXPECT_EQ(f.model->layoutChange().failureCount(), 0);
}

// A backup target that was never indexed holds the copies all the same: a layout change moves it
// with the library it mirrors instead of recording the new layout over its old folders, and the
// next backup finds nothing to copy (no second tree).
TEST(Layout, ABackupTargetNeverIndexedIsMovedWithTheOthers)
{
    LayoutFixture f;
    const Destination lib = f.library("Lib");
    const Destination target = addLibraryAt(f.fakes, *f.model, f.base / "Target");
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().backgroundIndexing(); }));
    f.model->backup().chooseSource(lib.id);
    f.model->backup().chooseTargets({target.id});
    f.model->backup().run();
    ASSERT_TRUE(waitUntil([&] { return !f.model->backup().running(); }));
    ASSERT_EQ(readFile(target.url() / "2023/Unknown_Camera/A.JPG"), "aaaa");

    requestLayout(*f.model, kYearMonth);
    ASSERT_TRUE(f.model->layoutChange().pending());
    EXPECT_EQ(f.model->layoutChange().pending()->affected, (std::vector<Destination>{lib, target}));
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(f.waitRelayout());
    EXPECT_EQ(readFile(target.url() / "2023/05/A.JPG"), "aaaa");
    EXPECT_FALSE(stdfs::exists(target.url() / "2023/Unknown_Camera/A.JPG"));
    EXPECT_TRUE(f.model->layoutChange().librariesBehind().empty());
    ASSERT_TRUE(waitUntil([&] {
        return !f.model->backup().running() && f.model->backup().planState().kind == BackupJob::PlanState::Kind::ready;
    }));
    EXPECT_TRUE(f.model->backup().plan()->nothingToCopy()) << f.model->backup().plan()->targets.at(0).filesToCopy;
    f.model->registry().waitForSidecarWrites();
}

// Whether a library the index knows nothing of holds files is read off the GUI thread: the request
// waits for that look (Settings' Save with it) and is pending once it lands.
TEST(Layout, ALibraryNotIndexedYetIsLookedThroughOffTheGuiThread)
{
    LayoutFixture f;
    const Destination fresh = addLibraryAt(f.fakes, *f.model, f.base / "Fresh");
    writeMedia(fresh.url() / "2023/Unknown_Camera/A.JPG", "a");
    SettingsTab settings(*f.model);
    auto* status = settings.findChild<TokenLabel*>("settings.status");
    auto* save = settings.findChild<QAbstractButton*>("settings.saveLayout");
    ASSERT_TRUE(status && save);

    f.model->probe().hold("unindexedLook");
    f.model->layoutChange().request(kYearMonth);
    EXPECT_TRUE(f.model->layoutChange().checking());
    EXPECT_FALSE(f.model->layoutChange().pending());
    EXPECT_EQ(f.model->registry().config().pathTemplate, kYearCamera) << "applied before the library was looked through";
    EXPECT_EQ(status->text(), SettingsTexts::checkingLibraries());
    EXPECT_FALSE(save->isEnabled());

    f.model->probe().release("unindexedLook");
    ASSERT_TRUE(waitUntil([&] { return !f.model->layoutChange().checking(); }));
    ASSERT_TRUE(f.model->layoutChange().pending());
    EXPECT_EQ(f.model->layoutChange().pending()->affected, std::vector<Destination>{fresh});
    EXPECT_EQ(f.model->registry().config().pathTemplate, kYearCamera);
    EXPECT_NE(status->text(), SettingsTexts::checkingLibraries());
}

TEST(Layout, NewImportsOnlySavesWithoutMovingAnything)
{
    LayoutFixture f;
    const Destination lib = f.library("Lib");
    requestLayout(*f.model, kYearMonth);
    f.model->layoutChange().confirm(false);
    EXPECT_EQ(f.model->registry().config().pathTemplate, kYearMonth);
    EXPECT_FALSE(f.model->layoutChange().pending());
    EXPECT_FALSE(f.model->layoutChange().running());
    EXPECT_FALSE(f.model->layoutChange().message());
    EXPECT_TRUE(stdfs::exists(lib.url() / "2023/Unknown_Camera/A.JPG"));
    EXPECT_EQ(AppConfig::load(AppConfig::defaultURL()).pathTemplate, kYearMonth);
    // Kept where they are by choice, its files count as laid out so: nothing is behind.
    f.model->registry().waitForSidecarWrites();
    EXPECT_EQ(LibrarySidecar::read(lib.url())->pathTemplate, kYearMonth);
    EXPECT_TRUE(f.model->layoutChange().librariesBehind().empty());
}

TEST(Layout, UnpluggedLibraryIsSkippedAndAFailingOneCountsOnce)
{
    LayoutFixture f;
    const Destination good = f.library("Good");
    const Destination unplugged = f.library("Unplugged");
    const Destination failing = f.library("Failing");
    stdfs::remove_all(unplugged.url());

    std::vector<std::string> statuses;
    QObject::connect(&f.model->layoutChange(), &LayoutChange::changed, [&](LayoutChange::Changes what) {
        if (what & LayoutChange::Change::progress) statuses.push_back(f.model->layoutChange().status());
    });
    f.model->probe().hold("relayout");
    requestLayout(*f.model, kYearMonth);
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting("relayout"); }));
    // Its folder turns into a file after the confirmation: its run throws.
    stdfs::rename(failing.url(), f.base / "moved-away");
    writeFile(failing.url(), "not a folder");
    f.model->probe().release("relayout");
    ASSERT_TRUE(f.waitRelayout());

    EXPECT_TRUE(stdfs::exists(good.url() / "2023/05/A.JPG"));
    EXPECT_EQ(f.model->layoutChange().message(), "Re-organized 2 files (" + formatFileSize(10) + ") to the new layout, 1 FAILED\n" +
                                                     "1 failed on " + failing.name + ": " +
                                                     VeskError::destinationNotWritable(failing.url().string()).what());
    EXPECT_EQ(f.model->layoutChange().failureCount(), 1);
    EXPECT_EQ(noticeTitles(*f.fakes.notifier), std::vector<std::string>{"Re-organize finished with errors"});
    for (std::size_t i = 1; i < statuses.size(); ++i)
        EXPECT_TRUE(statuses[i].starts_with("Library 1/2 \u00B7 ")) << statuses[i];

    // Only the library whose files all moved records the new layout; the failed one, back in
    // place, is behind and offered again.
    stdfs::remove(failing.url());
    stdfs::rename(f.base / "moved-away", failing.url());
    f.model->registry().waitForSidecarWrites();
    EXPECT_EQ(LibrarySidecar::read(good.url())->pathTemplate, kYearMonth);
    EXPECT_EQ(LibrarySidecar::read(failing.url())->pathTemplate, kYearCamera);
    EXPECT_EQ(f.model->layoutChange().librariesBehind(), std::vector<Destination>{failing});
}

// A re-layout that fails files names the library and the first of them, with why, on its finished
// card and in its notification, as a backup does.
TEST(Layout, ARelayoutThatFailsFilesNamesThem)
{
    LayoutFixture f;
    const Destination lib = f.library("Lib");
    writeFile(lib.url() / "2023/05", "not a folder"); // where both files would go
    requestLayout(*f.model, kYearMonth);
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(f.waitRelayout());
    const std::string message = f.model->layoutChange().message().value_or("");
    const std::string head = "Re-organized 0 files (" + formatFileSize(0) + ") to the new layout, 2 FAILED\n2 failed on " +
                             lib.name + ": ";
    EXPECT_TRUE(message.starts_with(head)) << message;
    EXPECT_TRUE(message.substr(std::min(head.size(), message.size())).starts_with("A.JPG: ") ||
                message.substr(std::min(head.size(), message.size())).starts_with("B.JPG: "))
        << message;
    ASSERT_FALSE(f.fakes.notifier->notices.empty());
    EXPECT_EQ(f.fakes.notifier->notices.back().body.toStdString(), message);
}

// The files of a library lying in the default layout under camera folders that no file name
// tells (the name prefix IMG_ would say Canon).
const PathTemplate kByDay = PathTemplate::defaultTemplate();
const PathTemplate kYearCameraMonth({PathComponent::year, PathComponent::camera, PathComponent::monthNumberName});

Destination genLibrary(LayoutFixture& f, const std::string& name)
{
    const Destination d = addLibraryAt(f.fakes, *f.model, f.base / name);
    writeMedia(d.url() / "2023/05-May/06/Gen/IMG_0001.JPG", name + "-one");
    writeMedia(d.url() / "2023/05-May/06/Gen/IMG_0002.JPG", name + "-two", kMay2023 + std::chrono::seconds(1));
    markPopulated(*f.model, d, 2);
    return d;
}

// Every file below a library folder (hidden ones too, the sidecar's folder left out) with its bytes.
std::map<std::string, std::string> filesOf(const stdfs::path& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (e.is_regular_file() && !e.path().lexically_relative(root).string().starts_with(".vesk/"))
            out[e.path().lexically_relative(root).string()] = readFile(e.path());
    return out;
}

std::multiset<std::string> contentsOf(const std::map<std::string, std::string>& files)
{
    std::multiset<std::string> out;
    for (const auto& [path, bytes] : files) out.insert(bytes);
    return out;
}

// The calendar's walk reads a library left in an earlier layout under that layout: its day
// folders give the days (under the saved layout the path means nothing and the file's own time,
// another day, would be taken).
TEST(Layout, TheCalendarWalksALibraryUnderItsOwnRecordedLayout)
{
    LayoutFixture f;
    requestLayout(*f.model, kByDay); // nothing indexed yet: applied at once
    const Destination lib = addLibraryAt(f.fakes, *f.model, f.base / "Behind");
    writeMedia(lib.url() / "2023/05-May/17/Gen/IMG_0001.JPG", "one"); // its own time is 6 May
    markPopulated(*f.model, lib, 1);
    f.model->registry().waitForSidecarWrites();
    // Unplugged while the layout changes: it stays in its own.
    stdfs::rename(lib.url(), f.base / "Behind-away");
    f.model->handleVolumeChange();
    requestLayout(*f.model, kYearCamera);
    if (f.model->layoutChange().pending()) f.model->layoutChange().confirm(false);
    stdfs::rename(f.base / "Behind-away", lib.url());
    f.model->handleVolumeChange();
    f.model->registry().waitForSidecarWrites();
    ASSERT_EQ(f.model->registry().config().pathTemplate, kYearCamera);
    ASSERT_EQ(LibrarySidecar::read(lib.url())->pathTemplate, kByDay);

    f.model->calendar().reindex();
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().indexing(); }));
    EXPECT_FALSE(f.model->calendar().error());
    const auto days = f.model->database()->dayIndex(lib.path);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].day, *dates::localStartOfDay(2023, 5, 17));
}

// A library unplugged while the layout changed keeps recording the layout its files lie in,
// through later sidecar writes. Once it is back, Settings names it, the sheet shows its own layout
// as "Now", and finishing it reads its camera folders at that layout's camera level.
TEST(Layout, ALibraryThatMissedAChangeIsReLaidOutFromItsOwnLayout)
{
    LayoutFixture f;
    requestLayout(*f.model, kByDay); // nothing indexed yet: applied at once
    const Destination a = genLibrary(f, "A");
    const Destination b = genLibrary(f, "B");
    // A copy that a second import left under another day: it lands on IMG_0001's new place.
    writeMedia(b.url() / "2023/05-May/07/Gen/IMG_0001.JPG", "B-one");
    stdfs::rename(b.url(), f.base / "B-away");
    f.model->handleVolumeChange();
    requestLayout(*f.model, kYearCameraMonth);
    ASSERT_TRUE(f.model->layoutChange().pending());
    EXPECT_EQ(f.model->layoutChange().pending()->layouts, (std::vector<PathTemplate>{kByDay, kByDay}));
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(f.waitRelayout());
    EXPECT_EQ(filesOf(a.url()), (std::map<std::string, std::string>{{"2023/Gen/05-May/IMG_0001.JPG", "A-one"},
                                                                     {"2023/Gen/05-May/IMG_0002.JPG", "A-two"}}));

    // B comes back; a later edit writes every mounted sidecar, and B's still records its layout.
    stdfs::rename(f.base / "B-away", b.url());
    f.model->handleVolumeChange();
    f.model->registry().renameLibrary(a.id, "A again");
    f.model->registry().waitForSidecarWrites();
    ASSERT_TRUE(LibrarySidecar::read(b.url()));
    EXPECT_EQ(LibrarySidecar::read(b.url())->pathTemplate, kByDay);
    EXPECT_EQ(LibrarySidecar::read(a.url())->pathTemplate, kYearCameraMonth);

    SettingsTab settings(*f.model);
    auto* save = settings.findChild<QAbstractButton*>("settings.saveLayout");
    ASSERT_TRUE(save);
    EXPECT_FALSE(settings.isDirty());
    EXPECT_EQ(settings.findChild<TokenLabel*>("settings.status")->text(),
              "\u201CB\u201D is still in an earlier layout \u2014 Save layout to re-organize it to match.");
    ASSERT_TRUE(save->isEnabled()) << "the unchanged layout can be saved again for B";
    save->click();
    ASSERT_TRUE(f.model->layoutChange().pending());
    const LayoutChange::Pending pending = *f.model->layoutChange().pending();
    EXPECT_EQ(pending.affected, std::vector<Destination>{b});
    EXPECT_TRUE(pending.finishing);
    TemplateChangeSheet sheet(*f.model, pending);
    EXPECT_EQ(sheet.titleText(), "Finish the layout change?");
    EXPECT_EQ(sheet.nowPaths(), QStringList{QString::fromStdString(kByDay.examplePath())});
    EXPECT_EQ(sheet.newPath(), QString::fromStdString(kYearCameraMonth.examplePath()));

    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(f.waitRelayout());
    EXPECT_EQ(filesOf(b.url()), (std::map<std::string, std::string>{{"2023/Gen/05-May/IMG_0001.JPG", "B-one"},
                                                                     {"2023/Gen/05-May/IMG_0002.JPG", "B-two"}}));
    EXPECT_EQ(f.model->layoutChange().message(),
              "Re-organized 2 files (" + formatFileSize(10) + ") to the new layout, 1 duplicate copies removed");
    EXPECT_EQ(f.model->layoutChange().lastOutcome()->duplicatesRemoved, 1);
    f.model->registry().waitForSidecarWrites();
    EXPECT_EQ(LibrarySidecar::read(b.url())->pathTemplate, kYearCameraMonth);
    EXPECT_FALSE(save->isEnabled()) << "nothing is behind any more";
    EXPECT_EQ(settings.findChild<TokenLabel*>("settings.status")->text(), SettingsTexts::status(false));
    requestLayout(*f.model, kYearCameraMonth);
    EXPECT_FALSE(f.model->layoutChange().pending());
}

// Finishing a change for the libraries behind leaves every other library as it records: one whose
// sidecar could not be read when the finish was asked for is not taken, keeps its layout and its
// files where they lie, and is offered again.
TEST(Layout, FinishingAChangeLeavesALibraryItDidNotTakeBehind)
{
    LayoutFixture f;
    requestLayout(*f.model, kByDay); // nothing indexed yet: applied at once
    const Destination a = genLibrary(f, "A");
    const Destination b = genLibrary(f, "B");
    // Both unplugged while the layout changes: both are behind once back.
    for (const auto& d : {a, b}) stdfs::rename(d.url(), f.base / (d.name + "-away"));
    f.model->handleVolumeChange();
    requestLayout(*f.model, kYearCameraMonth);
    ASSERT_TRUE(f.model->layoutChange().pending());
    f.model->layoutChange().confirm(true);
    for (const auto& d : {a, b}) stdfs::rename(f.base / (d.name + "-away"), d.url());
    f.model->handleVolumeChange();
    f.model->registry().waitForSidecarWrites();
    ASSERT_EQ(f.model->layoutChange().librariesBehind(), (std::vector<Destination>{a, b}));
    const auto bFiles = filesOf(b.url());

    // B's sidecar cannot be read while the finish is asked for (a drive that answers wrongly).
    const stdfs::path sidecar = LibrarySidecar::url(b.url());
    stdfs::rename(sidecar, sidecar.parent_path() / "away.json");
    requestLayout(*f.model, kYearCameraMonth);
    stdfs::rename(sidecar.parent_path() / "away.json", sidecar);
    ASSERT_TRUE(f.model->layoutChange().pending());
    ASSERT_EQ(f.model->layoutChange().pending()->affected, std::vector<Destination>{a});
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(f.waitRelayout());
    f.model->registry().waitForSidecarWrites();
    EXPECT_EQ(LibrarySidecar::read(a.url())->pathTemplate, kYearCameraMonth);
    EXPECT_EQ(LibrarySidecar::read(b.url())->pathTemplate, kByDay);
    EXPECT_EQ(filesOf(b.url()), bFiles);
    EXPECT_EQ(f.model->layoutChange().librariesBehind(), std::vector<Destination>{b});
}

// Settings and the layout sheet, shown, follow a library drive pulled and plugged back: the
// status names a library behind only while it is mounted, and the sheet's "Now" rows show the
// layouts of the libraries it would re-file, the one plugged in while it is open among them.
TEST(Layout, SettingsAndTheSheetFollowALibraryDrivePulledAndPluggedBack)
{
    LayoutFixture f;
    requestLayout(*f.model, kByDay); // nothing indexed yet: applied at once
    const Destination a = genLibrary(f, "A");
    const Destination b = genLibrary(f, "B");
    const auto pull = [&] {
        stdfs::rename(b.url(), f.base / "B-away");
        f.model->handleVolumeChange();
    };
    const auto plug = [&] {
        stdfs::rename(f.base / "B-away", b.url());
        f.model->handleVolumeChange();
    };
    pull();
    requestLayout(*f.model, kYearCameraMonth);
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(f.waitRelayout()); // A moves; B stays behind in the layout by day

    SettingsTab settings(*f.model);
    settings.show();
    auto* status = settings.findChild<TokenLabel*>("settings.status");
    auto* save = settings.findChild<QAbstractButton*>("settings.saveLayout");
    ASSERT_TRUE(status && save);
    const QString behind = "\u201CB\u201D is still in an earlier layout \u2014 Save layout to re-organize it to match.";
    EXPECT_EQ(status->text(), SettingsTexts::status(false));
    plug();
    EXPECT_EQ(status->text(), behind);
    EXPECT_TRUE(save->isEnabled());
    pull();
    EXPECT_EQ(status->text(), SettingsTexts::status(false));
    EXPECT_FALSE(save->isEnabled());

    // A new layout asked for while B is away: the sheet cannot read B's layout until it is back.
    requestLayout(*f.model, kYearCamera);
    ASSERT_TRUE(f.model->layoutChange().pending());
    TemplateChangeSheet sheet(*f.model, *f.model->layoutChange().pending());
    sheet.show();
    const auto example = [](const PathTemplate& t) { return QString::fromStdString(t.examplePath()); };
    EXPECT_EQ(sheet.nowPaths(), QStringList{example(kYearCameraMonth)});
    EXPECT_EQ(sheet.nowLibraries(), QStringList{"\u201CA\u201D and \u201CB\u201D"});
    EXPECT_EQ(sheet.notMountedText(), "\u201CB\u201D not mounted \u2014 reorganize it later from Settings once connected.");
    plug();
    // Each "Now" row names the libraries in its layout.
    EXPECT_EQ(sheet.nowPaths(), (QStringList{example(kYearCameraMonth), example(kByDay)}));
    EXPECT_EQ(sheet.nowLibraries(), (QStringList{"\u201CA\u201D", "\u201CB\u201D"}));
    EXPECT_TRUE(sheet.notMountedText().isEmpty());
    EXPECT_EQ(sheet.reorganizeButton()->text(), "Reorganize my 2 libraries to match");
    pull();
    EXPECT_EQ(sheet.nowPaths(), QStringList{example(kYearCameraMonth)});
    EXPECT_EQ(sheet.reorganizeButton()->text(), "Reorganize my library to match");
    EXPECT_FALSE(stdfs::exists(a.url() / "2023/05-May"));
}

// B's files beside genLibrary's two in the test below: one batch of moves, filed before them.
constexpr int kBatch = ReorganizeEngine::kRecordBatchFiles;

// The other process of the test below: it re-lays out A and B from this test process's stored
// configuration and is killed once A is done and all but the last of B's files have moved.
TEST(Layout, KilledRelayoutChild)
{
    if (!std::getenv("VESK_TEST_KILLED_RELAYOUT")) GTEST_SKIP() << "run by ARelayoutKilledMidRun…";
    takeParentHome();
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto libraries = model->registry().config().destinations;
    ASSERT_EQ(libraries.size(), 2u);
    std::atomic<bool> reached = false;
    std::promise<void> never;
    std::shared_future<void> blocked = never.get_future().share();
    // Before the move of B's last file (IMG_0002), the run stops for good.
    io::Faults::onNth(io::Op::renameNoReplace, 4 + kBatch, [&] {
        reached = true;
        blocked.wait();
    });
    requestLayout(*model, kYearCameraMonth);
    model->layoutChange().confirm(true);
    const bool aRecorded = waitUntil([&] {
        const auto sidecar = LibrarySidecar::read(libraries[0].url());
        return reached && sidecar && sidecar->pathTemplate == kYearCameraMonth;
    });
    if (aRecorded) ::raise(SIGKILL);
    ADD_FAILURE() << "the run never reached B's last move with A recorded";
    never.set_value();
    io::Faults::reset();
}

// A re-layout killed part-way: after the next start the library it had not finished is named as
// behind, its walk counts each file once though no folder time changed, every file moved before
// the kill keeps its digest, and finishing it lays it out from its own layout, with
// every file kept.
TEST(Layout, ARelayoutKilledMidRunLeavesTheUnfinishedLibraryBehindForTheNextStart)
{
    LayoutFixture f;
    requestLayout(*f.model, kByDay);
    const Destination a = genLibrary(f, "A");
    const Destination b = genLibrary(f, "B");
    std::vector<std::string> batch; // B's files that move first, as one batch
    for (int i = 0; i < kBatch; ++i) {
        batch.push_back("IMG_1" + std::to_string(100 + i) + ".JPG");
        writeMedia(b.url() / "2023/05-May/06/Gen" / batch.back(), "B-" + std::to_string(i),
                   kMay2023 - std::chrono::seconds(kBatch - i));
    }
    const auto before = contentsOf(filesOf(a.url()));
    const auto beforeB = contentsOf(filesOf(b.url()));
    f.model->registry().waitForSidecarWrites();
    // Both indexed by a walk, their folder times stored.
    IndexWorker walks;
    const auto walk = [&](const Destination& d) {
        return walks.indexRoot(*f.model->database(), {d.url(), [] { return kByDay; }, {}}, walks.request(d.url()), {});
    };
    std::map<stdfs::path, stdfs::file_time_type> folderTimes;
    for (const Destination& d : {a, b}) {
        // Folders last changed an hour ago: a walk trusts their times.
        for (const auto& e : stdfs::recursive_directory_iterator(d.url()))
            if (e.is_directory()) stdfs::last_write_time(e.path(), stdfs::file_time_type::clock::now() - std::chrono::hours(1));
        ASSERT_EQ(walk(d), std::nullopt);
        ASSERT_EQ(f.model->database()->indexedFiles(d.path).size(), filesOf(d.url()).size());
        for (const auto& e : stdfs::recursive_directory_iterator(d.url()))
            if (e.is_directory()) folderTimes[e.path()] = e.last_write_time();
    }
    // B's files have the digests a job took of them.
    std::vector<FileDigest> digests;
    for (const auto& [path, bytes] : filesOf(b.url()))
        digests.push_back(*Hashing::digestRecord(b.url(), path, Hashing::sha256(b.url() / path)));
    IndexWorker::recordDigests(*f.model->database(), {{b.url().string(), digests}}, {});
    f.model.reset();

    const int status = runTestInChild("Layout.KilledRelayoutChild", {"VESK_TEST_KILLED_RELAYOUT=1"});
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    ASSERT_EQ(filesOf(a.url()).count("2023/Gen/05-May/IMG_0001.JPG"), 1u);
    ASSERT_EQ(filesOf(b.url()).count("2023/05-May/06/Gen/IMG_0002.JPG"), 1u) << "B was part-way";
    // As a drive that keeps no folder times leaves them: each folder the run took files out of
    // shows the time the walk stored.
    for (const auto& [folder, time] : folderTimes)
        if (stdfs::exists(folder)) stdfs::last_write_time(folder, time);

    // The next start walks both libraries at once (the run dropped their folder times), and Home
    // claims no share until it has.
    f.model = f.fakes.makeModel();
    ASSERT_TRUE(waitUntil([&] {
        return !f.model->database()->directoryMTimes(a.path).empty() && !f.model->database()->directoryMTimes(b.path).empty();
    }, 60000));
    f.model->registry().refreshLibraryStats();
    ASSERT_TRUE(waitUntil([&] { return f.model->registry().protectionCurrent(); }));
    EXPECT_FALSE(f.model->registry().indexBuild());
    // Its walks find each file once, where it now lies.
    for (const Destination& d : {a, b}) {
        ASSERT_EQ(walk(d), std::nullopt);
        std::vector<std::string> indexed, onDisk;
        for (const auto& file : f.model->database()->indexedFiles(d.path)) indexed.push_back(file.relPath);
        for (const auto& [path, bytes] : filesOf(d.url())) onDisk.push_back(path);
        std::sort(indexed.begin(), indexed.end());
        EXPECT_EQ(indexed, onDisk) << d.name;
    }
    // Each file of the batch stored before the kill keeps its digest at its new place.
    std::map<std::string, std::optional<std::string>> digestOf;
    for (const auto& file : f.model->database()->indexedFiles(b.path)) digestOf[file.relPath] = file.sha256;
    std::vector<std::string> movedBeforeTheKill = batch;
    movedBeforeTheKill.push_back("IMG_0001.JPG"); // the last move before the kill
    for (const auto& name : movedBeforeTheKill) {
        const std::string moved = "2023/Gen/05-May/" + name;
        ASSERT_TRUE(stdfs::exists(b.url() / moved)) << name;
        EXPECT_EQ(digestOf[moved], Hashing::sha256(b.url() / moved)) << name;
    }
    EXPECT_EQ(f.model->layoutChange().librariesBehind(), std::vector<Destination>{b});
    SettingsTab settings(*f.model);
    EXPECT_EQ(settings.findChild<TokenLabel*>("settings.status")->text(), SettingsTexts::status(false, {"B"}));
    auto* save = settings.findChild<QAbstractButton*>("settings.saveLayout");
    ASSERT_TRUE(save && save->isEnabled());
    save->click();
    ASSERT_TRUE(f.model->layoutChange().pending());
    EXPECT_EQ(f.model->layoutChange().pending()->layouts, std::vector<PathTemplate>{kByDay});
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(f.waitRelayout());
    EXPECT_EQ(f.model->layoutChange().failureCount(), 0);
    for (const auto& [d, was] : {std::pair{a, before}, std::pair{b, beforeB}}) {
        const auto files = filesOf(d.url());
        std::vector<std::string> paths, expected;
        for (const auto& [path, bytes] : files) paths.push_back(path);
        for (const auto& name : d.name == "B" ? batch : std::vector<std::string>{}) expected.push_back("2023/Gen/05-May/" + name);
        expected.push_back("2023/Gen/05-May/IMG_0001.JPG");
        expected.push_back("2023/Gen/05-May/IMG_0002.JPG");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(paths, expected) << d.name;
        EXPECT_EQ(contentsOf(files), was) << d.name;
    }
    EXPECT_TRUE(f.model->layoutChange().librariesBehind().empty());
}

// A source for runImport: a card folder with one file, scanned state faked.
void readyImport(AppState& model, const stdfs::path& card)
{
    writeMedia(card / "DCIM/100/C.JPG", "c");
    CardImport::DetectedSource source;
    source.volume.url = card;
    source.volume.name = "CARD";
    model.cardImport().seedSources({source});
    model.cardImport().chooseSource(source.id());
    ScannedFile file;
    file.sourceURL = card / "DCIM/100/C.JPG";
    file.fileName = "C.JPG";
    file.fileSize = 1;
    file.captureDate = kMay2023;
    model.cardImport().seedFiles({file});
    ASSERT_TRUE(waitUntil([&] { return !model.cardImport().neededChecking(); }));
    model.cardImport().seedNeeded({file.id()}, {file.id()});
    model.cardImport().seedPhase(CardImport::Phase::readyToImport());
}

TEST(Layout, JobsAndConfirmationsAreRefusedWhileTheyWouldTouchTheSameLibrary)
{
    // While a re-layout runs: no second confirmation, and no job starts on the moving library.
    {
        LayoutFixture f;
        const Destination lib = f.library("Lib");
        const Destination other = addLibraryAt(f.fakes, *f.model, f.base / "Other");
        f.model->probe().hold("relayout");
        requestLayout(*f.model, kYearMonth);
        f.model->layoutChange().confirm(true);
        ASSERT_TRUE(f.model->layoutChange().running());
        requestLayout(*f.model, kYearCamera);
        f.model->layoutChange().confirm(true);
        EXPECT_TRUE(f.model->layoutChange().pending()) << "the second confirmation is refused";
        EXPECT_EQ(f.model->registry().config().pathTemplate, kYearMonth);

        const std::string refusal = "Lib is being re-organized. Try again when it is done.";
        struct Start {
            const char* job;
            std::function<void()> run;
            std::function<bool()> started;
        };
        const Start starts[] = {
            {"backup",
             [&] {
                 f.model->backup().chooseSource(other.id);
                 f.model->backup().chooseTargets({lib.id});
                 f.model->backup().run();
             },
             [&] { return f.model->backup().running(); }},
            {"re-organise",
             [&] {
                 f.model->reorganize().chooseLibrary(lib.id);
                 f.model->reorganize().addFolders({other.url()});
                 f.model->reorganize().run();
             },
             [&] { return f.model->reorganize().running(); }},
            {"import",
             [&] {
                 f.model->cardImport().chooseLibraries({lib.id});
                 readyImport(*f.model, f.base / "card");
                 f.model->cardImport().runImport();
             },
             [&] { return f.model->cardImport().phase().kind == CardImport::Phase::Kind::importing; }},
        };
        for (const Start& s : starts) {
            SCOPED_TRACE(s.job);
            s.run();
            // Backup, import and re-organise say so on their own error lines.
            const std::string job = s.job;
            EXPECT_EQ(job == "backup"   ? shown(f.model->backup().error())
                      : job == "import" ? importErrorText(f.model->cardImport())
                                        : shown(f.model->reorganize().error()),
                      refusal);
            EXPECT_FALSE(s.started());
        }
        f.model->probe().release("relayout");
        ASSERT_TRUE(f.waitRelayout());
    }

    // While an import, backup or re-organise uses an affected library: the confirmation waits.
    const char* jobs[] = {"mirror", "reorganize", "import"};
    for (const char* job : jobs) {
        SCOPED_TRACE(job);
        LayoutFixture f;
        const Destination lib = f.library("Lib");
        const Destination other = addLibraryAt(f.fakes, *f.model, f.base / "Other");
        f.model->probe().hold(job);
        if (std::string(job) == "mirror") {
            f.model->backup().chooseSource(lib.id);
            f.model->backup().chooseTargets({other.id});
            f.model->backup().run();
        } else if (std::string(job) == "reorganize") {
            f.model->reorganize().chooseLibrary(lib.id);
            f.model->reorganize().addFolders({other.url()});
            f.model->reorganize().run();
        } else {
            f.model->cardImport().chooseLibraries({lib.id});
            readyImport(*f.model, f.base / "card");
            f.model->cardImport().runImport();
        }
        ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting(job); }));
        // One process runs every case, so the stored template is whatever the last case left.
        const PathTemplate before = f.model->registry().config().pathTemplate;
        requestLayout(*f.model, PathTemplate({PathComponent::year, PathComponent::day}));
        f.model->layoutChange().confirm(true);
        EXPECT_EQ(shown(f.model->layoutChange().error()),
                  "Wait until the running import, backup or re-organize has finished, then confirm again.");
        EXPECT_TRUE(f.model->layoutChange().pending());
        EXPECT_EQ(f.model->registry().config().pathTemplate, before);
        EXPECT_FALSE(f.model->layoutChange().running());
        f.model->probe().release(job);
    }
}

TEST(Layout, ModelDestroyedDuringARelayoutStopsItAndAppliesNothingLate)
{
    {
        LayoutFixture f;
        f.library("Lib");
        f.model->probe().hold("relayout");
        requestLayout(*f.model, kYearMonth);
        f.model->layoutChange().confirm(true);
        ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting("relayout"); }));
        f.model.reset();
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.fakes.notifier->notices.empty());
        EXPECT_TRUE(stdfs::exists(f.base / "Lib/2023/Unknown_Camera/A.JPG"));
    }
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
