#pragma once
// The selected day's media grid: adaptive columns of square tiles (at least 130 and at most 200
// wide, 10 apart, rows 12 apart, 6 above the first row), scrolling vertically. Virtualised: no
// widget per tile; one paint pass over the visible rows. What each tile loaded is kept by its
// file's path; thumbnails, capture times and durations are asked for visible tiles only and
// cancelled (thumbnails dropped) once their tile is more than a screen away. A result applies only
// while the grid still shows the path it was asked for, under the same request.
// From the keyboard: the arrows, Home, End and the page keys move the current tile (ringed while
// the grid has keyboard focus); Return, Enter or Space opens it in the viewer, as a click does;
// the Menu key and Shift+F10 open its context menu.
#include "app/design/TileAccessibility.h"
#include "app/model/JobRunner.h"
#include "app/screens/calendar/CalendarThumb.h"
#include "core/media/CalendarMediaItem.h"
#include "core/records/ScannedFile.h"

#include <QAbstractScrollArea>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QMenu;

namespace vesk {

class AppState;

class ThumbnailLoader;

class DayMediaGrid final : public QAbstractScrollArea, public TileAccessibility {
    Q_OBJECT

public:
    static constexpr double kColumnGap = 10;
    static constexpr double kRowGap = 12;
    static constexpr double kTopInset = 6;

    // Where a tile's pieces come from; tests complete them by hand and out of order.
    using TimeDone = std::function<void(const std::filesystem::path&, Date)>;
    struct Loaders {
        std::function<QFuture<QImage>(const ScannedFile&)> thumbnail;
        // Shaped like the model's look-up: done gets the path the date is about, later, on the GUI
        // thread (never inside the call).
        std::function<JobHandle(const std::filesystem::path&, QObject* receiver, TimeDone done)> captureTime;
        std::function<QFuture<std::optional<double>>(const std::filesystem::path&)> duration;
    };
    // Thumbnails and clip durations from the thumbnail loader (the shared one unless given), capture
    // dates from the model.
    static Loaders defaultLoaders(AppState& state);
    static Loaders defaultLoaders(AppState& state, ThumbnailLoader& thumbnails);

    explicit DayMediaGrid(AppState& state, QWidget* parent = nullptr);
    DayMediaGrid(AppState& state, Loaders loaders, QWidget* parent = nullptr);
    ~DayMediaGrid() override;

    // Shows these items, scrolled to the top. The same tiles again (the same paths in the same
    // order) keep the scroll position and everything loaded, and repaint only the tiles whose item
    // changed (a RAW partner found). What belonged to paths no longer shown is dropped and its
    // requests cancelled.
    void setItems(std::vector<CalendarMediaItem> items);
    const std::vector<CalendarMediaItem>& items() const { return items_; }

    int columns() const;
    double tileSide() const;
    // In content coordinates (y from the top of the scrolled content).
    QRectF tileRect(int index) const;
    double contentHeight() const;
    // The tile under a content point; none in gaps and margins.
    std::optional<int> hitTest(QPointF contentPoint) const;
    // The viewport rectangle of a path's tile; empty when it is not shown.
    QRect tileViewportRect(const std::string& path) const;

    // What arrived for a path; null when nothing is kept for it.
    const CalendarThumb::Loaded* loaded(const std::string& path) const;
    // Paths with a request still running, sorted.
    std::vector<std::string> pendingPaths() const;
    // The tooltip of a tile.
    QString tooltipAt(int index) const;
    // "Open in Files", and "Open RAW in Files" for an item with a RAW partner.
    void fillContextMenu(QMenu& menu, const CalendarMediaItem& item);
    int paintCount() const { return paintCount_; }
    // Times a new set of tiles was laid out (tests: the same tiles again lay out nothing).
    int layoutBuilds() const { return layoutBuilds_; }
    // The keyboard's current tile; none until the grid had focus or a tile was clicked, and again
    // when another day's tiles are shown.
    std::optional<int> currentTile() const { return current_; }

    int accessibleTileCount() const override { return int(items_.size()); }
    QString accessibleTileName(int index) const override;
    QString accessibleTileDescription(int index) const override;
    QRect accessibleTileRect(int index) const override;
    std::optional<int> accessibleCurrentTile() const override { return current_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Requests {
        std::unique_ptr<QFutureWatcher<QImage>> thumbnail;
        JobHandle time;
        std::uint64_t timeTicket = 0; // which capture-time request `time` is
        std::unique_ptr<QFutureWatcher<std::optional<double>>> duration;
        bool empty() const { return !thumbnail && !time && !duration; }
        void cancel();
    };
    // Per path: what arrived and which pieces were answered (a failed thumbnail is not asked again
    // while its tile stays near).
    struct TileState {
        CalendarThumb::Loaded loaded;
        bool thumbnailAnswered = false;
    };

    void updateScrollBar();
    void requestVisible();
    void repaintTile(const std::string& path);
    void askCaptureTime(const CalendarMediaItem& item, Requests& requests);
    // Makes a tile the current one, scrolled into view when asked.
    void setCurrent(std::optional<int> index, bool reveal);
    // The ring's rectangle round a tile, in viewport coordinates; empty for no tile.
    QRect ringRect(int index) const;
    // A tile's context menu, open at a point of the screen until it is closed.
    void openTileMenu(int index, QPoint globalPos);
    // The current tile's menu, at that tile scrolled into view; nothing without a current tile.
    void openCurrentTileMenu();
    template <class T, class Apply>
    void watch(std::unique_ptr<QFutureWatcher<T>>& slot, const std::string& path, QFuture<T> future, Apply apply);

    AppState& state_;
    Loaders loaders_;
    std::vector<CalendarMediaItem> items_;
    std::unordered_map<std::string, int> index_;
    std::unordered_map<std::string, TileState> tiles_;
    std::unordered_map<std::string, Requests> pending_;
    std::uint64_t lastTimeTicket_ = 0;
    int paintCount_ = 0;
    int layoutBuilds_ = 0;
    std::optional<int> current_;
};

} // namespace vesk
