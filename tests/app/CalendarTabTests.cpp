// The calendar screen over a real import database with two libraries: the day panel's texts and
// hints, the library menu, when it loads, tagging and deleting events (heat map, database and both
// sidecars), a failed insert, a database that cannot be opened, the preview's sample events, and a
// day without a midnight.
#include "ModelFixture.h"

#include "app/design/Scheme.h"
#include "app/design/TokenLabel.h"
#include "app/model/IndexWorker.h"
#include "app/model/PreviewSeeder.h"
#include "app/screens/calendar/AddEventSheet.h"
#include "app/screens/calendar/CalendarTab.h"
#include "app/screens/calendar/DayMediaGrid.h"
#include "app/screens/calendar/Heatmap.h"
#include "app/shell/ScreenFactory.h"
#include "core/base/CalendarDay.h"
#include "core/store/ImportDatabase.h"
#include "core/store/LibrarySidecar.h"
#include "core/store/Sqlite.h"

#include <QAbstractButton>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Turns a calendar date into the start of that local day. The optional is dereferenced unchecked,
// so only dates that exist may be passed.
Date day(int y, int m, int d) { return *dates::localStartOfDay(y, m, d); }

// Sets an environment variable for one scope. The destructor restores the earlier value, or unsets
// the variable if it had none, so TZ or the preview flag does not leak into later tests.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(std::string n, const std::string& value) : name(std::move(n))
    {
        // The value is copied into a string before setenv runs, because setenv may invalidate the
        // pointer that getenv returned.
        if (const char* v = std::getenv(name.c_str())) old = v;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

// Per day the file names stored in a library's index; the day's stat counts them.
void storeIndex(ImportDatabase& db, const std::string& root, const std::map<Date, std::vector<std::string>>& days,
                const std::map<Date, std::int64_t>& statsOnly = {})
{
    // Every file gets 1000 bytes, so a day's stat is the file count and 1000 times it. For
    // example, three names give a count of 3 and 3000 bytes. A statsOnly day gets a stat with no
    // files and 5,000,000 bytes.
    std::vector<IndexedFile> files;
    std::vector<DayStat> stats;
    for (const auto& [d, names] : days) {
        for (const auto& name : names) files.push_back(IndexedFile{root, name, d, 1000, std::nullopt, std::nullopt});
        stats.emplace_back(d, std::int64_t(names.size()), 1000 * std::int64_t(names.size()));
    }
    for (const auto& [d, count] : statsOnly) stats.emplace_back(d, count, 5000000);
    // Replaces this root's index with the built files and stats in one call.
    db.replaceIndex(root, files, {}, stats);
}

// Writes a grab of the screen beside the screenshots, to look at.
void saveGrab(QWidget& tab, const std::string& name)
{
    // Gives the tab a fixed size and shows it, and processEvents lets layout and painting run
    // before the grab.
    tab.resize(1000, 700);
    tab.show();
    QCoreApplication::processEvents();
    // Screenshots go into build/screenshots two folders above the fixtures folder, which is
    // created if it is missing.
    const fs::path out = fs::path(VESK_FIXTURES_DIR).parent_path().parent_path() / "build" / "screenshots";
    fs::create_directories(out);
    tab.grab().save(QString::fromStdString((out / name).string()));
}

// Grabs of the screen in both themes at its size in the smallest window, beside the screenshots.
void grabAt980x640(QWidget& tab, const std::string& name)
{
    const fs::path out = fs::path(VESK_FIXTURES_DIR).parent_path().parent_path() / "build" / "screenshots";
    fs::create_directories(out);
    // Saves one image per scheme, suffixed -dusk for dark and -shore for light. The tab's current
    // size is used as it is, so the caller sets the size first.
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        applyScheme(&tab, scheme);
        QCoreApplication::processEvents();
        tab.grab().save(QString::fromStdString(
            (out / (name + (scheme == ColorScheme::dark ? "-dusk" : "-shore") + "-980x640.png")).string()));
    }
}

// No tile loads anything: the screen's tests are about the screen.
DayMediaGrid* quietGrid(AppState& model) { return new DayMediaGrid(model, DayMediaGrid::Loaders{}); }

// Sets a manual clock to 15:00 on 20 June 2025. This makes 2025 the opening year and 20 June the
// "today" the add-event sheet uses when no day is selected.
struct Calendar {
    FakeServices fakes;
    ManualClock clock{*dates::localDateTime(2025, 6, 20, 15)};
    std::unique_ptr<AppState> model;
    fs::path first = makeFolder("lib-a");
    fs::path second = makeFolder("lib-b");

    Calendar()
    {
        // The clock is installed before makeModel, so the model is built with it.
        fakes.services->clock = &clock;
        model = fakes.makeModel();
        fakes.folderChooser->answers = {{QString::fromStdString(first.string())},
                                        {QString::fromStdString(second.string())}};
        EXPECT_TRUE(model->registry().addLibrary());
        EXPECT_TRUE(model->registry().addLibrary());
        model->registry().waitForSidecarWrites();
        // Each library is walked when it is added (both are empty) before the test stores its index.
        EXPECT_TRUE(waitUntil([&] { return !model->calendar().backgroundIndexing(); }));
        // The index is the test's: no automatic index runs while the clock stands still.
        model->calendar().seedLastAutoIndex(clock.now());
    }
    // Index 0 picks lib-a and any other index picks lib-b. The root is given in the text form from
    // libraryRootText, which storeIndex then uses as the index's root.
    std::string root(int i) const { return CalendarModel::libraryRootText((i == 0 ? first : second).string()); }
    std::vector<std::string> sidecarEventNames(const fs::path& root) const
    {
        std::vector<std::string> names;
        if (auto s = LibrarySidecar::read(root))
            for (const auto& e : s->events) names.push_back(e.name);
        return names;
    }
};

