/*
 * Paints one media tile onto a caller's painter from the item and whatever has loaded for it,
 * keeping no state between calls. paint fills the rounded card, draws the cropped thumbnail or a
 * placeholder symbol, shades a caption strip, then asks captionLayout where the caption, play mark
 * and duration go. Both derive the strip height from the same captionFont, so the laid-out pieces
 * sit inside the shaded strip. The RAW badge and the border are drawn after the clip is restored,
 * each inside its own save and restore.
 */
#include "app/screens/calendar/CalendarThumb.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"
#include "app/screens/calendar/CalendarTexts.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace vesk {

QString CalendarThumb::captionText(const CalendarMediaItem& item, const Loaded& loaded)
{
    // Only the last component of the primary path is shown, never the RAW partner's.
    if (loaded.time) return CalendarTexts::captionTime(*loaded.time);
    return QString::fromStdString(item.primary.filename().string());
}

QString CalendarThumb::durationText(const CalendarMediaItem& item, const Loaded& loaded)
{
    // The empty string for stills and unknown lengths is what makes captionLayout leave the
    // duration box empty.
    if (item.mediaType != MediaType::video || !loaded.duration) return {};
    return CalendarTexts::durationLabel(*loaded.duration);
}

namespace {

// One font for measuring and drawing, so widths measured in captionLayout match the text paint
// draws.
QFont captionFont() { return veskFont(fonts::mono, 10); }

} // namespace

CalendarThumb::CaptionLayout CalendarThumb::captionLayout(const QRectF& rect, const CalendarMediaItem& item,
                                                          const Loaded& loaded)
{
    const QFontMetricsF metrics(captionFont());
    const double stripHeight = metrics.height() + 12;
    // The strip is the font height plus 12; insetting it by 6 top and bottom leaves a line exactly
    // one font height tall, 8 in from each side.
    const QRectF line = QRectF(rect.left(), rect.bottom() - stripHeight, rect.width(), stripHeight).adjusted(8, 6, -8, -6);
    CaptionLayout layout;
    double trailing = 0;
    if (item.mediaType == MediaType::video) {
        const QString duration = durationText(item, loaded);
        const double durationWidth = duration.isEmpty() ? 0 : metrics.horizontalAdvance(duration);
        const double markWidth = 8 * 1.2;
        // Laid out right to left: the duration flush right, a 5-unit gap, then the 9.6-wide play
        // mark. Example: a 30-wide duration gives 9.6 + 5 + 30 = 44.6, plus the 4 below, so 48.6
        // is taken from the caption.
        trailing = markWidth + (duration.isEmpty() ? 0 : 5 + durationWidth);
        layout.mark = QRectF(line.right() - trailing, line.top(), markWidth, line.height());
        if (!duration.isEmpty()) layout.duration = QRectF(line.right() - durationWidth, line.top(), durationWidth, line.height());
        trailing += 4; // the flexible space's minimum
    }
    // Clamped at 0 so a very narrow tile gives an empty caption box rather than a negative width;
    // for stills the caption spans the whole line.
    layout.caption = QRectF(line.left(), line.top(), std::max(0.0, line.width() - trailing), line.height());
    return layout;
}

QString CalendarThumb::placeholderSymbol(MediaType type)
{
    return type == MediaType::video ? QStringLiteral("video") : QStringLiteral("photo");
}

void CalendarThumb::paint(QPainter& p, const QRectF& rect, const CalendarMediaItem& item, const Loaded& loaded,
                          ColorScheme scheme)
{
    // The card is filled before clipping; the clip then keeps the image and the strip inside the
    // rounded corners until the restore after the caption.
    const QPainterPath shape = continuousRoundedRect(rect, kRadius);
    p.save();
    p.fillPath(shape, color(Token::raised, scheme));
    p.setClipPath(shape);
    if (!loaded.thumbnail.isNull()) {
        // Expanding makes the image cover the tile and centring crops both overflowing sides
        // equally: a 400×300 image in a 100×100 tile scales to 133.3×100 and starts 16.7 left of
        // the tile.
        const QSizeF scaled = QSizeF(loaded.thumbnail.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(rect.center().x() - scaled.width() / 2, rect.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, loaded.thumbnail);
    } else {
        // Shown while no thumbnail has loaded, and again after the grid drops it.
        SymbolIcon::paint(p, rect, placeholderSymbol(item.mediaType), 20, color(Token::textFaint, scheme));
    }

    // Caption strip over the bottom edge, on a gradient that darkens downwards.
    const QFont mono = captionFont();
    const QFontMetricsF metrics(mono);
    const double stripHeight = metrics.height() + 12;
    const QRectF strip(rect.left(), rect.bottom() - stripHeight, rect.width(), stripHeight);
    QLinearGradient shade(strip.topLeft(), strip.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    // The strip fades from clear at its top to 153 of 255 alpha, about 60% black, at the tile's
    // bottom edge.
    shade.setColorAt(1, QColor(0, 0, 0, 153));
    p.fillRect(strip, shade);
    const CaptionLayout layout = captionLayout(rect, item, loaded);
    p.setPen(Qt::white);
    p.setFont(mono);
    if (!layout.mark.isEmpty()) SymbolIcon::paint(p, layout.mark, QStringLiteral("play.fill"), 8, Qt::white);
    if (!layout.duration.isEmpty())
        p.drawText(layout.duration, Qt::AlignRight | Qt::AlignVCenter, durationText(item, loaded));
    // ElideMiddle keeps both ends of a long name, trimmed to the width captionLayout left after
    // the play mark and duration.
    const QString caption = metrics.elidedText(captionText(item, loaded), Qt::ElideMiddle, layout.caption.width());
    p.drawText(layout.caption, Qt::AlignLeft | Qt::AlignVCenter, caption);
    p.restore();

    if (item.hasRaw()) {
        const QFont badgeFont = veskFont(fonts::mono, 8.5, QFont::DemiBold);
        const QFontMetricsF bm(badgeFont);
        const QString text = QStringLiteral("RAW");
        const QSizeF size(bm.horizontalAdvance(text) + 10, bm.height() + 4);
        // The badge sits 7 in from the top-right corner, padded 5 at each side and 2 in height
        // around the text; a radius of half its height gives round ends.
        const QRectF badge(rect.right() - 7 - size.width(), rect.top() + 7, size.width(), size.height());
        const double r = size.height() / 2;
        p.save();
        p.setPen(Qt::NoPen);
        p.fillPath(continuousRoundedRect(badge, r), QColor(0, 0, 0, 140));
        p.setPen(QPen(QColor(255, 255, 255, 64), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(insetStrokePath(badge, r, 0.5));
        p.setFont(badgeFont);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
        p.restore();
    }

    // Drawn last and outside any clip, so the border lies over the image, strip and badge.
    p.save();
    p.setPen(QPen(color(Token::cardBorder, scheme), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(insetStrokePath(rect, kRadius, 1));
    p.restore();
}

} // namespace vesk
