// The home dashboard over the real model: the preview's figures and suggestions, the greeting
// from the injected clock, the cards' pointer and click behaviour, the first-run welcome, the
// work done on entering the section and a history that cannot be read.
#include "VolumeFixture.h"
#include "WorkflowFixture.h"

#include "app/design/TokenLabel.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/design/VeskProgressBar.h"
#include "app/model/PreviewScreen.h"
#include "app/model/PreviewSeeder.h"
#include "app/screens/home/FirstRunWelcome.h"
#include "app/screens/home/HomeTab.h"
#include "app/screens/home/VeskStatCard.h"
#include "app/screens/home/VeskSuggestionCard.h"
#include "core/store/Sqlite.h"

#include <QEnterEvent>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

// 9:30 in the morning, local time (the tests run in UTC).
const Date kMorning = dates::fromUnixSeconds(1'772'616'600); // 2026-03-04 09:30 UTC

// Preview fixture shared by the first three tests. The fakes' clock is swapped for a manual clock
// before the model is built. Then the home preview is seeded and the section is entered before the
// tab is shown. Finally, events are processed so that layout and redraws have run before any test
// reads text or geometry.
struct PreviewHome {
    FakeServices fakes;
    // A fixed morning instant, so the greeting checked below is the same on every run and never
    // follows the real time of day.
    ManualClock clock{kMorning};
    std::unique_ptr<AppState> model;
    std::unique_ptr<HomeTab> tab;

    PreviewHome()
    {
        // Set before AppState is constructed, so anything the model reads from the services at
        // construction already sees the manual clock.
        fakes.services->clock = &clock;
        model = std::make_unique<AppState>(*fakes.services, AppState::LaunchOptions{true});
        PreviewSeeder(*model).seed(PreviewScreen::home);
        tab = std::make_unique<HomeTab>(*model);
        // Entered before showing, as the app does, so the cards are built from refreshed figures
        // rather than drawn empty first.
        tab->enterSection();
        tab->resize(1200, 900);
        tab->show();
        // Lets queued layout and repaint events run, so card sizes, bar geometry and hover state
        // are settled when the tests read them.
        QCoreApplication::processEvents();
    }
    // Index into the tab's three stat cards in display order: 0 libraries, 1 protected, 2 last
    // import.
    VeskStatCard* stat(int i) const { return tab->statCards().at(std::size_t(i)); }
    VeskSuggestionCard* suggestion(int i) const { return tab->suggestionCards().at(std::size_t(i)); }
};

TEST(HomeTab, PreviewShowsItsFiguresAndSuggestions)
{
    PreviewHome home;
    HomeTab& tab = *home.tab;
    // The preview has libraries, so the first-run welcome is never built and the dashboard shows
    // instead.
    EXPECT_EQ(tab.welcome(), nullptr);
    EXPECT_EQ(tab.greetingText(), "Good morning");
    EXPECT_EQ(tab.summaryText(), "16,359 photos and videos, resting across 2 libraries.");

    ASSERT_EQ(tab.statCards().size(), 3u);
    EXPECT_EQ(home.stat(0)->value(), "2");
    EXPECT_EQ(home.stat(0)->detail(), "1 resting offline");
    EXPECT_EQ(home.stat(1)->value(), "74%");
    EXPECT_EQ(home.stat(1)->detail(), QString("4,329 photos on one drive \u2014 plug in your backup to protect them."));
    // The protected card's help is three paragraphs separated by blank lines, the same text
    // HomeTexts::protectedHelp checks. The libraries card carries no such help.
    EXPECT_EQ(home.stat(1)->toolTip().count("\n\n"), 2);
    EXPECT_TRUE(home.stat(0)->toolTip().isEmpty());
    EXPECT_EQ(home.stat(2)->value(), "21 hours ago");
    EXPECT_EQ(home.stat(2)->detail(), QString("Fujifilm \u00B7 248 files verified"));

    ASSERT_EQ(tab.suggestionCards().size(), 3u);
    EXPECT_EQ(home.suggestion(0)->title(), "Ricoh card detected");
    // The detected-card suggestion is the prominent one: an accent border 1.5 wide with an accent
    // icon on a soft accent tile.
    EXPECT_TRUE(home.suggestion(0)->prominent());
    EXPECT_EQ(home.suggestion(0)->shownActionLabel(), QString("Import \u2192"));
    EXPECT_EQ(home.suggestion(0)->borderToken(), Token::accent);
    EXPECT_DOUBLE_EQ(home.suggestion(0)->borderWidth(), 1.5);
    EXPECT_EQ(home.suggestion(0)->tileToken(), Token::accentSoftBg);
    EXPECT_EQ(home.suggestion(0)->iconToken(), Token::accent);
    VeskSuggestionCard* backup = home.suggestion(1);
    EXPECT_EQ(backup->title(), "4,329 photos are on only one drive");
    // The backup card is disabled because a library drive is unplugged. Its note replaces the
    // subtitle in the clay event colour, its action label is hidden, and the card is drawn at 0.6
    // opacity.
    EXPECT_FALSE(backup->isEnabled());
    EXPECT_EQ(backup->shownSubtitle(), "Plug in your backup drive to continue");
    EXPECT_EQ(backup->subtitleToken(), Token::clayEvent);
    EXPECT_EQ(backup->iconToken(), Token::textFaint);
    EXPECT_TRUE(backup->shownActionLabel().isEmpty());
    EXPECT_DOUBLE_EQ(backup->drawnOpacity(), 0.6);
    EXPECT_EQ(home.suggestion(2)->title(), "Organise an existing folder");
    EXPECT_TRUE(home.suggestion(2)->isEnabled());
    // An ordinary enabled card keeps the plain card border 1.0 wide and muted icon colours.
    EXPECT_EQ(home.suggestion(2)->borderToken(), Token::cardBorder);
    EXPECT_EQ(home.suggestion(2)->tileToken(), Token::raised);
    EXPECT_EQ(home.suggestion(2)->iconToken(), Token::textMuted);
    EXPECT_EQ(home.suggestion(2)->shownActionLabel(), QString("Organise \u2192"));
    EXPECT_DOUBLE_EQ(home.suggestion(2)->borderWidth(), 1.0);

    // A disabled card ignores the click; the organise card opens its section.
    QTest::mouseClick(backup, Qt::LeftButton);
    // The click on the disabled card changed nothing: the model is still on Home.
    EXPECT_EQ(home.model->section(), AppSection::home);
    QTest::mouseClick(home.suggestion(2), Qt::LeftButton);
    EXPECT_EQ(home.model->section(), AppSection::organize);
}

// Only a card with a click action reacts to the pointer. The libraries card opens its section; the
// protected card has no action.
TEST(HomeTab, HoverLightsOnlyCardsWithAnAction)
{
    PreviewHome home;
    VeskStatCard* libraries = home.stat(0);
    VeskStatCard* protection = home.stat(1);
    EXPECT_EQ(libraries->borderToken(), Token::cardBorder);
    // At rest, an actionable card shows its chevron at 0.45 opacity with the ordinary border.
    EXPECT_DOUBLE_EQ(libraries->chevronOpacity(), 0.45);

    // Enter events are sent directly rather than moving the real cursor, so the result does not
    // depend on where the pointer happens to be.
    for (VeskStatCard* card : {libraries, protection}) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(card, &enter);
    }
    EXPECT_TRUE(libraries->hovering());
    EXPECT_EQ(libraries->borderToken(), Token::accent);
    EXPECT_DOUBLE_EQ(libraries->chevronOpacity(), 1.0);
    // The protected card ignores the enter event. It keeps its soft accent border and never shows
    // a chevron.
    EXPECT_FALSE(protection->hovering());
    EXPECT_EQ(protection->borderToken(), Token::accentSoftBorder);
    EXPECT_DOUBLE_EQ(protection->chevronOpacity(), 0.0);

    // A Leave event returns the hovered card to its resting border and chevron opacity.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(libraries, &leave);
    EXPECT_FALSE(libraries->hovering());
    EXPECT_EQ(libraries->borderToken(), Token::cardBorder);
    EXPECT_DOUBLE_EQ(libraries->chevronOpacity(), 0.45);

    // Only the card with an action reacts to a click.
    QTest::mouseClick(protection, Qt::LeftButton);
    // Clicking the card without an action leaves the section unchanged; the libraries card then
    // switches to Libraries.
    EXPECT_EQ(home.model->section(), AppSection::home);
    QTest::mouseClick(libraries, Qt::LeftButton);
    EXPECT_EQ(home.model->section(), AppSection::libraries);
}

