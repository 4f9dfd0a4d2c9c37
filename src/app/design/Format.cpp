/*
 * Turns counts, fractions and instants into display text, using Qt's locale for grouping and ICU
 * for dates and relative times. Each date path converts the instant to ICU milliseconds with
 * toUDate, formats it in the zone from localZone, and copies the UTF-16 result back with fromIcu.
 * Skeleton formats reuse one cached formatter per skeleton and locale behind a mutex, while style
 * formats and relative times build their ICU objects on each call. An ICU failure gives an empty
 * string.
 */
#include "app/design/Format.h"

#include "core/base/FileSize.h"

#include <QLocale>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <memory>

namespace vesk {
namespace {

QString fromIcu(const icu::UnicodeString& text)
{
    // ICU text is UTF-16 units, so the buffer converts without transcoding, taking exactly
    // length() units.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

UDate toUDate(Date d)
{
    // UDate counts milliseconds since the epoch; duration_cast drops any finer part of d.
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count());
}

// ICU's zone is taken from TZ once per process; make it match the zone the core reads now.
icu::TimeZone* localZone()
{
    // Each call returns a new zone object, which the caller takes over through adoptTimeZone or
    // createInstance.
    return icu::TimeZone::detectHostTimeZone();
}

// Pattern generators and formatters are costly to make (a day header each), so one formatter per
// skeleton and locale is kept; formatting with it is serialised.
QString formatWithSkeleton(Date d, const char* skeleton)
{
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::SimpleDateFormat>> formatters;
    const icu::Locale locale = icu::Locale::getDefault();
    std::lock_guard lock(mutex);
    // The key pairs the skeleton with the locale name, so a change of default locale builds a new
    // formatter rather than reusing one in the old language.
    auto& formatter = formatters[{skeleton, locale.getName()}];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        // On failure the entry stays null in the map, so the next call tries to build it again.
        if (U_FAILURE(status)) return {};
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        if (U_FAILURE(status)) return {};
        auto made = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status)) return {};
        formatter = std::move(made);
    }
    // The zone is set again on every call, so a host zone change shows without rebuilding the
    // formatter; this stays under the lock because the formatter is shared.
    formatter->adoptTimeZone(localZone());
    icu::UnicodeString out;
    formatter->format(toUDate(d), out);
    return fromIcu(out);
}

QString formatWithStyles(Date d, icu::DateFormat::EStyle date, icu::DateFormat::EStyle time)
{
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(date, time, icu::Locale::getDefault()));
    if (!formatter) return {};
    formatter->adoptTimeZone(localZone());
    icu::UnicodeString out;
    formatter->format(toUDate(d), out);
    return fromIcu(out);
}

} // namespace

namespace format {

QString bytes(std::int64_t count) { return QString::fromStdString(formatFileSize(count)); }

QString grouped(std::int64_t count) { return QLocale().toString(static_cast<qlonglong>(count)); }

QString plain(std::int64_t count) { return QString::number(static_cast<qlonglong>(count)); }

QString percent(double fraction)
{
    const double scaled = fraction * 100.0;
    // Infinite, NaN or huge values give 0%; otherwise 0.125 scales to 12.5, llround makes 13 and
    // the result is "13%", while -0.125 gives "-13%".
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e15) return QStringLiteral("0%");
    return QString::number(static_cast<qlonglong>(std::llround(scaled))) + QLatin1Char('%');
}

QString relativeTime(Date from, Date now)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(localZone(), status));
    if (U_FAILURE(status)) return {};
    // Counting always runs forward from the earlier instant, and past only sets the sign, so a
    // from 3 days before now gives -3, which reads "3 days ago".
    const bool past = from <= now;
    const UDate start = toUDate(past ? from : now);
    const UDate end = toUDate(past ? now : from);
    calendar->setTime(start, status);
    // fieldDifference advances the calendar by the whole units it counts, so each unit sees only
    // the remainder of the larger ones.
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},     {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    std::int32_t amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    // The first unit with a non-zero count wins: for 21 hours apart, years, months, weeks and days
    // are all 0 and hours is 21. Equal instants leave amount 0 in seconds.
    for (const Step& step : steps) {
        const std::int32_t n = calendar->fieldDifference(end, step.field, status);
        if (U_FAILURE(status)) return {};
        if (n != 0) {
            amount = n;
            unit = step.unit;
            break;
        }
    }
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    formatter.formatNumeric(past ? -double(amount) : double(amount), unit, out, status);
    if (U_FAILURE(status)) return {};
    return fromIcu(out);
}

QString plainToolTip(const QString& text)
{
    if (text.isEmpty()) return {};
    // white-space:pre keeps runs of spaces and stops wrapping, and escaping turns <, > and & into
    // entities so they print as written.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString literalAmpersands(const QString& text)
{
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString quotedNames(const std::vector<std::string>& names)
{
    QString list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Every name but the first gets a separator before it: " and " before the last, ", "
        // otherwise. Two names give “A” and “B”, one name gives just “A”, and none gives an empty
        // string.
        if (i > 0) list += i + 1 == names.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
        list += QStringLiteral("\u201C") + QString::fromStdString(names[i]) + QStringLiteral("\u201D");
    }
    return list;
}

} // namespace format

namespace DateText {

QString mediumDate(Date d) { return formatWithStyles(d, icu::DateFormat::kMedium, icu::DateFormat::kNone); }

QString mediumDateTime(Date d) { return formatWithStyles(d, icu::DateFormat::kMedium, icu::DateFormat::kShort); }

QString longDay(Date d) { return formatWithSkeleton(d, "yMMMMd"); }

QString longDayWithWeekday(Date d) { return formatWithSkeleton(d, "yMMMMEEEEd"); }

QString shortTime(Date d) { return formatWithStyles(d, icu::DateFormat::kNone, icu::DateFormat::kShort); }

QString dayLabel(Date day, Date now)
{
    const Date today = dates::startOfLocalDay(now);
    const Date dayStart = dates::startOfLocalDay(day);
    if (dayStart == today) return QStringLiteral("Today, ") + longDay(day);
    // The day before today: the start of the day that holds an instant just before midnight.
    const Date yesterday = dates::startOfLocalDay(today - std::chrono::seconds(1));
    if (dayStart == yesterday) return QStringLiteral("Yesterday, ") + longDay(day);
    return longDayWithWeekday(day);
}

} // namespace DateText
} // namespace vesk
