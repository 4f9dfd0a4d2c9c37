#pragma once
// The year grid of the capture heat map without any drawing: week columns, the scaling maximum,
// heat levels, cell geometry, hit-testing and tooltips. The widget lays the year out when it
// changes, refreshes the days' totals and events in place when those change, and only reads the
// map while painting.
#include "core/base/Date.h"
#include "core/records/ImportRecords.h"

#include <QDate>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vesk {

class HeatmapModel {
public:
    static constexpr double gap = 4;
    static constexpr double minCell = 6;
    static constexpr double initialCell = 13;

    using Week = std::array<QDate, 7>;

    // One day of the displayed year: its total (if indexed) and the first event covering it.
    struct Day {
        std::optional<DayStat> stat;
        std::optional<LibraryEvent> event;
        int level = 0;
        bool hasMedia() const { return stat && stat->shotCount > 0; }
        friend bool operator==(const Day&, const Day&) = default;
    };

    // Columns of seven days, Sunday on top; the first starts on the Sunday on or before 1 January,
    // the last holds 31 December.
    static std::vector<Week> weeks(int year);
    // The busiest day's shot count among the stats of the year, at least 1.
    static std::int64_t maxCount(int year, const std::map<Date, DayStat>& stats);
    // 0 without shots, else 1-4 by the share of maxCount (every threshold strictly exceeded).
    static int level(std::int64_t shotCount, std::int64_t maxCount);
    // The cell edge for a width: the columns fill it exactly, never below minCell.
    static double cellEdge(double width, int columns);
    static int heightFor(double cell);
    // "Jun 14, 2025: 1 items · Goa trip", or ": no media" without a stat.
    static QString tooltip(QDate date, const std::optional<DayStat>& stat, const std::optional<LibraryEvent>& event);
    // The local start of the date's day; none when the date lies outside what Date can hold.
    static std::optional<Date> dayKey(QDate date);
    // The local calendar date of an instant.
    static QDate dateOf(Date instant);

    // Lays out the year: its week columns and its days, without totals or events. A year whose
    // days Date cannot hold gives no days.
    void setYear(int year);
    // Gives the year's days their totals, events and levels; returns the days whose cell changed.
    std::vector<QDate> refresh(const std::map<Date, DayStat>& stats, const std::vector<LibraryEvent>& events);
    // Both at once.
    void rebuild(int year, const std::map<Date, DayStat>& stats, const std::vector<LibraryEvent>& events);

    int year() const { return year_; }
    const std::vector<Week>& columns() const { return weeks_; }
    // The day's entry; none for days of other years.
    const Day* day(QDate date) const;
    // The day of the year under a point for a cell edge; none in gaps, outside, or on a
    // neighbouring year's day.
    std::optional<QDate> hit(QPointF point, double cell) const;

private:
    int year_ = 0;
    std::vector<Week> weeks_;
    std::map<QDate, Day> days_;
};

} // namespace vesk