// Returns "<missing>" when no TokenLabel has that object name, so an absent label fails the
// comparison with a readable value.
QString textOf(const QWidget& tab, const char* name)
{
    if (auto* l = tab.findChild<TokenLabel*>(QString::fromLatin1(name))) return l->text();
    return QStringLiteral("<missing>");
}

// isVisibleTo checks visibility relative to the tab, so it works even when the tab itself is never
// shown. A widget that is not found counts as hidden.
bool shown(const QWidget& tab, const char* name)
{
    auto* w = tab.findChild<QWidget*>(QString::fromLatin1(name));
    return w && w->isVisibleTo(&tab);
}

// Lists the names in findChildren order. Each eventRow must contain an eventName label, because
// the result of findChild is used without a null check.
QStringList eventNames(const QWidget& tab)
{
    QStringList names;
    for (auto* row : tab.findChildren<QWidget*>(QStringLiteral("eventRow")))
        names << row->findChild<TokenLabel*>(QStringLiteral("eventName"))->text();
    return names;
}

TEST(CalendarTab, DayPanelCountsLoadedItemsElseTheStatAndHintsOnlyWhenTheIndexHasTheDay)
{
    Calendar f;
    // lib-a gets three files on 14 June and a 10 June stat of 7 items with no files. lib-b gets
    // one file on 14 June.
    storeIndex(*f.model->database(), f.root(0), {{day(2025, 6, 14), {"14/a.jpg", "14/a.arw", "14/b.jpg"}}},
               {{day(2025, 6, 10), 7}});
    storeIndex(*f.model->database(), f.root(1), {{day(2025, 6, 14), {"14/c.mp4"}}});
    CalendarTab tab(*f.model, quietGrid(*f.model));
    tab.appear();
    tab.refresh();
    EXPECT_EQ(tab.year(), 2025);
    EXPECT_EQ(textOf(tab, "noSelectionHint"), "Click a day to see what you captured and tag life events.");
    // The year's 11 comes from the stats: 3 and 1 on 14 June plus the 7 on 10 June.
    EXPECT_EQ(textOf(tab, "yearSummary"), "11 items captured in 2025");

    // Loaded items are counted, not the stat: a JPEG with its RAW is one item, across both libraries.
    tab.selectDay(QDate(2025, 6, 14));
    // Selecting a day starts a background load of its window. The test waits for the load to
    // finish before refreshing.
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    tab.refresh();
    EXPECT_EQ(textOf(tab, "dayTitle"), "Saturday, June 14, 2025");
    // There are three items because a.jpg and a.arw count as one, then b.jpg and c.mp4. Four files
    // at 1000 bytes each show as 4 KB.
    EXPECT_EQ(textOf(tab, "daySummary"), QStringLiteral("3 items \u00B7 4 KB"));
    EXPECT_EQ(tab.grid()->items().size(), 3u);
    EXPECT_TRUE(shown(tab, "dayMediaGrid"));
    EXPECT_FALSE(shown(tab, "refreshHint"));

    // A stat whose files were never indexed: the stat's count and the hint to refresh.
    tab.selectDay(QDate(2025, 6, 10));
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    tab.refresh();
    // No files were loaded, so the count and size come from the stat: 7 items and 5,000,000 bytes
    // shown as 5 MB.
    EXPECT_EQ(textOf(tab, "daySummary"), QStringLiteral("7 items \u00B7 5 MB"));
    EXPECT_TRUE(shown(tab, "refreshHint"));
    EXPECT_FALSE(shown(tab, "dayMediaGrid"));
    saveGrab(tab, "calendar-refresh-hint.png");

    // 11 June has neither files nor a stat, so the panel shows only the empty text.
    tab.selectDay(QDate(2025, 6, 11));
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    tab.refresh();
    EXPECT_EQ(textOf(tab, "daySummary"), "No media captured this day.");
    EXPECT_FALSE(shown(tab, "refreshHint"));
    EXPECT_FALSE(shown(tab, "dayMediaGrid"));

    // Stepping the year clears the selection; there are no bounds.
    tab.stepYear(-1);
    tab.refresh();
    EXPECT_FALSE(tab.selectedDay());
    EXPECT_EQ(textOf(tab, "year"), "2024");
    EXPECT_EQ(textOf(tab, "yearSummary"), "0 items captured in 2024");
    EXPECT_TRUE(shown(tab, "noSelectionHint"));
}

