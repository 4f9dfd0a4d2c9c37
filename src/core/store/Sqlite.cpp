#include "core/store/Sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

namespace vesk::sqlite {

// One compiled statement with its SQL text and the result column names that Row::index searches.
// The destructor finalizes the handle, so every Prepared must go before its connection closes,
// which is why Connection clears its cache first.
struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::string sql;
    std::vector<std::string> columns;
    bool leased = false; // a cached statement in use by a Statement
    ~Prepared() { sqlite3_finalize(stmt); }
};

namespace {

// Statements kept per connection; the variable IN lists of the index queries make a few more.
constexpr std::size_t kStatementCacheLimit = 128;

// Wraps a name in double quotes and doubles each quote inside it, e.g. my"tab becomes "my""tab",
// so a table or column name can never end the identifier early.
std::string quotedName(std::string_view name) {
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// An empty list gives an empty string.
std::string joinedQuoted(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        out += quotedName(n);
    }
    return out;
}

// The auto-increment flag replaces the declared type, since SQLite accepts AUTOINCREMENT only on
// INTEGER PRIMARY KEY. The default literal is pasted as written. Example:
// Column("n","TEXT").notNull().defaults("''") gives "n" TEXT NOT NULL DEFAULT ''.
std::string columnDefinition(const Column& c) {
    std::string out = quotedName(c.name);
    if (c.isAutoIncrementPrimaryKey) {
        out += " INTEGER PRIMARY KEY AUTOINCREMENT";
    } else if (!c.type.empty()) {
        out += " " + c.type;
    }
    if (c.isNotNull) out += " NOT NULL";
    if (c.isUnique) out += " UNIQUE";
    if (c.defaultLiteral) out += " DEFAULT " + *c.defaultLiteral;
    return out;
}

} // namespace

// ---- Row

int Row::index(std::string_view column) const {
    // Linear search over the names captured at prepare time; when two result columns share a name
    // (SELECT a.id, b.id) the first one wins.
    const auto& cols = p_->columns;
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i] == column) return static_cast<int>(i);
    throw DatabaseError(0, "no column named " + std::string(column) + " in: " + p_->sql);
}

bool Row::isNull(std::string_view column) const {
    return sqlite3_column_type(p_->stmt, index(column)) == SQLITE_NULL;
}

// Any storage class other than NULL or INTEGER throws instead of being coerced the way
// sqlite3_column_int64 would, so a REAL or numeric text is an error here.
std::optional<std::int64_t> Row::optionalInteger(std::string_view column) const {
    const int i = index(column);
    switch (sqlite3_column_type(p_->stmt, i)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return sqlite3_column_int64(p_->stmt, i);
    default: throw DatabaseError(0, "column " + std::string(column) + " does not hold an integer");
    }
}

std::int64_t Row::integer(std::string_view column) const {
    auto v = optionalInteger(column);
    if (!v) throw DatabaseError(0, "column " + std::string(column) + " is NULL");
    return *v;
}

std::optional<std::string> Row::optionalText(std::string_view column) const {
    const int i = index(column);
    switch (sqlite3_column_type(p_->stmt, i)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_TEXT: {
        // The length is taken after sqlite3_column_text, so it counts the UTF-8 bytes that call
        // produced; embedded NUL bytes are kept.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(p_->stmt, i));
        return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(p_->stmt, i)));
    }
    default: throw DatabaseError(0, "column " + std::string(column) + " does not hold text");
    }
}

// The view points into SQLite's own row buffer: the next step, reset or release of the statement
// invalidates it. NULL throws instead of giving an empty view.
std::string_view Row::textView(std::string_view column) const {
    const int i = index(column);
    if (sqlite3_column_type(p_->stmt, i) != SQLITE_TEXT)
        throw DatabaseError(0, "column " + std::string(column) + " does not hold text");
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(p_->stmt, i));
    return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(p_->stmt, i))};
}

