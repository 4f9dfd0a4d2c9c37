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

// Whether a file or folder of a card (by its path below the card's root, parts joined by '/', in
// any case) is camera housekeeping or the junk of another system, each only at the place where
// cameras and systems make it: MISC, AVF_INFO and NIKON001.DSC at the root, Canon's CANONMSC and
// .CTG in DCIM, Sony's THMBNL, SUB, GENERAL and AVF_INFO under PRIVATE/M4ROOT or PRIVATE and its
// MEDIAPRO.XML, STATUS.BIN, CUEUP.XML and clip XML in M4ROOT, AVCHD's and Panasonic's indexes under
// PRIVATE; .Trashes, .Spotlight-V100, .fseventsd, .Trash-<uid>, System Volume Information,
// $RECYCLE.BIN and LOST.DIR at the root; ._*, .DS_Store and Thumbs.db anywhere. A closed list: a
// folder of such a name elsewhere is the user's, and any other file an import does not take stays
// on the card alone, whatever its kind, hidden or not.
bool isCardHousekeeping(std::string_view relativePath);

} // namespace vesk
