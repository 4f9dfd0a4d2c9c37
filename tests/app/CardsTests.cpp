// Card detection, access and eject, what a volume change sets off, and a scan that belongs to the
// card it read.
#include "CardWorkflow.h"
#include "VolumeFixture.h"
#include "WorkflowFixture.h"

#include "app/screens/import/ImportButton.h"
#include "app/screens/import/ImportTab.h"
#include "app/screens/insights/ConsentCard.h"
#include "app/design/TokenLabel.h"
#include "app/services/MountInfoVolumeMonitor.h"
#include "core/platform/IoFaults.h"
#include "core/store/FolderBookmark.h"

#include <QStackedWidget>
#include <QTest>

#include <cerrno>

#include <sys/mount.h>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

using namespace std::chrono_literals;
using Kind = CardImport::Phase::Kind;

TEST(Cards, OnlyVolumesWithDcimAreCardsAndSelectionFollowsThem)
{
    CardWorkflow w;
    const auto a = w.mount("A_CARD");
    w.mount("PHOTOS_DISK", false);
    const auto b = w.mount("B_CARD");
    w.model->cardImport().refreshSources();
    ASSERT_EQ(w.model->cardImport().sources().size(), 2u);
    EXPECT_EQ(w.model->cardImport().sources()[0].volume.url, a);
    EXPECT_EQ(w.model->cardImport().sources()[1].volume.url, b);
    EXPECT_FALSE(w.model->cardImport().sources()[0].needsAccess);
    EXPECT_EQ(w.model->cardImport().selectedSourceID(), a.string());

    w.model->cardImport().chooseSource(b.string());
    w.model->cardImport().refreshSources();
    EXPECT_EQ(w.model->cardImport().selectedSourceID(), b.string()); // a present selection stays

    w.unmount(b);
    w.model->cardImport().refreshSources();
    EXPECT_EQ(w.model->cardImport().selectedSourceID(), a.string());
    w.unmount(a);
    w.model->cardImport().refreshSources();
    EXPECT_TRUE(w.model->cardImport().sources().empty());
    EXPECT_FALSE(w.model->cardImport().selectedSourceID());
}

TEST(Cards, AnUnreadableCardNeedsAccessUnlessItsBookmarkRestoresIt)
{
    CardWorkflow w;
    const auto card = w.mount("NO_NAME");
    {
        io::ScopedFault unreadable(io::Op::list, 1, EACCES, 2);
        w.model->cardImport().refreshSources();
    }
    ASSERT_EQ(w.model->cardImport().sources().size(), 1u);
    EXPECT_TRUE(w.model->cardImport().sources()[0].needsAccess);
    EXPECT_FALSE(w.model->cardImport().sources()[0].match);

    // With a stored bookmark (no UUID: stored under the name) the second look succeeds.
    w.model->localStore().cardBookmarks["NO_NAME"] = FolderBookmark::make(card, w.model->volumes())->toBytes();
    {
        io::ScopedFault unreadableOnce(io::Op::list, 1, EACCES, 1);
        w.model->cardImport().refreshSources();
    }
    EXPECT_FALSE(w.model->cardImport().sources()[0].needsAccess);
    EXPECT_EQ(w.model->cardImport().accessedFolders(), std::vector<std::filesystem::path>{card});
}

TEST(Cards, GrantingAccessStoresABookmarkOnlyForTheCardOrItsMountFolder)
{
    struct Case {
        const char* chosen; // relative to the card
        bool stored;
        bool scanned;
    };
    const Case cases[] = {{".", true, true}, {"..", true, true}, {"DCIM", false, false}, {"", false, false}};
    int n = 0;
    for (const auto& c : cases) {
        CardWorkflow w; // the bookmark store persists between models: one card name per case
        const auto card = w.mount("CARD" + std::to_string(++n), true, {{"A.JPG", "a"}});
        w.model->cardImport().refreshSources();
        const auto source = w.model->cardImport().sources().at(0);
        w.fakes.folderChooser->answers.push_back(
            c.chosen[0] ? QStringList{QString::fromStdString((card / c.chosen).lexically_normal().string())}
                        : QStringList{});
        w.model->cardImport().grantCardAccess(source);
        ASSERT_EQ(w.fakes.folderChooser->requests.size(), 1u);
        EXPECT_EQ(w.fakes.folderChooser->requests[0].title,
                  QString::fromUtf8("Select your camera card \u201C%1\u201D so Vesk can read it.").arg(
                      QString::fromStdString(source.volume.name)));
        EXPECT_EQ(w.fakes.folderChooser->requests[0].acceptLabel, "Grant Access");
        EXPECT_EQ(w.model->localStore().cardBookmarks.count(source.volume.name), c.stored ? 1u : 0u) << c.chosen;
        EXPECT_EQ(w.model->cardImport().phase().kind, c.scanned ? Kind::scanning : Kind::idle) << c.chosen;
        waitUntil([&] { return w.model->cardImport().phase().kind != Kind::scanning; });
    }
}