std::string Row::text(std::string_view column) const {
    auto v = optionalText(column);
    if (!v) throw DatabaseError(0, "column " + std::string(column) + " is NULL");
    return std::move(*v);
}

// Text that dates::fromUtcMillisText rejects throws with the stored value in the message rather
// than reading as NULL.
std::optional<Date> Row::optionalDate(std::string_view column) const {
    auto t = optionalText(column);
    if (!t) return std::nullopt;
    auto d = dates::fromUtcMillisText(*t);
    if (!d) throw DatabaseError(0, "column " + std::string(column) + " holds no date: " + *t);
    return d;
}

Date Row::date(std::string_view column) const {
    auto v = optionalDate(column);
    if (!v) throw DatabaseError(0, "column " + std::string(column) + " is NULL");
    return *v;
}

// ---- Statement

Statement::Statement(Connection& owner, Prepared* cached, std::unique_ptr<Prepared> own)
    : owner_(&owner), p_(cached ? cached : own.get()), own_(std::move(own)) {}

// Clearing the source's p_ leaves only the new Statement to reset and release the lease.
Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_), p_(std::exchange(other.p_, nullptr)), own_(std::move(other.own_)) {}

// Resetting and clearing the bindings means the next prepare() of the same SQL starts with no
// leftover arguments. Freeing the lease makes the cached entry available again; an uncached
// statement is then finalized through own_.
Statement::~Statement() {
    if (!p_) return;
    sqlite3_reset(p_->stmt);
    sqlite3_clear_bindings(p_->stmt);
    p_->leased = false;
}

void Statement::fail(int rc) const { owner_->fail(rc); }