TEST(HomeTab, CardsKeepTheirSizesAndTheBarSitsOnTheFiguresBaseline)
{
    PreviewHome home;
    // Each stat card keeps at least 104 pixels of content height plus its padding above and below,
    // whatever the window height.
    for (VeskStatCard* card : home.tab->statCards()) EXPECT_GE(card->height(), 104 + 2 * VeskStatCard::kPadding);
    EXPECT_LE(home.tab->content()->width(), HomeTab::kMaxContentWidth);
    // Wider than the cap: the content stops at kMaxContentWidth and stays at the left edge instead
    // of growing or centring.
    home.tab->resize(1700, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(home.tab->content()->width(), HomeTab::kMaxContentWidth);
    EXPECT_EQ(home.tab->content()->x(), 0); // leading, not centred

    VeskStatCard* protection = home.stat(1);
    ASSERT_NE(protection->bar(), nullptr);
    // The bar's top edge sits 3 pixels above the figure's baseline, within half a pixel.
    EXPECT_NEAR(protection->bar()->geometry().top() + 3.0, protection->figureBaseline(), 0.5);
    EXPECT_GT(protection->bar()->width(), 0);
    // The bar stays inside the card's right padding. Only the protected card has a bar at all.
    EXPECT_LE(protection->bar()->geometry().right(), protection->width() - VeskStatCard::kPadding);
    EXPECT_EQ(home.stat(0)->bar(), nullptr);
    EXPECT_EQ(home.stat(2)->bar(), nullptr);
}

// Without any library, Home is only the welcome. Choosing a folder turns it into the dashboard,
// and the new library is then walked.
TEST(HomeTab, NoLibraryShowsOnlyTheWelcomeUntilOneIsAdded)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    HomeTab tab(*model);
    tab.enterSection();
    tab.show();
    ASSERT_NE(tab.welcome(), nullptr);
    EXPECT_TRUE(tab.statCards().empty());
    EXPECT_TRUE(tab.suggestionCards().empty());
    EXPECT_TRUE(tab.greetingText().isEmpty());

    // A cancelled chooser leaves the welcome.
    tab.welcome()->chooseButton()->click();
    // The fake chooser has no queued answer, so the request comes back empty. Processing events
    // shows the welcome survives it and no destination is added.
    QCoreApplication::processEvents();
    ASSERT_NE(tab.welcome(), nullptr);
    EXPECT_TRUE(model->registry().config().destinations.empty());
    EXPECT_EQ(fakes.folderChooser->requests.size(), 1u);

    const auto folder = makeFolder("home-first");
    // Queues the new folder as the chooser's next answer, so the second click adds it as a
    // library.
    fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
    tab.welcome()->chooseButton()->click();
    // The library is added asynchronously, so the test waits for the welcome to be torn down
    // rather than checking at once.
    ASSERT_TRUE(waitUntil([&] { return tab.welcome() == nullptr; }));
    ASSERT_EQ(tab.statCards().size(), 3u);
    EXPECT_EQ(tab.summaryText(), QString("1 library \u00B7 open Calendar \u25B8 Refresh Index to see your photos"));
    // The single new library is reachable, so the offline detail reads "all online".
    EXPECT_EQ(tab.statCards()[0]->detail(), "all online");
    // The new library is walked at once; until then the card says the index is being built.
    EXPECT_EQ(tab.statCards()[1]->value(), QString("\u2014"));
    // Home may say "not indexed yet" before its count has heard of the new library: wait for the walk too.
    ASSERT_TRUE(waitUntil([&] {
        // Both conditions are needed. Directory times recorded in the database show the walk ran,
        // and the detail must have been redrawn after it.
        return !model->database()->directoryMTimes(folder.string()).empty() && tab.statCards().size() == 3 &&
               tab.statCards()[1]->detail() == "not indexed yet";
    }));
    EXPECT_EQ(tab.statCards()[1]->value(), QString("\u2014"));
    // With no figure, the protected card has no bar; the last-import card reports no history.
    EXPECT_EQ(tab.statCards()[1]->bar(), nullptr);
    EXPECT_EQ(tab.statCards()[2]->value(), "Never");
    EXPECT_EQ(tab.statCards()[2]->detail(), "no imports yet");
    ASSERT_EQ(tab.suggestionCards().size(), 1u); // nothing indexed: no backup advice
    EXPECT_TRUE(tab.suggestionCards()[0]->isEnabled());
    // Waits for the registry's pending sidecar writes before the model and its folders go away at
    // the end of the test.
    model->registry().waitForSidecarWrites();
}

