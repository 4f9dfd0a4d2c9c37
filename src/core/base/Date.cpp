#include "core/base/Date.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace vesk {

const SystemClock& SystemClock::shared() {
    static const SystemClock clock;
    return clock;
}

namespace dates {
namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian civil date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += (m <= 2);
}


void ensureTz() {
    // tzset is cheap, but localtime_r does not re-read TZ by itself; tests change TZ per process.
    tzset();
}

bool parseDigits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

} // namespace

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr std::int64_t kReferenceUnixWholeSeconds = 978307200;

// Seconds as a double with their whole and fractional parts converted apart, so that a value
// such as 0.1 comes back as 0.1 after a round trip through nanoseconds (adding the epoch offset
// in floating point first would cost about a tenth of a microsecond).
Date fromSecondsAfter(std::int64_t offsetSeconds, double seconds) {
    // A Date counts nanoseconds in 64 bits (about 1678 to 2262). A number beyond that, which any
    // JSON file may hold, saturates instead of wrapping around to a date in the other century.
    constexpr double kLimit = 9.2e9; // just inside the 64-bit nanosecond range
    if (std::isnan(seconds)) return Date{};
    if (seconds + static_cast<double>(offsetSeconds) >= kLimit) return Date::max();
    if (seconds + static_cast<double>(offsetSeconds) <= -kLimit) return Date::min();
    const double whole = std::trunc(seconds); // the fraction keeps the sign, so -0.1 stays -0.1
    const auto fraction = static_cast<std::int64_t>(std::llround((seconds - whole) * 1e9));
    const std::int64_t ns = (static_cast<std::int64_t>(whole) + offsetSeconds) * kNanosPerSecond + fraction;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(ns)));
}

double secondsAfter(std::int64_t offsetSeconds, Date d) {
    const std::int64_t sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(d.time_since_epoch()).count();
    std::int64_t ns = 0;
    if (__builtin_sub_overflow(sinceEpoch, offsetSeconds * kNanosPerSecond, &ns)) // only at Date::min()
        return static_cast<double>(sinceEpoch) / 1e9 - static_cast<double>(offsetSeconds);
    const std::int64_t whole = ns / kNanosPerSecond; // truncated: whole and fraction share the sign
    const std::int64_t fraction = ns % kNanosPerSecond;
    return static_cast<double>(whole) + static_cast<double>(fraction) / 1e9;
}

} // namespace

double toSecondsSince2001(Date d) { return secondsAfter(kReferenceUnixWholeSeconds, d); }

Date fromSecondsSince2001(double seconds) { return fromSecondsAfter(kReferenceUnixWholeSeconds, seconds); }

double toUnixSeconds(Date d) { return secondsAfter(0, d); }

Date fromUnixSeconds(double seconds) { return fromSecondsAfter(0, seconds); }

std::int64_t toUnixMillisFloor(Date d) {
    return std::chrono::floor<std::chrono::milliseconds>(d.time_since_epoch()).count();
}

Date fromUnixMillis(std::int64_t ms) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(ms)));
}

std::string toUtcMillisText(Date d) {
    const std::int64_t ms = toUnixMillisFloor(d);
    const std::int64_t days = floorDiv(ms, 86400000);
    std::int64_t rem = ms - days * 86400000;
    std::int64_t y;
    unsigned m, dd;
    civilFromDays(days, y, m, dd);
    const int hh = static_cast<int>(rem / 3600000);
    rem %= 3600000;
    const int mi = static_cast<int>(rem / 60000);
    rem %= 60000;
    const int ss = static_cast<int>(rem / 1000);
    const int mss = static_cast<int>(rem % 1000);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02d:%02d:%02d.%03d",
                  static_cast<long long>(y), m, dd, hh, mi, ss, mss);
    return buf;
}

