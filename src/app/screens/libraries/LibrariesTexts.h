#pragma once
// The texts and stepper values of the Libraries screen, as pure functions.
#include "core/records/Destination.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::LibrariesTexts {

// The first year alone when both ends are equal, else "first–last"; plain digits.
QString years(const YearRange& span);

// "<free> free of <total>" in the file-size style.
QString capacity(std::int64_t freeBytes, std::int64_t totalBytes);

// The year-range controls of a card: the switch and the two steppers.
struct RangeControls {
    bool on = false;
    int start = 2015;
    int end = 0;
    friend bool operator==(const RangeControls&, const RangeControls&) = default;
};
inline constexpr int kFirstYear = 1990;
inline constexpr int kLastYear = 2100;

// What a card shows for a stored range: off with 2015 and the current year when there is none;
// otherwise the stored years clamped into 1990…2100 with From never above To, so a range taken
// over from elsewhere still gives valid stepper bounds.
RangeControls rangeControls(const std::optional<YearRange>& stored, int currentYear);

// The card's line when the library's settings file could not be written ("unknown error" when the
// system gave no reason).
QString sidecarError(const QString& error);

// The card's line when the last index walk found media files it could not read:
// "N files in <library> could not be read" ("1 file" for one).
QString unreadableFiles(std::int64_t count, const QString& library);

} // namespace vesk::LibrariesTexts
