// The import database: schema and migrations, the import history, the library index and events.
#include "core/store/ImportDatabase.h"
#include "core/base/Hashing.h"
#include "core/records/DigestTable.h"
#include "core/base/CalendarDay.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <future>
#include <map>

using namespace vesk;
using sqlite::Connection;

namespace {

// 2026-06-12 09:30:15.250 UTC
const Date kMoment = dates::fromUnixMillis(1781256615250);
// Its calendar day.
const Date kDay = *dates::calendarDay(2026, 6, 12);

ScannedFile scanned(const std::string& name, std::int64_t size, Date capture) {
    return ScannedFile{"/media/u/CARD/DCIM/" + name, name, size, MediaType::photo, capture, std::nullopt, std::nullopt, std::nullopt};
}

ImportDatabase::ImportRecord record(const std::string& sha, std::vector<std::string> destinations,
                                    const std::string& name = "a.jpg") {
    return {scanned(name, 1000, kMoment), sha, "sony", std::move(destinations)};
}

std::string sha(char c) { return std::string(64, c); }

// Plain access to a database file beside the store, for inspecting and hand-building files.
struct RawFile {
    explicit RawFile(const std::filesystem::path& p) : db(p) {}
    std::vector<std::string> strings(const std::string& sql) {
        return db.read([&](Connection& c) {
            std::vector<std::string> out;
            auto s = c.query(sql);
            while (s.step()) out.push_back(s.row().text("v"));
            return out;
        });
    }
    std::int64_t integer(const std::string& sql) {
        return db.read([&](Connection& c) { return c.fetchInteger(sql).value_or(-1); });
    }
    void script(const std::string& sql) { db.write([&](Connection& c) { c.executeScript(sql); }); }
    sqlite::Database db;
};

} // namespace

// ---- Schema and migrations

TEST(ImportDatabaseSchema, NewFileHasEveryTableIndexAndMigration) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    { ImportDatabase db(file); }
    RawFile raw(file);
    EXPECT_EQ(raw.strings("SELECT name AS v FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY name"),
              (std::vector<std::string>{"day_index", "deleted_event", "dir_index", "event", "file", "file_digest",
                                        "import_session", "imported_file", "library", "own_failed_copy",
                                        "schema_migrations", "unproven_card_file"}));
    const auto indices = raw.strings(
        "SELECT name AS v FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    EXPECT_EQ(indices, (std::vector<std::string>{"imported_file_on_sha256", "index_file_digest_dropped",
                                                 "index_file_on_day_library_id"}));
    // A file row writes its key and one day index (and, only while its digest is dropped, an entry
    // of the partial index of those); no counter, no index another one covers.
    EXPECT_EQ(raw.strings("SELECT origin || ' ' || name || ' ' || partial AS v FROM pragma_index_list('file') "
                          "ORDER BY name"),
              (std::vector<std::string>{"c index_file_digest_dropped 1", "c index_file_on_day_library_id 0",
                                        "pk sqlite_autoindex_file_1 0"}));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('file', 'dir_index', 'library') "
                          "AND sql LIKE '%AUTOINCREMENT%'"),
              0);
    EXPECT_EQ(raw.strings("SELECT identifier AS v FROM schema_migrations ORDER BY rowid"),
              (std::vector<std::string>{"v1", "v2_calendar", "v3_shot_count", "v4_file_index", "v5_file_day_index",
                                        "v6_session_owner", "v7_library_ids", "v8_session_stays_on_card",
                                        "v9_file_capture_time", "v10_session_left_out",
                                        "v11_session_not_copied", "v12_file_identity", "v13_calendar_days",
                                        "v14_file_change_time", "v15_library_zone",
                                        "v16_session_sidecars", "v17_job_sights",
                                        "v18_library_cleared", "v19_digest_dropped", "v20_own_failed_copy",
                                        "v21_deleted_event", "v22_library_times_follow_zone",
                                        "v23_session_unchecked", "v24_own_pending_copy", "v25_library_zone_read_in",
                                        "v26_unproven_card_file", "v27_file_digest_dropped_index"}));
    EXPECT_EQ(raw.strings("SELECT name AS v FROM pragma_table_info('day_index') ORDER BY cid"),
              (std::vector<std::string>{"root", "day", "file_count", "total_bytes", "shot_count"}));
    EXPECT_EQ(raw.strings("SELECT journal_mode AS v FROM pragma_journal_mode"), std::vector<std::string>{"wal"});
}

TEST(ImportDatabaseSchema, OlderFileGetsOnlyTheMissingMigrations) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    {
        // A file written by a version that knew "v1" and "v2_calendar" only.
        sqlite::Database old(file);
        const auto& all = ImportDatabase::migrations();
        old.migrate({all[0], all[1]});
        old.write([](Connection& c) {
            c.execute("INSERT INTO day_index (root, day, file_count, total_bytes) VALUES (?, ?, ?, ?)", "/L", kDay, 12, 3400);
            c.execute("INSERT INTO day_index (root, day, file_count, total_bytes) VALUES (?, ?, ?, ?)", "/M", kDay, 5, 10);
            c.execute("INSERT INTO import_session (started_at, source_path) VALUES (?, ?)", kMoment, "/card");
        });
    }
    {
        ImportDatabase db(file);
        EXPECT_EQ(db.dayIndex("/L"), std::vector<DayStat>{DayStat(kDay, 12, 3400, 12)});
        EXPECT_EQ(db.dayIndex("/M"), std::vector<DayStat>{DayStat(kDay, 5, 10, 5)});
        EXPECT_TRUE(db.indexedFiles("/L").empty());
        EXPECT_TRUE(db.directoryMTimes("/L").empty());
        EXPECT_EQ(db.recentSessions(10).size(), 1u);
        // Counting changes from here on are kept when the file is opened again.
        db.replaceDayIndex("/L", {DayStat(kDay, 12, 3400, 7)});
    }
    ImportDatabase again(file);
    EXPECT_EQ(again.dayIndex("/L"), std::vector<DayStat>{DayStat(kDay, 12, 3400, 7)});
    EXPECT_EQ(again.recentSessions(10).size(), 1u);
    RawFile raw(file);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM schema_migrations"),
              std::int64_t(ImportDatabase::migrations().size()));
}

// A file whose index was written under the root-text schema keeps every file row and folder time
// of every library, and answers each index query as before.
TEST(ImportDatabaseSchema, IndexRowsKeyedByRootTextMoveToLibraryIds) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    const Date d1 = kDay, d2 = kDay + std::chrono::hours(24);
    const std::vector<IndexedFile> l = {{"/L", "root.jpg", d1, 1, std::nullopt, std::nullopt},
                                        {"/L", "a/x.jpg", d1, 2, sha('a'), "sony"},
                                        {"/L", "a/b/y.jpg", d2, 3, std::nullopt, "canon"},
                                        {"/L", "a-b/z.jpg", d2, 4, sha('b'), std::nullopt}};
    const std::vector<IndexedFile> m = {{"/M", "a/x.jpg", d1, 9, std::nullopt, std::nullopt}};
    const std::map<std::string, Date> lTimes = {{"", d1}, {"a", d1}, {"a/b", d2}, {"a-b", d2}};
    {
        // Written by a version that knew the migrations up to "v6_session_owner".
        sqlite::Database old(file);
        const auto& all = ImportDatabase::migrations();
        ASSERT_EQ(all[5].name, "v6_session_owner");
        old.migrate({all.begin(), all.begin() + 6});
        old.write([&](Connection& c) {
            for (const auto* files : {&l, &m})
                for (const auto& f : *files)
                    c.execute("INSERT INTO file (library_root, rel_path, day, size, sha256, camera_id) VALUES (?, ?, ?, ?, ?, ?)",
                              f.libraryRoot, f.relPath, f.day, f.size, f.sha256, f.cameraID);
            for (const auto& [rel, time] : lTimes)
                c.execute("INSERT INTO dir_index (library_root, rel_dir, mtime) VALUES (?, ?, ?)", "/L", rel, time);
            // A library with folder times and no files yet, and one with day rows only.
            c.execute("INSERT INTO dir_index (library_root, rel_dir, mtime) VALUES (?, ?, ?)", "/N", "", d2);
            c.execute("INSERT INTO day_index (root, day, file_count, total_bytes) VALUES (?, ?, ?, ?)", "/L", d1, 2, 3);
            c.execute("INSERT INTO day_index (root, day, file_count, total_bytes) VALUES (?, ?, ?, ?)", "/D", d1, 7, 70);
        });
    }
    ImportDatabase db(file);
    auto sorted = [](std::vector<IndexedFile> v) {
        std::sort(v.begin(), v.end(), [](auto& x, auto& y) { return x.relPath < y.relPath; });
        return v;
    };
    EXPECT_EQ(sorted(db.indexedFiles("/L")), sorted(l));
    EXPECT_EQ(db.indexedFiles("/M"), m);
    // The capture-time migration drops every folder time, so each library is listed afresh.
    EXPECT_TRUE(db.directoryMTimes("/L").empty());
    EXPECT_TRUE(db.directoryMTimes("/N").empty());
    EXPECT_EQ(db.dayIndex("/D"), std::vector<DayStat>{DayStat(d1, 7, 70, 0)});
    using P = std::vector<std::filesystem::path>;
    auto paths = [](P v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(paths(db.files(d1, {})), (P{"/L/a/x.jpg", "/L/root.jpg", "/M/a/x.jpg"}));
    EXPECT_EQ(paths(db.files(d2, {"/L", "/nowhere"})), (P{"/L/a/b/y.jpg", "/L/a-b/z.jpg"}));
    EXPECT_EQ(sorted(db.indexedFilesIn("/L", {"a"})), (std::vector<IndexedFile>{l[1]}));
    EXPECT_EQ(sorted(db.indexedFilesOn("/L", {d2})), sorted({l[2], l[3]}));
    EXPECT_TRUE(db.indexedFilesIn("/D", {""}).empty());

    // Writes go on under the new keys: a rewrite of one library leaves the others alone, and a
    // library seen for the first time gets rows of its own.
    db.replaceIndex("/L", {{"", "new.jpg", d2, 5}}, {{"", d2}}, {DayStat(d2, 1, 5)});
    db.replaceIndex("/P", {{"", "p.jpg", d1, 6}}, {{"", d1}}, {DayStat(d1, 1, 6)});
    EXPECT_EQ(db.indexedFiles("/L"), (std::vector<IndexedFile>{{"/L", "new.jpg", d2, 5}}));
    EXPECT_EQ(db.indexedFiles("/M"), m);
    EXPECT_EQ(db.indexedFiles("/P"), (std::vector<IndexedFile>{{"/P", "p.jpg", d1, 6}}));
    EXPECT_EQ(paths(db.files(d1, {})), (P{"/M/a/x.jpg", "/P/p.jpg"}));
}

