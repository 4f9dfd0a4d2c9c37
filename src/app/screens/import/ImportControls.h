#pragma once
// Small painted controls the import screens share: a text label in a kit font and token colour
// (optionally elided in the middle), a token-coloured dot, a borderless symbol button, the library
// tick box, the dashed "add" button, the two-line import button and the source pill.
#include "app/design/Tokens.h"

#include <QAbstractButton>
#include <QLabel>

namespace vesk {

// A one-line text in a font and token colour; repaints in the window's scheme.
class TokenLabel : public QWidget {
public:
    TokenLabel(const QString& text, const QFont& font, Token token, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setToken(Token token);
    Token token() const { return token_; }
    // Shortens the text in its middle when it does not fit (keeps both ends visible).
    void setElideMiddle(bool on);
    void setWordWrap(int maxWidth, Qt::Alignment alignment);
    void setTextOpacity(double opacity);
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
    bool elide_ = false;
    int wrapWidth_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    double opacity_ = 1;
};

// A filled circle of a fixed side in a token colour.
class TokenDot : public QWidget {
public:
    TokenDot(int side, Token token, QWidget* parent = nullptr);
    Token token() const { return token_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Token token_;
};

// A borderless symbol in a token colour (the trash button).
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(const QString& symbol, double size, Token token, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double size_;
    Token token_;
};

// The 19×19 library tick box: accent fill and a check when ticked, a chrome ring otherwise.
class TickBox : public QAbstractButton {
public:
    explicit TickBox(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {19, 19}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "＋ Add destination" on a dashed outline (4 on, 4 off).
class DashedButton : public QAbstractButton {
public:
    DashedButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The text as painted in a font.
    static QString shownText(const QFont& font, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The import button: "Import N files" over the route line, on the accent colour; half opacity
// when disabled.
class ImportButton : public QAbstractButton {
public:
    explicit ImportButton(QWidget* parent = nullptr);
    void setLines(const QString& title, const QString& route);
    QString route() const { return route_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString route_;
};

// A plain, unstyled text button in a font and token colour ("View on calendar →").
class TextButton : public QAbstractButton {
public:
    TextButton(const QString& text, const QFont& font, Token token, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font_;
    Token token_;
};

// A rounded pill with a 7×7 dot, a label and an optional chevron.
class SourcePill : public QAbstractButton {
public:
    explicit SourcePill(QWidget* parent = nullptr);
    void set(Token dot, const QString& label, bool muted, bool chevron);
    bool muted() const { return muted_; }
    bool chevron() const { return chevron_; }
    Token dot() const { return dot_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Token dot_ = Token::textFaint;
    bool muted_ = true;
    bool chevron_ = false;
};

} // namespace vesk
