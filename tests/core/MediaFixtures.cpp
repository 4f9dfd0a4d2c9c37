/*
 * Builds JPEG fixtures in memory. minimalJpeg returns a fixed baseline image without metadata.
 * jpegWithExif opens that image through exiv2 from memory, sets just the EXIF tags whose fields
 * are present, rewrites the image in exiv2's in-memory io and returns every byte of it. writeJpeg
 * stores those bytes in a file. The exiv2 setup in metadata::prepareLibraries runs at the start of
 * each jpegWithExif call, before an image is opened.
 */
#include "MediaFixtures.h"

#include "TestSupport.h"
#include "core/platform/MediaMetadata.h"

#include <exiv2/exiv2.hpp>

namespace vesk::test {

std::string minimalJpeg() {
    // Kept static, so the table is built once and shared by every call.
    static const char bytes[] =
        "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x02\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x43"
        "\x00\x08\x3e\x3e\x49\x3e\x49\x55\x55\x55\x55\x55\x55\x64\x5d\x64\x68\x68\x68\x64\x64\x64\x64\x68"
        "\x68\x68\x70\x70\x70\x83\x83\x83\x70\x70\x70\x68\x68\x70\x70\x7c\x7c\x83\x83\x8f\x93\x8f\x87\x87"
        "\x83\x87\x93\x93\x9b\x9b\x9b\xba\xba\xb2\xb2\xd9\xd9\xe0\xff\xff\xff\xff\xc4\x00\x4a\x00\x01\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x11\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xc0\x00"
        "\x11\x08\x00\x08\x00\x08\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00\xff\xda\x00\x0c\x03\x01\x00\x02"
        "\x11\x03\x11\x00\x3f\x00\x00\x0f\xff\xd9";
    // The literal carries a trailing NUL that is not part of the image, hence the minus one. The
    // bytes contain zeros, so the length must be given explicitly.
    return std::string(bytes, sizeof bytes - 1);
}

std::string jpegWithExif(const ExifFields& fields) {
    // Called on every use, before ImageFactory::open, so the fixture works no matter which test
    // runs first.
    metadata::prepareLibraries();
    const std::string plain = minimalJpeg();
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(plain.data()), static_cast<long>(plain.size()));
    // A fresh ExifData holds only the tags set below, and an absent field writes no tag at all
    // rather than an empty one.
    Exiv2::ExifData exif;
    if (fields.dateTimeOriginal) exif["Exif.Photo.DateTimeOriginal"] = *fields.dateTimeOriginal;
    if (fields.dateTime) exif["Exif.Image.DateTime"] = *fields.dateTime;
    if (fields.make) exif["Exif.Image.Make"] = *fields.make;
    if (fields.model) exif["Exif.Image.Model"] = *fields.model;
    image->setExifData(exif);
    // The image was opened from memory, so the rewritten file, with its EXIF block, lands in the
    // image's own io and not on disk.
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // Reading starts from the beginning so the whole rewritten file is returned, wherever
    // writeMetadata left the position.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
    // The bytes are copied into the string before the DataBuf that owns them goes out of scope.
    return std::string(reinterpret_cast<const char*>(buffer.pData_), static_cast<std::size_t>(buffer.size_));
}

void writeJpeg(const std::filesystem::path& file, const ExifFields& fields) { writeFile(file, jpegWithExif(fields)); }

} // namespace vesk::test
