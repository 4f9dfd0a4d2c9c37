// The application style's scroll bars: no arrows, the thumb where the value puts it, and a thumb
// that stands out from the surface under it in both schemes.
#include "KitTestSupport.h"

#include "app/design/Scheme.h"
#include "app/design/VeskStyle.h"

#include <QScrollBar>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

int difference(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(VeskStyle, ScrollBarThumbShowsOnTheSurfaceInBothSchemesAndHasNoArrows)
{
    VeskStyle style;
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(int(scheme));
        QWidget surface;
        surface.setPalette(paletteFor(scheme));
        surface.setAutoFillBackground(true);
        surface.resize(40, 200);
        auto* bar = new QScrollBar(Qt::Vertical, &surface);
        bar->setStyle(&style);
        bar->setRange(0, 300);
        bar->setPageStep(100);
        bar->setValue(150);
        bar->setGeometry(20, 0, VeskStyle::kExtent, 200);
        EXPECT_EQ(bar->sizeHint().width(), VeskStyle::kExtent);

        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = 0;
        option.maximum = 300;
        option.pageStep = 100;
        option.sliderPosition = 150;
        option.rect = bar->rect();
        EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
        EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar).isEmpty());
        const QRect thumb = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        EXPECT_EQ(thumb.height(), 50); // a quarter of the bar: the page is a quarter of range and page
        EXPECT_EQ(thumb.top(), 75);    // half-way along what the thumb can travel

        const QImage image = grabImage(surface);
        const QColor under = color(Token::canvas, scheme);
        EXPECT_TRUE(near(image.pixelColor(25, 10), under)) << "no groove of its own";
        EXPECT_GE(difference(image.pixelColor(25, 100), under), 90);
    }
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
