/*
 * Lays out the files of a scanned card as day sections of square tiles in a fixed number of
 * columns, paints them in a vertical scroll area, and lets mouse, keyboard and assistive
 * technology move a current tile and toggle a file's tick. GridLayout turns per-day file counts
 * and a width into section geometry in grid coordinates, where y starts at the first header.
 * GroupedFileGrid converts between grid and viewport coordinates through gridTop, which accounts
 * for an optional lead widget above the days. FileCell and DayHeader only paint; the grid picks
 * each tile's state from the card import's needed, selected and imported ID sets. Thumbnails load
 * asynchronously for tiles near the view, and drawn_ keeps each tile's last painted state so a
 * selection change repaints only tiles whose look changed; rebuild refreshes index_, labels_ and
 * summaries_ before relayout so all per-section vectors match the layout's sections.
 */
#include "app/screens/import/GroupedFileGrid.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Format.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/Tokens.h"
#include "app/design/VeskFonts.h"
#include "app/design/VisibleBand.h"
#include "app/media/ThumbnailLoader.h"
#include "app/screens/import/ImportTexts.h"
#include "app/screens/shared/SharedTexts.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace vesk {

// ---- GridLayout ---------------------------------------------------------------------------------

double GridLayout::tileSide(double width)
{
    // Width left after both side insets and the gaps between columns, split evenly; with a width
    // of 600, insets of 16, four columns and gaps of 8 (values picked for the example) each side
    // is (600 - 32 - 24) / 4 = 136.
    const double side = (width - 2 * kSideInset - (kColumns - 1) * kColumnGap) / kColumns;
    // A very narrow viewport still gets tiles of kMinSide, which then run past the right edge
    // because there is no horizontal scroll bar.
    return std::max(kMinSide, side);
}

GridLayout GridLayout::build(const std::vector<int>& counts, double width)
{
    GridLayout layout;
    layout.width = width;
    layout.side = tileSide(width);
    layout.sections.reserve(counts.size());
    double y = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        Section s;
        s.top = y;
        s.count = counts[i];
        // Ceiling division: with four columns, 9 files give (9 + 3) / 4 = 3 rows, and an empty day
        // gives 0 rows.
        s.rows = (counts[i] + kColumns - 1) / kColumns;
        s.tilesTop = s.top + kHeaderHeight + kHeaderGap;
        // A day with no rows adds no tile height, rather than a negative single row gap.
        const double tiles = s.rows > 0 ? s.rows * layout.side + (s.rows - 1) * kRowGap : 0;
        s.bottom = s.tilesTop + tiles + kSectionBottom;
        layout.sections.push_back(s);
        // Only sections other than the last are followed by a header gap, so the layout height
        // ends exactly at the last section's bottom. Sections therefore come sorted by top and do
        // not overlap, which the binary searches in hitTest, sectionRange and pinnedSection rely
        // on.
        y = s.bottom + (i + 1 < counts.size() ? kHeaderGap : 0);
    }
    layout.height = y;
    return layout;
}

bool GridLayout::contains(int section, int index) const
{
    return section >= 0 && std::size_t(section) < sections.size() && index >= 0
           && index < sections[std::size_t(section)].count;
}

QRectF GridLayout::tileRect(int section, int index) const
{
    // Positions outside the layout give an empty rectangle.
    if (!contains(section, index)) return {};
    const Section& s = sections[std::size_t(section)];
    const int row = index / kColumns;
    const int column = index % kColumns;
    return {kSideInset + column * (side + kColumnGap), s.tilesTop + row * (side + kRowGap), side, side};
}

std::optional<GridLayout::Hit> GridLayout::hitTest(QPointF point) const
{
    // Finds the first section starting below the point; the one before it spans the point from its
    // top down to the next section's top.
    auto it = std::upper_bound(sections.begin(), sections.end(), point.y(),
                               [](double y, const Section& s) { return y < s.top; });
    if (it == sections.begin()) return std::nullopt;
    --it;
    const Section& s = *it;
    const double x = point.x() - kSideInset;
    const double y = point.y() - s.tilesTop;
    // Points left of the inset or in the header area above the tiles hit nothing.
    if (x < 0 || y < 0) return std::nullopt;
    const int column = int(x / (side + kColumnGap));
    const int row = int(y / (side + kRowGap));
    // Rows past the last include the section's bottom padding and the gap before the next header,
    // so those areas miss too.
    if (column >= kColumns || row >= s.rows) return std::nullopt;
    // A remainder within the stride that reaches the tile side lies in a gap: with side 100 and
    // column gap 8, x = 104 gives column 0 and a remainder of 104, which misses.
    if (x - column * (side + kColumnGap) >= side || y - row * (side + kRowGap) >= side) return std::nullopt;
    const int index = row * kColumns + column;
    // Covers the empty cells in a partly filled last row.
    if (index >= s.count) return std::nullopt;
    return Hit{int(it - sections.begin()), index};
}

