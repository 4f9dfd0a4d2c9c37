// The import screens against the real model over fake services: the grid's layout and tile
// states, the review's source bar and content, the footer, the progress and safe views and the
// camera-naming controls.
#include "CardWorkflow.h"
#include "KeyboardMenus.h"
#include "KitTestSupport.h"
#include "ShellTestSupport.h"
#include "VolumeFixture.h"

#include "app/design/FocusRing.h"
#include "app/design/Format.h"
#include "app/design/Scheme.h"
#include "app/design/TickBox.h"
#include "app/design/TokenLabel.h"
#include "app/design/Tokens.h"
#include "app/design/VeskGhostButton.h"
#include "app/media/MediaDecoder.h"
#include "app/media/ThumbnailLoader.h"
#include "app/screens/import/CameraResolveBanner.h"
#include "app/screens/shared/CameraResolveSheet.h"
#include "app/screens/shared/CameraUnknownRow.h"
#include "app/design/VeskFonts.h"
#include "app/screens/import/DestinationsFooter.h"
#include "app/screens/shared/FastCopyToggle.h"
#include "app/screens/import/GroupedFileGrid.h"
#include "app/screens/import/ImportButton.h"
#include "app/screens/import/ImportTab.h"
#include "app/screens/import/ImportingView.h"
#include "app/screens/import/SafeView.h"
#include "app/screens/import/SourcePill.h"
#include "app/shell/VeskSidebar.h"
#include "core/base/Json.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;
using namespace std::chrono;

namespace {

// ---- Layout, as pure functions ------------------------------------------------------------------

TEST(GridLayout, SixSquareColumnsAndSections)
{
    EXPECT_DOUBLE_EQ(GridLayout::tileSide(1000), (1000 - 56 - 45) / 6.0);
    EXPECT_DOUBLE_EQ(GridLayout::tileSide(50), 10); // never below the minimum
    const GridLayout layout = GridLayout::build({7, 6, 0}, 1000);
    ASSERT_EQ(layout.sections.size(), 3u);
    EXPECT_EQ(layout.sections[0].rows, 2);
    EXPECT_EQ(layout.sections[1].rows, 1);
    EXPECT_EQ(layout.sections[2].rows, 0);
    const double side = layout.side;
    EXPECT_DOUBLE_EQ(layout.sections[0].tilesTop, 32 + 4);
    EXPECT_DOUBLE_EQ(layout.sections[0].bottom, 36 + 2 * side + 9 + 18);
    EXPECT_DOUBLE_EQ(layout.sections[1].top, layout.sections[0].bottom + 4);
    const QRectF seventh = layout.tileRect(0, 6);
    EXPECT_DOUBLE_EQ(seventh.left(), 28);
    EXPECT_DOUBLE_EQ(seventh.top(), 36 + side + 9);
    EXPECT_DOUBLE_EQ(layout.tileRect(1, 5).right(), 1000 - 28);
}

TEST(GridLayout, HitTestFindsTilesAndMissesGaps)
{
    const GridLayout layout = GridLayout::build({7, 6}, 1000);
    const double side = layout.side;
    EXPECT_EQ(layout.hitTest({28 + 1, 36 + 1}), (GridLayout::Hit{0, 0}));
    EXPECT_EQ(layout.hitTest({28 + side + 9 + 1, 36 + 1}), (GridLayout::Hit{0, 1}));
    EXPECT_EQ(layout.hitTest({28 + 1, 36 + side + 9 + 1}), (GridLayout::Hit{0, 6}));
    EXPECT_FALSE(layout.hitTest({28 + side + 4, 40}));              // column gap
    EXPECT_FALSE(layout.hitTest({28 + side + 9 + 1, 36 + side + 9 + 1})); // past the last tile of a row
    EXPECT_FALSE(layout.hitTest({10, 40}));                          // left margin
    EXPECT_FALSE(layout.hitTest({40, 10}));                          // header
    const double second = layout.sections[1].tilesTop;
    EXPECT_EQ(layout.hitTest({1000 - 28 - 1, second + 1}), (GridLayout::Hit{1, 5}));
    EXPECT_EQ(layout.sectionRange(layout.sections[1].top + 1, layout.sections[1].top + 2), std::make_pair(1, 2));
    EXPECT_EQ(layout.pinnedSection(layout.sections[1].top + 5), 1);
}

TEST(FileCell, StatesWithImportedWinning)
{
    using S = FileCell::State;
    EXPECT_EQ(FileCell::state(true, true, false, false), S::ticked);
    EXPECT_EQ(FileCell::state(true, false, false, false), S::unticked);
    EXPECT_EQ(FileCell::state(false, false, false, false), S::onDrive);
    for (bool needed : {false, true})
        for (bool selected : {false, true})
            for (bool neutral : {false, true}) EXPECT_EQ(FileCell::state(needed, selected, true, neutral), S::imported);
    EXPECT_EQ(FileCell::state(false, false, false, true), S::neutral);
    EXPECT_FALSE(FileCell::tappable(S::neutral));
    EXPECT_FALSE(FileCell::tappable(S::imported));
    EXPECT_FALSE(FileCell::tappable(S::onDrive));
}

// ---- Widgets over the model ---------------------------------------------------------------------

ScannedFile media(const std::string& name, MediaType type, Date capture, std::int64_t size = 1'000'000)
{
    ScannedFile f;
    f.sourceURL = "/media/user/CARD/DCIM/" + name;
    f.fileName = name;
    f.fileSize = size;
    f.mediaType = type;
    f.captureDate = capture;
    return f;
}

class ImportScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = fakes.makeModel();
        library = makeFolder("LibA");
        fakes.folderChooser->answers.push_back({QString::fromStdString(library.string())});
        ASSERT_TRUE(model->registry().addLibrary());
        model->registry().waitForSidecarWrites(); // a test may remove the folder next
        ASSERT_EQ(model->cardImport().selectedDestinations().size(), 1u);
    }

    // Three days, seven files: a sidecar, a video and two files present in the ticked library.
    void seedReview()
    {
        const Date d1 = *dates::localDateTime(2026, 3, 10, 10);
        const Date d2 = *dates::localDateTime(2026, 3, 9, 10);
        const Date d3 = *dates::localDateTime(2026, 3, 8, 10);
        model->cardImport().seedFiles({
            media("IMG_0001.JPG", MediaType::photo, d1), media("IMG_0001.XMP", MediaType::sidecar, d1),
            media("IMG_0002.ARW", MediaType::rawPhoto, d1 + minutes(1)), media("MOV_0003.MP4", MediaType::video, d2),
            media("IMG_0004.JPG", MediaType::photo, d2 + minutes(2)), media("IMG_0005.JPG", MediaType::photo, d3),
            media("IMG_0006.JPG", MediaType::photo, d3 + minutes(3)),
        });
        settleNeeded();
        // The two files of the 8th are already in the library.
        auto needed = model->cardImport().neededIDs();
        ASSERT_EQ(needed.size(), 6u);
        for (const char* present : {"IMG_0005.JPG", "IMG_0006.JPG"}) needed.erase("/media/user/CARD/DCIM/" + std::string(present));
        model->cardImport().seedNeeded(needed, needed);
        model->cardImport().seedPhase(CardImport::Phase::readyToImport());
    }

    // Waits until the needed-file check asked for last has answered.
    void settleNeeded()
    {
        ASSERT_TRUE(waitUntil([&] { return !model->cardImport().neededChecking(); }));
    }

    // The review of files, ready to import, in an active window that scrolls; none when the
    // window did not become active.
    std::unique_ptr<ImportTab> showReview(const std::vector<ScannedFile>& files)
    {
        model->cardImport().seedFiles(files);
        settleNeeded();
        model->cardImport().seedPhase(CardImport::Phase::readyToImport());
        auto tab = std::make_unique<ImportTab>(*model);
        tab->resize(1000, 760);
        tab->show();
        tab->activateWindow();
        if (!QTest::qWaitForWindowActive(tab.get())) return nullptr;
        return tab;
    }

    FakeServices fakes;
    std::unique_ptr<AppState> model;
    std::filesystem::path library;
};

