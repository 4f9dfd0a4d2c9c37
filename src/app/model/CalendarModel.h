#pragma once
// The calendar's model: the library it shows (none: all of them), the selected day, the day totals
// of the index, the window of loaded days (their files and media items), the events, the index runs
// (explicit and background) and the calendar's own error. Fields change only through the operations
// below; each operation, and each completion a job posts back, publishes what it changed with one
// changed(flags), and what happened with the event signals.
// Day reads run on the low pool (the newest request wins); walks and writes run through the
// IndexWorker, which keeps one root from being walked by two runs at once.
#include "app/model/ChangePublisher.h"
#include "app/model/DatabaseContext.h"
#include "app/model/IndexWorker.h"
#include "app/model/JobRunner.h"
#include "app/model/LibraryContext.h"
#include "core/base/Date.h"
#include "core/base/Uuid.h"
#include "core/media/CalendarMediaItem.h"
#include "core/records/Destination.h"
#include "core/records/ImportRecords.h"
#include "core/records/PathTemplate.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

class Services;

class CalendarModel final : public QObject {
    Q_OBJECT

public:
    // What the calendar needs from the rest of the application: what every library workflow reads
    // and the database, given by the root model.
    class Context : public LibraryContext, public DatabaseContext {
    public:
        using LibraryContext::previewMode; // one answer for both
        // For a walk's own thread: the layout the library's files lie in (its recorded one, else
        // the configuration's), read when called; and whether its folder is still that mounted
        // library, judged from the mount table read afresh.
        virtual std::function<PathTemplate()> layoutReader(const Destination& library) const = 0;
        virtual std::function<bool()> mountCheck(const Destination& library) const = 0;
    };

    // What changed with one changed() signal.
    enum class Change {
        library = 0x01,    // the chosen library
        selection = 0x02,  // the selected day
        dayStats = 0x04,
        loadedDays = 0x08, // files and items of the loaded window
        events = 0x10,
        indexing = 0x20,   // explicit or background index runs
        error = 0x40,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // Why an operation failed: what failed, and the system's own text of why (empty for a
    // refusal). The calendar screen says it in words.
    struct Error {
        enum class Kind {
            eventsWithoutDatabase,  // an event change while the import database is not open
            refreshWithoutDatabase, // a re-index while it is not open
            libraryNotMounted,      // the chosen library
            noLibraryMounted,
            eventNotSaved,
            eventNotDeleted,
            eventsNotRead,
            dayNotRead,
            indexRunFailed, // detail: the run's own account
        };
        Kind kind;
        std::string detail;
        friend bool operator==(const Error&, const Error&) = default;
    };

    CalendarModel(Context& context, Services& services, JobRunner& jobs, QObject* parent = nullptr);
    ~CalendarModel() override;

    // ---- State --------------------------------------------------------------------------------
    // The library the calendar shows; none: every library.
    const std::optional<Uuid>& libraryID() const { return libraryID_; }
    // The selected day (local start of day); none without a selection. Kept while the calendar
    // screen is left and entered again.
    const std::optional<Date>& selectedDay() const { return selectedDay_; }
    const std::map<Date, DayStat>& dayStats() const { return dayStats_; }
    const std::map<Date, std::vector<std::filesystem::path>>& filesByDay() const { return filesByDay_; }
    const std::map<Date, std::vector<CalendarMediaItem>>& itemsByDay() const { return itemsByDay_; }
    const std::vector<LibraryEvent>& events() const { return events_; }
    // The events whose span covers the date's day.
    std::vector<LibraryEvent> events(Date on) const;
    // The loaded items of the date's calendar day.
    std::vector<CalendarMediaItem> items(Date on) const;
    // A loaded file's capture time as the index stores it; none when the index has none for it.
    // Tiles show it while the file's drive is unplugged.
    std::optional<Date> indexedCaptureTime(const std::filesystem::path& file) const;
    // The days with media, oldest first.
    std::vector<Date> mediaDaysSorted() const;
    // An explicit re-index runs.
    bool indexing() const { return indexing_; }
    // A background index run is under way.
    bool backgroundIndexing() const { return backgroundIndexing_; }
    // Why the last event change, event read, day read or re-index failed; cleared when a
    // re-index starts or the events load.
    const std::optional<Error>& error() const { return error_; }
    // The events reflect the database (false: none open or the last read failed), so sidecars
    // may be written from them.
    bool eventsKnown() const { return eventsKnown_; }
    // True while the window's newest day reads run.
    bool dayWindowLoading() const { return dayWindowLoading_; }