std::pair<int, int> GridLayout::sectionRange(double top, double bottom) const
{
    // First section whose bottom lies below top, that is the first one not wholly above the band;
    // a section ending exactly at top is left out.
    auto first = std::upper_bound(sections.begin(), sections.end(), top,
                                  [](double y, const Section& s) { return y < s.bottom; });
    // Stops at the first section starting at or below bottom, giving a half-open range; when no
    // section meets the band both ends are equal and callers loop zero times.
    auto last = std::lower_bound(first, sections.end(), bottom,
                                 [](const Section& s, double y) { return s.top < y; });
    return {int(first - sections.begin()), int(last - sections.begin())};
}

// Returns the section whose span holds y. A y above the first section, such as one inside the lead
// widget, still gives section 0, and an empty layout gives none.
std::optional<int> GridLayout::pinnedSection(double y) const
{
    auto it = std::upper_bound(sections.begin(), sections.end(), y,
                               [](double v, const Section& s) { return v < s.top; });
    if (it == sections.begin()) return sections.empty() ? std::nullopt : std::optional<int>(0);
    return int(it - sections.begin()) - 1;
}

// ---- FileCell and DayHeader ---------------------------------------------------------------------

FileCell::State FileCell::state(bool needed, bool selected, bool imported, bool neutral)
{
    // Precedence matters: an imported file shows as imported even in neutral mode, and neutral
    // hides the needed and ticked distinction for every other file.
    if (imported) return State::imported;
    if (neutral) return State::neutral;
    if (needed) return selected ? State::ticked : State::unticked;
    // Neither needed nor imported: the file already sits at the destination.
    return State::onDrive;
}

QString FileCell::describe(State state)
{
    switch (state) {
    case State::imported: return QStringLiteral("imported");
    case State::ticked: return QStringLiteral("new, ticked");
    case State::unticked: return QStringLiteral("new, not ticked");
    case State::onDrive: return QStringLiteral("already on drive");
    // A neutral tile has no description, so assistive technology gets an empty string for it.
    case State::neutral: return {};
    }
    return {};
}

