#pragma once
// The calendar's year grid: one painted widget of day cells coloured by shot count relative to the
// year's busiest day, with events marked and the selected day ringed. A click on a day of the
// year selects it. The year is laid out when it changes; a change of day totals or events
// repaints only the cells it changed, and a new selection only the two rings. Never while painting.
// From the keyboard: the arrows move the current day to the neighbouring cell (up and down a day,
// left and right a week), Page Up and Page Down a month, Home and End to the year's first and last
// day; Return, Enter or Space selects it. The current day is ringed while the map has keyboard focus.
#include "app/design/TileAccessibility.h"
#include "app/screens/calendar/HeatmapModel.h"

#include <QDate>
#include <QWidget>

#include <optional>

namespace vesk {

class AppState;

class Heatmap : public QWidget, public TileAccessibility {
    Q_OBJECT
public:
    Heatmap(AppState& state, int year, QWidget* parent = nullptr);

    void setYear(int year);
    int year() const { return model_.year(); }
    void setSelectedDay(std::optional<QDate> day);
    const std::optional<QDate>& selectedDay() const { return selected_; }
    // The cell edge for the current width.
    double cellSize() const;
    const HeatmapModel& model() const { return model_; }
    // Times the year was laid out (tests: a change of totals or events lays out nothing).
    int layoutBuilds() const { return layoutBuilds_; }
    // The keyboard's current day; none until the map had focus or a day was clicked.
    const std::optional<QDate>& currentDay() const { return current_; }

    // The days of the year, 1 January first.
    int accessibleTileCount() const override;
    QString accessibleTileName(int index) const override;
    QString accessibleTileDescription(int) const override { return {}; }
    QRect accessibleTileRect(int index) const override;
    std::optional<int> accessibleCurrentTile() const override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void daySelected(QDate day);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void layOut(int year);
    void refreshDays();
    // The widget rectangle of a day's cell; empty for a day outside the columns.
    QRect cellRect(QDate day) const;
    // The cell's rectangle with the ring round it.
    QRect ringRect(QDate day) const;
    void setCurrent(std::optional<QDate> day);

    AppState& state_;
    HeatmapModel model_;
    std::optional<QDate> selected_;
    std::optional<QDate> current_;
    int layoutBuilds_ = 0;
};

} // namespace vesk