    // ---- Operations ---------------------------------------------------------------------------
    // Shows one library (none: all). Reloads like entering the calendar, and the selected day's
    // window for the new choice.
    void chooseLibrary(std::optional<Uuid> id);
    // Drops the chosen library when it is no longer configured.
    void forgetMissingLibrary();
    // Drops a refusal for want of a mounted library once the libraries it asked for are mounted.
    void librariesMountedChanged();
    // Selects a day (none clears the selection); a new day loads its window.
    void selectDay(std::optional<Date> day);
    // Reloads events and day totals, drops the loaded days when the library choice changed, loads
    // the selected day's window and may start a background index (at most once per 20 seconds).
    void load();
    void reloadDayStats();
    // Loads the day holding the date and up to two days with media on either side.
    void loadDayWindow(Date around);
    // Reads the events from the database; a failed read keeps the list when keepOnFailure.
    void reloadEvents(bool keepOnFailure);
    // Stores an event over the local days of start to end (end moved up to start when before
    // it) and reloads the list. Why it could not be stored, if so; the events are then untouched.
    // In preview mode only the in-memory list changes (new ids negative).
    std::optional<Error> addEvent(const std::string& name, Date start, Date end, const std::string& colorHex);
    // Deletes the event and reloads the list; a failure shows in error().
    void deleteEvent(std::int64_t id);
    // Starts the explicit re-index of the chosen library, or of every mounted library; refuses
    // with the error when none is mounted. Ignored while an explicit re-index runs.
    void reindex();
    // Starts a background index of these library roots (not in preview mode); only the ones that
    // are configured libraries, mounted now, are walked.
    void autoIndex(const std::vector<std::filesystem::path>& roots);
    // The day's files read now on the calling thread, or none when the database cannot be read
    // (error() then says why).
    std::optional<std::vector<std::filesystem::path>> readDayFiles(Date day);

    // The root key of a library's index rows: its folder path without a trailing slash.
    static std::string libraryRootText(const std::string& path);

    // ---- Demo data and screen tests -----------------------------------------------------------
    void seedDayStats(std::map<Date, DayStat> stats);
    // Loaded days with their files; the items are grouped from them.
    void seedLoadedDays(std::map<Date, std::vector<std::filesystem::path>> files);
    void seedEvents(std::vector<LibraryEvent> events);
    // When the last automatic index started (it starts again only 20 seconds later).
    void seedLastAutoIndex(Date at);

    // Test seams: the walks of every index run (tests replace its walk and write), and the day
    // file lists read from the database by the calendar and the viewer.
    IndexWorker& indexWorker() { return *indexWorker_; }
    int dayReads() const { return dayReads_; }

Q_SIGNALS:
    void changed(vesk::CalendarModel::Changes what);
    // An index run wrote to the index: totals derived from it are stale.
    void indexWritten();
    // A walk failed and wrote nothing (lastFailure names why).
    void indexWalkFailed();
    // An event change reached the database and the list was read back.
    void eventsStored();

private:
    // Which library choice the loaded day window belongs to.
    struct Selection {
        enum class Kind { unloaded, all, library };
        Kind kind = Kind::unloaded;
        Uuid library; // for Kind::library
        friend bool operator==(const Selection&, const Selection&) = default;
    };

    void setLibraryID(std::optional<Uuid> value);
    void setSelectedDay(std::optional<Date> value);
    void setDayStats(std::map<Date, DayStat> value);
    void setLoadedDays(std::map<Date, std::vector<std::filesystem::path>> files,
                       std::map<Date, std::vector<CalendarMediaItem>> items);
    void setEvents(std::vector<LibraryEvent> value);
    void setIndexing(bool value);
    void setBackgroundIndexing(bool value);
    void setError(std::optional<Error> value);

    std::optional<Destination> library() const;
    std::vector<std::string> roots() const;
    Selection currentSelection() const;
    // Empties the loaded window and drops the reads still running for it.
    void dropLoadedDays();
    void loadSelectedDay();
    // Reads the days on the low pool and puts them into the loaded window; only the newest
    // request applies, and a failed read shows the error and loads none of its days.
    void readWindowDays(std::vector<Date> days);
    void autoRefreshIndex();
    void reloadLoadedWindow();
    void backgroundRunEnded(bool indexChanged, bool walkFailed);
    // The configured library at this root (as libraryRootText writes it), when it is mounted.
    std::optional<Destination> mountedLibraryAt(const std::filesystem::path& root) const;
    // What the index worker needs to walk the library on its own thread.
    IndexWorker::Library walkOf(const Destination& library) const;
    void explicitRunEnded(const std::optional<std::string>& failure);
    // After an event change: publishes the database's list, or keeps the previous list and sets
    // the error when the read fails.
    void publishChangedEvents();

    Context& context_;
    Services& services_;
    JobRunner& jobs_;
    // One changed() per operation and per completion posted back.
    ChangePublisher<Changes> changes_;

    std::optional<Uuid> libraryID_;
    std::optional<Date> selectedDay_;
    std::map<Date, DayStat> dayStats_;
    std::map<Date, std::vector<std::filesystem::path>> filesByDay_;
    std::map<Date, std::vector<CalendarMediaItem>> itemsByDay_;
    std::map<std::filesystem::path, Date> capturedAt_; // of the loaded days' files, as indexed
    std::vector<LibraryEvent> events_;
    bool indexing_ = false;
    bool backgroundIndexing_ = false;
    std::optional<Error> error_;
    bool eventsKnown_ = false;

    Selection loadedSelection_;
    Date lastAutoIndex_ = Date::min();
    Generation dayWindowGeneration_;
    std::vector<Date> dayWindowDays_; // the days of the window last asked for
    bool dayWindowLoading_ = false;
    JobHandle dayWindowTask_;
    std::shared_ptr<IndexWorker> indexWorker_;
    int backgroundRuns_ = 0; // background runs started and not yet ended
    int dayReads_ = 0;
    JobHandle reindexTask_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CalendarModel::Changes)

} // namespace vesk
