/*
 * Checks the pure wrapping geometry, that is rows, measured size and placed rectangles, for items
 * with a horizontal spacing of 8 and a row spacing of 10. It then puts FlowLayout in a
 * widget-resizable QScrollArea and checks that the layout reports the heights and positions the
 * geometry predicts. Widths of 316 and 315 sit on either side of the one-row threshold for three
 * 100-wide items.
 */
#include "app/design/FlowGeometry.h"
#include "app/design/FlowLayout.h"

#include <QScrollArea>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace VESK_UNITY_ID {
using namespace vesk;

namespace {
const std::vector<QSizeF> kThree(3, QSizeF(100, 30));
}

TEST(FlowGeometry, RowsAndMeasure)
{
    using Rows = std::vector<std::vector<int>>;
    const std::vector<double> widths{100, 100, 100};
    // Three 100-wide items with 8 between them need 100+8+100+8+100 = 316, so 316 holds one row
    // and 315 pushes the third item to a second row.
    EXPECT_EQ(flowRows(316, widths, 8), (Rows{{0, 1, 2}}));
    EXPECT_EQ(flowRows(315, widths, 8), (Rows{{0, 1}, {2}}));
    // An item wider than the available width still gets a row to itself rather than being dropped.
    EXPECT_EQ(flowRows(50, {80, 20}, 8), (Rows{{0}, {1}})); // oversize alone, the next on a new row
    // No items give a single empty row, not zero rows.
    EXPECT_EQ(flowRows(100, {}, 8), (Rows{{}}));

    // Height is 30 per row plus 10 between rows, so two rows are 30+10+30 = 70; the reported width
    // is the proposal itself.
    EXPECT_EQ(flowMeasure(315.0, kThree, 8, 10), QSizeF(315, 70));
    EXPECT_EQ(flowMeasure(316.0, kThree, 8, 10), QSizeF(316, 30));
    EXPECT_EQ(flowMeasure(1000.0, kThree, 8, 10), QSizeF(1000, 30)); // the proposal, though rows are narrower
    // Without a proposal the width is that of the widest row, 316 here; an infinite proposal
    // passes through unchanged, and nothing to lay out measures zero.
    EXPECT_EQ(flowMeasure(std::nullopt, kThree, 8, 10), QSizeF(316, 30));
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(flowMeasure(inf, kThree, 8, 10).width(), inf);
    EXPECT_EQ(flowMeasure(std::nullopt, {}, 8, 10), QSizeF(0, 0));
}

TEST(FlowGeometry, PlacesRowsLeftAlignedAndCentredVertically)
{
    // Positions start at the rect's origin (5, 7). The second item's x is 5+100+8 = 113, and its
    // height of 20 in a 40-high row puts it at 7+(40−20)/2 = 17. The third item would end at 226
    // beyond the width of 200, so it wraps to y 7+40+10 = 57.
    const auto r = flowPlace(QRectF(5, 7, 200, 500), {{100, 40}, {60, 20}, {50, 10}}, 8, 10);
    EXPECT_EQ(r[0], QRectF(5, 7, 100, 40));
    EXPECT_EQ(r[1], QRectF(113, 17, 60, 20)); // 10 below the row's top
    EXPECT_EQ(r[2], QRectF(5, 57, 50, 10));   // second row
}

TEST(FlowLayout, WrapsInAScrollAreaWithTheGeometrysHeights)
{
    for (int width : {316, 315}) {
        QScrollArea area;
        // With no frame and no scroll bars, the viewport, and so the resizable host, gets exactly
        // the given width.
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setWidgetResizable(true);
        auto* host = new QWidget;
        auto* flow = new FlowLayout(8, 10, host);
        for (int i = 0; i < 3; ++i) {
            auto* item = new QWidget(host);
            item->setFixedSize(100, 30);
            flow->addWidget(item);
        }
        area.setWidget(host);
        area.resize(width, 400);
        area.show();
        // activate makes the layout set its geometry now instead of on a later event, so the child
        // positions below are already final.
        flow->activate();
        EXPECT_EQ(flow->heightForWidth(width), width == 316 ? 30 : 70);
        EXPECT_EQ(host->heightForWidth(width), width == 316 ? 30 : 70);
        // The minimum width is one item, 100; the size hint is the measure with no proposal, one
        // row of 316 by 30.
        EXPECT_EQ(flow->minimumSize().width(), 100);
        EXPECT_EQ(flow->sizeHint(), QSize(316, 30));
        // The third item sits at x 216 = 2×(100+8) on one row, or at (0, 40), where 40 = 30+10, at
        // the start of the second row.
        EXPECT_EQ(host->findChildren<QWidget*>()[2]->geometry().topLeft(), width == 316 ? QPoint(216, 0) : QPoint(0, 40));
    }
}
} // namespace VESK_UNITY_ID
