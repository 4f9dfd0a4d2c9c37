#pragma once
// Camera names that end up as folder and file names: typed by the user (the naming sheet, the
// unknown-card field) or read from files and metadata. One rule for all of them, so no camera
// name can climb out of its library or hide a folder.

#include "core/records/ScannedFile.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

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

// The folder name of a group of files from one camera: the model (blanks as "_", then as fromRead)
// of its first photo or RAW file whose metadata names one, in the order given; a group without
// photos asks its first file. Deleting the earliest photos of a card, which may name no model,
// thus never renames the group. readModel reads a file's model text; none when no file names
// one or stop is asked on the way.
using ModelReader = std::function<std::optional<std::string>(const std::filesystem::path& file)>;
std::optional<std::string> ofGroup(const std::vector<ScannedFile>& files, const ModelReader& readModel,
                                   const std::stop_token& stop = {});

} // namespace vesk::cameraName
