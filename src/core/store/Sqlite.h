#pragma once
// Our small access layer over the SQLite C API.
//
// A `sqlite::Database` is either a file opened as a pool (one writer connection, used one block
// at a time, plus up to five read-only reader connections) or a private in-memory database on a
// single connection. Work happens in blocks: `write` runs its block in one BEGIN IMMEDIATE
// transaction and commits, rolling back on the first error; `read` runs its block inside its own
// read transaction, so it sees one consistent snapshot of the last commit. Statements take
// positional "?" arguments (integers, texts, dates, NULL); rows are read by column name. Dates are
// stored as UTC text "yyyy-MM-dd HH:mm:ss.SSS".
//
// Every failure is a DatabaseError carrying SQLite's own message and result code.

#include "core/base/Date.h"
#include "core/base/PackedOptional.h"

#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vesk {

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    // The SQLite (extended) result code; 0 for errors found by this layer itself.
    int code() const { return code_; }

private:
    int code_;
};

namespace sqlite {

class Connection;
struct Prepared; // a compiled statement with its column names

// The current row of a stepping statement; columns are read by name. Valid until the statement
// steps again or is released.
class Row {
public:
    std::int64_t integer(std::string_view column) const;
    std::optional<std::int64_t> optionalInteger(std::string_view column) const;
    std::string text(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column) const;
    // The text of a non-NULL text column without a copy: valid while the row is.
    std::string_view textView(std::string_view column) const;
    Date date(std::string_view column) const;
    std::optional<Date> optionalDate(std::string_view column) const;
    bool isNull(std::string_view column) const;

private:
    friend class Statement;
    explicit Row(const Prepared& p) : p_(&p) {}
    int index(std::string_view column) const;
    const Prepared* p_;
};

// A prepared statement borrowed from its connection's cache; reset and returned on destruction.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Positional arguments, 1-based like SQLite's "?".
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, std::nullopt_t) { return bind(index, nullptr); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, Date value);
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t>)
    Statement& bind(int index, T value) {
        return bind(index, static_cast<std::int64_t>(value));
    }
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    template <class T, class None>
    Statement& bind(int index, const PackedOptional<T, None>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    template <class... Args>
    Statement& bindAll(const Args&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Advances to the next row; false when there are no more.
    bool step();
    // Runs the statement to its end, ignoring any rows.
    void run();
    // Rewinds a statement that ran, to run it again with new arguments (one prepared insert
    // reused for every row of a batch).
    Statement& reset();
    Row row() const { return Row(*p_); }

private:
    friend class Connection;
    Statement(Connection& owner, Prepared* cached, std::unique_ptr<Prepared> own);
    [[noreturn]] void fail(int rc) const;
    Connection* owner_;
    Prepared* p_;                  // the cached statement, or own_
    std::unique_ptr<Prepared> own_; // a statement outside the cache, finalized with this lease
};

// One column of a table definition.
struct Column {
    std::string name;
    std::string type;
    bool isNotNull = false;
    bool isUnique = false;
    bool isIndexed = false; // an index of its own, named "<table>_on_<column>"
    bool isAutoIncrementPrimaryKey = false;
    std::optional<std::string> defaultLiteral; // SQL literal, e.g. "0" or "'running'"

    Column(std::string n, std::string t) : name(std::move(n)), type(std::move(t)) {}
    Column& notNull() { isNotNull = true; return *this; }
    Column& unique() { isUnique = true; return *this; }
    Column& indexed() { isIndexed = true; return *this; }
    Column& autoIncrementPrimaryKey() { isAutoIncrementPrimaryKey = true; return *this; }
    Column& defaults(std::string literal) { defaultLiteral = std::move(literal); return *this; }
};

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<std::string> primaryKey; // table-level key over several columns
    std::vector<std::string> uniqueKey;
};

// One open SQLite connection with its cache of prepared statements. Not thread-safe on its own:
// the Database hands each connection to one block at a time.
class Connection {
public:
    enum class Mode { readWrite, readOnly, memory };
    Connection(const std::string& path, Mode mode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A cached prepared statement (a fresh one when the cached one is in use).
    Statement prepare(std::string_view sql);

    template <class... Args>
    void execute(std::string_view sql, const Args&... args) {
        prepare(sql).bindAll(args...).run();
    }
    // Bound and ready to step through its rows.
    template <class... Args>
    Statement query(std::string_view sql, const Args&... args) {
        Statement s = prepare(sql);
        s.bindAll(args...);
        return s;
    }
    // The integer of the first row's first column; none without a row or when it is NULL.
    template <class... Args>
    std::optional<std::int64_t> fetchInteger(std::string_view sql, const Args&... args) {
        Statement s = query(sql, args...);
        return s.step() ? firstInteger(s) : std::nullopt;
    }
    // Runs several statements without arguments (schema steps, pragmas).
    void executeScript(const std::string& sql);
    std::int64_t lastInsertRowId() const;
    // Whether a transaction is open on this connection.
    bool inTransaction() const;

    // Schema steps.
    void createTable(const Table& table);
    void createIndex(const std::string& name, const std::string& table,
                     const std::vector<std::string>& columns, bool unique = false);
    void addColumn(const std::string& table, const Column& column);

    sqlite3* handle() const { return db_; }

private:
    friend class Statement;
    static std::optional<std::int64_t> firstInteger(const Statement& s);
    // Switches the file to write-ahead logging; returns the journal mode now in force.
    std::string switchToWriteAheadLog();
    [[noreturn]] void fail(int rc) const;

    sqlite3* db_ = nullptr;
    std::map<std::string, std::unique_ptr<Prepared>, std::less<>> cache_;
};

// While it lives, a statement running on the connection fails (SQLITE_INTERRUPT, thrown as a
// DatabaseError) once stop is requested, so a long write ends between steps and its transaction
// rolls back. Made inside the transaction's block: the rollback itself runs after it is gone.
class InterruptOnStop {
public:
    InterruptOnStop(Connection& c, std::stop_token stop);
    ~InterruptOnStop();
    InterruptOnStop(const InterruptOnStop&) = delete;
    InterruptOnStop& operator=(const InterruptOnStop&) = delete;
    // Throws the interruption when stop has been requested (checked between batches of small
    // statements, which each run too briefly for the progress handler).
    void check() const;

private:
    Connection& c_;
    std::stop_token stop_;
};

// A transaction on one connection that rolls back unless committed.
class Transaction {
public:
    enum class Kind { deferred, immediate };
    Transaction(Connection& c, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& c_;
    bool open_ = true;
};

// A named schema step, applied once in the life of a file.
struct Migration {
    std::string name;
    std::function<void(Connection&)> apply;
};

class Database {
public:
    static constexpr int maxReaders = 5;
    static constexpr int busyTimeoutMs = 5000;
    // The bookkeeping table of applied migrations (one TEXT column "identifier").
    static constexpr const char* migrationsTable = "schema_migrations";

    // Opens (creating when missing) a database file as a pool. Its folder must exist.
    explicit Database(const std::filesystem::path& file);
    struct InMemory {};
    // A new private in-memory database on one connection.
    explicit Database(InMemory);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs block(Connection&) as one write transaction; its first error rolls everything back
    // and is thrown. Returns what the block returns.
    template <class F>
    auto write(F&& block) -> std::invoke_result_t<F&, Connection&> {
        std::lock_guard lock(writerMutex_);
        Transaction tx(*writer_, Transaction::Kind::immediate);
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Connection&>>) {
            block(*writer_);
            tx.commit();
        } else {
            auto result = block(*writer_);
            tx.commit();
            return result;
        }
    }

    // Runs block(Connection&) on a reader inside one read transaction: it sees the last commit
    // before it began. Waits for a free reader when all are busy.
    template <class F>
    auto read(F&& block) -> std::invoke_result_t<F&, Connection&> {
        ReaderLease lease(*this);
        Transaction tx(lease.connection(), Transaction::Kind::deferred);
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Connection&>>) {
            block(lease.connection());
            tx.commit();
        } else {
            auto result = block(lease.connection());
            tx.commit();
            return result;
        }
    }

    // Applies, in list order, every migration not yet recorded, together with its record, all in
    // one immediate transaction that reads the records first (so two processes opening one new
    // file apply each migration once). The first failure undoes that migration and is thrown;
    // the ones before it stay applied, later ones are not tried.
    void migrate(const std::vector<Migration>& migrations);
    // The recorded migration names, in the order they were applied.
    std::vector<std::string> appliedMigrations();

    bool isInMemory() const { return path_.empty(); }

private:
    class ReaderLease {
    public:
        explicit ReaderLease(Database& db);
        ~ReaderLease();
        ReaderLease(const ReaderLease&) = delete;
        ReaderLease& operator=(const ReaderLease&) = delete;
        Connection& connection() { return *conn_; }

    private:
        Database& db_;
        std::unique_ptr<Connection> pooled_;
        std::unique_lock<std::mutex> sharedLock_; // in-memory: the single connection's lock
        Connection* conn_ = nullptr;
    };

    std::string path_;
    std::unique_ptr<Connection> writer_;
    std::mutex writerMutex_;
    std::mutex poolMutex_;
    std::condition_variable poolReady_;
    std::vector<std::unique_ptr<Connection>> idleReaders_;
    int openReaders_ = 0;
};

} // namespace sqlite
} // namespace vesk
