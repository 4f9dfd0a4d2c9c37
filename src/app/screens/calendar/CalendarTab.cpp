#include "app/screens/calendar/CalendarTab.h"

#include "app/design/AccessibleRole.h"
#include "app/design/ClearScroll.h"
#include "app/design/ColorDot.h"
#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/HexColor.h"
#include "app/design/LayerFocus.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SymbolButton.h"
#include "app/design/SymbolIcon.h"
#include "app/design/SystemStyle.h"
#include "app/design/TokenLabel.h"
#include "app/design/Tokens.h"
#include "app/design/VerifySweep.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/model/AppState.h"
#include "app/model/CalendarModel.h"
#include "app/screens/calendar/AddEventSheet.h"
#include "app/screens/calendar/CalendarTexts.h"
#include "app/screens/calendar/DayMediaGrid.h"
#include "app/screens/calendar/Heatmap.h"
#include "app/screens/calendar/HeatmapModel.h"
#include "core/media/CalendarMediaItem.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {

namespace {

// The library menu's trigger: the label and a chevron on a card-filled 8-radius box.
class LibraryMenuButton final : public QAbstractButton {
public:
    explicit LibraryMenuButton(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("libraryMenu"));
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, 8);
        setFont(veskFont(fonts::sans, 13.5, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return {14 + fm.horizontalAdvance(text()) + 10 + 11 + 14, fm.height() + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme s = schemeOf(this);
        const QRectF box = QRectF(rect());
        p.fillPath(continuousRoundedRect(box, 8), color(Token::card, s));
        p.strokePath(insetStrokePath(box, 8, 1), QPen(color(Token::chromeBorder, s), 1));
        const QRectF inner = box.adjusted(14, 8, -14, -8);
        p.setFont(font());
        p.setPen(color(Token::textPrimary, s));
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text());
        SymbolIcon::paint(p, QRectF(inner.right() - 11, inner.top(), 11, inner.height()), QStringLiteral("chevron.down"),
                          9, color(Token::textFaint, s));
    }
};

// A year stepper: the chevron centred in a 30 × 30 card-filled box.
class StepperBox final : public QAbstractButton {
public:
    StepperBox(const QString& symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol)
    {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme s = schemeOf(this);
        p.setOpacity(isDown() ? 0.7 : 1.0);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 8), color(Token::card, s));
        p.strokePath(insetStrokePath(QRectF(rect()), 8, 1), QPen(color(Token::chromeBorder, s), 1));
        SymbolIcon::paint(p, QRectF(rect()), symbol_, 12, color(Token::textSecondary, s), QFont::Medium);
    }

private:
    QString symbol_;
};

