#include "core/media/ExifReader.h"

#include "core/records/MediaType.h"
#include "core/platform/FileSystem.h"
#include "core/platform/MediaMetadata.h"

namespace vesk::ExifReader {

namespace {

// The embedded date. Video containers carry no image properties, so they are not opened.
std::optional<Date> embeddedDate(const std::filesystem::path& file) {
    if (mediaTypeFromExtension(fs::pathExtension(file)) == MediaType::video) return std::nullopt;
    const auto tags = metadata::readImageTags(file);
    if (!tags) return std::nullopt;
    // The text is chosen before parsing: an unparsable DateTimeOriginal does not fall back to the
    // TIFF date.
    const auto& text = tags->dateTimeOriginal ? tags->dateTimeOriginal : tags->dateTime;
    if (!text) return std::nullopt;
    return parseDateText(*text);
}

bool parseNumber(std::string_view text, std::size_t at, std::size_t width, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

} // namespace

std::optional<Date> parseDateText(std::string_view text) {
    // yyyy:MM:dd HH:mm:ss
    // 0123456789012345678
    if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!parseNumber(text, 0, 4, year) || !parseNumber(text, 5, 2, month) || !parseNumber(text, 8, 2, day) ||
        !parseNumber(text, 11, 2, hour) || !parseNumber(text, 14, 2, minute) ||
        !parseNumber(text, 17, 2, second))
        return std::nullopt;
    return dates::localDateTime(year, month, day, hour, minute, second);
}

Date captureDate(const std::filesystem::path& file, const Clock& clock) {
    if (auto embedded = embeddedDate(file)) return *embedded;
    // Creation date, else modification date: FileFacts::creationDate() already is the earlier of
    // the birth time (where recorded) and the modification time. A file time beyond what a Date
    // holds is no date, like an impossible embedded one.
    if (const auto facts = fs::stat(file, /*followLinks=*/true))
        if (const auto date = facts->creationDate()) return *date;
    return clock.now();
}

} // namespace vesk::ExifReader
