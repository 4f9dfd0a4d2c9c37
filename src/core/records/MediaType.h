#pragma once
// The kind of a media file, decided by its lower-cased extension from one fixed table.

#include <filesystem>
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

// Whether a file or folder of a card (by its path below the card's root, parts joined by '/') is
// camera housekeeping: the cameras' indexes, databases, thumbnails and settings (Canon CANONMSC
// and .CTG, Nikon NIKON001.DSC, Sony THMBNL, SUB, AVF_INFO, MEDIAPRO.XML, STATUS.BIN, CUEUP.XML
// and clip XML, AVCHD's index, Panasonic PRIVATE/PANA_GRP, the MISC folders of action cameras and
// drones) and what other systems leave on a card (System Volume Information, $RECYCLE.BIN,
// LOST.DIR, Thumbs.db; hidden entries such as .Trashes and ._* are passed by before they get
// here). A closed list: any other file an import does not take stays on the card alone, whatever
// its kind.
bool isCardHousekeeping(std::string_view relativePath);

} // namespace vesk
