// The calendar workflow: the library choice and selected day, background and explicit index runs
// over the libraries, the day totals and the window of loaded days, and the events added and
// deleted from the calendar screen. A failed change or read never replaces the events with
// something the database does not hold, and a failed day read is never shown as an empty day.
#include "app/model/CalendarModel.h"
#include "core/base/CalendarDay.h"

#include "app/services/Services.h"
#include "core/records/ImportRecords.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/store/ImportDatabase.h"

#include <QThread>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <set>
#include <utility>

namespace vesk {

namespace {

// The calendar starts an automatic walk at most once in this time.
constexpr auto autoIndexInterval = std::chrono::seconds(20);

using ErrorKind = CalendarModel::Error::Kind;

void sortLatestFirst(std::vector<LibraryEvent>& events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const LibraryEvent& a, const LibraryEvent& b) { return a.startDate > b.startDate; });
}

std::map<Date, std::vector<CalendarMediaItem>> grouped(const std::map<Date, std::vector<std::filesystem::path>>& files)
{
    std::map<Date, std::vector<CalendarMediaItem>> items;
    for (const auto& [day, dayFiles] : files) items[day] = CalendarMediaItem::group(dayFiles);
    return items;
}

} // namespace

CalendarModel::CalendarModel(Context& context, Services& services, JobRunner& jobs, QObject* parent)
    : QObject(parent), context_(context), services_(services), jobs_(jobs),
      changes_([this](Changes what) { Q_EMIT changed(what); }), indexWorker_(std::make_shared<IndexWorker>())
{
}

CalendarModel::~CalendarModel()
{
    if (dayWindowTask_) dayWindowTask_->cancel();
    if (reindexTask_) reindexTask_->cancel();
}

// ---- Private setters: store, then mark for the operation's one publication (also when equal) ---

void CalendarModel::setLibraryID(std::optional<Uuid> value)
{
    libraryID_ = std::move(value);
    changes_.mark(Change::library);
}

void CalendarModel::setSelectedDay(std::optional<Date> value)
{
    selectedDay_ = std::move(value);
    changes_.mark(Change::selection);
}

void CalendarModel::setDayStats(std::map<Date, DayStat> value)
{
    dayStats_ = std::move(value);
    changes_.mark(Change::dayStats);
}

void CalendarModel::setLoadedDays(std::map<Date, std::vector<std::filesystem::path>> files,
                                  std::map<Date, std::vector<CalendarMediaItem>> items)
{
    filesByDay_ = std::move(files);
    itemsByDay_ = std::move(items);
    changes_.mark(Change::loadedDays);
}

void CalendarModel::setEvents(std::vector<LibraryEvent> value)
{
    events_ = std::move(value);
    changes_.mark(Change::events);
}

void CalendarModel::setIndexing(bool value)
{
    indexing_ = value;
    changes_.mark(Change::indexing);
}

void CalendarModel::setBackgroundIndexing(bool value)
{
    backgroundIndexing_ = value;
    changes_.mark(Change::indexing);
}

void CalendarModel::setError(std::optional<Error> value)
{
    error_ = std::move(value);
    changes_.mark(Change::error);
}

// ---- Reading the state -----------------------------------------------------------------------

std::string CalendarModel::libraryRootText(const std::string& path)
{
    return IndexedFile::rootKey(path);
}

std::optional<Destination> CalendarModel::library() const
{
    return context_.findLibrary(libraryID_);
}

std::vector<std::string> CalendarModel::roots() const
{
    if (auto chosen = library()) return {libraryRootText(chosen->path)};
    return {};
}

CalendarModel::Selection CalendarModel::currentSelection() const
{
    if (libraryID_) return {Selection::Kind::library, *libraryID_};
    return {Selection::Kind::all, Uuid()};
}

std::vector<Date> CalendarModel::mediaDaysSorted() const
{
    std::vector<Date> days;
    days.reserve(dayStats_.size());
    for (const auto& entry : dayStats_) days.push_back(entry.first);
    return days;
}

std::vector<LibraryEvent> CalendarModel::events(Date on) const
{
    std::vector<LibraryEvent> covering;
    for (const auto& event : events_)
        if (event.covers(on)) covering.push_back(event);
    return covering;
}

