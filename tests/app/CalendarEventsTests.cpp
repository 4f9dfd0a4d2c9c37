// Calendar events changed from the calendar: stored days, reload and sidecars, and the refusals
// that must leave the list and every sidecar exactly as they were.
#include "ModelFixture.h"

#include "core/store/ImportDatabase.h"
#include "core/store/LibrarySidecar.h"
#include "core/store/Sqlite.h"

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = CalendarModel::Error::Kind;

// Turns a calendar date into the start of that local day. The optional result is dereferenced
// without a check, so only dates that exist may be passed.
Date day(int y, int m, int d) { return *dates::localStartOfDay(y, m, d); }

// Sets up a model with two registered libraries. Tests can then check that an event change reaches
// both sidecars or neither of them.
struct TwoLibraries {
    FakeServices fakes;
    std::unique_ptr<AppState> model;
    fs::path first = makeFolder("lib-a");
    fs::path second = makeFolder("lib-b");

    TwoLibraries()
    {
        model = fakes.makeModel();
        // The fake chooser answers each addLibrary call in turn: the first call gets lib-a and the
        // second gets lib-b.
        fakes.folderChooser->answers = {{QString::fromStdString(first.string())},
                                        {QString::fromStdString(second.string())}};
        EXPECT_TRUE(model->registry().addLibrary());
        EXPECT_TRUE(model->registry().addLibrary());
        // Waits for the sidecars written when the libraries were added. Later byte snapshots and
        // write counts then start from a settled state.
        model->registry().waitForSidecarWrites();
    }
    std::string sidecarBytes(const fs::path& root) const { return readFile(LibrarySidecar::url(root)); }
    // Collects the event names from one library's sidecar. A sidecar that cannot be read gives an
    // empty list, not a failure, so a test can compare it against an empty vector.
    std::vector<std::string> sidecarEventNames(const fs::path& root) const
    {
        std::vector<std::string> names;
        if (auto s = LibrarySidecar::read(root))
            for (const auto& e : s->events) names.push_back(e.name);
        return names;
    }
};

TEST(CalendarEvents, AddedEventIsStoredUntrimmedOverLocalDaysAndTravelsInEverySidecar)
{
    TwoLibraries f;
    // Mid-day moments are stored as their days' starts; an end before the start moves up to it.
    const auto err = f.model->calendar().addEvent("  Concert  ", day(2025, 6, 14) + 15h, day(2025, 6, 15) + 9h, "#3E63DD");
    // Any returned error means the add failed. The detail is streamed only when err is set.
    ASSERT_FALSE(err) << err->detail;
    ASSERT_EQ(f.model->calendar().events().size(), 1u);
    const LibraryEvent stored = f.model->calendar().events()[0];
    EXPECT_EQ(stored.name, "  Concert  ");
    EXPECT_EQ(stored.startDate, day(2025, 6, 14));
    EXPECT_EQ(stored.endDate, day(2025, 6, 15));
    // After an add, the in-memory list and the database rows must be equal.
    EXPECT_EQ(f.model->database()->events(), f.model->calendar().events());
    // A moment late on the last day still finds the event, but the start of the next day does not.
    // The stored event therefore covers whole local days, 14 through 15 June.
    EXPECT_EQ(f.model->calendar().events(day(2025, 6, 15) + 23h).size(), 1u);
    EXPECT_TRUE(f.model->calendar().events(day(2025, 6, 16)).empty());
    // Sidecar writes finish in the background. Without this wait the read could still see the
    // previous contents.
    f.model->registry().waitForSidecarWrites();
    EXPECT_EQ(f.sidecarEventNames(f.first), std::vector<std::string>{"  Concert  "});
    EXPECT_EQ(f.sidecarEventNames(f.second), std::vector<std::string>{"  Concert  "});

    // The end (1 July) is before the start (2 July), so the end is moved up to 2 July.
    ASSERT_FALSE(f.model->calendar().addEvent("Backwards", day(2025, 7, 2), day(2025, 7, 1), "#E5484D"));
    // Index 0 is the new event here, which both starts latest and was added last.
    EXPECT_EQ(f.model->calendar().events()[0].endDate, day(2025, 7, 2));

    // deleteEvent returns nothing, so a failure would show only in error(), which is checked
    // below.
    f.model->calendar().deleteEvent(stored.id);
    f.model->registry().waitForSidecarWrites();
    ASSERT_EQ(f.model->calendar().events().size(), 1u);
    EXPECT_EQ(f.model->calendar().events()[0].name, "Backwards");
    EXPECT_EQ(f.sidecarEventNames(f.first), std::vector<std::string>{"Backwards"});
    EXPECT_FALSE(f.model->calendar().error());
}