TEST(CalendarTab, NewTotalsAndTheSameFilesChangeThePanelInPlaceAndOtherEventsRebuildOnlyTheRows)
{
    Calendar f;
    storeIndex(*f.model->database(), f.root(0), {{day(2025, 6, 14), {"14/a.jpg", "14/a.arw", "14/b.jpg"}}});
    CalendarTab tab(*f.model, quietGrid(*f.model));
    tab.appear();
    tab.selectDay(QDate(2025, 6, 14));
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    tab.refresh();
    // There are two items because a.jpg with a.arw is one and b.jpg is the second. The three files
    // at 1000 bytes give 3 KB.
    ASSERT_EQ(textOf(tab, "daySummary"), QStringLiteral("2 items \u00B7 3 KB"));
    // The build counters and the title widget's address are kept so later steps can tell an update
    // in place from a rebuild.
    const int builds = tab.panelBuilds();
    const int gridBuilds = tab.grid()->layoutBuilds();
    const auto* title = tab.findChild<TokenLabel*>(QStringLiteral("dayTitle"));

    // An index run read the same files again and found the day larger.
    CalendarModel& calendar = f.model->calendar();
    // Reseeds the same loaded files with a larger stat of 9000 bytes. The size then comes from the
    // stat (9 KB), while the count of 2 still comes from the loaded files.
    calendar.seedLoadedDays(calendar.filesByDay());
    calendar.seedDayStats({{day(2025, 6, 14), DayStat(day(2025, 6, 14), 3, 9000)}});
    tab.refresh();
    EXPECT_EQ(textOf(tab, "daySummary"), QStringLiteral("2 items \u00B7 9 KB"));
    // Same files and a new total: neither the panel nor the grid is rebuilt, and the title is
    // still the same object.
    EXPECT_EQ(tab.panelBuilds(), builds);
    EXPECT_EQ(tab.grid()->layoutBuilds(), gridBuilds);
    EXPECT_EQ(tab.findChild<TokenLabel*>(QStringLiteral("dayTitle")), title);

    // An event on the day: its rows are built again, the rest stays.
    ASSERT_FALSE(calendar.addEvent("Fair", day(2025, 6, 14), day(2025, 6, 14), "#3E63DD"));
    tab.refresh();
    EXPECT_EQ(eventNames(tab), QStringList{"Fair"});
    // The new event rebuilds the panel exactly once. The title object and the grid layout stay as
    // they were.
    EXPECT_EQ(tab.panelBuilds(), builds + 1);
    EXPECT_EQ(tab.findChild<TokenLabel*>(QStringLiteral("dayTitle")), title);
    EXPECT_EQ(tab.grid()->layoutBuilds(), gridBuilds);

    // Another day: the panel is built for it.
    tab.selectDay(QDate(2025, 6, 15));
    ASSERT_TRUE(waitUntil([&] { return !calendar.dayWindowLoading(); }));
    tab.refresh();
    EXPECT_EQ(textOf(tab, "dayTitle"), "Sunday, June 15, 2025");
    // Checked with GT rather than an exact count, because only the fact that a build happened for
    // the new day is fixed.
    EXPECT_GT(tab.panelBuilds(), builds + 1);
    // Waits for the sidecar writes that the added event started, so they do not run on after the
    // test ends.
    f.model->registry().waitForSidecarWrites();
}

TEST(CalendarTab, LoadsOnlyOnEntrySelectionReindexEndAndLibraryChoice)
{
    Calendar f;
    storeIndex(*f.model->database(), f.root(0), {{day(2025, 6, 14), {"14/a.jpg"}}, {day(2025, 6, 15), {"15/b.jpg"}}});
    storeIndex(*f.model->database(), f.root(1), {{day(2025, 6, 14), {"14/c.jpg"}}});
    CalendarTab tab(*f.model, quietGrid(*f.model));
    // Constructing the tab reads nothing. appear() then loads one stat per day, 14 and 15 June,
    // across both libraries.
    EXPECT_TRUE(f.model->calendar().dayStats().empty()) << "nothing loads before the section is entered";
    tab.appear();
    EXPECT_EQ(f.model->calendar().dayStats().size(), 2u);
    EXPECT_EQ(f.model->calendar().dayReads(), 0);

    tab.selectDay(QDate(2025, 6, 14));
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    const int afterSelect = f.model->calendar().dayReads();
    EXPECT_EQ(afterSelect, 2); // the day and its neighbour
    // Selecting the day that is already selected adds no reads.
    tab.selectDay(QDate(2025, 6, 14));
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    EXPECT_EQ(f.model->calendar().dayReads(), afterSelect);

    // Choosing a library while a day is selected loads that day's window for the new choice.
    tab.chooseLibrary(f.model->registry().config().destinations[1].id);
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    tab.refresh();
    EXPECT_GT(f.model->calendar().dayReads(), afterSelect);
    EXPECT_EQ(tab.grid()->items().size(), 1u);
    EXPECT_EQ(tab.grid()->items()[0].primary, fs::path(f.root(1)) / "14/c.jpg");

    // A re-index whose walks find the index as it is: the header shows it in place, and its end
    // reloads the selected day.
    f.model->calendar().indexWorker().write = [](ImportDatabase&, const std::string&, const LibraryIndexer::Result&, std::stop_token) {};
    const int beforeIndexing = f.model->calendar().dayReads();
    // Holding "index.explicit" keeps the run paused. While paused, the test sees indexing true,
    // the button disabled, the sweep shown and no new day reads.
    f.model->probe().hold("index.explicit");
    tab.findChild<QAbstractButton*>(QStringLiteral("refreshIndex"))->click();
    ASSERT_TRUE(f.model->calendar().indexing());
    EXPECT_EQ(f.model->calendar().dayReads(), beforeIndexing);
    EXPECT_FALSE(tab.findChild<QAbstractButton*>(QStringLiteral("refreshIndex"))->isEnabled());
    EXPECT_TRUE(shown(tab, "indexingSweep"));
    f.model->probe().release("index.explicit");
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().indexing(); }));
    EXPECT_GT(f.model->calendar().dayReads(), beforeIndexing) << "the end of a re-index reloads the selected day";
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    tab.refresh();
    EXPECT_EQ(tab.grid()->items().size(), 1u);
    EXPECT_TRUE(tab.findChild<QAbstractButton*>(QStringLiteral("refreshIndex"))->isEnabled());
    EXPECT_FALSE(shown(tab, "indexingSweep"));

    // Stepping the year and then clearing the selection must read no days.
    const int beforeStep = f.model->calendar().dayReads();
    tab.stepYear(1);
    tab.selectDay(std::nullopt);
    EXPECT_EQ(f.model->calendar().dayReads(), beforeStep);
}