// Rows indexed before capture times were kept have none, and their folder times go so the next
// walk writes them; rows written since keep the time to the second, which protection reads.
TEST(ImportDatabaseSchema, CaptureTimesAreAddedAndTheNextWalkListsEveryFolder) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    {
        sqlite::Database old(file);
        const auto& all = ImportDatabase::migrations();
        ASSERT_EQ(all[7].name, "v8_session_stays_on_card");
        old.migrate({all.begin(), all.begin() + 8});
        old.write([&](Connection& c) {
            c.execute("INSERT INTO library (root) VALUES ('/L')");
            c.execute("INSERT INTO file (library_id, rel_path, day, size) VALUES (1, 'a/x.ARW', ?, 7)", kDay);
            c.execute("INSERT INTO dir_index (library_id, rel_dir, mtime) VALUES (1, 'a', ?)", kMoment);
        });
    }
    ImportDatabase db(file);
    EXPECT_EQ(db.indexedFiles("/L"), (std::vector<IndexedFile>{{"/L", "a/x.ARW", kDay, 7}}));
    EXPECT_TRUE(db.directoryMTimes("/L").empty());

    const Date shot = kMoment + std::chrono::milliseconds(3'750);
    const Date shotSecond = std::chrono::floor<std::chrono::seconds>(shot); // stored to the second
    db.replaceIndex("/L", {{"", "a/x.ARW", kMoment, 7, sha('a'), std::nullopt, shot}}, {{"a", kMoment}},
                    {DayStat(kMoment, 1, 7)});
    EXPECT_EQ(db.indexedFiles("/L"),
              (std::vector<IndexedFile>{{"/L", "a/x.ARW", kMoment, 7, sha('a'), std::nullopt, shotSecond}}));
    EXPECT_EQ(db.dayFiles(kMoment, {}), (std::vector<ImportDatabase::DayFile>{{"/L/a/x.ARW", shotSecond}}));
    const auto files = db.protectionFiles("/L");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "x.ARW");
    EXPECT_EQ(files[0].captured, 1'781'256'619);
    EXPECT_EQ(files[0].digest, sha('a'));
}

// Rows indexed before file facts were kept have none; every folder is listed again, so the next
// walk writes them and a job's digest can reach each row.
TEST(ImportDatabaseSchema, FileFactsAreAddedAndTheNextWalkListsEveryFolder) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    {
        sqlite::Database old(file);
        const auto& all = ImportDatabase::migrations();
        ASSERT_EQ(all[9].name, "v10_session_left_out");
        old.migrate({all.begin(), all.begin() + 10});
        old.write([&](Connection& c) {
            c.execute("INSERT INTO library (root) VALUES ('/L')");
            c.execute("INSERT INTO file (library_id, rel_path, day, size, sha256) VALUES (1, 'a/x.ARW', ?, 7, ?)", kDay,
                      sha('a'));
            c.execute("INSERT INTO dir_index (library_id, rel_dir, mtime) VALUES (1, 'a', ?)", kMoment);
        });
    }
    ImportDatabase db(file);
    EXPECT_EQ(db.indexedFiles("/L"), (std::vector<IndexedFile>{{"/L", "a/x.ARW", kDay, 7, sha('a')}}));
    EXPECT_TRUE(db.directoryMTimes("/L").empty());
}

TEST(ImportDatabaseSchema, AFailedMigrationStopsOpeningAndTheNextOpenResumes) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    {
        sqlite::Database old(file);
        old.migrate({ImportDatabase::migrations()[0]});
        // Something in the way of "v2_calendar".
        old.write([](Connection& c) { c.executeScript("CREATE TABLE event (x INTEGER)"); });
    }
    try {
        ImportDatabase db(file);
        FAIL() << "opening should fail";
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "table \"event\" already exists");
    }
    {
        RawFile raw(file);
        EXPECT_EQ(raw.strings("SELECT identifier AS v FROM schema_migrations"), std::vector<std::string>{"v1"});
        EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('day_index', 'file')"), 0);
        raw.script("DROP TABLE event");
    }
    ImportDatabase db(file);
    EXPECT_EQ(db.addEvent("Trip", kMoment, kMoment, "#112233"), 1);
    RawFile raw(file);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM schema_migrations"),
              std::int64_t(ImportDatabase::migrations().size()));
}

TEST(ImportDatabaseSchema, OpeningFailures) {
    test::TempDir dir;
    EXPECT_THROW(ImportDatabase(dir.path() / "missing" / "imports.db"), DatabaseError);
    test::writeFile(dir.path() / "notes.db", "these are notes, not a database\n" + std::string(2000, '.'));
    EXPECT_THROW(ImportDatabase(dir.path() / "notes.db"), DatabaseError);
    EXPECT_EQ(test::readFile(dir.path() / "notes.db").substr(0, 9), "these are"); // left alone
}

TEST(ImportDatabaseSchema, TwoProcessesOpeningANewFileAtOnceBothSucceed) {
    test::TempDir dir;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const auto file = dir.path() / ("imports-" + std::to_string(round) + ".db");
        // Both children wait on one pipe and start when its write end closes.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        pid_t children[2];
        for (pid_t& child : children) {
            child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(gate[1]);
                char byte;
                (void)::read(gate[0], &byte, 1);
                try {
                    ImportDatabase db(file);
                    ::_exit(0);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "open failed: %s\n", e.what());
                    ::_exit(1);
                }
            }
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        RawFile raw(file);
        EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM schema_migrations"),
                  static_cast<std::int64_t>(ImportDatabase::migrations().size()));
    }
}

TEST(ImportDatabaseSchema, InMemoryInstancesShareNothing) {
    ImportDatabase a(ImportDatabase::inMemory);
    ImportDatabase b(ImportDatabase::inMemory);
    a.startSession(std::nullopt, "/card");
    a.recordImports({record(sha('a'), {})});
    EXPECT_EQ(a.recentSessions(10).size(), 1u);
    EXPECT_TRUE(b.recentSessions(10).empty());
    EXPECT_EQ(b.importedCount(), 0);
}

// ---- Import history

TEST(ImportHistory, SessionsOpenAndClose) {
    ManualClock clock(dates::fromUnixSeconds(1781256615.2504)); // a sub-millisecond fraction
    ImportDatabase db(ImportDatabase::inMemory, clock);
    const auto first = db.startSession(std::nullopt, "/media/u/CARD");
    auto sessions = db.recentSessions(10);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0], (ImportSessionRecord{first, kMoment, std::nullopt, std::nullopt, "/media/u/CARD", 0, 0,
                                                "running", 0, "", 0, "", 0, ""}));
    EXPECT_NE(sessions[0].startedAt, clock.now()); // stored at millisecond precision

    clock.set(kMoment + std::chrono::minutes(5));
    db.finishSession(first, 42, 123456789012, "completed_with_errors", 7); // 42 files and 7 sidecars
    db.finishSession(first + 100, 1, 1, "completed"); // no such session: no change, no error
    sessions = db.recentSessions(10);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0], (ImportSessionRecord{first, kMoment, kMoment + std::chrono::minutes(5), std::nullopt,
                                                "/media/u/CARD", 42, 123456789012, "completed_with_errors", 0, "", 0, "", 0, "",
                                                7}));

    const auto second = db.startSession("sony", "/media/u/OTHER");
    EXPECT_GT(second, first);
    EXPECT_EQ(db.recentSessions(1).at(0).cameraID, "sony");
}

TEST(ImportHistory, OnlySessionsWhoseProcessEndedAreClosedAsAbandoned) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    {
        // A database of a version that recorded no owners, with a session left running.
        sqlite::Database old(file);
        const auto& all = ImportDatabase::migrations();
        old.migrate({all.begin(), all.begin() + 5});
        old.write([](Connection& c) {
            c.execute("INSERT INTO import_session (started_at, source_path) VALUES (?, ?)", kMoment, "/older");
        });
    }
    // A process that opened a session and ended without closing it (killed mid-import).
    const pid_t child = ::fork();
    if (child == 0) {
        ImportDatabase db(file);
        db.startSession(std::nullopt, "/ended");
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ImportDatabase running(file); // another copy of the application, importing now
    const auto live = running.startSession(std::nullopt, "/live");
    RawFile(file).script("INSERT INTO import_session (started_at, source_path, owner_pid, owner_start) VALUES "
                         "('2026-06-12 09:30:15.250', '/reused', " + std::to_string(::getpid()) + ", 'other-boot/1')");
    ImportDatabase db(file);
    const auto own = db.startSession(std::nullopt, "/own");

    EXPECT_EQ(db.closeAbandonedSessions(), 3);
    std::map<std::string, std::string> statusOf;
    for (const auto& s : db.recentSessions(10)) statusOf[s.sourcePath] = s.status;
    EXPECT_EQ(statusOf, (std::map<std::string, std::string>{{"/older", "interrupted"}, {"/ended", "interrupted"},
                                                           {"/reused", "interrupted"}, {"/live", "running"},
                                                           {"/own", "running"}}));
    running.finishSession(live, 1, 1, "completed");
    db.finishSession(own, 1, 1, "completed");
    EXPECT_EQ(db.closeAbandonedSessions(), 0);
}

