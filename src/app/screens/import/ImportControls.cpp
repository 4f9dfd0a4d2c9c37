/*
 * Small self-painted controls for the import screen. Each one draws with the colour token it was
 * given, resolved against the widget's current scheme at paint time, and computes its size hint
 * from the same font it paints with. TokenLabel has three modes: plain single-line text, text
 * elided in the middle to the given width, and word-wrapped text whose height follows its width.
 * The buttons are QAbstractButtons that do their own painting, and most of them dim while pressed.
 */
#include "app/screens/import/ImportControls.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"

#include <QPainter>

#include <cmath>

namespace vesk {

// ---- TokenLabel ---------------------------------------------------------------------------------

TokenLabel::TokenLabel(const QString& text, const QFont& font, Token token, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), token_(token)
{
    // A plain label is always one line high, so only its width may vary.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TokenLabel::setText(const QString& text)
{
    // The same text again would trigger a needless re-layout.
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void TokenLabel::setToken(Token token)
{
    token_ = token;
    update();
}

void TokenLabel::setElideMiddle(bool on)
{
    elide_ = on;
    // Ignored width lets the layout give the label any width, which shownText then elides to.
    // Turning it off restores a width that fits the full text.
    setSizePolicy(on ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}

void TokenLabel::setWordWrap(int maxWidth, Qt::Alignment alignment)
{
    // Once set, wrapping takes precedence over eliding in sizeHint and paintEvent. The label's
    // width is capped at maxWidth.
    wrapWidth_ = maxWidth;
    alignment_ = alignment;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumWidth(maxWidth);
    updateGeometry();
}

void TokenLabel::setTextOpacity(double opacity)
{
    opacity_ = opacity;
    update();
}

QString TokenLabel::shownText() const
{
    if (!elide_) return text_;
    // Elides to the width the widget has now, so the shown text changes on every resize.
    return QFontMetricsF(font_).elidedText(text_, Qt::ElideMiddle, width());
}

QSize TokenLabel::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    if (wrapWidth_ > 0) {
        // Wraps within wrapWidth_ inside a box tall enough (10000) never to clip; the preferred
        // size is the wrapped text's extent.
        const QRectF r = metrics.boundingRect(QRectF(0, 0, wrapWidth_, 10000), int(alignment_) | Qt::TextWordWrap, text_);
        return {int(std::ceil(r.width())), int(std::ceil(r.height()))};
    }
    // The rounded-up advance plus one pixel of slack, and one line high.
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 1, int(std::ceil(metrics.height()))};
}

QSize TokenLabel::minimumSizeHint() const
{
    // An eliding label may shrink to 10 pixels wide but never below one line high.
    if (elide_) return {10, int(std::ceil(QFontMetricsF(font_).height()))};
    return wrapWidth_ > 0 ? QSize(10, sizeHint().height()) : sizeHint();
}

int TokenLabel::heightForWidth(int width) const
{
    // A width above wrapWidth_ is measured as wrapWidth_, matching the maximum width set in
    // setWordWrap.
    const QRectF r = QFontMetricsF(font_).boundingRect(QRectF(0, 0, std::min(width, wrapWidth_), 10000),
                                                       int(alignment_) | Qt::TextWordWrap, text_);
    return int(std::ceil(r.height()));
}

void TokenLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(opacity_);
    p.setFont(font_);
    p.setPen(color(token_, schemeOf(this)));
    // Wrapped text is drawn in full; otherwise shownText applies any middle elision.
    if (wrapWidth_ > 0) p.drawText(rect(), int(alignment_) | Qt::TextWordWrap, text_);
    else p.drawText(rect(), int(alignment_), shownText());
}

// ---- TokenDot -----------------------------------------------------------------------------------

TokenDot::TokenDot(int side, Token token, QWidget* parent) : QWidget(parent), token_(token) { setFixedSize(side, side); }

void TokenDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color(token_, schemeOf(this)));
    p.drawEllipse(QRectF(rect()));
}