std::optional<Date> CalendarModel::indexedCaptureTime(const std::filesystem::path& file) const
{
    const auto it = capturedAt_.find(file);
    if (it == capturedAt_.end()) return std::nullopt;
    return it->second;
}

std::vector<CalendarMediaItem> CalendarModel::items(Date on) const
{
    // By calendar day, like the window: a zone change after indexing hides no loaded day.
    const Date target = dates::startOfLocalDay(on);
    for (const auto& [day, dayItems] : itemsByDay_)
        if (dates::startOfLocalDay(day) == target) return dayItems;
    return {};
}

// ---- Library choice and selection ------------------------------------------------------------

void CalendarModel::chooseLibrary(std::optional<Uuid> id)
{
    auto batch = changes_.batch();
    setLibraryID(std::move(id));
    load();
}

void CalendarModel::forgetMissingLibrary()
{
    auto batch = changes_.batch();
    if (libraryID_ && !library()) setLibraryID(std::nullopt);
}

void CalendarModel::librariesMountedChanged()
{
    auto batch = changes_.batch();
    if (!error_ || (error_->kind != ErrorKind::libraryNotMounted && error_->kind != ErrorKind::noLibraryMounted)) return;
    bool mounted = false;
    if (auto chosen = library()) {
        mounted = context_.isAvailable(*chosen);
    } else {
        for (const auto& d : context_.libraries()) mounted = mounted || context_.isAvailable(d);
    }
    if (mounted) setError(std::nullopt);
}

void CalendarModel::selectDay(std::optional<Date> day)
{
    auto batch = changes_.batch();
    if (day) day = dates::startOfLocalDay(*day);
    if (day == selectedDay_) return;
    setSelectedDay(day);
    loadSelectedDay();
}

void CalendarModel::loadSelectedDay()
{
    if (selectedDay_) loadDayWindow(*selectedDay_);
}

// ---- Index runs ------------------------------------------------------------------------------

void CalendarModel::autoIndex(const std::vector<std::filesystem::path>& roots)
{
    assert(QThread::currentThread() == thread());
    auto batch = changes_.batch();
    // A preview's sample libraries are never walked: their empty index would replace the seeded days.
    ImportDatabase* db = context_.database();
    if (context_.previewMode() || !db || roots.empty()) return;
    std::vector<std::pair<IndexWorker::Library, std::int64_t>> requests;
    for (const auto& root : roots) {
        std::filesystem::path url = libraryRootText(root.string());
        // Only a mounted library is walked: the empty mount folder of an unplugged drive would
        // walk as complete and replace the library's stored index.
        const auto library = mountedLibraryAt(url);
        if (!library) continue;
        requests.emplace_back(walkOf(*library), indexWorker_->request(url));
    }
    if (requests.empty()) return;
    ++backgroundRuns_;
    setBackgroundIndexing(true);
    // Writes are counted from the request on: a run whose roots another run's walk wrote for it
    // still reloads what it shows.
    const std::int64_t writesBefore = indexWorker_->writesDone();
    CalendarModel* self = this;
    jobs_.start(JobRunner::Pool::low, "index.background",
                [self, worker = indexWorker_, db, requests = std::move(requests), writesBefore](std::stop_token stop) {
                    // A root that cannot be walked in full keeps its stored index; its failure
                    // is told all the same (Home names a library whose walk failed).
                    bool failed = false;
                    for (const auto& [library, ticket] : requests) {
                        if (stop.stop_requested()) break;
                        failed = worker->indexRoot(*db, library, ticket, stop).has_value() || failed;
                    }
                    const bool wrote = worker->writesDone() != writesBefore;
                    postTo(self, [self, wrote, failed] { self->backgroundRunEnded(wrote, failed); });
                });
}

std::optional<Destination> CalendarModel::mountedLibraryAt(const std::filesystem::path& root) const
{
    for (const auto& d : context_.libraries())
        if (std::filesystem::path(libraryRootText(d.path)) == root && context_.isAvailable(d)) return d;
    return std::nullopt;
}

IndexWorker::Library CalendarModel::walkOf(const Destination& library) const
{
    // Each library under its own layout: one left behind by a layout change lies in its old one.
    return {libraryRootText(library.path), context_.layoutReader(library), context_.mountCheck(library)};
}

