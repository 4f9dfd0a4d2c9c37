#include "core/base/Date.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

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


// The zone conversions follow: TZ as it is now, and the generation of the system zone, which
// changes when refreshZone() finds the zone file changed.
std::string_view currentTzText() {
    const char* tz = std::getenv("TZ");
    return tz ? std::string_view(tz) : std::string_view("\0unset", 6); // "" is UTC, unset is /etc/localtime
}

std::uint64_t zoneGeneration();

// localtime_r does not re-read TZ or the zone file by itself, and tzset stats the zone file on
// every call: each thread calls it only when TZ or the zone's generation changed since it last did.
void ensureTz() {
    thread_local std::string seenTz("\0never", 6);
    thread_local std::uint64_t seenGeneration = 0;
    const std::uint64_t generation = zoneGeneration();
    const std::string_view tz = currentTzText();
    if (generation == seenGeneration && tz == seenTz) return;
    tzset();
    seenTz.assign(tz);
    seenGeneration = generation;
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

// What identifies the zone in force: TZ, and the zone file it names (the link /etc/localtime and
// the file it points to while TZ is unset), by identity and change time.
struct ZoneIdentity {
    std::string tz;
    struct stat link {};
    struct stat target {};
    bool operator==(const ZoneIdentity& o) const {
        const auto same = [](const struct stat& a, const struct stat& b) {
            return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
                   a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
                   a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
        };
        return tz == o.tz && same(link, o.link) && same(target, o.target);
    }
};

// The file glibc reads for the zone, or empty for UTC ("").
std::string zoneFilePath(std::string_view tz) {
    if (tz == std::string_view("\0unset", 6)) return "/etc/localtime";
    if (!tz.empty() && tz.front() == ':') tz.remove_prefix(1);
    if (tz.empty()) return {};
    if (tz.front() == '/') return std::string(tz);
    const char* dir = std::getenv("TZDIR");
    return std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + std::string(tz);
}

ZoneIdentity currentZoneIdentity() {
    ZoneIdentity id;
    id.tz.assign(currentTzText());
    const std::string file = zoneFilePath(id.tz);
    if (!file.empty()) {
        if (::lstat(file.c_str(), &id.link) != 0) id.link = {};
        if (::stat(file.c_str(), &id.target) != 0) id.target = {};
    }
    return id;
}

// Without a call to refreshZone, the zone is still looked at now and then, so that a process whose
// callers never mark their operations follows a change of the system zone all the same.
constexpr auto kZoneRecheck = std::chrono::seconds(60);

struct ZoneWatch {
    std::mutex mutex;
    ZoneIdentity identity;                  // guarded by mutex
    std::atomic<std::uint64_t> generation{1};
    std::atomic<std::int64_t> nextCheck{0}; // steady-clock nanoseconds
};

ZoneWatch& zoneWatch() {
    static ZoneWatch watch;
    return watch;
}

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint64_t zoneGeneration() {
    ZoneWatch& watch = zoneWatch();
    if (steadyNanos() >= watch.nextCheck.load(std::memory_order_relaxed)) refreshZone();
    return watch.generation.load(std::memory_order_acquire);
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

void refreshZone() {
    ZoneWatch& watch = zoneWatch();
    ZoneIdentity now = currentZoneIdentity();
    const std::lock_guard lock(watch.mutex);
    watch.nextCheck.store(steadyNanos() + std::chrono::nanoseconds(kZoneRecheck).count(), std::memory_order_relaxed);
    if (now == watch.identity) return;
    watch.identity = std::move(now);
    watch.generation.fetch_add(1, std::memory_order_release);
}

double toSecondsSince2001(Date d) { return secondsAfter(kReferenceUnixWholeSeconds, d); }

Date fromSecondsSince2001(double seconds) { return fromSecondsAfter(kReferenceUnixWholeSeconds, seconds); }

double toUnixSeconds(Date d) { return secondsAfter(0, d); }

Date fromUnixSeconds(double seconds) { return fromSecondsAfter(0, seconds); }

std::int64_t toUnixMillisFloor(Date d) {
    return std::chrono::floor<std::chrono::milliseconds>(d.time_since_epoch()).count();
}

std::int64_t toUnixNanos(Date d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d.time_since_epoch()).count();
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

std::int32_t utcOffsetSeconds(std::int64_t unixSeconds, bool* dst) {
    ensureTz();
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm tmv {};
    if (dst) *dst = false;
    if (!localtime_r(&t, &tmv)) return 0;
    if (dst) *dst = tmv.tm_isdst > 0;
    return static_cast<std::int32_t>(tmv.tm_gmtoff);
}

std::string zoneKey() {
    std::string key(currentTzText());
    key += '#';
    key += std::to_string(zoneGeneration());
    return key;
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

std::optional<Date> startOfLocalDayUncached(const LocalFields& f);

} // namespace

Date startOfLocalDay(Date d) {
    const LocalFields f = localFields(d);
    // Lists group many files by few days, and finding a day's start takes several zone look-ups
    // (each mktime stats the zone file): each thread remembers the last days it found, for as
    // long as the zone stays the same.
    struct Found {
        std::int64_t year;
        int month;
        int day;
        Date start;
    };
    thread_local std::vector<Found> found;
    thread_local std::string foundTz;
    thread_local std::uint64_t foundGeneration = 0;
    const std::uint64_t generation = zoneGeneration();
    const std::string_view tz = currentTzText();
    if (generation != foundGeneration || tz != foundTz) {
        found.clear();
        foundTz.assign(tz);
        foundGeneration = generation;
    }
    for (const Found& k : found)
        if (k.year == f.year && k.month == f.month && k.day == f.day) return k.start;
    const std::optional<Date> start = startOfLocalDayUncached(f);
    if (!start) return d;
    if (found.size() == 32) found.erase(found.begin());
    found.push_back({f.year, f.month, f.day, *start});
    return *start;
}

namespace {

// The first instant of the local day f lies in; none when the zone can't say.
std::optional<Date> startOfLocalDayUncached(const LocalFields& f) {
    // mktime with tm_isdst = -1 moves a non-existent midnight forward to the first valid instant.
    auto midnight = makeLocal(f.year, f.month, f.day, 0, 0, 0);
    if (!midnight) return std::nullopt;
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

} // namespace

std::optional<Date> localStartOfDay(std::int64_t year, std::int64_t month, std::int64_t day) {
    auto noon = localDateTime(year, month, day, 12, 0, 0);
    if (!noon) return std::nullopt;
    return startOfLocalDay(*noon);
}

namespace {

// mktime takes glibc's time-zone lock several times per call, so threads that convert many wall
// times (a scan's workers reading EXIF dates) queue on it. Each thread remembers spans of
// instants over which the UTC offset stays the same and converts wall times well inside one by
// arithmetic: there a wall time has exactly one instant, the one mktime gives. A span's edges are
// found by probing at growing strides and then halving the stride in which the offset changes.
struct OffsetSpan {
    std::int64_t from = 0;
    std::int64_t to = 0;
    long offset = 0;
};

constexpr std::int64_t kDaySeconds = 86400;
// How far a span reaches from the instant it was found for, at most.
constexpr std::int64_t kSearchSeconds = 400 * kDaySeconds;
// The widest stride between probes. An offset that changes stays changed for longer than this
// (the shortest suspensions of summer time last about a month), so no change hides between probes.
constexpr std::int64_t kMaxStrideSeconds = 8 * kDaySeconds;
// Wider than any change of offset, so no second instant of the same wall time lies in the span.
constexpr std::int64_t kMarginSeconds = 12 * 3600;
// Two spans a year for a zone with summer time: dates spread over a century stay remembered.
constexpr std::size_t kSpansPerThread = 256;

struct SpanCache {
    std::string zone;             // TZ as it was when the spans were found
    std::uint64_t generation = 0; // and the generation of the system zone
    bool fixedOffset = false;     // the zone never changes its offset: one span holds every instant
    std::vector<OffsetSpan> spans; // ordered by their first wall time (from + offset)

    // The span that holds wall time `wall` well inside, if one does.
    const OffsetSpan* find(std::int64_t wall) const {
        auto it = std::upper_bound(spans.begin(), spans.end(), wall, [](std::int64_t w, const OffsetSpan& s) {
            return w < s.from + s.offset + kMarginSeconds;
        });
        if (it == spans.begin()) return nullptr;
        --it;
        return wall - it->offset <= it->to - kMarginSeconds ? &*it : nullptr;
    }

    void add(const OffsetSpan& span) {
        if (spans.size() == kSpansPerThread) spans.clear();
        const auto at = std::upper_bound(spans.begin(), spans.end(), span, [](const OffsetSpan& a, const OffsetSpan& b) {
            return a.from + a.offset < b.from + b.offset;
        });
        spans.insert(at, span);
    }
};

std::optional<long> offsetAt(std::int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tmv {};
    if (!localtime_r(&tt, &tmv)) return std::nullopt;
    return tmv.tm_gmtoff;
}

// The last instant from t in direction step (+1 or -1), at most kSearchSeconds away and within
// what a Date holds, that still has offset.
std::optional<std::int64_t> edgeOfOffset(std::int64_t t, long offset, int step) {
    const std::int64_t limit = step > 0 ? std::min(kMaxSeconds, t + kSearchSeconds) : std::max(kMinSeconds, t - kSearchSeconds);
    std::int64_t inside = t;
    std::int64_t stride = kDaySeconds / 4;
    while (inside != limit) {
        stride = std::min(stride * 2, kMaxStrideSeconds);
        const std::int64_t probe = step > 0 ? std::min(limit, inside + stride) : std::max(limit, inside - stride);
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

// Whether a POSIX zone rule ("CET-1CEST,M3.5.0,M10.5.0/3", "<+03>-3", "UTC0") names a second,
// summer time after its standard name and offset; an empty rule has none.
bool ruleHasSummerTime(std::string_view rule) {
    std::size_t i = 0;
    if (i < rule.size() && rule[i] == '<') {
        i = rule.find('>');
        if (i == std::string_view::npos) return true;
        ++i;
    } else {
        while (i < rule.size() && std::isalpha(static_cast<unsigned char>(rule[i]))) ++i;
    }
    if (i < rule.size() && (rule[i] == '+' || rule[i] == '-')) ++i;
    while (i < rule.size() && (std::isdigit(static_cast<unsigned char>(rule[i])) || rule[i] == ':')) ++i;
    return i != rule.size();
}

// Whether the zone file holds a single offset and no changes (UTC, "Etc/GMT-3"). Read from the
// TZif header: no transitions, one local time type, no leap seconds, and no rule for later years
// in its footer.
bool zoneHasFixedOffset(std::string_view tz) {
    const std::string file = zoneFilePath(tz);
    if (file.empty()) return true; // TZ="" is UTC
    std::ifstream in(file, std::ios::binary);
    std::string bytes(64 * 1024, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    const auto count = [&bytes](std::size_t header, int i) -> std::uint64_t {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + header + 20 + 4 * i;
        return (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 8) | p[3];
    };
    // Counts: isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt.
    const auto single = [&count](std::size_t header) {
        return count(header, 2) == 0 && count(header, 3) == 0 && count(header, 4) == 1;
    };
    if (bytes.size() < 44 || bytes.compare(0, 4, "TZif") != 0 || !single(0)) return false;
    if (bytes[4] == '\0') return true; // version 1: no second part, no footer
    const std::size_t second = 44 + count(0, 3) * 5 + count(0, 4) * 6 + count(0, 5) + count(0, 2) * 8 +
                               count(0, 1) + count(0, 0);
    if (bytes.size() < second + 44 || bytes.compare(second, 4, "TZif") != 0 || !single(second)) return false;
    const std::size_t footer = second + 44 + count(second, 3) * 9 + count(second, 4) * 6 + count(second, 5) +
                               count(second, 2) * 12 + count(second, 1) + count(second, 0);
    if (bytes.size() <= footer || bytes[footer] != '\n') return false;
    const auto end = bytes.find('\n', footer + 1);
    if (end == std::string::npos) return false;
    const std::string_view rule = std::string_view(bytes).substr(footer + 1, end - footer - 1);
    return !ruleHasSummerTime(rule);
}

} // namespace

std::optional<Date> localDateTime(std::int64_t year, std::int64_t month, std::int64_t day, int hour,
                                  int minute, int second) {
    if (!isValidCivilDate(year, month, day)) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    thread_local SpanCache cache;
    const std::uint64_t generation = zoneGeneration();
    const std::string_view zone = currentTzText();
    if (cache.generation != generation || cache.zone != zone) {
        cache.zone.assign(zone);
        cache.generation = generation;
        cache.fixedOffset = zoneHasFixedOffset(zone);
        cache.spans.clear();
    }
    const std::int64_t wall = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                              hour * 3600 + minute * 60 + second;
    if (const OffsetSpan* span = cache.find(wall)) return fromUnixMillis((wall - span->offset) * 1000);
    const auto result = makeLocal(year, static_cast<int>(month), static_cast<int>(day), hour, minute, second);
    if (!result) return result;
    const std::int64_t t = toUnixMillisFloor(*result) / 1000;
    const auto offset = offsetAt(t);
    // Zones that count leap seconds break wall = instant + offset; they always take the slow way.
    if (!offset || wall - *offset != t) return result;
    // The span never reaches beyond what a Date holds, so no wall time converted in it wraps around.
    const auto from = cache.fixedOffset ? std::optional(kMinSeconds) : edgeOfOffset(t, *offset, -1);
    const auto to = cache.fixedOffset ? std::optional(kMaxSeconds) : edgeOfOffset(t, *offset, +1);
    if (from && to) cache.add(OffsetSpan{*from, *to, *offset});
    return result;
}

} // namespace dates
} // namespace vesk
