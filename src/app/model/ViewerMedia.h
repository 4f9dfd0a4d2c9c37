#pragma once
// One item of the full-window media viewer, built from a calendar tile and the day it was loaded under.
#include "core/base/Date.h"
#include "core/records/MediaType.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vesk {

struct ViewerMedia {
    std::filesystem::path url; // the tile's primary file
    MediaType mediaType = MediaType::photo;
    Date day{};                // local start of the day it was loaded under
    std::optional<std::filesystem::path> raw;

    const std::string& id() const { return url.native(); }
    friend bool operator==(const ViewerMedia&, const ViewerMedia&) = default;
};

} // namespace vesk