TEST_F(ImportScreens, GridTilesFollowTheModelAndTapsToggleNeededFilesOnly)
{
    seedReview();
    GroupedFileGrid grid(*model);
    grid.resize(1000, 700);
    grid.show();
    ASSERT_EQ(grid.layoutModel().sections.size(), 3u);
    EXPECT_EQ(grid.layoutModel().sections[0].count, 2); // the sidecar is not shown
    EXPECT_EQ(grid.headerSummary(0), "  ·  2 new · 2 MB");
    EXPECT_EQ(grid.headerSummary(2), "  ·  2 items · 2 already on drive");
    EXPECT_EQ(grid.headerLabel(2), DateText::dayLabel(*dates::localDateTime(2026, 3, 8), SystemClock::shared().now()));

    const std::string raw = "/media/user/CARD/DCIM/IMG_0002.ARW";
    const std::string present = "/media/user/CARD/DCIM/IMG_0005.JPG";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QCoreApplication::processEvents(); // the first paint
    const int builds = grid.layoutBuilds();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.tileViewportRect(raw).center());
    EXPECT_FALSE(model->cardImport().selectedIDs().count(raw));
    // Only the tapped tile is repainted, and the layout stays.
    EXPECT_EQ(grid.lastUpdateRegion().boundingRect(), grid.tileViewportRect(raw).adjusted(-1, -1, 1, 1));
    EXPECT_EQ(grid.layoutBuilds(), builds);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.tileViewportRect(raw).center());
    EXPECT_TRUE(model->cardImport().selectedIDs().count(raw));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.tileViewportRect(present).center());
    EXPECT_FALSE(model->cardImport().selectedIDs().count(present));
    // An imported tile ignores taps.
    model->cardImport().seedRun({.imported = {raw}});
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.tileViewportRect(raw).center());
    EXPECT_TRUE(model->cardImport().selectedIDs().count(raw));
}

// From the keyboard the grid is a cursor over its tiles: focus from Tab rings the first tile in
// view, the arrows walk the days in reading order, Home and End reach the ends scrolled into view,
// Space ticks and unticks a new file as a tap does and leaves the others alone, and assistive
// technology hears each tile's name and state.
TEST_F(ImportScreens, KeysWalkTheTilesAcrossDaysAndSpaceTicksLikeATap)
{
    seedReview();
    GroupedFileGrid grid(*model);
    grid.resize(1000, 700);
    grid.show();
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    grid.clearFocus(); // the window gave it focus on showing
    grid.setFocus(Qt::TabFocusReason);
    auto current = [&] { return grid.currentFile() ? grid.currentFile()->fileName : std::string(); };
    // Newest first within a day.
    EXPECT_EQ(current(), "IMG_0002.ARW");
    struct Step {
        Qt::Key key;
        const char* file;
    };
    for (const Step step : {Step{Qt::Key_Right, "IMG_0001.JPG"}, Step{Qt::Key_Right, "IMG_0004.JPG"},
                            Step{Qt::Key_Down, "IMG_0006.JPG"}, Step{Qt::Key_Up, "IMG_0004.JPG"},
                            Step{Qt::Key_Left, "IMG_0001.JPG"}, Step{Qt::Key_Down, "MOV_0003.MP4"},
                            Step{Qt::Key_End, "IMG_0005.JPG"}, Step{Qt::Key_Home, "IMG_0002.ARW"},
                            Step{Qt::Key_Right, "IMG_0001.JPG"}, Step{Qt::Key_Left, "IMG_0002.ARW"}}) {
        QTest::keyClick(&grid, step.key);
        EXPECT_EQ(current(), step.file) << QTest::toString(step.key);
    }

    // The ring goes round the current tile, in the gap beside it.
    const QColor accent = color(Token::accent, schemeOf(&grid));
    const QImage shot = grabImage(*grid.viewport());
    auto besideLeft = [&](const char* name) {
        const QRect tile = grid.tileViewportRect("/media/user/CARD/DCIM/" + std::string(name));
        return shot.pixelColor(tile.left() - 3, tile.center().y()); // in the ring, clear of the tile
    };
    EXPECT_TRUE(near(besideLeft("IMG_0002.ARW"), accent));
    EXPECT_FALSE(near(besideLeft("IMG_0001.JPG"), accent));

    const std::string raw = "/media/user/CARD/DCIM/IMG_0002.ARW";
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->childCount(), 6);
    auto tile = [&] { return access->focusChild(); };
    ASSERT_TRUE(tile());
    EXPECT_EQ(tile()->text(QAccessible::Name), "IMG_0002.ARW");
    EXPECT_EQ(tile()->text(QAccessible::Description), "new, ticked");
    EXPECT_TRUE(tile()->state().checkable && tile()->state().checked && tile()->state().focused);

    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_FALSE(model->cardImport().selectedIDs().count(raw));
    EXPECT_EQ(tile()->text(QAccessible::Description), "new, not ticked");
    EXPECT_FALSE(tile()->state().checked);
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_TRUE(model->cardImport().selectedIDs().count(raw));

    // A file already on the drive cannot be ticked, by key as by tap.
    QTest::keyClick(&grid, Qt::Key_End);
    const auto before = model->cardImport().selectedIDs();
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(model->cardImport().selectedIDs(), before);
    EXPECT_EQ(tile()->text(QAccessible::Description), "already on drive");
    EXPECT_FALSE(tile()->state().checkable);

    // In a short window the current tile is scrolled into view, below the pinned day header.
    grid.resize(1000, 240);
    QTest::keyClick(&grid, Qt::Key_Home);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
    for (const char* name : {"MOV_0003.MP4", "IMG_0005.JPG"}) {
        QTest::keyClick(&grid, Qt::Key_Down);
        QTest::keyClick(&grid, Qt::Key_Right);
        ASSERT_EQ(current(), name);
        const QRect seen = grid.tileViewportRect("/media/user/CARD/DCIM/" + std::string(name));
        EXPECT_GE(seen.top(), int(GridLayout::kHeaderHeight)) << name;
        EXPECT_LE(seen.bottom(), grid.viewport()->height()) << name;
    }

    // A click makes the clicked tile the current one, and takes the ring away.
    const std::string first = "/media/user/CARD/DCIM/IMG_0006.JPG";
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.tileViewportRect(first).center());
    EXPECT_EQ(current(), "IMG_0006.JPG");
    EXPECT_FALSE(focusRing::shown(grid));
}

// The grid's current tile outlives its files: the card pulled, another card at its path or a
// re-scan that finds fewer days leaves the current tile on a file still shown, or none, and the
// grid paints and loses focus without reading past its days.
TEST(ImportGridCard, CurrentTileFollowsTheCardsFilesAwayWhetherClickedOrTabbedTo)
{
    enum class Take { clickTile, clickGap, tab, lastTileByKey };
    enum class Then { pull, swap, rescan, fewerDays };
    struct Case {
        const char* name;
        Take take;
        Then then;
    };
    for (const Case c : {Case{"tile clicked, card pulled", Take::clickTile, Then::pull},
                         Case{"empty spot clicked, card pulled", Take::clickGap, Then::pull},
                         Case{"tabbed to, another card at the path", Take::tab, Then::swap},
                         Case{"last day current, re-scan finds fewer days", Take::lastTileByKey, Then::rescan},
                         Case{"last day current, its files gone from the list", Take::lastTileByKey, Then::fewerDays}}) {
        SCOPED_TRACE(c.name);
        CardWorkflow w;
        VolumeFixture volumes;
        volumes.use(*w.fakes.services);
        w.addLibrary("Lib");
        const auto card = std::filesystem::canonical(w.mount("EOS_DIGITAL", true,
            {{"IMG_0001.JPG", "a"}, {"IMG_0002.JPG", "b"}, {"IMG_0003.JPG", "c"}, {"IMG_0004.JPG", "d"}}));
        const auto folder = card / "DCIM" / "100TEST";
        for (const auto& [name, day] : std::vector<std::pair<std::string, int>>{
                 {"IMG_0001.JPG", 10}, {"IMG_0002.JPG", 9}, {"IMG_0003.JPG", 8}, {"IMG_0004.JPG", 8}})
            vesk::fs::setModificationTime(folder / name, *dates::localDateTime(2026, 3, day, 10));
        volumes.mount({{"AAAA-1111", card}});
        w.model->handleVolumeChange();
        w.scanAndWait();
        ImportTab tab(*w.model);
        tab.resize(1000, 700);
        tab.show();
        tab.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
        auto* grid = tab.findChild<GroupedFileGrid*>(QStringLiteral("fileGrid"));
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(waitUntil([&] { return grid->isVisible() && grid->layoutModel().sections.size() == 3u; }));
        const QRect last = grid->tileViewportRect((folder / "IMG_0004.JPG").string());
        switch (c.take) {
        case Take::clickTile: QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, last.center()); break;
        case Take::clickGap: grid->setFocus(Qt::MouseFocusReason); break; // as a click beside the tiles gives it
        case Take::tab: grid->setFocus(Qt::TabFocusReason); break;
        case Take::lastTileByKey:
            grid->setFocus(Qt::TabFocusReason);
            QTest::keyClick(grid, Qt::Key_End);
            break;
        }
        ASSERT_TRUE(grid->currentTile().has_value());
        grid->repaint(); // the ring drawn now, on the tiles as they were

        switch (c.then) {
        case Then::pull:
            volumes.mount({});
            w.fakes.volumeMonitor->volumes.clear();
            w.model->handleVolumeChange();
            break;
        case Then::swap:
            volumes.mount({{"BBBB-2222", card}});
            w.model->handleVolumeChange();
            break;
        case Then::rescan:
            std::filesystem::remove(folder / "IMG_0003.JPG");
            std::filesystem::remove(folder / "IMG_0004.JPG");
            w.scanAndWait();
            break;
        case Then::fewerDays: {
            std::vector<ScannedFile> kept;
            for (const auto& f : w.model->cardImport().scannedFiles())
                if (f.fileName == "IMG_0001.JPG" || f.fileName == "IMG_0002.JPG") kept.push_back(f);
            w.model->cardImport().replaceFiles(kept);
            break;
        }
        }
        QCoreApplication::processEvents();
        switch (c.then) {
        case Then::pull:
        case Then::swap:
            EXPECT_TRUE(grid->layoutModel().sections.empty());
            EXPECT_FALSE(grid->currentTile().has_value());
            break;
        case Then::rescan:
            // The scan empties the list first, so the current tile went with it.
            ASSERT_EQ(grid->layoutModel().sections.size(), 2u);
            break;
        case Then::fewerDays:
            // The nearest tile that is left: the last one of the last day.
            ASSERT_EQ(grid->layoutModel().sections.size(), 2u);
            ASSERT_NE(grid->currentFile(), nullptr);
            EXPECT_EQ(grid->currentFile()->fileName, "IMG_0002.JPG");
            break;
        }
        if (auto at = grid->currentTile()) {
            EXPECT_TRUE(grid->layoutModel().contains(at->section, at->index));
        }
        grid->repaint();
        grid->clearFocus();
        grid->setFocus(Qt::TabFocusReason);
        grid->repaint();
    }
}

