#pragma once
// The letterbox crop of a photo thumbnail: an embedded preview often has another aspect than the
// photo (a 16:9 preview of a 3:2 RAW, with black bars), so the thumbnail is cut back to the photo's
// aspect and then to its central 95 % on both sides, which also drops a thin edge of bars.

#include <QImage>
#include <QRect>
#include <QSize>

namespace vesk {

// The crop rectangle inside a thumbnail of size thumb, for a full image of size fullOriented
// (width and height as displayed, after its orientation). The whole thumbnail when the full size
// is unknown (not positive) or the thumbnail is empty. The rectangle is the pixel-aligned hull of
// the exact centred crop, clipped to the thumbnail.
QRect letterboxCropRect(QSize thumb, QSize fullOriented);

// The thumbnail cut to letterboxCropRect; the thumbnail itself when nothing is cut.
QImage letterboxCrop(const QImage& thumb, QSize fullOriented);

} // namespace vesk
