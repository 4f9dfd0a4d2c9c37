#pragma once
// Reading embedded metadata without decoding pixels or frames: EXIF/TIFF tags of stills through
// exiv2, container tags of videos through libavformat (loaded on first use). Every failure of either library (a
// malformed, truncated or foreign file) reads as "no metadata"; nothing is thrown.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct AVFormatContext;

namespace vesk::metadata {

// The tags of image 0 that the capture date and the camera model read. A tag is present only
// when the file holds it as a text.
struct ImageTags {
    std::optional<std::string> dateTimeOriginal; // Exif.Photo.DateTimeOriginal
    std::optional<std::string> dateTime;         // Exif.Image.DateTime (TIFF)
    std::optional<std::string> make;             // Exif.Image.Make
    std::optional<std::string> model;            // Exif.Image.Model

    bool hasAny() const { return dateTimeOriginal || dateTime || make || model; }
};

// None when the file is not a regular file or cannot be opened, read and parsed as an image (an
// XMP packet on its own is no image). The file is read into memory, never mapped, so a medium
// that goes away meanwhile is a read error for this file. Safe to call from several threads at once.
std::optional<ImageTags> readImageTags(const std::filesystem::path& file);

// The container-level tags of a video: the common "make"/"model" keys and the QuickTime
// metadata keys "com.apple.quicktime.make"/".model".
struct VideoTags {
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::string> quickTimeMake;
    std::optional<std::string> quickTimeModel;
};

// None when the file is not a regular file or no container can be opened on it.
std::optional<VideoTags> readVideoTags(const std::filesystem::path& file);

// Limits for opening a clip that may be hostile. The deadline stays armed for as long as the
// container is open: every blocking read after it fails, so a stuck device or a container built
// to loop cannot hold a thread.
struct VideoOpenLimits {
    std::int64_t probeSizeBytes = 5'000'000;
    std::int64_t analyzeDurationMicroseconds = 5'000'000;
    std::chrono::steady_clock::duration timeout = std::chrono::seconds(10);
};

struct VideoContainerCloser {
    void operator()(AVFormatContext* context) const;
};
using VideoContainer = std::unique_ptr<AVFormatContext, VideoContainerCloser>;

// Opens the container of a clip, guarded: regular files only, the "file" protocol only, the clip
// containers only (a playlist or concat list named like a clip would otherwise open the files it
// names), bounded probing and a deadline. None when any step fails; stream information is not
// read (callers that need it call avformat_find_stream_info themselves).
VideoContainer openVideoContainer(const std::filesystem::path& file, const VideoOpenLimits& limits = {});

// Sets exiv2 up once per process (BMFF for HEIC/CR3, the XMP toolkit with a lock, its log
// muted). The readers call it themselves; a caller that is about to start threads may call it
// first. Idempotent and thread-safe. libavformat is loaded on the first clip opened (its log
// muted then), so a process that reads no clip never maps it; without it no clip opens.
void prepareLibraries();

} // namespace vesk::metadata
