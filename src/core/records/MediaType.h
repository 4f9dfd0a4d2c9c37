#pragma once
// The kind of a media file, decided by its lower-cased extension from one fixed table.

#include <map>
#include <optional>
#include <set>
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

// Camera photo, RAW and video kinds that the table above leaves out (lower case, no dot): a card
// never imports them, so a file of one stays on the card alone. Built once, never changed.
const std::set<std::string, std::less<>>& cameraKindsOutsideTable();
// Whether the extension (any case) is one of them.
bool isCameraKindOutsideTable(std::string_view extension);

} // namespace vesk
