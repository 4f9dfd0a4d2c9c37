#pragma once
// HEIC/HEIF stills through libheif: the file's thumbnail when it has one large enough, else the
// primary image; the file's transforms (rotation, mirror, crop) and colour profile applied.

#include "app/media/DecodedImage.h"

#include <filesystem>

namespace vesk {

class HeifDecoder {
public:
    // The picture fitted into maxPixelSize (never enlarged). Unless fromFullImage, the first
    // thumbnail whose long side reaches maxPixelSize is used. A null image on any failure.
    static DecodedImage decode(const std::filesystem::path& file, int maxPixelSize, bool fromFullImage);
};

} // namespace vesk
