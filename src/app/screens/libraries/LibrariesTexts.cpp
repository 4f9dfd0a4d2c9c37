/*
 * Pure helpers for the library cards: they build display strings from the format helpers and
 * derive the year-stepper values from a stored range.
 */
#include "app/screens/libraries/LibrariesTexts.h"

#include "app/design/Format.h"

#include <algorithm>

namespace vesk::LibrariesTexts {

QString years(const YearRange& span)
{
    if (span.first == span.last) return format::plain(span.first);
    return format::plain(span.first) + QStringLiteral("\u2013") + format::plain(span.last);
}

QString capacity(std::int64_t freeBytes, std::int64_t totalBytes)
{
    return format::bytes(freeBytes) + QStringLiteral(" free of ") + format::bytes(totalBytes);
}

RangeControls rangeControls(const std::optional<YearRange>& stored, int currentYear)
{
    RangeControls c;
    // The default end year is the current year, clamped; the default start stays at 2015.
    c.end = std::clamp(currentYear, kFirstYear, kLastYear);
    if (!stored) return c;
    c.on = true;
    // Clamping is done in 64 bits before narrowing, so stored years far out of range cannot
    // overflow int.
    const auto clampYear = [](std::int64_t y) { return int(std::clamp<std::int64_t>(y, kFirstYear, kLastYear)); };
    // Reversed or out-of-range years are put right. For example, {2030, 1985} gives From 1990 and
    // To 2030. {2200, 2150} gives From 2100 and To 2100.
    c.start = clampYear(std::min(stored->first, stored->last));
    c.end = std::max(c.start, clampYear(std::max(stored->first, stored->last)));
    return c;
}

QString sidecarError(const QString& error)
{
    return QStringLiteral("Could not save file: ") + (error.isEmpty() ? QStringLiteral("unknown error") : error);
}

QString unreadableFiles(std::int64_t count, const QString& library)
{
    // Only a count of exactly 1 takes the singular; 0 reads "0 files".
    return format::grouped(count) + (count == 1 ? QStringLiteral(" file in ") : QStringLiteral(" files in ")) + library +
           QStringLiteral(" could not be read");
}

} // namespace vesk::LibrariesTexts
