/*
 * Checks how a camera preview with black letterbox bars is cropped back to the photo itself.
 * `letterboxCropRect` is given the thumbnail size and the photo's full size as displayed, and
 * returns a centred rectangle inside the thumbnail. `letterboxCrop` applies that rectangle to a
 * real image. The table drives the rectangle cases, and a painted image then confirms that the
 * crop keeps only picture pixels.
 */
#include "app/media/LetterboxCrop.h"

#include <gtest/gtest.h>

namespace vesk {
namespace VESK_UNITY_ID {
namespace {

// One table row: a label printed on failure, the thumbnail size, the full size after orientation
// (empty when unknown), and the crop size the test expects.
struct CropCase {
    const char* what;
    QSize thumb;
    QSize fullOriented;
    QSize expected;
};

TEST(LetterboxCrop, CutsToThePhotosAspectThenItsCentralNinetyFivePercent) {
    const CropCase cases[] = {
        {"same aspect within 1 %: only the 95 % crop", {320, 213}, {6000, 4000}, {304, 203}},
        {"turned photo compared with its displayed aspect", {240, 320}, {3000, 4000}, {228, 304}},
        {"16:9 preview of a 3:2 RAW: 3:2, then 95 %", {320, 180}, {6000, 4000}, {258, 172}},
        {"too tall: the height is cut", {200, 320}, {4000, 4000}, {190, 190}},
        {"unknown full size: uncropped", {320, 213}, {}, {320, 213}},
        {"non-positive full size: uncropped", {320, 213}, {0, 4000}, {320, 213}},
    };
    // Each row checks the crop size first, then that the crop sits centred in both directions.
    for (const auto& c : cases) {
        const QRect rect = letterboxCropRect(c.thumb, c.fullOriented);
        EXPECT_EQ(rect.size(), c.expected) << c.what;
        // Centred: the margins on both sides differ by at most one pixel.
        EXPECT_LE(std::abs(rect.left() - (c.thumb.width() - 1 - rect.right())), 1) << c.what;
        // `QRect::right()` and `bottom()` are inclusive, so `width - 1 - right()` is the
        // right-hand margin and `height - 1 - bottom()` the bottom one.
        EXPECT_LE(std::abs(rect.top() - (c.thumb.height() - 1 - rect.bottom())), 1) << c.what;
    }
}

TEST(LetterboxCrop, CutsTheBarsOffAnImage) {
    // A 16:9 preview with black bars left and right around a 3:2 picture.
    QImage thumb(320, 180, QImage::Format_RGB32);
    thumb.fill(Qt::black);
    for (int y = 0; y < 180; ++y)
        for (int x = 25; x < 295; ++x) thumb.setPixel(x, y, qRgb(200, 30, 30));
    // The red picture spans x = 25..294. The 258-wide crop leaves (320 - 258) / 2 = 31 pixels on
    // each side, so columns 31..288 lie wholly inside the red area.
    const QImage cropped = letterboxCrop(thumb, QSize(6000, 4000));
    EXPECT_EQ(cropped.size(), QSize(258, 172));
    EXPECT_EQ(cropped.pixel(0, 0), qRgb(200, 30, 30));
    EXPECT_EQ(cropped.pixel(cropped.width() - 1, cropped.height() - 1), qRgb(200, 30, 30));
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk
