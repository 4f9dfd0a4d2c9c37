/*
 * Formats the viewer's counters, day title and clip times; playback runs both millisecond values
 * through clock, which clamps and rounds before splitting into minutes and seconds.
 */
#include "app/screens/viewer/ViewerTexts.h"

#include "app/design/Format.h"

#include <cmath>

namespace vesk::ViewerTexts {

QString position(int index, int count) { return QStringLiteral("%1 / %2").arg(index + 1).arg(count); }

QString dayTitle(Date day) { return DateText::longDayWithWeekday(day); }

QString clock(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Half up: 59.5 s becomes 60, printed as 1:00.
    const double rounded = std::floor(seconds + 0.5);
    // Keeps the int64 cast below in range.
    if (rounded > 1e12) return QStringLiteral("0:00");
    const auto total = static_cast<std::int64_t>(rounded);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString playback(std::int64_t positionMs, std::int64_t durationMs)
{
    return clock(double(positionMs) / 1000.0) + QStringLiteral(" / ") + clock(double(durationMs) / 1000.0);
}

} // namespace vesk::ViewerTexts
