#pragma once
// A rounded surface behind its children: an optional fill and an optional border stroked inside
// its edge, solid or dashed, each in a token colour at an alpha, in a continuous rounded rectangle.
// Two looks have names: the bordered card (a card fill in a 14-radius rectangle with a 1-pixel inner
// border, spanning its container; the layout inside it sets the padding) and the plain surface that
// holds text fields, log and preview boxes (a fill token with the card border).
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
        Qt::PenJoinStyle join = Qt::BevelJoin;
    };
    // Builds the bordered card (also for a widget derived from RoundedPanel).
    struct Card {};

    explicit RoundedPanel(Look look, QWidget* parent = nullptr);
    explicit RoundedPanel(Card card, QWidget* parent = nullptr);
    // The bordered card, spanning its container.
    static RoundedPanel* card(QWidget* parent = nullptr);
    // A fill token in a rectangle of the given radius, with the card border inside it.
    static RoundedPanel* surface(Token fill, qreal radius, QWidget* parent = nullptr);

    static constexpr qreal kCardRadius = 14;
    static Look cardLook();
    static Look surfaceLook(Token fill, qreal radius);

    const Look& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

} // namespace vesk
