// The day grid with loaders the test completes by hand: results land on their own tiles in any
// order, only visible tiles ask and far ones are cancelled, nothing applies after the day changed
// or the grid is gone, and the badge, captions, tooltips, menu and click.
#include "KeyboardMenus.h"
#include "ModelFixture.h"

#include "app/design/Scheme.h"
#include "app/screens/calendar/CalendarTexts.h"
#include "app/screens/calendar/DayMediaGrid.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPromise>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <random>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class T>
using Promises = std::map<std::string, std::shared_ptr<QPromise<T>>>;

// A capture-time request as the model's look-up takes it: the test answers through done.
struct TimeAsk {
    JobHandle job;
    DayMediaGrid::TimeDone done;
};

// Loaders whose answers wait for the test; each request replaces the path's earlier one. Answers
// are delivered even for cancelled requests, so the grid itself must ignore stale ones.
struct ManualLoads {
    Promises<QImage> thumbnails;
    std::map<std::string, TimeAsk> times;
    Promises<std::optional<double>> durations;
    int asked = 0;

    template <class T>
    QFuture<T> ask(Promises<T>& into, const std::string& path)
    {
        ++asked;
        auto p = std::make_shared<QPromise<T>>();
        p->start();
        into[path] = p;
        return p->future();
    }
    DayMediaGrid::Loaders loaders()
    {
        DayMediaGrid::Loaders l;
        l.thumbnail = [this](const ScannedFile& f) { return ask(thumbnails, f.sourceURL.string()); };
        l.captureTime = [this](const fs::path& p, QObject*, DayMediaGrid::TimeDone done) {
            ++asked;
            auto job = std::make_shared<JobControl>("captureTime");
            times[p.string()] = TimeAsk{job, std::move(done)};
            return job;
        };
        l.duration = [this](const fs::path& p) { return ask(durations, p.string()); };
        return l;
    }
    template <class T>
    static void answer(Promises<T>& from, const std::string& path, T value)
    {
        auto p = from.at(path);
        p->addResult(std::move(value));
        p->finish();
    }
};

QImage filled(QColor c)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

QColor colourOf(int i) { return QColor::fromHsv((i * 37) % 360, 200, 220).toRgb(); }

std::vector<CalendarMediaItem> items(const std::string& folder, int count)
{
    std::vector<CalendarMediaItem> out;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        out.push_back(CalendarMediaItem{fs::path(folder) / name, MediaType::photo, std::nullopt, {}});
    }
    return out;
}

void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }

TEST(DayMediaGrid, OutOfOrderResultsLandOnTheirOwnVisibleTilesOnly)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    ManualLoads loads;
    DayMediaGrid grid(*model, loads.loaders());
    grid.resize(600, 400);
    grid.show();
    const auto list = items("/day", 40);
    grid.setItems(list);
    // Four columns of 142.5 px; rows at 6, 160.5 and 315 meet a 400-px viewport.
    EXPECT_EQ(grid.columns(), 4);
    ASSERT_EQ(loads.thumbnails.size(), 12u);
    EXPECT_EQ(loads.times.size(), 12u);
    EXPECT_TRUE(loads.durations.empty()) << "stills never ask for a duration";

    std::vector<int> order(12);
    for (int i = 0; i < 12; ++i) order[std::size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int i : order) ManualLoads::answer(loads.thumbnails, list[std::size_t(i)].id(), filled(colourOf(i)));
    std::reverse(order.begin(), order.end());
    for (int i : order) loads.times.at(list[std::size_t(i)].id()).done(list[std::size_t(i)].primary, *dates::localDateTime(2025, 6, 14, 9, i));
    ASSERT_TRUE(waitUntil([&] { return grid.pendingPaths().empty(); }));

    const QImage shot = grid.viewport()->grab().toImage();
    for (int i = 0; i < 12; ++i) {
        const auto* loaded = grid.loaded(list[std::size_t(i)].id());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->thumbnail.pixelColor(1, 1).rgb(), colourOf(i).rgb());
        EXPECT_EQ(CalendarThumb::captionText(list[std::size_t(i)], *loaded), QStringLiteral("9:%1 AM").arg(i, 2, 10, QLatin1Char('0')));
        const QPoint centre = grid.tileViewportRect(list[std::size_t(i)].id()).center() - QPoint(0, 20);
        if (grid.viewport()->rect().contains(centre)) {
            EXPECT_EQ(shot.pixelColor(centre).rgb(), colourOf(i).rgb()) << i;
        }
    }

    // Scrolled far down: the top rows' work stops and their pictures go; the new rows ask.
    const int before = loads.asked;
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    EXPECT_GT(loads.asked, before);
    EXPECT_FALSE(grid.loaded(list[0].id()) && !grid.loaded(list[0].id())->thumbnail.isNull());
    const auto pending = grid.pendingPaths();
    EXPECT_TRUE(std::none_of(pending.begin(), pending.end(), [&](const std::string& p) { return p == list[0].id(); }));
    EXPECT_TRUE(std::find(pending.begin(), pending.end(), list[39].id()) != pending.end());
    // A scroll back asks again for the dropped picture; the time stays known.
    const auto firstAsk = loads.thumbnails.at(list[0].id());
    grid.verticalScrollBar()->setValue(0);
    EXPECT_NE(loads.thumbnails.at(list[0].id()), firstAsk);
    EXPECT_TRUE(grid.loaded(list[0].id())->time);
}