// A tile unticked by Space brings the "stays on this card" line above the days, which moves every
// tile down: the current one, at the foot of the view on the second day, stays in sight.
TEST_F(ImportScreens, SpaceKeepsTheTileInViewWhenTheLineAboveTheDaysComes)
{
    std::vector<ScannedFile> files;
    for (int day = 10; day <= 11; ++day)
        for (int i = 0; i < 30; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%02d%02d.JPG", day, i);
            files.push_back(media(name, MediaType::photo, *dates::localDateTime(2026, 3, day, 10) + seconds(i)));
        }
    const auto shown = showReview(files);
    ASSERT_TRUE(shown);
    ImportTab& tab = *shown;
    auto* grid = tab.findChild<GroupedFileGrid*>(QStringLiteral("fileGrid"));
    QWidget* stays = tab.findChild<QWidget*>(QStringLiteral("reviewStaysOnCard"));
    ASSERT_TRUE(grid && stays);
    ASSERT_TRUE(waitUntil([&] { return grid->isVisible() && grid->layoutModel().sections.size() == 2u; }));
    ASSERT_FALSE(stays->isVisible());
    grid->setFocus(Qt::TabFocusReason);
    const auto tile = [&] { return grid->tileViewportRect(grid->currentFile()->id()); };
    // Down to the second day, until the current tile is the lowest one wholly in view.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(grid, Qt::Key_Down);
        if (grid->currentTile()->section == 1 && tile().bottom() > grid->viewport()->height() - 60) break;
    }
    ASSERT_EQ(grid->currentTile()->section, 1);
    ASSERT_TRUE(grid->viewport()->rect().contains(tile()));
    ASSERT_GT(tile().bottom(), grid->viewport()->height() - 60);
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return stays->isVisible(); }));
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(grid->viewport()->rect().contains(tile()))
        << tile().bottom() << " of " << grid->viewport()->height();
}

// Inside the review, Space keeps the current tile wholly in view above the footer, and Home
// scrolls to the very top, where the summary row shows.
TEST_F(ImportScreens, SpaceKeepsTheTileInViewAndHomeShowsTheSummaryRow)
{
    std::vector<ScannedFile> files;
    const Date day = *dates::localDateTime(2026, 3, 10, 10);
    for (int i = 0; i < 48; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        files.push_back(media(name, MediaType::photo, day + seconds(i)));
    }
    const auto shown = showReview(files);
    ASSERT_TRUE(shown);
    ImportTab& tab = *shown;
    auto* grid = tab.findChild<GroupedFileGrid*>(QStringLiteral("fileGrid"));
    auto* summary = tab.findChild<QWidget*>(QStringLiteral("summaryRow"));
    ASSERT_TRUE(grid && summary);
    ASSERT_TRUE(waitUntil([&] { return grid->isVisible() && grid->layoutModel().sections.size() == 1u; }));
    grid->setFocus(Qt::TabFocusReason);
    const auto inView = [&] {
        const QRect tile = grid->tileViewportRect(grid->currentFile()->id());
        return grid->viewport()->rect().contains(tile);
    };
    for (int row = 0; row < 4; ++row) {
        QTest::keyClick(grid, Qt::Key_Down);
        SCOPED_TRACE(row);
        ASSERT_TRUE(inView());
        QTest::keyClick(grid, Qt::Key_Space);
        QCoreApplication::processEvents();
        EXPECT_TRUE(inView()) << grid->tileViewportRect(grid->currentFile()->id()).bottom() << " of "
                              << grid->viewport()->height();
    }
    // The footer growing under a tick shortens the grid: the tile at its foot stays in sight.
    for (int i = 0; i < 8 && grid->tileViewportRect(grid->currentFile()->id()).bottom() < grid->viewport()->height() - 160; ++i)
        QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_GE(grid->tileViewportRect(grid->currentFile()->id()).bottom(), grid->viewport()->height() - 160);
    ASSERT_TRUE(inView());
    grid->setFixedHeight(grid->height() - 120);
    QCoreApplication::processEvents();
    EXPECT_TRUE(inView()) << grid->tileViewportRect(grid->currentFile()->id()).bottom() << " of "
                          << grid->viewport()->height();
    QTest::keyClick(grid, Qt::Key_End);
    ASSERT_GT(grid->verticalScrollBar()->value(), 0);
    QTest::keyClick(grid, Qt::Key_Home);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_GE(summary->mapTo(grid->viewport(), QPoint(0, 0)).y(), 0);
}

TEST_F(ImportScreens, OnDriveTilesAreDimmedAndLabelled)
{
    seedReview();
    GroupedFileGrid grid(*model);
    grid.resize(1000, 700);
    grid.show();
    const QImage image = grabImage(*grid.viewport());
    const ColorScheme scheme = schemeOf(&grid);
    const QRect needed = grid.tileViewportRect("/media/user/CARD/DCIM/IMG_0001.JPG");
    const QRect onDrive = grid.tileViewportRect("/media/user/CARD/DCIM/IMG_0005.JPG");
    const QColor canvas = color(Token::canvas, scheme);
    const QColor raised = color(Token::raised, scheme);
    // A point inside the tile clear of the symbol, the badge and the label.
    const QPoint probe(12, needed.height() / 2);
    EXPECT_TRUE(near(image.pixelColor(needed.topLeft() + probe), raised)) << image.pixelColor(needed.topLeft() + probe).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(onDrive.topLeft() + probe), blend(raised, canvas, 0.6)));
    // The "on drive" label sits in the bottom-left corner of the dimmed tile only.
    const QPoint label(5 + 3, onDrive.height() - 5 - 3);
    EXPECT_TRUE(near(image.pixelColor(onDrive.topLeft() + label), color(Token::accentSoftBg, scheme), 12));
    EXPECT_FALSE(near(image.pixelColor(needed.topLeft() + label), color(Token::accentSoftBg, scheme), 3));
}

TEST_F(ImportScreens, WithoutATickedLibraryTilesAreNeutral)
{
    seedReview();
    model->cardImport().chooseLibraries({});
    GroupedFileGrid grid(*model);
    grid.resize(1000, 700);
    grid.show();
    EXPECT_EQ(grid.headerSummary(0), "  ·  2 items");
    EXPECT_EQ(grid.headerSummary(2), "  ·  2 items");
    const QImage image = grabImage(*grid.viewport());
    const QRect tile = grid.tileViewportRect("/media/user/CARD/DCIM/IMG_0005.JPG");
    const ColorScheme scheme = schemeOf(&grid);
    EXPECT_TRUE(near(image.pixelColor(tile.topLeft() + QPoint(12, tile.height() / 2)), color(Token::raised, scheme)));
    const std::string photo = "/media/user/CARD/DCIM/IMG_0001.JPG";
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.tileViewportRect(photo).center());
    EXPECT_TRUE(model->cardImport().selectedIDs().empty());
}

