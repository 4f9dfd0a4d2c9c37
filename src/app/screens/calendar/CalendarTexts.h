#pragma once
// Every text and figure of the calendar screen that holds numbers, dates or names, as pure
// functions, so the widgets only lay out and paint: the year summary, the day title and summary,
// event date ranges, media tile captions and durations, the library menu, the errors, and the day
// grid's columns.
#include "app/model/CalendarModel.h"
#include "core/base/Date.h"
#include "core/base/Uuid.h"
#include "core/store/AppConfig.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::CalendarTexts {

// "1,234 items captured in 2026": the total with the locale's grouping, the year as plain digits;
// "items" for every total, 1 included.
QString yearSummary(std::int64_t total, int year);
// The year as plain decimal digits, never grouped ("2026").
QString yearText(int year);
// "Saturday, June 14, 2025".
QString dayTitle(QDate day);
// The display format of a date field in the locale's own order and separators (its short date
// format), with the year always in four digits: "M/d/yyyy" in the US, "dd.MM.yyyy" in Germany.
QString dateFieldFormat(const QLocale& locale);
// "12 items · 1.1 GB" ("1 items · …"): the count as plain digits, the size as a file size.
QString daySummary(std::int64_t count, std::int64_t totalBytes);
// "Jun 14, 2025" for an event of one calendar day, else "Jun 14, 2025 – Jun 16, 2025".
QString dateRange(Date start, Date end);

// The sentence of a failure: "That library isn't mounted.", "Could not save the event: <why>"; an
// index run's failure is its own account.
QString errorLine(const CalendarModel::Error& error);

// The name of the first configured library with the id; "All Libraries" when there is none.
QString libraryLabel(const AppConfig& config, const std::optional<Uuid>& id);
// A library name as a menu item title: "&" doubled so it shows and makes no shortcut.
QString menuTitle(const std::string& name);

// A video duration: seconds rounded half away from zero, as minutes (uncapped) and two-digit
// seconds ("0:59", "1:00", "62:05"). Non-finite or negative values count as 0.
QString durationLabel(double seconds);
// The tile's time caption in the locale's short time style ("3:04 PM").
QString captionTime(Date time);
// The tile's tooltip.
QString tileTooltip(bool hasRaw);
// What a tile shows, for assistive technology: "video, 3:04 PM, 0:12", "photo with RAW"; the time
// and the clip's length once known.
QString tileDescription(bool video, bool hasRaw, std::optional<Date> time, std::optional<double> duration);

// The day grid: n = max(1, ⌊(W + 10) / 140⌋) columns, each (W − 10(n − 1)) / n wide, the tile
// min(cell, 200) centred in it.
int gridColumns(double width);
double gridCell(double width);
double gridTile(double width);

} // namespace vesk::CalendarTexts
