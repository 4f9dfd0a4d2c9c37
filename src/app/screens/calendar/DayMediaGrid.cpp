/*
 * A scrolling widget that lays out one day's media tiles on the CalendarTexts grid, paints them
 * with CalendarThumb and loads thumbnails, capture times and video durations only for tiles near
 * the view. setItems fills items_; index_ maps each item id to its position, tiles_ holds what has
 * loaded per id, and pending_ holds the requests in flight per id, each finished request applying
 * only if it is still the current one for a path still shown. Scrolling, resizing and new items
 * all call requestVisible, which drops work far from view and starts what is missing. A keyboard
 * cursor in current_ drives the focus ring, announcements, the viewer and the tile menu.
 */
#include "app/screens/calendar/DayMediaGrid.h"

#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/TileCursor.h"
#include "app/design/VisibleBand.h"
#include "app/media/ThumbnailLoader.h"
#include "app/model/AppState.h"
#include "app/screens/calendar/CalendarTexts.h"
#include "core/media/CalendarMediaItem.h"
#include "core/records/ScannedFile.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

ScannedFile fileFor(const CalendarMediaItem& item)
{
    return ThumbnailLoader::requestFor(item.primary, item.mediaType);
}

} // namespace

// Cancels whichever of the three requests exist without clearing the handles; the callers erase or
// destroy the entry afterwards.
void DayMediaGrid::Requests::cancel()
{
    if (thumbnail) thumbnail->future().cancel();
    if (time) time->cancel();
    if (duration) duration->future().cancel();
}

DayMediaGrid::Loaders DayMediaGrid::defaultLoaders(AppState& state) { return defaultLoaders(state, ThumbnailLoader::shared()); }

// The loaders hold the ThumbnailLoader and AppState by reference, so both must outlive every call
// the grid makes through them.
DayMediaGrid::Loaders DayMediaGrid::defaultLoaders(AppState& state, ThumbnailLoader& thumbnails)
{
    Loaders loaders;
    loaders.thumbnail = [&thumbnails](const ScannedFile& file) { return thumbnails.thumbnail(file); };
    loaders.duration = [&thumbnails](const std::filesystem::path& file) { return thumbnails.videoDuration(file); };
    loaders.captureTime = [&state](const std::filesystem::path& file, QObject* receiver, TimeDone done) {
        return state.captureTime(file, receiver, std::move(done));
    };
    return loaders;
}

DayMediaGrid::DayMediaGrid(AppState& state, QWidget* parent) : DayMediaGrid(state, defaultLoaders(state), parent) {}

DayMediaGrid::DayMediaGrid(AppState& state, Loaders loaders, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state), loaders_(std::move(loaders))
{
    setObjectName(QStringLiteral("dayMediaGrid"));
    TileAccessibility::install(*this); // before anything asks what the grid is to assistive technology
    setAccessibleName(QStringLiteral("Photos and videos of the day"));
    setFocusPolicy(Qt::StrongFocus);
    focusRing::track(*this);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // Mouse tracking lets viewportEvent see moves with no button held, which the cursor switch
    // needs.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);
    // The viewer closing leaves the keyboard on the tile of the photo it showed last, where the
    // user is, when that photo is one of this day's.
    ViewerSession* viewer = &state_.viewer();
    connect(viewer, &ViewerSession::changed, this, [this, viewer](ViewerSession::Changes what) {
        // Changes that leave the viewer presented, its opening included, are ignored; the tile is
        // found by matching the shown URL to each item's primary path.
        if (!what.testFlag(ViewerSession::Change::presented) || viewer->presented()) return;
        const auto shown = viewer->current();
        if (!shown) return;
        const auto at = std::find_if(items_.begin(), items_.end(),
                                     [&](const CalendarMediaItem& item) { return item.primary == shown->url; });
        if (at != items_.end()) setCurrent(int(at - items_.begin()), true);
    });
}

// Cancels every outstanding request as the grid goes away.
DayMediaGrid::~DayMediaGrid()
{
    for (auto& [path, requests] : pending_) requests.cancel();
}

