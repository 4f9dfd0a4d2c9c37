/*
 * Checks image dimensions against the still and video limits, and scales sizes down to fit a box.
 */
#include "app/media/DecodeLimits.h"

#include <algorithm>
#include <cmath>

namespace vesk::decode {

bool admitsStill(std::int64_t width, std::int64_t height) {
    // Each side is checked before the product; with sides of at most 65535 the 64-bit product
    // cannot overflow.
    return width > 0 && height > 0 && width <= kMaxStillSide && height <= kMaxStillSide
        && width * height <= kMaxStillPixels;
}

bool admitsVideoFrame(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxVideoSide && height <= kMaxVideoSide
        && width * height <= kMaxVideoPixels;
}

QSize fitWithin(QSize size, QSize box) {
    if (size.isEmpty() || box.isEmpty()) return size;
    if (size.width() <= box.width() && size.height() <= box.height()) return size;
    // The smaller ratio makes both sides fit. Example: 6000×4000 into a 320 box gives a scale of
    // 0.0533, so 320×213.
    const double scale = std::min(double(box.width()) / size.width(), double(box.height()) / size.height());
    // The max with 1 keeps a very thin image from rounding a side down to 0.
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

QSize fitWithin(QSize size, int maxSide) { return fitWithin(size, QSize(maxSide, maxSide)); }

} // namespace vesk::decode
