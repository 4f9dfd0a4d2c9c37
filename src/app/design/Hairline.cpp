/*
 * A 1-pixel-high widget that fills itself with the scheme's hairline colour on every paint.
 */
#include "app/design/Hairline.h"

#include "app/design/Scheme.h"

#include <QPainter>

namespace vesk {

Hairline::Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color(Token::hairline, schemeOf(this)));
}

} // namespace vesk
