#pragma once
// A button drawn as its text alone in one colour token, like a link, optionally after a symbol in
// the same colour; dimmed while pressed. A few pixels round the words leave room for the keyboard's
// ring.

#include "app/design/Tokens.h"

#include <QAbstractButton>

namespace vesk {

class TextLinkButton final : public QAbstractButton {
public:
    TextLinkButton(const QString& text, double px, Token token, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // A symbol drawn before the text, as large as the text.
    void setSymbol(const QString& symbol);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolWidth() const;

    double px_;
    Token token_;
    QString symbol_;
};

} // namespace vesk