TEST_F(ImportScreens, ContextMenuListsBuiltInProfilesBeforeCustomOnes)
{
    seedReview();
    model->registry().seedConfig([](AppConfig& c) {
        CameraProfile p;
        p.id = "custom-mine";
        p.displayName = "Mine";
        c.customProfiles.push_back(p);
    });
    GroupedFileGrid grid(*model);
    QMenu menu;
    grid.fillContextMenu(menu, model->cardImport().scannedFiles()[0]);
    const auto actions = menu.actions();
    ASSERT_EQ(actions.size(), 2 + 16 + 1);
    EXPECT_EQ(actions[0]->text(), "Unknown camera");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Assign to " + QString::fromStdString(CameraProfile::builtIn()[0].displayName));
    EXPECT_EQ(actions.back()->text(), "Assign to Mine");
}

// The tile menu from the keyboard: the Menu key, Shift+F10 and a keyboard context-menu event each
// open the current tile's menu at that tile, and its items act on that tile's file.
TEST_F(ImportScreens, TileMenuOpensFromTheKeyboardAtTheCurrentTile)
{
    seedReview();
    GroupedFileGrid grid(*model);
    grid.resize(1000, 700);
    grid.show();
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    grid.setFocus(Qt::TabFocusReason);
    const auto openMenu = [&]() -> QMenu* {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->objectName() == "tileMenu" ? menu : nullptr;
    };
    const CameraProfile& first = CameraProfile::builtIn()[0];
    int step = 0;
    for (const KeyboardMenuOpener& opener : keyboardMenuOpeners([&] { return &grid; })) {
        SCOPED_TRACE(opener.name);
        for (int i = 0; i <= step; ++i) QTest::keyClick(&grid, Qt::Key_Right);
        ++step;
        ASSERT_NE(grid.currentFile(), nullptr);
        const ScannedFile file = *grid.currentFile();
        opener.open();
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        // At the tile's centre, or moved just clear of it where the screen has no room below or right.
        const QPoint at = grid.viewport()->mapToGlobal(grid.tileViewportRect(file.id()).center());
        EXPECT_TRUE(menu->geometry().adjusted(-2, -2, 2, 2).contains(at));
        const auto actions = menu->actions();
        ASSERT_EQ(actions.size(), 2 + 16);
        EXPECT_EQ(actions[0]->text(), "Unknown camera");
        EXPECT_EQ(actions[2]->text(), "Assign to " + QString::fromStdString(first.displayName));
        actions[2]->trigger();
        menu->close();
        const auto& files = model->cardImport().scannedFiles();
        const auto it = std::find_if(files.begin(), files.end(), [&](const ScannedFile& f) { return f.id() == file.id(); });
        ASSERT_NE(it, files.end());
        EXPECT_EQ(it->cameraName, std::optional<std::string>(first.displayName));
        QCoreApplication::processEvents();
    }
}

TEST_F(ImportScreens, ThumbnailsAreRequestedForVisibleTilesOnly)
{
    std::vector<ScannedFile> files;
    const Date day = *dates::localDateTime(2026, 3, 10, 10);
    for (int i = 0; i < 600; ++i) files.push_back(media("IMG_" + std::to_string(1000 + i) + ".JPG", MediaType::photo, day - seconds(i)));
    model->cardImport().seedFiles(files);
    // A decoder that always gives a picture: every request is pending or done, never dropped as
    // failed, so what was asked for can be counted.
    struct SolidDecoder final : MediaDecoder {
        QImage thumbnail(const std::filesystem::path&, MediaType) override
        {
            QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::gray);
            return image;
        }
        QImage preview(const std::filesystem::path&, MediaType) override { return {}; }
        std::optional<double> videoDuration(const std::filesystem::path&) override { return std::nullopt; }
    };
    ThumbnailLoader::Options options;
    options.diskCacheFolder.clear();
    options.decoder = std::make_shared<SolidDecoder>();
    options.trimAtStart = false;
    ThumbnailLoader loader(options);
    GroupedFileGrid grid(*model, loader);
    grid.resize(1000, 600);
    grid.show();
    QCoreApplication::processEvents();
    const auto first = grid.pendingThumbnails();
    const auto count = [&] {
        int n = 0;
        for (const auto& f : files) n += grid.hasThumbnail(f.id()) || std::count(first.begin(), first.end(), f.id());
        return n;
    }();
    EXPECT_GT(count, 0);
    EXPECT_LE(count, 6 * 5); // about four rows are visible
    // Nothing far away is asked for.
    EXPECT_EQ(std::count(first.begin(), first.end(), files.back().id()), 0);
}

TEST_F(ImportScreens, SummaryRowAndSelectionButtons)
{
    seedReview();
    ImportTab tab(*model);
    tab.resize(1190, 672);
    tab.show();
    auto* bold = tab.findChild<TokenLabel*>("summaryBold");
    auto* rest = tab.findChild<TokenLabel*>("summaryRest");
    ASSERT_TRUE(bold && rest);
    EXPECT_EQ(bold->text() + rest->text(), "4 of 4 new selected · 4 MB · 2 already on your drives");
    auto* none = tab.findChild<QAbstractButton*>("selectNone");
    auto* allNew = tab.findChild<QAbstractButton*>("allNew");
    none->click();
    EXPECT_TRUE(model->cardImport().selectedIDs().empty());
    EXPECT_FALSE(none->isEnabled());
    EXPECT_EQ(bold->text(), "0 of 4 new");
    allNew->click();
    EXPECT_EQ(model->cardImport().selectedIDs().size(), 4u);
    EXPECT_TRUE(none->isEnabled());
    // Without a ticked library the summary says so.
    model->cardImport().chooseLibraries({});
    EXPECT_TRUE(tab.findChild<TokenLabel*>("noDestination")->isVisible());
    EXPECT_FALSE(bold->isVisible());
}

TEST_F(ImportScreens, SummaryRowAndCameraBannerScrollWithTheGrid)
{
    seedReview();
    ImportTab tab(*model);
    tab.resize(1000, 440);
    tab.show();
    QCoreApplication::processEvents();
    auto* grid = tab.findChild<GroupedFileGrid*>();
    auto* summary = tab.findChild<QWidget*>("summaryRow");
    auto* banner = tab.findChild<QWidget*>("cameraResolveBanner");
    ASSERT_TRUE(grid && summary && banner);
    ASSERT_TRUE(banner->isVisible()) << "the sample files come from no known camera";
    QScrollBar* bar = grid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 60);
    const std::string first = model->cardImport().displayGroups()->file(model->cardImport().displayGroups()->days.front(), 0).id();
    // The first day starts below the banner, inside the scrolled area.
    const int bannerBottom = banner->mapTo(grid->viewport(), QPoint(0, banner->height())).y();
    EXPECT_GE(grid->tileViewportRect(first).top(), bannerBottom);
    const int summaryTop = summary->mapTo(&tab, QPoint()).y();
    const int bannerTop = banner->mapTo(&tab, QPoint()).y();
    const int tileTop = grid->tileViewportRect(first).top();
    bar->setValue(60);
    EXPECT_EQ(summary->mapTo(&tab, QPoint()).y(), summaryTop - 60);
    EXPECT_EQ(banner->mapTo(&tab, QPoint()).y(), bannerTop - 60);
    EXPECT_EQ(grid->tileViewportRect(first).top(), tileTop - 60);

    // Once the banner goes, the days move up by its height.
    bar->setValue(0);
    const int bannerHeight = banner->height();
    {
        std::vector<ScannedFile> files = model->cardImport().scannedFiles();
        for (auto& f : files) {
            f.cameraID = "ricoh-gr";
            f.cameraName = "Ricoh";
        }
        model->cardImport().seedFiles(std::move(files));
    }
    settleNeeded(); // the renamed files' places are checked again
    QCoreApplication::processEvents();
    EXPECT_FALSE(banner->isVisible());
    // The needed answer for the renamed files may land after the first pass of events.
    EXPECT_TRUE(waitUntil([&] { return grid->tileViewportRect(first).top() <= tileTop - bannerHeight; }))
        << grid->tileViewportRect(first).top() << " vs " << tileTop - bannerHeight;
}