TEST(CalendarTab, TheShellBuildsItAndEnteringTheSectionLoads)
{
    Calendar f;
    storeIndex(*f.model->database(), f.root(0), {{day(2025, 6, 14), {"14/a.jpg"}}});
    QWidget host;
    // Building the screen through the shell already loads the stats, without an explicit appear()
    // call.
    std::unique_ptr<QWidget> screen(ScreenFactory::makeSection(AppSection::calendar, *f.model, &host));
    ASSERT_TRUE(dynamic_cast<CalendarTab*>(screen.get()));
    EXPECT_EQ(f.model->calendar().dayStats().size(), 1u);
}

TEST(CalendarTab, TheSelectedDayAndItsYearSurviveLeavingAndEnteringTheSection)
{
    Calendar f;
    storeIndex(*f.model->database(), f.root(0), {{day(2024, 11, 3), {"3/a.jpg", "3/b.jpg"}}});
    QWidget host;
    {
        std::unique_ptr<QWidget> screen(ScreenFactory::makeSection(AppSection::calendar, *f.model, &host));
        auto* tab = dynamic_cast<CalendarTab*>(screen.get());
        ASSERT_TRUE(tab);
        // The clock's year is 2025, so one step back reaches 2024 before 3 November 2024 is
        // selected.
        tab->stepYear(-1);
        tab->selectDay(QDate(2024, 11, 3));
        ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    }
    // Another section was shown meanwhile: the shell builds the calendar screen afresh.
    std::unique_ptr<QWidget> screen(ScreenFactory::makeSection(AppSection::calendar, *f.model, &host));
    auto* tab = dynamic_cast<CalendarTab*>(screen.get());
    ASSERT_TRUE(tab);
    // The new screen loads the restored day's window. The test waits for it before checking the
    // grid's two items.
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    tab->refresh();
    EXPECT_EQ(tab->selectedDay(), QDate(2024, 11, 3));
    EXPECT_EQ(tab->heatmap()->selectedDay(), QDate(2024, 11, 3));
    EXPECT_EQ(tab->year(), 2024);
    EXPECT_EQ(textOf(*tab, "year"), "2024");
    EXPECT_EQ(textOf(*tab, "dayTitle"), "Sunday, November 3, 2024");
    EXPECT_EQ(tab->grid()->items().size(), 2u);
}

TEST(CalendarTab, LibraryMenuShowsNamesLiterallyWithoutCheckMarks)
{
    Calendar f;
    // A name with an ampersand and markup-like text tests that both are shown literally.
    f.model->registry().seedConfig([](AppConfig& c) { c.destinations[0].name = "Tom & Jerry <b>"; });
    CalendarTab tab(*f.model, quietGrid(*f.model));
    auto* menuButton = tab.findChild<QAbstractButton*>(QStringLiteral("libraryMenu"));
    EXPECT_EQ(menuButton->text(), "All Libraries");

    QMenu menu;
    tab.fillLibraryMenu(menu);
    const auto actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "All Libraries");
    // In an action's text a single & marks a shortcut, so the menu doubles it. The button text
    // shows the plain name.
    EXPECT_EQ(actions[1]->text(), "Tom && Jerry <b>");
    for (auto* a : actions) EXPECT_FALSE(a->isCheckable());

    // All Libraries comes first, then the configured libraries in order, so action 1 chooses
    // destinations[0].
    actions[1]->trigger();
    EXPECT_EQ(f.model->calendar().libraryID(), f.model->registry().config().destinations[0].id);
    EXPECT_EQ(menuButton->text(), "Tom & Jerry <b>");
    actions[0]->trigger();
    // All Libraries clears the choice, leaving libraryID empty.
    EXPECT_FALSE(f.model->calendar().libraryID());

    // A library that is no longer configured reads as all of them.
    f.model->calendar().chooseLibrary(Uuid::random());
    EXPECT_EQ(menuButton->text(), "All Libraries");
}

