#pragma once
// A thin capsule bar: the track over the whole width, the fill over the done fraction (clamped to
// 0…1; a value that is not a number fills the bar). Not animated.

#include "app/design/Tokens.h"

#include <QWidget>

namespace vesk {

class VeskProgressBar : public QWidget {
public:
    VeskProgressBar(double value, Token fill, Token track, double height, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }

    // The drawn fraction: below 0 gives 0, 1 or more gives 1, NaN gives 1.
    static double clampedFraction(double value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_;
    Token fill_;
    Token track_;
    double height_;
};

} // namespace vesk
