/*
 * Paints a filled call-to-action button: an accent-coloured continuous rounded rectangle holding
 * the text, with an optional symbol before it, centred as one block in the on-accent colour.
 * sizeHint and paintEvent measure the content the same way: the text advance, plus the font size
 * and a 6-pixel gap when a symbol is set. A change to one of them needs the same change in the
 * other. Pressed and disabled states dim the painting through the painter's opacity.
 */
#include "app/design/VeskPrimaryButton.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vesk {
namespace {

// The symbol's slot is kFontPx wide, so it grows with the text size.
constexpr double kPrimaryPadX = 24, kPrimaryPadY = 12, kPrimaryRadius = 11, kFontPx = 14.5, kPrimarySymbolGap = 6;

} // namespace

VeskPrimaryButton::VeskPrimaryButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setFont(veskFont(fonts::sans, kFontPx, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    // Fixed both ways, so layouts keep the button at its sizeHint instead of stretching it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    focusRing::track(*this);
}

void VeskPrimaryButton::setSymbol(const QString& symbolName)
{
    symbol_ = symbolName;
    // The hint grows or shrinks by kFontPx + gap when a symbol is set or cleared, so layouts must
    // be told.
    updateGeometry();
    update();
}

double VeskPrimaryButton::opacity(bool enabled, bool pressed)
{
    // Disabled wins over pressed.
    if (!enabled) return 0.45;
    return pressed ? 0.85 : 1.0;
}

QSize VeskPrimaryButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Example: text 80 pixels wide with a symbol gives 80 + 48 + 14.5 + 6 = 148.5, rounded up to
    // 149.
    double w = fm.horizontalAdvance(text()) + 2 * kPrimaryPadX;
    if (!symbol_.isEmpty()) w += kFontPx + kPrimarySymbolGap;
    return {int(std::ceil(w)), int(std::ceil(fm.height() + 2 * kPrimaryPadY))};
}

void VeskPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The arguments are enabled first, then pressed, the reverse of VeskGhostButton::opacity.
    p.setOpacity(opacity(isEnabled(), isDown()));
    const ColorScheme s = schemeOf(this);
    p.fillPath(continuousRoundedRect(rect(), kPrimaryRadius), color(Token::accent, s));
    const QColor fg = color(Token::onAccent, s);
    const QFontMetricsF fm(font());
    double contentW = fm.horizontalAdvance(text());
    if (!symbol_.isEmpty()) contentW += kFontPx + kPrimarySymbolGap;
    // Centring the combined width keeps symbol and text together; the text rectangle then runs
    // left-aligned from x to the right edge.
    double x = (width() - contentW) / 2;
    if (!symbol_.isEmpty()) {
        SymbolIcon::paint(p, QRectF(x, 0, kFontPx, height()), symbol_, kFontPx, fg, QFont::DemiBold);
        x += kFontPx + kPrimarySymbolGap;
    }
    p.setFont(font());
    p.setPen(fg);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    focusRing::paintOnAccent(p, *this, rect(), kPrimaryRadius);
}

} // namespace vesk
