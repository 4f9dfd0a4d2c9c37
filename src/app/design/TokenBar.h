#pragma once
// A solid rectangle in one colour token of the window's scheme: the thin bars and rules that
// separate texts in a row.

#include "app/design/Tokens.h"

#include <QWidget>

namespace vesk {

class TokenBar final : public QWidget {
public:
    TokenBar(Token token, QSize size, QWidget* parent = nullptr);
    Token token() const { return token_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Token token_;
};

} // namespace vesk
