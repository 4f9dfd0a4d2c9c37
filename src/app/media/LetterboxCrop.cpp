/*
 * Computes and applies the letterbox crop of a thumbnail: a centred rectangle at the full image's
 * aspect, shrunk to 95 % on each side and widened to whole pixels.
 */
#include "app/media/LetterboxCrop.h"

#include <cmath>

namespace vesk {

namespace {
constexpr double kAspectTolerance = 0.01;
constexpr double kEdgeKeep = 0.95;
} // namespace

QRect letterboxCropRect(QSize thumb, QSize fullOriented) {
    const QRect whole(QPoint(0, 0), thumb);
    if (thumb.width() <= 0 || thumb.height() <= 0) return whole;
    if (fullOriented.width() <= 0 || fullOriented.height() <= 0) return whole;
    const double target = double(fullOriented.width()) / double(fullOriented.height());
    const double w = thumb.width();
    const double h = thumb.height();
    const double a = w / h;
    double cropW = w;
    double cropH = h;
    // Aspects within 1 % count as equal, and then only the 95 % trim applies. Example: a 320×180
    // thumbnail of a 3:2 photo has 1.778 against 1.5, so cropW = 270. The trim gives 256.5×171,
    // with x = 31.75 and y = 4.5, which becomes pixels 31 to 288 across and 4 to 175 down.
    if (std::abs(a - target) / target > kAspectTolerance) {
        if (target < a) cropW = target * h; // too wide
        else cropH = w / target;            // too tall
    }
    cropW *= kEdgeKeep;
    cropH *= kEdgeKeep;
    const double x = (w - cropW) * 0.5;
    const double y = (h - cropH) * 0.5;
    const int left = int(std::floor(x));
    const int top = int(std::floor(y));
    const int right = int(std::ceil(x + cropW));
    const int bottom = int(std::ceil(y + cropH));
    // QRect's corner form is inclusive, hence the minus one; the intersection keeps the rectangle
    // inside the thumbnail.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(whole);
}

QImage letterboxCrop(const QImage& thumb, QSize fullOriented) {
    const QRect rect = letterboxCropRect(thumb.size(), fullOriented);
    // An empty rectangle, or one covering the whole thumbnail, returns the input without copying.
    if (rect.isEmpty() || rect == thumb.rect()) return thumb;
    return thumb.copy(rect);
}

} // namespace vesk
