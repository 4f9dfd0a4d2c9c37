/*
 * Draws a passive symbol in a fixed frame, optionally over a tinted tile. Each setter stores its
 * value and repaints, and mouse input passes through to whatever lies beneath.
 */
#include "app/design/SymbolGlyph.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"

#include <QPainter>

namespace vesk {

SymbolGlyph::SymbolGlyph(const QString& name, double size, Token token, QSize frame, QWidget* parent,
                         QFont::Weight weight)
    : QWidget(parent), name_(name), size_(size), token_(token), weight_(weight)
{
    setFixedSize(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolGlyph::setSymbol(const QString& name)
{
    name_ = name;
    update();
}

void SymbolGlyph::setToken(Token token)
{
    token_ = token;
    update();
}

void SymbolGlyph::setTile(Token fill, double radius, double opacity)
{
    tile_ = fill;
    tileRadius_ = radius;
    tileOpacity_ = opacity;
    update();
}

void SymbolGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (tile_) {
        QColor fill = color(*tile_, schemeOf(this));
        // The opacity scales the token's own alpha: a token at 0.5 alpha with opacity 0.4 fills at
        // 0.2.
        fill.setAlphaF(float(fill.alphaF() * tileOpacity_));
        // A negative radius fills the frame with an ellipse, which is a circle when the frame is
        // square; otherwise the tile is a continuous rounded rectangle.
        if (tileRadius_ < 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(QRectF(rect()));
        } else {
            p.fillPath(continuousRoundedRect(rect(), tileRadius_), fill);
        }
    }
    SymbolIcon::paint(p, rect(), name_, size_, color(token_, schemeOf(this)), weight_);
}

} // namespace vesk
