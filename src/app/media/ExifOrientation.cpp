/*
 * Turns EXIF orientation codes into mirroring and quarter-turn rotations of the pixels.
 */
#include "app/media/ExifOrientation.h"

#include <QTransform>

namespace vesk {

namespace {
QImage rotated(const QImage& image, int degrees) {
    // Fast transformation is enough here: every caller turns by exact multiples of 90 degrees.
    return image.transformed(QTransform().rotate(degrees), Qt::FastTransformation);
}
} // namespace

QImage applyExifOrientation(const QImage& image, int orientation) {
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return rotated(image, 180);
    case 4: return image.mirrored(false, true);
    // The mirror comes before the rotation; the other order gives the opposite diagonal, which is
    // code 7.
    case 5: return rotated(image.mirrored(true, false), 270); // transpose
    case 6: return rotated(image, 90);
    case 7: return rotated(image.mirrored(true, false), 90); // transverse
    case 8: return rotated(image, 270);
    default: return image;
    }
}

// Codes 5 to 8 all include a quarter turn, so width and height trade places.
bool orientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

} // namespace vesk
