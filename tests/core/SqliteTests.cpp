// The SQLite access layer: statements and rows, write and read blocks, the reader pool, schema
// steps and migrations.
#include "core/store/Sqlite.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

using namespace vesk;
using namespace std::chrono_literals;
using sqlite::Connection;
using sqlite::Database;

namespace {

constexpr auto kGenerous = 30s; // bound for waits that must not hang when something is wrong

// A one-shot signal between threads.
class Signal {
public:
    // The flag is set under the lock before notifying, so a waiter that arrives after raise still
    // returns at once.
    void raise() {
        std::lock_guard lock(m_);
        raised_ = true;
        cv_.notify_all();
    }
    // Returns false only when the bound passes with no raise; the predicate also absorbs spurious
    // wakeups.
    bool waitFor(std::chrono::seconds bound) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, bound, [&] { return raised_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool raised_ = false;
};

// The table name is pasted into the SQL because identifiers cannot be bound; a missing table makes
// the read throw DatabaseError, which later tests rely on.
std::int64_t countRows(Database& db, const char* table) {
    return db.read([&](Connection& c) { return *c.fetchInteger(std::string("SELECT COUNT(*) FROM ") + table); });
}

} // namespace

TEST(SqliteStatements, BindsPositionallyAndReadsColumnsByName) {
    Database db(Database::InMemory{});
    const Date when = dates::fromUnixSeconds(1781256615.2504); // 2026-06-12 09:30:15.2504 UTC
    const auto id = db.write([&](Connection& c) {
        c.executeScript("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, s TEXT, d DATETIME, o TEXT)");
        // The arguments bind to the ? marks in order: an int, a std::string, a Date and an empty
        // optional, which binds NULL.
        c.execute("INSERT INTO t (n, s, d, o) VALUES (?, ?, ?, ?)", 7, std::string("seven"), when,
                  std::optional<std::string>());
        // The second row binds an std::int64_t, a string literal and an optional holding a value,
        // covering the other argument forms.
        c.execute("INSERT INTO t (n, s, d, o) VALUES (?, ?, ?, ?)", std::int64_t{-1}, "", when,
                  std::optional<std::string>("x"));
        return c.lastInsertRowId();
    });
    // Two rows went into a fresh table, so the last inserted row id is 2.
    EXPECT_EQ(id, 2);

    db.read([&](Connection& c) {
        // Columns are selected out of table order and aliased, so every accessor below finds its
        // column by name rather than by position.
        auto s = c.query("SELECT o, d, s, n, d AS raw_day, typeof(d) AS kind FROM t ORDER BY id");
        ASSERT_TRUE(s.step());
        auto r = s.row();
        EXPECT_EQ(r.integer("n"), 7);
        EXPECT_EQ(r.text("s"), "seven");
        EXPECT_EQ(r.optionalText("o"), std::nullopt);
        EXPECT_TRUE(r.isNull("o"));
        // Dates are stored as UTC millisecond text (kept as text despite DATETIME affinity) and
        // read back at millisecond precision.
        EXPECT_EQ(r.text("raw_day"), "2026-06-12 09:30:15.250");
        EXPECT_EQ(r.text("kind"), "text");
        // The 0.2504 s fraction is cut to 250 ms on storage, so the value read back differs from
        // when and equals the millisecond date.
        EXPECT_NE(r.date("d"), when);
        EXPECT_EQ(r.date("d"), dates::fromUnixMillis(1781256615250));
        EXPECT_THROW(r.text("o"), DatabaseError);       // NULL in a required read
        EXPECT_THROW(r.integer("s"), DatabaseError);    // wrong storage class
        EXPECT_THROW(r.integer("missing"), DatabaseError);
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.row().text("s"), ""); // empty text stays text, not NULL
        EXPECT_EQ(s.row().optionalText("o"), "x");
        EXPECT_FALSE(s.step());
    });

    // fetchInteger gives nullopt both when no row matches and when the first column of the row is
    // NULL.
    EXPECT_EQ(db.read([](Connection& c) { return c.fetchInteger("SELECT n FROM t WHERE id = ?", 99); }),
              std::nullopt);
    EXPECT_EQ(db.read([](Connection& c) { return c.fetchInteger("SELECT o FROM t WHERE id = 1"); }),
              std::nullopt);
}