TEST(DayMediaGrid, ResultsAfterADayChangeOrTheGridsEndDoNothing)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    ManualLoads loads;
    auto grid = std::make_unique<DayMediaGrid>(*model, loads.loaders());
    grid->resize(600, 400);
    const auto first = items("/monday", 3);
    grid->setItems(first);
    ASSERT_EQ(loads.thumbnails.size(), 3u);
    auto stale = loads.thumbnails.at(first[0].id());
    auto staleTime = loads.times.at(first[0].id());

    const auto second = items("/tuesday", 2);
    grid->setItems(second);
    EXPECT_TRUE(stale->isCanceled()) << "the day change cancels what the old day asked for";
    EXPECT_TRUE(staleTime.job->isCancelled());
    stale->addResult(filled(Qt::red));
    stale->finish();
    staleTime.done(first[0].primary, Date{});
    settle();
    EXPECT_FALSE(grid->loaded(first[0].id()));
    EXPECT_EQ(grid->pendingPaths(), (std::vector<std::string>{second[0].id(), second[1].id()}));

    // The same list again keeps what arrived.
    ManualLoads::answer(loads.thumbnails, second[0].id(), filled(Qt::blue));
    ASSERT_TRUE(waitUntil([&] { return grid->loaded(second[0].id()) && !grid->loaded(second[0].id())->thumbnail.isNull(); }));
    grid->setItems(second);
    EXPECT_FALSE(grid->loaded(second[0].id())->thumbnail.isNull());

    // A date about another file, or from an older request for the same path, does not apply.
    loads.times.at(second[0].id()).done(first[1].primary, Date{});
    EXPECT_FALSE(grid->loaded(second[0].id())->time);
    grid->setItems(first);
    const TimeAsk older = loads.times.at(first[0].id());
    grid->setItems(second);
    grid->setItems(first);
    ASSERT_NE(loads.times.at(first[0].id()).job, older.job) << "coming back asks anew";
    older.done(first[0].primary, *dates::localDateTime(2025, 6, 14, 8, 0));
    EXPECT_FALSE(grid->loaded(first[0].id()) && grid->loaded(first[0].id())->time);
    loads.times.at(first[0].id()).done(first[0].primary, *dates::localDateTime(2025, 6, 14, 9, 30));
    EXPECT_EQ(CalendarThumb::captionText(first[0], *grid->loaded(first[0].id())), QStringLiteral("9:30 AM"));

    auto late = loads.thumbnails.at(first[1].id());
    auto lateTime = loads.times.at(first[1].id());
    grid.reset();
    EXPECT_TRUE(late->isCanceled());
    EXPECT_TRUE(lateTime.job->isCancelled());
    late->addResult(filled(Qt::green));
    late->finish();
    settle(); // nothing left to land on
}

TEST(DayMediaGrid, TheSameTilesAgainUpdateInPlaceKeepingScrollAndWhatArrived)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    ManualLoads loads;
    DayMediaGrid grid(*model, loads.loaders());
    grid.resize(600, 400);
    grid.show();
    auto list = items("/day", 40);
    grid.setItems(list);
    EXPECT_EQ(grid.layoutBuilds(), 1);
    ManualLoads::answer(loads.thumbnails, list[0].id(), filled(Qt::blue));
    ASSERT_TRUE(waitUntil([&] { return grid.loaded(list[0].id()) && !grid.loaded(list[0].id())->thumbnail.isNull(); }));
    grid.verticalScrollBar()->setValue(100);
    const int asked = loads.asked;

    // A RAW partner found for the first tile: that item changes, the tiles stay.
    list[0].raw = fs::path("/day/IMG_0000.ARW");
    grid.setItems(list);
    EXPECT_EQ(grid.layoutBuilds(), 1);
    EXPECT_TRUE(grid.items()[0].hasRaw());
    EXPECT_EQ(grid.verticalScrollBar()->value(), 100);
    EXPECT_FALSE(grid.loaded(list[0].id())->thumbnail.isNull());
    EXPECT_EQ(loads.asked, asked) << "nothing is asked again";

    // A file more is another set of tiles: laid out anew, from the top.
    list.push_back(items("/day2", 1).front());
    grid.setItems(list);
    EXPECT_EQ(grid.layoutBuilds(), 2);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
}

