#pragma once
// The import review's grid: one section per capture day (newest first) with a pinned day header,
// rows of six square tiles. Virtualised: no widget per tile; a layout of sections and rows, rebuilt
// only when the files, the day groups or the width change (a needed or tick change that leaves
// every tile in its place repaints the tiles), and one paint pass over the visible rows.
// Thumbnails are asked for visible tiles only and dropped when their tile scrolls far away.
// From the keyboard: the arrows, Home, End and the page keys move the current tile (ringed while
// the grid has keyboard focus) through the days in reading order; Space ticks or unticks it; the
// Menu key and Shift+F10 open its context menu.
#include "app/design/TileAccessibility.h"
#include "app/design/TileCursor.h"
#include "app/design/Tokens.h"
#include "app/model/AppState.h"

#include <QAbstractScrollArea>
#include <QFutureWatcher>
#include <QImage>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QMenu;

namespace vesk {

class ThumbnailLoader;

// Where sections, headers and tiles lie, in content coordinates (y grows down from the top of
// the grid). Pure: built from the number of files per day and the width.
struct GridLayout {
    static constexpr int kColumns = 6;
    static constexpr double kSideInset = 28;   // left and right
    static constexpr double kColumnGap = 9;
    static constexpr double kRowGap = 9;
    static constexpr double kHeaderHeight = 32; // 6 above, one 13.5 line, 8 below
    static constexpr double kHeaderGap = 4;     // between a header and its tiles, and between sections
    static constexpr double kSectionBottom = 18;
    static constexpr double kMinSide = 10;

    struct Section {
        double top = 0;       // header top
        double tilesTop = 0;
        double bottom = 0;    // after the section's bottom margin
        int count = 0;
        int rows = 0;
    };
    struct Hit {
        int section = 0;
        int index = 0;
        friend bool operator==(const Hit&, const Hit&) = default;
    };

    double width = 0;
    double side = kMinSide;
    double height = 0;
    std::vector<Section> sections;

    static GridLayout build(const std::vector<int>& counts, double width);
    // (width − 56 − 45) / 6, at least 10.
    static double tileSide(double width);
    // Whether a tile stands at this position.
    bool contains(int section, int index) const;
    // Empty for a position outside the layout.
    QRectF tileRect(int section, int index) const;
    // The tile under a content point; none in gaps, margins and headers.
    std::optional<Hit> hitTest(QPointF point) const;
    // Sections that meet the content band [top, bottom).
    std::pair<int, int> sectionRange(double top, double bottom) const;
    // The section whose header is pinned at content offset y (the last one that starts at or above it).
    std::optional<int> pinnedSection(double y) const;
};

// One tile's look, from the three path sets. `neutral` (no ticked, mounted library) draws every
// tile plainly: no dimming, no "on drive", no badge, and taps do nothing.
struct FileCell {
    enum class State { imported, ticked, unticked, onDrive, neutral };
    static State state(bool needed, bool selected, bool imported, bool neutral);
    static bool tappable(State state) { return state == State::ticked || state == State::unticked; }
    // What a tile's look says, for assistive technology: "new, ticked", "already on drive"…
    static QString describe(State state);
    static void paint(QPainter& painter, const QRectF& rect, State state, MediaType type, const QImage& thumbnail,
                      ColorScheme scheme);
};

// The pinned header of a day: its label and summary.
struct DayHeader {
    static void paint(QPainter& painter, const QRectF& rect, const QString& label, const QString& summary,
                      ColorScheme scheme);
};

class GroupedFileGrid final : public QAbstractScrollArea, public TileAccessibility {
    Q_OBJECT

public:
    explicit GroupedFileGrid(AppState& state, QWidget* parent = nullptr);
    // Tests give a loader with a fake decoder; by default the shared one.
    GroupedFileGrid(AppState& state, ThumbnailLoader& loader, QWidget* parent = nullptr);
    ~GroupedFileGrid() override;

