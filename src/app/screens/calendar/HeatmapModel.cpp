/*
 * Computes the heat map's layout and contents without any widget. setYear builds the week columns
 * and a map holding one empty Day for each keyable date of the year. refresh then fills each Day
 * with its stat, its first covering event and its level, and returns the dates that changed.
 * setYear must therefore come before refresh, and rebuild does both. hit turns widget points into
 * dates, using the same pitch of cell plus gap that cellEdge and heightFor size the grid by.
 */
#include "app/screens/calendar/HeatmapModel.h"

#include "app/design/Format.h"

#include <algorithm>
#include <cmath>

namespace vesk {

std::vector<HeatmapModel::Week> HeatmapModel::weeks(int year)
{
    std::vector<Week> out;
    const QDate start(year, 1, 1);
    const QDate end(year, 12, 31);
    if (!start.isValid() || !end.isValid()) return out;
    // dayOfWeek() is 1 (Monday) to 7 (Sunday); Sunday starts a column.
    QDate first = start.addDays(-(start.dayOfWeek() % 7));
    // Columns are added until one starts after 31 December, which gives 53 or 54 of them.
    while (first <= end) {
        Week w;
        for (int i = 0; i < 7; ++i) w[static_cast<std::size_t>(i)] = first.addDays(i);
        out.push_back(w);
        first = first.addDays(7);
    }
    return out;
}

std::int64_t HeatmapModel::maxCount(int year, const std::map<Date, DayStat>& stats)
{
    // Starting at 1 means level never divides by zero, and a year without shots leaves every level
    // at 0. Only stats whose day falls in this year in local time count.
    std::int64_t best = 1;
    for (const auto& [key, stat] : stats)
        if (dates::localFields(stat.day).year == year) best = std::max(best, stat.shotCount);
    return best;
}

int HeatmapModel::level(std::int64_t shotCount, std::int64_t maxCount)
{
    // Example with maxCount 100: 67 gives 4, 34 gives 3, 11 gives 2, 10 gives 1 (0.1 is not above
    // 0.1), and 0 gives 0.
    if (shotCount <= 0) return 0;
    const double r = static_cast<double>(shotCount) / static_cast<double>(std::max<std::int64_t>(maxCount, 1));
    if (r > 0.66) return 4;
    if (r > 0.33) return 3;
    if (r > 0.1) return 2;
    return 1;
}

double HeatmapModel::cellEdge(double width, int columns)
{
    const int n = std::max(columns, 1);
    // Example: 53 columns in 300 px give (300 − 208) / 53 ≈ 1.7, which is raised to minCell 6, so
    // the grid grows wider than the space instead of shrinking further.
    return std::max((width - gap * (n - 1)) / n, minCell);
}

// Seven rows and six gaps, rounded up; initialCell 13 gives 91 + 24 = 115.
int HeatmapModel::heightFor(double cell) { return static_cast<int>(std::ceil(7 * cell + 6 * gap)); }

QString HeatmapModel::tooltip(QDate date, const std::optional<DayStat>& stat, const std::optional<LibraryEvent>& event)
{
    QString text;
    // A date that cannot be keyed leaves the date text empty, so the tooltip then starts with ":
    // ".
    if (auto key = dayKey(date)) text = DateText::mediumDate(*key);
    if (stat) text += QStringLiteral(": ") + QString::number(stat->shotCount) + QStringLiteral(" items");
    else text += QStringLiteral(": no media");
    if (event) text += QStringLiteral(" · ") + QString::fromStdString(event->name);
    return text;
}

QDate HeatmapModel::dateOf(Date instant)
{
    const auto f = dates::localFields(instant);
    return QDate(int(f.year), f.month, f.day);
}

std::optional<Date> HeatmapModel::dayKey(QDate date)
{
    if (!date.isValid()) return std::nullopt;
    return dates::localStartOfDay(date.year(), date.month(), date.day());
}

void HeatmapModel::setYear(int year)
{
    year_ = year;
    weeks_ = weeks(year);
    days_.clear();
    // Years whose days cannot be keyed show an empty map rather than a partial one.
    if (!dayKey(QDate(year, 1, 1)) || !dayKey(QDate(year, 12, 31))) return;
    // Each date that cannot be keyed is skipped on its own, even when both ends of the year can
    // be.
    for (QDate d(year, 1, 1); d.isValid() && d.year() == year; d = d.addDays(1))
        if (dayKey(d)) days_.emplace(d, Day{});
}

std::vector<QDate> HeatmapModel::refresh(const std::map<Date, DayStat>& stats, const std::vector<LibraryEvent>& events)
{
    std::vector<QDate> changed;
    const std::int64_t maxShots = maxCount(year_, stats);
    for (auto& [date, shown] : days_) {
        // Every date in days_ was keyed when setYear added it, so dayKey has a value here.
        const Date key = *dayKey(date);
        Day day;
        if (auto it = stats.find(key); it != stats.end()) day.stat = it->second;
        // Only the first event in the list that covers the day is kept.
        for (const auto& e : events)
            if (e.covers(key)) { day.event = e; break; }
        day.level = std::clamp(level(day.stat ? day.stat->shotCount : 0, maxShots), 0, 4);
        // Day compares stat, event and level; an unchanged day is not reported, which lets the
        // widget repaint only the cells that changed.
        if (day == shown) continue;
        shown = std::move(day);
        changed.push_back(date);
    }
    return changed;
}

void HeatmapModel::rebuild(int year, const std::map<Date, DayStat>& stats, const std::vector<LibraryEvent>& events)
{
    setYear(year);
    refresh(stats, events);
}

const HeatmapModel::Day* HeatmapModel::day(QDate date) const
{
    auto it = days_.find(date);
    return it == days_.end() ? nullptr : &it->second;
}

std::optional<QDate> HeatmapModel::hit(QPointF point, double cell) const
{
    if (point.x() < 0 || point.y() < 0 || cell <= 0) return std::nullopt;
    const double pitch = cell + gap;
    // Example: cell 12, gap 4, point (37, 10) gives column 2, row 0, and 37 − 32 = 5 < 12, so the
    // point is inside the cell; at x = 29 the remainder is 13, which falls in the gap.
    const auto col = static_cast<std::size_t>(point.x() / pitch);
    const auto row = static_cast<std::size_t>(point.y() / pitch);
    if (col >= weeks_.size() || row >= 7) return std::nullopt;
    if (point.x() - static_cast<double>(col) * pitch >= cell || point.y() - static_cast<double>(row) * pitch >= cell)
        return std::nullopt;
    const QDate d = weeks_[col][row];
    // Neighbouring years' dates in the first and last columns have no Day and are rejected.
    if (!day(d)) return std::nullopt;
    return d;
}

} // namespace vesk
