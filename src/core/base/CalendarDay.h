#pragma once
// Calendar days. A capture day and an event's first and last day are dates of the calendar, the
// same in every time zone: one is held as the instant of midnight UTC of its date, so it sorts,
// compares and stores like a time ("2026-06-12 00:00:00.000" in the database) and never names
// another date when the zone changes. Screens work in local days and convert at their edge.

#include "core/base/Date.h"

#include <cstdint>
#include <optional>

namespace vesk::dates {

// The day year-month-day; out-of-range fields are rejected (as for localDateTime), and so are
// dates a Date cannot hold.
std::optional<Date> calendarDay(std::int64_t year, std::int64_t month, std::int64_t day);
// The date that holds the moment in local time.
Date calendarDayOf(Date moment);
// The year, month, day and weekday of a calendar day (the time fields are 0).
LocalFields calendarDayFields(Date day);
// The local start of the day's date (its first valid instant where midnight does not exist).
Date localStartOfCalendarDay(Date day);
// The date of a day written by an earlier version as the local midnight of a zone unknown now:
// the date whose midnight UTC lies nearest, which is the right one for zones from UTC-11:59 to
// UTC+12:00. A calendar day stays itself.
Date nearestCalendarDay(Date written);
// The date of a day as stored by this version (midnight UTC of its date) or by an earlier one (a
// local midnight): an instant that is a local midnight of the zone this process runs in is that
// date, which also serves the zones east of UTC+12:00; any other takes nearestCalendarDay.
Date storedCalendarDay(Date written);

} // namespace vesk::dates