void CalendarModel::backgroundRunEnded(bool indexChanged, bool walkFailed)
{
    auto batch = changes_.batch();
    if (backgroundRuns_ > 0) --backgroundRuns_;
    if (backgroundRuns_ == 0) setBackgroundIndexing(false);
    // Nothing was written: totals and loaded days stand as they are, but a failed walk is news
    // to what waits for the library's index.
    if (!indexChanged) {
        if (walkFailed) changes_.after([this] { Q_EMIT indexWalkFailed(); });
        return;
    }
    changes_.after([this] { Q_EMIT indexWritten(); });
    reloadDayStats();
    reloadLoadedWindow();
}

void CalendarModel::reindex()
{
    assert(QThread::currentThread() == thread());
    auto batch = changes_.batch();
    if (context_.previewMode() || indexing_) return;
    ImportDatabase* db = context_.database();
    if (!db) {
        setError(Error{ErrorKind::refreshWithoutDatabase, {}});
        return;
    }
    std::vector<Destination> walked;
    if (auto chosen = library()) {
        if (!context_.isAvailable(*chosen)) {
            setError(Error{ErrorKind::libraryNotMounted, {}});
            return;
        }
        walked.push_back(*chosen);
    } else {
        for (const auto& d : context_.libraries())
            if (context_.isAvailable(d)) walked.push_back(d);
        if (walked.empty()) {
            setError(Error{ErrorKind::noLibraryMounted, {}});
            return;
        }
    }
    std::vector<std::pair<IndexWorker::Library, std::int64_t>> requests;
    for (const auto& d : walked) {
        IndexWorker::Library walk = walkOf(d);
        // The user asking: every file is looked at, as an edit in place leaves its folder's time.
        const std::int64_t ticket = indexWorker_->request(walk.root, true);
        requests.emplace_back(std::move(walk), ticket);
    }
    setIndexing(true);
    setError(std::nullopt);
    CalendarModel* self = this;
    reindexTask_ = jobs_.start(JobRunner::Pool::user, "index.explicit",
                               [self, worker = indexWorker_, db, requests = std::move(requests)](std::stop_token stop) {
        // The first failure ends the run; roots already done keep their new index.
        std::optional<std::string> failure;
        for (const auto& [library, ticket] : requests) {
            failure = worker->indexRoot(*db, library, ticket, stop);
            if (failure) break;
        }
        postTo(self, [self, failure] { self->explicitRunEnded(failure); });
    });
}

void CalendarModel::explicitRunEnded(const std::optional<std::string>& failure)
{
    auto batch = changes_.batch();
    if (failure) {
        changes_.after([this] { Q_EMIT indexWalkFailed(); });
        setError(Error{ErrorKind::indexRunFailed, *failure});
        setIndexing(false);
        return;
    }
    if (context_.previewMode()) {
        setIndexing(false);
        return;
    }
    dropLoadedDays();
    loadedSelection_ = currentSelection();
    reloadDayStats();
    changes_.after([this] { Q_EMIT indexWritten(); });
    setIndexing(false);
    // The selected day shows what the new index holds.
    loadSelectedDay();
}

void CalendarModel::autoRefreshIndex()
{
    if (backgroundIndexing_ || indexing_) return;
    const Date now = services_.clock->now();
    // Only when more than the interval has passed (the last start is the distant past at first).
    if (now <= lastAutoIndex_ + autoIndexInterval) return;
    std::vector<std::filesystem::path> walkRoots;
    if (auto chosen = library()) {
        // An offline library's stored index is shown as it is.
        if (context_.isAvailable(*chosen)) walkRoots.emplace_back(libraryRootText(chosen->path));
    } else {
        for (const auto& d : context_.libraries())
            if (context_.isAvailable(d)) walkRoots.emplace_back(libraryRootText(d.path));
    }
    if (walkRoots.empty()) return;
    lastAutoIndex_ = now;
    autoIndex(walkRoots);
}

// ---- Day totals and the loaded window --------------------------------------------------------

void CalendarModel::load()
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    if (context_.previewMode()) return;
    reloadEvents(false);
    reloadDayStats();
    const Selection current = currentSelection();
    if (loadedSelection_ != current) {
        dropLoadedDays();
        loadedSelection_ = current;
    }
    loadSelectedDay();
    autoRefreshIndex();
}