// One library whose 12 files live on a single drive: nothing is protected, and Home offers to add
// a drive.
TEST(HomeTab, OneLibraryAtRiskOffersToAddADrive)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("home-one");
    const Destination library = addLibraryAt(fakes, *model, base / "Photos");
    // Records 12 indexed files for the library, so coverage is known and every one of them is at
    // risk.
    markPopulated(*model, library, 12);
    HomeTab tab(*model);
    tab.enterSection();
    tab.resize(1000, 800);
    tab.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(model->registry().protection().has_value());
    EXPECT_EQ(tab.summaryText(), "12 photos and videos, resting across 1 library.");
    // All 12 files are at risk, so the protected share is 0%.
    EXPECT_EQ(tab.statCards()[1]->value(), "0%");
    ASSERT_EQ(tab.suggestionCards().size(), 2u);
    VeskSuggestionCard* add = tab.suggestionCards()[0];
    // The add-drive offer (rather than back up) is used because there is no second library to copy
    // onto.
    EXPECT_EQ(add->title(), "12 photos are on a single drive");
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(add->shownActionLabel(), QString("Add drive \u2192"));
    const std::size_t asked = fakes.folderChooser->requests.size();
    QTest::mouseClick(add, Qt::LeftButton); // cancelled: the result is ignored
    EXPECT_EQ(fakes.folderChooser->requests.size(), asked + 1);
    // The empty answer from the chooser added nothing: still one destination.
    EXPECT_EQ(model->registry().config().destinations.size(), 1u);

    // Unplugged: the organise card says why it cannot help now.
    std::filesystem::rename(base / "Photos", base / "Away");
    // Re-seeding the unchanged config makes the registry publish a change, so Home redraws as it
    // would after a volume event.
    model->registry().seedConfig(model->registry().config()); // redraw as a volume change would
    ASSERT_TRUE(waitUntil([&] { return tab.statCards().size() == 3 && tab.statCards()[0]->detail() == "1 resting offline"; }));
    VeskSuggestionCard* organise = tab.suggestionCards().back();
    // With the only library offline, organising has nothing to work on. The card is disabled and
    // says why.
    EXPECT_FALSE(organise->isEnabled());
    EXPECT_EQ(organise->shownSubtitle(), "Plug in a library drive to continue");
    model->registry().waitForSidecarWrites();
}

