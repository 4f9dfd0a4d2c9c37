#pragma once
// The mark of keyboard focus on the kit's buttons and controls: a 2-pixel ring along the inside of
// the control's rounded shape, drawn while the control holds focus that came with the keyboard and
// never for focus a click gave it. Tab, Shift+Tab, a shortcut, a sheet opening or a screen changing
// show it when the last thing the user touched was a key, not the mouse. A click on a control that
// shows the ring takes the ring away; the next Tab brings it back.
//
// The kit's buttons act on Space and on Return while they show the ring. On a button that holds
// focus without it (after a click, or moved there by the program after one) the first Space or
// Return only brings the ring, and the next one acts.

#include <QRectF>

#include <functional>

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
// What lies under a control's edge, for where the ring goes: its own surface (the ring along its
// edge), a fill in the accent (the ring in the colour drawn on it, 2 pixels in) or a 2-pixel outline
// in the accent (the ring in the accent inside it, a 2-pixel gap between them).
enum class Edge { plain, accentFill, accentOutline };
// For a control that paints no ring of its own (a screen's own buttons, a row or a card that is one
// button): tracks it and lays a see-through layer over it, above its children, that draws the ring
// along the inside of its rounded rectangle (radius kPill: half its height) while shown. edge tells
// what the control's edge is now; none is plain.
constexpr qreal kPill = -1;
void attach(QWidget& control, qreal radius, std::function<Edge()> edge = {});
// The same for a control drawn on a surface of its own (a text field on its rounded box): the ring
// goes along the surface's edge while control shows it.
void attach(QWidget& control, QWidget& surface, qreal radius);
// When shown, for a control filled with the accent, where an accent ring would vanish: the ring in
// the colour drawn on the accent, 2 pixels in from the fill's edge.
void paintOnAccent(QPainter& painter, const QWidget& control, const QRectF& rect, qreal radius);

} // namespace vesk::focusRing
