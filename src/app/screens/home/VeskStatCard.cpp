/*
 * Draws a card with four parts: an uppercase caption, a large figure, an optional progress bar on
 * the figure's baseline, and a wrapping detail line. geometryFor derives every vertical position
 * from a width alone. heightForWidth, paintEvent and placeBar all call it, so the size the layout
 * grants, the painting and the bar's child geometry stay in step. The card reacts only when it was
 * given an action: then it has focus, a ring, hover styling, a chevron and clicks. Without one it
 * ignores mouse and key events, so they pass on to its parent.
 */
#include "app/screens/home/VeskStatCard.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskProgressBar.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// Layout sizes in pixels; the bar's half height (3) is what the figure row must leave above and
// below the baseline.
constexpr double kBarHeight = 6;
constexpr double kCaptionGap = 4;   // between the caption's items
constexpr double kCaptionBottom = 10;
constexpr double kFigureGap = 10;   // between the figure and its bar
constexpr double kDetailTop = 6;
constexpr double kInfoSize = 9;
constexpr double kChevronSize = 10;
constexpr double kRadius = 14;

// The frame a symbol of this size takes in a row (its icon box is 1.2 × the size).
double symbolSide(double size) { return size * 1.2; }

} // namespace

// The value, detail and progress are fixed here; nothing later changes them, so the bar only needs
// placing again when the width changes.
VeskStatCard::VeskStatCard(const QString& eyebrow, const QString& value, double valueSize, const QString& detail,
                           bool accent, std::optional<double> progress, std::optional<QString> help,
                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), eyebrow_(eyebrow), value_(value), valueSize_(valueSize), detail_(detail),
      accent_(accent), progress_(progress), help_(std::move(help)), action_(std::move(action))
{
    setObjectName(QStringLiteral("statCard"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The detail wraps, so the height depends on the width; without this flag layouts would keep
    // sizeHint's height and could clip or pad the card.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setToolTip(help_.value_or(QString()));
    // Only an actionable card takes focus and shows the ring; a passive one is skipped by the
    // keyboard.
    if (action_) {
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, kRadius);
        connect(this, &QAbstractButton::clicked, this, [this] { action_(); });
    } else {
        setFocusPolicy(Qt::NoFocus);
    }
    setAccessibleName(eyebrow_ + QLatin1Char(' ') + value_);
    if (progress_) {
        bar_ = new VeskProgressBar(*progress_, Token::accent, Token::accentSoftBorder, kBarHeight, this);
        bar_->setObjectName(QStringLiteral("statCard.bar"));
        // Clicks on the bar go through to the card beneath it and still trigger the action.
        bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QFont VeskStatCard::eyebrowFont() const
{
    QFont f = veskFont(fonts::sans, 11, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, kEyebrowTracking);
    return f;
}

QFont VeskStatCard::valueFont() const { return veskFont(fonts::serif, valueSize_); }

QFont VeskStatCard::detailFont() const { return veskFont(fonts::sans, 12); }

VeskStatCard::Geometry VeskStatCard::geometryFor(int width) const
{
    Geometry g;
    // Kept at least 1 so the wrap measurement below never gets a zero or negative width when the
    // card is narrower than its padding.
    const double inner = std::max(1, width - 2 * kPadding);
    g.captionTop = kPadding;
    g.captionHeight = QFontMetricsF(eyebrowFont()).height();
    // A symbol outgrows the caption row only if the eyebrow font is shorter than its frame: 9 ×
    // 1.2 = 10.8 for the info symbol, 10 × 1.2 = 12 for the chevron.
    if (help_) g.captionHeight = std::max(g.captionHeight, symbolSide(kInfoSize));
    if (action_) g.captionHeight = std::max(g.captionHeight, symbolSide(kChevronSize));

    // The figure row is aligned on the figure's baseline; the bar's middle sits on it.
    const QFontMetricsF figure(valueFont());
    g.figureTop = g.captionTop + g.captionHeight + kCaptionBottom;
    // The bar only widens the row when the font reaches less than 3 above or below the baseline;
    // with an ascent of 20, above stays 20.
    const double above = progress_ ? std::max(figure.ascent(), kBarHeight / 2) : figure.ascent();
    const double below = progress_ ? std::max(figure.descent(), kBarHeight / 2) : figure.descent();
    g.baseline = g.figureTop + above;

    g.detailTop = g.baseline + below + kDetailTop;
    // The very tall box leaves only the width to limit the text, so the measured height is the
    // full wrapped height.
    const QRectF detail = QFontMetricsF(detailFont()).boundingRect(QRectF(0, 0, inner, 100000),
                                                                   Qt::AlignLeft | Qt::TextWordWrap, detail_);
    g.detailHeight = detail.height();
    // Content is measured from the top padding; short content is padded up to kMinContentHeight.
    const double content = std::max<double>(g.detailTop + g.detailHeight - kPadding, kMinContentHeight);
    g.height = content + 2 * kPadding;
    return g;
}

double VeskStatCard::figureBaseline() const { return geometryFor(width()).baseline; }

Token VeskStatCard::borderToken() const
{
    // hovering_ is only set for actionable cards, so a passive card never shows the accent hover
    // border.
    if (hovering_) return Token::accent;
    return accent_ ? Token::accentSoftBorder : Token::cardBorder;
}

double VeskStatCard::chevronOpacity() const
{
    if (!action_) return 0;
    // At rest the chevron is dimmed to 0.45; on hover it is drawn at full strength.
    return hovering_ ? 1.0 : 0.45;
}

QSize VeskStatCard::sizeHint() const
{
    const int w = 260;
    return {w, heightForWidth(w)};
}

QSize VeskStatCard::minimumSizeHint() const { return {160, kMinContentHeight + 2 * kPadding}; }

// Rounded up so fractional font heights never leave the card a pixel short.
int VeskStatCard::heightForWidth(int width) const { return int(std::ceil(geometryFor(width).height)); }

void VeskStatCard::placeBar()
{
    if (!bar_) return;
    const Geometry g = geometryFor(width());
    // The bar starts after the figure plus a 10 gap and runs to the right padding. With a figure
    // 80 wide it starts at kPadding + 90. If the figure fills the row, the width is clamped to 0.
    const double figureWidth = QFontMetricsF(valueFont()).horizontalAdvance(value_);
    const double left = kPadding + figureWidth + kFigureGap;
    const double right = width() - kPadding;
    // Centring the bar's 6 pixels on the baseline puts its middle on the figure's line.
    const int top = int(std::lround(g.baseline - kBarHeight / 2));
    bar_->setGeometry(int(std::lround(left)), top, std::max(0, int(std::lround(right - left))), int(kBarHeight));
}

void VeskStatCard::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeBar();
}

void VeskStatCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const ColorScheme s = schemeOf(this);
    const QRectF whole = rect();
    const Geometry g = geometryFor(width());
    const double inner = width() - 2.0 * kPadding;

    // The border is stroked inside the rounded shape, so its 1-pixel line is not cut off at the
    // widget's edge.
    p.fillPath(continuousRoundedRect(whole, kRadius), color(accent_ ? Token::accentSoftBg : Token::card, s));
    QPen border(color(borderToken(), s), 1.0);
    p.strokePath(insetStrokePath(whole, kRadius, 1.0), border);

    // Caption: the eyebrow, the info symbol after it, the chevron at the far edge.
    const QColor captionColor = color(accent_ ? Token::accentText : Token::textFaint, s);
    const QFont eyebrow = eyebrowFont();
    const QString caption = eyebrow_.toUpper();
    // Measured on the uppercased text that is drawn, so the info symbol sits exactly 4 after the
    // visible caption.
    const double captionWidth = QFontMetricsF(eyebrow).horizontalAdvance(caption);
    p.setFont(eyebrow);
    p.setPen(captionColor);
    p.drawText(QRectF(kPadding, g.captionTop, inner, g.captionHeight), Qt::AlignLeft | Qt::AlignVCenter, caption);
    if (help_) {
        const double side = symbolSide(kInfoSize);
        SymbolIcon::paint(p, QRectF(kPadding + captionWidth + kCaptionGap, g.captionTop + (g.captionHeight - side) / 2,
                                    side, side),
                          QStringLiteral("info.circle"), kInfoSize, captionColor);
    }
    if (action_) {
        const double side = symbolSide(kChevronSize);
        p.save();
        p.setOpacity(chevronOpacity());
        // The chevron is pinned to the right padding and centred in the caption row, whatever the
        // caption's length.
        SymbolIcon::paint(p, QRectF(width() - kPadding - side, g.captionTop + (g.captionHeight - side) / 2, side, side),
                          QStringLiteral("chevron.right"), kChevronSize, color(Token::textFaint, s), QFont::DemiBold);
        p.restore();
    }

    // The figure on its baseline (the bar is a child placed on the same line).
    p.setFont(valueFont());
    p.setPen(color(accent_ ? Token::accent : Token::textPrimary, s));
    // Text drawn at a point sits on that point's baseline, the same line placeBar centres the bar
    // on.
    p.drawText(QPointF(kPadding, g.baseline), value_);

    p.setFont(detailFont());
    p.setPen(color(accent_ ? Token::accentText : Token::textFaint, s));
    // One pixel above the measured height keeps the last wrapped line from being clipped by
    // rounding.
    p.drawText(QRectF(kPadding, g.detailTop, inner, g.detailHeight + 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               detail_);
}

void VeskStatCard::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // Passive cards keep no hover state, so they never repaint on entry or exit.
    if (!action_) return;
    hovering_ = true;
    update();
}

void VeskStatCard::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (!action_) return;
    hovering_ = false;
    update();
}

void VeskStatCard::mousePressEvent(QMouseEvent* event)
{
    // Ignored presses go on to the parent, so a passive card behaves as plain content, not a
    // button.
    if (!action_) {
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void VeskStatCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (!action_) {
        event->ignore();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void VeskStatCard::keyPressEvent(QKeyEvent* event)
{
    // Without an action, Space and Enter are not consumed here and reach the parent instead.
    if (!action_) {
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace vesk
