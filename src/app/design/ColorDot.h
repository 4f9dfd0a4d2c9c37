#pragma once
// A filled shape of fixed size in a colour that may follow the scheme: a circle, or a continuous
// rounded rectangle. For colours that are not tokens (heat ramp steps, event colours).
#include "app/design/Tokens.h"

#include <QColor>
#include <QWidget>

#include <functional>

namespace vesk {

class ColorDot final : public QWidget {
public:
    // A negative radius draws a circle.
    ColorDot(QSizeF size, double radius, std::function<QColor(ColorScheme)> fill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    std::function<QColor(ColorScheme)> fill_;
};

} // namespace vesk