// A one-line text in the system caption style and the system's secondary label colour.
class CaptionLabel final : public QWidget {
public:
    CaptionLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
    {
        setFont(SystemStyle::font(SystemStyle::TextStyle::caption));
    }
    QString text() const { return text_; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        const QMargins m = contentsMargins();
        return {fm.horizontalAdvance(text_) + 2 + m.left() + m.right(), fm.height() + m.top() + m.bottom()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(SystemStyle::color(SystemStyle::SystemColor::secondaryLabel, schemeOf(this)));
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
};

// The event rows' own scrolling area: as tall as its rows up to a cap, so a long list scrolls
// here and never squeezes the day's title, "Tag event" or the media grid. It may give way down to
// its first row and a half when the window is short.
class EventListArea final : public QScrollArea {
public:
    explicit EventListArea(QWidget* parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("eventList"));
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The tallest the area grows; without a cap it takes what the panel leaves.
    void setCap(std::optional<int> cap)
    {
        cap_ = cap;
        updateGeometry();
    }
    void setRows(QWidget* rows, int rowHeight)
    {
        delete takeWidget();
        setClearScrollContent(*this, rows);
        rowHeight_ = rowHeight;
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        const int content = contentHeight();
        return {QScrollArea::sizeHint().width(), cap_ ? std::min(content, *cap_) : content};
    }
    QSize minimumSizeHint() const override { return {0, std::min(contentHeight(), rowHeight_ * 3 / 2)}; }

private:
    int contentHeight() const { return widget() ? widget()->sizeHint().height() : 0; }

    std::optional<int> cap_;
    int rowHeight_ = 0;
};

// One event of the list as a stop of its own: it holds the keyboard as the list's current row, acts
// on nothing, and Up and Down move among the rows.
class EventListRow final : public QWidget {
public:
    explicit EventListRow(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("eventRow"));
        AccessibleRole::set(*this, QAccessible::ListItem);
        setFocusPolicy(Qt::StrongFocus);
        focusRing::attach(*this, focusRing::kPlainRadius);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->key() != Qt::Key_Up && e->key() != Qt::Key_Down) || !parentWidget() || !parentWidget()->layout())
            return QWidget::keyPressEvent(e);
        QLayout* rows = parentWidget()->layout();
        const int at = rows->indexOf(this);
        const int to = at + (e->key() == Qt::Key_Down ? 1 : -1);
        QWidget* next = to >= 0 && to < rows->count() ? rows->itemAt(to)->widget() : nullptr;
        if (next) next->setFocus(e->key() == Qt::Key_Down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
};

// The narrowest media tile: the grid keeps room for one row of them.
constexpr int kMinTileSide = 130;

TokenLabel* label(const QString& text, const QFont& font, Token token, QWidget* parent, const char* name = nullptr)
{
    auto* l = new TokenLabel(text, font, token, parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

CalendarTab::CalendarTab(AppState& state, QWidget* parent) : CalendarTab(state, nullptr, parent) {}

CalendarTab::CalendarTab(AppState& state, DayMediaGrid* grid, QWidget* parent)
    : QWidget(parent), state_(state), calendar_(state.calendar()),
      // The year of the kept selection, else this year.
      year_(int(dates::localFields(calendar_.selectedDay().value_or(state.now())).year)), grid_(grid)
{
    setObjectName(QStringLiteral("CalendarTab"));
    build();
    heatmap_->setSelectedDay(selectedDay());

    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        if (what & LibraryRegistry::Change::config) refreshHeader();
    });
    connect(&calendar_, &CalendarModel::changed, this, [this](CalendarModel::Changes what) {
        // Library, indexing and error are header texts changed in place; the panel is rebuilt
        // for what it lists.
        using Change = CalendarModel::Change;
        if (what & (Change::library | Change::indexing | Change::error)) refreshHeader();
        if (what & Change::selection) heatmap_->setSelectedDay(selectedDay());
        if (what & (Change::selection | Change::dayStats | Change::events | Change::loadedDays)) scheduleRefresh();
    });
    refreshHeader();
    updatePanel();
}

CalendarTab::~CalendarTab()
{
    if (sheet_) delete sheet_.data();
}

AddEventSheet* CalendarTab::addEventSheet() const { return sheet_.data(); }

void CalendarTab::build()
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(44, 40, 44, 24);
    stack->setSpacing(14);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(label(QStringLiteral("Library"), veskFont(fonts::sans, 13), Token::textMuted, this));
    auto* menuButton = new LibraryMenuButton(this);
    libraryButton_ = menuButton;
    connect(menuButton, &QAbstractButton::clicked, this, [this, menuButton] {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("libraryMenuItems"));
        fillLibraryMenu(menu);
        menu.exec(menuButton->mapToGlobal(QPoint(0, menuButton->height() + 4)));
    });
    header->addWidget(menuButton);
    refreshButton_ = new VeskGhostButton(QStringLiteral("Refresh Index"), 12, this);
    refreshButton_->setObjectName(QStringLiteral("refreshIndex"));
    refreshButton_->setSymbol(QStringLiteral("arrow.clockwise"));
    connect(refreshButton_, &QAbstractButton::clicked, this, [this] { calendar_.reindex(); });
    header->addWidget(refreshButton_);
    sweep_ = new VerifySweep(VerifySweep::inlinePreset(), this);
    sweep_->setObjectName(QStringLiteral("indexingSweep"));
    header->addWidget(sweep_);
    header->addStretch(1);
    auto* previous = new StepperBox(QStringLiteral("chevron.left"), this);
    previous->setObjectName(QStringLiteral("previousYear"));
    previous->setToolTip(QStringLiteral("Previous year"));
    previous->setAccessibleName(previous->toolTip());
    connect(previous, &QAbstractButton::clicked, this, [this] { stepYear(-1); });
    header->addWidget(previous);
    yearLabel_ = label(CalendarTexts::yearText(year_), veskFont(fonts::serif, 24), Token::textPrimary, this, "year");
    yearLabel_->setWordWrap(120, Qt::AlignCenter);
    yearLabel_->setMinimumWidth(56);
    header->addWidget(yearLabel_);
    auto* next = new StepperBox(QStringLiteral("chevron.right"), this);
    next->setObjectName(QStringLiteral("nextYear"));
    next->setToolTip(QStringLiteral("Next year"));
    next->setAccessibleName(next->toolTip());
    connect(next, &QAbstractButton::clicked, this, [this] { stepYear(1); });
    header->addWidget(next);
    stack->addLayout(header);

    errorLine_ = label({}, veskFont(fonts::sans, 12.5), Token::clayEvent, this, "calendarError");
    errorLine_->setWordWrap(800, Qt::AlignLeft | Qt::AlignTop);
    stack->addWidget(errorLine_);

    heatmap_ = new Heatmap(state_, year_, this);
    heatmap_->setObjectName(QStringLiteral("heatmap"));
    connect(heatmap_, &Heatmap::daySelected, this, [this](QDate day) { selectDay(day); });
    stack->addWidget(heatmap_);

    // Legend.
    auto* legend = new QHBoxLayout;
    legend->setSpacing(6);
    legendSummary_ = label({}, veskFont(fonts::sans, 12), Token::textMuted, this, "yearSummary");
    legend->addWidget(legendSummary_);
    legend->addStretch(1);
    legend->addWidget(label(QStringLiteral("Less"), veskFont(fonts::sans, 11), Token::textFaint, this));
    for (int level = 0; level < 5; ++level)
        legend->addWidget(new ColorDot(QSizeF(11, 11), 2, [level](ColorScheme s) { return heatRamp(level, s); }, this));
    legend->addWidget(label(QStringLiteral("More"), veskFont(fonts::sans, 11), Token::textFaint, this));
    stack->addLayout(legend);

    // Day panel: the rebuilt top part, then the grid or the refresh hint.
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("dayPanel"));
    panelLayout_ = new QVBoxLayout(panel);
    panelLayout_->setContentsMargins(0, 0, 0, 0);
    panelLayout_->setSpacing(10);
    if (!grid_) grid_ = new DayMediaGrid(state_, panel);
    grid_->setParent(panel);
    auto* hint = new CaptionLabel(QStringLiteral("Press Refresh Index to load this day's photos."), panel);
    hint->setObjectName(QStringLiteral("refreshHint"));
    hint->setContentsMargins(0, 4, 0, 0);
    refreshHint_ = hint;
    eventList_ = new EventListArea(panel);
    panelLayout_->addWidget(eventList_);
    // However many events the day has, the grid keeps room for a row of its smallest tiles.
    grid_->setMinimumHeight(int(DayMediaGrid::kTopInset) + kMinTileSide);
    panelLayout_->addWidget(grid_, 1);
    panelLayout_->addWidget(hint);
    panelLayout_->addStretch(0);
    stack->addWidget(panel, 1);
}

