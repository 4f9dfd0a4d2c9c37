#pragma once
// Media files made at test time for the decoder and loader tests: JPEGs with EXIF (orientation,
// an embedded thumbnail) through exiv2, PNGs, HEICs through libheif and short MP4 clips through
// libavcodec/libavformat.

#include <QColor>
#include <QColorSpace>
#include <QImage>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vesk::samples {

// A new empty folder under the test process's temporary folder.
std::filesystem::path freshFolder(const std::string& name);

// An image of size filled with colour.
QImage solidImage(QSize size, QColor colour);

// Writes image as a JPEG (quality 90); with orientation, sets Exif.Image.Orientation; with
// thumbnail, embeds it as the EXIF thumbnail (JPEG). False when anything fails.
bool writeJpeg(const std::filesystem::path& file, const QImage& image, std::optional<int> orientation = {},
               const std::optional<QImage>& thumbnail = {});

// Writes image as a PNG (with its colour space as an ICC profile when one is set).
bool writePng(const std::filesystem::path& file, const QImage& image);

// Writes image as an HEVC-coded HEIC; with thumbnailBox, adds a thumbnail fitting that box.
bool writeHeic(const std::filesystem::path& file, const QImage& image, std::optional<int> thumbnailBox = {});

// Writes a minimal DNG: IFD0 holds preview as a JPEG (with orientation), its sub-IFD a 16-bit
// CFA image of rawSize in a mid grey.
bool writeDng(const std::filesystem::path& file, const QImage& preview, int orientation, QSize rawSize);

// Writes an MPEG-4 Part 2 clip in an MP4 of frames frames at fps, frame i painted by paint(i);
// clockwiseRotation (0, 90, 180, 270) is stored as the stream's display matrix. encoder names
// another libavcodec encoder ("libx264" for H.264, at its fastest preset); gop is the key-frame
// interval.
bool writeClip(const std::filesystem::path& file, QSize size, int frames, int fps,
               const std::function<QImage(int)>& paint, int clockwiseRotation = 0, const char* encoder = "mpeg4",
               int gop = 1);

// The colour at the centre of image, and whether two colours are close (each channel within tolerance).
QColor centreColour(const QImage& image);
bool near(QColor a, QColor b, int tolerance = 40);

} // namespace vesk::samples