TEST(DayMediaGrid, BadgeCaptionsTooltipsMenuAndClick)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    ManualLoads loads;
    DayMediaGrid grid(*model, loads.loaders());
    grid.resize(600, 400);
    grid.show();
    const Date day = *dates::localStartOfDay(2025, 6, 14);
    const std::vector<CalendarMediaItem> list = {
        {"/d/A_0001.JPG", MediaType::photo, fs::path("/d/A_0001.ARW"), {}},
        {"/d/A_0002.ARW", MediaType::rawPhoto, std::nullopt, {}},
        {"/d/a-very-long-clip-name-that-does-not-fit-0003.MP4", MediaType::video, std::nullopt, {}},
    };
    model->calendar().seedLoadedDays(
        {{day, {"/d/A_0001.JPG", "/d/A_0001.ARW", "/d/A_0002.ARW", "/d/a-very-long-clip-name-that-does-not-fit-0003.MP4"}}});
    grid.setItems(list);
    ASSERT_EQ(loads.durations.size(), 1u);
    for (const auto& item : list) ManualLoads::answer(loads.thumbnails, item.id(), filled(Qt::white));
    ManualLoads::answer(loads.durations, list[2].id(), std::optional<double>(3725.0));
    ASSERT_TRUE(waitUntil([&] { return loads.durations.at(list[2].id())->future().isFinished() && grid.loaded(list[2].id())->duration; }));

    // Before the time is known the caption is the file name.
    EXPECT_EQ(CalendarThumb::captionText(list[2], *grid.loaded(list[2].id())), QString::fromStdString(list[2].primary.filename().string()));
    EXPECT_EQ(*grid.loaded(list[2].id())->duration, 3725.0);

    // The badge darkens the paired tile's top-right corner only.
    const QImage shot = grid.viewport()->grab().toImage();
    auto badgeSpot = [&](int i) {
        const QRect r = grid.tileViewportRect(list[std::size_t(i)].id());
        return shot.pixelColor(r.right() - 7 - 24, r.top() + 7 + 6);
    };
    const fs::path out = fs::path(VESK_FIXTURES_DIR).parent_path().parent_path() / "build" / "screenshots";
    fs::create_directories(out);
    shot.save(QString::fromStdString((out / "day-grid-tiles.png").string()));
    EXPECT_LT(badgeSpot(0).lightness(), 160);
    EXPECT_EQ(badgeSpot(1), QColor(Qt::white));

    EXPECT_EQ(grid.tooltipAt(0), CalendarTexts::tileTooltip(true));
    EXPECT_EQ(grid.tooltipAt(1), CalendarTexts::tileTooltip(false));

    auto* reveal = static_cast<FakeReveal*>(fakes.services->reveal.get());
    QMenu paired;
    grid.fillContextMenu(paired, list[0]);
    ASSERT_EQ(paired.actions().size(), 2);
    EXPECT_EQ(paired.actions()[0]->text(), "Open in Files");
    EXPECT_EQ(paired.actions()[1]->text(), "Open RAW in Files");
    paired.actions()[1]->trigger();
    paired.actions()[0]->trigger();
    EXPECT_EQ(reveal->revealed, (QStringList{"/d/A_0001.ARW", "/d/A_0001.JPG"}));
    QMenu lone;
    grid.fillContextMenu(lone, list[1]);
    EXPECT_EQ(lone.actions().size(), 1);

    // A click opens the viewer on that item; a click in a gap does nothing.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(grid.tileViewportRect(list[0].id()).right() + 5, 50));
    EXPECT_FALSE(model->viewer().presented());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.tileViewportRect(list[1].id()).center());
    EXPECT_TRUE(model->viewer().presented());
    EXPECT_EQ(model->viewer().index(), 1);
}

