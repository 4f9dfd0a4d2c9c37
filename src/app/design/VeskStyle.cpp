/*
 * Replaces Fusion's scroll bars and passes every other control and metric through to it.
 * pixelMetric sets the bar's thickness and its shortest thumb. subControlRect lays out the groove,
 * the thumb and the two page areas along the bar. drawComplexControl paints only the thumb, taking
 * its place from subControlRect, so the thumb's geometry lives in one method.
 */
#include "app/design/VeskStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace vesk {

// QProxyStyle takes ownership of the Fusion style it is given.
VeskStyle::VeskStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int VeskStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent: return kExtent;
    case PM_ScrollBarSliderMin: return kThumbMin;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect VeskStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // Other controls, or an option that is not a slider option, go to Fusion.
    if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    int thumb = length;
    // With no range to scroll, the thumb spans the whole bar.
    if (bar->maximum > bar->minimum) {
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        // Thumb length is the shown share of the content, pageStep over range + pageStep. Example:
        // range 900, pageStep 100 and length 500 give 100 × 500 / 1000 = 50 pixels. The 64-bit
        // product keeps large ranges from overflowing.
        thumb = int(qint64(bar->pageStep) * length / (range + bar->pageStep));
        // The thumb is at least kThumbMin but never longer than the bar, so a bar shorter than 24
        // pixels gets a thumb as long as itself.
        thumb = std::clamp(thumb, std::min(kThumbMin, length), length);
    }
    // The value maps onto the free space, length − thumb, so at maximum the thumb's far edge meets
    // the end of the bar.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb,
                                              bar->upsideDown);
    // Along the bar: [0, start) is the page before the thumb, then the thumb, then the page after.
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(r.left() + from, r.top(), size, r.height())
                          : QRect(r.left(), r.top() + from, r.width(), size);
    };
    switch (sub) {
    case SC_ScrollBarGroove: return r;
    case SC_ScrollBarSlider: return along(start, thumb);
    case SC_ScrollBarSubPage: return along(0, start);
    case SC_ScrollBarAddPage: return along(start + thumb, length - start - thumb);
    default: return {}; // no arrows, no first/last buttons
    }
}

void VeskStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum <= bar->minimum) return; // nothing to scroll: no thumb
    // Inset by 2 pixels on every side, so the thumb floats inside the 10-pixel bar and is 6 pixels
    // across. The groove is never painted, so the surface shows through.
    const QRectF thumb = QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)).adjusted(2, 2, -2, -2);
    if (thumb.isEmpty()) return;
    // Hover and press count only when the thumb is the active sub-control, not a page area.
    const bool hovered = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_MouseOver);
    const bool pressed = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
    QColor ink = bar->palette.color(QPalette::WindowText);
    // The text colour at the thumb's opacity, so the thumb contrasts with whatever surface that
    // text colour is drawn on.
    ink.setAlphaF(float(thumbOpacity(hovered, pressed)));
    // save and restore keep the antialiasing hint from leaking into the caller's painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Half the shorter side makes the thumb a capsule.
    const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(thumb, radius, radius);
    painter->fillPath(path, ink);
    painter->restore();
}

} // namespace vesk
