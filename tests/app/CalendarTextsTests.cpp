// The calendar screen's texts and grid figures, by table.
#include "app/screens/calendar/CalendarTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace VESK_UNITY_ID {
namespace {

// Builds the local start of the given day; the result is dereferenced directly, so only dates that
// exist on the calendar belong here.
Date day(int y, int m, int d) { return *dates::localStartOfDay(y, m, d); }

TEST(CalendarTexts, YearAndDaySummaries)
{
    // The item count is grouped by thousands while the year is not, and the noun stays "items"
    // even for a count of one.
    EXPECT_EQ(CalendarTexts::yearSummary(1234, 2026), "1,234 items captured in 2026");
    EXPECT_EQ(CalendarTexts::yearSummary(1, 12026), "1 items captured in 12026") << "never grouped, never singular";
    EXPECT_EQ(CalendarTexts::yearSummary(0, -44), "0 items captured in -44");
    // A zero size reads "Zero KB", the day's count is never grouped (12345), and sizes step by
    // 1000: 1,100,000,000 bytes reads "1.1 GB".
    EXPECT_EQ(CalendarTexts::daySummary(1, 0), QStringLiteral("1 items \u00B7 Zero KB"));
    EXPECT_EQ(CalendarTexts::daySummary(0, 0), QStringLiteral("0 items \u00B7 Zero KB"));
    EXPECT_EQ(CalendarTexts::daySummary(2, 2048), QStringLiteral("2 items \u00B7 2 KB"));
    EXPECT_EQ(CalendarTexts::daySummary(12345, 1100000000), QStringLiteral("12345 items \u00B7 1.1 GB"));
    // Full weekday and month names, with the day number unpadded.
    EXPECT_EQ(CalendarTexts::dayTitle(QDate(2025, 6, 14)), "Saturday, June 14, 2025");
}

TEST(CalendarTexts, ErrorSentences)
{
    using Kind = CalendarModel::Error::Kind;
    // Kinds that carry a detail append it after a colon. An empty detail for dayNotRead becomes
    // "unknown error", and indexRunFailed shows its detail alone, with no prefix.
    const std::pair<CalendarModel::Error, QString> cases[] = {
        {{Kind::eventsWithoutDatabase, {}}, QStringLiteral("Events can\u2019t be saved: the import database is not open.")},
        {{Kind::refreshWithoutDatabase, {}}, QStringLiteral("Can\u2019t refresh: the import database is not open.")},
        {{Kind::libraryNotMounted, {}}, QStringLiteral("That library isn't mounted.")},
        {{Kind::noLibraryMounted, {}}, QStringLiteral("No libraries are mounted.")},
        {{Kind::eventNotSaved, "disk I/O error"}, QStringLiteral("Could not save the event: disk I/O error")},
        {{Kind::eventNotDeleted, "database is locked"}, QStringLiteral("Could not delete the event: database is locked")},
        {{Kind::eventsNotRead, "bad date"}, QStringLiteral("Could not read the events: bad date")},
        {{Kind::dayNotRead, "no such table: file"}, QStringLiteral("Can\u2019t read the day\u2019s media: no such table: file")},
        {{Kind::dayNotRead, {}}, QStringLiteral("Can\u2019t read the day\u2019s media: unknown error")},
        {{Kind::indexRunFailed, "Cannot read source: /lib"}, QStringLiteral("Cannot read source: /lib")},
    };
    // The expected text is streamed so a failing row names itself.
    for (const auto& [error, text] : cases) EXPECT_EQ(CalendarTexts::errorLine(error), text) << text.toStdString();
}

TEST(CalendarTexts, DateRanges)
{
    // Start and end on one day give one date, even at different hours. A span repeats the year on
    // both ends and joins them with a spaced en dash.
    struct Case {
        Date start, end;
        QString text;
    } cases[] = {
        {day(2025, 6, 14), day(2025, 6, 14), "Jun 14, 2025"},
        {day(2025, 6, 14) + std::chrono::hours(9), day(2025, 6, 14) + std::chrono::hours(23), "Jun 14, 2025"},
        {day(2025, 6, 14), day(2025, 6, 16), QStringLiteral("Jun 14, 2025 \u2013 Jun 16, 2025")},
        {day(2025, 12, 31), day(2026, 1, 1), QStringLiteral("Dec 31, 2025 \u2013 Jan 1, 2026")},
    };
    for (const auto& c : cases) EXPECT_EQ(CalendarTexts::dateRange(c.start, c.end), c.text);
}

TEST(CalendarTexts, Durations)
{
    // Rounds to the nearest whole second, half up (59.5 gives 1:00, 600.5 gives 10:01). Minutes
    // never roll into hours (3725 s is 62:05), and negative, NaN and infinite inputs all read
    // 0:00.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{59.4, "0:59"},   {59.5, "1:00"}, {0.4, "0:00"}, {3725, "62:05"}, {0, "0:00"},
                 {-3, "0:00"},     {std::numeric_limits<double>::quiet_NaN(), "0:00"},
                 {std::numeric_limits<double>::infinity(), "0:00"}, {600.5, "10:01"}};
    for (const auto& c : cases) EXPECT_EQ(CalendarTexts::durationLabel(c.seconds), c.text) << c.seconds;
}

