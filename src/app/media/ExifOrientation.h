#pragma once
// EXIF orientation values (1–8) applied to decoded pixels.

#include <QImage>

namespace vesk {

// The image turned and mirrored so it displays upright for an EXIF orientation; values outside
// 2–8 leave it unchanged.
QImage applyExifOrientation(const QImage& image, int orientation);

// True for the orientations that turn the picture by a quarter (5–8): width and height swap.
bool orientationSwapsSides(int orientation);

} // namespace vesk
