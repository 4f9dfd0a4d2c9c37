#include "app/media/DetachedCopy.h"

#include <QColorSpace>

namespace vesk {

QImage detachedCopy(const QImage& image) {
    if (image.isNull()) return {};
    QImage copy = image;
    const QColorSpace space = copy.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        // Colour conversion wants a format without premultiplied alpha or an index.
        if (copy.format() == QImage::Format_Indexed8 || copy.format() == QImage::Format_ARGB32_Premultiplied
            || copy.format() == QImage::Format_Grayscale8 || copy.format() == QImage::Format_Mono
            || copy.format() == QImage::Format_MonoLSB)
            copy = copy.convertToFormat(QImage::Format_ARGB32);
        copy.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    copy = copy.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    copy.detach();
    // convertToFormat returns the same shared data when the format already matches.
    if (copy.constBits() == image.constBits()) copy = copy.copy();
    return copy;
}

} // namespace vesk