std::optional<Date> fromUtcMillisText(std::string_view s) {
    // yyyy-MM-dd HH:mm:ss.SSS (exactly 23 characters)
    if (s.size() != 23 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' ||
        s[16] != ':' || s[19] != '.')
        return std::nullopt;
    int y, mo, d, h, mi, se, ms;
    if (!parseDigits(s, 0, 4, y) || !parseDigits(s, 5, 2, mo) || !parseDigits(s, 8, 2, d) ||
        !parseDigits(s, 11, 2, h) || !parseDigits(s, 14, 2, mi) || !parseDigits(s, 17, 2, se) ||
        !parseDigits(s, 20, 3, ms))
        return std::nullopt;
    if (!isValidCivilDate(y, mo, d) || h > 23 || mi > 59 || se > 59) return std::nullopt;
    const std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    const std::int64_t total = ((days * 24 + h) * 60 + mi) * 60000LL + se * 1000LL + ms;
    return fromUnixMillis(total);
}

int daysInMonth(std::int64_t year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

bool isValidCivilDate(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    return day <= daysInMonth(year, static_cast<int>(month));
}

LocalFields localFields(Date d) {
    ensureTz();
    const std::int64_t ms = toUnixMillisFloor(d);
    const time_t t = static_cast<time_t>(floorDiv(ms, 1000));
    struct tm tmv {};
    localtime_r(&t, &tmv);
    LocalFields f;
    f.year = static_cast<std::int64_t>(tmv.tm_year) + 1900;
    f.month = tmv.tm_mon + 1;
    f.day = tmv.tm_mday;
    f.hour = tmv.tm_hour;
    f.minute = tmv.tm_min;
    f.second = tmv.tm_sec;
    f.weekday = tmv.tm_wday;
    return f;
}

std::string localDateTimeText(Date d) {
    const LocalFields f = localFields(d);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(f.year), f.month,
                  f.day, f.hour, f.minute, f.second);
    return buffer;
}

std::string localTimeText(Date d) {
    const LocalFields f = localFields(d);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", f.hour, f.minute, f.second);
    return buffer;
}

namespace {

// A Date counts nanoseconds in 64 bits (about 1678 to 2262); whole seconds beyond would wrap around.
constexpr auto kMinSeconds = std::chrono::floor<std::chrono::seconds>(Date::min().time_since_epoch()).count() + 1;
constexpr auto kMaxSeconds = std::chrono::floor<std::chrono::seconds>(Date::max().time_since_epoch()).count();

std::optional<Date> makeLocal(std::int64_t year, int month, int day, int hour, int minute, int second) {
    ensureTz();
    struct tm tmv {};
    tmv.tm_year = static_cast<int>(year - 1900);
    tmv.tm_mon = month - 1;
    tmv.tm_mday = day;
    tmv.tm_hour = hour;
    tmv.tm_min = minute;
    tmv.tm_sec = second;
    tmv.tm_isdst = -1;
    errno = 0;
    const time_t t = mktime(&tmv);
    if (t == static_cast<time_t>(-1) && errno != 0) return std::nullopt;
    if (static_cast<std::int64_t>(t) < kMinSeconds || static_cast<std::int64_t>(t) > kMaxSeconds) return std::nullopt;
    return fromUnixMillis(static_cast<std::int64_t>(t) * 1000);
}

} // namespace

Date startOfLocalDay(Date d) {
    const LocalFields f = localFields(d);
    // mktime with tm_isdst = -1 moves a non-existent midnight forward to the first valid instant.
    auto midnight = makeLocal(f.year, f.month, f.day, 0, 0, 0);
    if (!midnight) return d;
    // Where the clock turned back over midnight (01:00 to 00:00), midnight comes twice and mktime may
    // give the second; the day starts at the first.
    const auto sameDay = [&f](const LocalFields& o) { return o.year == f.year && o.month == f.month && o.day == f.day; };
    if (sameDay(localFields(*midnight - std::chrono::seconds(1)))) {
        for (int minutes = 180; minutes >= 15; minutes -= 15) {
            const Date earlier = *midnight - std::chrono::minutes(minutes);
            const LocalFields e = localFields(earlier);
            if (sameDay(e) && e.hour == 0 && e.minute == 0 && e.second == 0) return earlier;
        }
    }
    // Where mktime resolved a gap by stepping backwards into the previous day, step to the day's start.
    if (localFields(*midnight).day != f.day) {
        for (int minutes = 15; minutes <= 180; minutes += 15) {
            auto probe = makeLocal(f.year, f.month, f.day, 0, minutes, 0);
            if (probe && localFields(*probe).day == f.day) return *probe;
        }
    }
    return *midnight;
}

