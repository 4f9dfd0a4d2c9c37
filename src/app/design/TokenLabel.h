#pragma once
// A text in a font and a colour token of the window's scheme, in one of two layouts:
// - drawn by the kit (the default): one line, shortened if asked, or wrapped at a width cap, sized
//   by the font's own metrics; it repaints in the window's scheme;
// - laid out by QLabel (Layout::qlabel): word wrap (setWordWrap(bool)), alignment, rich text and
//   links as set on it, a wrapped label measured at its width cap; it recolours itself when the
//   window's scheme (its palette) changes.
// Its text is plain text in both: names from files, cards, drives and the user are shown as typed,
// never read as markup; a label that needs rich text of its own asks for it (and escapes whatever
// data goes in).

#include "app/design/Tokens.h"

#include <QLabel>

namespace vesk {

class TokenLabel : public QLabel {
public:
    enum class Layout { kit, qlabel };

    TokenLabel(const QString& text, const QFont& font, Token token, QWidget* parent = nullptr);
    TokenLabel(Layout layout, const QString& text, const QFont& font, Token token, QWidget* parent = nullptr);
    // A label that wraps its text to the width its layout gives it, at most maxWidth, top left
    // unless aligned otherwise.
    static TokenLabel* wrapping(const QString& text, const QFont& font, Token token, QWidget* parent = nullptr,
                                int maxWidth = QWIDGETSIZE_MAX, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);
    // A label QLabel lays out: for word wrap by QLabel's rules, rich text and links.
    static TokenLabel* qlabel(const QString& text, const QFont& font, Token token, QWidget* parent = nullptr);
    // The eyebrow over a group: the text in faint spaced capitals.
    static TokenLabel* eyebrow(const QString& text, QWidget* parent = nullptr, Layout layout = Layout::kit);

    Layout layout() const { return layout_; }
    // The font the text is drawn in.
    QFont textFont() const { return layout_ == Layout::kit ? font_ : font(); }
    void setToken(Token token);
    Token token() const { return token_; }

    // The kit layout's own options (a QLabel-laid-out label takes QLabel's setWordWrap and
    // setAlignment instead).
    // Shortens the text in its middle when it does not fit (keeps both ends visible); the label
    // takes the width it is given.
    void setElideMiddle(bool on);
    // Shortens the text at its end with "…" when it does not fit; the label asks for its whole
    // text and gives way only when its row is short of room.
    void setElideRight(bool on);
    // Wraps the text at most maxWidth wide, placed by alignment.
    void setWordWrap(int maxWidth, Qt::Alignment alignment);
    using QLabel::setWordWrap;
    // The text as drawn in the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    // A wrapped label capped in width is laid out at its cap, so its height is measured there too.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    Layout layout_;
    QFont font_;
    Token token_;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    int wrapWidth_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace vesk
