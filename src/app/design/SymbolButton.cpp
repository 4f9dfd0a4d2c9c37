/*
 * Paints a borderless symbol button whose square hint grows with the symbol size. It dims to 0.6
 * while held down and draws the focus ring around its whole rect.
 */
#include "app/design/SymbolButton.h"

#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"

#include <QPainter>

#include <cmath>

namespace vesk {

SymbolButton::SymbolButton(const QString& symbol, double size, Token token, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size), token_(token)
{
    setCursor(Qt::PointingHandCursor);
    focusRing::track(*this);
}

QSize SymbolButton::sizeHint() const
{
    // The side is 1.6 times the symbol size, rounded up: size 14 gives 22.4, so the hint is 23 by
    // 23.
    const int side = int(std::ceil(size_ * 1.6));
    return {side, side};
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.6);
    SymbolIcon::paint(p, rect(), symbol_, size_, color(token_, schemeOf(this)));
    focusRing::paint(p, *this, rect(), focusRing::kPlainRadius);
}

} // namespace vesk
