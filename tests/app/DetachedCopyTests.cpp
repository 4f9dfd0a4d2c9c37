#include "app/media/DetachedCopy.h"

#include <QColorSpace>

#include <gtest/gtest.h>

namespace vesk {
namespace VESK_UNITY_ID {
namespace {

TEST(DetachedCopy, ConvertsAnotherColourSpaceToSrgbAndOwnsItsPixels) {
    // An Adobe RGB green: in sRGB its red falls to almost nothing.
    QImage adobe(8, 8, QImage::Format_RGB32);
    adobe.fill(qRgb(100, 200, 100));
    adobe.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QImage converted = detachedCopy(adobe);
    EXPECT_EQ(converted.format(), QImage::Format_ARGB32_Premultiplied);
    const QColor pixel = converted.pixelColor(4, 4);
    EXPECT_LT(pixel.red(), 60);
    EXPECT_GT(pixel.green(), 190);

    // sRGB or no colour space: the pixels stay, in a buffer of its own.
    QImage plain(8, 8, QImage::Format_ARGB32_Premultiplied);
    plain.fill(qRgb(100, 200, 100));
    const QImage copy = detachedCopy(plain);
    EXPECT_EQ(copy.pixel(4, 4), qRgb(100, 200, 100));
    EXPECT_NE(copy.constBits(), plain.constBits());
    EXPECT_TRUE(detachedCopy(QImage()).isNull());
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk
