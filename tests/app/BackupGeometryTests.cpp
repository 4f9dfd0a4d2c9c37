// The drawn shapes of the back-up screen, checked on their paths without painting.
#include "app/screens/backup/BranchConnector.h"
#include "app/screens/backup/DriveGlyph.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

// Checks both coordinates of one path element to within 1e-9, as the points come from
// floating-point arithmetic.
void expectPoint(const QPainterPath::Element& e, qreal x, qreal y)
{
    EXPECT_NEAR(e.x, x, 1e-9);
    EXPECT_NEAR(e.y, y, 1e-9);
}

// Two 62-high rows with a 14 gap make 138; the trunk runs at mid-height 69, and the branches end
// on the row centres 31 and 62+14+31 = 107.
TEST(BranchConnector, TwoRowsSplitAtTheJunctionAndEndOnTheRowCentres)
{
    const qreal h = BranchConnector::diagramHeight(2, 62, 14);
    EXPECT_EQ(h, 138);
    const auto path = BranchConnector::path(QRectF(0, 0, 52, h), 2, 62, 14);
    ASSERT_EQ(path.elementCount(), 10);
    expectPoint(path.elementAt(0), 0, 69);
    expectPoint(path.elementAt(1), 18, 69); // trunk to the junction
    const qreal ends[] = {31, 107};
    for (int b = 0; b < 2; ++b) {
        // After the trunk's two elements, each branch takes four: a move back to the junction,
        // then a cubic curve stored as three elements.
        const int at = 2 + b * 4;
        EXPECT_TRUE(path.elementAt(at).isMoveTo());
        expectPoint(path.elementAt(at), 18, 69);
        EXPECT_EQ(path.elementAt(at + 1).type, QPainterPath::CurveToElement);
        expectPoint(path.elementAt(at + 1), 41.8, 69);
        expectPoint(path.elementAt(at + 2), 28.2, ends[b]);
        expectPoint(path.elementAt(at + 3), 52, ends[b]);
    }
}

TEST(BranchConnector, OneRowIsAStraightLine)
{
    const qreal h = BranchConnector::diagramHeight(1, 62, 14);
    EXPECT_EQ(h, 62);
    const auto path = BranchConnector::path(QRectF(0, 0, 52, h), 1, 62, 14);
    ASSERT_EQ(path.elementCount(), 6);
    // With one row there is no split, so every element stays on the centre 31.
    for (int i = 0; i < path.elementCount(); ++i) EXPECT_NEAR(path.elementAt(i).y, 31, 1e-9);
    expectPoint(path.elementAt(5), 52, 31);
}

TEST(DriveGlyph, SizesFollowTheWidthWithALineWidthFloor)
{
    // 16 wide gives a height of 16*0.72 = 11.52, and the light is 1.7 line widths across: 1.7*1.52
    // = 2.584.
    const auto g16 = DriveGlyph::geometry(16);
    EXPECT_NEAR(g16.height, 11.52, 1e-9);
    EXPECT_NEAR(g16.lineWidth, 1.52, 1e-9);
    const auto light = g16.light.boundingRect();
    EXPECT_NEAR(light.width(), 2.584, 1e-9);
    EXPECT_NEAR(light.center().x(), 4.56, 1e-9);
    EXPECT_NEAR(g16.height - light.center().y(), 4.56, 1e-9);
    EXPECT_NEAR(g16.body.boundingRect().width(), 16, 1e-6);

    const auto g10 = DriveGlyph::geometry(10);
    // At 10 wide the line width stays at its floor of 1.4, and the light follows it: 1.7*1.4 =
    // 2.38.
    EXPECT_NEAR(g10.lineWidth, 1.4, 1e-9);
    EXPECT_NEAR(g10.light.boundingRect().width(), 2.38, 1e-9);
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