void FileCell::paint(QPainter& p, const QRectF& rect, State state, MediaType type, const QImage& thumbnail,
                     ColorScheme scheme)
{
    // Radius 9 also sets the focus ring's radius in paintEvent, which adds its offset to it so the
    // corners stay concentric.
    constexpr double radius = 9;
    const QPainterPath shape = continuousRoundedRect(rect, radius);
    p.save();
    // Dimming covers the fill, thumbnail and border, up to the restore after the border.
    p.setOpacity(state == State::onDrive ? 0.6 : 1.0);
    p.fillPath(shape, color(Token::raised, scheme));
    if (!thumbnail.isNull()) {
        p.save();
        p.setClipPath(shape);
        // Fills the tile while keeping the aspect ratio and centres the result, so the overflow is
        // clipped evenly: a 400 by 300 thumbnail in a 100 by 100 tile scales to about 133 by 100
        // and loses about 17 on each side.
        const QSizeF scaled = QSizeF(thumbnail.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(rect.center().x() - scaled.width() / 2, rect.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, thumbnail);
        p.restore();
    } else {
        // Without a thumbnail, because it is still loading, was dropped or is never requested for
        // a sidecar, the tile shows its media type's placeholder symbol.
        SymbolIcon::paint(p, rect, SharedTexts::placeholderSymbol(type), 20, color(Token::textFaint, scheme));
    }
    // Imported and ticked tiles share the 2-wide accent border and the check badge; other states
    // get a thin card border.
    const bool strong = state == State::imported || state == State::ticked;
    const double lineWidth = strong ? 2 : 1;
    p.setPen(QPen(color(strong ? Token::accent : Token::cardBorder, scheme), lineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(insetStrokePath(rect, radius, lineWidth));
    p.restore();

    // Badges are not dimmed.
    const QRectF badge(rect.right() - 6 - 18, rect.top() + 6, 18, 18);
    if (strong) {
        p.setPen(Qt::NoPen);
        p.setBrush(color(Token::accent, scheme));
        p.drawEllipse(badge);
        SymbolIcon::paint(p, badge, QStringLiteral("checkmark"), 10, color(Token::onAccent, scheme), QFont::Bold);
    } else if (state == State::unticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 51));
        p.drawEllipse(badge);
        p.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen width so the ring's stroke stays inside the badge.
        p.drawEllipse(badge.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    if (state == State::onDrive) {
        const QFont font = veskFont(fonts::sans, 9, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const QString text = QStringLiteral("on drive");
        // The pill fits the text with 12 of horizontal and 4 of vertical padding and sits 5 in
        // from the bottom left corner.
        const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
        const QRectF label(rect.left() + 5, rect.bottom() - 5 - size.height(), size.width(), size.height());
        p.fillPath(continuousRoundedRect(label, 5), color(Token::accentSoftBg, scheme));
        p.setFont(font);
        p.setPen(color(Token::accentText, scheme));
        p.drawText(label, Qt::AlignCenter, text);
    }
    if (type == MediaType::video) {
        const QRectF mark(rect.right() - 6 - 14, rect.bottom() - 6 - 14, 14, 14);
        // A translucent black copy one unit lower is drawn first as a shadow, so the white mark
        // reads on light thumbnails.
        SymbolIcon::paint(p, mark.translated(0, 1), QStringLiteral("video.fill"), 11, QColor(0, 0, 0, 84));
        SymbolIcon::paint(p, mark, QStringLiteral("video.fill"), 11, Qt::white);
    }
}

void DayHeader::paint(QPainter& p, const QRectF& rect, const QString& label, const QString& summary,
                      ColorScheme scheme)
{
    // The canvas fill lets a pinned header cover the tiles scrolled beneath it.
    p.fillRect(rect, color(Token::canvas, scheme));
    const QRectF text = rect.adjusted(GridLayout::kSideInset, 6, -GridLayout::kSideInset, -8);
    const QFont bold = veskFont(fonts::sans, 13.5, QFont::Bold);
    p.setFont(bold);
    p.setPen(color(Token::textPrimary, scheme));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label);
    // The summary starts where the bold label ends and is drawn in the regular weight after it.
    const double advance = QFontMetricsF(bold).horizontalAdvance(label);
    p.setFont(veskFont(fonts::sans, 13.5));
    p.setPen(color(Token::textFaint, scheme));
    p.drawText(text.adjusted(advance, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, summary);
}

// ---- GroupedFileGrid ----------------------------------------------------------------------------

GroupedFileGrid::GroupedFileGrid(AppState& state, QWidget* parent)
    : GroupedFileGrid(state, ThumbnailLoader::shared(), parent)
{
}

// The tile state comes from the shared card import and the clock sets the day labels; tests or
// callers can swap the clock through setClock.
GroupedFileGrid::GroupedFileGrid(AppState& state, ThumbnailLoader& loader, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state), loader_(loader), clock_(&SystemClock::shared())
{
    setObjectName(QStringLiteral("fileGrid"));
    TileAccessibility::install(*this); // before anything asks what the grid is to assistive technology
    setAccessibleName(QStringLiteral("Files on the card"));
    setFocusPolicy(Qt::StrongFocus);
    focusRing::track(*this);
    setFrameShape(QFrame::NoFrame);
    // With the bar always shown, the viewport width that sets the tile size does not change when
    // the content grows past the viewport height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // paintEvent fills its dirty rectangle with the canvas colour itself.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    using C = CardImport::Change;
    // Only the first matching branch runs: a file change rebuilds everything, which covers needed
    // and flag changes too; a needed or library change may still rebuild in refreshNeeded;
    // selection and import changes only repaint tiles whose state changed.
    connect(&state_.cardImport(), &CardImport::changed, this, [this](CardImport::Changes what) {
        if (what & C::files) rebuild();
        else if (what & (C::needed | C::libraries)) refreshNeeded();
        else if (what & (C::selection | C::imported)) refreshFlags(false);
    });
    rebuild();
}

GroupedFileGrid::~GroupedFileGrid()
{
    // In-flight loads are cancelled; the watchers go away with pending_.
    for (auto& [path, watcher] : pending_) watcher->future().cancel();
}

void GroupedFileGrid::setClock(const Clock& clock)
{
    // Day labels are worded relative to the clock's now, so they are built again.
    clock_ = &clock;
    rebuild();
}

void GroupedFileGrid::rebuild()
{
    groups_ = state_.cardImport().displayGroups();
    const Date now = clock_->now();
    labels_.clear();
    index_.clear();
    // Each day lists positions into this one shared vector of files.
    const std::vector<ScannedFile>& all = *groups_->files;
    index_.reserve(all.size());
    for (std::size_t g = 0; g < groups_->days.size(); ++g) {
        const auto& day = groups_->days[g];
        for (std::size_t i = 0; i < day.files.size(); ++i)
            index_.emplace(all[day.files[i]].id(), GridLayout::Hit{int(g), int(i)});
        labels_.push_back(DateText::dayLabel(day.id, now));
    }
    refreshSummaries();
    // Thumbnails of files no longer shown go.
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();)
        it = index_.count(it->first) ? std::next(it) : thumbnails_.erase(it);
    // Requests for files no longer shown are cancelled and forgotten; the finished handler finds
    // no entry for them and drops a late result.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (index_.count(it->first)) {
            ++it;
        } else {
            it->second->future().cancel();
            it = pending_.erase(it);
        }
    }
    // Forgetting painted states makes refreshFlags skip every tile until the full repaint that
    // relayout asks for records them again.
    drawn_.clear();
    // The current tile stays on its file while the file is shown, else on the nearest tile of the
    // new groups (the layout still has the old ones), and none when no tile is left.
    if (current_) {
        auto found = index_.find(currentID_);
        const std::optional<TilePosition> at = found != index_.end()
                                                   ? TilePosition{found->second.section, found->second.index}
                                                   : clampTile(dayCounts(), current_);
        current_ = at;
        const ScannedFile* file = currentFile();
        // currentID_ follows the file now at the chosen tile, or is empty when no file is there.
        currentID_ = file ? file->id() : std::string();
    }
    relayout();
}

void GroupedFileGrid::refreshNeeded()
{
    // New files come first within a capture second, and a sidecar needed on its own is listed: a
    // needed change that moves or adds a tile is laid out again, any other is repainted in place.
    auto groups = state_.cardImport().displayGroups();
    // Same files and same days mean only the needed flags changed, so geometry stays and only a
    // repaint is needed.
    if (groups->files != groups_->files || groups->days != groups_->days) {
        rebuild();
        return;
    }
    groups_ = std::move(groups);
    refreshFlags(true);
}

void GroupedFileGrid::refreshSummaries()
{
    summaries_.clear();
    // With no destination selected, tiles and summaries switch to neutral mode.
    neutral_ = state_.cardImport().selectedDestinations().empty();
    const auto& needed = state_.cardImport().neededIDs();
    for (const auto& group : groups_->days) {
        std::int64_t bytes = 0;
        std::int64_t fresh = 0;
        for (std::size_t i : group.files) {
            const ScannedFile& file = (*groups_->files)[i];
            // Bytes add up every file of the day, while fresh counts only the needed ones.
            bytes += file.fileSize;
            if (needed.count(file.id())) ++fresh;
        }
        summaries_.push_back(ImportTexts::daySummary(std::int64_t(group.files.size()), fresh, bytes, neutral_));
    }
}

std::vector<int> GroupedFileGrid::dayCounts() const
{
    std::vector<int> counts;
    counts.reserve(groups_->days.size());
    for (const auto& group : groups_->days) counts.push_back(int(group.files.size()));
    return counts;
}

void GroupedFileGrid::relayout()
{
    // The layout is built for the viewport's current width; the lead's height is added separately
    // through gridTop.
    layout_ = GridLayout::build(dayCounts(), viewport()->width());
    ++layoutBuilds_;
    updateScrollBar();
    viewport()->update();
    // Requests run after the new layout because they read its tile rectangles.
    requestThumbnails();
}

void GroupedFileGrid::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The range covers the lead and the grid, rounded up so the last fraction can be scrolled to:
    // a lead of 40.5, a grid of 1000 and a viewport of 600 give a maximum of 441; content shorter
    // than the viewport gives 0.
    bar->setRange(0, std::max(0, int(std::ceil(leadHeight_ + layout_.height)) - viewport()->height()));
    placeLead();
}