TEST(Cards, EjectRetriesOnceAndShowsOnlyTheSecondFailure)
{
    CardWorkflow w;
    const auto card = w.mount("CARD");
    w.model->cardImport().refreshSources();
    w.model->cardImport().seedPhase(CardImport::Phase::finished("done"));
    w.ejector().answers = {QString("busy"), std::nullopt};
    w.model->cardImport().eject(w.model->cardImport().sources()[0]);
    EXPECT_EQ(w.model->cardImport().phase().kind, Kind::idle);
    EXPECT_FALSE(importErrorText(w.model->cardImport()));
    EXPECT_TRUE(w.ejector().requests.empty()); // waits 0.4 s first
    w.fakes.timers->advance(400ms);
    ASSERT_EQ(w.ejector().requests.size(), 1u);
    EXPECT_EQ(w.ejector().requests[0], QString::fromStdString(card.string()));
    w.fakes.timers->advance(1000ms);
    EXPECT_EQ(w.ejector().requests.size(), 2u);
    EXPECT_FALSE(importErrorText(w.model->cardImport()));

    w.ejector().answers = {QString("first"), QString("target is busy")};
    w.model->cardImport().eject(w.model->cardImport().sources()[0]);
    w.fakes.timers->advance(1400ms);
    EXPECT_EQ(w.ejector().requests.size(), 4u);
    EXPECT_EQ(importErrorText(w.model->cardImport()), std::optional<std::string>("Eject failed: target is busy"));
}

TEST(Cards, TheCardARunningImportReadsIsNotEjected)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}});
    w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.model->probe().hold("import");
    w.model->cardImport().runImport();
    ASSERT_EQ(w.model->cardImport().phase().kind, Kind::importing);
    w.model->cardImport().eject(w.model->cardImport().sources()[0]);
    EXPECT_EQ(importErrorText(w.model->cardImport()), std::optional<std::string>("Cancel the import before ejecting this card."));
    EXPECT_EQ(w.model->cardImport().scannedFiles().size(), 1u);
    EXPECT_EQ(w.fakes.timers->pending(), 1); // only the icon timer
    w.model->probe().release("import");
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
}

TEST(Cards, TheConsentCardAfterTheFirstImportWaitsUntilItsNoticeHasGone)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}});
    w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    const InsightsModel& insights = w.model->insights();
    ASSERT_FALSE(insights.consentDecided());
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return insights.lastBackup().has_value(); }));
    // The desktop notice is up and the run's facts are kept, but the card does not lie over it.
    ASSERT_EQ(w.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(insights.lastBackup()->fileCount, 1);
    EXPECT_FALSE(insights.consentPromptVisible());
    w.fakes.timers->advance(Notifier::kShownFor - 1ms);
    EXPECT_FALSE(insights.consentPromptVisible());
    w.fakes.timers->advance(1ms);
    EXPECT_TRUE(insights.consentPromptVisible());
    EXPECT_EQ(w.fakes.notifier->notices.size(), 1u);
}

