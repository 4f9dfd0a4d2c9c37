#include "core/records/PathTemplate.h"

#include "core/base/Unicode.h"
#include "core/platform/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace vesk {
namespace {

struct ComponentInfo {
    PathComponent component;
    std::string_view text;
    std::string_view label;
    std::string_view example;
};

constexpr std::array<ComponentInfo, 10> kComponentInfo = {{
    {PathComponent::year, "year", "Year", "2026"},
    {PathComponent::monthNumber, "monthNumber", "Month (number)", "06"},
    {PathComponent::monthName, "monthName", "Month (name)", "June"},
    {PathComponent::monthNumberName, "monthNumberName", "Month (number + name)", "06-June"},
    {PathComponent::day, "day", "Day", "12"},
    {PathComponent::yearMonth, "yearMonth", "Year-Month", "2026-06"},
    {PathComponent::fullDate, "fullDate", "Full date", "2026-06-12"},
    {PathComponent::camera, "camera", "Camera", "Sony_A7C"},
    {PathComponent::mediaType, "mediaType", "Media type", "RAW"},
    {PathComponent::fileExtension, "fileExtension", "File extension", "ARW"},
}};

const ComponentInfo& info(PathComponent component) {
    return kComponentInfo[static_cast<std::size_t>(component)];
}

constexpr std::string_view kSampleFileName = "DSC01234.ARW";

// printf-style decimal with a minimum width, zero-padded; wider numbers are printed in full.
std::string padded(std::int64_t value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
    return buf;
}

// A whole text that is a decimal integer: optional sign, at least one ASCII digit, fits 64 bits.
std::optional<std::int64_t> readNumber(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kMin) return std::nullopt;
        value = -value;
    }
    return value;
}