void DayMediaGrid::setItems(std::vector<CalendarMediaItem> items)
{
    // Same ids in the same order mean the same tiles: changed items are then replaced in place and
    // repainted, keeping the scroll position, the cursor and what has loaded.
    const bool sameTiles = std::equal(items.begin(), items.end(), items_.begin(), items_.end(),
                                      [](const CalendarMediaItem& a, const CalendarMediaItem& b) { return a.id() == b.id(); });
    if (sameTiles) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i] == items_[i]) continue;
            // Another kind of file at the path: what was loaded for the old one goes.
            if (items[i].mediaType != items_[i].mediaType) {
                const std::string path = items[i].id();
                if (auto p = pending_.find(path); p != pending_.end()) {
                    p->second.cancel();
                    pending_.erase(p);
                }
                tiles_.erase(path);
            }
            items_[i] = std::move(items[i]);
            repaintTile(items_[i].id());
        }
        // Replaced items may have lost their data, so missing loads start again for the tiles in
        // view.
        requestVisible();
        return;
    }
    // Counts full rebuilds only; the in-place path above returns before it.
    ++layoutBuilds_;
    items_ = std::move(items);
    // Another day: the keyboard starts again at its first tile.
    current_ = items_.empty() || (!current_ && !hasFocus()) ? std::nullopt : std::optional<int>(0);
    index_.clear();
    index_.reserve(items_.size());
    // emplace keeps the first position when two items share an id.
    for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].id(), int(i));
    // Loaded data and requests survive for ids still present, so files shared with the previous
    // day are not loaded again; the rest go and their requests are cancelled.
    for (auto it = tiles_.begin(); it != tiles_.end();) it = index_.count(it->first) ? std::next(it) : tiles_.erase(it);
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (index_.count(it->first)) {
            ++it;
        } else {
            it->second.cancel();
            it = pending_.erase(it);
        }
    }
    updateScrollBar();
    // The range is updated first so it fits the new content before the position is reset to the
    // top.
    verticalScrollBar()->setValue(0);
    viewport()->update();
    requestVisible();
}

int DayMediaGrid::columns() const { return CalendarTexts::gridColumns(viewport()->width()); }
double DayMediaGrid::tileSide() const { return CalendarTexts::gridTile(viewport()->width()); }

QRectF DayMediaGrid::tileRect(int index) const
{
    const int n = columns();
    const double cell = CalendarTexts::gridCell(viewport()->width());
    const double side = tileSide();
    const int row = index / n;
    const int column = index % n;
    // Content coordinates, before scrolling: x steps by cell plus gap and centres the tile in its
    // cell; y steps by side plus row gap below the top inset. Example: with 3 columns, index 4 is
    // row 1, column 1.
    const double x = column * (cell + kColumnGap) + (cell - side) / 2;
    return {x, kTopInset + row * (side + kRowGap), side, side};
}

double DayMediaGrid::contentHeight() const
{
    if (items_.empty()) return 0;
    // Rows round up: 7 items in 3 columns make 3 rows, with gaps only between rows.
    const int rows = (int(items_.size()) + columns() - 1) / columns();
    return kTopInset + rows * tileSide() + (rows - 1) * kRowGap;
}

std::optional<int> DayMediaGrid::hitTest(QPointF point) const
{
    const int n = columns();
    const double cell = CalendarTexts::gridCell(viewport()->width());
    const double side = tileSide();
    // Maps a content point to a column and row by dividing by the strides, then checks tileRect so
    // gaps, the margins beside a tile narrower than its cell and the top inset hit nothing.
    if (point.x() < 0 || point.y() < kTopInset) return std::nullopt;
    const int column = int(point.x() / (cell + kColumnGap));
    const int row = int((point.y() - kTopInset) / (side + kRowGap));
    if (column >= n) return std::nullopt;
    const int index = row * n + column;
    if (index >= int(items_.size())) return std::nullopt;
    if (!tileRect(index).contains(point)) return std::nullopt;
    return index;
}

QRect DayMediaGrid::tileViewportRect(const std::string& path) const
{
    auto it = index_.find(path);
    // An unknown path gives an empty rectangle, which repaintTile takes as nothing to repaint.
    if (it == index_.end()) return {};
    return tileRect(it->second).translated(0, -verticalScrollBar()->value()).toAlignedRect();
}

