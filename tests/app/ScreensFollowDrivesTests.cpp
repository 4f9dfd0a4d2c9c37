// Screens shown while a drive comes or goes: each redraws what depends on the library's drive
// when it is pulled and again when it is plugged back in, without being opened anew; and a card
// swapped at its mount point takes its unnamed cameras with it.
#include "CardWorkflow.h"
#include "VolumeFixture.h"
#include "WorkflowFixture.h"

#include "app/design/TokenLabel.h"
#include "app/model/IndexWorker.h"
#include "app/screens/calendar/CalendarTab.h"
#include "app/screens/calendar/CalendarTexts.h"
#include "app/screens/home/HomeTab.h"
#include "app/screens/home/VeskStatCard.h"
#include "app/screens/home/VeskSuggestionCard.h"
#include "app/screens/import/ImportTab.h"
#include "app/screens/libraries/LibrariesTab.h"
#include "app/screens/libraries/LibraryCard.h"

#include <QTest>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

TEST(ScreensFollowDrives, LibrariesScreenRestsTheLibraryOfflineAndBringsItBack)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto folder = makeFolder("follow-libraries") / "Main";
    addLibraryAt(fakes, *model, folder);
    LibrariesTab tab(*model);
    tab.show();
    ASSERT_EQ(tab.cards().size(), 1u);
    const auto card = [&] { return tab.cards().at(0); };
    const auto shown = [&](const char* name) { return !card()->findChild<QWidget*>(name)->isHidden(); };
    ASSERT_TRUE(waitUntil([&] { return !card()->measuring() && shown("library.capacity"); }));
    EXPECT_TRUE(card()->available());
    EXPECT_FALSE(shown("library.offline"));

    std::filesystem::remove_all(folder);
    Q_EMIT fakes.volumeMonitor->unmounted();
    EXPECT_TRUE(waitUntil([&] { return shown("library.offline"); }));
    EXPECT_FALSE(card()->available());
    EXPECT_FALSE(shown("library.capacity"));

    std::filesystem::create_directories(folder);
    Q_EMIT fakes.volumeMonitor->mounted();
    EXPECT_TRUE(waitUntil([&] { return !shown("library.offline") && !card()->measuring() && shown("library.capacity"); }));
    EXPECT_TRUE(card()->available());
    model->registry().waitForSidecarWrites();
}

// The backup drive pulled: Home counts its library offline and the backup suggestion waits for it;
// plugged back, both are as before.
TEST(ScreensFollowDrives, HomeCountsTheBackupDriveOfflineAndOffersTheBackupAgain)
{
    VolumeFixture volumes;
    const auto base = makeFolder("follow-home");
    FakeServices fakes;
    volumes.mountFolders(base, {{"AAAA-1111", "X"}, {"BBBB-2222", "Y"}}, *fakes.services);
    auto model = fakes.makeModel();
    // Real files, indexed: the figures come from the index, which a later walk would rewrite.
    for (int i = 1; i <= 12; ++i) writeMedia(base / "X/Photos" / ("IMG_" + std::to_string(1000 + i) + ".JPG"), "x");
    const Uuid photos = addLibraryAt(fakes, *model, base / "X/Photos").id;
    addLibraryAt(fakes, *model, base / "Y/Backup");
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().backgroundIndexing(); }));
    model->calendar().reindex();
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().indexing(); }));
    ASSERT_EQ(model->registry().libraryStats().at(photos).fileCount, 12);
    HomeTab tab(*model);
    tab.enterSection();
    tab.resize(1000, 800);
    tab.show();
    const auto offline = [&] { return tab.statCards().size() == 3u ? tab.statCards()[0]->detail() : QString(); };
    const auto backup = [&]() -> VeskSuggestionCard* {
        for (auto* card : tab.suggestionCards())
            if (card->title() == "12 photos are on only one drive") return card;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return offline() == "all online" && backup() && backup()->isEnabled(); }))
        << offline().toStdString();
    EXPECT_EQ(backup()->shownActionLabel(), QString("Back up \u2192"));

    volumes.pull("BBBB-2222");
    Q_EMIT fakes.volumeMonitor->unmounted();
    EXPECT_TRUE(waitUntil([&] { return offline() == "1 resting offline"; })) << offline().toStdString();
    ASSERT_TRUE(backup());
    EXPECT_FALSE(backup()->isEnabled());
    EXPECT_EQ(backup()->shownSubtitle(), "Plug in your backup drive to continue");
    EXPECT_TRUE(backup()->shownActionLabel().isEmpty());

    volumes.plug("BBBB-2222", base / "Y");
    Q_EMIT fakes.volumeMonitor->mounted();
    EXPECT_TRUE(waitUntil([&] { return offline() == "all online" && backup() && backup()->isEnabled(); }))
        << offline().toStdString();
    ASSERT_TRUE(backup());
    EXPECT_EQ(backup()->shownActionLabel(), QString("Back up \u2192"));
    model->registry().waitForSidecarWrites();
}