// The consent card's pill after a complete run reads as its words say: the photos the run made
// safe, each once (not once per library or target, and no sidecar), on the distinct drives of the
// run's libraries (an import) or targets (a backup). Two libraries on one drive are one drive.
TEST(Cards, TheFirstBackupPillCountsEachPhotoOnceOnTheRunsDrives)
{
    struct Case {
        const char* what;
        bool backup;
        std::vector<std::string> drives; // the drive folder of each library or target, in order
        const char* pill;
    };
    const std::vector<Case> cases = {
        {"an import into one library", false, {"T"}, "First backup complete · 2 photos safe on 1 drive"},
        {"an import into two libraries on one drive", false, {"T", "T"}, "First backup complete · 2 photos safe on 1 drive"},
        {"an import into libraries on two drives", false, {"T", "U"}, "First backup complete · 2 photos safe on 2 drives"},
        {"a backup to two targets on one drive", true, {"T", "T"}, "First backup complete · 2 photos safe on 1 drive"},
        {"a backup to targets on two drives", true, {"T", "U"}, "First backup complete · 2 photos safe on 2 drives"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto base = makeFolder("pill-" + std::to_string(++n));
        CardWorkflow w;
        VolumeFixture volumes;
        volumes.mountFolders(base, {{"5555-AAAA", "S"}, {"6666-BBBB", "T"}, {"7777-CCCC", "U"}}, *w.fakes.services);
        w.model->handleVolumeChange();
        std::set<Uuid> libraries;
        for (std::size_t i = 0; i < c.drives.size(); ++i)
            libraries.insert(addLibraryAt(w.fakes, *w.model, base / c.drives[i] / ("Lib" + std::to_string(i))).id);
        const std::vector<std::pair<std::string, std::string>> photos = {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}, {"B.XMP", "<x/>"}};
        if (c.backup) {
            const auto source = addLibraryAt(w.fakes, *w.model, base / "S/Photos");
            for (const auto& [name, bytes] : photos) writeMedia(base / "S/Photos/DCIM" / name, bytes);
            w.model->backup().chooseSource(source.id);
            w.model->backup().chooseTargets(libraries);
            w.model->backup().run();
            ASSERT_TRUE(waitUntil([&] { return !w.model->backup().running(); }));
            ASSERT_TRUE(w.model->backup().lastOutcome() && w.model->backup().lastOutcome()->complete());
        } else {
            w.mount("CARD-" + std::to_string(n), true, photos);
            CardImport& cards = w.model->cardImport();
            cards.refreshSources();
            w.scanAndWait();
            cards.runImport();
            ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == CardImport::Phase::Kind::finished; }));
            ASSERT_TRUE(cards.lastImportOutcome()->complete());
            ASSERT_EQ(cards.lastImportOutcome()->targets.size(), c.drives.size());
        }
        ASSERT_TRUE(w.model->insights().lastBackup());
        const ConsentCard card(*w.model);
        EXPECT_EQ(card.findChild<QLabel*>("pillText")->text().toStdString(), c.pill);
        w.model->registry().waitForSidecarWrites();
    }
}

TEST(Cards, LibrariesComingOnlineAreIndexedOnceTogether)
{
    CardWorkflow w;
    const auto one = w.addLibrary("One");
    const auto two = w.addLibrary("Two");
    std::vector<std::vector<std::filesystem::path>> requests;
    w.model->probe().autoIndexSpy = [&](const std::vector<std::filesystem::path>& roots) { requests.push_back(roots); };
    std::filesystem::rename(one, one.string() + ".away");
    std::filesystem::rename(two, two.string() + ".away");
    w.model->handleVolumeChange();
    EXPECT_TRUE(requests.empty());
    std::filesystem::rename(one.string() + ".away", one);
    std::filesystem::rename(two.string() + ".away", two);
    w.model->cardImport().seedPhase(CardImport::Phase::finished("x"));
    w.model->handleVolumeChange();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::vector<std::filesystem::path>{one, two}));
    EXPECT_EQ(w.model->cardImport().phase().kind, Kind::finished); // library drives are not its card
    w.model->handleVolumeChange();
    EXPECT_EQ(requests.size(), 1u);
}

// The files of a library, its own settings folder left out.
std::vector<std::string> mediaIn(const std::filesystem::path& library)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(library))
        if (e.is_regular_file() && e.path().string().find("/.vesk/") == std::string::npos) out.push_back(e.path().filename());
    return out;
}