std::optional<QDate> CalendarTab::selectedDay() const
{
    if (const auto& day = calendar_.selectedDay()) return HeatmapModel::dateOf(*day);
    return std::nullopt;
}

void CalendarTab::appear()
{
    calendar_.load();
    scheduleRefresh();
}

void CalendarTab::stepYear(int delta)
{
    year_ += delta;
    yearLabel_->setText(CalendarTexts::yearText(year_));
    heatmap_->setYear(year_);
    calendar_.selectDay(std::nullopt);
    scheduleRefresh();
}

void CalendarTab::selectDay(std::optional<QDate> day)
{
    // A date without a local start of day cannot be shown; it clears the selection.
    calendar_.selectDay(day ? HeatmapModel::dayKey(*day) : std::nullopt);
}

void CalendarTab::chooseLibrary(std::optional<Uuid> id)
{
    // The choice empties the loaded days; the model loads the selected day again for it.
    calendar_.chooseLibrary(id);
    scheduleRefresh();
}

void CalendarTab::fillLibraryMenu(QMenu& menu)
{
    QAction* all = menu.addAction(QStringLiteral("All Libraries"));
    connect(all, &QAction::triggered, this, [this] { chooseLibrary(std::nullopt); });
    for (const auto& library : state_.registry().config().destinations) {
        QAction* item = menu.addAction(CalendarTexts::menuTitle(library.name));
        const Uuid id = library.id;
        connect(item, &QAction::triggered, this, [this, id] { chooseLibrary(id); });
    }
}

