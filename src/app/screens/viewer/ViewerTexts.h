#pragma once
// The viewer's texts with numbers and dates, as pure functions.
#include "core/base/Date.h"

#include <QString>

#include <cstdint>

namespace vesk::ViewerTexts {

// "6 / 15": the position counted from 1, and the number of items.
QString position(int index, int count);
// The title of a capture day: weekday, day, full month name and year in the locale's order.
QString dayTitle(Date day);
// A clip time in whole seconds, rounded half up, as minutes and two-digit seconds ("0:59", "1:00",
// "62:05"); negative or not finite gives "0:00".
QString clock(double seconds);
// Elapsed and total time of a clip ("0:01 / 0:05"), from milliseconds.
QString playback(std::int64_t positionMs, std::int64_t durationMs);
// The middle dot between the parts of the top and metadata bars.
inline const QString separator = QStringLiteral("\u00B7");

} // namespace vesk::ViewerTexts