// In the narrowest window, with two cards and an unknown camera's name field, the source bar
// keeps everything inside it: the pill shortens its label and keeps its chevron whole.
TEST_F(ImportScreens, SourceBarFitsTheNarrowestWindow)
{
    ImportTab tab(*model);
    tab.resize(980 - VeskSidebar::kWidth, 640);
    tab.show();
    auto a = card("Untitled", std::string("Ricoh"));
    auto b = card("A_CARD_WITH_A_VERY_LONG_VOLUME_NAME_2026", std::nullopt);
    model->cardImport().seedSources({a, b});
    model->cardImport().chooseSource(b.id());
    QCoreApplication::processEvents();
    auto* bar = tab.findChild<QWidget*>("sourceBar");
    auto* pill = tab.findChild<SourcePill*>("sourcePill");
    ASSERT_TRUE(tab.findChild<QWidget*>("cameraNameField")->isVisible());
    EXPECT_LE(tab.minimumSizeHint().width(), 980 - VeskSidebar::kWidth) << "the screen needs a wider window";
    EXPECT_LE(bar->minimumSizeHint().width(), tab.width());
    for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            EXPECT_TRUE(bar->rect().contains(w->geometry())) << w->objectName().toStdString() << " runs out of the bar";
    EXPECT_TRUE(pill->rect().contains(pill->chevronRect().toAlignedRect())) << "the chevron is clipped";
}

TEST_F(ImportScreens, SourceBarByNumberOfCards)
{
    ImportTab tab(*model);
    tab.show();
    auto* pill = tab.findChild<SourcePill*>("sourcePill");
    auto* rescan = tab.findChild<QWidget*>("rescanButton");
    auto* eject = tab.findChild<QWidget*>("ejectButton");
    auto* content = tab.findChild<QStackedWidget*>("reviewContent");
    EXPECT_EQ(pill->text(), "No card detected");
    EXPECT_TRUE(pill->muted());
    EXPECT_FALSE(rescan->isVisible());
    EXPECT_FALSE(eject->isVisible());
    EXPECT_EQ(tab.findChild<TokenLabel*>("emptyText")->text(), "Select a source and press Re-scan.");

    auto a = card("Untitled", std::string("Ricoh"));
    auto b = card("CARD2", std::nullopt);
    model->cardImport().seedSources({a, b});
    model->cardImport().chooseSource(a.id());
    EXPECT_EQ(pill->text(), "Ricoh — Untitled");
    EXPECT_TRUE(pill->chevron());
    EXPECT_TRUE(rescan->isVisible());
    EXPECT_FALSE(tab.findChild<QWidget*>("cameraNameField")->isVisible());
    EXPECT_EQ(tab.sourceMenuTitles(), (QStringList{"Ricoh — Untitled", "Unknown camera — CARD2"}));
    tab.chooseSource(1);
    EXPECT_EQ(model->cardImport().selectedSourceID(), b.id());
    EXPECT_NE(model->cardImport().phase().kind, CardImport::Phase::Kind::scanning); // choosing does not rescan
    auto* nameField = tab.findChild<QLineEdit*>("cameraNameField");
    EXPECT_TRUE(nameField->isVisible());
    // The whole hint shows: the field's text area (inside frame and the edit's 2-pixel insets) holds it.
    QStyleOptionFrame frame;
    frame.initFrom(nameField);
    frame.lineWidth = nameField->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, nameField);
    const QRect textArea = nameField->style()->subElementRect(QStyle::SE_LineEditContents, &frame, nameField);
    EXPECT_GE(textArea.width() - 4, nameField->fontMetrics().horizontalAdvance(nameField->placeholderText()));

    // A card that needs access shows its banner, also beside another card's scan.
    seedReview();
    {
        auto sources = model->cardImport().sources();
        sources[1].needsAccess = true;
        model->cardImport().seedSources(std::move(sources));
    }
    EXPECT_EQ(content->currentWidget()->objectName(), "cardAccessBanner");
    EXPECT_EQ(tab.findChild<TokenLabel*>("accessTitle")->text(), "“CARD2” needs permission");

    model->cardImport().chooseSource(a.id());
    EXPECT_EQ(content->currentWidget()->objectName(), "fileList");
    model->cardImport().seedFiles({});
    EXPECT_EQ(tab.findChild<TokenLabel*>("emptyText")->text(), "No media files found on this card.");
    model->cardImport().seedPhase(CardImport::Phase::scanning());
    EXPECT_FALSE(rescan->isEnabled());
    EXPECT_EQ(content->currentWidget()->objectName(), "scanning");
}

TEST_F(ImportScreens, PhasesSwitchTheWholeScreen)
{
    // Every phase paints with one painter per widget: no painter warning is logged on the way.
    PainterWarnings warnings;
    ImportTab tab(*model);
    tab.resize(1190, 672);
    tab.show();
    auto* phases = tab.findChild<QStackedWidget*>("phases");
    EXPECT_EQ(phases->currentWidget()->objectName(), "review");
    seedReview();
    (void)tab.grab();
    model->cardImport().seedPhase(CardImport::Phase::importing());
    EXPECT_EQ(phases->currentWidget()->objectName(), "importingView");
    (void)tab.grab();
    model->cardImport().seedPhase(CardImport::Phase::finished("done"));
    EXPECT_EQ(phases->currentWidget()->objectName(), "safeView");
    (void)tab.grab();
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

// When an import finishes the keyboard does not rest on "Eject card". After a click on Import,
// "Import more" holds it with no ring and a blind Return only shows the ring; after a key, the
// ring shows at once.
TEST_F(ImportScreens, FinishedImportKeepsTheKeyboardOffEject)
{
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "started by a key" : "started by a click");
        const auto root = makeFolder("CARDB");
        std::filesystem::create_directories(root / "DCIM");
        auto source = card("CARDB", std::nullopt);
        source.volume.url = root;
        model->cardImport().seedSources({source});
        model->cardImport().chooseSource(source.id());
        seedReview();
        ImportTab tab(*model);
        tab.resize(1190, 672);
        tab.show();
        tab.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
        auto* import = tab.findChild<QWidget*>("importButton");
        ASSERT_TRUE(import && import->isEnabled());
        if (byKey) {
            QTest::keyClick(&tab, Qt::Key_Escape);
            import->setFocus(Qt::TabFocusReason);
        } else {
            QTest::mouseClick(import, Qt::LeftButton, {}, QPoint(-1, -1));
            import->setFocus(Qt::MouseFocusReason);
        }
        // Every place the keyboard goes on the way: "Eject card" is never one, not even for a moment.
        QStringList visits;
        const auto watch = QObject::connect(qApp, &QApplication::focusChanged, &tab, [&](QWidget*, QWidget* now) {
            visits << (now ? now->objectName() : QStringLiteral("nothing"));
        });
        model->cardImport().seedPhase(CardImport::Phase::importing());
        model->cardImport().seedPhase(CardImport::Phase::finished("done"));
        QObject::disconnect(watch);
        EXPECT_FALSE(visits.contains("ejectButton")) << visits.join(", ").toStdString();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->objectName(), "importMore");
        EXPECT_EQ(focusRing::shown(*focus), byKey);
        if (!byKey) {
            QTest::keyClick(focus, Qt::Key_Return);
            EXPECT_EQ(model->cardImport().phase().kind, CardImport::Phase::Kind::finished);
            EXPECT_TRUE(focusRing::shown(*focus));
        }
        EXPECT_TRUE(static_cast<FakeEjector&>(*fakes.services->ejector).requests.empty());
        model->cardImport().seedPhase(CardImport::Phase::readyToImport());
    }
}

TEST_F(ImportScreens, FooterSwitchImportButtonAndRemoval)
{
    seedReview();
    DestinationsFooter footer(*model);
    footer.show();
    auto* toggle = footer.findChild<FastCopyToggle*>("fastCopyToggle");
    auto* button = footer.findChild<ImportButton*>("importButton");
    EXPECT_EQ(button->text(), "Import 4 files");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(toggle->text(), "Verified");
    toggle->click();
    EXPECT_TRUE(model->fastCopy());
    EXPECT_EQ(toggle->text(), "Fast copy");
    EXPECT_EQ(toggle->property("symbol").toString(), "hare.fill");
    EXPECT_EQ(toggle->property("token").toInt(), int(Token::clayEvent));
    EXPECT_TRUE(toggle->toolTip().startsWith("Fast copy:"));
    EXPECT_EQ(button->route(), "copy → safe to eject (fast)");

    // A ticked library that is not mounted, alone, keeps Import disabled.
    std::filesystem::remove_all(library);
    model->cardImport().chooseLibraries(model->cardImport().selectedDestinationIDs());
    EXPECT_EQ(footer.findChild<TokenLabel*>("notMounted")->text(), "not mounted — plug in to back up");
    EXPECT_FALSE(button->isEnabled());

    // The trash button removes the row and the library from the configuration; the folder stays.
    std::filesystem::create_directories(library);
    writeFile(library / "keep.jpg", "pixels");
    QCoreApplication::processEvents();
    footer.findChild<QAbstractButton*>("removeLibrary")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(model->registry().config().destinations.empty());
    EXPECT_EQ(footer.findChildren<QWidget*>("destinationRow").size(), 0);
    EXPECT_TRUE(footer.findChild<TokenLabel*>("noLibrariesHint")->isVisible());
    EXPECT_EQ(readFile(library / "keep.jpg"), "pixels");
    EXPECT_FALSE(readFile(supportFolder() / "config.json").find(library.string()) != std::string::npos);
}

