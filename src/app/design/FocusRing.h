#pragma once
// The mark of keyboard focus on the kit's buttons and controls: a 2-pixel ring along the inside of
// the control's rounded shape, drawn while the control holds focus it got from the keyboard (Tab,
// Shift+Tab, a shortcut, a layer handing the keyboard to it) and never for focus a click gave it.
// A click on a control that shows the ring takes the ring away; the next Tab brings it back.

#include <QRectF>

class QPainter;
class QWidget;

namespace vesk::focusRing {

constexpr qreal kWidth = 2;
// The ring's corner radius on a control that has no outline of its own (a symbol, a text link).
constexpr qreal kPlainRadius = 6;

// Starts following how control gets its focus; each control calls it once, when it is made.
void track(QWidget& control);
// Whether control shows the ring now.
bool shown(const QWidget& control);
// When shown: the ring in the accent along the inside of the rounded rectangle rect.
void paint(QPainter& painter, const QWidget& control, const QRectF& rect, qreal radius);
// When shown, for a control filled with the accent, where an accent ring would vanish: the ring in
// the colour drawn on the accent, 2 pixels in from the fill's edge.
void paintOnAccent(QPainter& painter, const QWidget& control, const QRectF& rect, qreal radius);

} // namespace vesk::focusRing