TEST(Cards, ACardSwappedAtItsMountPointIsNeverImportedThroughTheOtherCardsScan)
{
    std::string why;
    if (!privateMounts(why)) GTEST_SKIP() << why;
    // Two cards of one make: one label, so one mount point, and the same first file name.
    const auto x = makeFolder("images/x");
    const auto y = makeFolder("images/y");
    ASSERT_TRUE(mountTmpfs(x, "1m") && mountTmpfs(y, "1m"));
    writeMedia(x / "DCIM/100CANON/IMG_0001.JPG", "card x");
    writeMedia(y / "DCIM/100CANON/IMG_0001.JPG", "card y, another photo", kMay2023 + std::chrono::hours(24));
    writeMedia(y / "DCIM/100CANON/IMG_0002.JPG", "card y, second photo");
    const auto point = makeFolder("media/EOS DIGITAL");
    auto insert = [&](const std::filesystem::path& card) {
        ASSERT_EQ(::mount(card.c_str(), point.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    };
    // A pulled card leaves the mount table at once, even while a reader (a thumbnail) still has a file open.
    auto pull = [&] { ASSERT_EQ(::umount2(point.c_str(), MNT_DETACH), 0) << std::strerror(errno); };

    CardWorkflow w;
    w.fakes.services->volumeSources = {}; // this namespace's own mount table
    const auto library = w.addLibrary("Photos");
    CardImport& cards = w.model->cardImport();
    const VolumeLister::Volume volume{point, "EOS DIGITAL", true, 1'000'000'000, 500'000'000};
    auto expectDropped = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(cards.scannedFiles().empty());
        EXPECT_TRUE(cards.neededIDs().empty());
        EXPECT_TRUE(cards.selectedIDs().empty());
        EXPECT_TRUE(cards.filesToImport().empty());
        EXPECT_EQ(cards.phase().kind, Kind::idle);
    };

    // Card X is scanned, pulled, and card Y goes in: X's list goes with X.
    insert(x);
    w.fakes.volumeMonitor->volumes = {volume};
    w.model->handleVolumeChange();
    w.scanAndWait();
    ASSERT_EQ(w.names(cards.selectedIDs()), std::set<std::string>{"IMG_0001.JPG"});
    pull();
    w.fakes.volumeMonitor->volumes.clear();
    w.model->handleVolumeChange();
    expectDropped("no card inserted");
    insert(y);
    w.fakes.volumeMonitor->volumes = {volume};
    w.model->handleVolumeChange();
    expectDropped("the other card inserted");

    // Swapped unseen (Y mounted over X at the same place): the import refuses to start.
    pull();
    insert(x);
    w.model->handleVolumeChange();
    w.scanAndWait();
    insert(y);
    cards.runImport();
    EXPECT_EQ(importErrorText(cards), std::optional<std::string>("Source changed since the scan: EOS DIGITAL"));
    expectDropped("an import refused");

    // Another volume appearing at the card's path drops the scan too.
    pull();
    w.model->handleVolumeChange();
    w.scanAndWait();
    insert(y);
    w.model->handleVolumeChange();
    expectDropped("another volume at the path");

    // Nothing of Y was copied through X's scan, and no run claimed anything.
    EXPECT_TRUE(mediaIn(library).empty());
    EXPECT_FALSE(cards.lastImportOutcome());
    ::umount2(point.c_str(), MNT_DETACH);
}

TEST(Cards, TwoCardsInOneReaderAreToldApartByTheirFileSystem)
{
    // The same reader gives both cards one device and one source: only their UUIDs differ.
    CardWorkflow w;
    VolumeFixture volumes;
    volumes.use(*w.fakes.services);
    const auto card = std::filesystem::canonical(w.mount("EOS_DIGITAL", true, {{"IMG_0001.JPG", "card x"}}));
    volumes.mount({{"AAAA-1111", card}});
    w.model->handleVolumeChange();
    ASSERT_TRUE(w.model->cardImport().sources().at(0).identity.starts_with("uuid:aaaa-1111 "));
    w.scanAndWait();
    volumes.mount({{"BBBB-2222", card}});
    w.model->handleVolumeChange();
    EXPECT_TRUE(w.model->cardImport().sources().at(0).identity.starts_with("uuid:bbbb-2222 "));
    EXPECT_TRUE(w.model->cardImport().scannedFiles().empty());
    EXPECT_EQ(w.model->cardImport().phase().kind, Kind::idle);
}

// Cards swapped in one reader faster than the mount watcher's debounce: the kernel gives the next
// card the same mount id, device and source, and one label gives it the same folder. Only its file
// system's UUID tells it apart, named by udev's links or, without udev, read from the device
// itself; and the finished view, the camera and the review follow it.
TEST(Cards, ACardSwappedInOneReaderWithinTheDebounceIsAnotherCard)
{
  for (const bool udev : {true, false}) {
    SCOPED_TRACE(udev ? "with links to the UUIDs" : "without udev");
    // The reader: a USB device whose partition sdb1 (8:17) is mounted as mount 73 at "Untitled".
    const auto root = std::filesystem::canonical(makeFolder(udev ? "withLinks" : "withoutUdev"));
    const auto fixture = root / "fixture";
    const auto disk = fixture / "sys/devices/pci0000:00/usb1/1-1/host6/block/sdb";
    writeFile(disk / "removable", "1\n");
    writeFile(disk / "sdb1/partition", "1\n");
    std::filesystem::create_directories(fixture / "sys/dev/block");
    std::filesystem::create_directory_symlink(disk / "sdb1", fixture / "sys/dev/block/8:17");
    const auto point = root / "media/Untitled";
    std::filesystem::create_directories(point);
    writeFile(fixture / "proc/self/mountinfo",
              "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n73 1 8:17 / " + point.string() + " rw - vfat /dev/sdb1 rw\n");
    // A card's file system in the reader: its UUID and one photo in its camera's folder.
    std::string inReader; // what the device's superblock holds, read where no link names it
    const auto card = [&](const std::string& uuid, const std::string& folder, const std::string& photo) {
        std::filesystem::remove_all(point / "DCIM");
        writeMedia(point / "DCIM" / folder / photo, uuid);
        std::filesystem::remove_all(fixture / "dev/disk/by-uuid");
        inReader = uuid;
        if (!udev) return;
        std::filesystem::create_directories(fixture / "dev/disk/by-uuid");
        std::filesystem::create_directory_symlink("../../sdb1", fixture / "dev/disk/by-uuid" / uuid);
    };
    card("AAAA-1111", "100CANON", "IMG_0001.JPG");

    CardWorkflow w;
    VolumeLister::Sources sources{fixture / "proc", fixture / "sys", fixture / "dev",
                                  [](const std::filesystem::path&) { return std::optional(fs::VolumeCapacity{1000, 500}); }};
    VolumeIdentity::Sources identitySources{sources.procRoot, sources.devRoot};
    identitySources.uuidOnDevice = [&](const std::filesystem::path& device) {
        return device == fixture / "dev/sdb1" ? inReader : std::string();
    };
    // A vfat card has a UUID: the unique mount id never counts here.
    identitySources.mountIdOf = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(); };
    w.model.reset(); // started again over the real watcher
    w.fakes.volumeMonitor = nullptr;
    w.fakes.services->volumeMonitor = std::make_unique<MountInfoVolumeMonitor>(*w.fakes.timers, sources, identitySources);
    w.fakes.services->volumeSources = identitySources;
    auto& monitor = static_cast<MountInfoVolumeMonitor&>(*w.fakes.services->volumeMonitor);
    w.model = w.fakes.makeModel();
    w.addLibrary(udev ? "Lib" : "LibWithoutUdev");
    CardImport& cards = w.model->cardImport();
    // Pulled and another pushed in: two wakes of the mount table, one report after the debounce.
    const auto swap = [&](const std::string& uuid, const std::string& folder, const std::string& photo) {
        monitor.mountTableChanged();
        card(uuid, folder, photo);
        monitor.mountTableChanged();
        w.fakes.timers->advance(MountInfoVolumeMonitor::kDebounce);
        QCoreApplication::processEvents();
    };
    const auto camera = [&] {
        const auto& match = cards.sources().at(0).match;
        return match ? match->profile.id : std::string("none");
    };
    ASSERT_EQ(camera(), "canon");
    w.scanAndWait();
    cards.runImport();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));

    swap("EEEE-5555", "100XYZZY", "QWRT0001.JPG"); // a card no profile knows
    EXPECT_NE(cards.phase().kind, Kind::finished) << "the first card's finished view is gone";
    EXPECT_EQ(camera(), "none");
    w.model->cameraNaming().typeUnknownCameraName("Field_Cam");

    swap("BBBB-2222", "100NIKON", "DSC_0001.JPG");
    EXPECT_EQ(w.model->cameraNaming().unknownCameraName(), "") << "the name was typed for the card before";
    EXPECT_EQ(camera(), "nikon");
    w.scanAndWait();
    EXPECT_EQ(w.names(cards.selectedIDs()), std::set<std::string>{"DSC_0001.JPG"});

    swap("DDDD-4444", "100NIKON", "DSC_0002.JPG");
    EXPECT_TRUE(cards.scannedFiles().empty()) << "the review of the card before is gone";
    EXPECT_EQ(cards.phase().kind, Kind::idle);
    w.scanAndWait();
    EXPECT_EQ(w.names(cards.selectedIDs()), std::set<std::string>{"DSC_0002.JPG"});
    cards.runImport();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
    const auto sessions = w.model->database()->recentSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].cameraID, std::optional<std::string>("nikon"));
  }
}

