/*
 * A QLabel with two ways of drawing. The kit layout paints the text itself in its own font and
 * token colour, and computes its own sizes, with optional middle or right elision or word wrap at
 * a maximum width. The qlabel layout leaves sizing and painting to QLabel, setting only the font
 * and a palette in the token's colour, which is refreshed on palette changes. The factory
 * functions pick the layout, and setToken either repaints or recolours to match.
 */
#include "app/design/TokenLabel.h"

#include "app/design/Scheme.h"
#include "app/design/VeskFonts.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vesk {

TokenLabel::TokenLabel(const QString& text, const QFont& font, Token token, QWidget* parent)
    : TokenLabel(Layout::kit, text, font, token, parent)
{
}

TokenLabel::TokenLabel(Layout layout, const QString& text, const QFont& font, Token token, QWidget* parent)
    : QLabel(parent), layout_(layout), font_(font), token_(token)
{
    // Plain text, so any markup in the text is shown as written.
    setTextFormat(Qt::PlainText);
    setText(text);
    if (layout_ == Layout::kit) {
        // Kit labels keep a fixed single-line height until setWordWrap changes the policy.
        setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed));
    } else {
        setFont(font);
        // Only the qlabel layout takes its colour from the palette; kit labels read the token each
        // time they paint.
        recolour();
    }
}

TokenLabel* TokenLabel::wrapping(const QString& text, const QFont& font, Token token, QWidget* parent, int maxWidth,
                                 Qt::Alignment alignment)
{
    auto* label = new TokenLabel(text, font, token, parent);
    label->setWordWrap(maxWidth, alignment);
    return label;
}

TokenLabel* TokenLabel::qlabel(const QString& text, const QFont& font, Token token, QWidget* parent)
{
    return new TokenLabel(Layout::qlabel, text, font, token, parent);
}

TokenLabel* TokenLabel::eyebrow(const QString& text, QWidget* parent, Layout layout)
{
    // The text is upper-cased before it is stored, so text() returns the upper-cased form.
    return new TokenLabel(layout, text.toUpper(), eyebrowFont(), Token::textFaint, parent);
}

void TokenLabel::setToken(Token token)
{
    token_ = token;
    if (layout_ == Layout::kit)
        update();
    else
        recolour();
}

void TokenLabel::setElideMiddle(bool on)
{
    elide_ = on ? Qt::ElideMiddle : Qt::ElideNone;
    // Middle elision lets a layout shrink the label below its text width through the Ignored
    // policy, while right elision keeps Preferred.
    setSizePolicy(on ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}

void TokenLabel::setElideRight(bool on)
{
    elide_ = on ? Qt::ElideRight : Qt::ElideNone;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}

void TokenLabel::setWordWrap(int maxWidth, Qt::Alignment alignment)
{
    wrapWidth_ = maxWidth;
    // Wrapping turns on height-for-width and caps the width, so layouts ask heightForWidth for the
    // height at the width they offer.
    alignment_ = alignment;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumWidth(maxWidth);
    updateGeometry();
}

QString TokenLabel::shownText() const
{
    if (layout_ == Layout::qlabel || elide_ == Qt::ElideNone) return text();
    // Elides to the current width; the qlabel layout never elides here.
    return QFontMetricsF(font_).elidedText(text(), elide_, width());
}

QSize TokenLabel::sizeHint() const
{
    if (layout_ == Layout::qlabel) return QLabel::sizeHint();
    const QFontMetricsF metrics(font_);
    if (wrapWidth_ > 0) {
        // The text is measured within the wrap width in a box 10000 pixels tall, so the height
        // never limits the result.
        const QRectF r =
            metrics.boundingRect(QRectF(0, 0, wrapWidth_, 10000), int(alignment_) | Qt::TextWordWrap, text());
        return {int(std::ceil(r.width())), int(std::ceil(r.height()))};
    }
    // One pixel is added to the rounded-up advance.
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 1, int(std::ceil(metrics.height()))};
}

QSize TokenLabel::minimumSizeHint() const
{
    if (layout_ == Layout::qlabel) return QLabel::minimumSizeHint();
    // An eliding label may shrink to 10 pixels wide at one line's height.
    if (elide_ != Qt::ElideNone) return {10, int(std::ceil(QFontMetricsF(font_).height()))};
    return wrapWidth_ > 0 ? QSize(10, sizeHint().height()) : sizeHint();
}

bool TokenLabel::hasHeightForWidth() const
{
    return layout_ == Layout::qlabel ? QLabel::hasHeightForWidth() : wrapWidth_ > 0;
}

int TokenLabel::heightForWidth(int width) const
{
    if (layout_ == Layout::qlabel) return QLabel::heightForWidth(std::min(width, maximumWidth()));
    // The wrap width caps the width, so a layout offering more room still gets the height wrapped
    // at wrapWidth_.
    const QRectF r = QFontMetricsF(font_).boundingRect(QRectF(0, 0, std::min(width, wrapWidth_), 10000),
                                                       int(alignment_) | Qt::TextWordWrap, text());
    return int(std::ceil(r.height()));
}

void TokenLabel::paintEvent(QPaintEvent* event)
{
    if (layout_ == Layout::qlabel) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color(token_, schemeOf(this)));
    // Wrapped text ignores elision and draws the full text.
    if (wrapWidth_ > 0)
        p.drawText(rect(), int(alignment_) | Qt::TextWordWrap, text());
    else p.drawText(rect(), int(alignment_), shownText());
}

void TokenLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A palette change resets the token colour on qlabel labels.
    if (layout_ == Layout::qlabel && event->type() == QEvent::PaletteChange) recolour();
}

void TokenLabel::recolour()
{
    QPalette p = palette();
    const QColor c = color(token_, schemeOf(this));
    // Returning early when the colour already matches skips setPalette, which would raise another
    // PaletteChange and run this again.
    if (p.color(QPalette::WindowText) == c) return;
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

} // namespace vesk
