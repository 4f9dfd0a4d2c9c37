/*
 * Exposes a painted tile grid to Qt accessibility. A factory, installed once, gives any widget
 * that also implements TileAccessibility a TileGrid list interface. Its children are TileItem
 * interfaces, made per index on first request and registered with QAccessible. Each item keeps
 * only a guarded grid pointer and an index, and asks the grid for its name, rectangle and state on
 * every query, so it always reflects the grid as it is now. The static announce functions send
 * focus and state-change events that name a child index.
 */
#include "app/design/TileAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <unordered_map>

namespace vesk {
namespace {

// dynamic_cast is used because TileAccessibility is not a QObject but an interface mixed into the
// widget; the result is null for widgets that do not implement it.
TileAccessibility* sourceOf(QObject* object) { return dynamic_cast<TileAccessibility*>(object); }

// One tile: the index-th tile of the grid as it is now.
class TileItem final : public QAccessibleInterface {
public:
    TileItem(QWidget* grid, int index) : grid_(grid), index_(index) {}

    // An item turns invalid when the grid is destroyed, which nulls the QPointer, or when the tile
    // count drops to its index or below; for example, index 5 once the grid holds 5 tiles.
    bool isValid() const override
    {
        const TileAccessibility* source = grid_ ? sourceOf(grid_) : nullptr;
        return source && index_ < source->accessibleTileCount();
    }
    // No QObject backs a tile; the item answers every query itself.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) return {};
        switch (t) {
        case QAccessible::Name: return sourceOf(grid_)->accessibleTileName(index_);
        case QAccessible::Description: return sourceOf(grid_)->accessibleTileDescription(index_);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect r = sourceOf(grid_)->accessibleTileRect(index_);
        // The tile rectangle is in grid coordinates and is moved to screen coordinates; a tile
        // that is not laid out yields an empty rectangle.
        return r.isEmpty() ? QRect() : QRect(grid_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const TileAccessibility* source = sourceOf(grid_);
        s.focusable = true;
        s.selectable = true;
        // The current tile is selected and active whether or not the grid has focus, but it counts
        // as focused only while the grid holds keyboard focus.
        const bool current = source->accessibleCurrentTile() == index_;
        s.focused = current && grid_->hasFocus();
        s.selected = current;
        s.active = current;
        // Only tiles for which the grid reports a tick state are checkable.
        if (const auto checked = source->accessibleTileChecked(index_)) {
            s.checkable = true;
            s.checked = *checked;
        }
        const QRect r = source->accessibleTileRect(index_);
        // Offscreen when the tile is not laid out or lies wholly outside the grid widget's
        // rectangle.
        s.offscreen = r.isEmpty() || !grid_->rect().intersects(r);
        s.invisible = !grid_->isVisible();
        return s;
    }

private:
    QPointer<QWidget> grid_;
    int index_;
};

// The grid: a list whose items are its tiles, made when asked for and kept while the grid lives.
class TileGrid final : public QAccessibleWidget {
public:
    explicit TileGrid(QWidget* grid) : QAccessibleWidget(grid, QAccessible::List) {}
    ~TileGrid() override
    {
        // Items are registered with QAccessible by id; each one made for this grid is deleted
        // through that id when the grid's interface goes.
        for (const auto& [index, id] : items_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return source()->accessibleTileCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        // An index already asked for returns its registered item, so one index keeps one interface
        // and one unique id.
        if (auto it = items_.find(index); it != items_.end()) return QAccessible::accessibleInterface(it->second);
        auto* item = new TileItem(widget(), index);
        // The map is mutable because child() is const yet must record the new item.
        items_.emplace(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Only items already created are searched; a child that was never requested gives -1.
        for (const auto& [index, id] : items_)
            if (QAccessible::accessibleInterface(id) == child) return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // x and y arrive in screen coordinates; tile rectangles are in grid coordinates.
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        const int count = childCount();
        // The current tile first: the one a pointer is most likely asked about after a key.
        if (auto current = source()->accessibleCurrentTile(); current && *current < count
                                                               && source()->accessibleTileRect(*current).contains(local))
            return child(*current);
        for (int i = 0; i < count; ++i)
            if (source()->accessibleTileRect(i).contains(local)) return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        // A tile has focus only while the grid itself has focus and a current tile exists.
        if (!widget()->hasFocus()) return nullptr;
        const auto current = source()->accessibleCurrentTile();
        return current ? child(*current) : nullptr;
    }

private:
    TileAccessibility* source() const { return sourceOf(widget()); }
    mutable std::unordered_map<int, QAccessible::Id> items_;
};

QAccessibleInterface* tileGridFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Returns null for anything that is not a widget implementing TileAccessibility, so other
    // factories or the default handle it.
    return widget && sourceOf(widget) ? new TileGrid(widget) : nullptr;
}

} // namespace

void TileAccessibility::install(QWidget& grid)
{
    // A function-local static runs the installation on the first install() call only, whatever the
    // grid.
    static const bool installed = [] {
        QAccessible::installFactory(tileGridFactory);
        return true;
    }();
    (void)installed;
    // While assistive technology listens, the grid may have been described already while its base
    // classes were being made, as a plain widget: that description goes.
    if (!QAccessible::isActive()) return;
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(&grid);
    // Dropping a plain interface made earlier lets the next query pass through the factory and
    // yield a TileGrid.
    if (known && !dynamic_cast<TileGrid*>(known)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

void TileAccessibility::announceCurrent(QWidget& grid)
{
    if (!QAccessible::isActive() || !grid.hasFocus()) return;
    const TileAccessibility* source = sourceOf(&grid);
    const auto current = source ? source->accessibleCurrentTile() : std::nullopt;
    if (!current) return;
    // The focus event is raised on the grid, with the current tile's index as the child.
    QAccessibleEvent focus(&grid, QAccessible::Focus);
    focus.setChild(*current);
    QAccessible::updateAccessibility(&focus);
}

void TileAccessibility::announceChanged(QWidget& grid, int index)
{
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    // Only the checked flag is marked as changed; the new value is read back through the item's
    // state().
    changed.checked = true;
    QAccessibleStateChangeEvent event(&grid, changed);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

} // namespace vesk
