// The heat map's pure parts: event colours, week columns, levels, cell geometry, tooltips, the
// day map (including a day whose midnight does not exist) and hit-testing.
#include "app/design/HexColor.h"
#include "app/screens/calendar/HeatmapModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vesk {
namespace VESK_UNITY_ID {
namespace {

// The start of the local day for a calendar date; the stat and event maps in these tests are keyed
// by such Dates.
Date day(int y, int m, int d) { return *dates::localStartOfDay(y, m, d); }

TEST(HexColor, ReadsTheLastSixDigitsOfAHexNumberAndNothingElse)
{
    // Expected red, green and blue for one hex text; alpha is checked separately to be fully
    // opaque.
    struct Case {
        const char* text;
        int r, g, b;
    };
    // As these cases show, leading '#' characters and an "0x" prefix are skipped and hex digits
    // are read up to the first other character. The low 24 bits give the colour, so "#FFF" is
    // 0x000FFF and eight digits lose their top two. A leading space stops parsing at once and
    // gives black.
    const Case cases[] = {
        {"##E5484D#", 0xE5, 0x48, 0x4D},
        {"#E5484D", 0xE5, 0x48, 0x4D},
        {"#FFF", 0, 0x0F, 0xFF},         // not expanded
        {"#E5484D80", 0x48, 0x4D, 0x80}, // eight digits count by their last six
        {"12zz", 0, 0, 0x12},             // digits up to the first non-digit
        {"0x3E63DD", 0x3E, 0x63, 0xDD},
        {"", 0, 0, 0},
        {"zz", 0, 0, 0},
        {" #abc", 0, 0, 0},
        {"#FFFFFFFFFFFFFFFFF", 255, 255, 255}, // 17 digits overflow to all bits set
    };
    for (const auto& c : cases) {
        const QColor color = colorFromHex(c.text);
        EXPECT_EQ(color, QColor(c.r, c.g, c.b)) << '"' << c.text << '"';
        EXPECT_EQ(color.alpha(), 255) << c.text;
    }
}

TEST(HeatmapModel, WeeksRunSundayToSaturdayAndCoverTheYear)
{
    // 2023 begins on a Sunday, so its 53 columns start with 1 January and end with 31 December,
    // both in row 0.
    const auto y2023 = HeatmapModel::weeks(2023); // begins and ends on a Sunday
    ASSERT_EQ(y2023.size(), 53u);
    EXPECT_EQ(y2023.front()[0], QDate(2023, 1, 1));
    EXPECT_EQ(y2023.back()[0], QDate(2023, 12, 31));
    // 2028 starts on a Saturday: 1 January is row 6 of the first column, whose Sunday is 26
    // December 2027, and covering the leap year then takes 54 columns.
    const auto y2028 = HeatmapModel::weeks(2028); // leap year beginning on a Saturday
    ASSERT_EQ(y2028.size(), 54u);
    EXPECT_EQ(y2028.front()[6], QDate(2028, 1, 1));
    EXPECT_EQ(y2028.front()[0], QDate(2027, 12, 26));
    // Row i is the weekday counted from Sunday as 0; QDate numbers Monday 1 to Sunday 7, and 7 % 7
    // gives 0.
    for (const auto& w : y2028)
        for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(w[i].dayOfWeek() % 7, static_cast<int>(i));
}

TEST(HeatmapModel, GeometryAndLevels)
{
    // 897 equals 53 cells of 13 plus 52 gaps of 4, and the expected 115 equals 7 cells of 13 plus
    // 6 such gaps.
    EXPECT_DOUBLE_EQ(HeatmapModel::cellEdge(897, 53), 13);
    EXPECT_EQ(HeatmapModel::heightFor(13), 115);
    // A width too narrow for the columns still yields cells of 6, and zero columns hand back the
    // whole width.
    EXPECT_DOUBLE_EQ(HeatmapModel::cellEdge(100, 53), 6);
    EXPECT_DOUBLE_EQ(HeatmapModel::cellEdge(100, 0), 100);

    // Against a maximum of 100: above 66 is level 4, 34 to 66 is 3, 11 to 33 is 2, 1 to 10 is 1,
    // and zero or negative counts are 0.
    const std::pair<int, int> levels[] = {{67, 4}, {66, 3}, {34, 3}, {33, 2}, {11, 2}, {10, 1}, {1, 1}, {0, 0}, {-3, 0}};
    for (auto [shots, level] : levels) EXPECT_EQ(HeatmapModel::level(shots, 100), level) << shots;
    EXPECT_EQ(HeatmapModel::level(1, 1), 4);

    std::map<Date, DayStat> stats{{day(2025, 3, 1), DayStat(day(2025, 3, 1), 1, 0)},
                                  {day(2024, 3, 1), DayStat(day(2024, 3, 1), 500, 0)}};
    // maxCount looks only at the given year's days, so 2024's 500 does not scale 2025; a year with
    // no stats gives 1.
    EXPECT_EQ(HeatmapModel::maxCount(2025, stats), 1) << "other years and single shots do not scale";
    EXPECT_EQ(HeatmapModel::maxCount(2024, stats), 500);
    EXPECT_EQ(HeatmapModel::maxCount(2030, {}), 1);
}

TEST(HeatmapModel, DayMapTakesTheFirstCoveringEventAndTooltipsSayWhy)
{
    const std::map<Date, DayStat> stats{{day(2025, 6, 14), DayStat(day(2025, 6, 14), 1, 10)},
                                        {day(2025, 6, 20), DayStat(day(2025, 6, 20), 0, 0)},
                                        {day(2025, 6, 21), DayStat(day(2025, 6, 21), 100, 0)}};
    // The first event covers 13 to 20 June; the second lies inside it on 14 June but comes later
    // in the list, so 14 June takes the first event.
    const std::vector<LibraryEvent> events{{7, "Goa trip", day(2025, 6, 13), day(2025, 6, 20), "#E5484D"},
                                           {3, "Later", day(2025, 6, 14), day(2025, 6, 14), "#3E63DD"}};
    HeatmapModel m;
    m.rebuild(2025, stats, events);

    const auto* d14 = m.day(QDate(2025, 6, 14));
    ASSERT_TRUE(d14);
    EXPECT_EQ(d14->level, 1);
    ASSERT_TRUE(d14->event);
    EXPECT_EQ(d14->event->name, "Goa trip");
    // 21 June's 100 shots set the year's maximum, so 1 shot is level 1; the tooltip gives the
    // count as "1 items" and adds the event's name after a middle dot.
    EXPECT_EQ(HeatmapModel::tooltip(QDate(2025, 6, 14), d14->stat, d14->event), "Jun 14, 2025: 1 items · Goa trip");

    const auto* d20 = m.day(QDate(2025, 6, 20));
    ASSERT_TRUE(d20 && d20->event);
    // 20 June has a stat with zero totals: the event covers it, yet it has level 0 and counts as
    // having no media.
    EXPECT_FALSE(d20->hasMedia()) << "a zero total is no media";
    EXPECT_EQ(d20->level, 0);
    EXPECT_EQ(m.day(QDate(2025, 6, 21))->level, 4);

    const auto* d1 = m.day(QDate(2025, 1, 1));
    ASSERT_TRUE(d1);
    EXPECT_EQ(HeatmapModel::tooltip(QDate(2025, 1, 1), d1->stat, d1->event), "Jan 1, 2025: no media");
    // Days from the neighbouring years fill the edge columns, but day() returns nothing for them.
    EXPECT_FALSE(m.day(QDate(2024, 12, 31))) << "neighbour-year days carry no data";
}

TEST(HeatmapModel, HitTestFindsCellsAndIgnoresGapsAndNeighbourYears)
{
    HeatmapModel m;
    m.rebuild(2028, {}, {});
    // pitch is one cell plus one gap; offsets of 2 and 12 lie inside a 13-wide cell.
    const double cell = 13, pitch = cell + HeatmapModel::gap;
    // Column 0, row 6 is Saturday 1 January 2028, and column 1, row 0 is Sunday 2 January.
    EXPECT_EQ(m.hit({pitch * 0 + 2, pitch * 6 + 2}, cell), QDate(2028, 1, 1));
    EXPECT_EQ(m.hit({pitch * 1 + 12, pitch * 0 + 12}, cell), QDate(2028, 1, 2));
    EXPECT_FALSE(m.hit({pitch * 0 + 2, pitch * 0 + 2}, cell)) << "2027-12-26 belongs to the previous year";
    // x = cell+1 falls in the gap after column 0, column 60 lies beyond the year's 54 columns, and
    // negative x is outside the map.
    EXPECT_FALSE(m.hit({cell + 1, 2}, cell)) << "gap between columns";
    EXPECT_FALSE(m.hit({pitch * 60, 2}, cell));
    EXPECT_FALSE(m.hit({-1, 2}, cell));
}

TEST(HeatmapModel, AStatOnADayWithoutAMidnightIsFound)
{
    // TZ is saved, set to America/Santiago and restored before the single expectation runs, so a
    // failing check cannot leave the process in that zone.
    const char* old = std::getenv("TZ");
    const std::string previous = old ? old : "";
    ::setenv("TZ", "America/Santiago", 1);
    ::tzset();
    // Clocks jump from 00:00 to 01:00 on 2024-09-08 there.
    const Date key = dates::startOfLocalDay(*dates::localStartOfDay(2024, 9, 8) + std::chrono::hours(12));
    HeatmapModel m;
    m.rebuild(2024, {{key, DayStat(key, 5, 0)}}, {});
    const auto* d = m.day(QDate(2024, 9, 8));
    const bool found = d && d->stat && d->stat->shotCount == 5;
    if (old) ::setenv("TZ", previous.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    EXPECT_TRUE(found);
}

TEST(HeatmapModel, YearsADateCannotHoldShowNoDays)
{
    HeatmapModel m;
    // For year -400000 the model holds no days, so both day() and hit() come back empty.
    m.rebuild(-400000, {}, {});
    EXPECT_FALSE(m.day(QDate(-400000, 6, 1)));
    EXPECT_FALSE(m.hit({2, 2}, 13));
}

TEST(HeatmapModel, ARefreshNamesOnlyTheDaysWhoseCellChanged)
{
    // Builds a 2025 day's map entry with the given shot count.
    const auto stat = [](int m, int d, std::int64_t shots) { return std::pair{day(2025, m, d), DayStat(day(2025, m, d), shots, 0)}; };
    const std::map<Date, DayStat> base{stat(3, 1, 100), stat(3, 2, 50), stat(3, 3, 20)};
    const LibraryEvent trip{1, "Trip", day(2025, 4, 1), day(2025, 4, 2), "#E5484D"};
    struct Case {
        const char* what;
        std::map<Date, DayStat> stats;
        std::vector<LibraryEvent> events;
        std::vector<QDate> changed;
    };
    // Each case refreshes a model built on base and must name exactly the changed dates. 50 → 60
    // stays at level 3 but is still reported, 1000 becomes the new maximum and relevels every day,
    // and a 2024 total changes nothing in 2025.
    const Case cases[] = {
        {"the same totals", base, {}, {}},
        {"one total within its level", {stat(3, 1, 100), stat(3, 2, 60), stat(3, 3, 20)}, {}, {QDate(2025, 3, 2)}},
        {"an event over two days", base, {trip}, {QDate(2025, 4, 1), QDate(2025, 4, 2)}},
        {"a new busiest day rescales the others", {stat(3, 1, 100), stat(3, 2, 50), stat(3, 3, 20), stat(3, 9, 1000)}, {},
         {QDate(2025, 3, 1), QDate(2025, 3, 2), QDate(2025, 3, 3), QDate(2025, 3, 9)}},
        {"another year's total", {stat(3, 1, 100), stat(3, 2, 50), stat(3, 3, 20),
                                  {day(2024, 3, 1), DayStat(day(2024, 3, 1), 9, 0)}},
         {}, {}},
    };
    for (const auto& c : cases) {
        HeatmapModel m;
        m.rebuild(2025, base, {});
        EXPECT_EQ(m.refresh(c.stats, c.events), c.changed) << c.what;
        HeatmapModel fresh;
        fresh.rebuild(2025, c.stats, c.events);
        // After refresh every 2025 day must equal the one in a model rebuilt from scratch on the
        // same input, so refresh and rebuild stay in agreement.
        for (QDate d(2025, 1, 1); d.year() == 2025; d = d.addDays(1)) ASSERT_EQ(*m.day(d), *fresh.day(d)) << c.what;
    }
}


} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk
