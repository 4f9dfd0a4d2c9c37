#pragma once
// A button drawn as its text alone in one colour token, like a link; dimmed while pressed.

#include "app/design/Tokens.h"

#include <QAbstractButton>

namespace vesk {

class TextLinkButton final : public QAbstractButton {
public:
    TextLinkButton(const QString& text, double px, Token token, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Token token_;
};

} // namespace vesk
