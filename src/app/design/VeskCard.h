#pragma once
// The bordered card surface: a card fill in a 14-radius continuous rounded rectangle with a 1-pixel
// inner border, spanning its container; the inner spacing becomes the contents margins.

#include <QFrame>

namespace vesk {

class VeskCard : public QFrame {
public:
    explicit VeskCard(int spacing, QWidget* parent = nullptr);

    static constexpr double kRadius = 14;
    static constexpr double kBorderWidth = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
