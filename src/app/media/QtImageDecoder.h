#pragma once
// JPEG and PNG stills through Qt's image readers, and the thumbnail a JPEG carries in its EXIF
// block (through exiv2).

#include "app/media/DecodedImage.h"

#include <QByteArray>

#include <filesystem>

namespace vesk {

class QtImageDecoder {
public:
    // The picture fitted into maxPixelSize (never enlarged) and turned by its EXIF orientation.
    // Unless fromFullImage, a JPEG's embedded thumbnail is used when its long side reaches
    // maxPixelSize, turned by the main image's orientation. A null image when the file cannot be
    // read or decoded, or is larger than the decoders admit.
    static DecodedImage decode(const std::filesystem::path& file, int maxPixelSize, bool fromFullImage);

    // Decodes an encoded picture held in memory (an embedded preview), fitted into maxPixelSize;
    // a null image on failure or beyond the admitted size. No EXIF transform is applied.
    static QImage decodeBytes(const QByteArray& bytes, int maxPixelSize);
};

} // namespace vesk
