// The rows of the import database: shot-count default, file paths and event day spans.
#include "core/records/ImportRecords.h"
#include "core/base/CalendarDay.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(DayStats, ShotCountDefaultsToFileCount) {
    const Date day = dates::fromUnixMillis(0);
    EXPECT_EQ(DayStat(day, 12, 300).shotCount, 12);
    EXPECT_EQ(DayStat(day, 12, 300, 7).shotCount, 7);
}

TEST(IndexedFiles, UrlIsTheRootWithThePathAppended) {
    IndexedFile f{"/Volumes/Photo/Library", "2026/06-June/12/Sony_A7C/DSC01234.ARW", Date{}, 1};
    EXPECT_EQ(f.url(), std::filesystem::path("/Volumes/Photo/Library/2026/06-June/12/Sony_A7C/DSC01234.ARW"));
    // A leading "/" never replaces the root.
    EXPECT_EQ(IndexedFile::urlOf("/L", "/a/b.jpg"), std::filesystem::path("/L/a/b.jpg"));
}

// An event's days are calendar days: it covers every moment whose local date lies in its span,
// in whatever zone the moment is read.
TEST(LibraryEvents, CoversTheLocalDatesOfItsDays) {
    const LibraryEvent trip{1, "Trip", *dates::calendarDay(2026, 6, 10), *dates::calendarDay(2026, 6, 12), "#336699"};
    const LibraryEvent backwards{2, "Backwards", trip.endDate, trip.startDate, "#336699"};
    for (const char* zone : {"America/New_York", "Pacific/Tongatapu"}) {
        test::ScopedTimeZone tz(zone);
        auto at = [](int day, int hour, int minute = 0, int second = 0) {
            return *dates::localDateTime(2026, 6, day, hour, minute, second);
        };
        struct Case { Date moment; bool covered; };
        const Case cases[] = {
            {at(9, 23, 59, 59), false}, {at(10, 0), true}, {at(10, 17), true}, {at(11, 12), true},
            {at(12, 8), true},          {at(12, 23, 59, 59), true}, {at(13, 0), false},
        };
        for (const auto& c : cases)
            EXPECT_EQ(trip.covers(c.moment), c.covered) << zone << " " << dates::toUtcMillisText(c.moment);
        for (int day = 9; day <= 13; ++day) EXPECT_FALSE(backwards.covers(at(day, 12))) << day;
    }
}
