#include "app/design/TokenLabel.h"

#include "app/design/Scheme.h"

#include <QPainter>

#include <cmath>

namespace vesk {

TokenLabel::TokenLabel(const QString& text, const QFont& font, Token token, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), token_(token)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TokenLabel* TokenLabel::wrapping(const QString& text, const QFont& font, Token token, QWidget* parent)
{
    auto* label = new TokenLabel(text, font, token, parent);
    label->setWordWrap(QWIDGETSIZE_MAX, Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void TokenLabel::setText(const QString& text)
{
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
    elide_ = on ? Qt::ElideMiddle : Qt::ElideNone;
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
    alignment_ = alignment;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumWidth(maxWidth);
    updateGeometry();
}

QString TokenLabel::shownText() const
{
    if (elide_ == Qt::ElideNone) return text_;
    return QFontMetricsF(font_).elidedText(text_, elide_, width());
}

QSize TokenLabel::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    if (wrapWidth_ > 0) {
        const QRectF r = metrics.boundingRect(QRectF(0, 0, wrapWidth_, 10000), int(alignment_) | Qt::TextWordWrap, text_);
        return {int(std::ceil(r.width())), int(std::ceil(r.height()))};
    }
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 1, int(std::ceil(metrics.height()))};
}

QSize TokenLabel::minimumSizeHint() const
{
    if (elide_ != Qt::ElideNone) return {10, int(std::ceil(QFontMetricsF(font_).height()))};
    return wrapWidth_ > 0 ? QSize(10, sizeHint().height()) : sizeHint();
}

int TokenLabel::heightForWidth(int width) const
{
    const QRectF r = QFontMetricsF(font_).boundingRect(QRectF(0, 0, std::min(width, wrapWidth_), 10000),
                                                       int(alignment_) | Qt::TextWordWrap, text_);
    return int(std::ceil(r.height()));
}

void TokenLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color(token_, schemeOf(this)));
    if (wrapWidth_ > 0) p.drawText(rect(), int(alignment_) | Qt::TextWordWrap, text_);
    else p.drawText(rect(), int(alignment_), shownText());
}

} // namespace vesk
