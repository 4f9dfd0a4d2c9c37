// Library indexing and calendar loading: background and explicit index runs over the libraries,
// and the calendar's day totals and window of loaded days. The window's day reads run on the low
// pool (the newest request wins); walks and writes run on the pools through the IndexWorker,
// which keeps one root from being walked by two runs at once.
#include "app/model/AppState.h"
#include "app/model/IndexWorker.h"
#include "app/services/Services.h"
#include "core/store/ImportDatabase.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>
#include <utility>

namespace vesk {

namespace {

// The calendar starts an automatic walk at most once in this time.
constexpr auto autoIndexInterval = std::chrono::seconds(20);

} // namespace

std::string AppState::libraryRootText(const std::string& path)
{
    std::string root = path;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::optional<Destination> AppState::calendarLibrary() const
{
    if (!calendarLibraryID_) return std::nullopt;
    for (const auto& d : config_.destinations)
        if (d.id == *calendarLibraryID_) return d;
    return std::nullopt;
}

std::vector<std::string> AppState::calendarRoots() const
{
    if (auto library = calendarLibrary()) return {libraryRootText(library->path)};
    return {};
}

AppState::CalendarFilesSelection AppState::currentCalendarSelection() const
{
    if (calendarLibraryID_) return {CalendarFilesSelection::Kind::library, *calendarLibraryID_};
    return {CalendarFilesSelection::Kind::all, Uuid()};
}

std::vector<Date> AppState::mediaDaysSorted() const
{
    std::vector<Date> days;
    days.reserve(dayStats_.size());
    for (const auto& entry : dayStats_) days.push_back(entry.first);
    return days;
}

// ---- Index runs ------------------------------------------------------------------------------

void AppState::autoIndex(const std::vector<std::filesystem::path>& roots)
{
    assertGuiThread();
    // A preview's sample libraries are never walked: their empty index would replace the seeded days.
    if (previewMode || !database_ || roots.empty()) return;
    std::vector<std::pair<std::filesystem::path, std::int64_t>> requests;
    for (const auto& root : roots) {
        std::filesystem::path url = libraryRootText(root.string());
        requests.emplace_back(url, indexWorker_->request(url));
    }
    ++backgroundRuns_;
    setBackgroundIndexing(true);
    // Writes are counted from the request on: a run whose roots another run's walk wrote for it
    // still reloads what it shows.
    const std::int64_t writesBefore = indexWorker_->writesDone();
    jobs_.start(JobRunner::Pool::low, "index.background",
                [this, worker = indexWorker_, db = database_.get(), requests = std::move(requests),
                 layout = config_.pathTemplate, writesBefore](std::stop_token stop) {
                    // A root that cannot be walked in full keeps its stored index.
                    for (const auto& [root, ticket] : requests) {
                        if (stop.stop_requested()) break;
                        (void)worker->indexRoot(*db, root, ticket, layout, stop);
                    }
                    const bool wrote = worker->writesDone() != writesBefore;
                    postTo(this, [this, wrote] { backgroundRunEnded(wrote); });
                });
}

void AppState::backgroundRunEnded(bool indexChanged)
{
    if (backgroundRuns_ > 0) --backgroundRuns_;
    if (backgroundRuns_ == 0) setBackgroundIndexing(false);
    // Nothing was written: totals and loaded days stand as they are.
    if (!indexChanged) return;
    refreshLibraryStats();
    reloadDayStats();
    reloadLoadedWindow();
}

void AppState::reindexLibrary()
{
    assertGuiThread();
    if (previewMode || indexing_) return;
    if (!database_) {
        setCalendarError(std::string("Can\u2019t refresh: the import database is not open."));
        return;
    }
    std::vector<std::filesystem::path> roots;
    if (auto library = calendarLibrary()) {
        if (!isAvailable(*library)) {
            setErrorMessage(std::string("That library isn't mounted."));
            setCalendarError(std::string("That library isn't mounted."));
            return;
        }
        roots.emplace_back(libraryRootText(library->path));
    } else {
        for (const auto& d : config_.destinations)
            if (isAvailable(d)) roots.emplace_back(libraryRootText(d.path));
        if (roots.empty()) {
            setErrorMessage(std::string("No libraries are mounted."));
            setCalendarError(std::string("No libraries are mounted."));
            return;
        }
    }
    std::vector<std::pair<std::filesystem::path, std::int64_t>> requests;
    for (const auto& root : roots) requests.emplace_back(root, indexWorker_->request(root));
    setIndexing(true);
    setErrorMessage(std::nullopt);
    setCalendarError(std::nullopt);
    reindexTask_ = jobs_.start(
        JobRunner::Pool::user, "index.explicit",
        [this, worker = indexWorker_, db = database_.get(), requests = std::move(requests),
         layout = config_.pathTemplate](std::stop_token stop) {
            // The first failure ends the run; roots already done keep their new index.
            for (const auto& [root, ticket] : requests) {
                if (auto failure = worker->indexRoot(*db, root, ticket, layout, stop)) {
                    postTo(this, [this, text = *failure] {
                        setErrorMessage(text);
                        setIndexing(false);
                    });
                    return;
                }
            }
            postTo(this, [this] {
                if (previewMode) {
                    setIndexing(false);
                    return;
                }
                setCalendarFilesByDay({});
                setCalendarItemsByDay({});
                calendarFilesSelection = currentCalendarSelection();
                dayWindowGeneration_.next();
                dayWindowDays_.clear();
                dayWindowLoading_ = false;
                reloadDayStats();
                refreshLibraryStats();
                setIndexing(false);
            });
        });
}

void AppState::autoRefreshCalendarIndex()
{
    if (backgroundIndexing_ || indexing_) return;
    const Date now = services_.clock->now();
    // Only when more than the interval has passed (the last start is the distant past at first).
    if (now <= lastCalendarAutoIndex + autoIndexInterval) return;
    std::vector<std::filesystem::path> roots;
    if (auto library = calendarLibrary()) {
        roots.emplace_back(libraryRootText(library->path));
    } else {
        for (const auto& d : config_.destinations)
            if (isAvailable(d)) roots.emplace_back(libraryRootText(d.path));
    }
    if (roots.empty()) return;
    lastCalendarAutoIndex = now;
    autoIndex(roots);
}

// ---- Calendar --------------------------------------------------------------------------------

void AppState::loadCalendar()
{
    assertGuiThread();
    if (previewMode) return;
    reloadEventsFromDatabase(false);
    reloadDayStats();
    const CalendarFilesSelection current = currentCalendarSelection();
    if (calendarFilesSelection != current) {
        setCalendarFilesByDay({});
        setCalendarItemsByDay({});
        calendarFilesSelection = current;
        // A read still running for the other selection is dropped.
        dayWindowGeneration_.next();
        dayWindowDays_.clear();
        dayWindowLoading_ = false;
    }
    autoRefreshCalendarIndex();
}

void AppState::reloadDayStats()
{
    assertGuiThread();
    // A preview shows its seeded days whatever the index holds.
    if (previewMode) return;
    if (!database_) {
        setDayStats({});
        return;
    }
    std::vector<DayStat> rows;
    try {
        if (auto library = calendarLibrary()) rows = database_->dayIndex(libraryRootText(library->path));
        else rows = database_->dayIndexAllLibraries();
    } catch (const std::exception&) {
        rows.clear();
    }
    std::map<Date, DayStat> stats;
    for (const auto& row : rows) stats[row.day] = row;
    setDayStats(std::move(stats));
}

namespace {

const std::string dayReadFailurePrefix = "Can\u2019t read the day\u2019s media: ";

std::string dayReadFailure(const std::string& what)
{
    return dayReadFailurePrefix + (what.empty() ? std::string("unknown error") : what);
}

} // namespace

std::optional<std::vector<std::filesystem::path>> AppState::readDayFiles(Date day)
{
    ++calendarDayReads_;
    if (!database_) return std::vector<std::filesystem::path>{};
    try {
        return database_->files(day, calendarRoots());
    } catch (const std::exception& e) {
        setCalendarError(dayReadFailure(e.what()));
        return std::nullopt;
    }
}

void AppState::loadDayWindow(Date around)
{
    assertGuiThread();
    if (previewMode || !database_) return;
    const Date target = dates::startOfLocalDay(around);
    const std::vector<Date> days = mediaDaysSorted();
    std::size_t i = 0;
    while (i < days.size() && dates::startOfLocalDay(days[i]) != target) ++i;
    if (i == days.size()) return;
    const std::size_t lo = i >= 2 ? i - 2 : 0;
    const std::size_t hi = std::min(i + 2, days.size() - 1);
    dayWindowDays_.assign(days.begin() + static_cast<std::ptrdiff_t>(lo), days.begin() + static_cast<std::ptrdiff_t>(hi) + 1);

    // Days outside the window go at once; the missing ones are read in the background.
    std::vector<Date> missing;
    for (const Date& day : dayWindowDays_)
        if (!calendarItemsByDay_.count(day)) missing.push_back(day);
    auto files = calendarFilesByDay_;
    auto items = calendarItemsByDay_;
    bool changed = false;
    for (auto it = items.begin(); it != items.end();) {
        if (it->first < days[lo] || it->first > days[hi]) {
            files.erase(it->first);
            it = items.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed) {
        setCalendarFilesByDay(std::move(files));
        setCalendarItemsByDay(std::move(items));
    }
    if (missing.empty()) {
        // Nothing to read: an older request still reading is superseded all the same.
        dayWindowGeneration_.next();
        dayWindowLoading_ = false;
        applyLoadedShotCounts();
        return;
    }
    readWindowDays(std::move(missing));
}

void AppState::reloadLoadedWindow()
{
    if (previewMode || !database_) return;
    // The whole window again, with the days a superseded request had not delivered yet.
    std::set<Date> days;
    for (const auto& entry : calendarItemsByDay_) days.insert(entry.first);
    days.insert(dayWindowDays_.begin(), dayWindowDays_.end());
    if (days.empty()) return;
    readWindowDays(std::vector<Date>(days.begin(), days.end()));
}

void AppState::readWindowDays(std::vector<Date> days)
{
    const std::uint64_t generation = dayWindowGeneration_.next();
    dayWindowLoading_ = true;
    calendarDayReads_ += static_cast<int>(days.size());
    QPointer<AppState> self(this);
    jobs_.restart(dayWindowTask_, JobRunner::Pool::low, "calendarDays",
                [self, generation, db = database_.get(), roots = calendarRoots(), days = std::move(days)](std::stop_token stop) {
        std::map<Date, std::vector<std::filesystem::path>> read;
        std::optional<std::string> failure;
        for (const Date& day : days) {
            if (stop.stop_requested()) return;
            try {
                read[day] = db->files(day, roots);
            } catch (const std::exception& e) {
                failure = dayReadFailure(e.what());
                break;
            }
        }
        postTo(self, [self, generation, read = std::move(read), failure = std::move(failure)]() mutable {
            AppState& m = *self;
            if (!m.dayWindowGeneration_.isCurrent(generation)) return;
            m.dayWindowLoading_ = false;
            if (failure) {
                // No day of this request is shown as empty.
                m.setCalendarError(*failure);
                return;
            }
            // A read that works again takes an earlier read failure away.
            if (m.calendarError_ && m.calendarError_->starts_with(dayReadFailurePrefix)) m.setCalendarError(std::nullopt);
            auto files = m.calendarFilesByDay_;
            auto items = m.calendarItemsByDay_;
            for (auto& [day, dayFiles] : read) {
                items[day] = CalendarMediaItem::group(dayFiles);
                files[day] = std::move(dayFiles);
            }
            m.setCalendarFilesByDay(std::move(files));
            m.setCalendarItemsByDay(std::move(items));
            m.applyLoadedShotCounts();
        });
    });
}

void AppState::applyLoadedShotCounts()
{
    for (const auto& [day, dayItems] : calendarItemsByDay_) {
        if (dayItems.empty()) continue;
        auto it = dayStats_.find(day);
        if (it == dayStats_.end()) continue;
        const auto shots = static_cast<std::int64_t>(dayItems.size());
        // Publish only a change: every publish re-lays the heat map.
        if (it->second.shotCount == shots) continue;
        mutateDayStats([&](std::map<Date, DayStat>& stats) {
            DayStat& stat = stats[day];
            stat.shotCount = shots;
        });
    }
}

void AppState::rebuildCalendarItems()
{
    std::map<Date, std::vector<CalendarMediaItem>> items;
    for (const auto& [day, dayFiles] : calendarFilesByDay_) items[day] = CalendarMediaItem::group(dayFiles);
    setCalendarItemsByDay(std::move(items));
}

std::vector<LibraryEvent> AppState::events(Date on) const
{
    std::vector<LibraryEvent> covering;
    for (const auto& event : events_)
        if (event.covers(on)) covering.push_back(event);
    return covering;
}

std::vector<CalendarMediaItem> AppState::calendarItems(Date on) const
{
    // By calendar day, like the window: a zone change after indexing hides no loaded day.
    const Date target = dates::startOfLocalDay(on);
    for (const auto& [day, dayItems] : calendarItemsByDay_)
        if (dates::startOfLocalDay(day) == target) return dayItems;
    return {};
}

} // namespace vesk
