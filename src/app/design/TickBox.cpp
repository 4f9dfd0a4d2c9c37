#include "app/design/TickBox.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"

#include <QPainter>

namespace vesk {

TickBox::TickBox(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(19, 19);
    setCursor(Qt::PointingHandCursor);
}

void TickBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    const QRectF r(0, 0, 19, 19);
    p.fillPath(continuousRoundedRect(r, 6), color(isChecked() ? Token::accent : Token::card, scheme));
    if (isChecked()) {
        SymbolIcon::paint(p, r, QStringLiteral("checkmark"), 10, color(Token::onAccent, scheme), QFont::Bold);
    } else {
        p.setPen(QPen(color(Token::chromeBorder, scheme), 1.5));
        p.drawPath(insetStrokePath(r, 6, 1.5));
    }
}

} // namespace vesk