TEST(CalendarTab, TaggedEventColoursItsDaysAndTravelsToBothSidecarsAndTrashRemovesItEverywhere)
{
    Calendar f;
    storeIndex(*f.model->database(), f.root(0), {{day(2025, 6, 14), {"14/a.jpg"}}});
    CalendarTab tab(*f.model, quietGrid(*f.model));
    tab.appear();
    tab.selectDay(QDate(2025, 6, 14));
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    tab.refresh();
    // Tag event opens a window-modal sheet, 360 wide. Both dates start on the selected day and the
    // colour starts at the default swatch.
    tab.findChild<QAbstractButton*>(QStringLiteral("tagEvent"))->click();
    AddEventSheet* sheet = tab.addEventSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 360);
    EXPECT_EQ(sheet->fromField()->date(), QDate(2025, 6, 14));
    EXPECT_EQ(sheet->toField()->date(), QDate(2025, 6, 14));
    EXPECT_EQ(sheet->colorHex(), "#E5484D");

    // A name of only whitespace keeps Add disabled. A padded name enables it and is later stored
    // untrimmed.
    sheet->nameField()->setText(" \t ");
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    sheet->nameField()->setText("  Concert  ");
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    sheet->toField()->setDate(QDate(2025, 6, 15));
    // Swatch buttons are named "swatch" followed by their hex value.
    sheet->findChild<QAbstractButton*>(QStringLiteral("swatch#3E63DD"))->click();
    EXPECT_EQ(sheet->colorHex(), "#3E63DD");
    sheet->addButton()->click();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);

    const auto stored = f.model->database()->events();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "  Concert  ");
    EXPECT_EQ(stored[0].colorHex, "#3E63DD");
    EXPECT_EQ(stored[0].startDate, day(2025, 6, 14));
    EXPECT_EQ(stored[0].endDate, day(2025, 6, 15));
    // The 14–15 June event marks both heat-map cells. 16 June stays unmarked.
    for (int d : {14, 15}) {
        const auto* cell = tab.heatmap()->model().day(QDate(2025, 6, d));
        ASSERT_TRUE(cell && cell->event);
        EXPECT_EQ(cell->event->name, "  Concert  ");
    }
    EXPECT_FALSE(tab.heatmap()->model().day(QDate(2025, 6, 16))->event);
    tab.refresh();
    EXPECT_EQ(eventNames(tab), QStringList{"  Concert  "});
    f.model->registry().waitForSidecarWrites();
    EXPECT_EQ(f.sidecarEventNames(f.first), std::vector<std::string>{"  Concert  "});
    EXPECT_EQ(f.sidecarEventNames(f.second), std::vector<std::string>{"  Concert  "});

    // The trash button removes the event from the database, the list, the heat map and both
    // sidecars, and keeps 14 June selected.
    tab.findChild<QAbstractButton*>(QStringLiteral("deleteEvent"))->click();
    tab.refresh();
    EXPECT_TRUE(f.model->database()->events().empty());
    EXPECT_TRUE(f.model->calendar().events().empty());
    EXPECT_TRUE(eventNames(tab).isEmpty());
    EXPECT_FALSE(tab.heatmap()->model().day(QDate(2025, 6, 14))->event);
    EXPECT_EQ(tab.selectedDay(), QDate(2025, 6, 14));
    f.model->registry().waitForSidecarWrites();
    EXPECT_TRUE(f.sidecarEventNames(f.first).empty());
    EXPECT_TRUE(f.sidecarEventNames(f.second).empty());
}

TEST(CalendarTab, FailedInsertKeepsTheSheetOpenWithItsErrorAndTouchesNoSidecar)
{
    Calendar f;
    // A first event gives the sidecars content to snapshot.
    ASSERT_FALSE(f.model->calendar().addEvent("Kept", day(2025, 1, 1), day(2025, 1, 1), "#E5484D"));
    f.model->registry().waitForSidecarWrites();
    const std::string sidecarA = readFile(LibrarySidecar::url(f.first));
    const std::string sidecarB = readFile(LibrarySidecar::url(f.second));
    const auto before = f.model->calendar().events();
    sqlite::Database raw(supportFolder() / "imports.db");
    raw.write([](sqlite::Connection& c) {
        // Only inserts are aborted here.
        c.executeScript("CREATE TRIGGER no_insert BEFORE INSERT ON event BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    });

    CalendarTab tab(*f.model, quietGrid(*f.model));
    tab.showAddEvent();
    AddEventSheet* sheet = tab.addEventSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->fromField()->date(), QDate(2025, 6, 20)) << "no selected day: today";
    sheet->nameField()->setText("Lost");
    sheet->addButton()->click();
    // On failure the sheet stays open. It shows the prefix followed by the database message and
    // keeps the typed name.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->errorText().startsWith("Could not save the event: ")) << sheet->errorText().toStdString();
    EXPECT_TRUE(sheet->errorText().contains("disk says no"));
    EXPECT_EQ(sheet->nameField()->text(), "Lost");
    EXPECT_EQ(f.model->calendar().events(), before);
    f.model->registry().waitForSidecarWrites();
    EXPECT_EQ(readFile(LibrarySidecar::url(f.first)), sidecarA);
    EXPECT_EQ(readFile(LibrarySidecar::url(f.second)), sidecarB);

    // Cancel rejects the sheet, and the tab drops its pointer to it. The next showAddEvent then
    // builds a new sheet with an empty name.
    sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(f.model->calendar().events(), before);
    EXPECT_FALSE(tab.addEventSheet()) << "closed: the next Tag event opens a fresh sheet";
    tab.showAddEvent();
    ASSERT_TRUE(tab.addEventSheet());
    EXPECT_NE(tab.addEventSheet(), sheet);
    EXPECT_TRUE(tab.addEventSheet()->nameField()->text().isEmpty());
}

TEST(CalendarTab, SheetDateFieldsFollowTheUsersLocale)
{
    Calendar f;
    // A default-built QLocale copies the current default, so it can be restored after the loop.
    // Without that, later tests would inherit the last locale.
    const QLocale saved;
    for (const auto& [locale, text] : std::vector<std::pair<QLocale, const char*>>{
             {QLocale(QLocale::German, QLocale::Germany), "14.06.2025"},
             {QLocale(QLocale::English, QLocale::UnitedStates), "6/14/2025"},
             {QLocale(QLocale::English, QLocale::UnitedKingdom), "14/06/2025"}}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // Each sheet is built after setDefault, so both fields use that locale's short date
        // format.
        AddEventSheet sheet(*f.model, QDate(2025, 6, 14));
        EXPECT_EQ(sheet.fromField()->text(), QString::fromUtf8(text));
        EXPECT_EQ(sheet.toField()->text(), QString::fromUtf8(text));
    }
    QLocale::setDefault(saved);
}

TEST(CalendarTab, SheetKeepsToOnOrAfterFrom)
{
    Calendar f;
    AddEventSheet sheet(*f.model, QDate(2025, 6, 14));
    sheet.toField()->setDate(QDate(2025, 6, 16));
    sheet.fromField()->setDate(QDate(2025, 6, 15));
    // The checks below show that To only moves when From passes it, and a To earlier than From is
    // refused. The stored event therefore uses 20 June at both ends.
    EXPECT_EQ(sheet.toField()->date(), QDate(2025, 6, 16)) << "an earlier From leaves To";
    sheet.fromField()->setDate(QDate(2025, 6, 20));
    EXPECT_EQ(sheet.toField()->date(), QDate(2025, 6, 20)) << "From past To moves To along";
    sheet.toField()->setDate(QDate(2025, 6, 1));
    EXPECT_EQ(sheet.toField()->date(), QDate(2025, 6, 20)) << "To cannot go before From";
    sheet.nameField()->setText("Trip");
    sheet.addButton()->click();
    ASSERT_EQ(f.model->calendar().events().size(), 1u);
    EXPECT_EQ(f.model->calendar().events()[0].startDate, day(2025, 6, 20));
    EXPECT_EQ(f.model->calendar().events()[0].endDate, day(2025, 6, 20));
}

TEST(CalendarTab, UnopenableDatabaseShowsNothingKeepsSidecarEventsAndRefreshSaysWhy)
{
    // A fixture with a working database stores an event and its sidecars, then is destroyed. The
    // database file is then replaced with junk, so the second model cannot open it.
    fs::path first, second;
    {
        Calendar healthy;
        first = healthy.first;
        second = healthy.second;
        ASSERT_FALSE(healthy.model->calendar().addEvent("Goa trip", day(2025, 3, 14), day(2025, 3, 19), "#BF6A3A"));
        healthy.model->registry().waitForSidecarWrites();
    }
    writeFile(supportFolder() / "imports.db", std::string(4096, 'x'));
    FakeServices fakes;
    ManualClock clock{*dates::localDateTime(2025, 6, 20, 15)};
    fakes.services->clock = &clock;
    auto model = fakes.makeModel();
    ASSERT_EQ(model->database(), nullptr);
    CalendarTab tab(*model, quietGrid(*model));
    tab.appear();
    tab.refresh();
    // Without a database the year counts nothing and there is no events heading. No error shows
    // until refresh is clicked.
    EXPECT_EQ(textOf(tab, "yearSummary"), "0 items captured in 2025");
    EXPECT_FALSE(tab.findChild<QWidget*>(QStringLiteral("eventsHeading")));
    EXPECT_FALSE(shown(tab, "calendarError"));
    tab.selectDay(QDate(2025, 3, 15));
    tab.refresh();
    EXPECT_EQ(textOf(tab, "daySummary"), "No media captured this day.");

    tab.findChild<QAbstractButton*>(QStringLiteral("refreshIndex"))->click();
    EXPECT_TRUE(shown(tab, "calendarError"));
    // The text uses a typographic apostrophe.
    EXPECT_EQ(textOf(tab, "calendarError"), QStringLiteral("Can\u2019t refresh: the import database is not open."));
    saveGrab(tab, "calendar-error.png");
    model->registry().waitForSidecarWrites();
    // Both sidecars still hold the event stored earlier. The model without a database leaves them
    // as they were.
    for (const auto& root : {first, second}) {
        auto sidecar = LibrarySidecar::read(root);
        ASSERT_TRUE(sidecar);
        ASSERT_EQ(sidecar->events.size(), 1u);
        EXPECT_EQ(sidecar->events[0].name, "Goa trip");
    }
}

TEST(CalendarTab, PreviewDeletesItsSampleEventOnlyOnScreen)
{
    {
        // A user database holding one event with id 1 is written before the preview launch. The
        // test later shows that the preview never changes it.
        fs::create_directories(supportFolder());
        ImportDatabase users(supportFolder() / "imports.db");
        ASSERT_EQ(users.addEvent("Mine", day(2025, 1, 1), day(2025, 1, 1), "#E5484D"), 1);
    }
    // The variable stays set for the rest of the test and is restored when env goes out of scope.
    ScopedEnv env("VESK_PREVIEW", "calendar");
    FakeServices fakes;
    ManualClock clock{*dates::localDateTime(2026, 7, 10, 15)};
    fakes.services->clock = &clock;
    auto model = std::make_unique<AppState>(*fakes.services, AppState::LaunchOptions{true});
    // Seeds the calendar screen's sample data, with the clock set to 10 July 2026.
    PreviewSeeder(*model).seed(PreviewScreen::calendar);
    CalendarTab tab(*model, quietGrid(*model));
    tab.appear();
    tab.refresh();
    EXPECT_EQ(tab.selectedDay(), QDate(2026, 7, 10)) << "the latest seeded day";
    tab.selectDay(std::nullopt);
    tab.refresh();
    ASSERT_EQ(eventNames(tab), QStringList{"Goa trip"});
    EXPECT_TRUE(tab.findChild<QWidget*>(QStringLiteral("eventsHeading")));
    // The sample event also has id 1, the same as the user's row, yet deleting it below leaves
    // that row in place.
    EXPECT_EQ(model->calendar().events()[0].id, 1);
    saveGrab(tab, "calendar-events.png");

    tab.findChild<QAbstractButton*>(QStringLiteral("deleteEvent"))->click();
    tab.refresh();
    EXPECT_TRUE(model->calendar().events().empty());
    EXPECT_TRUE(eventNames(tab).isEmpty());
    // Reopens the user's file to check that its single row survived unchanged.
    ImportDatabase users(supportFolder() / "imports.db");
    const auto rows = users.events();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].name, "Mine");
}