void CalendarTab::showAddEvent()
{
    if (sheet_) return;
    const QDate day = selectedDay().value_or(HeatmapModel::dateOf(state_.now()));
    auto* sheet = new AddEventSheet(state_, day, this);
    applyScheme(sheet, schemeOf(this));
    sheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        sheet_ = nullptr; // closed: "Tag event" may open a new one at once
        sheet->deleteLater();
    });
    sheet->open();
}

void CalendarTab::refreshHeader()
{
    auto* menu = static_cast<QAbstractButton*>(libraryButton_);
    menu->setText(CalendarTexts::libraryLabel(state_.registry().config(), calendar_.libraryID()));
    // What it chooses, then the choice: the label beside it is no part of the button.
    menu->setAccessibleName(QStringLiteral("Library: ") + menu->text());
    menu->updateGeometry();
    menu->update();
    refreshButton_->setEnabled(!calendar_.indexing());
    sweep_->setVisible(calendar_.indexing());
    const auto& error = calendar_.error();
    const QString line = error ? CalendarTexts::errorLine(*error) : QString();
    const bool fresh = error && line != errorLine_->text();
    errorLine_->setText(line);
    errorLine_->setVisible(error.has_value());
    if (fresh) AccessibleRole::alert(*errorLine_); // heard while the keyboard is elsewhere
}

void CalendarTab::scheduleRefresh()
{
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &CalendarTab::refresh, Qt::QueuedConnection);
}

void CalendarTab::refresh()
{
    if (!refreshPending_) return;
    refreshPending_ = false;
    updatePanel();
}

QWidget* CalendarTab::eventRow(const LibraryEvent& event, QWidget* parent)
{
    auto* row = new EventListRow(parent);
    row->setAccessibleName(QStringLiteral("%1, %2").arg(QString::fromStdString(event.name),
                                                        CalendarTexts::dateRange(event.startDate, event.endDate)));
    auto* layout = new QHBoxLayout(row);
    // The focus ring runs along the row's edge: the dot and the delete button keep clear of it.
    constexpr int kRingRoom = int(focusRing::kWidth) + 3;
    layout->setContentsMargins(kRingRoom, 2, kRingRoom, 2);
    layout->setSpacing(8);
    const QColor dot = colorFromHex(event.colorHex);
    layout->addWidget(new ColorDot(QSizeF(8, 8), -1, [dot](ColorScheme) { return dot; }, row), 0, Qt::AlignVCenter);
    auto* name = label(QString::fromStdString(event.name), veskFont(fonts::sans, 14, QFont::DemiBold), Token::textPrimary,
                       row, "eventName");
    name->setElideRight(true); // a long name gives way to the dates and the delete button
    layout->addWidget(name);
    layout->addWidget(label(CalendarTexts::dateRange(event.startDate, event.endDate), veskFont(fonts::sans, 12.5),
                            Token::textMuted, row, "eventDates"));
    layout->addStretch(1);
    auto* trash = new SymbolButton(QStringLiteral("trash"), 11, Token::textFaint, row);
    trash->setObjectName(QStringLiteral("deleteEvent"));
    ScreenFocus::markConsequential(*trash);
    trash->setToolTip(QStringLiteral("Delete event"));
    trash->setAccessibleName(QStringLiteral("Delete event \u201C%1\u201D").arg(QString::fromStdString(event.name)));
    const std::int64_t id = event.id;
    // No confirmation; the model keeps the list and sidecars when the deletion fails.
    connect(trash, &QAbstractButton::clicked, this, [this, id, trash] {
        keyDeleted_ = trash->hasFocus() && focusRing::shown(*trash) ? std::optional(id) : std::nullopt;
        calendar_.deleteEvent(id);
    });
    layout->addWidget(trash);
    return row;
}