Statement& Statement::bind(int index, std::nullptr_t) {
    if (int rc = sqlite3_bind_null(p_->stmt, index); rc != SQLITE_OK) fail(rc);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (int rc = sqlite3_bind_int64(p_->stmt, index, value); rc != SQLITE_OK) fail(rc);
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // A non-null pointer even for empty text, so "" is stored as text and not as NULL.
    const char* data = value.empty() ? "" : value.data();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the date text from
    // bind(Date) may end right after this call.
    if (int rc = sqlite3_bind_text64(p_->stmt, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        fail(rc);
    return *this;
}

// The same UTC millisecond text that Row::optionalDate parses back.
Statement& Statement::bind(int index, Date value) { return bind(index, dates::toUtcMillisText(value)); }

// Every result other than ROW or DONE becomes a DatabaseError through fail(), which does not
// return.
bool Statement::step() {
    const int rc = sqlite3_step(p_->stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(rc);
}

void Statement::run() {
    while (step()) {
    }
}

Statement& Statement::reset() {
    // The error of a failed step was thrown by step(); reset only repeats it.
    sqlite3_reset(p_->stmt);
    return *this;
}

// ---- Connection

Connection::Connection(const std::string& path, Mode mode) {
    // NOMUTEX drops SQLite's own locking on the connection; Database's mutexes and leases keep
    // each connection to one block at a time. Readers open without CREATE.
    int flags = SQLITE_OPEN_NOMUTEX;
    flags |= mode == Mode::readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const std::string name = mode == Mode::memory ? std::string(":memory:") : path;
    const int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails; its message and extended code
        // are used when present, and the handle is closed before throwing.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DatabaseError(code, message);
    }
    // With extended codes on, DatabaseError::code() carries the full code; the primary code is its
    // low byte, as switchToWriteAheadLog tests.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, Database::busyTimeoutMs);
    try {
        if (mode == Mode::readWrite) {
            const std::string journal = switchToWriteAheadLog();
            if (journal != "wal")
                throw DatabaseError(SQLITE_ERROR, "cannot switch on write-ahead logging (journal mode " +
                                                      journal + ")");
        }
        // foreign_keys applies to one connection only, so every connection, readers included,
        // turns it on here.
        executeScript("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
        // A whole library index is replaced in one transaction: with SQLite's 2 MiB default cache
        // the writer spills and re-reads index pages all the time. After such a replace the log
        // file is cut back to 64 MiB instead of keeping its peak size.
        if (mode == Mode::readWrite) executeScript("PRAGMA cache_size = -65536; PRAGMA journal_size_limit = 67108864");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the cache is finalized and the
        // handle closed here, in that order.
        cache_.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

std::string Connection::switchToWriteAheadLog() {
    // Two connections switching a new file at once can meet in SQLite's deadlock guard, which
    // answers "busy" without waiting: the loser tries again until the busy timeout has passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Database::busyTimeoutMs);
    for (int attempt = 1;; ++attempt) {
        try {
            Statement s = prepare("PRAGMA journal_mode = WAL");
            // No row gives an empty string, which the constructor rejects as not "wal".
            std::string journal = s.step() ? s.row().text("journal_mode") : std::string();
            std::transform(journal.begin(), journal.end(), journal.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            return journal;
        } catch (const DatabaseError& e) {
            // Only a primary BUSY code is retried, and only before the deadline; any other error,
            // or a busy after it, is rethrown.
            if ((e.code() & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 20)));
    }
}

Connection::~Connection() {
    cache_.clear(); // finalizes every statement before the handle goes
    sqlite3_close_v2(db_);
}

// The handle's extended code wins; when it reads SQLITE_OK the passed rc is used. The message
// always comes from the handle.
void Connection::fail(int rc) const {
    const int code = sqlite3_extended_errcode(db_);
    throw DatabaseError(code != SQLITE_OK ? code : rc, sqlite3_errmsg(db_));
}

// The transparent comparator finds the entry without building a string. A free cached entry is
// leased at once; anything else compiles anew. Only the first statement in sql is compiled, and
// any text after it is ignored.
Statement Connection::prepare(std::string_view sql) {
    const auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second->leased) {
        it->second->leased = true;
        return Statement(*this, it->second.get(), nullptr);
    }
    auto p = std::make_unique<Prepared>();
    p->sql = std::string(sql);
    const int rc = sqlite3_prepare_v3(db_, p->sql.data(), static_cast<int>(p->sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &p->stmt, nullptr);
    if (rc != SQLITE_OK) fail(rc);
    // SQL that holds only whitespace or comments compiles to no statement and is refused here.
    if (!p->stmt) throw DatabaseError(SQLITE_MISUSE, "empty statement");
    const int n = sqlite3_column_count(p->stmt);
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(p->stmt, i);
        p->columns.emplace_back(name ? name : "");
    }
    // Nested use of a cached statement, or a full cache: this one lives only as long as its lease.
    if (it != cache_.end() || cache_.size() >= kStatementCacheLimit) return Statement(*this, nullptr, std::move(p));
    p->leased = true;
    Prepared* cached = p.get();
    cache_.emplace(p->sql, std::move(p));
    return Statement(*this, cached, nullptr);
}

// Reads column 0 of the current row without a name lookup. A non-NULL value of any type is
// converted by SQLite's int64 rules rather than thrown, unlike Row::integer. A statement without
// columns gives none.
std::optional<std::int64_t> Connection::firstInteger(const Statement& s) {
    sqlite3_stmt* stmt = s.p_->stmt;
    if (sqlite3_column_count(stmt) == 0 || sqlite3_column_type(stmt, 0) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(stmt, 0);
}

// sqlite3_exec runs the statements in order and stops at the first failure; the ones before it
// stay done. SQLite allocates the error message, so it is copied and then freed.
void Connection::executeScript(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw DatabaseError(sqlite3_extended_errcode(db_), text);
    }
}

std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

// SQLite switches autocommit back on when an error rolls the transaction back itself, which the
// Transaction destructor and migrate rely on.
bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

// Example: table "t" with Column("id","").autoIncrementPrimaryKey() and
// Column("k","TEXT").indexed() gives CREATE TABLE "t" ("id" INTEGER PRIMARY KEY AUTOINCREMENT, "k"
// TEXT), then the index "t_on_k". Each index is created only after the table exists.
void Connection::createTable(const Table& table) {
    std::string sql = "CREATE TABLE " + quotedName(table.name) + " (";
    bool first = true;
    for (const auto& c : table.columns) {
        sql += first ? "" : ", ";
        sql += columnDefinition(c);
        first = false;
    }
    if (!table.primaryKey.empty()) sql += ", PRIMARY KEY (" + joinedQuoted(table.primaryKey) + ")";
    if (!table.uniqueKey.empty()) sql += ", UNIQUE (" + joinedQuoted(table.uniqueKey) + ")";
    sql += ")";
    executeScript(sql);
    for (const auto& c : table.columns)
        if (c.isIndexed) createIndex(table.name + "_on_" + c.name, table.name, {c.name});
}

void Connection::createIndex(const std::string& name, const std::string& table,
                             const std::vector<std::string>& columns, bool unique) {
    executeScript(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + quotedName(name) + " ON " +
                  quotedName(table) + " (" + joinedQuoted(columns) + ")");
}

void Connection::addColumn(const std::string& table, const Column& column) {
    executeScript("ALTER TABLE " + quotedName(table) + " ADD COLUMN " + columnDefinition(column));
}

// ---- Transaction

namespace {

// A nonzero return makes SQLite abort the running statement with SQLITE_INTERRUPT.
int stopRequested(void* stop) { return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0; }

} // namespace

InterruptOnStop::InterruptOnStop(Connection& c, std::stop_token stop) : c_(c), stop_(std::move(stop)) {
    // The handler is called about every 1000 virtual machine steps and receives the address of
    // stop_, which lives until the destructor removes it. A token that can never stop installs
    // nothing, and the destructor's identical test removes only what was installed.
    if (stop_.stop_possible()) sqlite3_progress_handler(c_.handle(), 1000, stopRequested, &stop_);
}

InterruptOnStop::~InterruptOnStop() {
    if (stop_.stop_possible()) sqlite3_progress_handler(c_.handle(), 0, nullptr, nullptr);
}

void InterruptOnStop::check() const {
    if (stop_.stop_requested()) throw DatabaseError(SQLITE_INTERRUPT, "interrupted");
}

Transaction::Transaction(Connection& c, Kind kind) : c_(c) {
    // Immediate takes the write lock at BEGIN, so waiting for a busy file happens here rather than
    // in the middle of a block.
    c_.execute(kind == Kind::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
    // The rollback runs only when commit was not reached and SQLite has not already ended the
    // transaction; its result is ignored, as a destructor must not throw.
    if (open_ && c_.inTransaction()) sqlite3_exec(c_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// open_ is cleared only after COMMIT succeeds, so a failed commit still rolls back in the
// destructor.
void Transaction::commit() {
    c_.execute("COMMIT");
    open_ = false;
}

// ---- Database

Database::Database(const std::filesystem::path& file) : path_(file.string()) {
    // An empty path marks the in-memory kind (isInMemory), so a file database cannot take it.
    if (path_.empty()) throw DatabaseError(SQLITE_CANTOPEN, "unable to open database file");
    if (path_ == ":memory:") path_ = "./:memory:"; // always a file here, never SQLite's in-memory name
    // Only the writer opens here; readers open on demand in ReaderLease.
    writer_ = std::make_unique<Connection>(path_, Connection::Mode::readWrite);
}

Database::Database(InMemory) : writer_(std::make_unique<Connection>(std::string(), Connection::Mode::memory)) {}

// Idle readers close before the writer. No lease may outlive the Database, since each one holds a
// reference to it.
Database::~Database() {
    idleReaders_.clear();
    writer_.reset();
}

Database::ReaderLease::ReaderLease(Database& db) : db_(db) {
    // With a single connection, a read takes the writer mutex for its whole block, so it never
    // overlaps a write or another read.
    if (db.isInMemory()) {
        sharedLock_ = std::unique_lock(db.writerMutex_);
        conn_ = db.writer_.get();
        return;
    }
    std::unique_lock lock(db.poolMutex_);
    db.poolReady_.wait(lock, [&] { return !db.idleReaders_.empty() || db.openReaders_ < maxReaders; });
    if (!db.idleReaders_.empty()) {
        pooled_ = std::move(db.idleReaders_.back());
        db.idleReaders_.pop_back();
    } else {
        // The slot is counted before unlocking, so concurrent leases cannot exceed maxReaders
        // while this one opens outside the lock. If the open fails, the slot is given back and one
        // waiter is woken.
        ++db.openReaders_;
        lock.unlock();
        try {
            pooled_ = std::make_unique<Connection>(db.path_, Connection::Mode::readOnly);
        } catch (...) {
            lock.lock();
            --db.openReaders_;
            db.poolReady_.notify_one();
            throw;
        }
    }
    conn_ = pooled_.get();
}

Database::ReaderLease::~ReaderLease() {
    // An in-memory lease has no pooled connection; its unique_lock releases the writer mutex by
    // itself. Pooled readers go back to the idle list and stay open.
    if (!pooled_) return;
    {
        std::lock_guard lock(db_.poolMutex_);
        db_.idleReaders_.push_back(std::move(pooled_));
    }
    db_.poolReady_.notify_one();
}

// Example: A, B and C with A already recorded. B throws, so its changes and its record roll back
// to the savepoint, A stays, C is never tried, the transaction commits, and then B's error is
// thrown.
void Database::migrate(const std::vector<Migration>& migrations) {
    // One immediate transaction holds the file's write lock from the first read of the recorded
    // migrations to the last one applied: another process opening the same file waits for it and
    // then finds them recorded, instead of applying them a second time. Each migration runs under
    // a savepoint with its record; a failure undoes that one only, and the ones before it stay.
    std::lock_guard lock(writerMutex_);
    Connection& c = *writer_;
    Transaction tx(c, Transaction::Kind::immediate);
    c.executeScript(std::string("CREATE TABLE IF NOT EXISTS ") + migrationsTable +
                    " (identifier TEXT NOT NULL PRIMARY KEY)");
    std::exception_ptr failure;
    for (const auto& m : migrations) {
        // fetchInteger returns the 1 when the name is recorded, so that migration is skipped.
        if (c.fetchInteger(std::string("SELECT 1 FROM ") + migrationsTable + " WHERE identifier = ?", m.name)) continue;
        c.executeScript("SAVEPOINT migration");
        try {
            m.apply(c);
            c.execute(std::string("INSERT INTO ") + migrationsTable + " (identifier) VALUES (?)", m.name);
            c.executeScript("RELEASE migration");
        } catch (...) {
            failure = std::current_exception();
            // Some errors (a full disk, I/O) end the whole transaction on their own.
            if (c.inTransaction())
                sqlite3_exec(c.handle(), "ROLLBACK TO migration; RELEASE migration", nullptr, nullptr, nullptr);
            break;
        }
    }
    // A failure may have ended the transaction already, and then nothing is committed. A commit
    // error is thrown only when no migration failed; otherwise the migration's error wins.
    if (c.inTransaction()) {
        try {
            tx.commit();
        } catch (...) {
            if (!failure) throw;
        }
    }
    if (failure) std::rethrow_exception(failure);
}

std::vector<std::string> Database::appliedMigrations() {
    return read([](Connection& c) {
        std::vector<std::string> names;
        // rowid order, assigned as migrate inserts each record.
        auto s = c.query(std::string("SELECT identifier FROM ") + migrationsTable + " ORDER BY rowid");
        while (s.step()) names.push_back(s.row().text("identifier"));
        return names;
    });
}

} // namespace vesk::sqlite
