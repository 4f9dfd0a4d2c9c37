/*
 * Decodes a HEIF still with libheif from an in-memory copy of the file, capped at 512 MB. decode
 * first checks the primary image's size. Unless the full image is asked for, it tries the embedded
 * thumbnails in listed order and takes the first one that is large enough; otherwise it decodes
 * the primary image. decodeHandle turns one image handle into an RGBA picture, scaled to fit and
 * tagged with the colour space from colourSpaceOf. unique_ptr deleters hold the libheif objects,
 * so every early return releases them.
 */
#include "app/media/HeifDecoder.h"

#include "app/media/DecodeLimits.h"
#include "app/media/MediaFile.h"

#include <QColorSpace>

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vesk {

namespace {

// A HEIF file above this is not read into memory (a 100 MP HEIC is well below it).
constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;

// Each deleter calls the matching libheif free or release, so these pointers own their libheif
// object.
struct ContextFree { void operator()(heif_context* c) const { heif_context_free(c); } };
struct HandleRelease { void operator()(const heif_image_handle* h) const { heif_image_handle_release(h); } };
struct ImageRelease { void operator()(const heif_image* i) const { heif_image_release(i); } };
struct OptionsFree { void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); } };
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<const heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<const heif_image, ImageRelease>;

// libheif calls report through a heif_error; only its code is checked.
bool ok(const heif_error& error) { return error.code == heif_error_Ok; }

QColorSpace colourSpaceOf(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        // An empty profile, or one over 4 MB, counts as no profile and is not allocated.
        if (size == 0 || size > 4 * 1024 * 1024) return {};
        // Left uninitialised because libheif writes the whole buffer, and a failed read returns
        // before the buffer is used.
        QByteArray icc(qsizetype(size), Qt::Uninitialized);
        if (!ok(heif_image_handle_get_raw_color_profile(handle, icc.data()))) return {};
        return QColorSpace::fromIccProfile(icc);
    }
    if (type == heif_color_profile_type_nclx) {
        heif_color_profile_nclx* nclx = nullptr;
        if (!ok(heif_image_handle_get_nclx_color_profile(handle, &nclx)) || !nclx) return {};
        const auto primaries = nclx->color_primaries;
        // The nclx profile is freed as soon as its primaries have been read.
        heif_nclx_color_profile_free(nclx);
        // Only Display P3 primaries give a colour space; any other result is invalid and leaves
        // the image untagged.
        if (primaries == heif_color_primaries_SMPTE_EG_432_1) return QColorSpace(QColorSpace::DisplayP3);
        return {}; // BT.709 is sRGB; others are left as they are
    }
    return {};
}

QImage decodeHandle(const heif_image_handle* handle, int maxPixelSize) {
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    // The handle's size is checked before any pixels are allocated; thumbnail handles pass through
    // this check too.
    if (!decode::admitsStill(width, height)) return {};
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) return {};
    // Images deeper than 8 bits a channel come out as 8-bit, which the RGBA8888 view below
    // expects.
    options->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    if (!ok(heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get()))
        || !raw)
        return {};
    // From here the decoded image is owned, and raw stays valid for as long as image lives.
    const Image image(raw);
    const int w = heif_image_get_width(raw, heif_channel_interleaved);
    const int h = heif_image_get_height(raw, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    // A stride below 4 bytes a pixel would make the view read past the end of each row.
    if (!plane || w <= 0 || h <= 0 || stride < w * 4) return {};
    // A view of libheif's plane; the scaled or copied image below owns its pixels.
    const QImage view(plane, w, h, stride, QImage::Format_RGBA8888);
    const QSize fitted = decode::fitWithin(view.size(), maxPixelSize);
    // A deep copy rather than the view itself, because the plane is released with image when this
    // function returns.
    QImage result = fitted == view.size() ? view.copy()
                                          : view.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QColorSpace space = colourSpaceOf(handle);
    if (space.isValid()) result.setColorSpace(space);
    return result;
}

} // namespace

DecodedImage HeifDecoder::decode(const std::filesystem::path& path, int maxPixelSize, bool fromFullImage) {
    MediaFile file(path);
    if (!file.isOpen()) return {};
    // Nothing read, or an empty file, ends the decode with a null result.
    const auto bytes = file.readWhole(kMaxFileBytes);
    if (!bytes || bytes->isEmpty()) return {};
    const Context context(heif_context_alloc());
    if (!context) return {};
    // libheif is given a size limit of its own before it parses the file.
    heif_context_set_maximum_image_size_limit(context.get(), decode::kMaxStillSide);
    // The without-copy read makes libheif use bytes in place; bytes is declared before context, so
    // it is destroyed after it.
    if (!ok(heif_context_read_from_memory_without_copy(context.get(), bytes->constData(), size_t(bytes->size()),
                                                        nullptr)))
        return {};
    heif_image_handle* primaryRaw = nullptr;
    if (!ok(heif_context_get_primary_image_handle(context.get(), &primaryRaw)) || !primaryRaw) return {};
    const Handle primary(primaryRaw);
    // This primary size is reported as the full size, whether the thumbnail or the primary image
    // ends up decoded.
    const QSize full(heif_image_handle_get_width(primaryRaw), heif_image_handle_get_height(primaryRaw));
    if (!decode::admitsStill(full.width(), full.height())) return {};

    if (!fromFullImage) {
        const int count = heif_image_handle_get_number_of_thumbnails(primaryRaw);
        // A count of zero, or of 64 or more, skips the thumbnails and goes straight to the primary
        // image.
        if (count > 0 && count < 64) {
            std::vector<heif_item_id> ids(static_cast<size_t>(count));
            const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primaryRaw, ids.data(), count);
            // Only the ids that libheif actually listed are tried.
            for (int i = 0; i < std::min(listed, count); ++i) {
                heif_image_handle* thumbRaw = nullptr;
                if (!ok(heif_image_handle_get_thumbnail(primaryRaw, ids[size_t(i)], &thumbRaw)) || !thumbRaw)
                    continue;
                const Handle thumb(thumbRaw);
                const int longSide = std::max(heif_image_handle_get_width(thumbRaw), heif_image_handle_get_height(thumbRaw));
                // A smaller thumbnail is passed over, since fitWithin never enlarges and it would
                // come out below the wanted size. Example: with 320 wanted, a 240-pixel thumbnail
                // is skipped and a 320-pixel one is taken.
                if (longSide < maxPixelSize) continue;
                // A thumbnail that fails to decode falls through to the next one.
                QImage image = decodeHandle(thumbRaw, maxPixelSize);
                if (!image.isNull()) {
                    // A thumbnail without a profile of its own shows in the primary image's colours.
                    if (!image.colorSpace().isValid()) {
                        const QColorSpace space = colourSpaceOf(primaryRaw);
                        if (space.isValid()) image.setColorSpace(space);
                    }
                    return {image, full};
                }
            }
        }
    }
    // Reached for a full-image request, or when no thumbnail was large enough or could be decoded.
    QImage image = decodeHandle(primaryRaw, maxPixelSize);
    if (image.isNull()) return {};
    return {image, full};
}

} // namespace vesk
