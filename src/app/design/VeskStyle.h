#pragma once
// The application's widget style: Fusion, with thin scroll bars of our own. Fusion draws its bar
// in the palette's button colours, which on the dark surfaces come out dark on dark; ours has no
// arrows and no groove of its own (the surface shows through) and a rounded thumb in the text
// colour at low opacity, which shows on every surface of both schemes.
#include <QProxyStyle>

namespace vesk {

class VeskStyle final : public QProxyStyle {
public:
    VeskStyle();

    static constexpr int kExtent = 10;   // across the bar
    static constexpr int kThumbMin = 24; // the shortest thumb along it
    // The thumb's opacity over its surface: at rest, under the pointer, while dragged.
    static double thumbOpacity(bool hovered, bool pressed) { return pressed ? 0.5 : hovered ? 0.42 : 0.3; }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

} // namespace vesk
