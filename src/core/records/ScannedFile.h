#pragma once
// One media file found by a scan: the unit the scanner, the engines and the import screens share.

#include "core/base/Date.h"
#include "core/records/MediaType.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vesk {

struct ScannedFile {
    std::filesystem::path sourceURL;
    std::string fileName;         // last path component, as found
    std::int64_t fileSize = 0;    // 0 when not available
    MediaType mediaType = MediaType::photo;
    Date captureDate{};
    std::optional<std::string> cameraID;
    std::optional<std::string> cameraName;
    // The modification time the scan read; none for records not made by a scan. With fileSize it
    // tells whether the file at sourceURL is still the one that was scanned.
    std::optional<Date> modificationTime{};

    // Identity is the source path: two records for one path are the same item in lists.
    const std::string& id() const { return sourceURL.native(); }

    // Equality compares every field.
    friend bool operator==(const ScannedFile&, const ScannedFile&) = default;
};

} // namespace vesk