TEST_F(ImportScreens, FooterFollowsALibraryDriveUnpluggedAndPluggedBackIn)
{
    seedReview();
    DestinationsFooter footer(*model);
    footer.show();
    auto* button = footer.findChild<ImportButton*>("importButton");
    auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };
    ASSERT_TRUE(button->isEnabled());
    EXPECT_EQ(footer.findChild<TokenLabel*>("notMounted"), nullptr);

    // The drive goes: no green dot, no Import, without any other change to the screen.
    std::filesystem::remove_all(library);
    Q_EMIT fakes.volumeMonitor->unmounted();
    settle();
    EXPECT_NE(footer.findChild<TokenLabel*>("notMounted"), nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(model->cardImport().filesToImport().empty() || model->cardImport().selectedDestinations().empty());

    // It comes back: the files are needed again and Import is offered.
    std::filesystem::create_directories(library);
    Q_EMIT fakes.volumeMonitor->mounted();
    settleNeeded();
    settle();
    EXPECT_EQ(footer.findChild<TokenLabel*>("notMounted"), nullptr);
    EXPECT_FALSE(model->cardImport().filesToImport().empty());
    EXPECT_TRUE(button->isEnabled());
}

// A needed-file answer that lands between press and release of a library's tick box must not
// eat the click: the rows are updated in place, not made again.
TEST_F(ImportScreens, FooterTickClickSurvivesANeededAnswerMidClick)
{
    seedReview();
    DestinationsFooter footer(*model);
    footer.show();
    const Uuid id = model->registry().config().destinations.at(0).id;
    ASSERT_TRUE(model->cardImport().selectedDestinationIDs().count(id));
    auto* tick = footer.findChild<TickBox*>("tickBox");
    const QPoint at = tick->mapTo(&footer, tick->rect().center());

    QTest::mousePress(tick, Qt::LeftButton, {}, tick->rect().center());
    const auto needed = model->cardImport().neededIDs();
    model->cardImport().seedNeeded(needed, needed); // the check's answer arrives
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget* under = footer.childAt(at);
    ASSERT_NE(under, nullptr);
    QTest::mouseRelease(under, Qt::LeftButton, {}, under->mapFrom(&footer, at));

    EXPECT_FALSE(model->cardImport().selectedDestinationIDs().count(id)) << "the click was lost";
    EXPECT_EQ(footer.findChild<TickBox*>("tickBox"), tick);
    EXPECT_FALSE(tick->isChecked());
}

// The footer's error line shows the import's own errors and a failed save of the configuration
// (its buttons add and remove libraries), never another workflow's failure; an eject failure is
// the import's, never another screen's.
TEST_F(ImportScreens, FooterErrorLineShowsTheImportsErrorAndAFailedSave)
{
    DestinationsFooter footer(*model);
    footer.show();
    auto* error = footer.findChild<TokenLabel*>("errorText");
    model->reorganize().run(); // another workflow's refusal
    ASSERT_TRUE(model->reorganize().error());
    QCoreApplication::processEvents();
    EXPECT_FALSE(error->isVisible()) << error->text().toStdString();

    fakes.failEject(*model, library.parent_path() / "card");
    EXPECT_EQ(importErrorText(model->cardImport()), "Eject failed: device busy");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "Eject failed: device busy");

    // A long failure wraps in the room the row leaves: every word shows, none is cut.
    const QString why = QStringLiteral("the device is in use by another program which keeps a file open on it");
    fakes.failEject(*model, library.parent_path() / "card", why);
    footer.resize(660, footer.heightForWidth(660) > 0 ? footer.heightForWidth(660) : footer.sizeHint().height());
    QCoreApplication::processEvents();
    ASSERT_EQ(error->text(), "Eject failed: " + why);
    const QFontMetrics fm(veskFont(fonts::sans, 12));
    EXPECT_LT(error->width(), fm.horizontalAdvance(error->text())) << "the row has no room for one line";
    const QRect needed = fm.boundingRect(QRect(0, 0, error->width(), 10000), Qt::TextWordWrap, error->text());
    EXPECT_GE(error->height(), needed.height());
    EXPECT_LE(needed.width(), error->width());

    fakes.failConfigSave(*model); // the registry's error joins it on a line of its own
    ASSERT_TRUE(model->registry().error());
    EXPECT_EQ(error->text().toStdString(), "Eject failed: " + why.toStdString() + "\n" + *shown(model->registry().error()));
}

TEST_F(ImportScreens, ProgressViewFollowsPauseAndTheRunsMode)
{
    model->cardImport().seedRun({.fraction = 0.5, .total = 3});
    model->cardImport().seedPhase(CardImport::Phase::importing());
    ImportingView view(*model);
    view.show();
    EXPECT_EQ(view.findChild<TokenLabel*>("headline")->text(), "Bringing 3 files ashore");
    EXPECT_EQ(view.findChild<TokenLabel*>("progressCount")->text(), "1 / 3");
    EXPECT_EQ(view.findChild<TokenLabel*>("detailLine")->text(), "Verifying · SHA-256");
    model->cardImport().seedRun({.fraction = 0.5, .total = 3, .paused = true});
    EXPECT_EQ(view.findChild<TokenLabel*>("progressTitle")->text(), "Paused");
    EXPECT_EQ(view.findChild<TokenLabel*>("detailLine")->text(), "Resume when you’re ready");
    EXPECT_TRUE(view.findChild<QWidget*>("resumeButton")->isVisible());
    EXPECT_FALSE(view.findChild<QWidget*>("pauseButton")->isVisible());
}

// A real run held before its first file, with the Import section built afresh as when the user
// leaves it and comes back.
struct RunningImport {
    CardWorkflow w;
    std::unique_ptr<ImportTab> tab;