// Both queries use the same SQL text, so the inner one must not reuse the statement the outer one
// is still stepping.
TEST(SqliteStatements, TheSameStatementCanRunNestedAndAgain) {
    Database db(Database::InMemory{});
    db.write([](Connection& c) {
        c.executeScript("CREATE TABLE t (n INTEGER)");
        for (int i = 1; i <= 3; ++i) c.execute("INSERT INTO t (n) VALUES (?)", i);
    });
    const char* sql = "SELECT n FROM t WHERE n >= ? ORDER BY n";
    const auto pairs = db.read([&](Connection& c) {
        int count = 0;
        auto outer = c.query(sql, 2);
        while (outer.step()) {
            auto inner = c.query(sql, 1);
            while (inner.step()) ++count;
        }
        return count;
    });
    // The outer query yields n = 2 and 3, and for each the inner yields all three rows: 2 × 3 = 6.
    EXPECT_EQ(pairs, 2 * 3);
    // The cached statement comes back reset, with its old arguments cleared.
    EXPECT_EQ(db.read([&](Connection& c) { return c.fetchInteger(sql, 3); }), 3);
}

// A write block runs as one transaction: any exception from it undoes everything the block did.
TEST(SqliteBlocks, AFailingWriteRollsBackAndKeepsSqlitesMessage) {
    Database db(Database::InMemory{});
    db.write([](Connection& c) { c.executeScript("CREATE TABLE t (k TEXT NOT NULL UNIQUE)"); });
    try {
        db.write([](Connection& c) {
            c.execute("INSERT INTO t (k) VALUES (?)", "a");
            c.execute("INSERT INTO t (k) VALUES (?)", "a");
        });
        FAIL() << "expected a constraint error";
    } catch (const DatabaseError& e) {
        // The message is SQLite's own text; masking the code to its low eight bits keeps the
        // primary result code out of an extended one.
        EXPECT_STREQ(e.what(), "UNIQUE constraint failed: t.k");
        EXPECT_EQ(e.code() & 0xff, 19); // SQLITE_CONSTRAINT
    }
    // The first insert succeeded on its own, yet the table is empty: the whole block was rolled
    // back.
    EXPECT_EQ(countRows(db, "t"), 0);

    // A block that throws its own error rolls back too, and the error passes unchanged.
    EXPECT_THROW(db.write([](Connection& c) {
        c.execute("INSERT INTO t (k) VALUES (?)", "b");
        throw std::logic_error("stop");
    }),
                 std::logic_error);
    EXPECT_EQ(countRows(db, "t"), 0);

    // A statement on a table that does not exist fails when prepared, and the database takes the
    // next write normally.
    EXPECT_THROW(db.write([](Connection& c) { c.execute("SELECT * FROM nowhere"); }), DatabaseError);
    db.write([](Connection& c) { c.execute("INSERT INTO t (k) VALUES (?)", "c"); }); // still usable
    EXPECT_EQ(countRows(db, "t"), 1);
}

TEST(SqliteOpening, FileSettingsOnEveryConnection) {
    test::TempDir dir;
    // A file-backed database, unlike the in-memory one, goes through WAL and the separate reader
    // connections.
    Database db(dir.path() / "x.db");
    db.write([](Connection& c) { c.executeScript("CREATE TABLE t (n INTEGER)"); });
    struct Settings { std::string journal; std::int64_t synchronous, foreignKeys, busy; };
    auto settingsOf = [](Connection& c) {
        auto j = c.query("PRAGMA journal_mode");
        j.step();
        return Settings{j.row().text("journal_mode"), *c.fetchInteger("PRAGMA synchronous"),
                        *c.fetchInteger("PRAGMA foreign_keys"), *c.fetchInteger("PRAGMA busy_timeout")};
    };
    for (const auto& s : {db.write(settingsOf), db.read(settingsOf)}) {
        EXPECT_EQ(s.journal, "wal");
        EXPECT_EQ(s.synchronous, 1); // NORMAL
        EXPECT_EQ(s.foreignKeys, 1);
        EXPECT_EQ(s.busy, Database::busyTimeoutMs);
    }
    // Readers write nothing.
    EXPECT_THROW(db.read([](Connection& c) { c.execute("INSERT INTO t (n) VALUES (1)"); }), DatabaseError);
}

TEST(SqliteOpening, FailuresCarrySqlitesMessage) {
    test::TempDir dir;
    try {
        // The parent folder is missing and opening does not create it, so the constructor throws
        // with SQLite's message.
        Database db(dir.path() / "missing" / "x.db");
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "unable to open database file");
    }
    // A file of plain text is refused when the database is constructed, not at a later query.
    test::writeFile(dir.path() / "text.db", std::string(4096, 'x'));
    try {
        Database db(dir.path() / "text.db");
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "file is not a database");
    }
    // A folder where the file should be.
    std::filesystem::create_directory(dir.path() / "folder.db");
    // Only the error type is checked here, not its message.
    EXPECT_THROW(Database(dir.path() / "folder.db"), DatabaseError);
}