// The tile menu from the keyboard: the Menu key, Shift+F10 and a keyboard context-menu event open
// the current tile's menu at that tile, and it reveals that tile's file and its RAW partner.
TEST(DayMediaGrid, TileMenuOpensFromTheKeyboardAtTheCurrentTile)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    ManualLoads loads;
    DayMediaGrid grid(*model, loads.loaders());
    grid.resize(600, 400);
    grid.show();
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    const std::vector<CalendarMediaItem> list = {
        {"/d/A_0001.JPG", MediaType::photo, std::nullopt, {}},
        {"/d/A_0002.JPG", MediaType::photo, fs::path("/d/A_0002.ARW"), {}},
        {"/d/A_0003.JPG", MediaType::photo, fs::path("/d/A_0003.ARW"), {}},
        {"/d/A_0004.JPG", MediaType::photo, fs::path("/d/A_0004.ARW"), {}},
    };
    grid.setItems(list);
    grid.clearFocus();
    grid.setFocus(Qt::TabFocusReason);
    auto* reveal = static_cast<FakeReveal*>(fakes.services->reveal.get());
    int tile = 0;
    for (const KeyboardMenuOpener& opener : keyboardMenuOpeners([&] { return &grid; })) {
        SCOPED_TRACE(opener.name);
        QTest::keyClick(&grid, Qt::Key_Right);
        ASSERT_EQ(grid.currentTile(), ++tile);
        opener.open();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu && menu->objectName() == "tileMenu");
        const CalendarMediaItem& item = list[std::size_t(tile)];
        const QPoint at = grid.viewport()->mapToGlobal(grid.tileViewportRect(item.id()).center());
        EXPECT_TRUE(menu->geometry().adjusted(-2, -2, 2, 2).contains(at));
        const auto actions = menu->actions();
        ASSERT_EQ(actions.size(), 2);
        EXPECT_EQ(actions[0]->text(), "Open in Files");
        EXPECT_EQ(actions[1]->text(), "Open RAW in Files");
        reveal->revealed.clear();
        actions[1]->trigger();
        menu->close();
        EXPECT_EQ(reveal->revealed, QStringList{QString::fromStdString(item.raw->string())});
        QCoreApplication::processEvents();
    }
}

// From the keyboard: Tab gives the grid its first tile, the arrows and page keys move it (scrolled
// into view), Return opens the viewer on it, and another day starts again at its first tile.
TEST(DayMediaGrid, KeysMoveTheCurrentTileAndReturnOpensTheViewer)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    ManualLoads loads;
    DayMediaGrid grid(*model, loads.loaders());
    grid.resize(600, 400);
    grid.show();
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    const auto list = items("/day", 40);
    std::vector<fs::path> paths;
    for (const auto& item : list) paths.push_back(item.primary);
    model->calendar().seedLoadedDays({{*dates::localStartOfDay(2025, 6, 14), paths}});
    grid.setItems(list);
    grid.clearFocus(); // the window gave it focus on showing
    grid.setFocus(Qt::TabFocusReason);
    EXPECT_EQ(grid.currentTile(), 0);

    // Four columns; two whole rows fit the page.
    struct Step {
        Qt::Key key;
        int tile;
    };
    for (const Step step : {Step{Qt::Key_Right, 1}, Step{Qt::Key_Down, 5}, Step{Qt::Key_PageDown, 13},
                            Step{Qt::Key_Left, 12}, Step{Qt::Key_Left, 11}, Step{Qt::Key_Up, 7},
                            Step{Qt::Key_End, 39}, Step{Qt::Key_Right, 39}, Step{Qt::Key_PageUp, 31}}) {
        QTest::keyClick(&grid, step.key);
        EXPECT_EQ(grid.currentTile(), step.tile) << QTest::toString(step.key);
        const QRect seen = grid.tileViewportRect(list[std::size_t(step.tile)].id());
        EXPECT_TRUE(grid.viewport()->rect().contains(seen)) << step.tile;
    }
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_TRUE(access && access->focusChild());
    EXPECT_EQ(access->childCount(), 40);
    EXPECT_EQ(access->focusChild()->text(QAccessible::Name), "IMG_0031.JPG");
    EXPECT_EQ(access->focusChild()->text(QAccessible::Description), "photo");

    EXPECT_FALSE(model->viewer().presented());
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_TRUE(model->viewer().presented());
    EXPECT_EQ(model->viewer().index(), 31);

    grid.setItems(items("/other", 3));
    EXPECT_EQ(grid.currentTile(), 0);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);

    // The day's files gone (its library unplugged): no current tile, and the ring, the keys and
    // losing focus find nothing to read.
    QTest::keyClick(&grid, Qt::Key_End);
    grid.setItems({});
    EXPECT_FALSE(grid.currentTile().has_value());
    grid.repaint();
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Return}) QTest::keyClick(&grid, key);
    EXPECT_FALSE(grid.currentTile().has_value());
    grid.clearFocus();
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
