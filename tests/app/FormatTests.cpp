// Figures of the screens: byte sizes, percentages, relative times and day labels.
#include "app/design/Format.h"

#include <QLocale>

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace std::chrono;

namespace {

// Every test first sets ICU's default locale to en_US, so the English texts expected below, such
// as plural forms and month names, do not vary with the machine.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    // Builds a local Date for the given wall-clock time, at noon unless an hour is given; the
    // dereference requires that localDateTime yields a value for these fixed dates.
    static Date at(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
    {
        return *dates::localDateTime(y, mo, d, h, mi, s);
    }
};

TEST_F(FormatTest, ByteSizesComeFromTheCoreFormatter)
{
    // Zero reads "Zero KB" rather than "0 bytes", single and plural bytes are spelled out below a
    // thousand, and larger sizes step by 1000: 3,000,000 is 3 MB and 1,200,000,000 is 1.2 GB.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"}, {3'000'000, "3 MB"},
        {1'200'000'000, "1.2 GB"}, {2'500'000'000, "2.5 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format::bytes(bytes), QString::fromUtf8(text)) << bytes;
}

TEST_F(FormatTest, PercentRoundsHalfAwayFromZeroAndNonFiniteIsZero)
{
    // 0.125 is 12.5% and rounds up to 13%, and 0.005 rounds up to 1%. NaN, both infinities and a
    // fraction as huge as 1e300 all give 0%.
    const std::pair<double, const char*> cases[] = {
        {0.125, "13%"}, {0.994, "99%"}, {0.005, "1%"}, {0.0, "0%"}, {1.0, "100%"},
        {std::nan(""), "0%"}, {INFINITY, "0%"}, {-INFINITY, "0%"}, {1e300, "0%"},
    };
    for (const auto& [fraction, text] : cases) EXPECT_EQ(format::percent(fraction), QString::fromUtf8(text)) << fraction;
}

TEST_F(FormatTest, CountsPlainAndGrouped)
{
    EXPECT_EQ(format::plain(12345), "12345");
    // The grouped count is compared with QLocale's own rendering instead of a fixed string, so the
    // check holds whatever separator the process locale groups with.
    EXPECT_EQ(format::grouped(12345), QLocale().toString(12345));
}

TEST_F(FormatTest, RelativeTimeUsesTheLargestCalendarUnitNumerically)
{
    const Date now = at(2026, 3, 10, 9, 0, 0);
    // Although 21 hours back crosses into the previous day, it is still given in hours. 1 March is
    // nine days back and reads as 1 week, 10 January reads as 2 months, and a later time reads "in
    // 3 hours".
    const std::pair<Date, const char*> cases[] = {
        {now - hours(21), "21 hours ago"},          // never "yesterday"
        {now - hours(24), "1 day ago"},
        {now - minutes(5), "5 minutes ago"},
        {now - seconds(30), "30 seconds ago"},
        {at(2026, 3, 1, 9), "1 week ago"},
        {at(2026, 1, 10, 9), "2 months ago"},
        {at(2024, 3, 10, 9), "2 years ago"},
        {now + hours(3), "in 3 hours"},
    };
    for (const auto& [from, text] : cases) EXPECT_EQ(format::relativeTime(from, now), QString::fromUtf8(text)) << text;
}

TEST_F(FormatTest, DayLabelsAroundMidnight)
{
    // One second after midnight, that same midnight is already today, and 23:59:59 of the evening
    // before is yesterday; two days back is named by its weekday.
    const Date justAfterMidnight = at(2026, 3, 10, 0, 0, 1);
    EXPECT_EQ(DateText::dayLabel(at(2026, 3, 10, 0, 0, 0), justAfterMidnight), "Today, March 10, 2026");
    EXPECT_EQ(DateText::dayLabel(at(2026, 3, 9, 23, 59, 59), justAfterMidnight), "Yesterday, March 9, 2026");
    EXPECT_EQ(DateText::dayLabel(at(2026, 3, 8, 0, 0, 0), justAfterMidnight), "Sunday, March 8, 2026");
    // At the day's last second its own midnight is still today, and the previous midnight is still
    // yesterday.
    const Date lastSecond = at(2026, 3, 10, 23, 59, 59);
    EXPECT_EQ(DateText::dayLabel(at(2026, 3, 10, 0, 0, 0), lastSecond), "Today, March 10, 2026");
    EXPECT_EQ(DateText::dayLabel(at(2026, 3, 9, 0, 0, 0), lastSecond), "Yesterday, March 9, 2026");
    // Across a year boundary.
    EXPECT_EQ(DateText::dayLabel(at(2025, 12, 31), at(2026, 1, 1, 0, 30)), "Yesterday, December 31, 2025");
}

TEST_F(FormatTest, MediumDates)
{
    EXPECT_EQ(DateText::mediumDate(at(2026, 3, 4)), "Mar 4, 2026");
    // Only the date prefix and the "9:41" digits are checked, so the separator and any AM or PM
    // marker may vary.
    EXPECT_TRUE(DateText::mediumDateTime(at(2026, 3, 4, 9, 41)).startsWith("Mar 4, 2026"));
    EXPECT_TRUE(DateText::mediumDateTime(at(2026, 3, 4, 9, 41)).contains("9:41"));
}

} // namespace
} // namespace VESK_UNITY_ID
