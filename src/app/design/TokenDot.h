#pragma once
#include "app/design/Tokens.h"

#include <QWidget>

namespace vesk {

// A filled circle of a fixed side in a token colour, optionally at an alpha.
class TokenDot : public QWidget {
public:
    TokenDot(int side, Token token, QWidget* parent = nullptr);
    TokenDot(int side, Token token, double alpha, QWidget* parent);
    Token token() const { return token_; }
    void setToken(Token token);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Token token_;
    double alpha_ = 1;
};

} // namespace vesk
