#pragma once
// A label drawn in one colour token of the window's scheme, in a kit font; it recolours itself
// when the window's scheme (its palette) changes. Its text is plain text unless set otherwise.

#include "app/design/Tokens.h"

#include <QLabel>

namespace vesk {

class InsightsLabel : public QLabel {
public:
    InsightsLabel(const QString& text, const QString& family, double px, QFont::Weight weight, Token token,
               QWidget* parent = nullptr);

    void setToken(Token token);
    Token token() const { return token_; }

    // A wrapped label capped in width is laid out at its cap, so its height is measured there too.
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();
    Token token_;
};

} // namespace vesk
