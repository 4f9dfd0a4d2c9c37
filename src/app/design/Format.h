#pragma once
// The figures every screen writes: byte sizes (the core's one formatter), counts with the locale's
// grouping or as plain digits, job percentages, relative times and dates. Pure functions; dates
// follow the local time zone and ICU's default locale.
#include "core/base/Date.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::format {

// The byte-count text of the core formatter ("1.2 GB", "Zero KB").
QString bytes(std::int64_t count);
// A count with the user's locale grouping ("12,345").
QString grouped(std::int64_t count);
// A count as plain decimal digits ("12345").
QString plain(std::int64_t count);
// The fraction times 100, rounded half away from zero, then "%"; a fraction that is not finite
// (or whose percentage leaves the integer range) gives "0%".
QString percent(double fraction);
// How long ago `from` was, seen at `now`: numeric, wide units, the largest non-zero calendar unit
// ("21 hours ago", "in 3 days"; never "yesterday").
QString relativeTime(Date from, Date now);
// A tooltip that shows the text as it stands, on one line: tooltips read markup otherwise, and a
// path or a name may look like markup ("<b>x</b>").
QString plainToolTip(const QString& text);
// A text for a push button or a menu item, which read "&" as the mark of a keyboard mnemonic:
// every "&" doubled, so the text shows as written ("Copy, Verify & Delete Originals") and makes
// no shortcut.
QString literalAmpersands(const QString& text);
// Names in curly quotes, the last two joined by "and": “A”, “B” and “C”.
QString quotedNames(const std::vector<std::string>& names);

} // namespace vesk::format

namespace vesk::DateText {

// Medium date ("Mar 4, 2026").
QString mediumDate(Date d);
// Medium date and short time ("Mar 4, 2026, 9:41 AM").
QString mediumDateTime(Date d);
// Day, full month name and year ("March 4, 2026").
QString longDay(Date d);
// Weekday, day, full month name and year ("Wednesday, March 4, 2026").
QString longDayWithWeekday(Date d);
// The locale's short time ("9:41 AM").
QString shortTime(Date d);
// The day label of a capture day: "Today, " / "Yesterday, " + longDay, else longDayWithWeekday.
QString dayLabel(Date day, Date now);

} // namespace vesk::DateText
