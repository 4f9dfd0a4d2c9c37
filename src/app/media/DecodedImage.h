#pragma once
// What a still decoder hands back: the picture, upright, and the size of the full image as it
// displays (after its orientation), which the letterbox crop compares against.

#include <QImage>
#include <QSize>

namespace vesk {

struct DecodedImage {
    QImage image;       // null when nothing could be decoded
    QSize fullOriented; // invalid when unknown
};

} // namespace vesk
