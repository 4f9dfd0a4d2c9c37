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

// The parts of a capture day that one folder gives at a level of a template. A part the level
// names holds the number the folder gives it (none where that does not read).
struct LevelDay {
    struct Part {
        bool named = false;
        std::optional<std::int64_t> value;
    };
    Part year, month, day;
    bool extraPieces = false; // a year-month or full date folder with more pieces than parts
};

// What folder gives at a level of component; none where it lacks the level's shape (a month
// number and name without a number, a year-month or full date with too few pieces).
std::optional<LevelDay> readLevelDay(PathComponent component, std::string_view folder) {
    LevelDay level;
    const auto name = [](LevelDay::Part& part, std::optional<std::int64_t> value) { part = {true, value}; };
    switch (component) {
    case PathComponent::year: name(level.year, readNumber(folder)); break;
    case PathComponent::monthNumber: name(level.month, readNumber(folder)); break;
    case PathComponent::monthName: name(level.month, monthFromName(folder)); break;
    case PathComponent::monthNumberName: {
        const auto pieces = splitNonEmpty(folder, '-', 2);
        const auto month = pieces.empty() ? std::nullopt : readNumber(pieces.front());
        if (!month) return std::nullopt;
        name(level.month, month);
        break;
    }
    case PathComponent::day: name(level.day, readNumber(folder)); break;
    case PathComponent::yearMonth:
    case PathComponent::fullDate: {
        const std::size_t parts = component == PathComponent::yearMonth ? 2 : 3;
        const auto pieces = splitNonEmpty(folder, '-');
        if (pieces.size() < parts) return std::nullopt;
        name(level.year, readNumber(pieces[0]));
        name(level.month, readNumber(pieces[1]));
        if (parts == 3) name(level.day, readNumber(pieces[2]));
        level.extraPieces = pieces.size() > parts;
        break;
    }
    case PathComponent::camera:
    case PathComponent::mediaType:
    case PathComponent::fileExtension: break;
    }
    return level;
}

// Whether folders (a path's, without its file name) have the shape components give a file: one
// folder per component, each date level read in full, agreeing with the others on a possible date.
bool foldersMatch(const std::vector<PathComponent>& components, const std::vector<std::string_view>& folders) {
    if (folders.size() != components.size()) return false;
    std::optional<std::int64_t> year, month, day;
    // A named part must read, and give the same value as any earlier level did.
    const auto take = [](std::optional<std::int64_t>& field, const LevelDay::Part& part) {
        if (!part.named) return true;
        if (!part.value || (field && *field != *part.value)) return false;
        field = part.value;
        return true;
    };
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const auto level = readLevelDay(components[i], folders[i]);
        if (!level || level->extraPieces || !take(year, level->year) || !take(month, level->month) ||
            !take(day, level->day))
            return false;
    }
    // Where no year is named, a leap year lets 29 February pass; no month named allows 31 days.
    return dates::isValidCivilDate(year.value_or(2000), month.value_or(1), day.value_or(1));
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
    return render(component, file, cameraName, dates::localFields(file.captureDate));
}

std::optional<std::string> PathTemplate::render(PathComponent component, const ScannedFile& file,
                                                std::string_view cameraName, const dates::LocalFields& fields) const {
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

    // Each level sets the parts it names, over what earlier levels set.
    std::optional<std::int64_t> year, month, day;
    const std::size_t pairs = std::min(folders.size(), components.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        const auto level = readLevelDay(components[i], folders[i]);
        if (!level) continue;
        if (level->year.named) year = level->year.value;
        if (level->month.named) month = level->month.value;
        if (level->day.named) day = level->day.value;
    }
    if (!year || !month || !day) return std::nullopt;
    // Impossible dates are rejected rather than rolled over into a neighbouring month or year.
    return dates::localStartOfDay(*year, *month, *day);
}

bool PathTemplate::matches(std::string_view relativePath) const {
    std::vector<std::string_view> folders = splitNonEmpty(relativePath, '/');
    if (folders.empty()) return false;
    folders.pop_back(); // the file name
    return foldersMatch(components, folders);
}

std::optional<std::string> PathTemplate::cameraName(std::string_view relativePath) const {
    std::vector<std::string_view> folders = splitNonEmpty(relativePath, '/');
    if (folders.empty()) return std::nullopt;
    folders.pop_back(); // the file name
    // Folders of a path laid out otherwise (fewer or more levels, or dates that do not read back)
    // name no camera, whatever stands at the camera's position.
    if (!foldersMatch(components, folders)) return std::nullopt;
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