// Grid y at the viewport's top: scrolled to 100 below a lead of 40 gives 60; while the lead is
// still partly in view the value is negative.
double GroupedFileGrid::gridTop() const { return verticalScrollBar()->value() - leadHeight_; }

void GroupedFileGrid::setLeadWidget(QWidget* lead)
{
    // The old lead stops being watched; the new one is parented into the viewport so placeLead can
    // move it with scrolling.
    if (lead_) lead_->removeEventFilter(this);
    lead_ = lead;
    if (lead_) {
        lead_->setParent(viewport());
        lead_->installEventFilter(this);
        lead_->show();
    }
    measureLead();
}

void GroupedFileGrid::measureLead()
{
    double height = 0;
    if (lead_ && !lead_->isHidden()) {
        const int width = viewport()->width();
        // Height for width is used when the lead offers it, so wrapping text gets its height at
        // the viewport's width.
        height = lead_->hasHeightForWidth() ? lead_->heightForWidth(width) : lead_->sizeHint().height();
    }
    // An unchanged height only needs the lead moved to the current scroll position.
    if (height == leadHeight_) {
        placeLead();
        return;
    }
    // A line coming or going above the days (a tick by Space shows one) moves every tile: the
    // current one the user sees stays in sight.
    const bool keepInView = currentInSight(0);
    // currentInSight was taken above with the old lead height, before the tiles move.
    leadHeight_ = height;
    updateScrollBar();
    viewport()->update();
    requestThumbnails();
    // Passing the same position with reveal only scrolls it back into view.
    if (keepInView) setCurrent(current_, true);
}

bool GroupedFileGrid::currentInSight(int grown) const
{
    // Without focus no ring shows, so there is nothing to keep in view.
    if (!current_ || !hasFocus() || !layout_.contains(current_->section, current_->index)) return false;
    const QRectF tile = layout_.tileRect(current_->section, current_->index).translated(0, -gridTop());
    // grown lets the tile reach below the viewport by that much: after a shrink from 600 to 560,
    // resizeEvent passes 40 and checks against the old bottom of 600.
    return tile.top() >= 0 && tile.bottom() <= viewport()->height() + grown;
}

void GroupedFileGrid::placeLead()
{
    // The lead sits at minus the scroll value, so it scrolls out of view as the grid scrolls up.
    if (lead_) lead_->setGeometry(0, -verticalScrollBar()->value(), viewport()->width(), int(leadHeight_));
}

bool GroupedFileGrid::eventFilter(QObject* watched, QEvent* event)
{
    // The lead's contents changed size (the banner came or went): the grid below moves with it.
    if (watched == lead_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ShowToParent
                             || event->type() == QEvent::HideToParent))
        QMetaObject::invokeMethod(this, [this] { measureLead(); }, Qt::QueuedConnection);
    return QAbstractScrollArea::eventFilter(watched, event);
}

FileCell::State GroupedFileGrid::stateOf(const ScannedFile& file) const
{
    const std::string& id = file.id();
    // The three flags come straight from the card import's current sets on each call, combined
    // with neutral_.
    return FileCell::state(state_.cardImport().neededIDs().count(id) != 0, state_.cardImport().selectedIDs().count(id) != 0,
                           state_.cardImport().importedIDs().count(id) != 0, neutral_);
}

