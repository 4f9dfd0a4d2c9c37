#pragma once
// The product's mark: four stacked rounded layers, bare (inline) or on a shaded gradient tile,
// in the layer palette of the window's colour scheme.

#include "app/design/Tokens.h"

#include <QRectF>
#include <QVector>
#include <QWidget>

namespace vesk {

class RodiraMark : public QWidget {
public:
    enum class Form { inline_, tile };

    RodiraMark(Form form, double size, QWidget* parent = nullptr);

    Form form() const { return form_; }

    // The four layer rectangles (top layer first) of a mark whose square has the given side.
    static QVector<QRectF> layerRects(Form form, double side);
    // Corner radius of the layers, and of the tile's clip.
    static double layerRadius(Form form, double side);
    static double tileRadius(double side) { return side * 0.25; }
    // The tile's background gradient, top and bottom.
    static std::array<QColor, 2> tileGradient(ColorScheme scheme);

    // Draws the mark into the square `square` (the tile with its gradient and clip, no shadow).
    static void paintMark(QPainter& painter, const QRectF& square, Form form, ColorScheme scheme);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRectF markSquare() const;

    Form form_;
    double size_;
};

// The inline mark beside the product word "Vesk" in Instrument Serif.
class VeskWordmark : public QWidget {
public:
    VeskWordmark(double iconSize, double fontSize, QWidget* parent = nullptr);
};

} // namespace vesk
