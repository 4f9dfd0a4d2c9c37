#pragma once
// Reading embedded metadata without decoding pixels or frames: EXIF/TIFF tags of stills through
// exiv2, container tags of videos through libavformat. Every failure of either library (a
// malformed, truncated or foreign file) reads as "no metadata"; nothing is thrown.

#include <filesystem>
#include <optional>
#include <string>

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

// Sets both libraries up once per process (exiv2: BMFF for HEIC/CR3, the XMP toolkit with a
// lock, its log muted; libavformat: its log muted). The readers call it themselves; a caller that
// is about to start threads may call it first. Idempotent and thread-safe.
void prepareLibraries();

} // namespace vesk::metadata