// The review on screen follows its card: another card at the same path, or the card pulled, takes
// the first card's files and the Import button away while the screen is shown.
TEST(Cards, TheReviewShownFollowsACardSwappedOrPulledAtItsPath)
{
    CardWorkflow w;
    VolumeFixture volumes;
    volumes.use(*w.fakes.services);
    w.addLibrary("Lib");
    const auto card = std::filesystem::canonical(w.mount("EOS_DIGITAL", true, {{"IMG_0001.JPG", "card x"}}));
    volumes.mount({{"AAAA-1111", card}});
    w.model->handleVolumeChange();
    w.scanAndWait();
    ImportTab tab(*w.model);
    tab.resize(1000, 700);
    tab.show();
    auto* content = tab.findChild<QStackedWidget*>(QStringLiteral("reviewContent"));
    ASSERT_NE(content, nullptr);
    const auto importEnabled = [&] {
        for (auto* w : tab.findChildren<QWidget*>())
            if (auto* b = dynamic_cast<ImportButton*>(w)) return b->isEnabled();
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return content->currentWidget()->objectName() == "fileList"; }));

    volumes.mount({{"BBBB-2222", card}}); // another card of one label at the same path
    w.model->handleVolumeChange();
    QCoreApplication::processEvents();
    EXPECT_NE(content->currentWidget()->objectName(), "fileList");
    EXPECT_EQ(tab.findChild<TokenLabel*>(QStringLiteral("emptyText"))->text(), "Select a source and press Re-scan.");
    EXPECT_FALSE(importEnabled());

    w.scanAndWait(); // the new card's own scan shows; then the card is pulled
    ASSERT_TRUE(waitUntil([&] { return content->currentWidget()->objectName() == "fileList"; }));
    volumes.mount({});
    w.fakes.volumeMonitor->volumes.clear();
    w.model->handleVolumeChange();
    QCoreApplication::processEvents();
    EXPECT_NE(content->currentWidget()->objectName(), "fileList");
    EXPECT_FALSE(importEnabled());
}

