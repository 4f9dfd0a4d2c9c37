#pragma once
#include "app/design/Tokens.h"

#include <QAbstractButton>

#include <optional>

namespace vesk {

// The library tick box: accent fill and a check when ticked, a ring otherwise. The default look is
// 19×19 with a chrome ring on the card fill.
class TickBox : public QAbstractButton {
public:
    struct Look {
        int side = 19;
        qreal radius = 6;
        qreal checkSize = 10;
        Token ring = Token::chromeBorder;
        std::optional<Token> offFill = Token::card; // none: the ring alone, over what lies behind
        int drop = 0; // the box sits this far below the top; the widget is that much taller
        // The ring in the dark scheme, where the chrome border all but vanishes on a raised fill.
        std::optional<Token> darkRing = std::nullopt;
    };
    explicit TickBox(QWidget* parent = nullptr);
    TickBox(const Look& look, QWidget* parent);
    QSize sizeHint() const override { return {look_.side, look_.side + look_.drop}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

} // namespace vesk