    explicit RunningImport(bool fastCopy = false)
    {
        w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}});
        w.addLibrary("Lib");
        w.model->cardImport().refreshSources();
        w.scanAndWait();
        w.model->setFastCopy(fastCopy);
        w.model->probe().hold("import");
        w.model->cardImport().runImport();
        EXPECT_EQ(w.model->cardImport().phase().kind, CardImport::Phase::Kind::importing);
        // The switch changed after the start says nothing about the running import.
        w.model->setFastCopy(!fastCopy);
        show();
    }
    ~RunningImport()
    {
        tab.reset();
        w.model->cardImport().cancel();
        w.model->probe().release("import");
        waitUntil([&] { return w.model->cardImport().phase().kind != CardImport::Phase::Kind::importing; });
    }
    void show()
    {
        tab = std::make_unique<ImportTab>(*w.model);
        tab->resize(1190, 672);
        tab->show();
        QCoreApplication::processEvents();
    }
    ImportingView& view() const { return *tab->findChild<ImportingView*>("importingView"); }
    QStringList texts() const
    {
        QStringList out;
        for (const char* name : {"headline", "subtitle", "progressTitle", "progressCount", "detailLine"})
            out << view().findChild<TokenLabel*>(name)->text();
        return out;
    }
    // A tick as the running import publishes it, with the widget tree's deferred deletes done.
    void tick(int i)
    {
        const CardImport& run = w.model->cardImport();
        w.model->cardImport().seedRun({.fraction = i / 4.0, .total = run.importTotal(), .imported = run.importedIDs()});
        w.model->activity().seedTexts(JobActivity::Job::import, std::to_string(i) + " MB/s", {});
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The verified wording says what the running import does, also on a screen opened after it
// started.
TEST(ImportingScreen, VerifyWordingFollowsTheRunNotTheSwitch)
{
    const auto verifiedWords = [](const QStringList& texts) {
        return texts.contains("Copying & verifying") || texts.contains("Verifying · SHA-256") ||
               texts.filter("verifying").size() > 0;
    };
    {
        RunningImport fast(true);
        EXPECT_FALSE(fast.w.model->cardImport().importVerifies());
        EXPECT_TRUE(fast.texts().contains("Copying")) << fast.texts().join(" | ").toStdString();
        EXPECT_TRUE(fast.texts().contains("Fast copy · not re-verified"));
        EXPECT_FALSE(verifiedWords(fast.texts())) << fast.texts().join(" | ").toStdString();
        fast.show(); // leave and come back mid-run
        EXPECT_FALSE(verifiedWords(fast.texts())) << fast.texts().join(" | ").toStdString();
    }
    RunningImport verified(false);
    verified.show();
    EXPECT_TRUE(verified.w.model->cardImport().importVerifies());
    EXPECT_TRUE(verified.texts().contains("Copying & verifying"));
    EXPECT_TRUE(verified.texts().contains("Verifying · SHA-256"));
}

// A press and its release that straddle progress ticks still act: the buttons are not rebuilt.
TEST(ImportingScreen, PauseAndCancelActAcrossProgressTicks)
{
    for (const char* name : {"pauseButton", "cancelButton"}) {
        SCOPED_TRACE(name);
        RunningImport f;
        const auto control = f.w.model->cardImport().control();
        ASSERT_TRUE(control);
        QPointer<QAbstractButton> button = f.view().findChild<QAbstractButton*>(name);
        ASSERT_TRUE(button && button->isVisible());
        QTest::mousePress(button, Qt::LeftButton);
        for (int i = 1; i <= 3; ++i) f.tick(i);
        ASSERT_TRUE(button) << "the button went with a progress tick";
        // The figures followed the ticks in place.
        EXPECT_EQ(f.view().findChild<TokenLabel*>("progressCount")->text(), "1 / 2");
        EXPECT_TRUE(f.texts().contains("3 MB/s")) << f.texts().join(" | ").toStdString();
        QTest::mouseRelease(button, Qt::LeftButton);
        if (std::string(name) == "pauseButton") {
            EXPECT_TRUE(f.w.model->cardImport().paused());
            EXPECT_TRUE(control->isPaused());
        } else {
            EXPECT_TRUE(control->isCancelled());
        }
    }
}

TEST_F(ImportScreens, SafeViewWithoutOutcomeIsCleanAndNamesEveryLibrary)
{
    seedReview();
    model->cardImport().seedPhase(CardImport::Phase::finished("4 files"));
    SafeView view(*model);
    view.show();
    EXPECT_EQ(view.findChild<TokenLabel*>("caption")->text(), "SAFE TO EJECT");
    EXPECT_EQ(view.findChild<TokenLabel*>("headline")->text(), "4 photos have made landfall.");
    EXPECT_TRUE(view.findChild<TokenLabel*>("sentence")->text().startsWith("Every file now exists on 1 drive,"));
    EXPECT_FALSE(view.findChild<TokenLabel*>("summary")->isVisible());
    EXPECT_EQ(view.findChildren<QWidget*>("libraryCard").size(), 1);
    EXPECT_FALSE(view.findChild<QWidget*>("importMore")->isVisible()); // no card selected
}

TEST_F(ImportScreens, ImportMoreKeepsTheCardAndScansItAfresh)
{
    const auto root = makeFolder("CARDB");
    std::filesystem::create_directories(root / "DCIM");
    auto a = card("Untitled", std::string("Ricoh"));
    auto b = card("CARDB", std::nullopt);
    b.volume.url = root;
    model->cardImport().seedSources({a, b});
    model->cardImport().chooseSource(b.id());
    seedReview();
    model->cardImport().seedPhase(CardImport::Phase::finished("4 files"));
    SafeView view(*model);
    view.show();
    auto* more = view.findChild<QAbstractButton*>("importMore");
    ASSERT_TRUE(more && more->isVisible());
    more->click();
    EXPECT_EQ(model->cardImport().selectedSourceID(), b.id());
    EXPECT_EQ(model->cardImport().phase().kind, CardImport::Phase::Kind::scanning);
    EXPECT_TRUE(model->cardImport().scannedFiles().empty()) << "the old scan is not shown as the card's content";
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->cardImport().phase().kind != CardImport::Phase::Kind::scanning; }, 10000));
    EXPECT_EQ(model->cardImport().phase().kind, CardImport::Phase::Kind::readyToImport);
}

TEST_F(ImportScreens, CameraBannerCountsTheSheetsCamerasAndGoesOnceTheCardIsRecognised)
{
    auto unknown = card("CARD", std::nullopt);
    model->cardImport().seedSources({unknown});
    model->cardImport().chooseSource(unknown.id());
    seedReview(); // stills "IMG_" and a clip "MOV_": two name prefixes, two rows to name
    CameraResolveBanner banner(*model);
    banner.show();
    ASSERT_EQ(model->cameraNaming().unknownCameraGroups().size(), 2u);
    EXPECT_EQ(banner.findChild<TokenLabel*>("bannerText")->text(), "7 files from 2 unrecognized cameras");
    // The banner names as many cameras as its sheet lists rows, re-filed folders included.
    model->reorganize().seed({.files = {media("GOPR0001.MP4", MediaType::video, *dates::localDateTime(2026, 3, 1, 9)),
                                        media("DJI_0002.JPG", MediaType::photo, *dates::localDateTime(2026, 3, 1, 9))}});
    EXPECT_EQ(banner.findChild<TokenLabel*>("bannerText")->text(), "9 files from 4 unrecognized cameras");
    banner.openSheet();
    ASSERT_TRUE(banner.sheet());
    for (const auto& group : model->cameraNaming().unknownCameraGroups())
        EXPECT_TRUE(banner.sheet()->row(group.pattern.prefix)) << group.pattern.prefix;
    banner.sheet()->reject();
    model->reorganize().seed({});

    // The card gets its camera (named at import, or a profile now fits): its files are filed
    // under that camera, and the banner goes without a rescan.
    {
        auto sources = model->cardImport().sources();
        CameraMatch m;
        m.profile.id = "custom-ricoh";
        m.profile.displayName = "Ricoh";
        sources[0].match = m;
        model->cardImport().seedSources(std::move(sources));
    }
    EXPECT_TRUE(model->cameraNaming().unknownCameraGroups().empty());
    EXPECT_FALSE(banner.isVisible());
}

// A model name read from a real file is long, and so can a file-name prefix be; the row shortens
// them and "Assign Camera" stays on the fixed-width sheet, with nothing to scroll sideways.
// Name Your Cameras from the keyboard: Tab goes down the rows and then to "Done", never to the
// list itself; Return in the last "New camera name" field names the camera and the sheet stays
// open on "All cameras recognized."
TEST_F(ImportScreens, CameraNamingSheetFromTheKeyboard)
{
    const Date day = *dates::localDateTime(2026, 3, 10, 10);
    model->cardImport().seedFiles({media("AAA_0001.XMP", MediaType::sidecar, day), media("ZZZ_0001.XMP", MediaType::sidecar, day)});
    CameraResolveSheet sheet(*model);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    EXPECT_EQ(sheet.findChild<QScrollArea*>("groupList")->focusPolicy(), Qt::NoFocus);
    QWidget* done = sheet.findChild<QWidget*>("doneButton");
    done->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> stops;
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == done) break;
        stops.push_back(QApplication::focusWidget());
    }
    ASSERT_GE(stops.size(), 2u);
    for (std::size_t i = 1; i < stops.size(); ++i)
        EXPECT_GE(stops[i]->mapToGlobal(QPoint(0, 0)).y(), stops[i - 1]->mapToGlobal(QPoint(0, 0)).y())
            << stops[i]->objectName().toStdString() << " before " << stops[i - 1]->objectName().toStdString();

    for (const char* prefix : {"AAA_", "ZZZ_"}) {
        SCOPED_TRACE(prefix);
        CameraUnknownRow* row = sheet.row(prefix);
        ASSERT_TRUE(row);
        QMenu* menu = row->findChild<QToolButton*>("assignCamera")->menu();
        menu->actions().back()->trigger(); // "New camera…"
        auto* field = row->findChild<QLineEdit*>("newCameraName");
        ASSERT_TRUE(field->isVisible());
        QTest::keyClicks(field, QString::fromLatin1(prefix) + QStringLiteral("Cam"));
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_TRUE(sheet.isVisible()) << "Return closed the sheet";
    }
    EXPECT_EQ(sheet.result(), 0);
    EXPECT_TRUE(sheet.findChild<QWidget*>("allRecognized")->isVisible());
}