const CalendarThumb::Loaded* DayMediaGrid::loaded(const std::string& path) const
{
    auto it = tiles_.find(path);
    // nullptr when nothing has been recorded for the path yet.
    return it == tiles_.end() ? nullptr : &it->second.loaded;
}

std::vector<std::string> DayMediaGrid::pendingPaths() const
{
    std::vector<std::string> out;
    for (const auto& [path, requests] : pending_) out.push_back(path);
    // Sorted so the result does not depend on pending_'s own iteration order.
    std::sort(out.begin(), out.end());
    return out;
}

// at() throws for an out-of-range index instead of reading past the end.
QString DayMediaGrid::tooltipAt(int index) const { return CalendarTexts::tileTooltip(items_.at(std::size_t(index)).hasRaw()); }

void DayMediaGrid::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The range is content height minus viewport height, never below 0; ceil keeps a fractional
    // last row reachable.
    bar->setRange(0, std::max(0, int(std::ceil(contentHeight())) - viewport()->height()));
}

void DayMediaGrid::repaintTile(const std::string& path)
{
    const QRect r = tileViewportRect(path);
    // Grown by one unit each way before repainting.
    if (!r.isEmpty()) viewport()->update(r.adjusted(-1, -1, 1, 1));
}

template <class T, class Apply>
void DayMediaGrid::watch(std::unique_ptr<QFutureWatcher<T>>& slot, const std::string& path, QFuture<T> future,
                         Apply apply)
{
    // Assigning a new watcher destroys any previous one in the slot, and its connection with it.
    slot = std::make_unique<QFutureWatcher<T>>();
    QFutureWatcher<T>* raw = slot.get();
    connect(raw, &QFutureWatcherBase::finished, this, [this, raw, path, apply] {
        // The slot is found again through pending_ by path instead of being captured, since the
        // entry may have been erased and remade since; a watcher that no longer sits in its slot
        // does nothing.
        auto found = pending_.find(path);
        if (found == pending_.end()) return;
        Requests& requests = found->second;
        std::unique_ptr<QFutureWatcher<T>>* mine = nullptr;
        // The result type picks the slot: images are thumbnails, anything else is a duration.
        if constexpr (std::is_same_v<T, QImage>) mine = &requests.thumbnail;
        else mine = &requests.duration;
        // Only the request still current for a path that is still shown applies.
        if (mine->get() != raw) return;
        std::optional<T> value;
        // A cancelled future or one without a result gives an empty value, which apply still
        // receives; for a thumbnail that marks the tile answered with no image.
        if (!raw->future().isCanceled() && raw->future().resultCount() > 0) value = raw->result();
        mine->release()->deleteLater(); // not deleted inside its own signal
        // An entry goes as soon as no request remains, so pending_ holds only paths with work in
        // flight.
        if (requests.empty()) pending_.erase(found);
        // A path that left the day meanwhile records nothing; otherwise operator[] creates the
        // tile's entry if needed.
        if (!index_.count(path)) return;
        apply(tiles_[path], std::move(value));
        repaintTile(path);
    });
    raw->setFuture(std::move(future));
}

void DayMediaGrid::askCaptureTime(const CalendarMediaItem& item, Requests& requests)
{
    const std::string path = item.id();
    // Each request gets a fresh ticket stored in its entry, so a callback from an earlier request
    // for the same path, whose entry was dropped and remade, is ignored.
    const std::uint64_t ticket = ++lastTimeTicket_;
    requests.timeTicket = ticket;
    requests.time = loaders_.captureTime(item.primary, this, [this, path, ticket](const std::filesystem::path& file, Date date) {
        // Only the request still current for a path that is still shown applies, and only a date
        // about that very file.
        auto found = pending_.find(path);
        if (found == pending_.end() || !found->second.time || found->second.timeTicket != ticket) return;
        // The request ends before the file is compared, so a date about another file still clears
        // it but is not recorded.
        found->second.time.reset();
        if (found->second.empty()) pending_.erase(found);
        if (file.string() != path || !index_.count(path)) return;
        tiles_[path].loaded.time = date;
        repaintTile(path);
    });
}

