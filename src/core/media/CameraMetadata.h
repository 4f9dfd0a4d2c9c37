#pragma once
// The camera model text of one photo, RAW file or video, read from its embedded metadata.

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::CameraMetadata {

// Stills: the TIFF make and model; videos: the container's make/model, with the QuickTime keys
// read only when there is no common model. Sidecars and non-media files are not opened. None when
// nothing is found; never fails.
std::optional<std::string> model(const std::filesystem::path& file);

// Make and model as one text: the model alone when it already contains the make (ignoring case),
// else "make model"; either alone when the other is absent or empty; none when both are.
std::optional<std::string> combine(const std::optional<std::string>& make, const std::optional<std::string>& model);

} // namespace vesk::CameraMetadata
