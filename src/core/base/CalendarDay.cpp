/*
 * Holds a calendar day as a Date at UTC midnight: the days since 1970 times 86,400,000
 * milliseconds. The functions build such days from a date or from a local moment, read their
 * fields back, and map them to local midnight.
 */
#include "core/base/CalendarDay.h"

#include <chrono>
#include <ctime>

namespace vesk::dates {
namespace {

constexpr std::int64_t kDayMillis = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysSinceEpoch(std::int64_t year, int month, int day) {
    return std::chrono::sys_days(std::chrono::year(static_cast<int>(year)) / month / day).time_since_epoch().count();
}

} // namespace

std::optional<Date> calendarDay(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (!isValidCivilDate(year, month, day)) return std::nullopt;
    const std::int64_t days = daysSinceEpoch(year, static_cast<int>(month), static_cast<int>(day));
    // A Date counts nanoseconds in 64 bits (about 1678 to 2262).
    constexpr std::int64_t kLimitDays = std::chrono::floor<std::chrono::days>(Date::max().time_since_epoch()).count();
    // The check is symmetric and refuses any day whose midnight a Date could not represent.
    if (days >= kLimitDays || days <= -kLimitDays) return std::nullopt;
    return fromUnixMillis(days * kDayMillis);
}

Date calendarDayOf(Date moment) {
    const LocalFields f = localFields(moment);
    // Uses the moment's local date but UTC midnight, so a moment late in the local evening keeps
    // its local day whatever the zone offset.
    return fromUnixMillis(daysSinceEpoch(f.year, f.month, f.day) * kDayMillis);
}

LocalFields calendarDayFields(Date day) {
    const std::int64_t days = std::chrono::floor<std::chrono::days>(day.time_since_epoch()).count();
    const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(days))};
    LocalFields f;
    f.year = static_cast<int>(date.year());
    f.month = static_cast<int>(static_cast<unsigned>(date.month()));
    f.day = static_cast<int>(static_cast<unsigned>(date.day()));
    // c_encoding counts Sunday as 0 through Saturday as 6.
    f.weekday = static_cast<int>(std::chrono::weekday(std::chrono::sys_days(std::chrono::days(days))).c_encoding());
    return f;
}

Date localStartOfCalendarDay(Date day) {
    const LocalFields f = calendarDayFields(day);
    // Falls back to the UTC-midnight value itself when localStartOfDay gives none.
    return localStartOfDay(f.year, f.month, f.day).value_or(day);
}

Date nearestCalendarDay(Date written) {
    using namespace std::chrono_literals;
    // Adding 12 hours before flooring rounds to the nearest UTC midnight. 22:00 UTC on the 4th
    // becomes the 5th, while 11:00 stays on the 4th.
    return fromUnixMillis(std::chrono::floor<std::chrono::days>(written.time_since_epoch() + 12h).count() * kDayMillis);
}

Date storedCalendarDay(Date written) {
    // A value equal to its startOfLocalDay is read by its local date; any other value is rounded
    // to the nearest UTC midnight.
    return startOfLocalDay(written) == written ? calendarDayOf(written) : nearestCalendarDay(written);
}

} // namespace vesk::dates
