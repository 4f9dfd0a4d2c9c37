#pragma once
// Dates: one time type for the whole core, plus the few fixed conversions the stores need.
// Local-time helpers follow TZ on every call. While TZ is unset they follow the system zone
// (/etc/localtime), which is looked at again when an operation starts (refreshZone) and at least
// once a minute, not on every conversion.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

using Date = std::chrono::system_clock::time_point;

// A source of "now", so stores and engines can be tested with a fixed or stepped time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override { return std::chrono::system_clock::now(); }
    static const SystemClock& shared();
};

// A clock that returns what the test sets.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start) : current_(start) {}
    Date now() const override { return current_; }
    void set(Date d) { current_ = d; }
    void advance(std::chrono::milliseconds by) { current_ += by; }

private:
    Date current_;
};

namespace dates {

// Marks the start of an operation that converts local times (a scan, an import, a re-organise, an
// index run, a screen's refresh): looks at the system zone again, so that a change of the zone
// since the last operation (the user travelled) is followed, while every conversion within the
// operation uses the same zone. Cheap (two stat calls); thread-safe.
void refreshZone();

// Seconds since 2001-01-01 00:00:00 UTC: the date form of every JSON file.
double toSecondsSince2001(Date d);
Date fromSecondsSince2001(double seconds);

Date fromUnixSeconds(double seconds);
double toUnixSeconds(Date d);
std::int64_t toUnixMillisFloor(Date d);
// Nanoseconds since 1970, as file times are compared.
std::int64_t toUnixNanos(Date d);
Date fromUnixMillis(std::int64_t ms);

// "yyyy-MM-dd HH:mm:ss.SSS" in UTC with milliseconds floored (also before 1970): the database form.
std::string toUtcMillisText(Date d);
std::optional<Date> fromUtcMillisText(std::string_view text);

// Calendar fields of a moment in the current local time zone.
struct LocalFields {
    std::int64_t year = 0;
    int month = 1;   // 1...12
    int day = 1;     // 1...31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0; // 0 = Sunday
};
LocalFields localFields(Date d);

// Seconds east of UTC that local time is at the moment t (in the zone in force); dst, when
// given, tells whether that is summer time.
std::int32_t utcOffsetSeconds(std::int64_t unixSeconds, bool* dst = nullptr);
// What identifies the zone in force: its name (TZ, else the system zone's file) and a number that
// changes whenever refreshZone finds the system zone changed.
std::string zoneKey();

// Midnight local time of the day that holds d; where midnight does not exist, the first valid instant.
Date startOfLocalDay(Date d);

// The local start of the day year-month-day. Out-of-range fields are rejected, never normalised.
std::optional<Date> localStartOfDay(std::int64_t year, std::int64_t month, std::int64_t day);

// year-month-day at hh:mm:ss local time; out-of-range fields are rejected (month 1-12, day within
// the month, year 1-9999, hour 0-23, minute 0-59, second 0-59). A leap second (second 60) is
// rejected too: the system clock does not count it, and normalising it would move the moment into
// the next minute, or the next day at midnight.
std::optional<Date> localDateTime(std::int64_t year, std::int64_t month, std::int64_t day,
                                  int hour = 12, int minute = 0, int second = 0);

// Local wall-clock texts with ASCII digits and the Gregorian calendar, whatever the locale:
// "yyyy-MM-dd HH:mm:ss" and "HH:mm:ss" (24-hour clock).
std::string localDateTimeText(Date d);
std::string localTimeText(Date d);

bool isValidCivilDate(std::int64_t year, std::int64_t month, std::int64_t day);
int daysInMonth(std::int64_t year, int month);

} // namespace dates
} // namespace vesk