// ---- SymbolButton -------------------------------------------------------------------------------

SymbolButton::SymbolButton(const QString& symbol, double size, Token token, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size), token_(token)
{
    setCursor(Qt::PointingHandCursor);
}

QSize SymbolButton::sizeHint() const
{
    // The square is 1.6 times the symbol size, so a size-14 symbol gives ceil(22.4) = 23.
    const int side = int(std::ceil(size_ * 1.6));
    return {side, side};
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Pressed feedback is only a lighter draw.
    if (isDown()) p.setOpacity(0.6);
    SymbolIcon::paint(p, rect(), symbol_, size_, color(token_, schemeOf(this)));
}

// ---- TickBox ------------------------------------------------------------------------------------

TickBox::TickBox(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(19, 19);
    setCursor(Qt::PointingHandCursor);
}

void TickBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    // The box is fixed at 19 by 19, the same as its widget size, with 6-pixel corners.
    const QRectF r(0, 0, 19, 19);
    // Ticked fills with the accent and draws a checkmark; unticked fills with the card colour and
    // draws a 1.5-pixel border.
    p.fillPath(continuousRoundedRect(r, 6), color(isChecked() ? Token::accent : Token::card, scheme));
    if (isChecked()) {
        SymbolIcon::paint(p, r, QStringLiteral("checkmark"), 10, color(Token::onAccent, scheme), QFont::Bold);
    } else {
        p.setPen(QPen(color(Token::chromeBorder, scheme), 1.5));
        p.drawPath(insetStrokePath(r, 6, 1.5));
    }
}

// ---- DashedButton -------------------------------------------------------------------------------

DashedButton::DashedButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
}

QSize DashedButton::sizeHint() const
{
    const QFont font = veskFont(fonts::sans, 13, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // Measures shownText, the same string paintEvent draws, then adds 30 pixels across and 18 down
    // for padding.
    return {int(std::ceil(metrics.horizontalAdvance(shownText(font, text())) + 30)), int(std::ceil(metrics.height() + 18))};
}

void DashedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    if (isDown()) p.setOpacity(0.6);
    QPen pen(color(Token::chromeBorder, scheme), 1);
    // Dash lengths are in units of the pen width: 4 on, 4 off at width 1.
    pen.setDashPattern({4, 4});
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    // Corner radius 9 and a 1-pixel line, matching the pen width.
    p.drawPath(insetStrokePath(QRectF(rect()), 9, 1));
    const QFont font = veskFont(fonts::sans, 13, QFont::DemiBold);
    p.setFont(font);
    p.setPen(color(Token::textSecondary, scheme));
    p.drawText(rect(), Qt::AlignCenter, shownText(font, text()));
}

QString DashedButton::shownText(const QFont& font, const QString& text)
{
    // The full-width plus is missing from the interface font and often from every fallback;
    // a plain plus stands in for it on screen (the button's text keeps the real one).
    const QChar fullWidthPlus(0xFF0B);
    // Only a leading full-width plus is replaced, and only when this font lacks it. For example "＋
    // Add" is shown as "+ Add".
    if (text.startsWith(fullWidthPlus) && !QFontMetricsF(font).inFont(fullWidthPlus))
        return QLatin1Char('+') + text.mid(1);
    return text;
}

// ---- ImportButton -------------------------------------------------------------------------------

ImportButton::ImportButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("importButton"));
    setCursor(Qt::PointingHandCursor);
}

void ImportButton::setLines(const QString& title, const QString& route)
{
    setText(title);
    route_ = route;
    updateGeometry();
    update();
}

QSize ImportButton::sizeHint() const
{
    const QFontMetricsF title(veskFont(fonts::sans, 14.5, QFont::DemiBold));
    const QFontMetricsF route(veskFont(fonts::sans, 11));
    const double width = std::max(title.horizontalAdvance(text()), route.horizontalAdvance(route_)) + 52;
    return {int(std::ceil(width)), int(std::ceil(title.height() + route.height() + 1 + 20))};
}

void ImportButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    p.setOpacity(isEnabled() ? (isDown() ? 0.85 : 1.0) : 0.5);
    p.fillPath(continuousRoundedRect(QRectF(rect()), 11), color(Token::accent, scheme));
    const QFont titleFont = veskFont(fonts::sans, 14.5, QFont::DemiBold);
    const QFont routeFont = veskFont(fonts::sans, 11);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double routeHeight = QFontMetricsF(routeFont).height();
    // Centres title, 1-pixel gap and route together vertically.
    const double top = (height() - titleHeight - 1 - routeHeight) / 2;
    p.setPen(color(Token::onAccent, scheme));
    p.setFont(titleFont);
    p.drawText(QRectF(0, top, width(), titleHeight), Qt::AlignCenter, text());
    p.setFont(routeFont);
    // The route line is drawn at 70% of the button's current opacity.
    p.setOpacity(p.opacity() * 0.7);
    p.drawText(QRectF(0, top + titleHeight + 1, width(), routeHeight), Qt::AlignCenter, route_);
}

// ---- SourcePill ---------------------------------------------------------------------------------

SourcePill::SourcePill(QWidget* parent) : QAbstractButton(parent) { setObjectName(QStringLiteral("sourcePill")); }

void SourcePill::set(Token dot, const QString& label, bool muted, bool chevron)
{
    dot_ = dot;
    muted_ = muted;
    chevron_ = chevron;
    setText(label);
    // Only a pill with a chevron shows the pointing cursor.
    setCursor(chevron ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
    update();
}

QSize SourcePill::sizeHint() const
{
    const QFontMetricsF metrics(veskFont(fonts::sans, 13.5, QFont::DemiBold));
    // 13 left padding, a 7-pixel dot, a 9-pixel gap, the text and 13 right padding. A chevron adds
    // a 9-pixel gap and an 11-pixel icon. An 80-pixel label gives 122, or 142 with the chevron.
    double width = 13 + 7 + 9 + metrics.horizontalAdvance(text()) + 13;
    if (chevron_) width += 9 + 11;
    // The height is the line height (never less than the 7-pixel dot) plus 16.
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
    // The dot sits at the same 13-pixel left inset used in sizeHint, centred vertically.
    const QRectF dot(13, (r.height() - 7) / 2, 7, 7);
    p.fillPath(continuousRoundedRect(dot, 2), color(dot_, scheme));
    const QFont font = veskFont(fonts::sans, 13.5, QFont::DemiBold);
    p.setFont(font);
    p.setPen(color(muted_ ? Token::textMuted : Token::textPrimary, scheme));
    const double textLeft = dot.right() + 9;
    const double advance = QFontMetricsF(font).horizontalAdvance(text());
    // The text box is exactly the text's advance plus one pixel, so the chevron can start 9 pixels
    // after the text.
    p.drawText(QRectF(textLeft, 0, advance + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (chevron_)
        SymbolIcon::paint(p, QRectF(textLeft + advance + 9, (r.height() - 11) / 2, 11, 11),
                          QStringLiteral("chevron.down"), 9, color(Token::textFaint, scheme));
}

} // namespace vesk

namespace vesk {

// ---- TextButton ---------------------------------------------------------------------------------

TextButton::TextButton(const QString& text, const QFont& font, Token token, QWidget* parent)
    : QAbstractButton(parent), font_(font), token_(token)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
}

QSize TextButton::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    // Two pixels of slack across and four down around the text.
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2, int(std::ceil(metrics.height())) + 4};
}

void TextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Pressed text is drawn lighter, like the other buttons.
    if (isDown()) p.setOpacity(0.6);
    p.setFont(font_);
    p.setPen(color(token_, schemeOf(this)));
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace vesk