TEST_F(ImportScreens, CameraNamingSheetKeepsAssignOnTheSheetWhateverTheModelOrPrefix)
{
    const struct {
        std::string prefix;
        QString model;
    } cases[] = {{"DCP_", QStringLiteral("EASTMAN KODAK COMPANY KODAK CX7530 ZOOM DIGITAL CAMERA")},
                 {"EXPEDITION_UNDERWATER_HOUSING_LEFT_CAMERA_BACKUP_", QStringLiteral("X")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        // A sidecar sample: the row reads no model of its own, so the one set here stays.
        model->cardImport().seedFiles(
            {media(c.prefix + "0001.XMP", MediaType::sidecar, *dates::localDateTime(2026, 3, 10, 10))});
        CameraResolveSheet sheet(*model);
        sheet.show();
        CameraUnknownRow* row = sheet.row(c.prefix);
        ASSERT_TRUE(row);
        row->setDetectedModel(c.model);
        sheet.layout()->activate();
        QCoreApplication::processEvents();
        auto* assign = row->findChild<QWidget*>("assignCamera");
        const QRect onSheet(assign->mapTo(&sheet, QPoint(0, 0)), assign->size());
        EXPECT_LE(onSheet.right(), sheet.width()) << "Assign Camera is cut off";
        auto* list = sheet.findChild<QScrollArea*>("groupList");
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_LE(list->widget()->width(), list->viewport()->width());
        auto* detected = row->findChild<TokenLabel*>("detectedModel");
        auto* title = row->findChild<TokenLabel*>("patternTitle");
        EXPECT_TRUE((detected->shownText() + title->shownText()).contains(QStringLiteral("…")));
        EXPECT_EQ(detected->text(), QStringLiteral("✦ Detected: ") + c.model);
    }
}

TEST_F(ImportScreens, CameraNamingFromBannerToConfig)
{
    std::vector<ScannedFile> files;
    const Date day = *dates::localDateTime(2026, 3, 10, 10);
    for (int i = 0; i < 9; ++i)
        files.push_back(media("XIAOYING_" + std::to_string(1000 + i) + ".mp4", MediaType::video, day + seconds(i)));
    model->cardImport().seedFiles(files);
    CameraResolveBanner banner(*model);
    banner.show();
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.findChild<TokenLabel*>("bannerText")->text(), "9 files from 1 unrecognized camera");
    EXPECT_TRUE(dynamic_cast<VeskGhostButton*>(banner.findChild<QAbstractButton*>("nameCameras")))
        << "the kit's button, not the platform's";
    banner.openSheet();
    QPointer<CameraResolveSheet> sheet = banner.sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(620, 460));
    CameraUnknownRow* row = sheet->row("XIAOYING_");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->menuTitles().back(), "New camera…");
    row->startNaming();
    auto* field = row->findChild<QLineEdit*>("newCameraName");
    auto* add = row->findChild<QPushButton*>("addCamera");
    for (const char* bad : {"   ", "..", ".", ""}) {
        field->setText(bad);
        EXPECT_FALSE(add->isEnabled()) << bad;
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(model->registry().config().customProfiles.empty()) << bad;
        row->startNaming();
    }
    row->findChild<QPushButton*>("revealSample")->click();
    EXPECT_EQ(static_cast<FakeReveal&>(*fakes.services->reveal).revealed,
              QStringList{QString::fromStdString(files[0].sourceURL.string())});
    field->setText("  My Cam  ");
    EXPECT_TRUE(add->isEnabled());
    add->click();
    ASSERT_EQ(model->registry().config().customProfiles.size(), 1u);
    const CameraProfile& profile = model->registry().config().customProfiles[0];
    EXPECT_EQ(profile.id, "custom-my_cam-xiaoying_");
    EXPECT_EQ(profile.displayName, "My_Cam");
    EXPECT_EQ(profile.filenamePrefixes, std::vector<std::string>{"XIAOYING_"});
    EXPECT_TRUE(profile.exactPrefixMatch);
    EXPECT_NE(readFile(supportFolder() / "config.json").find("custom-my_cam-xiaoying_"), std::string::npos);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(banner.isVisible());
    EXPECT_FALSE(sheet);
}

} // namespace

namespace {

// A run with one failing library: each library of it has its line, the complete one too.
TEST(SafeViewTexts, EachLibraryOfARunWithAFailingOneHasItsLine)
{
    CardWorkflow w;
    CardImport::ImportOutcome outcome;
    outcome.copied = 372;
    outcome.failed = 195;
    outcome.verified = true;
    CardImport::ImportOutcome::Target one{Uuid::random(), "One", "/media/u/One", "one", 372, 0, 0, std::nullopt, 372};
    CardImport::ImportOutcome::Target two{Uuid::random(), "Two", "/media/u/Two", "two", 177, 195, 195,
                                          "No space left on device", 177};
    outcome.targets = {one, two};
    w.model->cardImport().seedOutcome(outcome);
    w.model->cardImport().seedPhase(CardImport::Phase::finished("Copied 372 files (1 GB) to 2 drive(s), 195 FAILED"));
    SafeView view(*w.model);
    const auto lines = view.findChildren<TokenLabel*>("libraryLine");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->text(), "One: complete \u00B7 372 verified");
    EXPECT_EQ(lines[1]->text(), "Two: failed \u00B7 177 verified, 195 failed \u2014 No space left on device");
    // Only the failing library's line takes the failure colour.
    EXPECT_EQ(lines[0]->token(), Token::textSecondary);
    EXPECT_EQ(lines[1]->token(), Token::clayEvent);
    EXPECT_TRUE(view.findChildren<QWidget*>("libraryCard").isEmpty());
}

// The finished view over a seeded outcome: a cancel after the last file says what the run did, and
// a run of sidecars alone counts them in the headline and on every library's card.
TEST(SafeViewTexts, ACancelAfterTheLastFileAndARunOfSidecarsSayWhatTheRunDid)
{
    using Target = CardImport::ImportOutcome::Target;
    struct Case {
        const char* what;
        bool cancelled;
        int files, sidecars, missing;
        QString caption, headline;
        QStringList cardLines, libraryLines;
    } cases[] = {
        {"cancelled after the last file", true, 4, 0, 0, "CANCELLED AFTER THE LAST FILE", "4 photos have made landfall.",
         {"✓ 4 verified", "✓ 4 verified"}, {}},
        {"cancelled before the last file", true, 3, 0, 1, "IMPORT CANCELLED", "Keep the card.", {},
         {"One: incomplete · 3 verified, 1 not copied", "Two: incomplete · 3 verified, 1 not copied"}},
        {"sidecars alone", false, 0, 1, 0, "SAFE TO EJECT", "1 sidecar has made landfall.",
         {"✓ 1 verified", "✓ 1 verified"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CardWorkflow w;
        CardImport::ImportOutcome outcome;
        outcome.copied = c.files;
        outcome.copiedSidecars = c.sidecars;
        outcome.placed = c.missing ? 0 : c.files;
        outcome.placedSidecars = c.missing ? 0 : c.sidecars;
        outcome.cancelled = c.cancelled;
        outcome.verified = true;
        for (const char* name : {"One", "Two"}) {
            Target t{Uuid::random(), name, std::string("/media/u/") + name, name, c.files, 0, c.missing, std::nullopt, c.files};
            t.sidecars = c.sidecars;
            outcome.targets.push_back(t);
        }
        w.model->cardImport().seedOutcome(outcome);
        w.model->cardImport().seedPhase(CardImport::Phase::finished("Cancelled — Copied 4 files"));
        SafeView view(*w.model);
        EXPECT_EQ(view.findChild<TokenLabel*>("caption")->text(), c.caption);
        EXPECT_EQ(view.findChild<TokenLabel*>("headline")->text(), c.headline);
        QStringList cardLines, libraryLines;
        for (auto* label : view.findChildren<TokenLabel*>("cardLine")) cardLines << label->text();
        for (auto* label : view.findChildren<TokenLabel*>("libraryLine")) libraryLines << label->text();
        EXPECT_EQ(cardLines, c.cardLines);
        EXPECT_EQ(libraryLines, c.libraryLines);
    }
}

TEST(SafeViewTexts, OnlyACompleteRunIsSafeToEject)
{
    using Outcome = CardImport::ImportOutcome;
    Outcome clean;
    clean.copied = 4;
    clean.verified = true;
    Outcome cancelled = clean;
    cancelled.cancelled = true;
    Outcome failed = clean;
    failed.failed = 1;
    Outcome unreadable = clean;
    unreadable.unreadableFolders = {"/media/user/CARD/DCIM/101"};
    Outcome fast = clean;
    fast.verified = false;

    EXPECT_EQ(SafeView::textsFor(std::nullopt, 4, 2, "s").caption, "Safe to eject");
    EXPECT_EQ(SafeView::textsFor(clean, 4, 2, "s").cardLine, "✓ 4 verified");
    EXPECT_EQ(SafeView::textsFor(fast, 4, 2, "s").cardLine, "✓ 4 copied");
    EXPECT_EQ(SafeView::textsFor(cancelled, 4, 2, "Cancelled — 2 of 4").caption, "Import cancelled");
    for (const Outcome& bad : {failed, unreadable}) {
        const auto t = SafeView::textsFor(bad, 4, 2, "4 files, 1 FAILED");
        EXPECT_EQ(t.caption, "Not safe to eject");
        EXPECT_EQ(t.headline, "Keep the card.");
        EXPECT_EQ(t.summary, "4 files, 1 FAILED");
    }
}

} // namespace
} // namespace VESK_UNITY_ID
