#pragma once
// The calendar section: a header (library menu, "Refresh Index", the indexing indicator, the year
// steppers), the year's heat map, the legend with the year's total, a line for the last calendar
// error, and the panel of the selected day (its date, totals, events and media grid) or, without
// a selection, the hint and every event. The calendar model keeps the library choice and the
// selected day, so both survive leaving the section. Loads happen only when the section is
// entered (appear), when another day is selected, when an explicit re-index ends, and after a
// library choice. The header changes in place; the day panel is brought up to date once per
// event-loop turn however many model signals arrive, and builds its widgets again only for
// another day or other events: new totals change its texts in place.
#include "core/base/Uuid.h"
#include "core/records/ImportRecords.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace vesk {

class AddEventSheet;
class AppState;
class CalendarModel;
class DayMediaGrid;
class Heatmap;
class TokenLabel;
class VeskGhostButton;
class VerifySweep;

class CalendarTab final : public QWidget {
    Q_OBJECT

public:
    explicit CalendarTab(AppState& state, QWidget* parent = nullptr);
    // Tests give the grid their own loaders.
    CalendarTab(AppState& state, DayMediaGrid* grid, QWidget* parent = nullptr);
    ~CalendarTab() override;

    // The section was entered: loads the calendar and the selected day's window.
    void appear();

    int year() const { return year_; }
    // The year steppers: the year moves by delta and the selection clears.
    void stepYear(int delta);
    // The calendar model's selected day.
    std::optional<QDate> selectedDay() const;
    // As a click on the heat map: a new day loads its window.
    void selectDay(std::optional<QDate> day);
    // As a library menu item: none is "All Libraries".
    void chooseLibrary(std::optional<Uuid> id);
    // The library menu's items, in order, without check marks.
    void fillLibraryMenu(QMenu& menu);
    // "Tag event": opens the add-event sheet for the selected day (today without one).
    void showAddEvent();
    // The sheet while it is open.
    AddEventSheet* addEventSheet() const;

    // Brings the day panel up to date now if an update is pending (it otherwise waits for the
    // event loop).
    void refresh();
    // Times the day panel's widgets were built (tests: new totals build nothing).
    int panelBuilds() const { return panelBuilds_; }

    Heatmap* heatmap() const { return heatmap_; }
    DayMediaGrid* grid() const { return grid_; }

private:
    void build();
    void scheduleRefresh();
    void refreshHeader();
    void updatePanel();
    void orderPanelStops();
    // The top part for a day (its title, "Tag event" and summary), or without one the hint and,
    // when there are events, their heading.
    void buildPanelTop(const std::optional<QDate>& day, bool eventsHeading);
    // The event rows, spaced as the panel's items; returns the pitch of a row.
    int fillEvents(const std::vector<LibraryEvent>& events, int spacing);
    // Takes the row of the one event of shown that events lacks out of the list in place; false
    // (nothing done) when events is not shown less one event.
    bool dropEventRow(const std::vector<LibraryEvent>& shown, const std::vector<LibraryEvent>& events);
    QWidget* eventRow(const LibraryEvent& event, QWidget* parent);

    AppState& state_;
    CalendarModel& calendar_;
    int year_;
    bool refreshPending_ = false;

    QWidget* libraryButton_ = nullptr;
    VeskGhostButton* refreshButton_ = nullptr;
    VerifySweep* sweep_ = nullptr;
    TokenLabel* yearLabel_ = nullptr;
    TokenLabel* errorLine_ = nullptr;
    Heatmap* heatmap_ = nullptr;
    TokenLabel* legendSummary_ = nullptr;
    QVBoxLayout* panelLayout_ = nullptr;
    QWidget* panelTop_ = nullptr;
    TokenLabel* daySummary_ = nullptr;
    // What the panel's widgets were last built for.
    struct PanelShape {
        std::optional<QDate> day;
        bool eventsHeading = false;
        friend bool operator==(const PanelShape&, const PanelShape&) = default;
    };
    std::optional<PanelShape> builtTop_;
    std::optional<std::pair<bool, std::vector<LibraryEvent>>> builtRows_; // for a day, the events
    int eventPitch_ = 0;
    int panelBuilds_ = 0;
    std::optional<std::int64_t> keyDeleted_; // the event last deleted with its button from the keyboard
    DayMediaGrid* grid_ = nullptr;
    QWidget* refreshHint_ = nullptr;
    QWidget* eventList_ = nullptr;
    QPointer<AddEventSheet> sheet_;
};

} // namespace vesk