TEST(ImportHistory, SessionIdsAreNeverReused) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    ImportDatabase db(file);
    db.startSession(std::nullopt, "/a");
    const auto last = db.startSession(std::nullopt, "/b");
    RawFile(file).script("DELETE FROM import_session WHERE id = " + std::to_string(last));
    EXPECT_GT(db.startSession(std::nullopt, "/c"), last);
}

TEST(ImportHistory, RecentSessionsNewestFirstWithinTheLimit) {
    ImportDatabase db(ImportDatabase::inMemory);
    for (int i = 1; i <= 60; ++i) db.startSession(std::nullopt, "/card" + std::to_string(i));
    const auto recent = db.recentSessions(50);
    ASSERT_EQ(recent.size(), 50u);
    for (std::size_t i = 0; i < recent.size(); ++i) {
        EXPECT_EQ(recent[i].id, 60 - static_cast<std::int64_t>(i));
        EXPECT_EQ(recent[i].sourcePath, "/card" + std::to_string(recent[i].id));
    }
    EXPECT_TRUE(db.recentSessions(0).empty());
}

TEST(ImportHistory, FirstRecordKeepsItsFieldsAndDestinationsMerge) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    ManualClock clock(kMoment);
    ImportDatabase db(file, clock);
    db.recordImports({record(sha('1'), {"/B/a.jpg", "/A/a.jpg"})});

    RawFile raw(file);
    auto row = [&] {
        return raw.strings("SELECT file_name || '|' || file_size || '|' || camera_id || '|' || capture_date || '|' || "
                           "imported_at || '|' || destinations AS v FROM imported_file");
    };
    // First record: the list as given, compact, "/" escaped.
    EXPECT_EQ(row(), std::vector<std::string>{"a.jpg|1000|sony|2026-06-12 09:30:15.250|2026-06-12 09:30:15.250|"
                                              "[\"\\/B\\/a.jpg\",\"\\/A\\/a.jpg\"]"});

    clock.advance(std::chrono::hours(24));
    ImportDatabase::ImportRecord later{scanned("renamed.jpg", 5, kMoment + std::chrono::hours(1)), sha('1'), "canon",
                                       {"/A/a.jpg", "/C/a.jpg"}};
    db.recordImports({later});
    EXPECT_EQ(row(), std::vector<std::string>{"a.jpg|1000|sony|2026-06-12 09:30:15.250|2026-06-12 09:30:15.250|"
                                              "[\"\\/A\\/a.jpg\",\"\\/B\\/a.jpg\",\"\\/C\\/a.jpg\"]"});
    EXPECT_EQ(db.importedCount(), 1);
}

TEST(ImportHistory, DestinationTexts) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    ImportDatabase db(file);
    RawFile raw(file);
    auto stored = [&](char digest) {
        return raw.strings("SELECT destinations AS v FROM imported_file WHERE sha256 = '" + sha(digest) + "'").at(0);
    };

    db.recordImports({record(sha('e'), {})});
    EXPECT_EQ(stored('e'), "[]");

    // A new digest keeps the list as given, repetitions included.
    db.recordImports({record(sha('r'), {"/x/b.jpg", "/x/b.jpg", "/x/a.jpg"})});
    EXPECT_EQ(stored('r'), R"(["\/x\/b.jpg","\/x\/b.jpg","\/x\/a.jpg"])");

    // Composed and decomposed names are different files here: both stay, in byte order.
    const std::string composed = "/L/caf\xC3\xA9.jpg";  // é
    const std::string decomposed = "/L/cafe\xCC\x81.jpg"; // e + combining acute
    db.recordImports({record(sha('u'), {composed})});
    db.recordImports({record(sha('u'), {decomposed, composed})});
    EXPECT_EQ(stored('u'), "[\"\\/L\\/cafe\xCC\x81.jpg\",\"\\/L\\/caf\xC3\xA9.jpg\"]");

    // A name that is not valid UTF-8 is stored with its invalid byte replaced, and found again as
    // the same path when it is recorded once more.
    const std::string invalid = "/L/IMG\xFF.jpg";
    db.recordImports({record(sha('b'), {invalid})});
    db.recordImports({record(sha('b'), {invalid, "/M/a.jpg"})});
    EXPECT_EQ(stored('b'), "[\"\\/L\\/IMG\xEF\xBF\xBD.jpg\",\"\\/M\\/a.jpg\"]");

    // A stored text that is no array of strings is replaced by the new list as given.
    for (const char* bad : {"not json", "{\"a\":1}", "[1,2]", ""}) {
        raw.db.write([&](Connection& c) {
            c.execute("UPDATE imported_file SET destinations = ? WHERE sha256 = ?", bad, sha('r'));
        });
        db.recordImports({record(sha('r'), {"/z/2.jpg", "/z/1.jpg", "/z/2.jpg"})});
        EXPECT_EQ(stored('r'), R"(["\/z\/2.jpg","\/z\/1.jpg","\/z\/2.jpg"])") << bad;
    }

    EXPECT_EQ(ImportDatabase::encodeDestinations({"a\"b\\c/d"}), R"(["a\"b\\c\/d"])");
}

TEST(ImportHistory, ABatchIsStoredWholeOrNotAtAll) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    ImportDatabase db(file);
    const auto session = db.startSession("sony", "/card");
    db.recordImports({record(sha('0'), {"/L/0.jpg"})});
    // The database refuses one particular record.
    RawFile raw(file);
    raw.script("CREATE TRIGGER refuse BEFORE INSERT ON imported_file WHEN NEW.sha256 = '" + sha('3') +
               "' BEGIN SELECT RAISE(ABORT, 'refused'); END");

    try {
        db.recordImports({record(sha('1'), {"/L/1.jpg"}), record(sha('0'), {"/M/0.jpg"}), record(sha('3'), {}),
                          record(sha('4'), {})});
        FAIL() << "the batch should fail";
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "refused");
    }
    EXPECT_EQ(db.importedCount(), 1);
    EXPECT_FALSE(db.isImported(sha('1')));
    EXPECT_EQ(raw.strings("SELECT destinations AS v FROM imported_file"), std::vector<std::string>{R"(["\/L\/0.jpg"])"});
    const auto sessions = db.recentSessions(5);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].id, session);
    EXPECT_EQ(sessions[0].status, "running");

    db.recordImports({}); // nothing to write, nothing to fail
    EXPECT_THROW(db.recordImport(scanned("3.jpg", 1, kMoment), sha('3'), std::nullopt, {}), DatabaseError);
    db.recordImport(scanned("5.jpg", 1, kMoment), sha('5'), std::nullopt, {"/L/5.jpg"});
    EXPECT_EQ(db.importedCount(), 2);
}

TEST(ImportHistory, SessionsLeftRunningByAnEarlierProcessCloseAsCancelledWithWhatTheyRecorded) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    ManualClock clock(kMoment);
    std::int64_t killed = 0, finished = 0, bare = 0;
    {
        ImportDatabase earlier(file, clock); // a process that was killed mid-import
        finished = earlier.startSession(std::nullopt, "/card/a");
        earlier.finishSession(finished, 1, 10, "completed");
        bare = earlier.startSession(std::nullopt, "/card/b"); // nothing recorded yet
        killed = earlier.startSession("sony", "/card/c");
        earlier.recordImports({record(sha('1'), {"/L/1.jpg"}), record(sha('2'), {"/L/2.jpg"})}, killed, 2, 3000);
    }
    // That process has ended: its recorded start matches no running process.
    RawFile(file).script("UPDATE import_session SET owner_start = 'ended/0'");
    clock.advance(std::chrono::hours(30));
    ImportDatabase db(file, clock);
    const auto own = db.startSession(std::nullopt, "/card/d"); // this process's own run goes on
    EXPECT_EQ(db.closeAbandonedSessions(), 2);
    std::map<std::int64_t, ImportSessionRecord> byId;
    for (const auto& s : db.recentSessions(10)) byId[s.id] = s;
    EXPECT_EQ(byId[killed], (ImportSessionRecord{killed, kMoment, kMoment + std::chrono::hours(30), "sony", "/card/c", 2,
                                                 3000, "interrupted", 0, "", 0, ""}));
    EXPECT_EQ(byId[bare].status, "interrupted");
    EXPECT_EQ(byId[bare].fileCount, 0);
    EXPECT_EQ(byId[finished].status, "completed");
    EXPECT_EQ(byId[finished].finishedAt, kMoment);
    EXPECT_EQ(byId[own].status, "running");
    EXPECT_EQ(db.closeAbandonedSessions(), 0);
    EXPECT_EQ(db.importedCount(), 2);

    // Counts go only to a session still running.
    db.recordImports({record(sha('3'), {})}, finished, 99, 99);
    EXPECT_EQ(db.recentSessions(10).back().fileCount, 1);
}

TEST(ImportHistory, LookupsByDigestAreExact) {
    ImportDatabase db(ImportDatabase::inMemory);
    EXPECT_EQ(db.importedCount(), 0);
    const std::string lower = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    std::string upper = lower;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    db.recordImports({record(lower, {"/L/a.jpg"}), record(sha('b'), {"/L/b.jpg"}), record(lower, {"/M/a.jpg"})});
    EXPECT_TRUE(db.isImported(lower));
    EXPECT_FALSE(db.isImported(upper));
    EXPECT_EQ(db.importedCount(), 2);
}

// ---- Library index

// Days were stored as the local midnight of the zone they were indexed in, so one date indexed
// in two zones made two days, and a zone change showed every day on another date. Opening such a
// file makes each day its calendar date: day totals, file rows and events alike.
TEST(LibraryIndex, DaysStoredAsLocalMidnightsBecomeCalendarDays) {
    test::TempDir dir;
    const auto file = dir.path() / "imports.db";
    std::map<std::string, Date> june12; // local midnight of 12 June 2026 by zone
    std::map<std::string, Date> june14;
    for (const char* zone : {"Europe/Berlin", "America/Los_Angeles", "Asia/Kolkata", "Pacific/Auckland"}) {
        test::ScopedTimeZone tz(zone);
        june12[zone] = *dates::localStartOfDay(2026, 6, 12);
        june14[zone] = *dates::localStartOfDay(2026, 6, 14);
    }
    {
        sqlite::Database old(file);
        const auto& all = ImportDatabase::migrations();
        ASSERT_EQ(all[11].name, "v12_file_identity");
        old.migrate({all.begin(), all.begin() + 12});
        old.write([&](Connection& c) {
            int id = 0;
            for (const auto& [zone, day] : june12) {
                c.execute("INSERT INTO library (id, root) VALUES (?, ?)", ++id, "/" + zone);
                c.execute("INSERT INTO file (library_id, rel_path, day, size, capture_time) VALUES (?, 'a.jpg', ?, 1, 7)",
                          id, day);
                c.execute("INSERT INTO day_index (root, day, file_count, total_bytes, shot_count) VALUES (?, ?, 1, 10, 1)",
                          "/" + zone, day);
                c.execute("INSERT INTO event (name, start_date, end_date, color) VALUES (?, ?, ?, '#000000')", zone, day,
                          june14[zone]);
            }
        });
    }
    ImportDatabase db(file);
    const Date day = *dates::calendarDay(2026, 6, 12), last = *dates::calendarDay(2026, 6, 14);
    EXPECT_EQ(db.dayIndexAllLibraries(), (std::vector<DayStat>{DayStat(day, 4, 40, 4)}));
    EXPECT_EQ(db.dayIndex("/Asia/Kolkata"), (std::vector<DayStat>{DayStat(day, 1, 10, 1)}));
    EXPECT_EQ(db.files(day, {}).size(), 4u);
    EXPECT_EQ(db.indexedFiles("/Pacific/Auckland"),
              (std::vector<IndexedFile>{{"/Pacific/Auckland", "a.jpg", day, 1, std::nullopt, std::nullopt,
                                         dates::fromUnixSeconds(7)}}));
    for (const auto& event : db.events()) {
        EXPECT_EQ(event.startDate, day) << event.name;
        EXPECT_EQ(event.endDate, last) << event.name;
    }
    // Calendar days are stored as midnight UTC of their date.
    db.replaceDayIndex("/L", {DayStat(day, 3, 300, 2)});
    RawFile raw(file);
    EXPECT_EQ(raw.strings("SELECT day AS v FROM day_index WHERE root = '/L'"),
              std::vector<std::string>{"2026-06-12 00:00:00.000"});
    EXPECT_TRUE(db.dayIndex("/L/").empty()); // another spelling is another library
}

// A file written in a zone east of UTC+12 and opened in that zone: every day and event stays on
// its date (the nearest midnight UTC would be the day before).
TEST(LibraryIndex, DaysWrittenEastOfUtcPlus12KeepTheirDatesInTheirZone) {
    for (const char* zone : {"Pacific/Auckland", "Pacific/Chatham", "Pacific/Kiritimati"}) {
        test::ScopedTimeZone tz(zone);
        test::TempDir dir;
        const auto file = dir.path() / "imports.db";
        {
            sqlite::Database old(file);
            const auto& all = ImportDatabase::migrations();
            old.migrate({all.begin(), all.begin() + 12});
            old.write([&](Connection& c) {
                c.execute("INSERT INTO library (id, root) VALUES (1, '/L')");
                for (int day : {14, 20}) {
                    const Date local = *dates::localStartOfDay(2026, 1, day);
                    c.execute("INSERT INTO file (library_id, rel_path, day, size, capture_time) VALUES (1, ?, ?, 1, 7)",
                              std::to_string(day) + ".jpg", local);
                    c.execute("INSERT INTO day_index (root, day, file_count, total_bytes, shot_count) VALUES ('/L', ?, 1, 10, 1)",
                              local);
                }
                c.execute("INSERT INTO event (name, start_date, end_date, color) VALUES ('Summer trip', ?, ?, '#000000')",
                          *dates::localStartOfDay(2026, 1, 14), *dates::localStartOfDay(2026, 1, 20));
            });
        }
        ImportDatabase db(file);
        const Date first = *dates::calendarDay(2026, 1, 14), last = *dates::calendarDay(2026, 1, 20);
        EXPECT_EQ(db.dayIndex("/L"), (std::vector<DayStat>{DayStat(first, 1, 10, 1), DayStat(last, 1, 10, 1)})) << zone;
        EXPECT_EQ(db.files(first, {}).size(), 1u) << zone;
        EXPECT_EQ(db.files(last, {}).size(), 1u) << zone;
        ASSERT_EQ(db.events().size(), 1u) << zone;
        EXPECT_EQ(db.events()[0].startDate, first) << zone;
        EXPECT_EQ(db.events()[0].endDate, last) << zone;
    }
}

TEST(LibraryIndex, ReplacingAndClearingDays) {
    ImportDatabase db(ImportDatabase::inMemory);
    EXPECT_TRUE(db.dayIndexAllLibraries().empty());
    const Date d1 = kMoment, d2 = kMoment + std::chrono::hours(24), d3 = kMoment + std::chrono::hours(48);
    db.replaceDayIndex("/L", {DayStat(d2, 2, 20), DayStat(d1, 1, 10)});
    db.replaceDayIndex("/M", {DayStat(d1, 5, 50)});
    EXPECT_EQ(db.dayIndex("/L"), (std::vector<DayStat>{DayStat(d1, 1, 10), DayStat(d2, 2, 20)}));

    // A repeated day breaks the key: the call fails and the old rows stay.
    EXPECT_THROW(db.replaceDayIndex("/L", {DayStat(d3, 1, 1), DayStat(d3, 2, 2)}), DatabaseError);
    EXPECT_EQ(db.dayIndex("/L").size(), 2u);

    db.replaceDayIndex("/L", {});
    EXPECT_TRUE(db.dayIndex("/L").empty());
    db.clearDayIndex("/M");
    EXPECT_TRUE(db.dayIndexAllLibraries().empty());
}

TEST(LibraryIndex, FilesAreStoredUnderTheRootArgument) {
    ImportDatabase db(ImportDatabase::inMemory);
    const Date day = kMoment;
    IndexedFile a{"/elsewhere", "2026/06-June/12/Sony/DSC01.ARW", day, 25'000'000, sha('a'), "sony"};
    IndexedFile b{"/L", "2026/06-June/12/Sony/DSC01.JPG", day, 8'000'000, std::nullopt, std::nullopt};
    db.replaceFiles("/L", {a, b});
    auto stored = db.indexedFiles("/L");
    std::sort(stored.begin(), stored.end(), [](auto& x, auto& y) { return x.relPath < y.relPath; });
    a.libraryRoot = "/L";
    EXPECT_EQ(stored, (std::vector<IndexedFile>{a, b}));
    EXPECT_TRUE(db.indexedFiles("/elsewhere").empty());

    // A repeated relative path fails the whole replace and keeps the old rows.
    IndexedFile c{"/L", "new.jpg", day, 1};
    EXPECT_THROW(db.replaceFiles("/L", {c, b, b}), DatabaseError);
    EXPECT_EQ(db.indexedFiles("/L").size(), 2u);
}

TEST(LibraryIndex, FilesOfADay) {
    ImportDatabase db(ImportDatabase::inMemory);
    const Date day = kMoment, other = kMoment + std::chrono::hours(24);
    db.replaceFiles("/L1", {{"", "d/a.jpg", day, 1}, {"", "d/b.jpg", other, 1}});
    db.replaceFiles("/L2", {{"", "c.jpg", day, 1}});
    db.replaceFiles("/L3", {{"", "e.jpg", day, 1}});

    auto sorted = [](std::vector<std::filesystem::path> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    using P = std::vector<std::filesystem::path>;
    EXPECT_EQ(sorted(db.files(day, {})), (P{"/L1/d/a.jpg", "/L2/c.jpg", "/L3/e.jpg"}));
    EXPECT_EQ(sorted(db.files(day, {"/L3", "/L1"})), (P{"/L1/d/a.jpg", "/L3/e.jpg"}));
    EXPECT_EQ(db.files(day, {"/L2"}), (P{"/L2/c.jpg"}));
    EXPECT_TRUE(db.files(day, {"/nowhere"}).empty());
    EXPECT_TRUE(db.files(day + std::chrono::milliseconds(1), {}).empty());
    EXPECT_TRUE(db.files(day - std::chrono::milliseconds(1), {"/L1"}).empty());
}

TEST(LibraryIndex, FolderTimesAndClearing) {
    ImportDatabase db(ImportDatabase::inMemory);
    const Date fine = dates::fromUnixSeconds(1781256615.2504);
    db.replaceDirectoryMTimes("/L", {{"", kMoment}, {"2026/06-June", fine}});
    db.replaceDayIndex("/L", {DayStat(kMoment, 1, 1)});
    db.replaceFiles("/L", {{"", "a.jpg", kMoment, 1}});
    db.replaceFiles("/M", {{"", "b.jpg", kMoment, 1}});

    const auto times = db.directoryMTimes("/L");
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times.at(""), kMoment);
    EXPECT_NE(times.at("2026/06-June"), fine); // kept at millisecond precision
    EXPECT_EQ(times.at("2026/06-June"), dates::fromUnixMillis(1781256615250));

    db.replaceDirectoryMTimes("/L", {{"x", kMoment}});
    EXPECT_EQ(db.directoryMTimes("/L").size(), 1u);

    db.clearFiles("/L");
    EXPECT_TRUE(db.indexedFiles("/L").empty());
    EXPECT_TRUE(db.directoryMTimes("/L").empty());
    EXPECT_EQ(db.dayIndex("/L").size(), 1u);       // day rows go separately
    EXPECT_EQ(db.indexedFiles("/M").size(), 1u);   // other libraries untouched
}

// One library's files, folder times and days, as stored.
struct StoredIndex {
    std::vector<IndexedFile> files;
    std::map<std::string, Date> times;
    std::vector<DayStat> days;
    bool operator==(const StoredIndex&) const = default;
};

StoredIndex storedIndex(ImportDatabase& db, const std::string& root) {
    auto files = db.indexedFiles(root);
    std::sort(files.begin(), files.end(), [](auto& x, auto& y) { return x.relPath < y.relPath; });
    return {files, db.directoryMTimes(root), db.dayIndex(root)};
}