TEST(CalendarTexts, GridColumnsCellsAndTiles)
{
    // The rows fit columns of at least 130 with 10 between them, and always at least one column.
    // For 858, seven columns would leave (858 - 60) / 7 = 114, so six give (858 - 50) / 6 =
    // 134.67. For 269, two columns would be 129.5, so one column of 269 is used. A tile is the
    // cell capped at 200.
    struct Case {
        double width;
        int columns;
        double cell, tile;
    } cases[] = {
        {130, 1, 130, 130}, {269, 1, 269, 200}, {270, 2, 130, 130}, {100, 1, 100, 100},
        {0, 1, 0, 0},       {858, 6, 134.66666666666666, 134.66666666666666}, {1400, 10, 131, 131},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalendarTexts::gridColumns(c.width), c.columns) << c.width;
        EXPECT_NEAR(CalendarTexts::gridCell(c.width), c.cell, 1e-9) << c.width;
        EXPECT_NEAR(CalendarTexts::gridTile(c.width), c.tile, 1e-9) << c.width;
    }
}

// Labels come back verbatim, markup included. An id no destination has falls back to "All
// Libraries", like no id at all.
TEST(CalendarTexts, LibraryLabelAndMenuTitles)
{
    AppConfig config;
    const Uuid a = Uuid::random(), b = Uuid::random();
    config.destinations = {Destination{a, "Tom & Jerry <b>", "/x", std::nullopt}, Destination{b, "B", "/y", std::nullopt}};
    EXPECT_EQ(CalendarTexts::libraryLabel(config, std::nullopt), "All Libraries");
    EXPECT_EQ(CalendarTexts::libraryLabel(config, a), "Tom & Jerry <b>");
    EXPECT_EQ(CalendarTexts::libraryLabel(config, Uuid::random()), "All Libraries");
    // Each ampersand is doubled so a menu shows it literally instead of taking it as a mnemonic
    // marker: "&&" becomes "&&&&".
    EXPECT_EQ(CalendarTexts::menuTitle("Tom & Jerry <b>"), "Tom && Jerry <b>");
    EXPECT_EQ(CalendarTexts::menuTitle("&&"), "&&&&");
}

TEST(CalendarTexts, TileTooltipsAndCaptionTime)
{
    EXPECT_EQ(CalendarTexts::tileTooltip(false), QStringLiteral("Open preview \u00B7 right-click to show in Files"));
    EXPECT_EQ(CalendarTexts::tileTooltip(true), QStringLiteral("Open preview \u00B7 right-click for Files (JPEG and RAW)"));
    // 12-hour clock with an unpadded hour and padded minutes: 15:04 reads "3:04 PM".
    EXPECT_EQ(CalendarTexts::captionTime(day(2025, 6, 14) + std::chrono::minutes(15 * 60 + 4)), "3:04 PM");
}

TEST(CalendarTexts, TileDescriptions)
{
    const Date afternoon = day(2025, 6, 14) + std::chrono::minutes(15 * 60 + 4);
    EXPECT_EQ(CalendarTexts::tileDescription(false, false, std::nullopt, std::nullopt), "photo");
    // A photo shows its time and never a duration: the 12.0 given here does not appear.
    EXPECT_EQ(CalendarTexts::tileDescription(false, true, afternoon, 12.0), "photo with RAW, 3:04 PM");
    // A video's 72.4 seconds round to 1:12.
    EXPECT_EQ(CalendarTexts::tileDescription(true, false, std::nullopt, 72.4), "video, 1:12");
    EXPECT_EQ(CalendarTexts::tileDescription(true, false, afternoon, std::nullopt), "video, 3:04 PM");
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk
