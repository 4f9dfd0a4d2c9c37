/*
 * Paints a suggestion card as one row centred on the card's vertical middle: a rounded card and
 * border, an icon tile at the left padding, the action label pinned to the right padding (inside a
 * filled pill when prominent), and the title over the second line in the room left between, each
 * line elided. The size hints use the same fonts and constants as the painter, so the hinted width
 * shows every text in full. Whether the card is prominent or enabled, and whether it has a
 * disabled note, picks the colours through the header's accessors. A click reaches the stored
 * action through the clicked signal.
 */
#include "app/screens/home/VeskSuggestionCard.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// kSpacing separates the tile from the text; kMinGap is the least room kept between the text and
// the action label.
constexpr double kSpacing = 15;
constexpr double kMinGap = 8;
constexpr double kTextGap = 2;
constexpr double kTileRadius = 11;
constexpr double kIconSize = 21;
constexpr double kSuggestionRadius = 14;
constexpr double kPillRadius = 9;
constexpr double kPillPadH = 20;
constexpr double kPillPadV = 10;

} // namespace

VeskSuggestionCard::VeskSuggestionCard(const QString& icon, const QString& title, const QString& subtitle,
                                       const QString& actionLabel, bool prominent, bool enabled,
                                       std::optional<QString> disabledNote, std::function<void()> action,
                                       QWidget* parent)
    : QAbstractButton(parent), icon_(icon), title_(title), subtitle_(subtitle), actionLabel_(actionLabel),
      prominent_(prominent), disabledNote_(std::move(disabledNote)), action_(std::move(action))
{
    setObjectName(QStringLiteral("suggestionCard"));
    // The height is fixed to sizeHint's, which is the tallest item of the row plus padding above
    // and below.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A disabled QAbstractButton emits no clicked, so the action never runs; only an enabled card
    // gets the pointing cursor.
    setEnabled(enabled);
    if (enabled) setCursor(Qt::PointingHandCursor);
    // The prominent card's accent border would swallow a ring along it: its ring goes inside.
    focusRing::attach(*this, kSuggestionRadius, [this] { return prominent_ ? focusRing::Edge::accentOutline : focusRing::Edge::plain; });
    setAccessibleName(title_);
    // An empty action_ is skipped, so a card built without one clicks to no effect.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

QFont VeskSuggestionCard::titleFont() const { return veskFont(fonts::sans, 15, QFont::DemiBold); }
QFont VeskSuggestionCard::subtitleFont() const { return veskFont(fonts::sans, 13); }
QFont VeskSuggestionCard::actionFont() const { return veskFont(fonts::sans, 13, QFont::DemiBold); }

QString VeskSuggestionCard::shownActionLabel() const
{
    // While disabled the label is empty, so actionSize is zero and paintEvent lets the text run to
    // the right padding.
    if (!isEnabled()) return {};
    return actionLabel_ + QStringLiteral(" \u2192");
}

Token VeskSuggestionCard::iconToken() const
{
    if (!isEnabled()) return Token::textFaint;
    return prominent_ ? Token::accent : Token::textMuted;
}

QSizeF VeskSuggestionCard::actionSize() const
{
    const QString label = shownActionLabel();
    if (label.isEmpty()) return {0, 0};
    const QFontMetricsF m(actionFont());
    QSizeF s(m.horizontalAdvance(label), m.height());
    // The pill's padding goes on both sides and only when prominent: a 60×16 label becomes 100×36.
    if (prominent_) s += QSizeF(2 * kPillPadH, 2 * kPillPadV);
    return s;
}

QSize VeskSuggestionCard::sizeHint() const
{
    // The row is as tall as its tallest part: with a 19 px title, 2 px gap and 17 px subtitle the
    // text is 38, so the 46 px tile wins and the card is 86 high.
    const double text = QFontMetricsF(titleFont()).height() + kTextGap + QFontMetricsF(subtitleFont()).height();
    const double row = std::max({double(kTile), text, actionSize().height()});
    // The unelided advances of the title and the shown second line are used, so at this width
    // nothing is shortened.
    const double width = 2 * kPadding + kTile + kSpacing +
                         std::max(QFontMetricsF(titleFont()).horizontalAdvance(title_),
                                  QFontMetricsF(subtitleFont()).horizontalAdvance(shownSubtitle())) +
                         kMinGap + actionSize().width();
    return {int(std::ceil(width)), int(std::ceil(row + 2 * kPadding))};
}

// The minimum keeps 120 px for text beside the tile but leaves out the action label; between this
// and sizeHint's width the title and second line elide.
QSize VeskSuggestionCard::minimumSizeHint() const { return {kTile + 2 * kPadding + 120, sizeHint().height()}; }

void VeskSuggestionCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The opacity covers every later draw, so a disabled card fades as a whole (0.6).
    p.setOpacity(drawnOpacity());
    const ColorScheme s = schemeOf(this);
    const QRectF whole = rect();

    p.fillPath(continuousRoundedRect(whole, kSuggestionRadius), color(Token::card, s));
    p.strokePath(insetStrokePath(whole, kSuggestionRadius, borderWidth()), QPen(color(borderToken(), s), borderWidth()));

    // Everything centres on midY, so any height beyond the hint splits evenly above and below.
    const double midY = height() / 2.0;
    // Icon tile.
    const QRectF tile(kPadding, midY - kTile / 2.0, kTile, kTile);
    p.fillPath(continuousRoundedRect(tile, kTileRadius), color(tileToken(), s));
    SymbolIcon::paint(p, tile, icon_, kIconSize, color(iconToken(), s));

    // Action word at the far edge.
    const QSizeF action = actionSize();
    const double right = width() - kPadding;
    if (action.width() > 0) {
        const QRectF box(right - action.width(), midY - action.height() / 2, action.width(), action.height());
        if (prominent_) p.fillPath(continuousRoundedRect(box, kPillRadius), color(Token::accent, s));
        p.setFont(actionFont());
        p.setPen(color(prominent_ ? Token::onAccent : Token::textSecondary, s));
        p.drawText(box, Qt::AlignCenter, shownActionLabel());
    }

    // Title over the second line, shortened when the row is narrow.
    const double textLeft = tile.right() + kSpacing;
    // On a 400 px card with a 100 px action: right is 380, textLeft is 20+46+15=81, so textWidth
    // is 380−108−81=191; a negative width is clamped to zero.
    const double textWidth = std::max(0.0, right - (action.width() > 0 ? action.width() + kMinGap : 0) - textLeft);
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF subMetrics(subtitleFont());
    const double textHeight = titleMetrics.height() + kTextGap + subMetrics.height();
    // The title and second line are centred together as one block around midY.
    const double top = midY - textHeight / 2;
    p.setFont(titleFont());
    p.setPen(color(Token::textPrimary, s));
    p.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(title_, Qt::ElideRight, textWidth));
    p.setFont(subtitleFont());
    p.setPen(color(subtitleToken(), s));
    p.drawText(QRectF(textLeft, top + titleMetrics.height() + kTextGap, textWidth, subMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, subMetrics.elidedText(shownSubtitle(), Qt::ElideRight, textWidth));
}

} // namespace vesk
