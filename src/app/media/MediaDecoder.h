#pragma once
// What the thumbnail loader asks of the decoders, behind an interface so tests can count, hold
// or fail decodes. Every operation may run on any thread, several at once.

#include "core/records/MediaType.h"

#include <QImage>

#include <filesystem>
#include <optional>

namespace vesk {

class MediaDecoder {
public:
    virtual ~MediaDecoder() = default;
    // A thumbnail of at most 320 pixels a side, ready to keep (see detachedCopy); null = none.
    virtual QImage thumbnail(const std::filesystem::path& file, MediaType type) = 0;
    // A large preview of a still (at most 3000 pixels a side); null = none.
    virtual QImage preview(const std::filesystem::path& file, MediaType type) = 0;
    // A clip's duration in seconds; none when unknown or not positive.
    virtual std::optional<double> videoDuration(const std::filesystem::path& file) = 0;
};

// The decoders of this system: stills by their content (JPEG and PNG through Qt, HEIF through
// libheif, anything else typed RAW through LibRaw), clips through FFmpeg. Photo thumbnails get
// the letterbox crop; every image is a detached sRGB copy.
class LibraryMediaDecoder final : public MediaDecoder {
public:
    QImage thumbnail(const std::filesystem::path& file, MediaType type) override;
    QImage preview(const std::filesystem::path& file, MediaType type) override;
    std::optional<double> videoDuration(const std::filesystem::path& file) override;
};

} // namespace vesk
