#pragma once
// The capture date of any file: the embedded original date of a still, else the file's own dates.

#include "core/base/Date.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vesk::ExifReader {

// The first of: the embedded date (EXIF DateTimeOriginal when the file holds it as a text, even
// one that does not parse; the TIFF DateTime only when there is no DateTimeOriginal), the file's
// creation date, its modification date, now. Videos use the file dates. Never fails.
Date captureDate(const std::filesystem::path& file, const Clock& clock = SystemClock::shared());

// An EXIF date text "yyyy:MM:dd HH:mm:ss" (ASCII digits, Gregorian calendar) as local wall-clock
// time in the current time zone. None when the whole text does not match or a field is out of
// range (never normalised: "2024:02:30" is no date).
std::optional<Date> parseDateText(std::string_view text);

} // namespace vesk::ExifReader