void CalendarModel::dropLoadedDays()
{
    setLoadedDays({}, {});
    capturedAt_.clear();
    // A read still running for the dropped window applies nothing.
    dayWindowGeneration_.next();
    dayWindowDays_.clear();
    dayWindowLoading_ = false;
}

void CalendarModel::reloadDayStats()
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    // A preview shows its seeded days whatever the index holds.
    if (context_.previewMode()) return;
    ImportDatabase* db = context_.database();
    if (!db) {
        setDayStats({});
        return;
    }
    std::vector<DayStat> rows;
    try {
        if (auto chosen = library()) rows = db->dayIndex(libraryRootText(chosen->path));
        else rows = db->dayIndexAllLibraries();
    } catch (const std::exception&) {
        rows.clear();
    }
    // The index holds calendar days; the calendar keys them by their local start.
    std::map<Date, DayStat> stats;
    for (auto row : rows) {
        row.day = dates::localStartOfCalendarDay(row.day);
        stats[row.day] = row;
    }
    setDayStats(std::move(stats));
}

std::optional<std::vector<std::filesystem::path>> CalendarModel::readDayFiles(Date day)
{
    auto batch = changes_.batch();
    ++dayReads_;
    ImportDatabase* db = context_.database();
    if (!db) return std::vector<std::filesystem::path>{};
    try {
        return db->files(dates::calendarDayOf(day), roots());
    } catch (const std::exception& e) {
        setError(Error{ErrorKind::dayNotRead, e.what()});
        return std::nullopt;
    }
}

void CalendarModel::loadDayWindow(Date around)
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    if (context_.previewMode() || !context_.database()) return;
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
        if (!itemsByDay_.count(day)) missing.push_back(day);
    auto files = filesByDay_;
    auto items = itemsByDay_;
    bool dropped = false;
    for (auto it = items.begin(); it != items.end();) {
        if (it->first < days[lo] || it->first > days[hi]) {
            if (const auto dayFiles = files.find(it->first); dayFiles != files.end())
                for (const auto& file : dayFiles->second) capturedAt_.erase(file);
            files.erase(it->first);
            it = items.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    if (dropped) setLoadedDays(std::move(files), std::move(items));
    if (missing.empty()) {
        // Nothing to read: an older request still reading is superseded all the same.
        dayWindowGeneration_.next();
        dayWindowLoading_ = false;
        return;
    }
    readWindowDays(std::move(missing));
}

void CalendarModel::reloadLoadedWindow()
{
    if (context_.previewMode() || !context_.database()) return;
    // The whole window again, with the days a superseded request had not delivered yet.
    std::set<Date> days;
    for (const auto& entry : itemsByDay_) days.insert(entry.first);
    days.insert(dayWindowDays_.begin(), dayWindowDays_.end());
    if (days.empty()) return;
    readWindowDays(std::vector<Date>(days.begin(), days.end()));
}

void CalendarModel::readWindowDays(std::vector<Date> days)
{
    const std::uint64_t generation = dayWindowGeneration_.next();
    dayWindowLoading_ = true;
    dayReads_ += static_cast<int>(days.size());
    CalendarModel* self = this;
    jobs_.restart(dayWindowTask_, JobRunner::Pool::low, "calendarDays",
                  [self, generation, db = context_.database(), roots = roots(), days = std::move(days)](std::stop_token stop) {
        std::map<Date, std::vector<ImportDatabase::DayFile>> read;
        std::optional<std::string> failure;
        for (const Date& day : days) {
            if (stop.stop_requested()) return;
            try {
                read[day] = db->dayFiles(dates::calendarDayOf(day), roots);
            } catch (const std::exception& e) {
                failure = e.what();
                break;
            }
        }
        postTo(self, [self, generation, read = std::move(read), failure = std::move(failure)]() mutable {
            CalendarModel& m = *self;
            if (!m.dayWindowGeneration_.isCurrent(generation)) return;
            auto batch = m.changes_.batch();
            m.dayWindowLoading_ = false;
            if (failure) {
                // No day of this request is shown as empty.
                m.setError(Error{ErrorKind::dayNotRead, *failure});
                return;
            }
            // A read that works again takes an earlier read failure away.
            if (m.error_ && m.error_->kind == ErrorKind::dayNotRead) m.setError(std::nullopt);
            auto files = m.filesByDay_;
            auto items = m.itemsByDay_;
            for (auto& [day, dayFiles] : read) {
                std::vector<std::filesystem::path> urls;
                urls.reserve(dayFiles.size());
                for (auto& f : dayFiles) {
                    if (f.captured) m.capturedAt_[f.url] = *f.captured;
                    urls.push_back(std::move(f.url));
                }
                items[day] = CalendarMediaItem::group(urls);
                files[day] = std::move(urls);
            }
            m.setLoadedDays(std::move(files), std::move(items));
        });
    });
}

// ---- Events ----------------------------------------------------------------------------------

void CalendarModel::reloadEvents(bool keepOnFailure)
{
    auto batch = changes_.batch();
    ImportDatabase* db = context_.database();
    if (!db) {
        eventsKnown_ = false;
        if (!keepOnFailure) setEvents({});
        return;
    }
    try {
        setEvents(db->events());
        eventsKnown_ = true;
        if (error_) setError(std::nullopt);
    } catch (const std::exception& e) {
        // The previous list stays; sidecars keep their own events until a read succeeds.
        eventsKnown_ = false;
        context_.diagnostics().log("ERR events_read_failed · " + context_.forLog(e));
    }
}

std::optional<CalendarModel::Error> CalendarModel::addEvent(const std::string& name, Date start, Date end, const std::string& colorHex)
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    const Date first = dates::calendarDayOf(start);
    const Date last = std::max(first, dates::calendarDayOf(end));
    if (context_.previewMode()) {
        // Sample data never reaches a database; negative ids cannot meet a stored one.
        std::int64_t id = -1;
        for (const auto& e : events_) id = std::min(id, e.id - 1);
        auto list = events_;
        list.push_back(LibraryEvent{id, name, first, last, colorHex});
        sortLatestFirst(list);
        setEvents(std::move(list));
        return std::nullopt;
    }
    ImportDatabase* db = context_.database();
    if (!db) return Error{ErrorKind::eventsWithoutDatabase, {}};
    try {
        db->addEvent(name, first, last, colorHex);
    } catch (const std::exception& e) {
        context_.diagnostics().log("ERR event_insert_failed · " + context_.forLog(e));
        return Error{ErrorKind::eventNotSaved, e.what()};
    }
    publishChangedEvents();
    return std::nullopt;
}