std::optional<Date> localStartOfDay(std::int64_t year, std::int64_t month, std::int64_t day) {
    auto noon = localDateTime(year, month, day, 12, 0, 0);
    if (!noon) return std::nullopt;
    return startOfLocalDay(*noon);
}

namespace {

// mktime takes glibc's time-zone lock several times per call, so threads that convert many wall
// times (a scan's workers reading EXIF dates) queue on it. Each thread remembers the span of
// instants around its last conversion over which the UTC offset stays the same (found by probing
// day by day, then to the second) and converts wall times well inside it by arithmetic: there a wall
// time has exactly one instant, the one mktime gives.
struct OffsetSpan {
    std::string zone; // TZ as it was when the span was found
    std::int64_t from = 0;
    std::int64_t to = 0;
    long offset = 0;
    bool valid = false;
};

constexpr std::int64_t kDaySeconds = 86400;
constexpr int kSearchDays = 400;
// Wider than any change of offset, so no second instant of the same wall time lies in the span.
constexpr std::int64_t kMarginSeconds = 12 * 3600;

std::optional<long> offsetAt(std::int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tmv {};
    if (!localtime_r(&tt, &tmv)) return std::nullopt;
    return tmv.tm_gmtoff;
}

// The last instant from t in direction step (+1 or -1) that still has offset, probing whole days
// (offset changes are never a day apart) and then halving the day in which it changes.
std::optional<std::int64_t> edgeOfOffset(std::int64_t t, long offset, int step) {
    std::int64_t inside = t;
    for (int day = 1; day <= kSearchDays; ++day) {
        const std::int64_t probe = t + step * day * kDaySeconds;
        const auto o = offsetAt(probe);
        if (!o) return std::nullopt;
        if (*o != offset) {
            std::int64_t outside = probe;
            while (std::abs(outside - inside) > 1) {
                const std::int64_t middle = inside + (outside - inside) / 2;
                const auto m = offsetAt(middle);
                if (!m) return std::nullopt;
                (*m == offset ? inside : outside) = middle;
            }
            return inside;
        }
        inside = probe;
    }
    return inside;
}

} // namespace

std::optional<Date> localDateTime(std::int64_t year, std::int64_t month, std::int64_t day, int hour,
                                  int minute, int second) {
    if (!isValidCivilDate(year, month, day)) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    thread_local OffsetSpan span;
    const char* tz = std::getenv("TZ");
    const std::string_view zone = tz ? std::string_view(tz) : std::string_view("\0unset", 6); // "" is UTC, unset is /etc/localtime
    const std::int64_t wall = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                              hour * 3600 + minute * 60 + second;
    if (span.valid && span.zone == zone) {
        const std::int64_t t = wall - span.offset;
        if (t >= span.from + kMarginSeconds && t <= span.to - kMarginSeconds) return fromUnixMillis(t * 1000);
    }
    const auto result = makeLocal(year, static_cast<int>(month), static_cast<int>(day), hour, minute, second);
    if (!result) return result;
    const std::int64_t t = toUnixMillisFloor(*result) / 1000;
    const auto offset = offsetAt(t);
    // Zones that count leap seconds break wall = instant + offset; they always take the slow way.
    if (!offset || wall - *offset != t) return result;
    const auto from = edgeOfOffset(t, *offset, -1);
    const auto to = edgeOfOffset(t, *offset, +1);
    // The span never reaches beyond what a Date holds, so no wall time converted in it wraps around.
    if (from && to)
        span = OffsetSpan{std::string(zone), std::max<std::int64_t>(*from, kMinSeconds),
                          std::min<std::int64_t>(*to, kMaxSeconds), *offset, true};
    return result;
}

} // namespace dates
} // namespace vesk