// Two libraries on one drive are one copy: Home offers a second drive, not a backup onto the same
// one; a library on another drive turns the offer into Back up.
TEST(HomeTab, TwoLibrariesOnOneDriveAreOfferedASecondDrive)
{
    // Two libraries on drive X and one later on drive Y show that coverage counts drives, not
    // libraries.
    VolumeFixture volumes;
    const auto base = makeFolder("home-one-drive");
    FakeServices fakes;
    // Mounts the folders X and Y as two separate volumes with their own identifiers.
    volumes.mountFolders(base, {{"AAAA-1111", "X"}, {"BBBB-2222", "Y"}}, *fakes.services);
    auto model = fakes.makeModel();
    markPopulated(*model, addLibraryAt(fakes, *model, base / "X/Photos"), 12);
    markPopulated(*model, addLibraryAt(fakes, *model, base / "X/Copy"), 12);
    HomeTab tab(*model);
    tab.enterSection();
    tab.resize(1000, 800);
    tab.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(tab.suggestionCards().size(), 2u);
    // Both libraries are on X, so all 12 + 12 = 24 files are on one drive and the offer is still
    // to add one.
    EXPECT_EQ(tab.suggestionCards()[0]->title(), "24 photos are on a single drive");
    EXPECT_EQ(tab.suggestionCards()[0]->shownActionLabel(), QString("Add drive \u2192"));

    // A library on the second volume Y gives somewhere to copy to, so the offer turns into Back up
    // once the registry republishes.
    addLibraryAt(fakes, *model, base / "Y/Backup");
    ASSERT_TRUE(waitUntil([&] {
        return tab.suggestionCards().size() == 2u && tab.suggestionCards()[0]->shownActionLabel() == QString("Back up \u2192");
    }));
    // Both drives are mounted, so the Back up card is enabled.
    EXPECT_TRUE(tab.suggestionCards()[0]->isEnabled());
    model->registry().waitForSidecarWrites();
}