TEST(LibraryIndex, ReplaceIndexWritesAllOrNothing) {
    ImportDatabase db(ImportDatabase::inMemory);
    const Date day = kMoment, next = kMoment + std::chrono::hours(24);
    db.replaceIndex("/L", {{"", "a/1.jpg", day, 1}, {"", "2.jpg", next, 2}}, {{"", kMoment}, {"a", kMoment}},
                    {DayStat(day, 1, 1), DayStat(next, 1, 2)});
    db.replaceIndex("/M", {{"", "m.jpg", day, 5}}, {{"", kMoment}}, {DayStat(day, 1, 5)});
    const auto before = storedIndex(db, "/L");
    EXPECT_EQ(before.files.size(), 2u);
    EXPECT_EQ(before.times.size(), 2u);
    EXPECT_EQ(before.days.size(), 2u);

    // A failing day row (the same day twice) comes after the file and folder rows: none of them stay.
    EXPECT_THROW(db.replaceIndex("/L", {{"", "b.jpg", day, 3}}, {{"b", kMoment}},
                                 {DayStat(day, 1, 3), DayStat(day, 1, 3)}),
                 DatabaseError);
    ImportDatabase::IndexScope partial{false, {"", "a"}, {day}};
    EXPECT_THROW(db.replaceIndex("/L", {{"", "b.jpg", day, 3}}, {{"b", kMoment}},
                                 {DayStat(day, 1, 3), DayStat(day, 1, 3)}, partial),
                 DatabaseError);
    EXPECT_EQ(storedIndex(db, "/L"), before);
    EXPECT_EQ(storedIndex(db, "/M").files.size(), 1u);
}

TEST(LibraryIndex, PartialReplaceRewritesOnlyTheScope) {
    ImportDatabase db(ImportDatabase::inMemory);
    const Date d1 = kMoment, d2 = kMoment + std::chrono::hours(24), d3 = kMoment + std::chrono::hours(48);
    // Folders whose names share a prefix with "a" must keep their rows when "a" is rewritten.
    const std::vector<IndexedFile> old = {{"", "root.jpg", d1, 1}, {"", "a/x.jpg", d1, 2},  {"", "a/b/y.jpg", d2, 3},
                                          {"", "ab/z.jpg", d2, 4}, {"", "a0/w.jpg", d2, 5}, {"", "a-b/v.jpg", d2, 6}};
    const std::map<std::string, Date> oldTimes = {{"", d1}, {"a", d1}, {"a/b", d1}, {"ab", d1}, {"a0", d1}, {"a-b", d1}};
    db.replaceIndex("/L", old, oldTimes, {DayStat(d1, 2, 3), DayStat(d2, 4, 18)});
    db.replaceIndex("/M", {{"", "a/x.jpg", d1, 9}}, {{"a", d1}}, {DayStat(d1, 1, 9)});
    auto relPaths = [](const std::vector<IndexedFile>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f.relPath);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(relPaths(db.indexedFilesIn("/L", {"a", ""})), (std::vector<std::string>{"a/x.jpg", "root.jpg"}));
    EXPECT_EQ(relPaths(db.indexedFilesOn("/L", {d1})), (std::vector<std::string>{"a/x.jpg", "root.jpg"}));

    // "a" was listed again: x.jpg went, n.jpg came on a new day; "a-b" is gone.
    std::vector<IndexedFile> now = {{"", "root.jpg", d1, 1}, {"", "a/n.jpg", d3, 7},  {"", "a/b/y.jpg", d2, 3},
                                    {"", "ab/z.jpg", d2, 4}, {"", "a0/w.jpg", d2, 5}};
    std::map<std::string, Date> times = {{"", d1}, {"a", d3}, {"a/b", d1}, {"ab", d1}, {"a0", d1}};
    const std::vector<DayStat> days = {DayStat(d1, 1, 1), DayStat(d2, 3, 12), DayStat(d3, 1, 7)};
    // A file outside the scope is not written, so a stale copy of one cannot slip in.
    auto given = now;
    given.push_back({"", "ab/stale.jpg", d2, 1});
    db.replaceIndex("/L", given, times, days, {false, {"a", "a-b"}, {d1, d2, d3}});

    ImportDatabase fresh(ImportDatabase::inMemory);
    fresh.replaceIndex("/L", now, times, days);
    EXPECT_EQ(storedIndex(db, "/L"), storedIndex(fresh, "/L"));
    EXPECT_EQ(storedIndex(db, "/M").files.size(), 1u);

    // The root's own rows are only those without a folder.
    db.replaceIndex("/L", {}, times, days, {false, {""}, {}});
    auto left = storedIndex(db, "/L").files;
    EXPECT_EQ(left.size(), 4u);
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](auto& f) { return f.relPath == "root.jpg"; }));
}

// A row's digest stands for its file while the file at its path keeps its size and modification
// time and, on a drive that keeps inode numbers, its inode and change time; on one that numbers
// files anew at each mount, path, size and time decide. A digest a job recorded reaches the row of
// its file whether the walk writes it before or after.
TEST(LibraryIndex, DigestsFollowTheFileTheyWereTakenFrom) {
    const Date day = kMoment;
    auto row = [&](const std::string& rel, std::int64_t size, std::int64_t modified, std::int64_t inode,
                   std::optional<std::string> digest = std::nullopt, std::int64_t changed = 40) {
        IndexedFile f{"", rel, day, size, std::move(digest)};
        f.modified = modified;
        f.inode = inode;
        f.changed = changed;
        return f;
    };
    auto digestOf = [](ImportDatabase& db, const std::string& rel) -> std::optional<std::string> {
        for (const auto& f : db.indexedFiles("/L"))
            if (f.relPath == rel) return f.sha256;
        return std::nullopt;
    };
    const std::vector<DayStat> days = {DayStat(day, 1, 7)};
    struct Case {
        const char* what;
        bool stableInodes;
        IndexedFile found; // what the walk found at its next listing of "a" and "b"
        std::optional<std::string> expected;
    } cases[] = {
        {"unchanged", true, row("a/x.ARW", 7, 100, 5), sha('a')},
        {"another path with the file's facts", true, row("b/y.ARW", 7, 100, 5), std::nullopt},
        {"another size", true, row("a/x.ARW", 8, 100, 5), std::nullopt},
        {"another modification time", true, row("a/x.ARW", 7, 101, 5), std::nullopt},
        {"another file under the name", true, row("a/x.ARW", 7, 100, 6), std::nullopt},
        // Rewritten in place with the same size and its time set back: only the change time moved.
        {"rewritten in place", true, row("a/x.ARW", 7, 100, 5, std::nullopt, 41), std::nullopt},
        // A FUSE FAT drive numbers its files anew at each mount (and keeps no change time).
        {"replugged", false, row("a/x.ARW", 7, 100, 6, std::nullopt, 77), sha('a')},
        {"replugged, another path", false, row("b/x.ARW", 7, 100, 5), std::nullopt},
        {"replugged, another size", false, row("a/x.ARW", 8, 100, 6), std::nullopt},
        {"replugged, another time", false, row("a/x.ARW", 7, 102, 6), std::nullopt},
    };
    for (const auto& c : cases) {
        ImportDatabase db(ImportDatabase::inMemory);
        ImportDatabase::IndexScope whole;
        whole.stableInodes = c.stableInodes;
        db.replaceIndex("/L", {row("a/x.ARW", 7, 100, 5, sha('a'))}, {{"a", day}}, days, whole);
        db.replaceIndex("/L", {c.found}, {{"a", day}, {"b", day}}, days, {false, {"a", "b"}, {day}, c.stableInodes});
        EXPECT_EQ(digestOf(db, c.found.relPath), c.expected) << c.what;
    }
    {
        // A row indexed before change times were kept keeps its digest while the rest holds.
        ImportDatabase db(ImportDatabase::inMemory);
        db.replaceIndex("/L", {row("a/x.ARW", 7, 100, 5, sha('a'), 0)}, {{"a", day}}, days);
        db.replaceIndex("/L", {row("a/x.ARW", 7, 100, 5)}, {{"a", day}}, days, {false, {"a"}, {day}});
        EXPECT_EQ(digestOf(db, "a/x.ARW"), sha('a'));
    }

    ImportDatabase db(ImportDatabase::inMemory);
    // Recorded before the walk finds the file: the walk's row takes it, and it is used up.
    db.recordDigests("/L", {{"a/new.ARW", 7, 100, 5, sha('n')}, {"a/other.ARW", 7, 100, 9, sha('o')}});
    db.replaceIndex("/L", {row("a/new.ARW", 7, 100, 5), row("a/other.ARW", 7, 222, 9)}, {{"a", day}}, days);
    EXPECT_EQ(digestOf(db, "a/new.ARW"), sha('n'));
    EXPECT_EQ(digestOf(db, "a/other.ARW"), std::nullopt) << "the file changed after the job read it";
    // Seen to change since a job read it: to check, never matched by name, size and time.
    EXPECT_EQ(db.droppedDigestPaths("/L"), std::vector<std::string>{"a/other.ARW"});
    // Recorded once the row is there: the row takes it at once.
    db.recordDigests("/L", {{"a/other.ARW", 7, 222, 9, sha('p')}});
    EXPECT_EQ(digestOf(db, "a/other.ARW"), sha('p'));
    // The library's rows going take its recorded digests with them.
    db.recordDigests("/L", {{"a/later.ARW", 7, 100, 11, sha('l')}});
    db.clearFiles("/L");
    db.replaceIndex("/L", {row("a/later.ARW", 7, 100, 11)}, {{"a", day}}, days);
    EXPECT_EQ(digestOf(db, "a/later.ARW"), std::nullopt);
}

