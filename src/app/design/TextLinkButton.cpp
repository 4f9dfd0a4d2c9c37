#include "app/design/TextLinkButton.h"

#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace vesk {
namespace {

// Room round the words for the keyboard's ring, which would otherwise run through the letters.
constexpr int kLinkPadX = 4, kLinkPadY = 3;

} // namespace

TextLinkButton::TextLinkButton(const QString& text, double px, Token token, QWidget* parent)
    : QAbstractButton(parent), px_(px), token_(token)
{
    setText(text);
    // Read out as it is painted: an "&" in the text is a word, not a mnemonic mark.
    if (text.contains(QLatin1Char('&'))) setAccessibleName(text);
    setFont(veskFont(fonts::sans, px, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    focusRing::track(*this);
}

void TextLinkButton::setSymbol(const QString& symbol)
{
    symbol_ = symbol;
    updateGeometry();
    update();
}

int TextLinkButton::symbolWidth() const
{
    // The symbol's frame and the gap after it.
    return symbol_.isEmpty() ? 0 : int(std::ceil(px_ * 1.2)) + 5;
}

QSize TextLinkButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return {symbolWidth() + fm.horizontalAdvance(text()) + 2 + 2 * kLinkPadX, fm.height() + 2 * kLinkPadY};
}

void TextLinkButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(isDown() ? 0.7 : 1.0);
    p.setFont(font());
    const QColor c = color(token_, schemeOf(this));
    QRect textRect = rect().adjusted(kLinkPadX, kLinkPadY, -kLinkPadX, -kLinkPadY);
    if (!symbol_.isEmpty()) {
        const int side = symbolWidth() - 5;
        SymbolIcon::paint(p, QRectF(kLinkPadX, (height() - side) / 2.0, side, side), symbol_, px_, c,
                          font().weight());
        textRect.setLeft(kLinkPadX + symbolWidth());
    }
    p.setPen(c);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    focusRing::paint(p, *this, rect(), focusRing::kPlainRadius);
}

} // namespace vesk
