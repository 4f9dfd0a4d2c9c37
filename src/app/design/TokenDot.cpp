/*
 * A fixed-size circle filled with a token colour in the widget's scheme, scaled by an extra alpha;
 * setToken repaints only on a real change.
 */
#include "app/design/TokenDot.h"

#include "app/design/Scheme.h"

#include <QPainter>

namespace vesk {

TokenDot::TokenDot(int side, Token token, QWidget* parent) : TokenDot(side, token, 1, parent) {}

TokenDot::TokenDot(int side, Token token, double alpha, QWidget* parent) : QWidget(parent), token_(token), alpha_(alpha)
{
    setFixedSize(side, side);
}

void TokenDot::setToken(Token token)
{
    if (token == token_) return;
    token_ = token;
    update();
}

void TokenDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = color(token_, schemeOf(this));
    // The extra alpha multiplies the token's own, so 0.5 over a colour at alpha 0.4 paints at 0.2.
    fill.setAlphaF(float(alpha_ * fill.alphaF()));
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()));
}

} // namespace vesk