// Two in-memory databases share nothing: b has no table t, so counting it throws.
TEST(SqliteInMemory, EachDatabaseIsPrivate) {
    Database a(Database::InMemory{});
    Database b(Database::InMemory{});
    a.write([](Connection& c) { c.executeScript("CREATE TABLE t (n INTEGER)"); });
    EXPECT_EQ(countRows(a, "t"), 0);
    EXPECT_THROW(countRows(b, "t"), DatabaseError);
}

// A read that starts while a write is open runs at once and sees the last commit only.
TEST(SqliteConcurrency, ReaderSeesLastCommitWhileAWriteIsOpen) {
    test::TempDir dir;
    Database db(dir.path() / "x.db");
    db.write([](Connection& c) {
        c.executeScript("CREATE TABLE t (n INTEGER)");
        // 100 rows of 1: count 100, sum 100 before the writer starts.
        for (int i = 0; i < 100; ++i) c.execute("INSERT INTO t (n) VALUES (?)", 1);
    });

    Signal halfway, readDone;
    // The writer swaps them for 100 rows of 2 (sum 200) and keeps its transaction open until the
    // read has finished.
    auto writer = std::async(std::launch::async, [&] {
        db.write([&](Connection& c) {
            c.execute("DELETE FROM t");
            for (int i = 0; i < 100; ++i) c.execute("INSERT INTO t (n) VALUES (?)", 2);
            halfway.raise();
            // Keep the transaction open until the reader is done (or give up, failing the test).
            if (!readDone.waitFor(kGenerous)) throw std::runtime_error("reader blocked by the writer");
        });
    });
    // The read starts only after the writer's changes are made but not yet committed.
    ASSERT_TRUE(halfway.waitFor(kGenerous));
    // This read must finish while the write is still open; had it blocked, the writer would give
    // up after kGenerous and writer.get() would rethrow.
    auto seen = db.read([](Connection& c) {
        auto s = c.query("SELECT COUNT(*) AS rows, SUM(n) AS total FROM t");
        s.step();
        return std::pair(s.row().integer("rows"), s.row().integer("total"));
    });
    readDone.raise();
    writer.get();
    EXPECT_EQ(seen, std::pair(std::int64_t{100}, std::int64_t{100}));
    // Once the writer commits, a new read sees the 100 rows of 2.
    EXPECT_EQ(db.read([](Connection& c) { return *c.fetchInteger("SELECT SUM(n) FROM t"); }), 200);
}

// One read block keeps one snapshot even when commits land between its statements.
TEST(SqliteConcurrency, AReadBlockIsOneSnapshot) {
    test::TempDir dir;
    Database db(dir.path() / "x.db");
    db.write([](Connection& c) {
        c.executeScript("CREATE TABLE t (n INTEGER)");
        c.execute("INSERT INTO t (n) VALUES (1)");
    });
    // A write on the same thread commits between the read block's two counts; the read block keeps
    // the snapshot taken at its first count.
    auto [before, after] = db.read([&](Connection& c) {
        const auto first = *c.fetchInteger("SELECT COUNT(*) FROM t");
        db.write([](Connection& w) { w.execute("INSERT INTO t (n) VALUES (2)"); });
        return std::pair(first, *c.fetchInteger("SELECT COUNT(*) FROM t"));
    });
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    // A read started after the block sees both rows.
    EXPECT_EQ(countRows(db, "t"), 2);
}

TEST(SqliteConcurrency, FiveReadersRunAtOnce) {
    test::TempDir dir;
    Database db(dir.path() / "x.db");
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    std::vector<std::future<bool>> readers;
    // Each of the maxReaders reads waits inside its block until all of them are inside at once;
    // with fewer reader connections the waits would time out and return false.
    for (int i = 0; i < Database::maxReaders; ++i)
        readers.push_back(std::async(std::launch::async, [&] {
            return db.read([&](Connection& c) {
                c.fetchInteger("SELECT 1");
                std::unique_lock lock(m);
                ++inside;
                cv.notify_all();
                return cv.wait_for(lock, kGenerous, [&] { return inside == Database::maxReaders; });
            });
        }));
    for (auto& r : readers) EXPECT_TRUE(r.get());
    // More reads than readers wait their turn and all finish.
    std::vector<std::future<std::int64_t>> many;
    // Three times as many reads as reader connections are started together; the extra ones queue
    // for a connection.
    for (int i = 0; i < 3 * Database::maxReaders; ++i)
        many.push_back(std::async(std::launch::async,
                                  [&] { return db.read([](Connection& c) { return *c.fetchInteger("SELECT 7"); }); }));
    for (auto& r : many) EXPECT_EQ(r.get(), 7);
}

