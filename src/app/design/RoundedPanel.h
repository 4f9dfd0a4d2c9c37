#pragma once
// A rounded surface behind its children: an optional fill and an optional border stroked inside
// its edge, solid or dashed, each in a token colour at an alpha.
#include "app/design/Tokens.h"

#include <QVector>
#include <QWidget>

#include <optional>

namespace vesk {

class RoundedPanel : public QWidget {
public:
    struct Look {
        std::optional<Token> fill;
        double fillAlpha = 1;
        std::optional<Token> border = Token::cardBorder;
        double borderAlpha = 1;
        qreal radius = 12; // negative: a capsule, half the height
        qreal lineWidth = 1;
        QVector<qreal> dashes{}; // on, off in points; empty for a solid line
    };
    explicit RoundedPanel(Look look, QWidget* parent = nullptr);
    const Look& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

} // namespace vesk
