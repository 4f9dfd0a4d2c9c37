// The keyboard's path through a grid of day sections: reading order across sections, rows that
// continue into the next section, shorter rows, pages, the ends, and positions that no longer exist.
#include "app/design/TileCursor.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

TEST(TileCursor, MovesInReadingOrderAcrossSections)
{
    // Three columns; sections of 5 (rows of 3 and 2), 1 and 4 (rows of 3 and 1) tiles.
    const std::vector<int> counts{5, 1, 4};
    using M = TileMove;
    struct Case {
        TilePosition from;
        M move;
        TilePosition to;
        int page = 1;
    };
    const Case cases[] = {
        {{0, 1}, M::next, {0, 2}},
        {{0, 4}, M::next, {1, 0}},      // the last tile of a day, then the next day's first
        {{1, 0}, M::previous, {0, 4}},
        {{0, 0}, M::previous, {0, 0}},  // stops at the first tile
        {{2, 3}, M::next, {2, 3}},      // and at the last
        {{0, 1}, M::rowDown, {0, 4}},   // the same column of the row below
        {{0, 2}, M::rowDown, {0, 4}},   // a shorter row: its nearest tile
        {{0, 4}, M::rowDown, {1, 0}},   // the next day's row follows the last row
        {{1, 0}, M::rowDown, {2, 0}},
        {{2, 2}, M::rowUp, {1, 0}},
        {{0, 1}, M::rowUp, {0, 1}},     // no row above
        {{2, 3}, M::rowDown, {2, 3}},
        {{0, 2}, M::pageDown, {2, 2}, 3},
        {{0, 2}, M::pageDown, {2, 3}, 9}, // past the end: the last row
        {{2, 3}, M::pageUp, {0, 0}, 9},
        {{1, 0}, M::first, {0, 0}},
        {{0, 1}, M::last, {2, 3}},
        {{5, 9}, M::next, {2, 3}},      // a position gone after a new layout: the nearest tile
        {{0, 9}, M::rowDown, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.section << "/" << c.from.index << " move " << int(c.move));
        const auto to = moveTile(counts, 3, c.from, c.move, c.page);
        ASSERT_TRUE(to);
        EXPECT_EQ(to->section, c.to.section);
        EXPECT_EQ(to->index, c.to.index);
    }
    // Without a current tile any move starts at the first tile; without tiles there is none.
    EXPECT_EQ(moveTile(counts, 3, std::nullopt, M::last), (TilePosition{0, 0}));
    EXPECT_EQ(moveTile({0, 2}, 3, std::nullopt, M::next), (TilePosition{1, 0}));
    EXPECT_FALSE(moveTile({}, 3, TilePosition{}, M::next));
    EXPECT_FALSE(moveTile({0, 0}, 3, TilePosition{}, M::next));
    // A section emptied hands the cursor to the next one with tiles, else the one before.
    EXPECT_EQ(clampTile({2, 0, 3}, TilePosition{1, 0}), (TilePosition{2, 0}));
    EXPECT_EQ(clampTile({2, 0, 0}, TilePosition{1, 0}), (TilePosition{0, 1}));
}

TEST(TileCursor, OnlyPlainNavigationKeysMove)
{
    auto press = [](int key, Qt::KeyboardModifiers mods = {}) {
        return tileMoveFor(QKeyEvent(QEvent::KeyPress, key, mods));
    };
    EXPECT_EQ(press(Qt::Key_Left), TileMove::previous);
    EXPECT_EQ(press(Qt::Key_Down), TileMove::rowDown);
    EXPECT_EQ(press(Qt::Key_PageDown), TileMove::pageDown);
    EXPECT_EQ(press(Qt::Key_End), TileMove::last);
    EXPECT_EQ(press(Qt::Key_Right, Qt::KeypadModifier), TileMove::next);
    EXPECT_FALSE(press(Qt::Key_Space));
    EXPECT_FALSE(press(Qt::Key_Tab));
    EXPECT_FALSE(press(Qt::Key_Home, Qt::ControlModifier));
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