TEST(SqliteMigrations, AppliedOnceInOrderAndResumedAfterAFailure) {
    test::TempDir dir;
    const auto file = dir.path() / "x.db";
    std::atomic<bool> breakSecond = true;
    std::vector<std::string> ran;
    const std::vector<sqlite::Migration> list = {
        {"one", [&](Connection& c) { ran.push_back("one"); c.executeScript("CREATE TABLE a (n INTEGER)"); }},
        {"two", [&](Connection& c) {
             ran.push_back("two");
             c.executeScript("CREATE TABLE b (n INTEGER)");
             // While breakSecond is set, migration two creates table b and then fails on a missing
             // table.
             if (breakSecond) c.execute("INSERT INTO nowhere VALUES (1)");
         }},
        {"three", [&](Connection& c) { ran.push_back("three"); c.executeScript("CREATE TABLE c (n INTEGER)"); }},
    };
    {
        Database db(file);
        // The failure stops migrate: one stays recorded, two is undone with its table, and three
        // never runs.
        EXPECT_THROW(db.migrate(list), DatabaseError);
        EXPECT_EQ(db.appliedMigrations(), std::vector<std::string>{"one"});
        EXPECT_EQ(ran, (std::vector<std::string>{"one", "two"}));
        EXPECT_THROW(countRows(db, "b"), DatabaseError); // rolled back with its migration
    }
    breakSecond = false;
    ran.clear();
    // Reopening the same file resumes after the last recorded migration, so only two and three
    // run.
    Database db(file);
    db.migrate(list);
    EXPECT_EQ(ran, (std::vector<std::string>{"two", "three"}));
    // Everything is recorded as applied, so a second migrate runs nothing and ran keeps its two
    // entries.
    db.migrate(list);
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(db.appliedMigrations(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(SqliteSchema, TablesIndicesAndColumnsFromDefinitions) {
    Database db(Database::InMemory{});
    using sqlite::Column;
    db.write([](Connection& c) {
        // indexed() yields a separate index named after the table and column, thing_on_code, as
        // the checks below show.
        c.createTable({"thing",
                       {Column("id", "INTEGER").autoIncrementPrimaryKey(), Column("code", "TEXT").notNull().unique().indexed(),
                        Column("state", "TEXT").notNull().defaults("'new'")},
                       {},
                       {}});
        // The third field lists the columns of a composite primary key, which comes out as a
        // table-level PRIMARY KEY clause.
        c.createTable({"pair", {Column("a", "TEXT").notNull(), Column("b", "TEXT").notNull()}, {"a", "b"}, {}});
        c.createIndex("index_pair_on_b_a", "pair", {"b", "a"});
        c.addColumn("pair", Column("n", "INTEGER").notNull().defaults("0"));
    });
    const auto sqlOf = [&](const char* name) {
        return db.read([&](Connection& c) {
            auto s = c.query("SELECT sql FROM sqlite_master WHERE name = ?", name);
            // A name missing from sqlite_master gives an empty string rather than an error.
            return s.step() ? s.row().text("sql") : std::string();
        });
    };
    // Generated SQL double-quotes every identifier and keeps the column modifiers in the order
    // they were chained.
    EXPECT_EQ(sqlOf("thing"), "CREATE TABLE \"thing\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"code\" TEXT NOT "
                              "NULL UNIQUE, \"state\" TEXT NOT NULL DEFAULT 'new')");
    EXPECT_EQ(sqlOf("thing_on_code"), "CREATE INDEX \"thing_on_code\" ON \"thing\" (\"code\")");
    EXPECT_EQ(sqlOf("pair"), "CREATE TABLE \"pair\" (\"a\" TEXT NOT NULL, \"b\" TEXT NOT NULL, \"n\" INTEGER NOT NULL "
                             "DEFAULT 0, PRIMARY KEY (\"a\", \"b\"))");
    EXPECT_EQ(sqlOf("index_pair_on_b_a"), "CREATE INDEX \"index_pair_on_b_a\" ON \"pair\" (\"b\", \"a\")");
}
