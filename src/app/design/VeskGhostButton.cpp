/*
 * Paints an outlined button with no fill: a chromeBorder outline, then an optional symbol and the
 * text in textSecondary, centred as one group and faded by press and enabled state. The focus ring
 * is drawn last. sizeHint and paintEvent measure the content the same way, so setSymbol calls
 * updateGeometry to make layouts ask for the new size.
 */
#include "app/design/VeskGhostButton.h"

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

// Horizontal and vertical padding, corner radius, and the gap between symbol and text, in pixels.
constexpr double kPadX = 16, kPadY = 8, kRadius = 9, kSymbolGap = 6;

} // namespace

VeskGhostButton::VeskGhostButton(const QString& text, double size, QWidget* parent)
    : QAbstractButton(parent), size_(size)
{
    setText(text);
    // The size is both the text's pixel size and the width of the symbol's box.
    setFont(veskFont(fonts::sans, size, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    focusRing::track(*this);
}

void VeskGhostButton::setSymbol(const QString& symbolName)
{
    symbol_ = symbolName;
    updateGeometry();
    update();
}

double VeskGhostButton::opacity(bool pressed, bool enabled)
{
    // The disabled state takes precedence: a disabled button draws at 0.4 even while it is down.
    if (!enabled) return 0.4;
    return pressed ? 0.6 : 1.0;
}

QSize VeskGhostButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    double w = fm.horizontalAdvance(text()) + 2 * kPadX;
    // Example: text 50 wide at size 13 gives 50 + 32 = 82; a symbol adds 13 + 6, giving 101.
    if (!symbol_.isEmpty()) w += size_ + kSymbolGap;
    return {int(std::ceil(w)), int(std::ceil(fm.height() + 2 * kPadY))};
}

void VeskGhostButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity(isDown(), isEnabled()));
    const ColorScheme s = schemeOf(this);
    QPen pen(color(Token::chromeBorder, s), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.strokePath(insetStrokePath(rect(), kRadius, 1), pen);
    const QColor fg = color(Token::textSecondary, s);
    const QFontMetricsF fm(font());
    double contentW = fm.horizontalAdvance(text());
    if (!symbol_.isEmpty()) contentW += size_ + kSymbolGap;
    // The symbol and text start at the same x as a group, so the pair stays centred together.
    double x = (width() - contentW) / 2;
    if (!symbol_.isEmpty()) {
        SymbolIcon::paint(p, QRectF(x, 0, size_, height()), symbol_, size_, fg, QFont::DemiBold);
        x += size_ + kSymbolGap;
    }
    p.setFont(font());
    p.setPen(fg);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    // Drawn after the outline and content so the ring lies over them.
    focusRing::paint(p, *this, rect(), kRadius);
}

} // namespace vesk