void DayMediaGrid::requestVisible()
{
    if (items_.empty()) return;
    const double top = verticalScrollBar()->value();
    // At least 1 so a zero-height viewport still has a band.
    const double height = std::max(1, viewport()->height());
    // Work and thumbnails of tiles more than a screen away are dropped.
    const VisibleBand band = VisibleBand::of(top, height);
    // Paths no longer in the day count as far.
    auto far = [&](const std::string& path) {
        auto it = index_.find(path);
        return it == index_.end() || band.isFar(tileRect(it->second));
    };
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (far(it->first)) {
            it->second.cancel();
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [path, tile] : tiles_) {
        if (far(path)) {
            // Far thumbnails are freed and marked unanswered so they load again when scrolled
            // back; times and durations are kept.
            tile.loaded.thumbnail = QImage();
            tile.thumbnailAnswered = false;
        }
    }

    const int n = columns();
    const double rowHeight = tileSide() + kRowGap;
    // Starts at the first row that can reach the view's top; rows above the band are skipped and
    // the loop ends at the first tile below it.
    const int firstRow = std::max(0, int((top - kTopInset) / rowHeight));
    for (int i = firstRow * n; i < int(items_.size()); ++i) {
        const QRectF rect = tileRect(i);
        if (rect.bottom() < band.top) continue;
        if (rect.top() > band.bottom) break;
        const CalendarMediaItem& item = items_[std::size_t(i)];
        const std::string path = item.id();
        TileState& tile = tiles_[path];
        // operator[] creates empty entries for new tiles; an entry left with no request is removed
        // at the end of the iteration.
        Requests& requests = pending_[path];
        // A thumbnail is asked once until answered, even when the answer was no image; without a
        // loader it is never asked.
        if (!tile.thumbnailAnswered && !requests.thumbnail && loaders_.thumbnail) {
            watch(requests.thumbnail, path, loaders_.thumbnail(fileFor(item)),
                  [](TileState& t, std::optional<QImage> image) {
                      t.thumbnailAnswered = true;
                      if (image) t.loaded.thumbnail = std::move(*image);
                  });
        }
        if (!tile.loaded.time && !requests.time && loaders_.captureTime) askCaptureTime(item, requests);
        if (item.mediaType == MediaType::video && !tile.loaded.duration && !requests.duration && loaders_.duration) {
            watch(requests.duration, path, loaders_.duration(item.primary),
                  [](TileState& t, std::optional<std::optional<double>> seconds) {
                      // The outer optional is empty on cancel or no result, the inner one when no
                      // length was found; either leaves the duration unknown, so it is asked again
                      // on the next pass.
                      if (seconds && *seconds) t.loaded.duration = **seconds;
                  });
        }
        if (requests.empty()) pending_.erase(path);
    }
}

void DayMediaGrid::paintEvent(QPaintEvent* event)
{
    ++paintCount_;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    if (items_.empty()) return;
    const double top = verticalScrollBar()->value();
    // The dirty area is moved into content coordinates so it compares directly with tileRect.
    const QRectF dirty = QRectF(event->rect()).translated(0, top);
    const int n = columns();
    const double rowHeight = tileSide() + kRowGap;
    const int firstRow = std::max(0, int((dirty.top() - kTopInset) / rowHeight));
    // Tiles with nothing loaded paint from this empty value, showing the placeholder and the file
    // name.
    static const CalendarThumb::Loaded nothing;
    for (int i = firstRow * n; i < int(items_.size()); ++i) {
        const QRectF rect = tileRect(i);
        if (rect.top() > dirty.bottom()) break;
        if (!rect.intersects(dirty)) continue;
        const CalendarMediaItem& item = items_[std::size_t(i)];
        auto tile = tiles_.find(item.id());
        CalendarThumb::paint(p, rect.translated(0, -top), item, tile == tiles_.end() ? nothing : tile->second.loaded,
                             scheme);
    }
    // The ring is drawn only while focusRing shows it and the cursor is within the items.
    if (current_ && *current_ < int(items_.size()) && focusRing::shown(*this)) {
        // Round the tile, kept inside the viewport where a tile touches its edge.
        constexpr double out = focusRing::kWidth + 1;
        const QRectF ring = tileRect(*current_).translated(0, -top).adjusted(-out, -out, out, out);
        focusRing::paint(p, *this, ring.intersected(QRectF(viewport()->rect())), CalendarThumb::kRadius + out);
    }
}

