/*
 * Turns calendar figures into display strings and sizes the day grid, each function standing alone
 * with no state beyond the three layout constants. Instants go through the dates helpers to local
 * calendar days before DateText formats them, so a title or range names the day the user sees in
 * the calendar. The grid functions chain: gridTile calls gridCell, which calls gridColumns, so all
 * three agree on one column count for a given width.
 */
#include "app/screens/calendar/CalendarTexts.h"
#include "core/base/CalendarDay.h"

#include "app/design/Format.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace vesk::CalendarTexts {

namespace {
// Space between columns; gridCell subtracts it once per gap, so n columns need n − 1 of it.
constexpr double columnGap = 10;
// Narrowest column allowed; with the gap it makes the 140-unit stride that gridColumns divides by.
constexpr double minColumn = 130;
// Tiles stop growing here; a wider cell centres a tile of this side.
constexpr double maxTile = 200;

// Local midnight of the day plus twelve hours, so the formatted instant sits mid-day rather than
// on a day boundary; if no local start of day is found, a default Date is returned.
Date noonOf(QDate day)
{
    const auto start = dates::localStartOfDay(day.year(), day.month(), day.day());
    return start ? *start + std::chrono::hours(12) : Date{};
}
} // namespace

QString yearSummary(std::int64_t total, int year)
{
    return format::grouped(total) + QStringLiteral(" items captured in ") + yearText(year);
}

QString yearText(int year) { return QString::number(year); }

QString errorLine(const CalendarModel::Error& error)
{
    using Kind = CalendarModel::Error::Kind;
    const QString detail = QString::fromStdString(error.detail);
    // Only the save, delete and read cases append the detail; the fixed sentences drop it.
    switch (error.kind) {
    case Kind::eventsWithoutDatabase: return QStringLiteral("Events can\u2019t be saved: the import database is not open.");
    case Kind::refreshWithoutDatabase: return QStringLiteral("Can\u2019t refresh: the import database is not open.");
    case Kind::libraryNotMounted: return QStringLiteral("That library isn't mounted.");
    case Kind::noLibraryMounted: return QStringLiteral("No libraries are mounted.");
    case Kind::eventNotSaved: return QStringLiteral("Could not save the event: ") + detail;
    case Kind::eventNotDeleted: return QStringLiteral("Could not delete the event: ") + detail;
    case Kind::eventsNotRead: return QStringLiteral("Could not read the events: ") + detail;
    // Only this case replaces an empty detail with "unknown error"; the others append it as it is,
    // even when empty.
    case Kind::dayNotRead:
        return QStringLiteral("Can\u2019t read the day\u2019s media: ") +
               (detail.isEmpty() ? QStringLiteral("unknown error") : detail);
    case Kind::indexRunFailed: return detail;
    }
    // Reached only for a kind outside the listed enumerators; it falls back to the bare detail.
    return detail;
}

QString dayTitle(QDate day) { return DateText::longDayWithWeekday(noonOf(day)); }

QString dateFieldFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // A two-digit year cannot be typed past a century; widen "yy" but leave "yyyy" alone.
    static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
    // "dd.MM.yy" becomes "dd.MM.yyyy"; a lone "y" or a run of three is not matched and stays as it
    // is.
    format.replace(shortYear, QStringLiteral("yyyy"));
    return format;
}

QString daySummary(std::int64_t count, std::int64_t totalBytes)
{
    return format::plain(count) + QStringLiteral(" items \u00B7 ") + format::bytes(totalBytes);
}

QString dateRange(Date start, Date end)
{
    // Event days are calendar days: each is shown as its own date, in any zone.
    const Date first = dates::localStartOfCalendarDay(start);
    // Comparing the two local day starts makes an event from morning to evening of one day give a
    // single date.
    const Date last = dates::localStartOfCalendarDay(end);
    if (first == last) return DateText::mediumDate(first);
    return DateText::mediumDate(first) + QStringLiteral(" \u2013 ") + DateText::mediumDate(last);
}

QString libraryLabel(const AppConfig& config, const std::optional<Uuid>& id)
{
    // A missing id skips the scan; with duplicate ids the first in configuration order wins.
    if (id)
        for (const auto& library : config.destinations)
            if (library.id == *id) return QString::fromStdString(library.name);
    return QStringLiteral("All Libraries");
}

QString menuTitle(const std::string& name)
{
    return format::literalAmpersands(QString::fromStdString(name));
}

QString durationLabel(double seconds)
{
    // NaN, infinities and values of zero or less become 0, and the 1e15 cap keeps the cast to long
    // long in range.
    const double rounded = std::isfinite(seconds) && seconds > 0 ? std::round(seconds) : 0.0;
    const auto s = static_cast<long long>(std::min(rounded, 1e15));
    // Example: 125.6 rounds to 126, giving 126 / 60 = 2 and 126 % 60 = 6, padded to "2:06".
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString captionTime(Date time)
{
    const auto f = dates::localFields(time);
    // Uses the default QLocale rather than a passed one and keeps only the time of day.
    return QLocale().toString(QTime(f.hour, f.minute, f.second), QLocale::ShortFormat);
}

QString tileTooltip(bool hasRaw)
{
    return hasRaw ? QStringLiteral("Open preview \u00B7 right-click for Files (JPEG and RAW)")
                  : QStringLiteral("Open preview \u00B7 right-click to show in Files");
}

QString tileDescription(bool video, bool hasRaw, std::optional<Date> time, std::optional<double> duration)
{
    QString text = video ? QStringLiteral("video") : QStringLiteral("photo");
    if (hasRaw) text += QStringLiteral(" with RAW");
    if (time) text += QStringLiteral(", ") + captionTime(*time);
    // The length is added only for videos, so a still with a duration shows none.
    if (video && duration) text += QStringLiteral(", ") + durationLabel(*duration);
    return text;
}

int gridColumns(double width)
{
    // Example: width 430 gives ⌊440 / 140⌋ = 3 columns; width 100 gives ⌊0.79⌋ = 0, raised to 1.
    return std::max(1, static_cast<int>(std::floor((width + columnGap) / (minColumn + columnGap))));
}

double gridCell(double width)
{
    const int n = gridColumns(width);
    // Example: width 430 with 3 columns gives (430 − 20) / 3 ≈ 136.7; the max turns a negative
    // width into 0.
    return std::max(0.0, (width - columnGap * (n - 1)) / n);
}

// Width 900: ⌊910 / 140⌋ = 6 columns, cell (900 − 50) / 6 ≈ 141.7, below the cap. Width 250: one
// column, cell 250, tile 200.
double gridTile(double width) { return std::min(gridCell(width), maxTile); }

} // namespace vesk::CalendarTexts
