// The painted heat map against the real model: token colours per level, an event's gradient on a
// day with media and its border on one without, the selection ring, and clicks.
#include "ModelFixture.h"

#include "app/design/HexColor.h"
#include "app/design/Scheme.h"
#include "app/design/Tokens.h"
#include "app/screens/calendar/Heatmap.h"

#include <QAccessible>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

Date day(int y, int m, int d) { return *dates::localStartOfDay(y, m, d); }

// The cell of a date in 2025 (1 January is a Wednesday: row 3 of column 0).
QRectF cellRect(const Heatmap& h, QDate date)
{
    const auto& weeks = h.model().columns();
    const double pitch = h.cellSize() + HeatmapModel::gap;
    for (std::size_t c = 0; c < weeks.size(); ++c)
        for (std::size_t r = 0; r < 7; ++r)
            if (weeks[c][r] == date)
                return {static_cast<double>(c) * pitch, static_cast<double>(r) * pitch, h.cellSize(), h.cellSize()};
    return {};
}

TEST(HeatmapWidget, PaintsLevelsEventsAndSelectionInTokenColours)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->calendar().seedDayStats({{day(2025, 3, 3), DayStat(day(2025, 3, 3), 100, 0)},
                        {day(2025, 3, 4), DayStat(day(2025, 3, 4), 20, 0)},
                        {day(2025, 3, 5), DayStat(day(2025, 3, 5), 40, 0)}});
    model->calendar().seedEvents({{1, "Fair", day(2025, 3, 5), day(2025, 3, 6), "#3E63DD"}});

    Heatmap h(*model, 2025);
    h.resize(897, h.heightForWidth(897));
    EXPECT_EQ(h.cellSize(), 13);
    EXPECT_EQ(h.height(), 115);
    h.setSelectedDay(QDate(2025, 3, 4));
    const QImage img = h.grab().toImage();
    auto at = [&](QDate d, double fx, double fy) {
        const QRectF r = cellRect(h, d);
        return img.pixelColor(QPointF(r.x() + r.width() * fx, r.y() + r.height() * fy).toPoint());
    };
    // The pixel one row below the cell's top edge, mid-width: inside any inset border.
    auto edge = [&](QDate d) {
        const QRectF r = cellRect(h, d);
        return img.pixelColor(static_cast<int>(r.center().x()), static_cast<int>(r.y()) + 1);
    };
    auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const ColorScheme light = ColorScheme::light;
    EXPECT_EQ(at(QDate(2025, 3, 3), 0.5, 0.5), heatRamp(4, light));
    EXPECT_EQ(at(QDate(2025, 1, 1), 0.5, 0.5), heatRamp(0, light));
    // Selected day 4 March: level 2 inside, the ring at the edge.
    EXPECT_EQ(at(QDate(2025, 3, 4), 0.5, 0.5), heatRamp(2, light));
    const QColor ring = img.pixelColor(static_cast<int>(cellRect(h, QDate(2025, 3, 4)).center().x()),
                                       static_cast<int>(cellRect(h, QDate(2025, 3, 4)).y()));
    EXPECT_LT(distance(ring, color(Token::textPrimary, light)), distance(heatRamp(2, light), color(Token::textPrimary, light)));
    // Media and event: a gradient, event colour near the top-left corner, ramp near bottom-right.
    const QColor fair = colorFromHex("#3E63DD");
    const QColor topLeft = at(QDate(2025, 3, 5), 0.2, 0.2), bottomRight = at(QDate(2025, 3, 5), 0.8, 0.8);
    EXPECT_LT(std::abs(topLeft.blue() - fair.blue()), std::abs(bottomRight.blue() - fair.blue()));
    // Event without media: a 2-px border in the event colour around level 0.
    EXPECT_EQ(edge(QDate(2025, 3, 6)), fair);
    EXPECT_EQ(at(QDate(2025, 3, 6), 0.5, 0.5), heatRamp(0, light));

    // Changes in the model repaint from a rebuilt map.
    model->calendar().seedEvents({});
    const QImage after = h.grab().toImage();
    const QRectF r6 = cellRect(h, QDate(2025, 3, 6));
    EXPECT_EQ(after.pixelColor(static_cast<int>(r6.center().x()), static_cast<int>(r6.y()) + 1), heatRamp(0, light));
}

TEST(HeatmapWidget, ClicksSelectDaysOfTheYearOnly)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    Heatmap h(*model, 2025);
    h.resize(897, 115);
    QSignalSpy spy(&h, &Heatmap::daySelected);
    QTest::mouseClick(&h, Qt::LeftButton, {}, cellRect(h, QDate(2024, 12, 29)).center().toPoint());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(h.selectedDay());
    QTest::mouseClick(&h, Qt::LeftButton, {}, cellRect(h, QDate(2025, 6, 14)).center().toPoint());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(h.selectedDay(), QDate(2025, 6, 14));
    h.resize(100, h.heightForWidth(100));
    EXPECT_EQ(h.cellSize(), 6);
}