// Many digests recorded at once, for files the index has rows of and files it has not yet, all
// come back, each under the facts it was taken with; a path given twice keeps the later one. A
// walk in path order finds each from the row after the last, a look-up out of order still finds it.
TEST(LibraryIndex, ManyRecordedDigestsAreAllKnownAndFoundInWalkOrder) {
    const Date day = kMoment;
    auto hex = [](int i) {
        char text[17];
        std::snprintf(text, sizeof text, "%016x", i);
        return std::string(text) + std::string(48, 'f');
    };
    auto path = [](int i) {
        char text[32];
        std::snprintf(text, sizeof text, "d/IMG_%04d.JPG", i);
        return std::string(text);
    };
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "some files indexed" : "none indexed");
        ImportDatabase db(ImportDatabase::inMemory);
        if (indexed) {
            std::vector<IndexedFile> rows;
            for (int i = 0; i < 70; i += 3) {
                IndexedFile f{"", path(i), day, 7, std::nullopt};
                f.modified = 100 + i;
                f.inode = i + 1;
                rows.push_back(f);
            }
            db.replaceIndex("/L", rows, {{"d", day}}, {DayStat(day, static_cast<std::int64_t>(rows.size()), 7)});
        }
        std::vector<FileDigest> digests;
        for (int i = 0; i < 70; ++i) digests.push_back({path(i), 7, 100 + i, i + 1, hex(i)});
        digests.push_back({path(5), 7, 100 + 5, 5 + 1, hex(500)}); // read again since
        db.recordDigests("/L", digests);

        const DigestTable known = db.knownDigests("/L");
        std::size_t next = 0;
        for (int i = 0; i < 70; ++i) {
            const FileDigest now{path(i), 7, 100 + i, i + 1, {}};
            const auto* digest = known.findDigest(path(i), now, true, &next);
            ASSERT_TRUE(digest) << path(i);
            EXPECT_EQ(Hashing::hexText(*digest), i == 5 ? hex(500) : hex(i)) << path(i);
        }
        std::size_t elsewhere = 0;
        EXPECT_EQ(known.find(path(42), {path(42), 7, 142, 43, {}}, true), hex(42));
        EXPECT_TRUE(known.findDigest(path(3), {path(3), 7, 103, 4, {}}, true, &elsewhere));
        EXPECT_FALSE(known.findDigest(path(3), {path(3), 7, 104, 4, {}}, true, &elsewhere)) << "another time";
    }
}

// A file a job moved within its library takes the digest known for it to its new path, in the
// same write, when that digest was taken from that very file; the walk after the move keeps it.
// One whose digest no longer stood for it is to check at its new path, as it was at its old one.
TEST(LibraryIndex, AMovedFileTakesItsDigestAlong) {
    const Date day = kMoment;
    const std::vector<DayStat> days = {DayStat(day, 2, 14)};
    auto row = [&](const std::string& rel, std::int64_t modified, std::int64_t inode, std::int64_t changed,
                   std::optional<std::string> digest = std::nullopt) {
        IndexedFile f{"", rel, day, 7, std::move(digest)};
        f.modified = modified;
        f.inode = inode;
        f.changed = changed;
        return f;
    };
    auto facts = [](const std::string& rel, std::int64_t modified, std::int64_t inode, std::int64_t changed) {
        return FileDigest{rel, 7, modified, inode, "", changed};
    };
    auto digestOf = [](ImportDatabase& db, const std::string& rel) -> std::optional<std::string> {
        for (const auto& f : db.indexedFiles("/L"))
            if (f.relPath == rel) return f.sha256;
        return std::nullopt;
    };
    struct Case {
        const char* what;
        bool stableInodes;
        FileDigest before; // the moved file's facts as the job found them before the move
        std::optional<std::string> expected;
        bool dropped; // at its new path: to check, not a file never read
    } cases[] = {
        {"the indexed file", true, facts("old/x.ARW", 100, 5, 40), sha('x'), false},
        {"changed since it was indexed", true, facts("old/x.ARW", 100, 5, 41), std::nullopt, true},
        {"another file", true, facts("old/y.ARW", 100, 5, 40), std::nullopt, false},
        {"the indexed file after a replug", false, facts("old/x.ARW", 100, 9, 50), sha('x'), false},
    };
    for (const auto& c : cases) {
        ImportDatabase db(ImportDatabase::inMemory);
        ImportDatabase::IndexScope whole;
        whole.stableInodes = c.stableInodes;
        db.replaceIndex("/L", {row("old/x.ARW", 100, 5, 40, sha('x')), row("old/y.ARW", 100, 6, 40)},
                        {{"old", day}}, days, whole);
        // Moved and re-dated; then the walk finds it at its new path.
        db.recordDigests("/L", {}, {{c.before, facts("new/x.ARW", 300, c.before.inode, 60)}});
        db.replaceIndex("/L", {row("new/x.ARW", 300, c.before.inode, 60), row("old/y.ARW", 100, 6, 40)},
                        {{"old", day}, {"new", day}}, days, whole);
        EXPECT_EQ(digestOf(db, "new/x.ARW"), c.expected) << c.what;
        EXPECT_EQ(db.droppedDigestPaths("/L"), c.dropped ? std::vector<std::string>{"new/x.ARW"} : std::vector<std::string>{})
            << c.what;
    }
}

