/*
 * Draws and drives a button that flips AppState's fast-copy flag and shows the mode now in force.
 * A click only writes the flag. The fastCopyChanged connection then calls refresh, which takes the
 * symbol, text, tooltip and colour token from SharedTexts::copyMode, so the button also follows
 * any other writer of the flag. sizeHint and paintEvent share one horizontal geometry: a 12 px
 * pad, a 14 px symbol, a 7 px gap, the text, then a 12 px pad.
 */
#include "app/screens/shared/FastCopyToggle.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SymbolIcon.h"
#include "app/design/Tokens.h"
#include "app/design/VeskFonts.h"
#include "app/model/AppState.h"
#include "app/screens/shared/SharedTexts.h"

#include <QPainter>

#include <cmath>

namespace vesk {

FastCopyToggle::FastCopyToggle(AppState& state, QWidget* parent) : QAbstractButton(parent), state_(state)
{
    setObjectName(QStringLiteral("fastCopyToggle"));
    setCursor(Qt::PointingHandCursor);
    focusRing::attach(*this, 8);
    ScreenFocus::markConsequential(*this);
    // The click does not touch the display; it changes only the state, and the repaint arrives
    // through the fastCopyChanged connection below.
    connect(this, &QAbstractButton::clicked, this, [this] { state_.setFastCopy(!state_.fastCopy()); });
    connect(&state_, &AppState::fastCopyChanged, this, &FastCopyToggle::refresh);
    // Fills text, symbol and tooltip once, since no change signal has fired yet.
    refresh();
}

void FastCopyToggle::refresh()
{
    const auto mode = SharedTexts::copyMode(state_.fastCopy());
    symbol_ = mode.symbol;
    setText(mode.text);
    setToolTip(mode.help);
    setProperty("symbol", mode.symbol);
    // Exposes the same colour token that paintEvent picks for the ink, as an integer property.
    setProperty("token", state_.fastCopy() ? int(Token::clayEvent) : int(Token::textSecondary));
    // The text width changes with the mode, so the layout must ask sizeHint again.
    updateGeometry();
    update();
}

QSize FastCopyToggle::sizeHint() const
{
    const QFontMetricsF metrics(veskFont(fonts::sans, 12, QFont::DemiBold));
    // Width is 12 + 14 + 7 + text advance + 12; height is the taller of the text line and the 14
    // px symbol, plus 18 of vertical padding.
    return {int(std::ceil(12 + 14 + 7 + metrics.horizontalAdvance(text()) + 12)),
            int(std::ceil(std::max(metrics.height(), 14.0) + 18))};
}

void FastCopyToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    if (isDown()) p.setOpacity(0.6);
    const QRectF r(rect());
    p.fillPath(continuousRoundedRect(r, 8), color(Token::card, scheme));
    p.setPen(QPen(color(Token::chromeBorder, scheme), 1));
    p.drawPath(insetStrokePath(r, 8, 1));
    const QColor ink = color(state_.fastCopy() ? Token::clayEvent : Token::textSecondary, scheme);
    SymbolIcon::paint(p, QRectF(12, (r.height() - 14) / 2, 14, 14), symbol_, 12, ink);
    p.setFont(veskFont(fonts::sans, 12, QFont::DemiBold));
    p.setPen(ink);
    // The text box starts at 33 = 12 + 14 + 7, matching sizeHint, and is r.width() − 33 wide, so
    // the right pad stays inside the button.
    p.drawText(QRectF(12 + 14 + 7, 0, r.width() - 33, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace vesk
