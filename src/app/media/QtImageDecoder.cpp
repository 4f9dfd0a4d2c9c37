/*
 * Decodes JPEG and PNG stills into images fitted to a requested long side, using Qt's image
 * readers under allocation and size limits. decode reads through MediaFile and asks the reader for
 * the stored size and EXIF transformation before any pixels are decoded. For a JPEG it may return
 * the EXIF thumbnail instead, which exiv2 parses from the file's first bytes; otherwise it scales
 * the full decode. decodeBytes does the same sizing for pictures already held in memory.
 */
#include "app/media/QtImageDecoder.h"

#include "app/media/DecodeLimits.h"
#include "app/media/ExifOrientation.h"
#include "app/media/MediaFile.h"
#include "core/platform/MediaMetadata.h"

#include <QBuffer>
#include <QImageReader>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <optional>

namespace vesk {

namespace {

// EXIF lives in one APP1 segment of at most 64 KiB near the start of a JPEG.
constexpr qint64 kExifHeadBytes = 128 * 1024;

// A thumbnail's JPEG bytes with the orientation tag of the image that holds it, 1 when the tag is
// absent.
struct EmbeddedThumbnail {
    QByteArray jpeg;
    int orientation = 1;
};

// Parses only the first kExifHeadBytes. A file under four bytes, one without EXIF data, a
// thumbnail that is not JPEG, or any exiv2 exception gives none.
std::optional<EmbeddedThumbnail> exifThumbnail(MediaFile& file) {
    const auto head = file.head(kExifHeadBytes);
    if (!head || head->size() < 4) return std::nullopt;
    metadata::prepareLibraries();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(head->constData()), long(head->size()));
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        if (exif.empty()) return std::nullopt;
        const Exiv2::ExifThumbC thumb(exif);
        const Exiv2::DataBuf data = thumb.copy();
        if (data.size_ <= 0 || std::string(thumb.mimeType()) != "image/jpeg") return std::nullopt;
        EmbeddedThumbnail result;
        result.jpeg = QByteArray(reinterpret_cast<const char*>(data.pData_), int(data.size_));
        const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it != exif.end() && it->count() > 0) result.orientation = int(it->toLong());
        return result;
    } catch (...) {
        return std::nullopt; // a malformed or truncated block: no embedded thumbnail
    }
}

} // namespace

QImage QtImageDecoder::decodeBytes(const QByteArray& bytes, int maxPixelSize) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setAllocationLimit(decode::kAllocationLimitMB);
    reader.setAutoTransform(false);
    // The header size is read before decoding, so an oversized picture is refused before its
    // pixels are allocated.
    const QSize size = reader.size();
    if (!decode::admitsStill(size.width(), size.height())) return {};
    reader.setScaledSize(decode::fitWithin(size, maxPixelSize));
    return reader.read();
}

DecodedImage QtImageDecoder::decode(const std::filesystem::path& path, int maxPixelSize, bool fromFullImage) {
    MediaFile file(path);
    if (!file.isOpen()) return {};
    QImageReader reader(&file);
    reader.setAllocationLimit(decode::kAllocationLimitMB);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!decode::admitsStill(stored.width(), stored.height())) return {};
    // A 90-degree turn swaps the displayed sides: a stored 4000x3000 picture with that transform
    // reports a full size of 3000x4000.
    const bool turns = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize full = turns ? stored.transposed() : stored;

    if (!fromFullImage && reader.format() == "jpeg") {
        if (const auto embedded = exifThumbnail(file)) {
            QBuffer buffer;
            buffer.setData(embedded->jpeg);
            if (buffer.open(QIODevice::ReadOnly)) {
                QImageReader thumbReader(&buffer);
                thumbReader.setAllocationLimit(decode::kAllocationLimitMB);
                const QSize thumbSize = thumbReader.size();
                // A thumbnail smaller than the requested long side would need enlarging, so it is
                // passed over; for example, a 160x120 thumbnail is skipped for a request of 256.
                const bool largeEnough = std::max(thumbSize.width(), thumbSize.height()) >= maxPixelSize;
                if (largeEnough && decode::admitsStill(thumbSize.width(), thumbSize.height())) {
                    thumbReader.setScaledSize(decode::fitWithin(thumbSize, maxPixelSize));
                    const QImage thumb = thumbReader.read();
                    if (!thumb.isNull())
                        return {applyExifOrientation(thumb, embedded->orientation), full};
                }
            }
        }
        // The embedded block was read with positioned reads; the reader's place is unchanged.
    }

    reader.setScaledSize(decode::fitWithin(stored, maxPixelSize));
    QImage image = reader.read();
    // A failed full decode gives an empty DecodedImage, not a null image paired with the full
    // size.
    if (image.isNull()) return {};
    return {image, full};
}

} // namespace vesk