// What a job saw of a file reaches its row in the same write: the facts it found replace the
// row's with the digest read under them, or without the row's own once that no longer stands for
// the file (nothing read). What the plans read (knownDigests) and what Home counts
// (protectionFiles) then say the same. A row of that very file from a later look stays.
TEST(LibraryIndex, WhatAJobSawReplacesTheRowsFactsAndDigest) {
    const Date day = kMoment;
    auto row = [&](std::int64_t size, std::int64_t modified, std::int64_t inode, std::int64_t changed,
                   std::optional<std::string> digest) {
        IndexedFile f{"", "a/x.ARW", day, size, std::move(digest), std::nullopt, dates::fromUnixSeconds(1'700'000'000)};
        f.modified = modified;
        f.inode = inode;
        f.changed = changed;
        return f;
    };
    auto seen = [](std::int64_t size, std::int64_t modified, std::int64_t inode, std::int64_t changed,
                   std::string digest = {}) { return FileDigest{"a/x.ARW", size, modified, inode, std::move(digest), changed}; };
    constexpr std::int64_t kHour = 3'600'000'000'000;
    struct Case {
        const char* what;
        bool stableInodes;
        FileDigest sight;
        IndexedFile expected; // the row after
        std::int64_t changedRows;
        std::optional<std::string> known; // what the plans know for the file seen
        bool zoneMoved = false; // the library was last read in a zone an hour east of this one
    } cases[] = {
        {"edited in place at its size, its time put back, and read", true, seen(7, 100, 5, 41, sha('b')),
         row(7, 100, 5, 41, sha('b')), 1, sha('b')},
        {"edited in place, only looked at", true, seen(7, 100, 5, 41), row(7, 100, 5, 41, std::nullopt), 1, std::nullopt},
        {"grown, only looked at", true, seen(9, 300, 5, 41), row(9, 300, 5, 41, std::nullopt), 1, std::nullopt},
        {"unchanged, looked at", true, seen(7, 100, 5, 40), row(7, 100, 5, 40, sha('a')), 0, sha('a')},
        {"unchanged, read again", true, seen(7, 100, 5, 40, sha('a')), row(7, 100, 5, 40, sha('a')), 0, sha('a')},
        {"read before the look the row holds", true, seen(7, 90, 5, 39, sha('o')), row(7, 100, 5, 40, sha('a')), 0,
         std::nullopt},
        {"another file put at the path", true, seen(7, 100, 8, 45, sha('c')), row(7, 100, 8, 45, sha('c')), 1, sha('c')},
        // A FAT stick numbers its files anew at each mount.
        {"replugged, looked at", false, seen(7, 100, 9, 0), row(7, 100, 9, 0, sha('a')), 1, sha('a')},
        {"replugged, looked at, edited", false, seen(7, 102, 9, 0), row(7, 102, 9, 0, std::nullopt), 1, std::nullopt},
        {"a copy that replaced a deleted file of that size and time", false, seen(7, 100, 9, 0, sha('c')),
         row(7, 100, 9, 0, sha('c')), 1, sha('c')},
        // Moved by an hour where the zone its row was read in is the running one (a camera's clock
        // fixed): an edit, whose digest is stored only under the facts it was read under.
        {"replugged, looked at an hour on", false, seen(7, 100 + kHour, 9, 0), row(7, 100 + kHour, 9, 0, std::nullopt),
         1, std::nullopt},
        {"replugged, read an hour on", false, seen(7, 100 + kHour, 9, 0, sha('b')),
         row(7, 100 + kHour, 9, 0, sha('b')), 1, sha('b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImportDatabase db(ImportDatabase::inMemory);
        ImportDatabase::IndexScope whole;
        whole.stableInodes = c.stableInodes;
        whole.zone = ZoneOffsets::current();
        if (c.zoneMoved)
            for (auto& span : whole.zone->spans) {
                span.offset += 3600;
                span.standard += 3600;
            }
        const std::vector<DayStat> days = {DayStat(day, 1, 7)};
        db.replaceIndex("/L", {row(7, 100, 5, 40, sha('a'))}, {{"a", day}}, days, whole);
        EXPECT_EQ(db.recordDigests("/L", {c.sight}), c.changedRows);
        EXPECT_EQ(db.droppedDigestPaths("/L").size(), !c.expected.sha256 ? 1u : 0u) << "a dropped digest is marked";
        const auto rows = db.indexedFiles("/L");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].size, c.expected.size);
        EXPECT_EQ(rows[0].modified, c.expected.modified);
        EXPECT_EQ(rows[0].inode, c.expected.inode);
        EXPECT_EQ(rows[0].changed, c.expected.changed);
        EXPECT_EQ(rows[0].sha256, c.expected.sha256);
        EXPECT_EQ(rows[0].captured, c.expected.captured) << "what the walk read of the file stays";
        const auto counted = db.protectionFiles("/L");
        ASSERT_EQ(counted.size(), 1u);
        EXPECT_EQ(counted[0].digest, c.expected.sha256);
        EXPECT_EQ(counted[0].size, c.expected.size);
        const FileDigest now = seen(c.sight.size, c.sight.modified, c.sight.inode, c.sight.changed);
        EXPECT_EQ(db.knownDigests("/L").find("a/x.ARW", now, c.stableInodes), c.known);
    }
}

// A walk reads jobSights before it looks at any file; what jobs write into the library after that
// may be newer than what the walk saw, and its write never puts the walk's older view over it: a
// row a job wrote keeps the job's facts and digest unless the walk read the file later, a digest
// kept aside stays until a row stands for its file, forgotten folder times stay forgotten, and
// the folder of a file whose newest state is unknown is listed again.
TEST(LibraryIndex, AWalkKeepsWhatJobsSawAfterItBegan) {
    const Date day = kMoment;
    const Date walkedTime = kMoment + std::chrono::hours(1);
    auto row = [&](const std::string& rel, std::int64_t modified, std::int64_t inode, std::int64_t changed,
                   std::optional<std::string> digest = std::nullopt) {
        IndexedFile f{"", rel, day, 7, std::move(digest), std::nullopt, dates::fromUnixSeconds(1'700'000'000)};
        f.modified = modified;
        f.inode = inode;
        f.changed = changed;
        return f;
    };
    auto records = [](std::vector<FileDigest> sights) {
        return [sights](ImportDatabase& db) { db.recordDigests("/L", sights); };
    };
    constexpr std::int64_t kHour = 3'600'000'000'000;
    enum class FolderTime { walked, listAgain, none };
    struct Case {
        const char* what;
        bool stableInodes;
        bool whole; // the library's first walk
        std::function<void(ImportDatabase&)> job; // what a job writes while the walk runs
        std::optional<IndexedFile> walked;        // what the walk found at the path, if anything
        std::optional<IndexedFile> expected;      // the path's row after the walk's write
        FolderTime folderTime;
        std::optional<std::string> aside = std::nullopt; // a digest still known for `asideFor`
        FileDigest asideFor = {};
    } cases[] = {
        {"a job read the file after the walk looked at it", true, false,
         records({{"a/x.ARW", 7, 100, 5, sha('b'), 41}}), row("a/x.ARW", 100, 5, 40),
         row("a/x.ARW", 100, 5, 41, sha('b')), FolderTime::walked},
        {"the same on a library's first walk", true, true, records({{"a/x.ARW", 7, 100, 5, sha('b'), 41}}),
         row("a/x.ARW", 100, 5, 40), row("a/x.ARW", 100, 5, 41, sha('b')), FolderTime::walked},
        {"the walk looked after the job read the file", true, false, records({{"a/x.ARW", 7, 100, 5, sha('b'), 41}}),
         row("a/x.ARW", 100, 5, 42), row("a/x.ARW", 100, 5, 42), FolderTime::walked},
        {"a FAT file a job read after the walk looked at it", false, false,
         records({{"a/x.ARW", 7, 102, 9, sha('b'), 0}}), row("a/x.ARW", 100, 9, 0),
         row("a/x.ARW", 102, 9, 0, sha('b')), FolderTime::listAgain},
        {"a copy put where the walk had found no file", true, false,
         records({{"a/x.ARW", 7, 300, 8, sha('c'), 50}}), std::nullopt, row("a/x.ARW", 300, 8, 50, sha('c')),
         FolderTime::listAgain},
        // The walk takes the drive's times for a zone shift and carries the old digest over;
        // the job read the file's new content meanwhile.
        {"a FAT file read by a job in a zone shift", false, false,
         records({{"a/x.ARW", 7, 100 + kHour, 9, sha('b'), 0}}), row("a/x.ARW", 100 + kHour, 9, 0, sha('a')),
         row("a/x.ARW", 100 + kHour, 9, 0, sha('b')), FolderTime::walked},
        {"a new file whose copy a job made after the walk looked", true, false,
         records({{"a/z.ARW", 7, 300, 8, sha('c'), 50}}), row("a/z.ARW", 200, 8, 45),
         row("a/z.ARW", 300, 8, 50, sha('c')), FolderTime::walked},
        {"the same on FAT", false, false, records({{"a/z.ARW", 7, 300, 9, sha('c'), 0}}), row("a/z.ARW", 200, 9, 0),
         row("a/z.ARW", 300, 9, 0, sha('c')), FolderTime::listAgain},
        {"a new file whose copy the walk found after the job's read", true, false,
         records({{"a/z.ARW", 7, 300, 8, sha('c'), 50}}), row("a/z.ARW", 400, 8, 60), row("a/z.ARW", 400, 8, 60),
         FolderTime::walked},
        {"a job's row in a folder the walk left alone", true, false, records({{"b/w.ARW", 7, 100, 7, sha('d'), 41}}),
         std::nullopt, row("b/w.ARW", 100, 7, 41, sha('d')), FolderTime::walked},
        {"folder times a job forgot", true, false, [](ImportDatabase& db) { db.replaceDirectoryMTimes("/L", {}); },
         row("a/x.ARW", 100, 5, 40), row("a/x.ARW", 100, 5, 40, sha('a')), FolderTime::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImportDatabase db(ImportDatabase::inMemory);
        ImportDatabase::IndexScope scope;
        scope.stableInodes = c.stableInodes;
        const std::vector<DayStat> before = {DayStat(day, 3, 21)};
        if (!c.whole)
            db.replaceIndex("/L",
                            {row("a/x.ARW", 100, 5, 40, sha('a')), row("a/y.ARW", 100, 6, 40), row("b/w.ARW", 100, 7, 40)},
                            {{"", day}, {"a", day}, {"b", day}}, before, scope);
        else db.recordDigests("/L", {{"a/x.ARW", 7, 100, 5, sha('a'), 40}}); // a digest for the walk to take

        const std::int64_t sights = db.jobSights("/L"); // the walk begins
        c.job(db);
        std::vector<IndexedFile> walked = {row("a/y.ARW", 100, 6, 40)};
        if (c.walked) walked.insert(walked.begin(), *c.walked);
        if (c.whole) walked.push_back(row("b/w.ARW", 100, 7, 40)); // else its folder is left alone
        if (!c.whole) {
            scope.whole = false;
            scope.folders = {"a"};
            scope.days = {day};
        }
        scope.timesShifted = c.walked && c.walked->sha256.has_value();
        scope.sightsRead = sights;
        const std::vector<DayStat> after = {DayStat(day, static_cast<std::int64_t>(walked.size()), 7)};
        db.replaceIndex("/L", walked, {{"", walkedTime}, {"a", walkedTime}, {"b", day}}, after, scope);

        const std::string path = c.expected ? c.expected->relPath : c.walked->relPath;
        std::optional<IndexedFile> stored;
        for (const auto& f : db.indexedFiles("/L"))
            if (f.relPath == path) stored = f;
        EXPECT_EQ(stored.has_value(), c.expected.has_value());
        if (stored && c.expected) {
            EXPECT_EQ(stored->modified, c.expected->modified);
            EXPECT_EQ(stored->inode, c.expected->inode);
            EXPECT_EQ(stored->changed, c.expected->changed);
            EXPECT_EQ(stored->sha256, c.expected->sha256);
        }
        const auto times = db.directoryMTimes("/L");
        if (c.folderTime == FolderTime::none) {
            EXPECT_TRUE(times.empty());
        } else {
            const Date expected = c.folderTime == FolderTime::walked ? walkedTime : ImportDatabase::listAgainTime();
            EXPECT_EQ(times, (std::map<std::string, Date>{{"", walkedTime}, {"a", expected}, {"b", day}}))
                << "only the folder in doubt is listed again";
        }
        if (c.aside) EXPECT_EQ(db.knownDigests("/L").find(c.asideFor.relPath, c.asideFor, c.stableInodes), c.aside);
    }
}

// A job's record lands before a walk's write (after the walk began), after it, or while the
// write's transaction is open (it then waits for the commit): in every order the row ends with
// what the job saw.
TEST(LibraryIndex, AJobsRecordIsKeptWhereverItLandsAroundAWalksWrite) {
    test::TempDir dir;
    ImportDatabase db(dir.path() / "imports.db");
    const Date day = kMoment;
    std::vector<IndexedFile> walked;
    for (int i = 0; i < 20'000; ++i) {
        IndexedFile f{"", "a/" + std::to_string(i) + ".ARW", day, 7, std::nullopt};
        f.modified = 100;
        f.inode = i + 1;
        f.changed = 40;
        walked.push_back(f);
    }
    enum class Lands { before, during, after };
    for (const Lands lands : {Lands::before, Lands::during, Lands::after}) {
        SCOPED_TRACE(static_cast<int>(lands));
        const std::string root = "/L" + std::to_string(static_cast<int>(lands));
        db.replaceIndex(root, walked, {{"a", day}}, {DayStat(day, 20'000, 140'000)});
        ImportDatabase::IndexScope scope;
        scope.sightsRead = db.jobSights(root);
        const FileDigest sight{"a/7.ARW", 7, 100, 8, sha('b'), 41};
        const auto job = [&] { db.recordDigests(root, {sight}); };
        if (lands == Lands::before) job();
        auto during = lands == Lands::during ? std::async(std::launch::async, job) : std::future<void>();
        db.replaceIndex(root, walked, {{"a", day}}, {DayStat(day, 20'000, 140'000)}, scope);
        if (during.valid()) during.get();
        if (lands == Lands::after) job();
        const auto known = db.knownDigests(root);
        EXPECT_EQ(known.find("a/7.ARW", {"a/7.ARW", 7, 100, 8, {}, 41}, true), sha('b'));
        EXPECT_EQ(db.indexedFiles(root).size(), 20'000u);
    }
}

// A library removed while its walk ran (its index cleared) stays without an index: the walk's
// write brings back no file, folder time or day, also on the library's first walk; a walk that
// begins after writes as usual.
TEST(LibraryIndex, AWalkWritesNothingBackForALibraryRemovedWhileItRan) {
    const Date day = kMoment;
    IndexedFile file{"", "a/x.ARW", day, 7, std::nullopt};
    file.modified = 100;
    for (const bool indexedBefore : {true, false}) {
        SCOPED_TRACE(indexedBefore);
        ImportDatabase db(ImportDatabase::inMemory);
        if (indexedBefore) db.replaceIndex("/L", {file}, {{"a", day}}, {DayStat(day, 1, 7)});
        ImportDatabase::IndexScope scope;
        scope.sightsRead = db.jobSights("/L");
        db.clearDayIndex("/L");
        db.clearFiles("/L");
        db.replaceIndex("/L", {file}, {{"a", day}}, {DayStat(day, 1, 7)}, scope);
        EXPECT_TRUE(db.indexedFiles("/L").empty());
        EXPECT_TRUE(db.directoryMTimes("/L").empty());
        EXPECT_TRUE(db.dayIndexAllLibraries().empty());

        scope.sightsRead = db.jobSights("/L"); // added again
        db.replaceIndex("/L", {file}, {{"a", day}}, {DayStat(day, 1, 7)}, scope);
        EXPECT_EQ(db.indexedFiles("/L").size(), 1u);
        EXPECT_EQ(db.dayIndexAllLibraries().size(), 1u);
    }
}

// While a large replace runs, readers see the whole old set or the whole new set, never a mix.
TEST(LibraryIndex, ReadersNeverSeeHalfAReplace) {
    test::TempDir dir;
    ImportDatabase db(dir.path() / "imports.db");
    auto setOf = [](const std::string& prefix) {
        std::vector<IndexedFile> files;
        for (int i = 0; i < 3000; ++i) files.push_back({"", prefix + "/" + std::to_string(i) + ".jpg", kMoment, i});
        return files;
    };
    const auto a = setOf("a"), b = setOf("b");
    db.replaceFiles("/L", a);

    std::atomic<bool> writing = true;
    auto writer = std::async(std::launch::async, [&] {
        for (int round = 0; round < 6; ++round) db.replaceFiles("/L", round % 2 ? a : b);
        writing = false;
    });
    auto reader = [&] {
        int reads = 0, mixed = 0;
        do {
            const auto seen = db.indexedFiles("/L");
            ++reads;
            const bool whole = seen.size() == 3000 && std::all_of(seen.begin(), seen.end(), [&](const IndexedFile& f) {
                                   return f.relPath[0] == seen[0].relPath[0];
                               });
            if (!whole) ++mixed;
        } while (writing);
        return std::pair(reads, mixed);
    };
    std::vector<std::future<std::pair<int, int>>> readers;
    for (int i = 0; i < 3; ++i) readers.push_back(std::async(std::launch::async, reader));
    writer.get();
    for (auto& r : readers) {
        const auto [reads, mixed] = r.get();
        EXPECT_GT(reads, 0);
        EXPECT_EQ(mixed, 0);
    }
}

// ---- Events

TEST(LibraryEvents, AddListDelete) {
    ImportDatabase db(ImportDatabase::inMemory);
    const Date march1 = dates::fromUnixSeconds(1772323200), march3 = march1 + std::chrono::hours(48);
    const auto first = db.addEvent("Trip", march1, march3, "#FF8800");
    const auto second = db.addEvent("Wedding", march3, march3, "not a colour"); // stored as given
    EXPECT_GT(second, first);
    EXPECT_EQ(db.events(), (std::vector<LibraryEvent>{{second, "Wedding", march3, march3, "not a colour"},
                                                      {first, "Trip", march1, march3, "#FF8800"}}));
    db.deleteEvent(second);
    db.deleteEvent(999); // nothing to delete, no error
    EXPECT_EQ(db.events().size(), 1u);
    EXPECT_GT(db.addEvent("Again", march1, march1, "#000000"), second); // never reused
}

// A deleted event is remembered once, however often it is deleted, and forgotten when the same
// event is made again; a twin that stays is still an event.
TEST(LibraryEvents, DeletionsAreRememberedUntilTheEventIsMadeAgain) {
    ImportDatabase db(ImportDatabase::inMemory);
    const Date march1 = dates::fromUnixSeconds(1772323200), march3 = march1 + std::chrono::hours(48);
    const LibraryEvent trip{0, "Trip", march1, march3, "#FF8800"};
    const auto one = db.addEvent("Trip", march1, march3, "#FF8800");
    const auto twin = db.addEvent("Trip", march1, march3, "#FF8800");
    db.addEvent("Fair", march1, march1, "#FF8800");
    EXPECT_TRUE(db.deletedEvents().empty());
    db.deleteEvent(one);
    db.deleteEvent(twin);
    db.deleteEvent(999);
    EXPECT_EQ(db.deletedEvents(), std::vector<LibraryEvent>{trip});
    EXPECT_EQ(db.events().size(), 1u);
    db.addEvent("Trip", march1, march3, "#FF8800");
    EXPECT_TRUE(db.deletedEvents().empty());
}

// A copy a run left damaged is kept with the facts it was left with and what was read of it; its
// path then holds no digest (neither its row's nor one waiting for the walk); it is the same file
// only while those facts stand, and it goes once cleared.
TEST(LibraryIndex, AFailedCopyIsKeptWithoutADigestUntilCleared) {
    const Date day = kMoment;
    ImportDatabase db(ImportDatabase::inMemory);
    IndexedFile indexed{"", "a/x.JPG", day, 7, sha('a')};
    indexed.modified = 100;
    indexed.inode = 5;
    db.replaceIndex("/L", {indexed}, {{"a", day}}, {DayStat(day, 1, 7)});
    db.recordDigests("/L", {{"a/y.JPG", 9, 100, 6, sha('y')}}); // waiting for the walk
    const FailedCopy x{"a/x.JPG", 7, 100, 5, sha('r'), 1'700'000'000};
    const FailedCopy y{"a/y.JPG", 9, 100, 6, "", 1'700'000'000};
    db.recordFailedCopies("/L", {y, x});
    EXPECT_EQ(db.failedCopies("/L"), (std::vector<FailedCopy>{x, y}));
    EXPECT_EQ(db.ownFailedCopy("/L", "a/x.JPG"), x);
    EXPECT_FALSE(db.knownDigests("/L").find("a/x.JPG", {"a/x.JPG", 7, 100, 5, {}, 0}, true));
    EXPECT_FALSE(db.knownDigests("/L").find("a/y.JPG", {"a/y.JPG", 9, 100, 6, {}, 0}, true));
    EXPECT_TRUE(db.failedCopies("/M").empty());

    struct Case {
        const char* what;
        FileDigest found;
        bool stableInodes;
        bool own;
    } cases[] = {
        {"as left", {"a/x.JPG", 7, 100, 5, {}, 0}, true, true},
        {"another time", {"a/x.JPG", 7, 101, 5, {}, 0}, true, false},
        {"another size", {"a/x.JPG", 8, 100, 5, {}, 0}, true, false},
        {"another file", {"a/x.JPG", 7, 100, 9, {}, 0}, true, false},
        {"replugged, numbered anew", {"a/x.JPG", 7, 100, 9, {}, 0}, false, true},
        {"another path", {"a/z.JPG", 7, 100, 5, {}, 0}, true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(db.isOwnFailedCopy("/L", c.found, c.stableInodes), c.own) << c.what;

    db.recordFailedCopies("/L", {{"a/x.JPG", 7, 200, 5, sha('s'), 1'700'000'100}}); // damaged again
    EXPECT_EQ(db.ownFailedCopy("/L", "a/x.JPG")->modified, 200);
    db.clearFailedCopies("/L", {"a/x.JPG"});
    EXPECT_EQ(db.failedCopies("/L"), std::vector<FailedCopy>{y});
}

// A copy recorded as pending before it was published leaves the index's digests stored, but
// while the record stands the row is to check as one whose digest was dropped; the record stands
// for a file of its size within the drive's two-second step, and turns into a failed copy when
// the run records it so.
TEST(LibraryIndex, APendingCopyIsMatchedWithinTheDrivesTimeStepUntilRecordedOtherwise) {
    const Date day = kMoment;
    ImportDatabase db(ImportDatabase::inMemory);
    IndexedFile indexed{"", "a/x.JPG", day, 7, sha('a')};
    indexed.modified = 100;
    indexed.inode = 5;
    db.replaceIndex("/L", {indexed}, {{"a", day}}, {DayStat(day, 1, 7)});
    constexpr std::int64_t second = 1'000'000'000;
    const FailedCopy pending{"a/x.JPG", 7, 10 * second, 0, "", 1'700'000'000, true};
    db.recordFailedCopies("/L", {pending});
    EXPECT_EQ(db.failedCopies("/L"), std::vector<FailedCopy>{pending});
    EXPECT_EQ(db.indexedFiles("/L").at(0).sha256, sha('a'));
    EXPECT_FALSE(db.knownDigests("/L").find("a/x.JPG", {"a/x.JPG", 7, 100, 5, {}, 0}, true));
    EXPECT_EQ(db.knownDigests("/L").knowledge("a/x.JPG", {"a/x.JPG", 7, 100, 5, {}, 0}, true).state,
              CopyMatch::Digest::dropped);
    EXPECT_TRUE(db.protectionFiles("/L").at(0).dropped);

    struct Case {
        const char* what;
        FileDigest found;
        bool own;
    } cases[] = {
        {"the foreseen time", {"a/x.JPG", 7, 10 * second, 3, {}, 0}, true},
        {"rounded down to the step", {"a/x.JPG", 7, 9 * second, 3, {}, 0}, true},
        {"past the step", {"a/x.JPG", 7, 12 * second, 3, {}, 0}, false},
        {"another size", {"a/x.JPG", 8, 10 * second, 3, {}, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(db.isOwnFailedCopy("/L", c.found, true), c.own) << c.what;

    db.recordFailedCopies("/L", {{"a/x.JPG", 7, 10 * second, 3, sha('s'), 1'700'000'100}});
    EXPECT_FALSE(db.ownFailedCopy("/L", "a/x.JPG")->pending);
    EXPECT_FALSE(db.knownDigests("/L").find("a/x.JPG", {"a/x.JPG", 7, 100, 5, {}, 0}, true));
}
