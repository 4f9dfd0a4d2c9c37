// Calendar events changed from the calendar screen: adding and deleting, with the list reloaded
// from the database and carried into every library's sidecar. A failed change or read never
// replaces the list or the sidecars with something the database does not hold.
#include "app/model/AppState.h"

#include "core/store/ImportDatabase.h"

#include <algorithm>

namespace vesk {

namespace {

const char* const noDatabase = "Events can\u2019t be saved: the import database is not open.";

void sortLatestFirst(std::vector<LibraryEvent>& events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const LibraryEvent& a, const LibraryEvent& b) { return a.startDate > b.startDate; });
}

} // namespace

void AppState::setCalendarError(std::optional<std::string> value)
{
    assertGuiThread();
    calendarError_ = std::move(value);
    Q_EMIT calendarErrorChanged();
}

std::optional<std::string> AppState::addEvent(const std::string& name, Date start, Date end, const std::string& colorHex)
{
    assertGuiThread();
    const Date first = dates::startOfLocalDay(start);
    const Date last = std::max(first, dates::startOfLocalDay(end));
    if (previewMode) {
        // Sample data never reaches a database; negative ids cannot meet a stored one.
        std::int64_t id = -1;
        for (const auto& e : events_) id = std::min(id, e.id - 1);
        auto list = events_;
        list.push_back(LibraryEvent{id, name, first, last, colorHex});
        sortLatestFirst(list);
        setEvents(std::move(list));
        return std::nullopt;
    }
    if (!database_) return std::string(noDatabase);
    try {
        database_->addEvent(name, first, last, colorHex);
    } catch (const std::exception& e) {
        diagnostics_->log("ERR event_insert_failed · " + forLog(e));
        return std::string("Could not save the event: ") + e.what();
    }
    publishChangedEvents();
    return std::nullopt;
}

void AppState::deleteEvent(std::int64_t id)
{
    assertGuiThread();
    if (previewMode) {
        auto list = events_;
        std::erase_if(list, [id](const LibraryEvent& e) { return e.id == id; });
        setEvents(std::move(list));
        return;
    }
    if (!database_) {
        setCalendarError(std::string(noDatabase));
        return;
    }
    try {
        database_->deleteEvent(id);
    } catch (const std::exception& e) {
        diagnostics_->log("ERR event_delete_failed · " + forLog(e));
        setCalendarError(std::string("Could not delete the event: ") + e.what());
        return;
    }
    publishChangedEvents();
}

void AppState::publishChangedEvents()
{
    try {
        auto list = database_->events();
        setEvents(std::move(list));
        eventsKnown_ = true;
    } catch (const std::exception& e) {
        // The previous list stays and no sidecar is rewritten from a list the database may not hold.
        diagnostics_->log("ERR events_read_failed · " + forLog(e));
        setCalendarError(std::string("Could not read the events: ") + e.what());
        return;
    }
    if (calendarError_) setCalendarError(std::nullopt);
    writeSidecars();
}

} // namespace vesk