TEST(CalendarTab, ADayWithoutAMidnightFindsItsStatAndItems)
{
    // tzset makes the C library read the new TZ. The fixture is built afterwards, so its dates use
    // this zone.
    ScopedEnv tz("TZ", "America/Santiago");
    ::tzset();
    Calendar f;
    // Clocks jump from 00:00 to 01:00 on 2024-09-08 there; the day starts at 01:00.
    const Date key = *dates::calendarDay(2024, 9, 8);
    storeIndex(*f.model->database(), f.root(0), {{key, {"8/a.jpg", "8/b.jpg"}}});
    CalendarTab tab(*f.model, quietGrid(*f.model));
    tab.appear();
    // The clock's year is 2025, so one step back shows 2024.
    tab.stepYear(-1);
    tab.selectDay(QDate(2024, 9, 8));
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    tab.refresh();
    // Two files at 1000 bytes give 2 items and 2 KB, and the year summary counts them in 2024.
    EXPECT_EQ(textOf(tab, "daySummary"), QStringLiteral("2 items \u00B7 2 KB"));
    EXPECT_EQ(tab.grid()->items().size(), 2u);
    EXPECT_EQ(textOf(tab, "yearSummary"), "2 items captured in 2024");
}

// Many events on one day at the smallest window (980 × 640 less the sidebar): the title, its
// button and the summary keep their height, the rows get their own scrolling list and never
// overlap, the grid keeps a whole row of tiles, and a long name ends in "…". Without a selection
// the list of every event stays inside the panel and scrolls.
TEST(CalendarTab, ManyEventsScrollInTheirOwnListAndLeaveTheGridARowOfTiles)
{
    Calendar f;
    storeIndex(*f.model->database(), f.root(0),
               {{day(2025, 6, 14), {"14/a.jpg", "14/b.jpg", "14/c.jpg", "14/d.jpg", "14/e.jpg", "14/f.jpg"}}});
    // A name of 120 'W' characters is too wide for the row, so it must be shortened.
    const std::string longName(120, 'W');
    ASSERT_FALSE(f.model->calendar().addEvent(longName, day(2025, 6, 14), day(2025, 6, 14), "#3E63DD"));
    // Thirteen events spanning all of June plus the long one on 14 June give 14 rows for the day.
    for (int i = 0; i < 13; ++i)
        ASSERT_FALSE(f.model->calendar().addEvent("Event " + std::to_string(i), day(2025, 6, 1), day(2025, 6, 30),
                                                  "#E5484D"));
    CalendarTab tab(*f.model, quietGrid(*f.model));
    tab.resize(980 - 233, 640);
    tab.show();
    tab.appear();
    tab.selectDay(QDate(2025, 6, 14));
    ASSERT_TRUE(waitUntil([&] { return !f.model->calendar().dayWindowLoading(); }));
    tab.refresh();
    // Lets layout settle before any geometry is read.
    QCoreApplication::processEvents();

    const auto rows = tab.findChildren<QWidget*>(QStringLiteral("eventRow"));
    ASSERT_EQ(rows.size(), 14);
    for (const char* name : {"dayTitle", "tagEvent", "daySummary"}) {
        auto* w = tab.findChild<QWidget*>(QString::fromLatin1(name));
        // Each header widget is at least as tall as its size hint, so the rows do not squeeze it.
        EXPECT_GE(w->height(), w->sizeHint().height()) << name;
    }
    int previousBottom = -1;
    for (auto* row : rows) {
        EXPECT_GE(row->height(), row->sizeHint().height());
        // Each row must start below the previous row's bottom. Starting from -1 lets a first row
        // at y 0 pass.
        EXPECT_GT(row->y(), previousBottom);
        previousBottom = row->geometry().bottom();
    }
    auto* list = tab.findChild<QScrollArea*>(QStringLiteral("eventList"));
    ASSERT_NE(list, nullptr);
    // A maximum above 0 means the rows overflow the list, so it scrolls.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // The grid must be tall enough for its top inset plus one tile side, which is a whole row of
    // tiles.
    EXPECT_GE(tab.grid()->height(), int(DayMediaGrid::kTopInset + tab.grid()->tileSide()));
    // The panel ends inside the screen's bottom inset.
    auto* panel = tab.findChild<QWidget*>(QStringLiteral("dayPanel"));
    EXPECT_LE(panel->geometry().bottom(), tab.height() - 24);

    auto* name = rows.front()->findChild<TokenLabel*>(QStringLiteral("eventName"));
    ASSERT_EQ(name->text(), QString::fromStdString(longName));
    // The label keeps the full text, while shownText is what is drawn and must end in the ellipsis
    // character.
    EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026))) << name->shownText().toStdString();
    auto* trash = rows.front()->findChild<QWidget*>(QStringLiteral("deleteEvent"));
    // The trash button stays inside the row despite the long name.
    EXPECT_LE(trash->geometry().right(), rows.front()->width());
    grabAt980x640(tab, "calendar-many-events");

    // Without a selection: every event, in a list that stays inside the panel.
    tab.selectDay(std::nullopt);
    tab.refresh();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(tab, "eventsHeading"));
    EXPECT_EQ(tab.findChildren<QWidget*>(QStringLiteral("eventRow")).size(), 14);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // The list's bottom edge, mapped into tab coordinates, stays at least 24 above the tab's
    // bottom.
    EXPECT_LE(list->mapTo(&tab, QPoint(0, list->height())).y(), tab.height() - 24);
    grabAt980x640(tab, "calendar-all-events");
}