void DayMediaGrid::resizeEvent(QResizeEvent* event)
{
    // Column count and tile size depend on the width, so the range, the painting and which tiles
    // are near all need redoing.
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
    viewport()->update();
    requestVisible();
}

// The deltas are ignored: everything is drawn from the scroll bar value, so a full repaint and a
// new band suffice.
void DayMediaGrid::scrollContentsBy(int, int)
{
    viewport()->update();
    requestVisible();
}

void DayMediaGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release over a tile acts; the cursor moves there without scrolling, then
    // the viewer is asked to open the file.
    if (event->button() != Qt::LeftButton) return;
    const auto hit = hitTest(event->position() + QPointF(0, verticalScrollBar()->value()));
    if (!hit) return;
    setCurrent(*hit, false);
    // An item no longer among the loaded days opens nothing (the model checks).
    state_.viewer().open(items_[std::size_t(*hit)].primary);
}

QRect DayMediaGrid::ringRect(int index) const
{
    // The tile in viewport coordinates grown by 5 on each side to cover the ring drawn around it;
    // empty for an index out of range.
    if (index < 0 || index >= int(items_.size())) return {};
    return tileRect(index).translated(0, -verticalScrollBar()->value()).toAlignedRect().adjusted(-5, -5, 5, 5);
}

void DayMediaGrid::setCurrent(std::optional<int> index, bool reveal)
{
    // Scrolls just far enough to show the tile plus a ring margin, even when the index is already
    // current: a tile above the view ends with its top that margin below the view's top.
    if (index && reveal) {
        const QRectF tile = tileRect(*index);
        const double margin = focusRing::kWidth + 2;
        QScrollBar* bar = verticalScrollBar();
        if (tile.top() - margin < bar->value()) bar->setValue(int(std::floor(tile.top() - margin)));
        else if (tile.bottom() + margin > bar->value() + viewport()->height())
            bar->setValue(int(std::ceil(tile.bottom() + margin)) - viewport()->height());
    }
    if (index == current_) return;
    // On a real change both the old and the new ring areas are repainted before the new cursor is
    // announced.
    if (current_) viewport()->update(ringRect(*current_));
    current_ = index;
    if (current_) viewport()->update(ringRect(*current_));
    TileAccessibility::announceCurrent(*this);
}

void DayMediaGrid::keyPressEvent(QKeyEvent* event)
{
    const int count = int(items_.size());
    if (isContextMenuKey(*event)) {
        openCurrentTileMenu();
        return;
    }
    if (const auto move = tileMoveFor(*event)) {
        // The grid is one section of count tiles for moveTile; a page is the number of whole rows
        // that fit, at least 1, and with no cursor moveTile gets no start.
        const int pageRows = std::max(1, int(viewport()->height() / (tileSide() + kRowGap)));
        const std::optional<TilePosition> from =
            current_ ? std::optional<TilePosition>(TilePosition{0, *current_}) : std::nullopt;
        if (auto to = moveTile({count}, columns(), from, *move, pageRows)) setCurrent(to->index, true);
        return;
    }
    // Return, Enter and Space open the current tile only with no modifier or the keypad one, after
    // revealing it; other keys go to the scroll area.
    const bool press = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (press && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        if (current_ && *current_ < count) {
            setCurrent(current_, true);
            state_.viewer().open(items_[std::size_t(*current_)].primary);
        }
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void DayMediaGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // With no cursor, takes the first tile whose top is not above the scroll position, or the last
    // tile when every top is above it.
    if (!current_ && !items_.empty()) {
        // The first tile in view.
        const double top = verticalScrollBar()->value();
        int first = 0;
        while (first + 1 < int(items_.size()) && tileRect(first).top() < top) ++first;
        setCurrent(first, false);
    }
    if (current_) viewport()->update(ringRect(*current_));
    TileAccessibility::announceCurrent(*this);
}

void DayMediaGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Repaints the ring's area so a ring no longer shown is cleared.
    if (current_) viewport()->update(ringRect(*current_));
}

