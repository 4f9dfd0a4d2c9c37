/*
 * Turns camera names typed by the user, read from files, or taken from a group's photo metadata
 * into single folder-name levels. fromTyped and fromRead both end in cleanCharacters and the
 * unusable check, so neither yields an empty name, "." or "..": fromTyped answers none for such
 * input and fromRead puts the unknown-camera name in its place. ofGroup reads a model through the
 * caller's reader and hands it to fromRead.
 */
#include "core/records/CameraName.h"

#include "core/base/Unicode.h"
#include "core/records/DestinationPathBuilder.h"

#include <algorithm>

namespace vesk::cameraName {

namespace {

// Tab and the Unicode space separators (general category Zs).
bool isTrimmedSpace(char32_t c)
{
    switch (c) {
    case U'\t': case U' ': case 0x00A0: case 0x1680: case 0x202F: case 0x205F: case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

// Only these exact three are refused; a name such as "..." passes as an ordinary name.
bool unusable(std::string_view name) { return name.empty() || name == "." || name == ".."; }

} // namespace

std::string cleanCharacters(std::string_view text)
{
    std::u32string chars = unicode::decodeUtf8(text);
    for (char32_t& c : chars)
        if (c == U'/' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = U'_'; // Cc, NUL included
    return unicode::encodeUtf8(chars);
}

std::optional<std::string> fromTyped(std::string_view typed)
{
    std::u32string chars = unicode::decodeUtf8(typed);
    std::size_t begin = 0, end = chars.size();
    while (begin < end && isTrimmedSpace(chars[begin])) ++begin;
    while (end > begin && isTrimmedSpace(chars[end - 1])) --end;
    // Example: "\t my cam " trims to "my cam" and ends as "my_cam"; a line break is not trimmed
    // and becomes "_" in cleanCharacters.
    std::u32string kept = chars.substr(begin, end - begin);
    for (char32_t& c : kept)
        if (c == U' ') c = U'_';
    std::string name = cleanCharacters(unicode::encodeUtf8(kept));
    if (unusable(name)) return std::nullopt;
    return name;
}

std::string fromRead(std::string_view text)
{
    std::string name = cleanCharacters(text);
    if (unusable(name)) return std::string(DestinationPathBuilder::kUnknownCameraName);
    return name;
}

std::optional<std::string> ofGroup(const std::vector<ScannedFile>& files, const ModelReader& readModel,
                                   const std::stop_token& stop)
{
    std::optional<std::string> model;
    bool anyStill = false;
    for (const auto& f : files) {
        if (f.mediaType != MediaType::photo && f.mediaType != MediaType::rawPhoto) continue;
        anyStill = true;
        if (stop.stop_requested()) return std::nullopt;
        // The assignment inside the test keeps the first model found and ends the loop; a file
        // whose reader gives none lets the next still be asked.
        if ((model = readModel(f.sourceURL))) break;
    }
    // The first file is asked only when no file was a photo or RAW, for example a group of videos;
    // an empty group reads nothing.
    if (!anyStill && !files.empty() && !stop.stop_requested()) model = readModel(files.front().sourceURL);
    // From here a value is always returned, since fromRead turns an empty model into the
    // unknown-camera name.
    if (!model) return std::nullopt;
    std::string name = *model;
    std::replace(name.begin(), name.end(), ' ', '_');
    // A model text read from a file becomes a folder name: cleaned like a typed name.
    return fromRead(name);
}

} // namespace vesk::cameraName
