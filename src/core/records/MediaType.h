#pragma once
// The kind of a media file, decided by its lower-cased extension from one fixed table.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

enum class MediaType { photo, rawPhoto, video, sidecar };

// "photo", "rawPhoto", "video", "sidecar"
std::string toString(MediaType type);
// None for any other text.
std::optional<MediaType> mediaTypeFromString(std::string_view text);

// The 23 media extensions (lower case, no dot). Built once, never changed.
const std::map<std::string, MediaType, std::less<>>& extensionMap();

// Looks the extension up after lower-casing it; none when it is not a media extension.
std::optional<MediaType> mediaTypeFromExtension(std::string_view extension);

} // namespace vesk
