#pragma once
// What assistive technology sees of a painted grid whose tiles are no widgets (the import review's
// files, a day's media, the heat map's days): the grid as a list and each tile as an item of it,
// named and described by the grid, with its rectangle, whether it is the keyboard's current tile and,
// for a tile that can be ticked, whether it is. Announcements follow the current tile.
#include <QRect>
#include <QString>

#include <optional>

class QWidget;

namespace vesk {

class TileAccessibility {
public:
    virtual ~TileAccessibility() = default;
    virtual int accessibleTileCount() const = 0;
    // Index in reading order.
    virtual QString accessibleTileName(int index) const = 0;
    virtual QString accessibleTileDescription(int index) const = 0;
    // In the grid widget's coordinates; empty when the tile is not laid out.
    virtual QRect accessibleTileRect(int index) const = 0;
    // The keyboard's current tile; none before it has one.
    virtual std::optional<int> accessibleCurrentTile() const = 0;
    // Whether a tile is ticked; none for tiles that cannot be ticked.
    virtual std::optional<bool> accessibleTileChecked(int) const { return std::nullopt; }

    // Makes the grid known to assistive technology as such; the grid widget calls it once, when made.
    static void install(QWidget& grid);
    // Tells assistive technology that the current tile of a focused grid moved, or that the current
    // tile's name or state changed.
    static void announceCurrent(QWidget& grid);
    // Tells assistive technology that a tile was ticked or unticked.
    static void announceChanged(QWidget& grid, int index);
};

} // namespace vesk