TEST(CalendarEvents, FailedInsertOrDeleteLeavesListAndSidecarsUntouched)
{
    TwoLibraries f;
    ASSERT_FALSE(f.model->calendar().addEvent("Kept", day(2025, 1, 1), day(2025, 1, 1), "#E5484D"));
    f.model->registry().waitForSidecarWrites();
    const auto before = f.model->calendar().events();
    // These snapshots of both sidecars' bytes and of the completed sidecar-write count let the
    // test prove that the later refusals change neither.
    const std::string sidecarA = f.sidecarBytes(f.first), sidecarB = f.sidecarBytes(f.second);
    const auto writes = f.model->registry().sidecarWritesDone();

    // Opens a second connection to the same file. It adds triggers that abort every insert and
    // delete on the event table, so the model's own writes fail.
    sqlite::Database raw(supportFolder() / "imports.db");
    raw.write([](sqlite::Connection& c) {
        c.executeScript("CREATE TRIGGER no_insert BEFORE INSERT ON event BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"
                        "CREATE TRIGGER no_delete BEFORE DELETE ON event BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    });
    const auto err = f.model->calendar().addEvent("Lost", day(2025, 2, 1), day(2025, 2, 1), "#E5484D");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind, Kind::eventNotSaved);
    // The trigger's message must reach the error detail unchanged.
    EXPECT_NE(err->detail.find("disk says no"), std::string::npos) << err->detail;

    // Delete has no return value, so its failure is read back from error() as eventNotDeleted.
    f.model->calendar().deleteEvent(before[0].id);
    ASSERT_TRUE(f.model->calendar().error());
    EXPECT_EQ(f.model->calendar().error()->kind, Kind::eventNotDeleted);
    EXPECT_NE(f.model->calendar().error()->detail.find("disk says no"), std::string::npos);

    f.model->registry().waitForSidecarWrites();
    EXPECT_EQ(f.model->calendar().events(), before);
    // An equal write count shows that no sidecar write was even started, not only that the bytes
    // happen to match.
    EXPECT_EQ(f.model->registry().sidecarWritesDone(), writes);
    EXPECT_EQ(f.sidecarBytes(f.first), sidecarA);
    EXPECT_EQ(f.sidecarBytes(f.second), sidecarB);

    // A later successful load clears the message.
    raw.write([](sqlite::Connection& c) { c.executeScript("DROP TRIGGER no_insert; DROP TRIGGER no_delete;"); });
    // Once the triggers are gone, a load that succeeds resets error() to empty.
    f.model->calendar().load();
    EXPECT_FALSE(f.model->calendar().error());
}

TEST(CalendarEvents, FailedReadAfterAChangeKeepsTheListAndWritesNoSidecar)
{
    TwoLibraries f;
    ASSERT_FALSE(f.model->calendar().addEvent("Kept", day(2025, 1, 1), day(2025, 1, 1), "#E5484D"));
    f.model->registry().waitForSidecarWrites();
    const auto before = f.model->calendar().events();
    const std::string sidecarA = f.sidecarBytes(f.first);
    const auto writes = f.model->registry().sidecarWritesDone();

    // Rows the reader cannot take: a start that is not a date.
    sqlite::Database raw(supportFolder() / "imports.db");
    // An AFTER INSERT trigger lets the insert succeed but overwrites the new row's start_date with
    // text that is not a date. The read that follows the change then fails.
    raw.write([](sqlite::Connection& c) {
        c.executeScript("CREATE TRIGGER spoil AFTER INSERT ON event BEGIN "
                        "UPDATE event SET start_date = 'garbage' WHERE id = NEW.id; END;");
    });
    // addEvent itself reports no error here. The read failure appears only in error() as
    // eventsNotRead, and the list keeps the rows it held before.
    ASSERT_FALSE(f.model->calendar().addEvent("Spoilt", day(2025, 3, 1), day(2025, 3, 1), "#E5484D"));
    f.model->registry().waitForSidecarWrites();
    EXPECT_EQ(f.model->calendar().events(), before);
    ASSERT_TRUE(f.model->calendar().error());
    EXPECT_EQ(f.model->calendar().error()->kind, Kind::eventsNotRead);
    EXPECT_EQ(f.model->registry().sidecarWritesDone(), writes);
    EXPECT_EQ(f.sidecarBytes(f.first), sidecarA);
}

TEST(CalendarEvents, WithoutADatabaseNothingIsStoredAndRefreshSaysWhy)
{
    // Writes 4096 bytes of 'x' where the database file belongs, so the model built next has no
    // database.
    writeFile(supportFolder() / "imports.db", std::string(4096, 'x'));
    FakeServices fakes;
    auto model = fakes.makeModel();
    ASSERT_EQ(model->database(), nullptr);
    const auto err = model->calendar().addEvent("Trip", day(2025, 1, 1), day(2025, 1, 2), "#E5484D");
    // Without a database the error carries the kind only, with an empty detail.
    EXPECT_EQ(err, (CalendarModel::Error{Kind::eventsWithoutDatabase, {}}));
    EXPECT_TRUE(model->calendar().events().empty());
    // Id 1 was never stored. The delete still reports the missing database rather than anything
    // about the id.
    model->calendar().deleteEvent(1);
    EXPECT_EQ(model->calendar().error(), (CalendarModel::Error{Kind::eventsWithoutDatabase, {}}));
    // A reindex without a database reports a different kind than adding or deleting an event does.
    model->calendar().reindex();
    EXPECT_EQ(model->calendar().error(), (CalendarModel::Error{Kind::refreshWithoutDatabase, {}}));
    // Destroys the model before removing the junk file, so later tests in the same support folder
    // start without it.
    model.reset();
    fs::remove(supportFolder() / "imports.db");
}

TEST(CalendarEvents, PreviewChangesOnlyTheListInMemory)
{
    FakeServices fakes;
    // Built directly with the launch option set to true instead of through makeModel. The test
    // name calls this the preview launch, and a database is still opened.
    auto model = std::make_unique<AppState>(*fakes.services, AppState::LaunchOptions{true});
    ASSERT_NE(model->database(), nullptr); // the launch's own
    // Stores the row through the database, then seeds it into the calendar list, so the list
    // starts with one stored event.
    const std::int64_t stored = model->database()->addEvent("Goa trip", day(2025, 6, 1), day(2025, 6, 3), "#E5484D");
    model->calendar().seedEvents(model->database()->events());

    ASSERT_FALSE(model->calendar().addEvent("New", day(2025, 7, 1), day(2025, 7, 1), "#3E63DD"));
    ASSERT_FALSE(model->calendar().addEvent("Newer", day(2025, 8, 1), day(2025, 8, 1), "#3E63DD"));
    ASSERT_EQ(model->calendar().events().size(), 3u);
    EXPECT_EQ(model->calendar().events()[0].name, "Newer");
    // Events added in memory get negative ids, each lower than the previous one: Newer's id is
    // below New's, and New's is below 0.
    EXPECT_LT(model->calendar().events()[0].id, model->calendar().events()[1].id);
    EXPECT_LT(model->calendar().events()[1].id, 0);

    // Deleting the stored event removes it from the list only. The database still holds its single
    // row under the same id.
    model->calendar().deleteEvent(stored);
    EXPECT_EQ(model->calendar().events().size(), 2u);
    ASSERT_EQ(model->database()->events().size(), 1u);
    EXPECT_EQ(model->database()->events()[0].id, stored);
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