void GroupedFileGrid::refreshFlags(bool repaintAll)
{
    if (repaintAll) {
        // Needed files or the ticked libraries changed: headers and any tile may change.
        refreshSummaries();
        // lastUpdate_ records the region asked to repaint, here the whole viewport.
        lastUpdate_ = viewport()->rect();
        viewport()->update();
        return;
    }
    // Only visible tiles whose look changes are repainted; the others are drawn afresh when they
    // come into view, so a change costs the visible tiles, not the whole card.
    QRegion region;
    const double top = gridTop();
    const double bottom = top + viewport()->height();
    const auto [first, last] = layout_.sectionRange(top, bottom);
    for (int s = first; s < last; ++s) {
        const auto& section = layout_.sections[std::size_t(s)];
        const CardImport::DayGroup& day = groups_->days[std::size_t(s)];
        const double rowHeight = layout_.side + GridLayout::kRowGap;
        // Rows wholly above the viewport are skipped; a tile starting before them is still checked
        // through the row that holds it.
        const int firstRow = std::max(0, int((top - section.tilesTop) / rowHeight));
        for (int i = firstRow * GridLayout::kColumns; i < section.count; ++i) {
            const QRectF rect = layout_.tileRect(s, i);
            // Tiles are in reading order, so the first tile starting below the viewport ends the
            // section.
            if (rect.top() > bottom) break;
            const ScannedFile& file = groups_->file(day, std::size_t(i));
            auto drawn = drawn_.find(file.id());
            // A tile not drawn yet is covered by the paint still to come.
            if (drawn == drawn_.end() || drawn->second == stateOf(file)) continue;
            // Grid coordinates are moved into the viewport and widened by one unit on each side to
            // cover the antialiased border.
            region += rect.translated(0, -top).toAlignedRect().adjusted(-1, -1, 1, 1);
        }
    }
    // lastUpdate_ is empty when no visible tile changed, and then no repaint is asked for.
    lastUpdate_ = region;
    if (!region.isEmpty()) viewport()->update(region);
}

// at throws for a section with no label, instead of reading past the vector.
QString GroupedFileGrid::headerLabel(int section) const { return labels_.at(std::size_t(section)); }
QString GroupedFileGrid::headerSummary(int section) const { return summaries_.at(std::size_t(section)); }

const ScannedFile* GroupedFileGrid::fileAt(const GridLayout::Hit& hit) const
{
    // Bounds are checked against the groups rather than the layout, so a stale hit gives null
    // instead of a bad read.
    if (hit.section < 0 || std::size_t(hit.section) >= groups_->days.size()) return nullptr;
    const CardImport::DayGroup& day = groups_->days[std::size_t(hit.section)];
    if (hit.index < 0 || std::size_t(hit.index) >= day.files.size()) return nullptr;
    return &groups_->file(day, std::size_t(hit.index));
}

// The key is a file id; a file not shown gives an empty rectangle.
QRect GroupedFileGrid::tileViewportRect(const std::string& path) const
{
    auto it = index_.find(path);
    if (it == index_.end()) return {};
    return layout_.tileRect(it->second.section, it->second.index)
        .translated(0, -gridTop())
        .toAlignedRect();
}

std::vector<std::string> GroupedFileGrid::pendingThumbnails() const
{
    std::vector<std::string> out;
    for (const auto& [path, watcher] : pending_) out.push_back(path);
    // Sorted so callers get the same order whatever the map's own order is.
    std::sort(out.begin(), out.end());
    return out;
}

void GroupedFileGrid::requestThumbnails()
{
    const double top = gridTop();
    const double height = viewport()->height();
    // Requests and thumbnails of tiles more than a screen away are dropped.
    const VisibleBand band = VisibleBand::of(top, height);
    auto far = [&](const std::string& path) {
        // Every key in pending_ and thumbnails_ has an index_ entry because rebuild drops any
        // other; at would throw otherwise.
        const auto& hit = index_.at(path);
        return band.isFar(layout_.tileRect(hit.section, hit.index));
    };
    std::erase_if(pending_, [&](auto& entry) {
        if (!far(entry.first)) return false;
        entry.second->future().cancel();
        return true;
    });
    std::erase_if(thumbnails_, [&](const auto& entry) { return far(entry.first); });

    // New requests come only for sections meeting the viewport, but within them every tile inside
    // the band is asked for, including ones just above or below the view.
    const auto [first, last] = layout_.sectionRange(top, top + height);
    for (int s = first; s < last; ++s) {
        const auto& section = layout_.sections[std::size_t(s)];
        const CardImport::DayGroup& day = groups_->days[std::size_t(s)];
        for (int i = 0; i < section.count; ++i) {
            const QRectF rect = layout_.tileRect(s, i);
            if (rect.bottom() < band.top) continue;
            if (rect.top() > band.bottom) break;
            const ScannedFile& file = groups_->file(day, std::size_t(i));
            // Sidecars get no thumbnail and keep their placeholder.
            if (file.mediaType == MediaType::sidecar) continue;
            const std::string& path = file.id();
            // A tile already loaded or loading is not asked for again.
            if (thumbnails_.count(path) || pending_.count(path)) continue;
            auto watcher = std::make_unique<QFutureWatcher<QImage>>();
            QFutureWatcher<QImage>* raw = watcher.get();
            // The raw pointer identifies this request, since a later request for the same path may
            // have replaced it in pending_.
            connect(raw, &QFutureWatcherBase::finished, this, [this, raw, path] {
                auto found = pending_.find(path);
                // Applied only while a tile still shows this path and this is still its request.
                if (found == pending_.end() || found->second.get() != raw) return;
                // A cancelled load or one without a result gives a null image.
                QImage image = raw->future().isCanceled() || raw->future().resultCount() == 0 ? QImage()
                                                                                              : raw->result();
                found->second.release()->deleteLater(); // not deleted inside its own signal
                pending_.erase(found);
                // A null image is not stored, so the tile keeps its placeholder and a later
                // requestThumbnails call asks again.
                if (image.isNull() || !index_.count(path)) return;
                thumbnails_[path] = std::move(image);
                // Only this tile is repainted, widened by one for its border.
                viewport()->update(tileViewportRect(path).adjusted(-1, -1, 1, 1));
            });
            raw->setFuture(loader_.thumbnail(file));
            pending_.emplace(path, std::move(watcher));
        }
    }
}