// What the review and the finished view say of files left on a card is said of that card alone:
// another card at its path takes the line away, and the finished view with it.
TEST(Cards, FilesLeftOnTheCardAreNamedOnlyWhileThatCardIsAtItsPath)
{
    CardWorkflow w;
    VolumeFixture volumes;
    volumes.use(*w.fakes.services);
    w.addLibrary("Lib");
    const auto card = std::filesystem::canonical(
        w.mount("EOS_DIGITAL", true, {{"IMG_0001.JPG", "card x"}, {"IMG_0001.CR2", "raw x"}}));
    const auto plug = [&](const std::string& uuid) {
        volumes.mount({{uuid, card}});
        w.model->handleVolumeChange();
        QCoreApplication::processEvents();
    };
    plug("AAAA-1111");
    w.scanAndWait();
    ImportTab tab(*w.model);
    tab.resize(1000, 700);
    tab.show();
    auto* review = tab.findChild<TokenLabel*>(QStringLiteral("reviewStaysOnCard"));
    auto* finished = tab.findChild<TokenLabel*>(QStringLiteral("staysOnCard"));
    ASSERT_TRUE(review && finished);
    const QString line = QStringLiteral("1 file stays only on this card: CR2 ×1");
    ASSERT_TRUE(waitUntil([&] { return review->isVisibleTo(&tab); }));
    EXPECT_TRUE(review->text().startsWith(line)) << review->text().toStdString();
    const auto route = [&] {
        for (auto* w : tab.findChildren<QWidget*>())
            if (auto* b = dynamic_cast<ImportButton*>(w)) return b->route();
        return QString();
    };
    EXPECT_EQ(route(), "copy → verify → keep the card");

    plug("BBBB-2222"); // another card of one label at the same path
    EXPECT_FALSE(review->isVisibleTo(&tab));
    EXPECT_EQ(route(), "copy → verify → safe to eject");
    EXPECT_FALSE(tab.findChild<TokenLabel*>(QStringLiteral("emptyText"))->text().contains(line));

    plug("AAAA-1111");
    w.scanAndWait();
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(finished->isVisibleTo(&tab));
    EXPECT_EQ(finished->text(), line);

    plug("BBBB-2222");
    EXPECT_NE(w.model->cardImport().phase().kind, Kind::finished);
    EXPECT_FALSE(finished->isVisibleTo(&tab));
    EXPECT_FALSE(review->isVisibleTo(&tab));
}

