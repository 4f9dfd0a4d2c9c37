#pragma once
// One system symbol drawn in a colour token of the window's scheme, centred in a fixed frame.

#include "app/design/Tokens.h"

#include <QWidget>

#include <optional>

namespace vesk {

class SymbolGlyph : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol)
    Q_PROPERTY(int token READ tokenIndex)

public:
    SymbolGlyph(const QString& name, double size, Token token, QSize frame, QWidget* parent = nullptr,
                QFont::Weight weight = QFont::Normal);

    void setSymbol(const QString& name);
    QString symbol() const { return name_; }
    void setToken(Token token);
    Token token() const { return token_; }
    int tokenIndex() const { return int(token_); }
    // A tinted tile behind the symbol, filling the frame: a continuous rounded rectangle of radius
    // (a circle when radius is negative) in the token at the given opacity.
    void setTile(Token fill, double radius, double opacity = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    double size_;
    Token token_;
    QFont::Weight weight_;
    std::optional<Token> tile_;
    double tileRadius_ = 0;
    double tileOpacity_ = 1;
};

} // namespace vesk
