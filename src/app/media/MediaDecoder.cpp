/*
 * Routes library files to the decoders. A still's first 16 bytes choose Qt, libheif or LibRaw, and
 * the chosen decoder returns the picture together with its full displayed size. Photo thumbnails
 * then get the letterbox crop against that size. Every non-null image returned goes through
 * detachedCopy. Video frames and durations go to VideoFrameDecoder.
 */
#include "app/media/MediaDecoder.h"

#include "app/media/DecodeLimits.h"
#include "app/media/DetachedCopy.h"
#include "app/media/HeifDecoder.h"
#include "app/media/LetterboxCrop.h"
#include "app/media/MediaFile.h"
#include "app/media/QtImageDecoder.h"
#include "app/media/RawDecoder.h"
#include "app/media/VideoFrameDecoder.h"

#include <array>
#include <string_view>

namespace vesk {

namespace {

enum class StillKind { qt, heif, raw, none };

// The ISO base media brands that mark HEIF and HEIC files; the brand is the four bytes after ftyp.
bool isHeifBrand(std::string_view brand) {
    static constexpr std::array<std::string_view, 8> brands = {"heic", "heix", "hevc", "hevx",
                                                              "heim", "heis", "mif1", "msf1"};
    for (const auto b : brands)
        if (brand == b) return true;
    return false;
}

// The decoder a still's first bytes call for; a file typed RAW that is none of the others goes
// to LibRaw (TIFF-based and CR3 RAWs among them).
StillKind kindOf(const std::filesystem::path& path, MediaType type) {
    MediaFile file(path);
    if (!file.isOpen()) return StillKind::none;
    const auto head = file.head(16);
    // A file that cannot be read, or is shorter than 4 bytes, gets no decoder.
    if (!head || head->size() < 4) return StillKind::none;
    const auto* b = reinterpret_cast<const unsigned char*>(head->constData());
    // The JPEG start-of-image marker and the PNG signature both go to Qt.
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return StillKind::qt;
    if (head->startsWith("\x89PNG")) return StillKind::qt;
    // The box type ftyp sits in bytes 4 to 7 and the major brand in bytes 8 to 11; only the major
    // brand is checked.
    if (head->size() >= 12 && head->mid(4, 4) == "ftyp" && isHeifBrand(std::string_view(head->constData() + 8, 4)))
        return StillKind::heif;
    // Unrecognised content goes to LibRaw only for files typed RAW; any other photo is left for Qt
    // to try.
    return type == MediaType::rawPhoto ? StillKind::raw : StillKind::qt;
}

DecodedImage decodeStill(const std::filesystem::path& file, MediaType type, int maxPixelSize, bool fromFullImage) {
    switch (kindOf(file, type)) {
    case StillKind::qt: return QtImageDecoder::decode(file, maxPixelSize, fromFullImage);
    case StillKind::heif: return HeifDecoder::decode(file, maxPixelSize, fromFullImage);
    case StillKind::raw: return RawDecoder::decode(file, maxPixelSize, fromFullImage);
    case StillKind::none: break;
    }
    return {};
}

} // namespace

QImage LibraryMediaDecoder::thumbnail(const std::filesystem::path& file, MediaType type) {
    switch (type) {
    case MediaType::photo:
    case MediaType::rawPhoto: {
        // Thumbnails may come from an embedded preview, whose aspect can differ from the photo's,
        // so the crop is made against the full size.
        const DecodedImage decoded = decodeStill(file, type, decode::kThumbnailPixels, false);
        if (decoded.image.isNull()) return {};
        return detachedCopy(letterboxCrop(decoded.image, decoded.fullOriented));
    }
    case MediaType::video:
        return detachedCopy(VideoFrameDecoder::frame(
            file, QSize(decode::kThumbnailPixels, decode::kThumbnailPixels), 0.5));
    // Sidecars have no picture, so they get a null image.
    case MediaType::sidecar: break;
    }
    return {};
}

QImage LibraryMediaDecoder::preview(const std::filesystem::path& file, MediaType type) {
    // Previews are for stills only; any other type gets a null image.
    if (type != MediaType::photo && type != MediaType::rawPhoto) return {};
    // The full image is decoded rather than an embedded thumbnail, and no letterbox crop is
    // applied.
    return detachedCopy(decodeStill(file, type, decode::kPreviewPixels, true).image);
}

std::optional<double> LibraryMediaDecoder::videoDuration(const std::filesystem::path& file) {
    return VideoFrameDecoder::duration(file);
}

} // namespace vesk