// The calendar redraws nothing when a drive goes (its index stays as the record of the library),
// but a refresh while the drive is out says why it did nothing, for all libraries or the one
// chosen; the refusal stands through other volume changes, and once the drive is back the library
// is walked, its photos show and the refusal is gone.
TEST(ScreensFollowDrives, CalendarRefusesARefreshWhileTheDriveIsOutAndShowsItsPhotosWhenBack)
{
    struct Case {
        bool chooseLibrary;
        const char* refusal;
    } cases[] = {{false, "No libraries are mounted."}, {true, "That library isn't mounted."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        VolumeFixture volumes;
        const auto base = makeFolder(c.chooseLibrary ? "follow-calendar-one" : "follow-calendar-all");
        FakeServices fakes;
        ManualClock clock{*dates::localDateTime(2025, 6, 20, 15)};
        fakes.services->clock = &clock;
        volumes.mountFolders(base, {{"CCCC-3333", "D"}}, *fakes.services);
        auto model = fakes.makeModel();
        const Uuid library = addLibraryAt(fakes, *model, base / "D/Photos").id;
        model->calendar().seedLastAutoIndex(clock.now()); // no automatic run on entering the screen
        CalendarTab tab(*model);
        tab.resize(1000, 700);
        tab.show();
        tab.appear();
        if (c.chooseLibrary) tab.chooseLibrary(library);
        auto* summary = tab.findChild<TokenLabel*>(QStringLiteral("yearSummary"));
        auto* error = tab.findChild<TokenLabel*>(QStringLiteral("calendarError"));
        auto* refresh = tab.findChild<QAbstractButton*>(QStringLiteral("refreshIndex"));
        ASSERT_TRUE(summary && error && refresh);
        ASSERT_TRUE(waitUntil([&] { return summary->text() == CalendarTexts::yearSummary(0, 2025); }))
            << summary->text().toStdString();

        volumes.pull("CCCC-3333");
        Q_EMIT fakes.volumeMonitor->unmounted();
        // Photos put on the drive elsewhere while it was out.
        writeMedia(base / "D/Photos/A.JPG", "a", *dates::localDateTime(2025, 6, 10, 12));
        QCoreApplication::processEvents();
        refresh->click();
        EXPECT_TRUE(waitUntil([&] { return error->isVisibleTo(&tab); }));
        EXPECT_EQ(error->text(), c.refusal);
        Q_EMIT fakes.volumeMonitor->mounted(); // another drive: this one is still out
        QCoreApplication::processEvents();
        EXPECT_TRUE(error->isVisibleTo(&tab));
        EXPECT_EQ(summary->text(), CalendarTexts::yearSummary(0, 2025));

        volumes.plug("CCCC-3333", base / "D");
        Q_EMIT fakes.volumeMonitor->mounted();
        EXPECT_TRUE(waitUntil([&] { return summary->text() == CalendarTexts::yearSummary(1, 2025); }))
            << summary->text().toStdString();
        EXPECT_FALSE(error->isVisibleTo(&tab)) << error->text().toStdString();
        EXPECT_TRUE(refresh->isEnabled());
        model->registry().waitForSidecarWrites();
    }
}

// An unplugged drive leaves its mount folder behind, empty. Choosing its library in the calendar
// shows the stored index and walks nothing: the library keeps its index and its count.
TEST(ScreensFollowDrives, ChoosingAnOfflineLibraryInTheCalendarKeepsItsStoredIndex)
{
    VolumeFixture volumes;
    const auto base = makeFolder("follow-calendar-offline");
    FakeServices fakes;
    ManualClock clock{*dates::localDateTime(2025, 6, 20, 15)};
    fakes.services->clock = &clock;
    volumes.mountFolders(base, {{"EEEE-5555", "E"}}, *fakes.services);
    auto model = fakes.makeModel();
    writeMedia(base / "E/A.JPG", "a", *dates::localDateTime(2025, 6, 10, 12));
    writeMedia(base / "E/B.JPG", "b", *dates::localDateTime(2025, 6, 10, 12));
    const Destination library = addLibraryAt(fakes, *model, base / "E");
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().backgroundIndexing(); }));
    model->calendar().reindex();
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().indexing(); }));
    ASSERT_EQ(model->database()->indexedFiles(library.path).size(), 2u);

    volumes.pull("EEEE-5555");
    Q_EMIT fakes.volumeMonitor->unmounted();
    for (const auto& entry : std::filesystem::directory_iterator(base / "E")) std::filesystem::remove_all(entry.path());
    ASSERT_TRUE(waitUntil([&] { return !model->registry().isAvailable(library); }));
    const auto walks = model->calendar().indexWorker().walksDone();
    clock.advance(std::chrono::minutes(5)); // past the interval of automatic runs
    model->calendar().chooseLibrary(library.id);
    model->autoIndex({library.url()}); // as an import or a re-layout asks
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().backgroundIndexing(); }));
    EXPECT_EQ(model->calendar().indexWorker().walksDone(), walks);
    EXPECT_EQ(model->database()->indexedFiles(library.path).size(), 2u);
    EXPECT_EQ(model->registry().libraryStats().at(library.id).fileCount, 2);
    EXPECT_EQ(model->calendar().dayStats().size(), 1u);
    model->registry().waitForSidecarWrites();
}

