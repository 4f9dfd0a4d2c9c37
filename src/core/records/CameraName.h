#pragma once
// Camera names that end up as folder and file names: typed by the user (the naming sheet, the
// unknown-card field) or read from files and metadata. One rule for all of them, so no camera
// name can climb out of its library or hide a folder.

#include <optional>
#include <string>
#include <string_view>

namespace vesk::cameraName {

// "/", NUL and every other control character become "_".
std::string cleanCharacters(std::string_view text);

// A typed name: white space (blanks, tabs, other space separators; not line breaks) trimmed at
// both ends, every blank turned into "_", then cleaned. None when nothing usable is left
// ("", "." or ".."): the caller changes nothing.
std::optional<std::string> fromTyped(std::string_view typed);

// A name read from a file, a sidecar or the synced preferences: cleaned, with "", "." and ".."
// standing for "Unknown_Camera".
std::string fromRead(std::string_view text);

} // namespace vesk::cameraName
