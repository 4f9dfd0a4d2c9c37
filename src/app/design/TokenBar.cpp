/*
 * A fixed-size widget that fills its whole rectangle with its token's colour in the widget's
 * scheme.
 */
#include "app/design/TokenBar.h"

#include "app/design/Scheme.h"

#include <QPainter>

namespace vesk {

TokenBar::TokenBar(Token token, QSize size, QWidget* parent) : QWidget(parent), token_(token) { setFixedSize(size); }

void TokenBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color(token_, schemeOf(this)));
}

} // namespace vesk