// Another card at the first card's mount point: the review drops the first card's scan, and the
// banner its cameras no profile knows.
TEST(ScreensFollowDrives, CameraBannerDropsTheGroupsOfACardSwappedAtItsPath)
{
    CardWorkflow w;
    VolumeFixture volumes;
    volumes.use(*w.fakes.services);
    w.addLibrary("Lib");
    const auto card =
        std::filesystem::canonical(w.mount("UNTITLED", true, {{"ZZZ_0001.JPG", "one"}, {"ZZZ_0002.JPG", "two"}}));
    volumes.mount({{"AAAA-1111", card}});
    w.model->handleVolumeChange();
    w.scanAndWait();
    ImportTab tab(*w.model);
    tab.resize(1000, 700);
    tab.show();
    auto* banner = tab.findChild<QWidget*>(QStringLiteral("cameraResolveBanner"));
    ASSERT_NE(banner, nullptr);
    ASSERT_FALSE(w.model->cameraNaming().unknownCameraGroups().empty());
    EXPECT_TRUE(waitUntil([&] { return !banner->isHidden(); }));

    volumes.mount({{"BBBB-2222", card}}); // another card of one label at the same path
    w.model->handleVolumeChange();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.model->cameraNaming().unknownCameraGroups().empty());
    EXPECT_TRUE(banner->isHidden());
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