    const GridLayout& layoutModel() const { return layout_; }
    // Times the layout was rebuilt (it must not be rebuilt by a tick or an import step).
    int layoutBuilds() const { return layoutBuilds_; }
    // Thumbnail requests still running, keyed by source path.
    std::vector<std::string> pendingThumbnails() const;
    bool hasThumbnail(const std::string& path) const { return thumbnails_.count(path) != 0; }
    // The file of a tile, for tests and the context menu.
    const ScannedFile* fileAt(const GridLayout::Hit& hit) const;
    // The viewport rectangle of a file's tile; empty when it is not laid out.
    QRect tileViewportRect(const std::string& path) const;
    // Fills a context menu for a file: its camera (or "Unknown camera"), a separator, then
    // "Assign to …" for every built-in profile followed by the user-named ones.
    void fillContextMenu(QMenu& menu, const ScannedFile& file);
    // Paint passes so far (benchmarks); the last one's duration in milliseconds.
    int paintCount() const { return paintCount_; }
    // The header texts of a group as drawn.
    QString headerLabel(int section) const;
    QString headerSummary(int section) const;
    // Where the model was at the last paint, for tests: the rectangle that was asked to repaint.
    QRegion lastUpdateRegion() const { return lastUpdate_; }
    // The clock that decides "Today" and "Yesterday"; must outlive the grid.
    void setClock(const Clock& clock);
    // A widget above the first day that scrolls with the tiles (the review's summary row and
    // camera banner); the grid takes it into its viewport and follows its height.
    void setLeadWidget(QWidget* lead);
    // The keyboard's current tile; none until the grid first had focus or a tile was clicked.
    std::optional<TilePosition> currentTile() const { return current_; }
    const ScannedFile* currentFile() const { return current_ ? fileAt({current_->section, current_->index}) : nullptr; }

    int accessibleTileCount() const override;
    QString accessibleTileName(int index) const override;
    QString accessibleTileDescription(int index) const override;
    QRect accessibleTileRect(int index) const override;
    std::optional<int> accessibleCurrentTile() const override;
    std::optional<bool> accessibleTileChecked(int index) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Where the day sections start, in content coordinates of the scrolled viewport.
    double gridTop() const;
    void measureLead();
    // Whether the current tile holds the keyboard and lies wholly in the viewport, or in grown
    // more pixels below it (the grid just got that much shorter).
    bool currentInSight(int grown) const;
    void placeLead();
    void rebuild();
    void relayout();
    void refreshSummaries();
    void updateScrollBar();
    void refreshFlags(bool repaintAll);
    // The needed files or the ticked libraries changed.
    void refreshNeeded();
    void requestThumbnails();
    FileCell::State stateOf(const ScannedFile& file) const;
    std::vector<int> sectionCounts() const;
    // The tile count of each day of the groups shown (the layout may still hold the previous ones).
    std::vector<int> dayCounts() const;
    // The tile at a reading-order index, and back.
    std::optional<TilePosition> positionOf(int index) const;
    int indexOf(TilePosition position) const;
    // Makes a tile the current one, scrolled into view when asked.
    void setCurrent(std::optional<TilePosition> position, bool reveal);
    // A file's context menu, open at a point of the screen until it is closed.
    void openTileMenu(const ScannedFile& file, QPoint globalPos);
    // The current tile's menu, at that tile scrolled into view; nothing without a current tile.
    void openCurrentTileMenu();
    // The ring's rectangle round a tile, in viewport coordinates; empty outside the layout.
    QRect ringRect(TilePosition position) const;

    AppState& state_;
    ThumbnailLoader& loader_;
    GridLayout layout_;
    std::shared_ptr<const CardImport::DayGroups> groups_ = std::make_shared<CardImport::DayGroups>(
        CardImport::DayGroups{std::make_shared<const std::vector<ScannedFile>>(), {}});
    std::vector<QString> summaries_;
    std::vector<QString> labels_;
    std::unordered_map<std::string, GridLayout::Hit> index_;
    // The flags each tile was last drawn with, so a set change repaints only tiles that change.
    std::unordered_map<std::string, FileCell::State> drawn_;
    bool neutral_ = true;
    std::unordered_map<std::string, QImage> thumbnails_;
    std::unordered_map<std::string, std::unique_ptr<QFutureWatcher<QImage>>> pending_;
    const Clock* clock_;
    int layoutBuilds_ = 0;
    QPointer<QWidget> lead_;
    double leadHeight_ = 0;
    int paintCount_ = 0;
    QRegion lastUpdate_;
    std::optional<TilePosition> current_;
    std::string currentID_; // the current tile's file, which it follows when the grid is laid out again
};

} // namespace vesk
