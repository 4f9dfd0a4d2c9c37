#pragma once
// The calendar's year grid: one painted widget of day cells coloured by shot count relative to the
// year's busiest day, with events marked and the selected day ringed. A click on a day of the
// year selects it. The day map is rebuilt when day totals, events or the year change, never while
// painting.
#include "app/screens/calendar/HeatmapModel.h"

#include <QDate>
#include <QWidget>

#include <optional>

namespace vesk {

class AppState;

class Heatmap : public QWidget {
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

private:
    void rebuild();

    AppState& state_;
    HeatmapModel model_;
    std::optional<QDate> selected_;
};

} // namespace vesk