QString DayMediaGrid::accessibleTileName(int index) const
{
    if (index < 0 || index >= int(items_.size())) return {};
    return QString::fromStdString(items_[std::size_t(index)].primary.filename().string());
}

QString DayMediaGrid::accessibleTileDescription(int index) const
{
    // Reflects only what has loaded so far; a tile with no state gives no time and no length.
    if (index < 0 || index >= int(items_.size())) return {};
    const CalendarMediaItem& item = items_[std::size_t(index)];
    auto tile = tiles_.find(item.id());
    const bool known = tile != tiles_.end();
    return CalendarTexts::tileDescription(item.mediaType == MediaType::video, item.hasRaw(),
                                          known ? tile->second.loaded.time : std::nullopt,
                                          known ? tile->second.loaded.duration : std::nullopt);
}

QRect DayMediaGrid::accessibleTileRect(int index) const
{
    if (index < 0 || index >= int(items_.size())) return {};
    // The viewport's offset moves the rectangle into the grid widget's coordinates before
    // scrolling is taken off.
    return tileRect(index)
        .translated(viewport()->mapTo(this, QPoint(0, 0)))
        .translated(0, -verticalScrollBar()->value())
        .toAlignedRect();
}

void DayMediaGrid::fillContextMenu(QMenu& menu, const CalendarMediaItem& item)
{
    // The actions capture the state pointer and copies of the paths, not the item, so they still
    // work if items_ changes while the menu is open.
    const AppState* state = &state_;
    const QString primary = QString::fromStdString(item.primary.string());
    QAction* open = menu.addAction(QStringLiteral("Open in Files"));
    open->setObjectName(QStringLiteral("openInFiles"));
    connect(open, &QAction::triggered, this, [state, primary] { state->revealInFiles(primary); });
    // The RAW entry appears only for items with a RAW partner.
    if (item.raw) {
        const QString raw = QString::fromStdString(item.raw->string());
        QAction* openRaw = menu.addAction(QStringLiteral("Open RAW in Files"));
        openRaw->setObjectName(QStringLiteral("openRawInFiles"));
        connect(openRaw, &QAction::triggered, this, [state, raw] { state->revealInFiles(raw); });
    }
}

void DayMediaGrid::openTileMenu(int index, QPoint globalPos)
{
    if (index < 0 || index >= int(items_.size())) return;
    // Owned by the grid and deleted on close; popup returns at once.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tileMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillContextMenu(*menu, items_[std::size_t(index)]);
    menu->popup(globalPos);
}

void DayMediaGrid::openCurrentTileMenu()
{
    if (!current_ || *current_ >= int(items_.size())) return;
    // Reveals the tile first so the menu opens at the centre of a tile that is on screen.
    setCurrent(current_, true);
    const QRectF tile = tileRect(*current_).translated(0, -verticalScrollBar()->value());
    openTileMenu(*current_, viewport()->mapToGlobal(tile.center().toPoint()));
}

void DayMediaGrid::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard (the Menu key): the current tile's menu, at that tile.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        openCurrentTileMenu();
        return;
    }
    // The event position is in the grid's coordinates: mapped into the viewport, then into content
    // by the scroll offset.
    const QPoint pos = viewport()->mapFrom(this, event->pos());
    const auto hit = hitTest(QPointF(pos) + QPointF(0, verticalScrollBar()->value()));
    if (!hit) return;
    openTileMenu(*hit, event->globalPos());
}

bool DayMediaGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        // The pointing hand over tiles only; gaps and margins keep the arrow.
        const auto* move = static_cast<QMouseEvent*>(event);
        const bool overTile = hitTest(move->position() + QPointF(0, verticalScrollBar()->value())).has_value();
        viewport()->setCursor(overTile ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // Tooltip events are consumed even over gaps, where any shown tip is hidden.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (auto hit = hitTest(QPointF(help->pos()) + QPointF(0, verticalScrollBar()->value())))
            QToolTip::showText(help->globalPos(), tooltipAt(*hit), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace vesk
