#pragma once
// Path templates: the ordered folder components under a library root that decide where a file
// lands, their rendering for one file, the sample path of the layout editor, and the reverse
// reading of a capture day from a library-relative path.

#include "core/base/Date.h"
#include "core/base/Json.h"
#include "core/records/ScannedFile.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// One folder level of a template. The text value is the case name; it is also the JSON form.
enum class PathComponent {
    year,
    monthNumber,
    monthName,
    monthNumberName,
    day,
    yearMonth,
    fullDate,
    camera,
    mediaType,
    fileExtension,
};

// All ten components in declaration order (the order the layout editor offers them).
inline constexpr std::array<PathComponent, 10> kAllPathComponents = {
    PathComponent::year,     PathComponent::monthNumber, PathComponent::monthName, PathComponent::monthNumberName,
    PathComponent::day,      PathComponent::yearMonth,   PathComponent::fullDate,  PathComponent::camera,
    PathComponent::mediaType, PathComponent::fileExtension,
};

std::string_view toString(PathComponent component);
std::optional<PathComponent> pathComponentFromString(std::string_view text);
std::string_view label(PathComponent component);   // "Month (number + name)"
std::string_view example(PathComponent component); // "06-June"

Json toJson(PathComponent component);
PathComponent pathComponentFromJson(const Json& value); // throws JsonDecodeError

// The fixed English month names, whatever the user's language; index 0 is January.
extern const std::array<std::string_view, 12> kMonthNames;

// The folder name of a media type ("Photos", "RAW", "Videos", "Sidecars").
std::string_view mediaTypeFolderName(MediaType type);

struct PathTemplate {
    std::vector<PathComponent> components;

    PathTemplate() = default;
    explicit PathTemplate(std::vector<PathComponent> components) : components(std::move(components)) {}

    // year / monthNumberName / day / camera.
    static PathTemplate defaultTemplate();

    // The folder text of one component for one file, or none (only fileExtension of a file without
    // extension). Independent of this template's own components; reads the current time zone.
    std::optional<std::string> render(PathComponent component, const ScannedFile& file,
                                      std::string_view cameraName) const;
    // The same with the local fields of the file's capture date given (dates::localFields), read
    // once for all of a path's components.
    std::optional<std::string> render(PathComponent component, const ScannedFile& file, std::string_view cameraName,
                                      const dates::LocalFields& fields) const;

    // Each component's example, then "DSC01234.ARW", joined with "/".
    std::string examplePath() const;

    // The local start of the capture day that the folders of a library-relative path name under this
    // template, or none. Impossible dates (month 13, 30 February, year 0) give none.
    std::optional<Date> captureDate(std::string_view relativePath) const;
    // Whether a library-relative path has the shape this template gives a file: one folder per
    // component, each date level a possible value (year 1-9999, month 1-12 or its English name, a
    // day that exists in its month), and date levels that agree with each other.
    bool matches(std::string_view relativePath) const;
    // The camera that the folders of a library-relative path name under this template: the folder
    // at its last camera level, as it stands. None without a camera component, when the path does
    // not match this template, or when that folder is "." or "..".
    std::optional<std::string> cameraName(std::string_view relativePath) const;

    // {"components":[...]}; reading requires "components" and known component texts.
    Json toJson() const;
    static PathTemplate fromJson(const Json& value); // throws JsonDecodeError

    bool operator==(const PathTemplate&) const = default;
};

} // namespace vesk