// The finished view belongs to its card: a stick or another card coming and going leaves it. When
// its card leaves, a safe view goes; one that asks to keep the card stays with its list, without
// Eject (which would reach another card), until it is dismissed.
TEST(Cards, TheFinishedViewGoesWithItsOwnCardAndAViewToKeepStaysUntilDismissed)
{
    for (const bool safe : {true, false}) {
        SCOPED_TRACE(safe ? "a safe run" : "a run that leaves a file on the card");
        CardWorkflow w;
        VolumeFixture volumes;
        volumes.use(*w.fakes.services);
        w.addLibrary("Lib");
        std::vector<std::pair<std::string, std::string>> files{{"IMG_0001.JPG", "card x"}};
        if (!safe) files.emplace_back("IMG_0001.CR2", "raw x");
        const auto card = std::filesystem::canonical(w.mount("EOS_DIGITAL", true, files));
        const auto changed = [&] {
            w.model->handleVolumeChange();
            QCoreApplication::processEvents();
        };
        volumes.mount({{"AAAA-1111", card}});
        changed();
        w.scanAndWait();
        CardImport& cards = w.model->cardImport();
        cards.runImport();
        ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::finished; }));
        ASSERT_EQ(cards.lastImportOutcome()->safe(), safe);

        ImportTab tab(*w.model);
        tab.resize(1000, 700);
        tab.show();
        auto* view = tab.findChild<QWidget*>(QStringLiteral("safeView"));
        ASSERT_TRUE(view);
        auto* eject = view->findChild<QAbstractButton*>(QStringLiteral("ejectButton"));
        auto* dismiss = view->findChild<QAbstractButton*>(QStringLiteral("dismissFinished"));
        auto* stays = view->findChild<TokenLabel*>(QStringLiteral("staysOnCard"));
        ASSERT_TRUE(eject && dismiss && stays);
        const auto expectShown = [&](bool ownCard) {
            EXPECT_EQ(cards.phase().kind, Kind::finished);
            EXPECT_EQ(eject->isVisibleTo(&tab), ownCard);
            EXPECT_EQ(dismiss->isVisibleTo(&tab), !ownCard);
            EXPECT_EQ(stays->isVisibleTo(&tab), !safe);
        };
        expectShown(true);

        // A stick to copy the named files to, and another card at its own path, come and go.
        const auto stick = std::filesystem::canonical(w.mount("STICK", false));
        const auto other = std::filesystem::canonical(w.mount("NIKON_D", true, {{"DSC_0001.JPG", "other"}}));
        volumes.mount({{"AAAA-1111", card}, {"CCCC-3333", stick}, {"DDDD-4444", other}});
        changed();
        {
            SCOPED_TRACE("other volumes plugged in");
            expectShown(true);
        }
        w.unmount(stick);
        w.unmount(other);
        volumes.mount({{"AAAA-1111", card}});
        changed();
        {
            SCOPED_TRACE("other volumes pulled");
            expectShown(true);
        }

        // Its own card pulled, another card in: only a view to keep the card stays, and its Eject
        // does not reach the other card.
        w.unmount(card);
        w.mount("NIKON_D", true);
        volumes.mount({{"DDDD-4444", other}});
        changed();
        if (safe) {
            EXPECT_EQ(cards.phase().kind, Kind::idle);
            continue;
        }
        {
            SCOPED_TRACE("its card pulled");
            expectShown(false);
        }
        dismiss->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dismiss, Qt::Key_Space); // focus the program gave: the first Space shows the ring
        QTest::keyClick(dismiss, Qt::Key_Space);
        EXPECT_EQ(cards.phase().kind, Kind::idle);
        EXPECT_TRUE(w.ejector().requests.empty());
    }
}