void GroupedFileGrid::paintEvent(QPaintEvent* event)
{
    ++paintCount_;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    // Needed because the viewport does not fill its own background.
    p.fillRect(event->rect(), color(Token::canvas, scheme));
    const double top = gridTop();
    const double height = viewport()->height();
    const double width = viewport()->width();
    // The dirty rectangle is moved into grid coordinates to pick sections and rows.
    const QRectF dirty = QRectF(event->rect()).translated(0, top);
    const auto [first, last] = layout_.sectionRange(dirty.top(), dirty.bottom());
    for (int s = first; s < last; ++s) {
        const auto& section = layout_.sections[std::size_t(s)];
        const CardImport::DayGroup& day = groups_->days[std::size_t(s)];
        // A section's header is painted whenever the section meets the dirty area; the painter's
        // clip keeps it to the dirty rectangle.
        DayHeader::paint(p, QRectF(0, section.top - top, width, GridLayout::kHeaderHeight), labels_[std::size_t(s)],
                         summaries_[std::size_t(s)], scheme);
        const int rowStride = 1;
        const double rowHeight = layout_.side + GridLayout::kRowGap;
        // Starts at the row holding the dirty top, or at row 0 when the dirty area begins above
        // the tiles.
        const int firstRow = std::max(0, int((dirty.top() - section.tilesTop) / rowHeight));
        for (int row = firstRow; row < section.rows; row += rowStride) {
            const double y = section.tilesTop + row * rowHeight;
            if (y > dirty.bottom()) break;
            for (int c = 0; c < GridLayout::kColumns; ++c) {
                const int i = row * GridLayout::kColumns + c;
                if (i >= section.count) break;
                const ScannedFile& file = groups_->file(day, std::size_t(i));
                auto thumb = thumbnails_.find(file.id());
                const FileCell::State state = stateOf(file);
                // Records the state as painted so refreshFlags can tell later which visible tiles
                // changed.
                drawn_[file.id()] = state;
                FileCell::paint(p, layout_.tileRect(s, i).translated(0, -top), state, file.mediaType,
                                thumb == thumbnails_.end() ? QImage() : thumb->second, scheme);
            }
        }
    }
    if (current_ && layout_.contains(current_->section, current_->index) && focusRing::shown(*this)) {
        const QRectF tile = layout_.tileRect(current_->section, current_->index).translated(0, -top);
        // Clear of the tile's own accent border, so a ticked tile's ring stands apart from it.
        constexpr double out = focusRing::kWidth + 2;
        // The ring radius grows by the same offset as the rectangle so it stays concentric with
        // the tile's corner radius of 9.
        focusRing::paint(p, *this, tile.adjusted(-out, -out, out, out), 9 + out);
    }
    // The header of the top section stays pinned, pushed up by the next one.
    if (auto pinned = layout_.pinnedSection(top); pinned && top > 0) {
        const auto& section = layout_.sections[std::size_t(*pinned)];
        // Slides the header up once the section's bottom nears the viewport top: a bottom at 500
        // with top 470 and a header of 40 puts it at -10.
        const double y = std::min(0.0, section.bottom - top - GridLayout::kHeaderHeight);
        DayHeader::paint(p, QRectF(0, y, width, GridLayout::kHeaderHeight), labels_[std::size_t(*pinned)],
                         summaries_[std::size_t(*pinned)], scheme);
    }
    (void)height;
}

void GroupedFileGrid::resizeEvent(QResizeEvent* event)
{
    // A current tile the user sees stays in sight when the grid gets shorter: a tick by Space
    // can grow the footer below it.
    const int shrunk = event->oldSize().height() - event->size().height();
    const bool keepInView = shrunk > 0 && currentInSight(shrunk);
    QAbstractScrollArea::resizeEvent(event);
    measureLead();
    // A new width changes tile sizes and needs a new layout; a height change only moves the scroll
    // range and the band of loaded thumbnails.
    if (viewport()->width() != int(layout_.width)) relayout();
    else {
        updateScrollBar();
        requestThumbnails();
    }
    if (keepInView) setCurrent(current_, true);
}

