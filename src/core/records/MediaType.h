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

// Whether the extension (any case, no dot) is a camera photo, RAW or video kind that the table
// above leaves out: a card never imports them, so a file of one stays on the card alone.
bool isCameraKindOutsideTable(std::string_view extension);

} // namespace vesk