// A card pulled mid-import: the run ends with its failures, and the finished view that says so
// stays after the card has gone, also through later volume changes.
TEST(Cards, ACardPulledMidImportLeavesTheViewOfItsFailures)
{
    CardWorkflow w;
    VolumeFixture volumes;
    volumes.use(*w.fakes.services);
    w.addLibrary("Lib");
    const auto card = std::filesystem::canonical(
        w.mount("EOS_DIGITAL", true, {{"IMG_0001.JPG", "one"}, {"IMG_0002.JPG", "two"}}));
    volumes.mount({{"AAAA-1111", card}});
    w.model->handleVolumeChange();
    w.scanAndWait();
    CardImport& cards = w.model->cardImport();
    w.model->probe().hold("import");
    cards.runImport();
    // Pulled: its files are gone with it.
    std::filesystem::rename(card, card.parent_path() / "pulled");
    w.unmount(card);
    volumes.mount({});
    w.model->handleVolumeChange();
    w.model->probe().release("import");
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind != Kind::importing; }));
    ASSERT_EQ(cards.phase().kind, Kind::finished);
    EXPECT_EQ(cards.lastImportOutcome()->failed, 2);
    w.model->handleVolumeChange();
    EXPECT_EQ(cards.phase().kind, Kind::finished);
    EXPECT_FALSE(cards.finishedCard());
}

TEST(Cards, AFileRewrittenSinceTheScanFailsAndTheRunIsNotSafe)
{
    CardWorkflow w;
    const auto card = w.mount("CARD", true, {{"A.JPG", "alpha"}, {"B.JPG", "bravo"}});
    const auto library = w.addLibrary("Photos");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    const auto b = card / "DCIM" / "100TEST" / "B.JPG";
    writeFile(b, "BRAVO");
    fs::setModificationTime(b, *w.scanned("B.JPG").modificationTime + std::chrono::seconds(2));
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
    const auto& outcome = w.model->cardImport().lastImportOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->failed, 1);
    EXPECT_FALSE(outcome->complete());
    ASSERT_EQ(outcome->targets.size(), 1u);
    EXPECT_EQ(outcome->targets[0].error, std::optional<std::string>("Source changed since the scan: B.JPG"));
    EXPECT_EQ(mediaIn(library), std::vector<std::string>{"A.JPG"});
}

TEST(Cards, ChoosingAnotherCardDropsTheScanOfTheFirst)
{
    CardWorkflow w;
    const auto a = w.mount("CARD_A", true, {{"IMG_0001.JPG", "card a"}});
    const auto b = w.mount("CARD_B", true, {{"IMG_0001.JPG", "card b"}, {"IMG_0002.JPG", "card b, second"}});
    const auto library = w.addLibrary("Photos");
    CardImport& cards = w.model->cardImport();
    cards.refreshSources();
    w.scanAndWait();
    ASSERT_EQ(cards.scannedFiles().size(), 1u);
    cards.chooseSource(a.string()); // the card already shown keeps its review
    EXPECT_EQ(cards.scannedFiles().size(), 1u);
    EXPECT_EQ(cards.phase().kind, Kind::readyToImport);

    cards.chooseSource(b.string());
    EXPECT_TRUE(cards.scannedFiles().empty());
    EXPECT_TRUE(cards.selectedIDs().empty());
    EXPECT_EQ(cards.phase().kind, Kind::idle);
    cards.runImport(); // nothing to run: no import of B through A's list
    EXPECT_EQ(cards.phase().kind, Kind::idle);
    EXPECT_FALSE(cards.lastImportOutcome());

    // A scan of the chosen card lists its own files.
    cards.scan();
    ASSERT_TRUE(waitUntil([&] { return cards.phase().kind == Kind::readyToImport; }));
    w.settleNeeded();
    EXPECT_EQ(w.names(cards.selectedIDs()), (std::set<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
    EXPECT_EQ(w.scanned("IMG_0001.JPG").sourceURL, b / "DCIM" / "100TEST" / "IMG_0001.JPG");
    EXPECT_TRUE(mediaIn(library).empty());
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