void GroupedFileGrid::scrollContentsBy(int, int)
{
    // Painting derives everything from the scroll value, so the deltas are ignored and the whole
    // viewport is repainted.
    placeLead();
    viewport()->update();
    requestThumbnails();
}

void GroupedFileGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // The click point is moved into grid coordinates before hit testing.
    const auto hit = layout_.hitTest(event->position() + QPointF(0, gridTop()));
    if (!hit) return;
    // A tap on the pinned header area belongs to the header.
    if (event->position().y() < GridLayout::kHeaderHeight && gridTop() > 0) return;
    const ScannedFile* file = fileAt(*hit);
    if (!file) return;
    // A click makes the tile current without scrolling, even when its state cannot be toggled.
    setCurrent(TilePosition{hit->section, hit->index}, false);
    if (!FileCell::tappable(stateOf(*file))) return;
    state_.cardImport().toggleSelection(*file);
}

std::vector<int> GroupedFileGrid::sectionCounts() const
{
    std::vector<int> counts;
    counts.reserve(layout_.sections.size());
    for (const auto& section : layout_.sections) counts.push_back(section.count);
    return counts;
}

// Maps a flat index across all days to a section and position: with counts 3 and 5, index 4 gives
// section 1, position 1; negative or too large indices give none.
std::optional<TilePosition> GroupedFileGrid::positionOf(int index) const
{
    for (int s = 0; s < int(layout_.sections.size()); ++s) {
        const int count = layout_.sections[std::size_t(s)].count;
        if (index < count) return index < 0 ? std::nullopt : std::optional<TilePosition>(TilePosition{s, index});
        index -= count;
    }
    return std::nullopt;
}

// Inverse of positionOf: section 1, position 1 with counts 3 and 5 gives 3 + 1 = 4. The section is
// not range-checked here.
int GroupedFileGrid::indexOf(TilePosition position) const
{
    int index = position.index;
    for (int s = 0; s < position.section; ++s) index += layout_.sections[std::size_t(s)].count;
    return index;
}

QRect GroupedFileGrid::ringRect(TilePosition position) const
{
    if (!layout_.contains(position.section, position.index)) return {};
    return layout_.tileRect(position.section, position.index)
        .translated(0, -gridTop())
        .toAlignedRect()
        .adjusted(-6, -6, 6, 6);
}

void GroupedFileGrid::setCurrent(std::optional<TilePosition> position, bool reveal)
{
    // A position outside the layout clears the current tile.
    if (position && !layout_.contains(position->section, position->index)) position.reset();
    if (position && reveal) {
        // Into view below the pinned header, the ring included.
        const QRectF tile = layout_.tileRect(position->section, position->index);
        const double margin = focusRing::kWidth + 2;
        // Scroll values include the lead height, and the header height is taken off so the tile
        // lands below the pinned header: tile top 300, margin 4, header 40 and lead 50 give 306.
        const double top = tile.top() - margin - GridLayout::kHeaderHeight + leadHeight_;
        const double bottom = tile.bottom() + margin + leadHeight_;
        QScrollBar* bar = verticalScrollBar();
        if (top < bar->value()) bar->setValue(int(std::floor(top)));
        else if (bottom > bar->value() + viewport()->height())
            bar->setValue(int(std::ceil(bottom)) - viewport()->height());
    }
    // An unchanged position can still scroll above, but repaints and announces nothing.
    if (position == current_) return;
    // The old ring's area is repainted so it disappears.
    if (current_) viewport()->update(ringRect(*current_));
    current_ = position;
    const ScannedFile* file = currentFile();
    currentID_ = file ? file->id() : std::string();
    if (current_) viewport()->update(ringRect(*current_));
    TileAccessibility::announceCurrent(*this);
}

void GroupedFileGrid::keyPressEvent(QKeyEvent* event)
{
    if (isContextMenuKey(*event)) {
        openCurrentTileMenu();
        return;
    }
    if (const auto move = tileMoveFor(*event)) {
        const double pitch = layout_.side + GridLayout::kRowGap;
        // Rows that fit below the pinned header, at least one: a viewport of 640, a header of 40
        // and a pitch of 108 give 5.
        const int pageRows = std::max(1, int((viewport()->height() - GridLayout::kHeaderHeight) / pitch));
        if (auto to = moveTile(sectionCounts(), GridLayout::kColumns, current_, *move, pageRows)) setCurrent(to, true);
        // The first tile is shown from the very top, with the summary row above its day.
        if (*move == TileMove::first) verticalScrollBar()->setValue(0);
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // As a click on the tile: only a new file's tick changes.
        if (!current_) {
            // Without a current tile, Space only picks one and ticks nothing.
            setCurrent(clampTile(sectionCounts(), std::nullopt), true);
            return;
        }
        // The tile is brought into view before the tick changes.
        setCurrent(current_, true);
        const ScannedFile* file = currentFile();
        if (file && FileCell::tappable(stateOf(*file))) {
            state_.cardImport().toggleSelection(*file);
            // Announced by flat index, the numbering assistive technology uses.
            TileAccessibility::announceChanged(*this, indexOf(*current_));
        }
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void GroupedFileGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The first time, the first tile in view becomes the current one.
    if (!current_) {
        const double top = gridTop();
        std::optional<TilePosition> first;
        // Starts at zero when the lead is in view and gridTop is negative.
        const auto [from, to] = layout_.sectionRange(std::max(0.0, top), top + viewport()->height());
        for (int s = from; s < to && !first; ++s)
            for (int i = 0; i < layout_.sections[std::size_t(s)].count && !first; ++i)
                if (layout_.tileRect(s, i).top() >= top) first = TilePosition{s, i};
        // With no tile in view, clampTile picks one from the day counts.
        setCurrent(first ? first : clampTile(sectionCounts(), std::nullopt), false);
    }
    if (current_) viewport()->update(ringRect(*current_));
    TileAccessibility::announceCurrent(*this);
}

void GroupedFileGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (current_) viewport()->update(ringRect(*current_));
}

