#pragma once
// Limits and sizes shared by the decoders. Media files come from cards and drives and may be
// damaged or hostile: every decoder refuses images beyond these before allocating for them.

#include <QSize>

#include <cstdint>

namespace vesk::decode {

// Stills up to 120 megapixels are decoded: a 100 MP medium-format frame (11648 × 8736) fits.
inline constexpr std::int64_t kMaxStillPixels = 120'000'000;
// Either side of a still at most this long.
inline constexpr int kMaxStillSide = 65'535;
// Video frames up to 8K (8192 × 4320, the wider DCI form).
inline constexpr std::int64_t kMaxVideoPixels = 8192LL * 4320LL;
inline constexpr int kMaxVideoSide = 8192;
// Bytes a still decoder may allocate for one picture (a 120 MP frame at 4 bytes a pixel, and some).
inline constexpr int kAllocationLimitMB = 512;

inline constexpr int kThumbnailPixels = 320;
inline constexpr int kPreviewPixels = 3000;

// True when a still of this size may be decoded.
bool admitsStill(std::int64_t width, std::int64_t height);
// True when a video frame of this size may be decoded.
bool admitsVideoFrame(std::int64_t width, std::int64_t height);

// size scaled to fit a square box of maxSide, keeping its aspect, never enlarged; each side at
// least 1. An empty size stays as it is.
QSize fitWithin(QSize size, int maxSide);
// The same for a box of width × height.
QSize fitWithin(QSize size, QSize box);

} // namespace vesk::decode