TEST(CalendarTab, SheetGrab)
{
    Calendar f;
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        // A new sheet per scheme is checked to be 360 wide before its image is saved.
        AddEventSheet sheet(*f.model, QDate(2025, 6, 14));
        applyScheme(&sheet, scheme);
        sheet.nameField()->setText("Summer band concert");
        sheet.setColorHex("#3E63DD");
        sheet.show();
        const QImage image = sheet.grab().toImage();
        EXPECT_EQ(image.width(), 360);
        const fs::path out = fs::path(VESK_FIXTURES_DIR).parent_path().parent_path() / "build" / "screenshots";
        fs::create_directories(out);
        image.save(QString::fromStdString(
            (out / (scheme == ColorScheme::dark ? "add-event-sheet-dusk.png" : "add-event-sheet-shore.png")).string()));
    }
}

} // namespace
// The keyboard's ring on a colour goes round the dot with a gap: it shows on the dot of the
// accent's own green, and leaves the chosen colour's mark as it was.
TEST(AddEventSheet, SwatchRingShowsOnEveryColourAndKeepsTheChosenMark)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    AddEventSheet sheet(*model, QDate(2025, 6, 14));
    sheet.show();
    sheet.activateWindow();
    // Keyboard focus and Tab need an active window, so the test waits until the sheet is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    ASSERT_EQ(sheet.colorHex(), "#E5484D");
    // Seven swatch buttons are found by their name prefix.
    const auto swatches = sheet.findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^swatch#")));
    ASSERT_EQ(swatches.size(), 7);
    for (const char* hex : {"#46A758", "#E5484D"}) { // green, and the chosen one
        SCOPED_TRACE(hex);
        auto* swatch = sheet.findChild<QAbstractButton*>(QStringLiteral("swatch") + QString::fromLatin1(hex));
        ASSERT_TRUE(swatch);
        // Reached from the neighbouring colour with Tab (Shift+Tab for the first).
        const auto at = swatches.indexOf(swatch);
        // The neighbour is the previous swatch, or the next one for the first swatch, which is
        // then reached with Backtab.
        QWidget* before = at > 0 ? swatches[at - 1] : swatches[at + 1];
        // Focus given with the mouse reason produces the image without the keyboard ring. Focusing
        // the neighbour and tabbing then gives keyboard focus, and that grab is compared pixel by
        // pixel.
        swatch->setFocus(Qt::MouseFocusReason);
        const QImage click = swatch->grab().toImage();
        before->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(before, at > 0 ? Qt::Key_Tab : Qt::Key_Backtab);
        ASSERT_TRUE(swatch->hasFocus());
        const QImage key = swatch->grab().toImage();
        const QPointF centre = QRectF(swatch->rect()).center();
        int ringOutside = 0, markChanged = 0;
        for (int y = 0; y < key.height(); ++y)
            for (int x = 0; x < key.width(); ++x) {
                // The distance is measured from the swatch centre to each pixel's centre. Pixels
                // beyond 11 count toward the ring and pixels within 10 toward the dot, while the
                // band between is ignored.
                const double r = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
                const bool differs = key.pixel(x, y) != click.pixel(x, y);
                if (r > 11) ringOutside += differs;
                else if (r < 10) markChanged += differs;
            }
        // At least 20 changed pixels outside 11 mean a ring was drawn. None changed inside 10
        // means the dot and its mark are untouched.
        EXPECT_GE(ringOutside, 20) << "no ring round the dot";
        EXPECT_EQ(markChanged, 0) << "the ring covers the dot";
    }
}
} // namespace VESK_UNITY_ID
} // namespace vesk::test