TEST(HeatmapWidget, NewTotalsAndEventsRepaintTheirCellsWithoutLayingOutTheYear)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->calendar().seedDayStats({{day(2025, 3, 3), DayStat(day(2025, 3, 3), 100, 0)}});
    Heatmap h(*model, 2025);
    h.resize(897, h.heightForWidth(897));
    EXPECT_EQ(h.layoutBuilds(), 1);
    const auto fill = [&](QDate d) { return h.grab().toImage().pixelColor(cellRect(h, d).center().toPoint()); };
    EXPECT_EQ(fill(QDate(2025, 3, 4)), heatRamp(0, ColorScheme::light));

    model->calendar().seedDayStats({{day(2025, 3, 3), DayStat(day(2025, 3, 3), 100, 0)},
                                    {day(2025, 3, 4), DayStat(day(2025, 3, 4), 90, 0)}});
    model->calendar().seedEvents({{1, "Fair", day(2025, 3, 10), day(2025, 3, 10), "#3E63DD"}});
    EXPECT_EQ(h.layoutBuilds(), 1);
    EXPECT_EQ(fill(QDate(2025, 3, 4)), heatRamp(4, ColorScheme::light));
    EXPECT_TRUE(h.model().day(QDate(2025, 3, 10))->event);

    h.setYear(2026);
    EXPECT_EQ(h.layoutBuilds(), 2);
}

// The map takes focus from Tab on the selected day; the arrows move to the neighbouring cell (a day
// up or down, a week left or right), the page keys a month, Home and End to the year's ends and no
// further; Return or Space selects the day. The current day is ringed in the gap round its cell.
TEST(HeatmapWidget, KeysMoveTheCurrentDayAndReturnOrSpaceSelectsIt)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    Heatmap h(*model, 2025);
    h.resize(897, h.heightForWidth(897));
    h.setSelectedDay(QDate(2025, 6, 14));
    h.show();
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    QSignalSpy spy(&h, &Heatmap::daySelected);
    h.clearFocus(); // the window gave it focus on showing
    h.setFocus(Qt::TabFocusReason);
    EXPECT_EQ(h.currentDay(), QDate(2025, 6, 14));
    struct Step {
        Qt::Key key;
        QDate day;
    };
    for (const Step step : {Step{Qt::Key_Down, {2025, 6, 15}}, Step{Qt::Key_Right, {2025, 6, 22}},
                            Step{Qt::Key_Up, {2025, 6, 21}}, Step{Qt::Key_Left, {2025, 6, 14}},
                            Step{Qt::Key_PageDown, {2025, 7, 14}}, Step{Qt::Key_End, {2025, 12, 31}},
                            Step{Qt::Key_Right, {2025, 12, 31}}, Step{Qt::Key_Home, {2025, 1, 1}},
                            Step{Qt::Key_Up, {2025, 1, 1}}, Step{Qt::Key_Right, {2025, 1, 8}}}) {
        QTest::keyClick(&h, step.key);
        EXPECT_EQ(h.currentDay(), step.day) << QTest::toString(step.key);
    }
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(h.selectedDay(), QDate(2025, 6, 14));

    const QImage img = h.grab().toImage();
    const QRectF cell = cellRect(h, QDate(2025, 1, 8));
    const QColor accent = color(Token::accent, schemeOf(&h));
    EXPECT_EQ(img.pixelColor(int(cell.left()) - 1, int(cell.center().y())), accent);
    const QRectF below = cellRect(h, QDate(2025, 1, 9));
    EXPECT_NE(img.pixelColor(int(below.left()) - 1, int(below.center().y())), accent);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&h);
    ASSERT_TRUE(access && access->focusChild());
    EXPECT_EQ(access->focusChild()->text(QAccessible::Name), HeatmapModel::tooltip(QDate(2025, 1, 8), std::nullopt, std::nullopt));

    QTest::keyClick(&h, Qt::Key_Return);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toDate(), QDate(2025, 1, 8));
    EXPECT_EQ(h.selectedDay(), QDate(2025, 1, 8));
    QTest::keyClick(&h, Qt::Key_Down);
    QTest::keyClick(&h, Qt::Key_Space);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(h.selectedDay(), QDate(2025, 1, 9));
}

// The current day outlives what the map shows of it: its totals gone (the library unplugged) and
// its event deleted leave it where it is, ringed and movable; another year takes it away.
TEST(HeatmapWidget, TheCurrentDayOutlivesItsTotalsAndEventsAndGoesWithItsYear)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->calendar().seedDayStats({{day(2025, 3, 10), DayStat(day(2025, 3, 10), 10, 0)}});
    model->calendar().seedEvents({{1, "Fair", day(2025, 3, 10), day(2025, 3, 12), "#3E63DD"}});
    Heatmap h(*model, 2025);
    h.resize(897, h.heightForWidth(897));
    h.setSelectedDay(QDate(2025, 3, 10));
    h.show();
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    h.clearFocus();
    h.setFocus(Qt::TabFocusReason);
    ASSERT_EQ(h.currentDay(), QDate(2025, 3, 10));

    model->calendar().seedDayStats({});
    model->calendar().seedEvents({});
    EXPECT_EQ(h.currentDay(), QDate(2025, 3, 10));
    QTest::keyClick(&h, Qt::Key_Down);
    EXPECT_EQ(h.currentDay(), QDate(2025, 3, 11));
    const QRectF cell = cellRect(h, QDate(2025, 3, 11));
    const QColor accent = color(Token::accent, schemeOf(&h));
    EXPECT_EQ(h.grab().toImage().pixelColor(int(cell.left()) - 1, int(cell.center().y())), accent);

    h.setYear(2026);
    EXPECT_FALSE(h.currentDay().has_value());
    EXPECT_FALSE(h.accessibleCurrentTile().has_value());
    h.repaint();
    h.clearFocus();
    h.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(h.currentDay().has_value());
    EXPECT_EQ(h.currentDay()->year(), 2026);
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
