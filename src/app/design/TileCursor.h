#pragma once
// The keyboard's current tile in a painted grid of sections (day groups), each laid out in rows of
// the same number of columns, read left to right and top to bottom, one section after another.
// Pure: from the tile counts per section, the columns and where the cursor is.
#include <optional>
#include <vector>

class QKeyEvent;

namespace vesk {

struct TilePosition {
    int section = 0;
    int index = 0;
    friend bool operator==(const TilePosition&, const TilePosition&) = default;
};

enum class TileMove { previous, next, rowUp, rowDown, pageUp, pageDown, first, last };

// The move an arrow, Home, End, Page Up or Page Down key asks for; none for other keys and for keys
// held with Ctrl, Alt or Meta.
std::optional<TileMove> tileMoveFor(const QKeyEvent& event);

// Whether a key asks for the context menu of what has focus: the Menu key or Shift+F10. (Where the
// platform turns the Menu key into a context-menu event, that event opens the menu first and the
// key press then goes to the open menu.)
bool isContextMenuKey(const QKeyEvent& event);

// Where the cursor goes: left and right step through the tiles in reading order across sections;
// up and down go to the row above or below (the next section's rows follow the last row of a
// section) keeping the column, or the nearest tile of a shorter row; a page moves pageRows rows.
// Stops at the first and last tile. None when there are no tiles; a position that no longer exists
// is taken to the nearest one that does.
std::optional<TilePosition> moveTile(const std::vector<int>& counts, int columns, std::optional<TilePosition> from,
                                     TileMove move, int pageRows = 1);

// The nearest existing tile to a position (the first tile when there is none yet).
std::optional<TilePosition> clampTile(const std::vector<int>& counts, std::optional<TilePosition> at);

} // namespace vesk
