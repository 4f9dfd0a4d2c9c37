#pragma once
// Small media files made at test time: a minimal JPEG with chosen EXIF fields written by exiv2.
// Also linked into the benchmarks.

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::test {

struct ExifFields {
    std::optional<std::string> dateTimeOriginal{}; // Exif.Photo.DateTimeOriginal
    std::optional<std::string> dateTime{};         // Exif.Image.DateTime
    std::optional<std::string> make{};             // Exif.Image.Make
    std::optional<std::string> model{};            // Exif.Image.Model
};

// A valid 8x8 grey baseline JPEG (202 bytes) without metadata.
std::string minimalJpeg();

// The bytes of a minimal JPEG carrying the given fields (absent fields are not written).
std::string jpegWithExif(const ExifFields& fields);

// Writes jpegWithExif(fields) to file, creating its folders.
void writeJpeg(const std::filesystem::path& file, const ExifFields& fields);

} // namespace vesk::test