// The non-empty pieces of text between separators; at most maxPieces (the last piece then holds
// the rest of the text).
std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator,
                                            std::size_t maxPieces = std::numeric_limits<std::size_t>::max()) {
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    while (pos < text.size() && pieces.size() < maxPieces) {
        while (pos < text.size() && text[pos] == separator) ++pos;
        if (pos == text.size()) break;
        if (pieces.size() + 1 == maxPieces) {
            pieces.push_back(text.substr(pos));
            break;
        }
        const std::size_t end = std::min(text.find(separator, pos), text.size());
        pieces.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

std::optional<std::int64_t> monthFromName(std::string_view folder) {
    for (std::size_t i = 0; i < kMonthNames.size(); ++i)
        if (kMonthNames[i] == folder) return static_cast<std::int64_t>(i + 1);
    return std::nullopt;
}

} // namespace

const std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

std::string_view toString(PathComponent component) { return info(component).text; }

std::optional<PathComponent> pathComponentFromString(std::string_view text) {
    for (const auto& i : kComponentInfo)
        if (i.text == text) return i.component;
    return std::nullopt;
}

std::string_view label(PathComponent component) { return info(component).label; }

std::string_view example(PathComponent component) { return info(component).example; }

Json toJson(PathComponent component) { return std::string(toString(component)); }

PathComponent pathComponentFromJson(const Json& value) {
    const std::string text = json::asString(value, "path component");
    if (auto component = pathComponentFromString(text)) return *component;
    throw JsonDecodeError("unknown path component \"" + json::sanitizeUtf8(text) + "\"");
}

std::string_view mediaTypeFolderName(MediaType type) {
    switch (type) {
    case MediaType::photo: return "Photos";
    case MediaType::rawPhoto: return "RAW";
    case MediaType::video: return "Videos";
    case MediaType::sidecar: return "Sidecars";
    }
    return "Photos";
}

PathTemplate PathTemplate::defaultTemplate() {
    return PathTemplate({PathComponent::year, PathComponent::monthNumberName, PathComponent::day,
                         PathComponent::camera});
}

std::optional<std::string> PathTemplate::render(PathComponent component, const ScannedFile& file,
                                                std::string_view cameraName) const {
    const dates::LocalFields fields = dates::localFields(file.captureDate);
    const std::int64_t year = fields.year;
    const int month = fields.month;
    const int day = fields.day;
    const std::string_view monthName = kMonthNames[static_cast<std::size_t>(std::clamp(month, 1, 12) - 1)];

    switch (component) {
    case PathComponent::year: return padded(year, 4);
    case PathComponent::monthNumber: return padded(month, 2);
    case PathComponent::monthName: return std::string(monthName);
    case PathComponent::monthNumberName: return padded(month, 2) + "-" + std::string(monthName);
    case PathComponent::day: return padded(day, 2);
    case PathComponent::yearMonth: return padded(year, 4) + "-" + padded(month, 2);
    case PathComponent::fullDate: return padded(year, 4) + "-" + padded(month, 2) + "-" + padded(day, 2);
    case PathComponent::camera: return std::string(cameraName);
    case PathComponent::mediaType: return std::string(mediaTypeFolderName(file.mediaType));
    case PathComponent::fileExtension: {
        const std::string extension = fs::pathExtension(std::string_view(file.fileName));
        if (extension.empty()) return std::nullopt;
        return unicode::toUpper(extension);
    }
    }
    return std::nullopt;
}

std::string PathTemplate::examplePath() const {
    std::string out;
    for (PathComponent c : components) {
        out += example(c);
        out += '/';
    }
    out += kSampleFileName;
    return out;
}

std::optional<Date> PathTemplate::captureDate(std::string_view relativePath) const {
    std::vector<std::string_view> folders = splitNonEmpty(relativePath, '/');
    if (folders.size() < 2) return std::nullopt;
    folders.pop_back(); // the file name

    std::optional<std::int64_t> year, month, day;
    const std::size_t pairs = std::min(folders.size(), components.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::string_view folder = folders[i];
        switch (components[i]) {
        case PathComponent::year: year = readNumber(folder); break;
        case PathComponent::monthNumber: month = readNumber(folder); break;
        case PathComponent::monthName: month = monthFromName(folder); break;
        case PathComponent::monthNumberName: {
            const auto pieces = splitNonEmpty(folder, '-', 2);
            if (!pieces.empty())
                if (auto n = readNumber(pieces.front())) month = n;
            break;
        }
        case PathComponent::day: day = readNumber(folder); break;
        case PathComponent::yearMonth: {
            const auto pieces = splitNonEmpty(folder, '-');
            if (pieces.size() >= 2) {
                year = readNumber(pieces[0]);
                month = readNumber(pieces[1]);
            }
            break;
        }
        case PathComponent::fullDate: {
            const auto pieces = splitNonEmpty(folder, '-');
            if (pieces.size() >= 3) {
                year = readNumber(pieces[0]);
                month = readNumber(pieces[1]);
                day = readNumber(pieces[2]);
            }
            break;
        }
        case PathComponent::camera:
        case PathComponent::mediaType:
        case PathComponent::fileExtension: break;
        }
    }
    if (!year || !month || !day) return std::nullopt;
    // Impossible dates are rejected rather than rolled over into a neighbouring month or year.
    return dates::localStartOfDay(*year, *month, *day);
}

bool PathTemplate::matches(std::string_view relativePath) const {
    std::vector<std::string_view> folders = splitNonEmpty(relativePath, '/');
    if (folders.empty()) return false;
    folders.pop_back(); // the file name
    if (folders.size() != components.size()) return false;

    std::optional<std::int64_t> year, month, day;
    // A level sets a value within its range, and the same value as any earlier level did.
    auto take = [](std::optional<std::int64_t>& field, std::optional<std::int64_t> value, std::int64_t low,
                   std::int64_t high) {
        if (!value || *value < low || *value > high) return false;
        if (field && *field != *value) return false;
        field = value;
        return true;
    };
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string_view folder = folders[i];
        bool ok = true;
        switch (components[i]) {
        case PathComponent::year: ok = take(year, readNumber(folder), 1, 9999); break;
        case PathComponent::monthNumber: ok = take(month, readNumber(folder), 1, 12); break;
        case PathComponent::monthName: ok = take(month, monthFromName(folder), 1, 12); break;
        case PathComponent::monthNumberName: {
            const auto pieces = splitNonEmpty(folder, '-', 2);
            ok = !pieces.empty() && take(month, readNumber(pieces.front()), 1, 12);
            break;
        }
        case PathComponent::day: ok = take(day, readNumber(folder), 1, 31); break;
        case PathComponent::yearMonth: {
            const auto pieces = splitNonEmpty(folder, '-');
            ok = pieces.size() == 2 && take(year, readNumber(pieces[0]), 1, 9999) &&
                 take(month, readNumber(pieces[1]), 1, 12);
            break;
        }
        case PathComponent::fullDate: {
            const auto pieces = splitNonEmpty(folder, '-');
            ok = pieces.size() == 3 && take(year, readNumber(pieces[0]), 1, 9999) &&
                 take(month, readNumber(pieces[1]), 1, 12) && take(day, readNumber(pieces[2]), 1, 31);
            break;
        }
        case PathComponent::camera:
        case PathComponent::mediaType:
        case PathComponent::fileExtension: break;
        }
        if (!ok) return false;
    }
    // A day must exist in its month (29 February only in a leap year, or where no year is named).
    if (day && month) {
        static constexpr std::array<std::int64_t, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        std::int64_t last = kDays[static_cast<std::size_t>(*month - 1)];
        if (*month == 2 && year && !(*year % 4 == 0 && (*year % 100 != 0 || *year % 400 == 0))) last = 28;
        if (*day > last) return false;
    }
    return true;
}

std::optional<std::string> PathTemplate::cameraName(std::string_view relativePath) const {
    // Folders of a path laid out otherwise (fewer or more levels, or dates that do not read back)
    // name no camera, whatever stands at the camera's position.
    if (!matches(relativePath)) return std::nullopt;
    std::vector<std::string_view> folders = splitNonEmpty(relativePath, '/');
    std::optional<std::string_view> camera;
    for (std::size_t i = 0; i < components.size(); ++i)
        if (components[i] == PathComponent::camera) camera = folders[i];
    if (!camera || *camera == "." || *camera == "..") return std::nullopt;
    return std::string(*camera);
}

Json PathTemplate::toJson() const {
    Json list = Json::array();
    for (PathComponent c : components) list.push_back(vesk::toJson(c));
    return Json{{"components", std::move(list)}};
}

PathTemplate PathTemplate::fromJson(const Json& value) {
    json::requireObject(value, "path template");
    const Json& list = json::requireArray(json::requireKey(value, "components"), "components");
    PathTemplate result;
    result.components.reserve(list.size());
    for (const auto& element : list) result.components.push_back(pathComponentFromJson(element));
    return result;
}

} // namespace vesk