// An unplugged drive can leave its empty mount folder behind: that folder is not the library.
TEST(HomeTab, EmptyFolderOfAnUnpluggedDriveCountsAsOffline)
{
    // A drive is unmounted but its mount folder, with a Photos folder inside, stays on disk.
    VolumeFixture volumes;
    const auto base = makeFolder("home-unplugged");
    std::filesystem::create_directories(base / "Drive/Photos");
    volumes.mount({{"BBBB-2222", base / "Drive"}});
    FakeServices fakes;
    volumes.use(*fakes.services);
    auto model = fakes.makeModel();
    const Destination main = addLibraryAt(fakes, *model, base / "Main");
    const Destination drive = addLibraryAt(fakes, *model, base / "Drive/Photos");
    markPopulated(*model, main, 12);
    markPopulated(*model, drive, 12);
    // Removing the library's .vesk folder leaves Drive/Photos as a plain folder that no longer
    // holds the library's data.
    std::filesystem::remove_all(base / "Drive/Photos/.vesk");
    volumes.mount({});
    // Mounting nothing and signalling an unmount makes the registry recheck which libraries are
    // reachable.
    Q_EMIT fakes.volumeMonitor->unmounted();
    // The folder still exists, yet the library must be counted as offline rather than online.
    ASSERT_TRUE(std::filesystem::is_directory(base / "Drive/Photos"));

    HomeTab tab(*model);
    tab.enterSection();
    tab.resize(1000, 800);
    tab.show();
    QCoreApplication::processEvents();
    ASSERT_GE(tab.statCards().size(), 1u);
    EXPECT_EQ(tab.statCards()[0]->detail(), "1 resting offline");
    model->registry().waitForSidecarWrites();
}

TEST(HomeTab, EnteringTheSectionRefreshesStatsThenHistoryThenCards)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    HomeTab tab(*model);
    std::vector<std::string> order;
    // Records only the stats part of a registry change, so other changes do not add entries.
    QObject::connect(&model->registry(), &LibraryRegistry::changed, [&](LibraryRegistry::Changes what) {
        if (what & LibraryRegistry::Change::stats) order.push_back("stats");
    });
    QObject::connect(&model->importHistory(), &ImportHistory::changed, [&] { order.push_back("sessions"); });
    QObject::connect(&model->cardImport(), &CardImport::changed, [&](CardImport::Changes what) {
        // The cards and the chosen card are published one after the other.
        if (what & CardImport::Change::sources && order.back() != "sources") order.push_back("sources");
    });
    // Entering the section publishes these synchronously, so the order is checked right after the
    // call without waiting.
    tab.enterSection();
    EXPECT_EQ(order, (std::vector<std::string>{"stats", "sessions", "sources"}));
}

// A folder refused as a library is said under the greeting until the next click on Home, however
// often Home is redrawn meanwhile; the click that takes it away still reaches its card.
TEST(HomeTab, ARefusalOutlivesRedrawsAndGoesAtTheNextClick)
{
    // A folder that is already a library is refused. The refusal line under the greeting survives
    // redraws and disappears on the next click.
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("home-refusal");
    const Destination library = addLibraryAt(fakes, *model, base / "Photos");
    markPopulated(*model, library, 12);
    HomeTab tab(*model);
    tab.enterSection();
    tab.resize(1000, 800);
    tab.show();
    QCoreApplication::processEvents();
    // Finds the visible error label carrying the refusal, or null when none is shown.
    const auto refusal = [&]() -> TokenLabel* {
        for (auto* label : tab.findChildren<TokenLabel*>("errorText"))
            if (label->isVisibleTo(&tab) && label->text().contains("it is not added")) return label;
        return nullptr;
    };
    ASSERT_EQ(tab.suggestionCards().size(), 2u);
    // Answers the chooser with the existing library's own path, which is what gets refused.
    fakes.folderChooser->answers.push_back({QString::fromStdString(library.path)});
    QTest::mouseClick(tab.suggestionCards()[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return refusal() != nullptr; }));
    for (int i = 0; i < 2; ++i) {
        // The QPointer goes null once the old label is deleted. The wait therefore proves the
        // redraw rebuilt the line rather than keeping the same widget.
        const QPointer<TokenLabel> before = refusal();
        // Refreshing the stats republishes the figures, which redraws Home. Two rounds show the
        // line outlives repeated redraws.
        model->registry().refreshLibraryStats(); // Home is redrawn with the new figures
        ASSERT_TRUE(waitUntil([&] { return !before && refusal(); }));
    }
    // A click on the card below the line: the line goes, and the card still takes the click.
    const std::size_t asked = fakes.folderChooser->requests.size();
    QTest::mouseClick(tab.suggestionCards()[0], Qt::LeftButton);
    // The same click that clears the line still reaches the card and opens the chooser again.
    EXPECT_EQ(fakes.folderChooser->requests.size(), asked + 1);
    EXPECT_TRUE(waitUntil([&] { return refusal() == nullptr; }));
    model->registry().waitForSidecarWrites();
}

