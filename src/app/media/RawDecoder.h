#pragma once
// Camera RAW stills through LibRaw: the JPEG or bitmap preview the camera embedded, else the
// developed sensor data (at half size when that is still large enough).

#include "app/media/DecodedImage.h"

#include <filesystem>

namespace vesk {

class RawDecoder {
public:
    // The picture fitted into maxPixelSize (never enlarged) and turned upright. Unless
    // fromFullImage, the embedded preview is used when its long side reaches maxPixelSize.
    // A null image on any failure.
    static DecodedImage decode(const std::filesystem::path& file, int maxPixelSize, bool fromFullImage);

    // The EXIF orientation (1–8) of a LibRaw flip value.
    static int orientationOfFlip(int flip);
};

} // namespace vesk
