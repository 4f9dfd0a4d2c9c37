#pragma once
#include "app/design/Tokens.h"

#include <QAbstractButton>

namespace vesk {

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

} // namespace vesk
