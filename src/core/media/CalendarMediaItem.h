#pragma once
// One calendar tile: a still with its same-named RAW partner, a lone RAW file, or a video.
// The grouping of a day's files into tiles also decides the day's shot count.

#include "core/records/MediaType.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

struct CalendarMediaItem {
    std::filesystem::path primary;            // the file shown
    MediaType mediaType = MediaType::photo;   // photo when the tile has a still, else primary's kind
    std::optional<std::filesystem::path> raw; // the RAW partner of a still
    std::vector<std::filesystem::path> members; // every input file of the tile, in input order

    std::string id() const { return primary.string(); }
    bool hasRaw() const { return raw.has_value(); }

    bool operator==(const CalendarMediaItem&) const = default;

    // Groups files by name alone (no file is read): same stem (case-insensitive) and same kind
    // (still/RAW or video) make one tile; sidecars and unknown files are dropped. Tiles come out
    // sorted by primary's file name.
    static std::vector<CalendarMediaItem> group(const std::vector<std::filesystem::path>& files);
    // How many tiles group() makes of files of these names (file names, no folders).
    static std::size_t groupCount(const std::vector<std::string_view>& names);
};

} // namespace vesk
