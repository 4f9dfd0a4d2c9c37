#pragma once
// Pixel probes for widget tests: grab a widget and compare colours with a tolerance.

#include <QColor>
#include <QImage>
#include <QWidget>

namespace vesk::test {

inline QImage grabImage(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

inline bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour of src drawn over dst at an opacity.
inline QColor blend(const QColor& src, const QColor& dst, double opacity)
{
    return QColor::fromRgbF(float(src.redF() * opacity + dst.redF() * (1 - opacity)),
                            float(src.greenF() * opacity + dst.greenF() * (1 - opacity)),
                            float(src.blueF() * opacity + dst.blueF() * (1 - opacity)));
}

} // namespace vesk::test
