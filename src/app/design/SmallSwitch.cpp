/*
 * Builds and paints the on/off switch: a fixed-size, checkable, strongly focusable button drawn as
 * a capsule track with a white knob, centred in whatever rect the layout gives it.
 */
#include "app/design/SmallSwitch.h"

#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"

#include <QPainter>

namespace vesk {

SmallSwitch::SmallSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    ScreenFocus::markConsequential(*this); // every switch is a setting
    focusRing::track(*this);
}

void SmallSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme s = schemeOf(this);
    const QSizeF size = sizeHint();
    // The track keeps sizeHint's 32 by 18 and is centred in the widget, so a 40 by 24 widget puts
    // its top-left at (4, 3).
    const QRectF track((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    if (!isEnabled()) p.setOpacity(0.5);
    p.setPen(Qt::NoPen);
    QColor off = color(Token::textFaint, s);
    off.setAlphaF(0.45f);
    p.setBrush(isChecked() ? color(Token::accent, s) : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // On the accent fill the ring uses the on-accent variant, so it stays visible against the
    // checked colour.
    if (isChecked()) focusRing::paintOnAccent(p, *this, track, track.height() / 2);
    else focusRing::paint(p, *this, track, track.height() / 2);
    // The knob is 4 smaller than the track and inset 2 from the edge it sits at. An 18-high track
    // gives a 14 knob, drawn at left+2 when off and right-16 when on.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(QColor(Qt::white));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

} // namespace vesk