void CalendarTab::buildPanelTop(const std::optional<QDate>& day, bool eventsHeading)
{
    ++panelBuilds_;
    delete panelTop_;
    daySummary_ = nullptr;
    panelTop_ = new QWidget(panelLayout_->parentWidget());
    panelTop_->setObjectName(QStringLiteral("panelTop"));
    // The title, its button and the summary keep their height; the event list and grid give way.
    panelTop_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* top = new QVBoxLayout(panelTop_);
    top->setContentsMargins(0, 0, 0, 0);
    if (!day) {
        top->setSpacing(6);
        top->addWidget(label(QStringLiteral("Click a day to see what you captured and tag life events."),
                             veskFont(fonts::sans, 13), Token::textMuted, panelTop_, "noSelectionHint"));
        if (eventsHeading) {
            top->addSpacing(8);
            QFont heading = veskFont(fonts::sans, 11, QFont::DemiBold);
            heading.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
            top->addWidget(label(QStringLiteral("EVENTS"), heading, Token::textFaint, panelTop_, "eventsHeading"));
        }
    } else {
        top->setSpacing(10);
        auto* titleRow = new QHBoxLayout;
        titleRow->addWidget(label(CalendarTexts::dayTitle(*day), veskFont(fonts::serif, 22), Token::textPrimary, panelTop_,
                                  "dayTitle"));
        titleRow->addStretch(1);
        auto* tag = new VeskGhostButton(QStringLiteral("Tag event"), 12, panelTop_);
        tag->setObjectName(QStringLiteral("tagEvent"));
        tag->setSymbol(QStringLiteral("tag"));
        connect(tag, &QAbstractButton::clicked, this, &CalendarTab::showAddEvent);
        titleRow->addWidget(tag);
        top->addLayout(titleRow);
        daySummary_ = label({}, veskFont(fonts::sans, 13), Token::textMuted, panelTop_, "daySummary");
        top->addWidget(daySummary_);
    }
    panelLayout_->insertWidget(0, panelTop_);
    panelTop_->show();
}

int CalendarTab::fillEvents(const std::vector<LibraryEvent>& events, int spacing)
{
    ++panelBuilds_;
    auto* list = static_cast<EventListArea*>(eventList_);
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("eventRows"));
    AccessibleRole::set(*rows, QAccessible::List);
    rows->setAccessibleName(QStringLiteral("Events"));
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    int rowHeight = 0;
    for (const auto& event : events) {
        QWidget* row = eventRow(event, rows);
        rowHeight = std::max(rowHeight, row->sizeHint().height());
        layout->addWidget(row);
    }
    layout->addStretch(1);
    list->setRows(rows, rowHeight);
    list->setVisible(!events.empty());
    return rowHeight + spacing;
}

bool CalendarTab::dropEventRow(const std::vector<LibraryEvent>& shown, const std::vector<LibraryEvent>& events)
{
    // One event gone, the rest as they were: its row alone leaves, so the list keeps its scroll
    // position and the other rows stay where the eye and the keyboard left them.
    if (events.empty() || events.size() + 1 != shown.size()) return false;
    std::size_t gone = 0;
    while (gone < events.size() && shown[gone] == events[gone]) ++gone;
    if (!std::equal(events.begin() + std::ptrdiff_t(gone), events.end(), shown.begin() + std::ptrdiff_t(gone) + 1))
        return false;
    auto* list = static_cast<EventListArea*>(eventList_);
    QLayout* layout = list->widget() ? list->widget()->layout() : nullptr;
    QWidget* row = layout && int(gone) < layout->count() ? layout->itemAt(int(gone))->widget() : nullptr;
    if (!row) return false;
    // Deleted from the keyboard: the list keeps it on the next row, or the one before when the last
    // row went; never on another delete button, where one key more deletes another event.
    auto* trash = row->findChild<QWidget*>(QStringLiteral("deleteEvent"));
    const bool fromKey = keyDeleted_ == shown[gone].id;
    keyDeleted_.reset();
    if (fromKey && trash && trash->hasFocus()) {
        const int neighbour = int(gone) + 1 < int(shown.size()) ? int(gone) + 1 : int(gone) - 1;
        if (QWidget* next = layout->itemAt(neighbour)->widget()) next->setFocus(Qt::OtherFocusReason);
    }
    layout->removeWidget(row);
    delete row;
    ++panelBuilds_;
    list->updateGeometry();
    return true;
}

