/*
 * Tests PathPreviewPill. runs() splits a path template's sample path into coloured text runs
 * (components, "/" separators and the file name) for a colour scheme, and text() gives the plain
 * path. Placed in a layout, the widget wraps to more lines when it is narrow, and its height
 * agrees with heightForWidth.
 */
#include "KitTestSupport.h"

#include "app/design/PathPreviewPill.h"
#include "app/design/Scheme.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;

TEST(PathPreviewPill, DefaultTemplateTextAndColours)
{
    const auto runs = PathPreviewPill::runs(PathTemplate::defaultTemplate(), ColorScheme::dark);
    const QStringList texts = {"2026", "/", "06-June", "/", "12", "/", "Sony_A7C", "/", "DSC01234.ARW"};
    // Components and separators alternate, so index 6 is the camera run and index 8 is the file
    // name.
    ASSERT_EQ(runs.size(), std::size_t(texts.size()));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].text, texts[int(i)]);
        if (runs[i].text == "/") {
            EXPECT_EQ(runs[i].color.rgb(), QColor(0xE7, 0xEF, 0xE9).rgb());
            EXPECT_NEAR(runs[i].color.alphaF(), 0.5, 0.01);
        }
    }
    EXPECT_EQ(runs[0].color.name(), "#6fb89c");
    EXPECT_EQ(runs[6].color.name(), "#c8a678"); // only the camera is in the camera colour
    EXPECT_EQ(runs[8].color.name(), "#e7efe9");
    EXPECT_EQ(PathPreviewPill::runs(PathTemplate::defaultTemplate(), ColorScheme::light)[0].color.name(), "#7fb39f");
    // An empty template leaves only the file name, with no separator.
    EXPECT_EQ(PathPreviewPill::text(PathTemplate(std::vector<PathComponent>{})), "DSC01234.ARW");
}

TEST(PathPreviewPill, NarrowPillWrapsAndGrowsOnDeepInset)
{
    PathTemplate longTemplate({PathComponent::year, PathComponent::monthNumberName, PathComponent::day,
                               PathComponent::camera, PathComponent::mediaType, PathComponent::fileExtension,
                               PathComponent::fullDate});
    QWidget window;
    applyScheme(&window, ColorScheme::light);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pill = new PathPreviewPill(longTemplate, &window);
    layout->addWidget(pill);
    layout->addStretch(1);
    window.resize(900, 300);
    window.show();
    // Measured at 900 wide, the width the later narrow height is compared against.
    const int wide = pill->height();
    window.resize(200, 300);
    window.layout()->activate();
    EXPECT_GT(pill->height(), wide + 20); // several lines, no truncation
    EXPECT_EQ(pill->height(), pill->heightForWidth(200));
    const QImage img = test::grabImage(*pill);
    // Samples a pixel near the left edge, halfway down, to check the pill's background colour.
    EXPECT_TRUE(test::near(img.pixelColor(4, pill->height() / 2), color(Token::deepInset, ColorScheme::light)));
}
} // namespace VESK_UNITY_ID
