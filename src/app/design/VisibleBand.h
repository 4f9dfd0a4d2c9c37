#pragma once
// The part of a scrolled grid that is shown, and the band around it whose work is kept: a screen
// above and below. Thumbnail grids ask for what is shown first and drop the requests and images
// of tiles that lie outside the band, so memory follows the window, not the list.
#include <QRectF>

namespace vesk {

struct VisibleBand {
    double top = 0;    // first shown content row, in content coordinates
    double bottom = 0; // just below the last shown one

    static VisibleBand of(double top, double height) { return {top, top + height}; }
    // Further than one screen from what is shown.
    bool isFar(const QRectF& tile) const
    {
        const double height = bottom - top;
        return tile.bottom() < top - height || tile.top() > bottom + height;
    }
};

} // namespace vesk