void CalendarTab::updatePanel()
{
    // The year's total from the stats of the shown year.
    std::int64_t total = 0;
    for (const auto& [day, stat] : calendar_.dayStats())
        if (dates::localFields(day).year == year_) total += stat.shotCount;
    legendSummary_->setText(CalendarTexts::yearSummary(total, year_));

    QWidget* hint = refreshHint_;
    auto* list = static_cast<EventListArea*>(eventList_);
    const std::optional<QDate> selected = selectedDay();
    // A date without a local start of day shows no totals, events or media.
    const std::optional<Date> key = HeatmapModel::dayKey(selected.value_or(QDate()));
    // Without a selection every event; else those of the day.
    std::vector<LibraryEvent> events =
        !selected ? calendar_.events() : key ? calendar_.events(*key) : std::vector<LibraryEvent>{};
    const PanelShape shape{selected, !selected && !events.empty()};
    if (builtTop_ != shape) {
        buildPanelTop(shape.day, shape.eventsHeading);
        builtTop_ = shape;
    }
    // Rows spaced as the panel's own items.
    if (!builtRows_ || builtRows_->first != selected.has_value() || builtRows_->second != events) {
        if (!builtRows_ || builtRows_->first != selected.has_value() || !dropEventRow(builtRows_->second, events))
            eventPitch_ = fillEvents(events, selected ? 10 : 6);
        builtRows_.emplace(selected.has_value(), std::move(events));
    }

    if (!selected) {
        panelLayout_->setSpacing(6);
        // Nothing else below: the list takes what the panel leaves, and scrolls beyond it.
        list->setCap(std::nullopt);
        grid_->setItems({});
        grid_->hide();
        hint->hide();
        panelLayout_->setStretch(2, 0);
        panelLayout_->setStretch(4, 1);
        orderPanelStops();
        return;
    }

    std::optional<DayStat> stat;
    if (key)
        if (auto it = calendar_.dayStats().find(*key); it != calendar_.dayStats().end()) stat = it->second;
    std::vector<CalendarMediaItem> items = key ? calendar_.items(*key) : std::vector<CalendarMediaItem>{};
    daySummary_->setText(!stat ? QStringLiteral("No media captured this day.")
                               : CalendarTexts::daySummary(items.empty() ? stat->shotCount : std::int64_t(items.size()),
                                                           stat->totalBytes));
    panelLayout_->setSpacing(10);
    // Up to four rows and a half show at once; the half row tells that the list scrolls.
    list->setCap(4 * eventPitch_ + (eventPitch_ - 10) / 2);

    const bool hasItems = !items.empty();
    grid_->setItems(std::move(items));
    grid_->setVisible(hasItems);
    hint->setVisible(!hasItems && stat.has_value());
    panelLayout_->setStretch(2, hasItems ? 1 : 0);
    panelLayout_->setStretch(4, hasItems ? 0 : 1);
    orderPanelStops();
}

void CalendarTab::orderPanelStops()
{
    // The day's title row and event rows are made again after the grid, which the window would
    // put last: Tab goes heat map, the title's button, the event rows, then the grid, as they read.
    std::vector<QWidget*> order{heatmap_};
    for (QWidget* area : {panelTop_, eventList_}) {
        if (!area) continue;
        if (area->focusPolicy() & Qt::TabFocus) order.push_back(area);
        for (QWidget* w : area->findChildren<QWidget*>())
            if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
    }
    order.push_back(grid_);
    chainTabStops(order);
}

} // namespace vesk
