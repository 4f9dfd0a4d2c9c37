#pragma once
#include "app/design/Tokens.h"

#include <QWidget>

namespace vesk {

// A one-line text in a font and token colour; repaints in the window's scheme.
class TokenLabel : public QWidget {
public:
    TokenLabel(const QString& text, const QFont& font, Token token, QWidget* parent = nullptr);
    // A label that wraps its text to the width its layout gives it, top left.
    static TokenLabel* wrapping(const QString& text, const QFont& font, Token token, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    const QFont& textFont() const { return font_; }
    void setToken(Token token);
    Token token() const { return token_; }
    // Shortens the text in its middle when it does not fit (keeps both ends visible); the label
    // takes the width it is given.
    void setElideMiddle(bool on);
    // Shortens the text at its end with "…" when it does not fit; the label asks for its whole
    // text and gives way only when its row is short of room.
    void setElideRight(bool on);
    void setWordWrap(int maxWidth, Qt::Alignment alignment);
    // The text as drawn in the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrapWidth_ > 0; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    Token token_;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    int wrapWidth_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace vesk
