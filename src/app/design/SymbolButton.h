#pragma once
#include "app/design/Tokens.h"

#include <QAbstractButton>

namespace vesk {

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

} // namespace vesk