TEST(HomeTab, UnreadableHistoryIsSaidAsSuch)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    ASSERT_NE(model->database(), nullptr);
    addLibraryAt(fakes, *model, makeFolder("home-history") / "Photos");
    {
        sqlite::Database raw(supportFolder() / "imports.db");
        // Renaming the session table keeps the database openable while making history reads fail.
        raw.write([](sqlite::Connection& c) { c.executeScript("ALTER TABLE import_session RENAME TO gone"); });
    }
    HomeTab tab(*model);
    tab.enterSection();
    tab.show();
    // The failed read is noticed on entering the section, possibly later, so the test waits for it
    // before checking the card.
    ASSERT_TRUE(waitUntil([&] { return model->importHistory().readFailed(); }));
    QCoreApplication::processEvents();
    // A failed read shows a dash and says the history could not be read, instead of claiming there
    // were no imports.
    EXPECT_EQ(tab.statCards()[2]->value(), QString("\u2014"));
    EXPECT_EQ(tab.statCards()[2]->detail(), QString("couldn\u2019t read the import history"));
    model->registry().waitForSidecarWrites();
}

TEST(HomeTab, NoDatabaseMeansNoReadableHistory)
{
    // Bytes that are not a database mean the model opens none, which Home must treat the same as
    // an unreadable history.
    writeFile(supportFolder() / "imports.db", std::string(4096, 'x'));
    FakeServices fakes;
    auto model = fakes.makeModel();
    ASSERT_EQ(model->database(), nullptr);
    addLibraryAt(fakes, *model, makeFolder("home-nodb") / "Photos");
    HomeTab tab(*model);
    tab.enterSection();
    // Entering the section alone builds the cards, without showing the tab.
    ASSERT_EQ(tab.statCards().size(), 3u);
    EXPECT_EQ(tab.statCards()[2]->value(), QString("\u2014"));
    EXPECT_EQ(tab.statCards()[2]->detail(), QString("couldn\u2019t read the import history"));
    model->registry().waitForSidecarWrites();
}

} // namespace
// The keyboard's ring on the prominent card (a card is detected) shows inside its accent border,
// not along it where the border swallows it.
TEST(VeskSuggestionCard, ProminentCardsRingShowsInsideItsBorder)
{
    // A button placed before the card lets Tab move keyboard focus onto the card, the only focus
    // that draws the ring.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new VeskPrimaryButton("Before", &window);
    auto* card = new VeskSuggestionCard("sdcard", "Ricoh card detected", "Ready to import", "Import", true, true,
                                        std::nullopt, [] {}, &window);
    layout->addWidget(before);
    layout->addWidget(card);
    window.resize(600, 200);
    window.show();
    window.activateWindow();
    // Focus and key events only work once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus given by the mouse draws no ring. The image grabbed here is the baseline compared
    // against.
    card->setFocus(Qt::MouseFocusReason);
    const QImage click = window.grab(card->geometry()).toImage();
    before->setFocus(Qt::MouseFocusReason);
    // Tabbing from the button gives the card keyboard focus, so its ring is drawn.
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(card->hasFocus());
    const QImage key = window.grab(card->geometry()).toImage();
    // Along the middle of the top edge: the border's 2 pixels stay, the ring lies a gap below.
    const int x = key.width() / 2;
    int below = 0;
    for (int y = 0; y < 10; ++y) {
        if (y < 2) EXPECT_EQ(key.pixel(x, y), click.pixel(x, y)) << "the ring is on the border at " << y;
        else below += key.pixel(x, y) != click.pixel(x, y);
    }
    EXPECT_GE(below, 2) << "no ring inside the border";
}
} // namespace VESK_UNITY_ID
} // namespace vesk::test
