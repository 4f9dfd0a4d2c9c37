#pragma once
// The kept form of every decoded image: sRGB pixels, premultiplied ARGB32, sharing no memory with
// the decoder's buffers.

#include <QImage>

namespace vesk {

// Converts to sRGB when another colour space is attached (Adobe RGB, Display P3, an embedded
// ICC profile), then to Format_ARGB32_Premultiplied, always as a deep copy. A null image stays null.
QImage detachedCopy(const QImage& image);

} // namespace vesk
