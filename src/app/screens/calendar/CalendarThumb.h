#pragma once
// One tile of the day grid, painted: the square preview (or a "photo"/"video" placeholder), the
// caption strip (capture time, or the file name until the time is known; for videos a play mark
// and the duration), the "RAW" badge of a paired item and the card border. The grid owns the
// loading; a tile is only what was loaded for its path.
#include "app/design/Tokens.h"
#include "core/base/Date.h"
#include "core/media/CalendarMediaItem.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace vesk {

struct CalendarThumb {
    // What has arrived for one path.
    struct Loaded {
        QImage thumbnail;
        std::optional<Date> time;
        std::optional<double> duration; // videos only
    };

    // Where the caption strip's pieces go in a tile: the caption on the left; for a clip the play
    // mark and, once known, its duration on the right.
    struct CaptionLayout {
        QRectF caption;
        QRectF mark;     // empty for stills
        QRectF duration; // empty for stills and unknown durations
    };

    static constexpr double kRadius = 8;

    // The caption text before eliding: the time once known, else the file name.
    static QString captionText(const CalendarMediaItem& item, const Loaded& loaded);
    // A clip's length beside its play mark, "0:01"; empty for stills and before it is known.
    static QString durationText(const CalendarMediaItem& item, const Loaded& loaded);
    static CaptionLayout captionLayout(const QRectF& rect, const CalendarMediaItem& item, const Loaded& loaded);
    static QString placeholderSymbol(MediaType type);
    static void paint(QPainter& painter, const QRectF& rect, const CalendarMediaItem& item, const Loaded& loaded,
                      ColorScheme scheme);
};

} // namespace vesk
