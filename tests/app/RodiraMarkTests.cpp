/*
 * Checks the mark's geometry, colours and wordmark layout. layerRects and layerRadius give
 * rectangles and corner radii that scale linearly with the requested size. The widget paints its
 * layers and tile in the colours of the scheme applied to its parent window.
 */
#include "KitTestSupport.h"

#include "app/design/RodiraMark.h"
#include "app/design/Scheme.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;

TEST(RodiraMark, GeometryScalesWithSize)
{
    // At size 32, layer 0 is (8,4,16,4) with radius 2; doubling to 64 doubles every value, to
    // (16,8,32,8) and radius 4.
    const auto inline32 = RodiraMark::layerRects(RodiraMark::Form::inline_, 32);
    EXPECT_EQ(inline32[0], QRectF(8, 4, 16, 4));
    EXPECT_EQ(inline32[3], QRectF(5, 25, 22, 4));
    EXPECT_EQ(RodiraMark::layerRadius(RodiraMark::Form::inline_, 32), 2);
    EXPECT_EQ(RodiraMark::layerRects(RodiraMark::Form::inline_, 64)[0], QRectF(16, 8, 32, 8));
    EXPECT_EQ(RodiraMark::layerRadius(RodiraMark::Form::inline_, 64), 4);

    const auto tile200 = RodiraMark::layerRects(RodiraMark::Form::tile, 200);
    EXPECT_EQ(tile200[0], QRectF(46, 52, 108, 18));
    EXPECT_EQ(RodiraMark::layerRadius(RodiraMark::Form::tile, 200), 9);
    // The tile radius is a quarter of the size: 200 gives 50 and 64 gives 16.
    EXPECT_EQ(RodiraMark::tileRadius(200), 50);
    EXPECT_EQ(RodiraMark::tileRadius(64), 16);
}

TEST(RodiraMark, LayersAndTileFollowTheScheme)
{
    for (ColorScheme s : {ColorScheme::light, ColorScheme::dark}) {
        QWidget window;
        applyScheme(&window, s);
        auto* mark = new RodiraMark(RodiraMark::Form::inline_, 32, &window);
        const QImage img = mark->grab().toImage();
        const auto colors = rodira(s);
        // (16,6) lies inside layer 0 (y 4–8) and (16,27) inside layer 3 (y 25–29); the corner at
        // (1,1) must stay transparent.
        EXPECT_TRUE(test::near(img.pixelColor(16, 6), colors[0]));
        EXPECT_TRUE(test::near(img.pixelColor(16, 27), colors[3]));
        EXPECT_EQ(img.pixelColor(1, 1).alpha(), 0);

        auto* tile = new RodiraMark(RodiraMark::Form::tile, 200, &window);
        const QImage t = tile->grab().toImage();
        // The tile widget can be larger than 200 px, so the sampled points are offset to the
        // centred tile.
        const QPoint origin((tile->width() - 200) / 2, (tile->height() - 200) / 2);
        const auto gradient = RodiraMark::tileGradient(s);
        EXPECT_TRUE(test::near(t.pixelColor(origin + QPoint(100, 2)), gradient[0], 8));
        // (100,61) falls inside tile layer 0, which spans x 46–154 and y 52–70 at size 200.
        EXPECT_TRUE(test::near(t.pixelColor(origin + QPoint(100, 61)), colors[0]));
    }
    EXPECT_EQ(RodiraMark::tileGradient(ColorScheme::dark)[0].name(), "#284c40");
    EXPECT_EQ(RodiraMark::tileGradient(ColorScheme::light)[1].name(), "#e7dac0");
}

TEST(RodiraMark, WordmarkSetsTheMarkBesideTheWord)
{
    VeskWordmark wordmark(25, 19);
    wordmark.adjustSize();
    auto* mark = wordmark.findChild<QWidget*>("rodiraMark");
    auto* word = wordmark.findChild<QLabel*>("wordmarkText");
    ASSERT_TRUE(mark && word);
    EXPECT_EQ(mark->size(), QSize(25, 25));
    EXPECT_EQ(word->text(), "Vesk");
    // The gap between the mark's right edge and the label's left edge must be exactly 9 px.
    EXPECT_EQ(word->x() - (mark->x() + mark->width()), 9);
}
} // namespace VESK_UNITY_ID