void CalendarModel::deleteEvent(std::int64_t id)
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    if (context_.previewMode()) {
        auto list = events_;
        std::erase_if(list, [id](const LibraryEvent& e) { return e.id == id; });
        setEvents(std::move(list));
        return;
    }
    ImportDatabase* db = context_.database();
    if (!db) {
        setError(Error{ErrorKind::eventsWithoutDatabase, {}});
        return;
    }
    try {
        db->deleteEvent(id);
    } catch (const std::exception& e) {
        context_.diagnostics().log("ERR event_delete_failed · " + context_.forLog(e));
        setError(Error{ErrorKind::eventNotDeleted, e.what()});
        return;
    }
    publishChangedEvents();
}

void CalendarModel::publishChangedEvents()
{
    try {
        auto list = context_.database()->events();
        setEvents(std::move(list));
        eventsKnown_ = true;
    } catch (const std::exception& e) {
        // The previous list stays and no sidecar is rewritten from a list the database may not hold.
        context_.diagnostics().log("ERR events_read_failed · " + context_.forLog(e));
        setError(Error{ErrorKind::eventsNotRead, e.what()});
        return;
    }
    if (error_) setError(std::nullopt);
    changes_.after([this] { Q_EMIT eventsStored(); });
}

// ---- Seeding ---------------------------------------------------------------------------------

void CalendarModel::seedDayStats(std::map<Date, DayStat> stats) { setDayStats(std::move(stats)); }

void CalendarModel::seedLoadedDays(std::map<Date, std::vector<std::filesystem::path>> files)
{
    auto batch = changes_.batch();
    auto items = grouped(files);
    setLoadedDays(std::move(files), std::move(items));
}

void CalendarModel::seedEvents(std::vector<LibraryEvent> events) { setEvents(std::move(events)); }

void CalendarModel::seedLastAutoIndex(Date at) { lastAutoIndex_ = at; }

} // namespace vesk
