/*
 * Keyboard navigation over sections of tiles laid out in rows with the same number of columns.
 * Keys map to moves. Each move is computed only from the per-section counts: every section is
 * flattened into one list of rows, and the move steps through that list. clampTile first brings a
 * stale or missing position onto an existing tile, and moveTile starts from there.
 */
#include "app/design/TileCursor.h"

#include <QKeyEvent>

#include <algorithm>

namespace vesk {
namespace {

// One row of tiles: its section, the index of its first tile and how many tiles it holds.
struct TileRow {
    int section;
    int first;
    int length;
};

// Splits each section into rows of at most columns tiles. With counts {5, 0, 2} and 3 columns this
// gives rows (0,0,3), (0,3,2) and (2,0,2); an empty section gives no rows. columns must be
// positive, or the inner loop never ends.
std::vector<TileRow> tileRows(const std::vector<int>& counts, int columns)
{
    std::vector<TileRow> rows;
    for (int s = 0; s < int(counts.size()); ++s)
        for (int first = 0; first < counts[std::size_t(s)]; first += columns)
            rows.push_back({s, first, std::min(columns, counts[std::size_t(s)] - first)});
    return rows;
}

} // namespace

std::optional<TileMove> tileMoveFor(const QKeyEvent& event)
{
    // Shift is let through, so Shift plus a key still maps to a move.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;
    switch (event.key()) {
    case Qt::Key_Left: return TileMove::previous;
    case Qt::Key_Right: return TileMove::next;
    case Qt::Key_Up: return TileMove::rowUp;
    case Qt::Key_Down: return TileMove::rowDown;
    case Qt::Key_PageUp: return TileMove::pageUp;
    case Qt::Key_PageDown: return TileMove::pageDown;
    case Qt::Key_Home: return TileMove::first;
    case Qt::Key_End: return TileMove::last;
    default: return std::nullopt;
    }
}

bool isContextMenuKey(const QKeyEvent& event)
{
    // The keypad flag is ignored, so a Menu key reported as coming from the keypad still counts.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    if (event.key() == Qt::Key_Menu) return mods == Qt::NoModifier;
    return event.key() == Qt::Key_F10 && mods == Qt::ShiftModifier;
}

std::optional<TilePosition> clampTile(const std::vector<int>& counts, std::optional<TilePosition> at)
{
    const int sections = int(counts.size());
    // With no position, the search starts at section 0, index 0, and the loops below land it on
    // the first tile.
    TilePosition p = at.value_or(TilePosition{});
    // With no sections the section becomes 0, both loops are skipped and the result is none.
    p.section = std::clamp(p.section, 0, std::max(0, sections - 1));
    // A section gone empty hands the cursor to the next one with tiles, else the one before.
    for (int s = p.section; s < sections; ++s)
        if (counts[std::size_t(s)] > 0) {
            // A later section with tiles is entered at its first tile; the same section keeps the
            // index, clamped to its last tile, so index 7 in a section now of 4 becomes 3.
            if (s != p.section) return TilePosition{s, 0};
            return TilePosition{s, std::clamp(p.index, 0, counts[std::size_t(s)] - 1)};
        }
    for (int s = p.section - 1; s >= 0; --s)
        if (counts[std::size_t(s)] > 0) return TilePosition{s, counts[std::size_t(s)] - 1};
    return std::nullopt;
}

std::optional<TilePosition> moveTile(const std::vector<int>& counts, int columns, std::optional<TilePosition> from,
                                     TileMove move, int pageRows)
{
    // Fewer than one column would stop tileRows from advancing.
    columns = std::max(1, columns);
    const std::optional<TilePosition> start = clampTile(counts, from);
    if (!start) return std::nullopt;
    // Without a current tile yet, any move lands on the first tile.
    if (!from) return start;
    const std::vector<TileRow> rows = tileRows(counts, columns);
    const TilePosition at = *start;
    // start always lies on an existing tile, so some row matches it and row is a valid index.
    const int row = int(std::find_if(rows.begin(), rows.end(),
                                     [&](const TileRow& r) {
                                         return r.section == at.section && at.index < r.first + r.length;
                                     }) -
                        rows.begin());
    const int column = at.index - rows[std::size_t(row)].first;
    // Keeps the column, taking a shorter row's last tile; the row is clamped so moves past either
    // end stop at the first or last row. For example, column 2 moved into a row of 2 tiles lands
    // on first + 1.
    auto inRow = [&](int r) {
        const TileRow& target = rows[std::size_t(std::clamp(r, 0, int(rows.size()) - 1))];
        return TilePosition{target.section, target.first + std::min(column, target.length - 1)};
    };
    // A pageRows below 1 still moves one row.
    const int page = std::max(1, pageRows);
    switch (move) {
    case TileMove::previous:
        // At a section's first tile, previous goes to the last tile of the row before, which is
        // the end of an earlier section.
        if (at.index > 0) return TilePosition{at.section, at.index - 1};
        if (row == 0) return at;
        return TilePosition{rows[std::size_t(row - 1)].section,
                            rows[std::size_t(row - 1)].first + rows[std::size_t(row - 1)].length - 1};
    case TileMove::next:
        if (at.index + 1 < counts[std::size_t(at.section)]) return TilePosition{at.section, at.index + 1};
        // At the very last tile, next stays where it is.
        if (row + 1 >= int(rows.size())) return at;
        return TilePosition{rows[std::size_t(row + 1)].section, 0};
    case TileMove::rowUp: return inRow(row - 1);
    case TileMove::rowDown: return inRow(row + 1);
    case TileMove::pageUp: return inRow(row - page);
    case TileMove::pageDown: return inRow(row + page);
    case TileMove::first: return TilePosition{rows.front().section, 0};
    case TileMove::last: return TilePosition{rows.back().section, rows.back().first + rows.back().length - 1};
    }
    return at;
}

} // namespace vesk
