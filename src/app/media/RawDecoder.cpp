#include "app/media/RawDecoder.h"

#include "app/media/DecodeLimits.h"
#include "app/media/ExifOrientation.h"
#include "app/media/MediaFile.h"
#include "app/media/QtImageDecoder.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <memory>
#include <string>

namespace vesk {

namespace {

// Raw sensor data a file may make LibRaw allocate (a 100 MP frame at 16 bits a sample, four
// samples a pixel for the sRAW kinds, fits).
constexpr unsigned kMaxRawMemoryMB = 1024;

// LibRaw reports damaged data on stderr by default; a damaged file simply gives no image here.
void ignoreDataError(void*, const char*, const int) {}

struct MemImageFree {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

QImage embeddedPreview(LibRaw& raw, int maxPixelSize) {
    if (raw.unpack_thumb() != LIBRAW_SUCCESS) return {};
    const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
    if (!thumb.thumb || thumb.tlength == 0) return {};
    if (std::max<int>(thumb.twidth, thumb.theight) > 0
        && std::max<int>(thumb.twidth, thumb.theight) < maxPixelSize)
        return {}; // known to be too small
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
        const QByteArray bytes = QByteArray::fromRawData(thumb.thumb, int(std::min<unsigned>(thumb.tlength, INT32_MAX)));
        QImage image = QtImageDecoder::decodeBytes(bytes, maxPixelSize);
        if (image.isNull()) return {};
        // The decoded size is what counts (the recorded one may be absent or wrong): fitted, it
        // reaches maxPixelSize only when the preview was at least that large.
        return std::max(image.width(), image.height()) >= maxPixelSize ? image : QImage();
    }
    if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP && thumb.tcolors == 3) {
        const qint64 w = thumb.twidth, h = thumb.theight;
        if (!decode::admitsStill(w, h) || qint64(thumb.tlength) < w * h * 3) return {};
        const QImage view(reinterpret_cast<const uchar*>(thumb.thumb), int(w), int(h), int(w * 3),
                          QImage::Format_RGB888);
        return view.scaled(decode::fitWithin(view.size(), maxPixelSize), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    }
    return {};
}

QImage developed(LibRaw& raw, int maxPixelSize) {
    const auto& sizes = raw.imgdata.sizes;
    const int longSide = std::max<int>(sizes.width, sizes.height);
    raw.imgdata.params.half_size = longSide / 2 >= maxPixelSize ? 1 : 0;
    raw.imgdata.params.use_camera_wb = 1;
    raw.imgdata.params.output_bps = 8;
    if (raw.unpack() != LIBRAW_SUCCESS) return {};
    if (raw.dcraw_process() != LIBRAW_SUCCESS) return {};
    int rc = LIBRAW_SUCCESS;
    const std::unique_ptr<libraw_processed_image_t, MemImageFree> mem(raw.dcraw_make_mem_image(&rc));
    if (!mem || rc != LIBRAW_SUCCESS) return {};
    if (mem->type != LIBRAW_IMAGE_BITMAP || mem->colors != 3 || mem->bits != 8) return {};
    const qint64 w = mem->width, h = mem->height;
    if (!decode::admitsStill(w, h) || qint64(mem->data_size) < w * h * 3) return {};
    // The developed image is already turned by the flip.
    const QImage view(mem->data, int(w), int(h), int(w * 3), QImage::Format_RGB888);
    const QSize fitted = decode::fitWithin(view.size(), maxPixelSize);
    return fitted == view.size() ? view.copy()
                                 : view.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

int RawDecoder::orientationOfFlip(int flip) {
    switch (flip) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 3;
    case 4: return 5;
    case 5: return 8;
    case 6: return 6;
    case 7: return 7;
    default: return 1;
    }
}

DecodedImage RawDecoder::decode(const std::filesystem::path& path, int maxPixelSize, bool fromFullImage) {
    MediaFile file(path);
    if (!file.isOpen()) return {};
    try {
        auto raw = std::make_unique<LibRaw>();
        raw->imgdata.params.max_raw_memory_mb = kMaxRawMemoryMB;
        raw->set_dataerror_handler(&ignoreDataError, nullptr);
        // LibRaw reads through stdio from our own descriptor: plain reads, never a memory map,
        // and the file checked to be regular is the one read.
        const std::string name = "/proc/self/fd/" + std::to_string(file.descriptor());
        LibRaw_bigfile_datastream stream(name.c_str());
        if (!stream.valid()) return {};
        if (raw->open_datastream(&stream) != LIBRAW_SUCCESS) return {};
        const auto& sizes = raw->imgdata.sizes;
        if (!decode::admitsStill(sizes.width, sizes.height) || !decode::admitsStill(sizes.raw_width, sizes.raw_height))
            return {};
        const int orientation = orientationOfFlip(sizes.flip);
        QSize full(sizes.width, sizes.height);
        if (orientationSwapsSides(orientation)) full.transpose();

        if (!fromFullImage) {
            const QImage preview = embeddedPreview(*raw, maxPixelSize);
            if (!preview.isNull()) return {applyExifOrientation(preview, orientation), full};
        }
        QImage image = developed(*raw, maxPixelSize);
        if (image.isNull()) return {};
        return {image, full};
    } catch (...) {
        return {}; // allocation failures inside LibRaw
    }
}

} // namespace vesk
