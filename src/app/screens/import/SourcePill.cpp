/*
 * Draws a clickable pill: a rounded fill with a one-pixel border, a small coloured dot, a bold
 * label and, when set, a chevron. set() swaps all of it at once and asks for a new layout and a
 * repaint. Every width is built from the same insets: 13 of padding, the 7-wide dot, a 9 gap, the
 * label and 13 at the end, plus a 9 gap and an 11-wide chevron when there is one. paintEvent
 * elides the label to labelRoom() and places the chevron after whatever label is drawn.
 */
#include "app/screens/import/SourcePill.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vesk {

SourcePill::SourcePill(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("sourcePill"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    focusRing::attach(*this, 9);
}

void SourcePill::set(Token dot, const QString& label, bool muted, bool chevron)
{
    dot_ = dot;
    muted_ = muted;
    chevron_ = chevron;
    setText(label);
    setCursor(chevron ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(chevron ? Qt::StrongFocus : Qt::NoFocus); // a stop only while it opens a menu
    updateGeometry();
    update();
}

QSize SourcePill::minimumSizeHint() const
{
    // The dot, a few letters and the chevron.
    const QFontMetricsF metrics(veskFont(fonts::sans, 13.5, QFont::DemiBold));
    const QSize full = sizeHint();
    // With a chevron this is 62 plus the width of "Ricoh…". Taking the min with sizeHint keeps a
    // short label from asking for more than its full width.
    const double least = 13 + 7 + 9 + metrics.horizontalAdvance(QStringLiteral("Ricoh…")) + 13 + (chevron_ ? 9 + 11 : 0);
    return {std::min(full.width(), int(std::ceil(least))), full.height()};
}

// The same insets as sizeHint, less the label. This goes negative when the pill is narrower than
// its fixed parts, which paintEvent clamps to 0.
double SourcePill::labelRoom() const { return width() - (13 + 7 + 9) - 13 - (chevron_ ? 9 + 11 : 0); }

QRectF SourcePill::chevronRect() const
{
    if (!chevron_) return {};
    const double advance = QFontMetricsF(veskFont(fonts::sans, 13.5, QFont::DemiBold)).horizontalAdvance(text());
    // Uses the smaller of the label's full width and the room for it, so the chevron follows an
    // elided label instead of running off the edge.
    return {13 + 7 + 9 + std::min(advance, labelRoom()) + 9, (height() - 11) / 2.0, 11, 11};
}

QSize SourcePill::sizeHint() const
{
    const QFontMetricsF metrics(veskFont(fonts::sans, 13.5, QFont::DemiBold));
    double width = 13 + 7 + 9 + metrics.horizontalAdvance(text()) + 13;
    if (chevron_) width += 9 + 11;
    // The height is the font's height (at least the dot's 7) plus 8 above and 8 below.
    return {int(std::ceil(width)), int(std::ceil(std::max(metrics.height(), 7.0) + 16))};
}

void SourcePill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    const QRectF r(rect());
    p.fillPath(continuousRoundedRect(r, 9), color(Token::card, scheme));
    p.setPen(QPen(color(Token::chromeBorder, scheme), 1));
    p.drawPath(insetStrokePath(r, 9, 1));
    const QRectF dot(13, (r.height() - 7) / 2, 7, 7);
    p.fillPath(continuousRoundedRect(dot, 2), color(dot_, scheme));
    const QFont font = veskFont(fonts::sans, 13.5, QFont::DemiBold);
    p.setFont(font);
    p.setPen(color(muted_ ? Token::textMuted : Token::textPrimary, scheme));
    const double textLeft = dot.right() + 9;
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, labelRoom()));
    p.drawText(QRectF(textLeft, 0, metrics.horizontalAdvance(shown) + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               shown);
    if (chevron_)
        SymbolIcon::paint(p, chevronRect(), QStringLiteral("chevron.down"), 9, color(Token::textFaint, scheme));
}

} // namespace vesk
