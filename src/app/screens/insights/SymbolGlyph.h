#pragma once
// One system symbol drawn in a colour token of the window's scheme, centred in a fixed frame.

#include "app/design/Tokens.h"

#include <QWidget>

namespace vesk {

class SymbolGlyph : public QWidget {
public:
    SymbolGlyph(const QString& name, double size, Token token, QSize frame, QWidget* parent = nullptr,
                QFont::Weight weight = QFont::Normal);

    void setSymbol(const QString& name);
    QString symbol() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    double size_;
    Token token_;
    QFont::Weight weight_;
};

} // namespace vesk