int GroupedFileGrid::accessibleTileCount() const
{
    int count = 0;
    for (const auto& section : layout_.sections) count += section.count;
    return count;
}

QString GroupedFileGrid::accessibleTileName(int index) const
{
    const auto at = positionOf(index);
    const ScannedFile* file = at ? fileAt({at->section, at->index}) : nullptr;
    return file ? QString::fromStdString(file->fileName) : QString();
}

QString GroupedFileGrid::accessibleTileDescription(int index) const
{
    const auto at = positionOf(index);
    const ScannedFile* file = at ? fileAt({at->section, at->index}) : nullptr;
    return file ? FileCell::describe(stateOf(*file)) : QString();
}

QRect GroupedFileGrid::accessibleTileRect(int index) const
{
    const auto at = positionOf(index);
    if (!at) return {};
    // The viewport's offset within the frame turns the rectangle into widget coordinates.
    return layout_.tileRect(at->section, at->index)
        .translated(viewport()->mapTo(this, QPoint(0, 0)))
        .translated(0, -gridTop())
        .toAlignedRect();
}

std::optional<int> GroupedFileGrid::accessibleCurrentTile() const
{
    if (!current_ || !layout_.contains(current_->section, current_->index)) return std::nullopt;
    return indexOf(*current_);
}

std::optional<bool> GroupedFileGrid::accessibleTileChecked(int index) const
{
    const auto at = positionOf(index);
    const ScannedFile* file = at ? fileAt({at->section, at->index}) : nullptr;
    if (!file) return std::nullopt;
    const FileCell::State state = stateOf(*file);
    // Only tiles that can be toggled report a checked state; others report none.
    if (!FileCell::tappable(state)) return std::nullopt;
    return state == FileCell::State::ticked;
}

void GroupedFileGrid::fillContextMenu(QMenu& menu, const ScannedFile& file)
{
    // Qt reads & in action text as a mnemonic marker, so names pass through literalAmpersands; a
    // file without a camera name shows "Unknown camera".
    QAction* title = menu.addAction(format::literalAmpersands(QString::fromStdString(file.cameraName.value_or("Unknown camera"))));
    title->setEnabled(false);
    menu.addSeparator();
    // Built-in profiles come first, followed by the custom ones from the configuration.
    std::vector<CameraProfile> profiles = CameraProfile::builtIn();
    const auto& custom = state_.registry().config().customProfiles;
    profiles.insert(profiles.end(), custom.begin(), custom.end());
    for (const CameraProfile& profile : profiles) {
        QAction* action = menu.addAction(format::literalAmpersands(QStringLiteral("Assign to ") + QString::fromStdString(profile.displayName)));
        // The file and profile are captured by value, so the action still works after the grid
        // rebuilds.
        connect(action, &QAction::triggered, this, [this, file, profile] { state_.cameraNaming().overrideCamera(file, profile); });
    }
}

void GroupedFileGrid::openTileMenu(const ScannedFile& file, QPoint globalPos)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tileMenu"));
    // popup returns at once, and the menu deletes itself once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillContextMenu(*menu, file);
    menu->popup(globalPos);
}

void GroupedFileGrid::openCurrentTileMenu()
{
    const ScannedFile* file = currentFile();
    if (!file) return;
    // The tile is revealed first so its centre, where the menu opens, is in view.
    setCurrent(current_, true);
    const QRectF tile = layout_.tileRect(current_->section, current_->index).translated(0, -gridTop());
    openTileMenu(*file, viewport()->mapToGlobal(tile.center().toPoint()));
}

void GroupedFileGrid::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard (the Menu key): the current tile's menu, at that tile.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        openCurrentTileMenu();
        return;
    }
    // The event position is relative to the scroll area and is moved into the viewport before hit
    // testing.
    const QPoint pos = viewport()->mapFrom(this, event->pos());
    const auto hit = layout_.hitTest(QPointF(pos) + QPointF(0, gridTop()));
    if (!hit) return;
    const ScannedFile* file = fileAt(*hit);
    if (!file) return;
    openTileMenu(*file, event->globalPos());
}

} // namespace vesk
