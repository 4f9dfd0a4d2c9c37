#include "core/store/ImportDatabase.h"

#include "core/base/CalendarDay.h"
#include "core/base/Json.h"
#include "core/records/CopyMatch.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <sqlite3.h>
#include <unordered_map>
#include <unordered_set>

namespace vesk {

using sqlite::Column;
using sqlite::Connection;
using sqlite::Table;

namespace {

std::vector<sqlite::Migration> makeMigrations() {
    std::vector<sqlite::Migration> list;
    list.push_back({"v1", [](Connection& c) {
        c.createTable(Table{"imported_file",
                            {Column("id", "INTEGER").autoIncrementPrimaryKey(),
                             Column("sha256", "TEXT").notNull().unique().indexed(),
                             Column("file_name", "TEXT").notNull(),
                             Column("file_size", "INTEGER").notNull(),
                             Column("camera_id", "TEXT"),
                             Column("capture_date", "DATETIME").notNull(),
                             Column("imported_at", "DATETIME").notNull(),
                             Column("destinations", "TEXT").notNull()},
                            {},
                            {}});
        c.createTable(Table{"import_session",
                            {Column("id", "INTEGER").autoIncrementPrimaryKey(),
                             Column("started_at", "DATETIME").notNull(),
                             Column("finished_at", "DATETIME"),
                             Column("camera_id", "TEXT"),
                             Column("source_path", "TEXT").notNull(),
                             Column("file_count", "INTEGER").notNull().defaults("0"),
                             Column("total_bytes", "INTEGER").notNull().defaults("0"),
                             Column("status", "TEXT").notNull().defaults("'running'")},
                            {},
                            {}});
    }});
    list.push_back({"v2_calendar", [](Connection& c) {
        c.createTable(Table{"day_index",
                            {Column("root", "TEXT").notNull(),
                             Column("day", "DATETIME").notNull(),
                             Column("file_count", "INTEGER").notNull(),
                             Column("total_bytes", "INTEGER").notNull()},
                            {"root", "day"},
                            {}});
        c.createTable(Table{"event",
                            {Column("id", "INTEGER").autoIncrementPrimaryKey(),
                             Column("name", "TEXT").notNull(),
                             Column("start_date", "DATETIME").notNull(),
                             Column("end_date", "DATETIME").notNull(),
                             Column("color", "TEXT").notNull()},
                            {},
                            {}});
    }});
    list.push_back({"v3_shot_count", [](Connection& c) {
        c.addColumn("day_index", Column("shot_count", "INTEGER").notNull().defaults("0"));
        c.execute("UPDATE day_index SET shot_count = file_count");
    }});
    list.push_back({"v4_file_index", [](Connection& c) {
        c.createTable(Table{"file",
                            {Column("id", "INTEGER").autoIncrementPrimaryKey(),
                             Column("library_root", "TEXT").notNull(),
                             Column("rel_path", "TEXT").notNull(),
                             Column("day", "DATETIME").notNull(),
                             Column("size", "INTEGER").notNull(),
                             Column("sha256", "TEXT"),
                             Column("camera_id", "TEXT")},
                            {},
                            {"library_root", "rel_path"}});
        c.createIndex("index_file_on_library_root_day", "file", {"library_root", "day"});
        c.createIndex("index_file_on_sha256", "file", {"sha256"});
        c.createTable(Table{"dir_index",
                            {Column("library_root", "TEXT").notNull(),
                             Column("rel_dir", "TEXT").notNull(),
                             Column("mtime", "DATETIME").notNull()},
                            {"library_root", "rel_dir"},
                            {}});
    }});
    // The calendar asks for one day across every library; without this index that is a full scan.
    list.push_back({"v5_file_day_index", [](Connection& c) { c.createIndex("index_file_on_day", "file", {"day"}); }});
    // The process that runs a session, so that a later launch closes only sessions whose process
    // has ended. Sessions recorded before have no owner.
    list.push_back({"v6_session_owner", [](Connection& c) {
        c.addColumn("import_session", Column("owner_pid", "INTEGER"));
        c.addColumn("import_session", Column("owner_start", "TEXT"));
    }});
    // File rows and folder times keyed by a small library id instead of the root's text, in tables
    // clustered on their key (no rowid, no AUTOINCREMENT counter), with one more index for days:
    // (day, library_id) serves a day across every library and a day of one library alike. The
    // digest index had no reader. Each row of a first index then writes two B-trees, not five.
    list.push_back({"v7_library_ids", [](Connection& c) {
        c.executeScript(
            "CREATE TABLE library (id INTEGER PRIMARY KEY, root TEXT NOT NULL UNIQUE);\n"
            "INSERT INTO library (root)\n"
            "    SELECT library_root FROM file UNION SELECT library_root FROM dir_index ORDER BY 1;\n"
            "CREATE TABLE file_by_library (library_id INTEGER NOT NULL, rel_path TEXT NOT NULL,\n"
            "    day DATETIME NOT NULL, size INTEGER NOT NULL, sha256 TEXT, camera_id TEXT,\n"
            "    PRIMARY KEY (library_id, rel_path)) WITHOUT ROWID;\n"
            "INSERT INTO file_by_library (library_id, rel_path, day, size, sha256, camera_id)\n"
            "    SELECT library.id, rel_path, day, size, sha256, camera_id\n"
            "    FROM file JOIN library ON library.root = file.library_root ORDER BY library.id, rel_path;\n"
            "DROP TABLE file;\n"
            "ALTER TABLE file_by_library RENAME TO file;\n"
            "CREATE INDEX index_file_on_day_library_id ON file (day, library_id);\n"
            "CREATE TABLE dir_by_library (library_id INTEGER NOT NULL, rel_dir TEXT NOT NULL,\n"
            "    mtime DATETIME NOT NULL, PRIMARY KEY (library_id, rel_dir)) WITHOUT ROWID;\n"
            "INSERT INTO dir_by_library (library_id, rel_dir, mtime)\n"
            "    SELECT library.id, rel_dir, mtime\n"
            "    FROM dir_index JOIN library ON library.root = dir_index.library_root ORDER BY library.id, rel_dir;\n"
            "DROP TABLE dir_index;\n"
            "ALTER TABLE dir_by_library RENAME TO dir_index;");
    }});
    // What a run left on its card alone, for the history to name.
    list.push_back({"v8_session_stays_on_card", [](Connection& c) {
        c.addColumn("import_session", Column("stays_on_card", "INTEGER").notNull().defaults("0"));
        c.addColumn("import_session", Column("stays_on_card_kinds", "TEXT").notNull().defaults("''"));
    }});
    // Each file's capture time in whole Unix seconds, beside its day: two photos of one name, size
    // and day are told apart by it. The folder times go, so every library's next walk lists it
    // afresh and writes the times of its rows.
    list.push_back({"v9_file_capture_time", [](Connection& c) {
        c.addColumn("file", Column("capture_time", "INTEGER"));
        c.execute("DELETE FROM dir_index");
    }});
    // The new files a run did not copy, which stay on its card alone too.
    list.push_back({"v10_session_left_out", [](Connection& c) {
        c.addColumn("import_session", Column("left_out", "INTEGER").notNull().defaults("0"));
        c.addColumn("import_session", Column("left_out_names", "TEXT").notNull().defaults("''"));
    }});
    // The new files a run was to copy but did not reach, told apart from those left unticked.
    list.push_back({"v11_session_not_copied", [](Connection& c) {
        c.addColumn("import_session", Column("not_copied", "INTEGER").notNull().defaults("0"));
        c.addColumn("import_session", Column("not_copied_names", "TEXT").notNull().defaults("''"));
    }});
    // What identifies the file a row was read from, so a row's digest is kept while the file is
    // unchanged; and the digests jobs wrote or read, waiting for the walk that finds their files.
    // The folder times go, so every library's next walk lists it afresh and writes the facts of
    // its rows: a job's digest then reaches the row of a file the index already had.
    list.push_back({"v12_file_identity", [](Connection& c) {
        c.addColumn("file", Column("modified", "INTEGER"));
        c.addColumn("file", Column("inode", "INTEGER"));
        c.execute("DELETE FROM dir_index");
        c.executeScript(
            "CREATE TABLE file_digest (library_id INTEGER NOT NULL, rel_path TEXT NOT NULL,\n"
            "    size INTEGER NOT NULL, modified INTEGER NOT NULL, inode INTEGER NOT NULL, sha256 TEXT NOT NULL,\n"
            "    PRIMARY KEY (library_id, rel_path)) WITHOUT ROWID;");
    }});
    // Days become calendar days, midnight UTC of their date, the same in every zone. The rows
    // held the local midnight of the zone they were written in: one that is a local midnight of
    // the zone this runs in takes that date (east of UTC+12:00 too); any other the date whose
    // midnight UTC lies nearest. Days of one library that meet on one date add up.
    list.push_back({"v13_calendar_days", [](Connection& c) {
        c.executeScript("CREATE TEMP TABLE day_moved_to (day TEXT PRIMARY KEY, moved TEXT NOT NULL) WITHOUT ROWID;");
        std::vector<std::pair<std::string, Date>> moved;
        for (auto s = c.query("SELECT day FROM day_index UNION SELECT day FROM file UNION SELECT start_date FROM event\n"
                              "    UNION SELECT end_date FROM event");
             s.step();) {
            const auto text = s.row().optionalText("day");
            if (!text) continue;
            try {
                moved.emplace_back(*text, dates::storedCalendarDay(s.row().date("day")));
            } catch (const DatabaseError&) {
                // Not a time: the row keeps its text.
            }
        }
        for (const auto& [text, day] : moved) c.execute("INSERT INTO day_moved_to (day, moved) VALUES (?, ?)", text, day);
        const auto of = [](const std::string& column) {
            return "COALESCE((SELECT moved FROM day_moved_to m WHERE m.day = " + column + "), " + column + ")";
        };
        c.executeScript(
            "CREATE TEMP TABLE day_moved AS\n"
            "    SELECT root, " + of("d.day") + " AS day,\n"
            "        SUM(file_count) AS fc, SUM(total_bytes) AS tb, SUM(shot_count) AS sc\n"
            "    FROM day_index d GROUP BY 1, 2;\n"
            "DELETE FROM day_index;\n"
            "INSERT INTO day_index (root, day, file_count, total_bytes, shot_count)\n"
            "    SELECT root, day, fc, tb, sc FROM day_moved;\n"
            "DROP TABLE day_moved;\n"
            "UPDATE file SET day = " + of("file.day") + ";\n"
            "UPDATE event SET start_date = " + of("event.start_date") + ", end_date = " + of("event.end_date") + ";\n"
            "DROP TABLE day_moved_to;");
    }});
    // A file's change time beside its inode, so that a same-size rewrite in place with its time
    // set back no longer passes for the file a digest was taken from; and whether the library's
    // drive keeps inode numbers across mounts, as its last walk found it (none: not known yet).
    list.push_back({"v14_file_change_time", [](Connection& c) {
        c.addColumn("file", Column("changed", "INTEGER"));
        c.addColumn("file_digest", Column("changed", "INTEGER"));
        c.addColumn("library", Column("stable_inodes", "INTEGER"));
    }});
    // The zone (its offsets over the years) each library's rows were read in: a drive keeping
    // local times is taken to have moved by a zone change only when the zone did change. A library
    // without one carries no digest across such a move.
    list.push_back({"v15_library_zone", [](Connection& c) { c.addColumn("library", Column("zone", "TEXT")); }});
    // The sidecars a run copied, counted apart from its files.
    list.push_back({"v16_session_sidecars", [](Connection& c) {
        c.addColumn("import_session", Column("sidecar_count", "INTEGER").notNull().defaults("0"));
    }});
    // A count of the writes jobs made of what they saw in each library, with the count at which each
    // row and kept digest was written and at which a job last replaced the folder times: a walk that
    // looked at files before a job did never puts its older view over the job's.
    list.push_back({"v17_job_sights", [](Connection& c) {
        c.addColumn("library", Column("sights", "INTEGER").notNull().defaults("0"));
        c.addColumn("library", Column("folder_times_sight", "INTEGER"));
        c.addColumn("file", Column("sight", "INTEGER"));
        c.addColumn("file_digest", Column("sight", "INTEGER"));
    }});
    // The count of writes at which a library's index was last removed (the library with it): a walk
    // that began before writes nothing back.
    list.push_back({"v18_library_cleared", [](Connection& c) {
        c.addColumn("library", Column("cleared_sight", "INTEGER"));
    }});
    // Whether a row without a digest had one, dropped when its file was seen to change: such a
    // file's name, size and time vouch for nothing until a job reads it again (CopyMatch). A row
    // that never had a digest leaves it NULL.
    list.push_back({"v19_digest_dropped", [](Connection& c) {
        c.addColumn("file", Column("digest_dropped", "INTEGER"));
    }});
    // The copies runs wrote that failed their check once written: the next run replaces each
    // while the file at its path is still the one left.
    list.push_back({"v20_own_failed_copy", [](Connection& c) {
        c.executeScript(
            "CREATE TABLE own_failed_copy (library_id INTEGER NOT NULL, rel_path TEXT NOT NULL,\n"
            "    size INTEGER NOT NULL, modified INTEGER NOT NULL, inode INTEGER NOT NULL,\n"
            "    read_sha256 TEXT NOT NULL, recorded_at INTEGER NOT NULL,\n"
            "    PRIMARY KEY (library_id, rel_path)) WITHOUT ROWID;");
    }});
    // The calendar events the user deleted: a drive that was away then still carries them in its
    // sidecar, and they must not come back from there.
    list.push_back({"v21_deleted_event", [](Connection& c) {
        c.executeScript(
            "CREATE TABLE deleted_event (name TEXT NOT NULL, start_date DATETIME NOT NULL,\n"
            "    end_date DATETIME NOT NULL, color TEXT NOT NULL,\n"
            "    PRIMARY KEY (name, start_date, end_date, color)) WITHOUT ROWID;");
    }});
    // Whether a library's drive keeps local wall-clock times that move with the zone (FAT), as its
    // last walk found it (none: not known yet), so that what jobs see of its files before the next
    // walk is read in the terms of its rows' zone.
    list.push_back({"v22_library_times_follow_zone", [](Connection& c) {
        c.addColumn("library", Column("times_follow_zone", "INTEGER"));
    }});
    // The files a run was only to prove already there and did not reach, told apart from those it
    // did not copy.
    list.push_back({"v23_session_unchecked", [](Connection& c) {
        c.addColumn("import_session", Column("unchecked", "INTEGER").notNull().defaults("0"));
        c.addColumn("import_session", Column("unchecked_names", "TEXT").notNull().defaults("''"));
    }});
    // Copies a run recorded as its own before it published them, kept until they are read back:
    // a run killed before that leaves them known as the application's, not a user's.
    list.push_back({"v24_own_pending_copy", [](Connection& c) {
        c.addColumn("own_failed_copy", Column("pending", "INTEGER").notNull().defaults("0"));
    }});
    // The application's zone when a walk decided the zone a library's drive reads in: a FUSE FAT
    // driver's daemon keeps the zone it started in, so a change of the application's zone leaves
    // the drive's move in doubt until a walk in the new zone has looked.
    list.push_back({"v25_library_zone_read_in", [](Connection& c) {
        c.addColumn("library", Column("zone_read_in", "TEXT"));
    }});
    // Card files a run was to copy or prove in its libraries and has not proven there: recorded
    // before it reads them, so a cancel or a kill leaves them needed on the card's next review.
    list.push_back({"v26_unproven_card_file", [](Connection& c) {
        c.executeScript(
            "CREATE TABLE unproven_card_file (card TEXT NOT NULL, path TEXT NOT NULL,\n"
            "    size INTEGER NOT NULL, modified INTEGER NOT NULL, recorded_at INTEGER NOT NULL,\n"
            "    PRIMARY KEY (card, path)) WITHOUT ROWID;");
    }});
    // The rows whose digest was dropped, per library: the review looks them up on every check, and
    // they are few among a library's rows. (sha256 in the key lets the planner take it over the
    // primary key; rel_path comes with the key of the table.)
    list.push_back({"v27_file_digest_dropped_index", [](Connection& c) {
        c.executeScript("CREATE INDEX index_file_digest_dropped ON file (library_id, sha256, digest_dropped)\n"
                        "    WHERE sha256 IS NULL AND digest_dropped = 1;");
    }});
    return list;
}

// The stored paths when `text` is a JSON array of strings; none otherwise.
std::optional<std::vector<std::string>> decodeDestinations(const std::string& text) {
    try {
        const Json value = json::parse(text);
        if (!value.is_array()) return std::nullopt;
        std::vector<std::string> paths;
        for (const auto& element : value) {
            if (!element.is_string()) return std::nullopt;
            paths.push_back(element.get<std::string>());
        }
        return paths;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

} // namespace

ImportDatabase::ImportDatabase(const std::filesystem::path& path, const Clock& clock)
    : dbWriter_(path), clock_(clock) {
    migrate();
}

ImportDatabase::ImportDatabase(InMemory, const Clock& clock)
    : dbWriter_(sqlite::Database::InMemory{}), clock_(clock) {
    migrate();
}

const std::vector<sqlite::Migration>& ImportDatabase::migrations() {
    static const std::vector<sqlite::Migration> list = makeMigrations();
    return list;
}

void ImportDatabase::migrate() { dbWriter_.migrate(migrations()); }

std::string ImportDatabase::encodeDestinations(const std::vector<std::string>& paths) {
    // A compact array of strings holds "/" only inside its strings, so every one can be escaped.
    const std::string compact = json::dumpCompact(Json(paths));
    std::string out;
    out.reserve(compact.size() + 8);
    for (char ch : compact) {
        if (ch == '/') out += '\\';
        out += ch;
    }
    return out;
}

// ---- Import history

std::int64_t ImportDatabase::startSession(const std::optional<std::string>& cameraID, std::string_view sourcePath) {
    // Registered before the row exists, so that no moment shows it running without an owner here.
    std::lock_guard own(ownSessionsMutex_);
    const std::int64_t id = dbWriter_.write([&](Connection& c) {
        const std::optional<std::string> start =
            owner_.start.empty() ? std::nullopt : std::optional<std::string>(owner_.start);
        c.execute("INSERT INTO import_session (started_at, camera_id, source_path, status, owner_pid, owner_start) "
                  "VALUES (?, ?, ?, 'running', ?, ?)",
                  clock_.now(), cameraID, sourcePath, owner_.pid, start);
        return c.lastInsertRowId();
    });
    ownSessions_.push_back(id);
    return id;
}

void ImportDatabase::finishSession(std::int64_t id, std::int64_t fileCount, std::int64_t totalBytes,
                                   std::string_view status, std::int64_t sidecarCount) {
    dbWriter_.write([&](Connection& c) {
        c.execute("UPDATE import_session SET finished_at = ?, file_count = ?, total_bytes = ?, status = ?, "
                  "sidecar_count = ? "
                  "WHERE id = ?",
                  clock_.now(), fileCount, totalBytes, status, sidecarCount, id);
    });
    std::lock_guard own(ownSessionsMutex_);
    std::erase(ownSessions_, id);
}

std::int64_t ImportDatabase::closeAbandonedSessions() {
    std::lock_guard own(ownSessionsMutex_);
    return dbWriter_.write([&](Connection& c) {
        std::vector<std::int64_t> abandoned;
        {
            auto s = c.query("SELECT id, owner_pid, owner_start FROM import_session WHERE status = 'running'");
            while (s.step()) {
                const std::int64_t id = s.row().integer("id");
                if (std::find(ownSessions_.begin(), ownSessions_.end(), id) != ownSessions_.end()) continue;
                const ProcessIdentity owner{s.row().optionalInteger("owner_pid").value_or(0),
                                            s.row().optionalText("owner_start").value_or("")};
                if (!owner.isRunning()) abandoned.push_back(id);
            }
        }
        for (const std::int64_t id : abandoned)
            c.execute("UPDATE import_session SET finished_at = ?, status = 'interrupted' WHERE id = ?", clock_.now(), id);
        return static_cast<std::int64_t>(abandoned.size());
    });
}

void ImportDatabase::noteStaysOnCard(std::int64_t id, std::int64_t count, std::string_view kinds,
                                     std::int64_t leftOut, std::string_view leftOutNames, std::int64_t notCopied,
                                     std::string_view notCopiedNames, std::int64_t unchecked,
                                     std::string_view uncheckedNames) {
    dbWriter_.write([&](Connection& c) {
        c.execute("UPDATE import_session SET stays_on_card = ?, stays_on_card_kinds = ?, left_out = ?, "
                  "left_out_names = ?, not_copied = ?, not_copied_names = ?, unchecked = ?, unchecked_names = ? "
                  "WHERE id = ?",
                  count, kinds, leftOut, leftOutNames, notCopied, notCopiedNames, unchecked, uncheckedNames, id);
    });
}

void ImportDatabase::recordImports(const std::vector<ImportRecord>& records) {
    if (records.empty()) return;
    dbWriter_.write([&](Connection& c) {
        for (const auto& r : records) writeImportRow(c, r);
    });
}

void ImportDatabase::recordImports(const std::vector<ImportRecord>& records, std::int64_t sessionID,
                                   std::int64_t fileCount, std::int64_t totalBytes, std::int64_t sidecarCount) {
    dbWriter_.write([&](Connection& c) {
        for (const auto& r : records) writeImportRow(c, r);
        c.execute("UPDATE import_session SET file_count = ?, total_bytes = ?, sidecar_count = ? "
                  "WHERE id = ? AND status = 'running'",
                  fileCount, totalBytes, sidecarCount, sessionID);
    });
}

void ImportDatabase::recordImport(const ScannedFile& file, std::string_view sha256,
                                  const std::optional<std::string>& cameraID,
                                  const std::vector<std::string>& destinations) {
    const ImportRecord record{file, std::string(sha256), cameraID, destinations};
    dbWriter_.write([&](Connection& c) { writeImportRow(c, record); });
}

void ImportDatabase::writeImportRow(Connection& c, const ImportRecord& record) {
    std::optional<std::vector<std::string>> stored;
    {
        auto s = c.query("SELECT destinations FROM imported_file WHERE sha256 = ?", record.sha256);
        if (s.step()) {
            std::optional<std::string> text;
            try {
                text = s.row().optionalText("destinations");
            } catch (const DatabaseError&) {
                // Not text at all: replaced like any other undecodable value.
            }
            if (text) stored = decodeDestinations(*text);
        }
    }
    std::string encoded;
    if (stored) {
        // Paths merge byte for byte: names that differ only in Unicode normalisation are distinct
        // files on Linux, so both copies stay listed. Sorted in byte order. A new path is merged in
        // the form the column stores (a name that is not valid UTF-8 has its invalid bytes
        // replaced there), so the same path is never listed twice.
        std::set<std::string> merged(stored->begin(), stored->end());
        for (const std::string& path : record.destinations)
            merged.insert(json::parse(json::dumpCompact(Json(path))).get<std::string>());
        encoded = encodeDestinations(std::vector<std::string>(merged.begin(), merged.end()));
    } else {
        encoded = encodeDestinations(record.destinations);
    }
    c.execute("INSERT INTO imported_file\n"
              "    (sha256, file_name, file_size, camera_id, capture_date, imported_at, destinations)\n"
              "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
              "ON CONFLICT(sha256) DO UPDATE SET destinations = excluded.destinations",
              record.sha256, record.file.fileName, record.file.fileSize, record.cameraID,
              record.file.captureDate, clock_.now(), encoded);
}

std::vector<ImportSessionRecord> ImportDatabase::recentSessions(std::int64_t limit) {
    return dbWriter_.read([&](Connection& c) {
        std::vector<ImportSessionRecord> sessions;
        auto s = c.query("SELECT id, started_at, finished_at, camera_id, source_path, file_count, total_bytes, "
                         "status, stays_on_card, stays_on_card_kinds, left_out, left_out_names, not_copied, "
                         "not_copied_names, sidecar_count, unchecked, unchecked_names\n"
                         "FROM import_session ORDER BY id DESC LIMIT ?",
                         limit);
        while (s.step()) {
            const auto row = s.row();
            sessions.push_back(ImportSessionRecord{row.integer("id"), row.date("started_at"),
                                                   row.optionalDate("finished_at"), row.optionalText("camera_id"),
                                                   row.text("source_path"), row.integer("file_count"),
                                                   row.integer("total_bytes"), row.text("status"),
                                                   row.integer("stays_on_card"), row.text("stays_on_card_kinds"),
                                                   row.integer("left_out"), row.text("left_out_names"),
                                                   row.integer("not_copied"), row.text("not_copied_names"),
                                                   row.integer("sidecar_count"), row.integer("unchecked"),
                                                   row.text("unchecked_names")});
        }
        return sessions;
    });
}

bool ImportDatabase::isImported(std::string_view sha256) {
    return dbWriter_.read([&](Connection& c) {
        return c.query("SELECT 1 FROM imported_file WHERE sha256 = ?", sha256).step();
    });
}

std::int64_t ImportDatabase::importedCount() {
    return dbWriter_.read(
        [](Connection& c) { return c.fetchInteger("SELECT COUNT(*) FROM imported_file").value_or(0); });
}

// ---- Library index

void ImportDatabase::replaceDayIndex(std::string_view root, const std::vector<DayStat>& days) {
    dbWriter_.write([&](Connection& c) {
        c.execute("DELETE FROM day_index WHERE root = ?", root);
        for (const auto& d : days)
            c.execute("INSERT INTO day_index (root, day, file_count, total_bytes, shot_count)\nVALUES (?, ?, ?, ?, ?)",
                      root, d.day, d.fileCount, d.totalBytes, d.shotCount);
    });
}

std::vector<DayStat> ImportDatabase::dayIndex(std::string_view root) {
    return dbWriter_.read([&](Connection& c) {
        std::vector<DayStat> days;
        auto s = c.query("SELECT day, file_count, total_bytes, shot_count\nFROM day_index WHERE root = ? ORDER BY day",
                         root);
        while (s.step()) {
            const auto row = s.row();
            days.emplace_back(row.date("day"), row.integer("file_count"), row.integer("total_bytes"),
                              row.integer("shot_count"));
        }
        return days;
    });
}

std::vector<DayStat> ImportDatabase::dayIndexAllLibraries() {
    return dbWriter_.read([](Connection& c) {
        std::vector<DayStat> days;
        auto s = c.query("SELECT day, SUM(file_count) AS fc, SUM(total_bytes) AS tb, SUM(shot_count) AS sc\n"
                         "FROM day_index GROUP BY day ORDER BY day");
        while (s.step()) {
            const auto row = s.row();
            days.emplace_back(row.date("day"), row.integer("fc"), row.integer("tb"), row.integer("sc"));
        }
        return days;
    });
}

namespace {

// The library's id, made on its first write. Readers look it up in their own statement, so a
// root never written reads as a library without rows.
std::int64_t libraryIdFor(Connection& c, std::string_view root) {
    c.execute("INSERT INTO library (root) VALUES (?) ON CONFLICT (root) DO NOTHING", root);
    return c.fetchInteger("SELECT id FROM library WHERE root = ?", root).value();
}

// Counts the removal of a library's index as a write (jobSights), so that a walk that began
// before it writes nothing back (IndexScope::sightsRead).
void noteCleared(Connection& c, std::int64_t library) {
    c.execute("UPDATE library SET sights = sights + 1, cleared_sight = sights + 1 WHERE id = ?", library);
}

std::optional<std::int64_t> storedLibraryId(Connection& c, std::string_view root) {
    return c.fetchInteger("SELECT id FROM library WHERE root = ?", root);
}

// Drops the digest of the path's row as no longer standing for its file, and marks it dropped:
// the file is then to check, never matched by name, size and time, until a job reads it and
// records its digest (which clears the mark). Every place that finds a row's digest no longer
// stands for its file drops it through here, or through kDroppedMarkAfterUpdate or a walk's
// DigestsHeldBefore where it writes the row anew.
void markDigestDropped(Connection& c, std::int64_t library, std::string_view relPath) {
    c.execute("UPDATE file SET sha256 = NULL, digest_dropped = 1 WHERE library_id = ? AND rel_path = ?", library,
              relPath);
}

// For an UPDATE of a file row that sets its digest to the value bound here too: a digest clears
// the mark; none marks a row that had a digest and keeps the mark of one that was marked.
constexpr const char* kDroppedMarkAfterUpdate =
    "digest_dropped = CASE WHEN ? IS NOT NULL THEN NULL WHEN sha256 IS NOT NULL OR digest_dropped = 1 THEN 1 END";

// The condition of a file row whose copy is unproven: its digest was dropped, or the path holds a
// copy of a run's own that failed its read-back or was never read back (pending), whatever digest
// the row carries (also a copy a walk first found after it was recorded).
constexpr const char* kDigestDroppedCondition =
    "((sha256 IS NULL AND digest_dropped = 1) OR EXISTS (SELECT 1 FROM own_failed_copy o\n"
    "    WHERE o.library_id = file.library_id AND o.rel_path = file.rel_path))";

// A capture time as stored: whole Unix seconds, rounded down.
std::optional<std::int64_t> captureSeconds(const std::optional<Date>& captured) {
    if (!captured) return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(captured->time_since_epoch()).count();
}

std::optional<Date> capturedFrom(const std::optional<std::int64_t>& seconds) {
    if (!seconds) return std::nullopt;
    return Date(std::chrono::seconds(*seconds));
}

constexpr const char* kFileColumns =
    "SELECT rel_path, day, size, sha256, camera_id, capture_time, modified, inode, changed FROM file WHERE ";

// A row of a query of kFileColumns.
IndexedFile fileRowOf(const sqlite::Row& row, std::string_view root) {
    IndexedFile file{std::string(root),       row.text("rel_path"),          row.date("day"),
                     row.integer("size"),     row.optionalText("sha256"),    row.optionalText("camera_id"),
                     capturedFrom(row.optionalInteger("capture_time"))};
    file.modified = row.optionalInteger("modified").value_or(0);
    file.inode = row.optionalInteger("inode").value_or(0);
    file.changed = row.optionalInteger("changed").value_or(0);
    return file;
}

void appendFileRows(sqlite::Statement& s, std::string_view root, std::vector<IndexedFile>& out) {
    while (s.step()) out.push_back(fileRowOf(s.row(), root));
}

// The facts of a file as a row or a recorded digest holds them (sha256 left empty).
FileDigest factsOf(const IndexedFile& f) { return FileDigest{f.relPath, f.size, f.modified, f.inode, {}, f.changed}; }

FileDigest digestFromRow(const sqlite::Row& row) {
    return FileDigest{row.text("rel_path"), row.integer("size"), row.integer("modified"), row.integer("inode"),
                      row.text("sha256"), row.optionalInteger("changed").value_or(0)};
}

// A page cache of at most 2 MB (or kib) while it lives, for work that goes through a library's
// rows in key order once, where pages seldom come back after they leave the cache.
class SmallCache {
public:
    explicit SmallCache(Connection& c, std::int64_t kib = 2048)
        : c_(c), before_(c.fetchInteger("PRAGMA cache_size").value_or(-2000)) {
        c_.executeScript("PRAGMA cache_size = " + std::to_string(std::max<std::int64_t>(before_, -kib)));
    }
    SmallCache(const SmallCache&) = delete;
    SmallCache& operator=(const SmallCache&) = delete;
    ~SmallCache() {
        try {
            c_.executeScript("PRAGMA cache_size = " + std::to_string(before_));
        } catch (...) {
        }
    }

private:
    Connection& c_;
    std::int64_t before_;
};

// The rows with a digest and the facts it stands for; the condition follows.
constexpr const char* kDigestColumns = "SELECT rel_path, size, modified, inode, changed, sha256 FROM file\n"
                                       "WHERE sha256 IS NOT NULL AND inode IS NOT NULL AND modified IS NOT NULL AND ";

constexpr const char* kRecordedColumns = "SELECT rel_path, size, modified, inode, changed, sha256 FROM file_digest WHERE ";

// What a walk found of the library's drive: whether it keeps inode numbers, whether its times
// follow a FUSE daemon's zone, the zone they were read through and the application's zone then.
void storeLibraryZone(Connection& c, std::int64_t library, const ImportDatabase::IndexScope& scope) {
    c.execute("UPDATE library SET stable_inodes = ?, times_follow_zone = ? WHERE id = ?", scope.stableInodes ? 1 : 0,
              scope.timesFollowZone ? 1 : 0, library);
    if (scope.zone) c.execute("UPDATE library SET zone = ? WHERE id = ?", scope.zone->toText(), library);
    if (scope.readIn) c.execute("UPDATE library SET zone_read_in = ? WHERE id = ?", scope.readIn->toText(), library);
}

// Whether the library's drive keeps inode numbers across mounts, as its last walk found it;
// taken as yes until a walk has said.
bool keepsInodes(Connection& c, std::int64_t library) {
    return c.fetchInteger("SELECT stable_inodes FROM library WHERE id = ?", library).value_or(1) != 0;
}

// How a library's stored rows read against its drive now. A FUSE FAT driver converts the local
// times FAT keeps through its daemon's zone, fixed when the daemon started: once the application
// runs in another zone than the one the rows were read in, the same files read either as their
// rows did (the daemon kept its zone) or moved by the difference of the two zones' standard offsets
// (it started anew in the application's). Until a walk in this zone has decided which (readIn), a
// file read at either time is in doubt: neither its row's file for sure nor a changed one. Once a
// walk found the drive kept its zone, only a file read moved is. The kernel's FAT driver and
// every other keep no doubt: their times do not follow the application's zone.
class StoredZoneReading {
public:
    StoredZoneReading() = default;
    // stored: the zone the rows were read through; readIn: the application's zone when a walk
    // decided it (none: an index written before walks decided it); now: the application's zone.
    StoredZoneReading(std::optional<ZoneOffsets> stored, const std::optional<ZoneOffsets>& readIn, bool timesFollowZone,
                      const ZoneOffsets& now)
        : stored_(timesFollowZone ? std::move(stored) : std::nullopt), now_(&now) {
        if (stored_ && stored_->spans == now.spans) stored_.reset(); // the usual case: nothing moved
        decided_ = stored_ && readIn && readIn->spans == now.spans;
    }
    // The library's as stored: a drive not yet known to follow the zone or not is taken to when
    // it numbers its files anew at each mount (FAT and exFAT alike).
    static StoredZoneReading of(Connection& c, std::int64_t library, const ZoneOffsets& now) {
        auto s = c.query("SELECT zone, zone_read_in, times_follow_zone, stable_inodes FROM library WHERE id = ?", library);
        if (!s.step()) return {};
        const auto zoneOf = [&](const char* column) {
            const auto text = s.row().optionalText(column);
            return text ? ZoneOffsets::fromText(*text) : std::nullopt;
        };
        const bool follows = s.row().optionalInteger("times_follow_zone")
                                 .value_or(s.row().optionalInteger("stable_inodes").value_or(1) == 0 ? 1 : 0) != 0;
        return StoredZoneReading(zoneOf("zone"), zoneOf("zone_read_in"), follows, now);
    }

    // How far the file a row read at rowNanos reads moved if the drive moved with the zone; 0
    // where nothing can have moved.
    std::int64_t shiftAt(std::int64_t rowNanos) const {
        if (!stored_ || rowNanos == 0) return 0;
        return ZoneOffsets::driveShiftNanos(*stored_, *now_, rowNanos, rowNanos);
    }
    // No walk in the running zone has decided whether the drive moved.
    bool undecided() const { return stored_ && !decided_; }
    // Whether a file read at seenNanos, of the size of a row read at rowNanos, cannot be told the
    // row's file or a changed one before a walk decides.
    bool inDoubt(std::int64_t rowNanos, std::int64_t seenNanos) const {
        const std::int64_t shift = shiftAt(rowNanos);
        if (shift == 0) return false;
        return seenNanos == rowNanos + shift || (!decided_ && seenNanos == rowNanos);
    }
    // What a job saw, with its time as the rows would read it had the drive moved.
    FileDigest asStored(FileDigest seen) const {
        if (const std::int64_t shift = shiftAt(seen.modified); shift != 0) seen.modified -= shift;
        return seen;
    }

private:
    std::optional<ZoneOffsets> stored_;
    const ZoneOffsets* now_ = nullptr;
    bool decided_ = false;
};

// The digests a rewrite of a library's rows can hand on: those of the rows it replaces, and
// those jobs recorded for files the index had not yet found, each by its path and the facts of
// the file it was taken from.
class KeptDigests {
public:
    explicit KeptDigests(bool stableInodes, StoredZoneReading zone = {})
        : stableInodes_(stableInodes), zone_(std::move(zone)) {}
    // Takes the digests of the rows a query of kDigestColumns gives, before they are deleted. A
    // row read under another zone whose time the drive now reads moved keeps its digest only
    // through the walk's zone check: a file found at the row's very time has moved on the drive.
    void readRows(sqlite::Statement s) { read(std::move(s), false); }
    // Takes the digests jobs recorded that a query of kRecordedColumns gives.
    void readRecorded(sqlite::Statement s) { read(std::move(s), true); }
    // The digest the row of f gets.
    std::optional<std::string> digestFor(const IndexedFile& f) const {
        if (f.sha256 || digests_.empty()) return f.sha256;
        const FileDigest now = factsOf(f);
        const auto [first, last] = digests_.equal_range(f.relPath);
        for (auto it = first; it != last; ++it)
            if (it->second.standsFor(now, stableInodes_)) return it->second.sha256;
        return std::nullopt;
    }
    // A recorded digest is done with once its path has a row again: taken or out of date.
    void forgetRecorded(Connection& c, std::int64_t library, const IndexedFile& f) const {
        if (recordedPaths_.contains(f.relPath))
            c.execute("DELETE FROM file_digest WHERE library_id = ? AND rel_path = ?", library, f.relPath);
    }

private:
    void read(sqlite::Statement s, bool recorded) {
        while (s.step()) {
            FileDigest d = digestFromRow(s.row());
            if (recorded) recordedPaths_.insert(d.relPath);
            else if (zone_.shiftAt(d.modified) != 0) continue;
            std::string path = d.relPath;
            digests_.emplace(std::move(path), std::move(d));
        }
    }

    bool stableInodes_;
    StoredZoneReading zone_;
    std::unordered_multimap<std::string, FileDigest> digests_;
    std::set<std::string> recordedPaths_;
};

// The paths whose rows a walk's rewrite replaces that had a digest, or had one dropped: one of
// them written again without a digest has had it dropped, and is marked so (markDigestDropped).
// Held as sorted hashes of the paths, so a 100k-file library takes under 1 MB; a clash of two
// paths' hashes can only mark a row to check that need not be.
class DigestsHeldBefore {
public:
    // Takes the paths a query of `rel_path` gives.
    void read(sqlite::Statement s) {
        while (s.step()) hashes_.push_back(std::hash<std::string_view>{}(s.row().textView("rel_path")));
        sorted_ = false;
    }
    bool held(std::string_view relPath) {
        if (hashes_.empty()) return false;
        if (!sorted_) {
            std::sort(hashes_.begin(), hashes_.end());
            sorted_ = true;
        }
        return std::binary_search(hashes_.begin(), hashes_.end(), std::hash<std::string_view>{}(relPath));
    }

private:
    std::vector<std::size_t> hashes_;
    bool sorted_ = true;
};

constexpr const char* kHeldDigestPaths =
    "SELECT rel_path FROM file WHERE (sha256 IS NOT NULL OR digest_dropped = 1) AND ";
// A digest a job read of a file the index had not found yet counts as one the path held: a file
// found there that it no longer stands for was seen to change since it was read.
constexpr const char* kHeldAsidePaths = "SELECT rel_path FROM file_digest WHERE ";

// Inserts file rows through one prepared statement held for the whole batch. Files come grouped
// by day, so each day's stored text is made once. A row written without a digest whose path held
// one before (`before`) is marked dropped.
class FileRowInserter {
public:
    FileRowInserter(Connection& c, std::int64_t library, DigestsHeldBefore* before = nullptr)
        : insert_(c.prepare("INSERT INTO file (library_id, rel_path, day, size, sha256, camera_id, capture_time,\n"
                            "    modified, inode, changed, digest_dropped) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
          library_(library), before_(before) {}

    void add(const IndexedFile& f, const std::optional<std::string>& sha256) {
        // A binding outlasts the reset between rows: the library and each day's text are bound
        // once a day rather than once a row.
        if (!dayText_ || f.day != day_) {
            day_ = f.day;
            dayText_ = dates::toUtcMillisText(f.day);
            insert_.bind(1, library_).bind(3, *dayText_);
        }
        const bool dropped = !sha256 && before_ && before_->held(f.relPath);
        insert_.bind(2, f.relPath)
            .bind(4, f.size)
            .bind(5, sha256)
            .bind(6, f.cameraID)
            .bind(7, captureSeconds(f.captured))
            .bind(8, f.modified == 0 ? std::nullopt : std::optional(f.modified))
            .bind(9, f.inode == 0 ? std::nullopt : std::optional(f.inode))
            .bind(10, f.changed == 0 ? std::nullopt : std::optional(f.changed))
            .bind(11, dropped ? std::optional<std::int64_t>(1) : std::nullopt)
            .run();
        insert_.reset();
    }
    void add(const IndexedFile& f) { add(f, f.sha256); }

private:
    sqlite::Statement insert_;
    std::int64_t library_;
    DigestsHeldBefore* before_;
    Date day_{};
    std::optional<std::string> dayText_;
};

void insertFolderTimes(Connection& c, std::int64_t library, const std::map<std::string, Date>& mtimes) {
    auto insert = c.prepare("INSERT INTO dir_index (library_id, rel_dir, mtime) VALUES (?, ?, ?)");
    for (const auto& [dir, mtime] : mtimes) {
        insert.bindAll(library, dir, mtime).run();
        insert.reset();
    }
}

} // namespace

void ImportDatabase::clearDayIndex(std::string_view root) {
    dbWriter_.write([&](Connection& c) {
        noteCleared(c, libraryIdFor(c, root));
        c.execute("DELETE FROM day_index WHERE root = ?", root);
    });
}

void ImportDatabase::replaceFiles(std::string_view root, const std::vector<IndexedFile>& files) {
    dbWriter_.write([&](Connection& c) {
        const std::int64_t library = libraryIdFor(c, root);
        c.execute("DELETE FROM file WHERE library_id = ?", library);
        FileRowInserter rows(c, library);
        for (const auto& f : files) rows.add(f);
    });
}

std::vector<std::filesystem::path> ImportDatabase::files(Date on, const std::vector<std::string>& roots) {
    std::vector<std::filesystem::path> urls;
    for (auto& f : dayFiles(on, roots)) urls.push_back(std::move(f.url));
    return urls;
}

std::vector<ImportDatabase::DayFile> ImportDatabase::dayFiles(Date on, const std::vector<std::string>& roots) {
    std::string sql = "SELECT library.root AS library_root, rel_path, capture_time\n"
                      "FROM file JOIN library ON library.id = file.library_id WHERE day = ?";
    if (!roots.empty()) {
        // The roots' ids as a list beside the day: the (day, library_id) index then serves both.
        // A condition on library.root instead makes the planner reach each library's files by the
        // key's library_id prefix, reading every row of the library for one day's.
        sql += " AND file.library_id IN (SELECT id FROM library WHERE root IN (";
        for (std::size_t i = 0; i < roots.size(); ++i) sql += i == 0 ? "?" : ",?";
        sql += "))";
    }
    return dbWriter_.read([&](Connection& c) {
        auto s = c.prepare(sql);
        s.bind(1, on);
        for (std::size_t i = 0; i < roots.size(); ++i) s.bind(static_cast<int>(i) + 2, roots[i]);
        std::vector<DayFile> files;
        while (s.step()) {
            const auto row = s.row();
            files.push_back({IndexedFile::urlOf(row.text("library_root"), row.text("rel_path")),
                             capturedFrom(row.optionalInteger("capture_time"))});
        }
        return files;
    });
}

std::vector<IndexedFile> ImportDatabase::indexedFiles(std::string_view root) {
    return dbWriter_.read([&](Connection& c) {
        std::vector<IndexedFile> files;
        auto s = c.query(std::string(kFileColumns) + "library_id = (SELECT id FROM library WHERE root = ?)", root);
        appendFileRows(s, root, files);
        return files;
    });
}

namespace {

// Keeps digests for the walk that finds their files, as their rows are not written yet; the next
// rewrite of a path takes its digest or drops it. Many rows to a statement.
// Each is stored with the count of the job's write (jobSights).
void keepForTheWalk(Connection& c, std::int64_t library, const std::vector<const FileDigest*>& kept, std::int64_t sight) {
    constexpr std::size_t kRows = 32;
    for (std::size_t first = 0; first < kept.size(); first += kRows) {
        const std::size_t n = std::min(kRows, kept.size() - first);
        std::string sql = "INSERT OR REPLACE INTO file_digest (library_id, rel_path, size, modified, inode, sha256, changed,\n"
                          "    sight)\nVALUES ";
        for (std::size_t k = 0; k < n; ++k) sql += k == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?)";
        auto insert = c.prepare(sql);
        int at = 0;
        for (std::size_t k = first; k < first + n; ++k) {
            const FileDigest& d = *kept[k];
            insert.bind(++at, library);
            insert.bind(++at, d.relPath);
            insert.bind(++at, d.size);
            insert.bind(++at, d.modified);
            insert.bind(++at, d.inode);
            insert.bind(++at, d.sha256);
            insert.bind(++at, d.changed == 0 ? std::nullopt : std::optional(d.changed));
            insert.bind(++at, sight);
        }
        insert.run();
    }
}

std::optional<std::int64_t> knownFact(std::int64_t value) { return value == 0 ? std::nullopt : std::optional(value); }

// Writes what jobs saw of a library's files into the rows of their paths, one statement of each
// kind prepared for all of them. Every row and kept digest written takes the library's next count
// of job writes (jobSights), which the library takes once anything was written. A file in doubt
// after a change of zone (StoredZoneReading) leaves its row alone, and a digest read while no walk
// has decided waits aside under the facts it was read under, for the walk that reads the drive.
class SightWriter {
public:
    SightWriter(Connection& c, std::int64_t library)
        : c_(c), library_(library), stableInodes_(keepsInodes(c, library)),
          sight_(c.fetchInteger("SELECT sights FROM library WHERE id = ?", library).value_or(0) + 1),
          hasRows_(c.fetchInteger("SELECT 1 FROM file WHERE library_id = ? LIMIT 1", library).has_value()),
          hasKept_(c.fetchInteger("SELECT 1 FROM file_digest WHERE library_id = ? LIMIT 1", library).has_value()),
          zone_(StoredZoneReading::of(c, library, ZoneOffsets::current())) {}

    // The path's row takes the facts seen: with the digest read under them, or, where none was
    // read (an empty sha256), without its own unless that still stands for the file seen. A row
    // of the same file written from a later look (a later change time) stays as it is. A digest
    // for a path the index has no row of waits for the walk that finds its file. Returns whether
    // a row changed.
    bool write(const FileDigest& seen) {
        const bool read = !seen.sha256.empty();
        const std::optional<FileDigest> row = rowOf(seen.relPath);
        if (!row) {
            if (read) kept_.push_back(&seen);
            return false;
        }
        // Neither dropped nor taken on an assumption: the walk decides.
        if (row->size == seen.size && zone_.inDoubt(row->modified, seen.modified)) {
            if (read) kept_.push_back(&seen);
            return false;
        }
        const FileDigest& d = seen;
        if (stableInodes_ && row->inode == d.inode && row->changed != 0 && d.changed > 0 && row->changed > d.changed)
            return false;
        std::optional<std::string> digest;
        if (read) digest = d.sha256;
        else if (!row->sha256.empty() && row->standsFor(d, stableInodes_)) digest = row->sha256;
        else if (hasKept_) digest = keptFor(seen);
        const bool same = row->size == d.size && row->modified == d.modified && row->inode == d.inode &&
                          row->changed == d.changed && row->sha256 == digest.value_or("");
        if (!same) {
            if (!digest && !row->sha256.empty()) dropDigest(d);
            else updateRow(d, digest);
        }
        // A digest kept aside for the path is done with: the row holds what was seen last.
        if (hasKept_) c_.execute("DELETE FROM file_digest WHERE library_id = ? AND rel_path = ?", library_, d.relPath);
        if (zone_.undecided() && read) kept_.push_back(&seen);
        return !same;
    }

    // A file the job moved within the library: its row goes with it to its new path (one already
    // there gives way), and takes the facts it has there with sha256, the digest known for it
    // before the move (empty: none, and the row keeps no digest). Nothing is left at the old path.
    bool move(const FileMove& m, std::string sha256) {
        const FileDigest& after = carried_.emplace_back(FileDigest{m.after.relPath, m.after.size, m.after.modified,
                                                                   m.after.inode, std::move(sha256), m.after.changed});
        bool changed = false;
        if (m.before.relPath != after.relPath) {
            if (hasKept_) c_.execute("DELETE FROM file_digest WHERE library_id = ? AND rel_path = ?", library_,
                                     m.before.relPath);
            moveOwnCopyRecord(m);
            if (rowOf(m.before.relPath)) {
                if (rowOf(after.relPath)) {
                    // The row found there first takes the old one's mark: what the file was known
                    // as goes with it.
                    const bool dropped = c_.fetchInteger("SELECT digest_dropped FROM file WHERE library_id = ? AND "
                                                         "rel_path = ?", library_, m.before.relPath).value_or(0) == 1;
                    c_.execute("DELETE FROM file WHERE library_id = ? AND rel_path = ?", library_, m.before.relPath);
                    if (dropped && after.sha256.empty()) markDigestDropped(c_, library_, after.relPath);
                } else {
                    c_.execute("UPDATE file SET rel_path = ?, sight = ? WHERE library_id = ? AND rel_path = ?",
                               after.relPath, sight_, library_, m.before.relPath);
                }
                changed = true;
            }
        }
        if (!after.sha256.empty() || rowOf(after.relPath)) changed = write(after) || changed;
        return changed;
    }

    // The digest known for the file a move took from before's path, when the index's row of that
    // path, or a digest a job recorded for it, was taken from that very file.
    std::optional<std::string> digestBefore(const FileDigest& before) {
        const FileDigest asStored = zone_.asStored(before);
        for (const char* head : {kDigestColumns, kRecordedColumns}) {
            auto s = c_.query(std::string(head) + "library_id = ? AND rel_path = ?", library_, before.relPath);
            while (s.step()) {
                FileDigest known = digestFromRow(s.row());
                if (known.standsFor(before, stableInodes_) ||
                    (head == kDigestColumns && zone_.inDoubt(known.modified, before.modified) &&
                     known.standsFor(asStored, stableInodes_)))
                    return std::move(known.sha256);
            }
        }
        return std::nullopt;
    }

    // Keeps the digests of files the index has no rows of for the walk; returns the rows changed.
    std::int64_t finish() {
        if (changed_ > 0 || !kept_.empty()) c_.execute("UPDATE library SET sights = ? WHERE id = ?", sight_, library_);
        keepForTheWalk(c_, library_, kept_, sight_);
        kept_.clear();
        return changed_;
    }

    void count(bool changed) { changed_ += changed ? 1 : 0; }

private:
    // The record of a copy of the application's own (failed, or never read back) at the moved
    // file's old path goes with it, under the facts it has after the move, while it stands for
    // that file; one of another file goes. A record left at the new path stood for no file there.
    void moveOwnCopyRecord(const FileMove& m) {
        if (!ownCopies_) ownCopies_ = c_.fetchInteger("SELECT 1 FROM own_failed_copy WHERE library_id = ? LIMIT 1",
                                                      library_).has_value();
        if (!*ownCopies_) return;
        std::optional<FailedCopy> record;
        {
            auto s = c_.query("SELECT size, modified, inode, pending FROM own_failed_copy WHERE library_id = ? AND "
                              "rel_path = ?", library_, m.before.relPath);
            if (s.step()) {
                const auto row = s.row();
                record = FailedCopy{m.before.relPath, row.integer("size"), row.integer("modified"),
                                    row.integer("inode"), {}, 0, row.integer("pending") != 0};
            }
        }
        c_.execute("DELETE FROM own_failed_copy WHERE library_id = ? AND rel_path = ?", library_, m.after.relPath);
        if (!record) return;
        if (!record->stillThere(m.before, stableInodes_)) {
            c_.execute("DELETE FROM own_failed_copy WHERE library_id = ? AND rel_path = ?", library_, m.before.relPath);
            return;
        }
        // A pending copy's inode was never known: only what it is to have is kept.
        c_.execute("UPDATE own_failed_copy SET rel_path = ?, size = ?, modified = ?,\n"
                   "    inode = CASE WHEN pending = 1 THEN inode ELSE ? END WHERE library_id = ? AND rel_path = ?",
                   m.after.relPath, m.after.size, m.after.modified, m.after.inode, library_, m.before.relPath);
    }

    std::optional<FileDigest> rowOf(const std::string& relPath) {
        if (!hasRows_) return std::nullopt;
        if (!select_) select_.emplace(c_.prepare("SELECT rel_path, size, modified, inode, changed, sha256 FROM file\n"
                                                 "WHERE library_id = ? AND rel_path = ?"));
        select_->bindAll(library_, relPath);
        std::optional<FileDigest> row;
        if (select_->step()) {
            const auto r = select_->row();
            row = FileDigest{relPath, r.integer("size"), r.optionalInteger("modified").value_or(0),
                             r.optionalInteger("inode").value_or(0), r.optionalText("sha256").value_or(""),
                             r.optionalInteger("changed").value_or(0)};
        }
        select_->reset();
        return row;
    }

    void updateRow(const FileDigest& d, const std::optional<std::string>& digest) {
        if (!update_)
            update_.emplace(c_.prepare(std::string("UPDATE file SET size = ?, modified = ?, inode = ?, changed = ?,\n"
                                                   "    sha256 = ?, sight = ?, ") +
                                       kDroppedMarkAfterUpdate + " WHERE library_id = ? AND rel_path = ?"));
        update_->bindAll(d.size, knownFact(d.modified), knownFact(d.inode), knownFact(d.changed), digest, sight_, digest,
                         library_, d.relPath).run();
        update_->reset();
    }

    // The one place a job's look drops a row's digest: the file was seen otherwise than the
    // digest was taken from, and nothing read it since. The row takes the facts seen.
    void dropDigest(const FileDigest& seen) { updateRow(seen, std::nullopt); }

    // The digest a job kept aside for the file seen, taken from it as it is now.
    std::optional<std::string> keptFor(const FileDigest& seen) {
        auto s = c_.query(std::string(kRecordedColumns) + "library_id = ? AND rel_path = ?", library_, seen.relPath);
        while (s.step()) {
            FileDigest kept = digestFromRow(s.row());
            if (kept.standsFor(seen, stableInodes_)) return std::move(kept.sha256);
        }
        return std::nullopt;
    }

    Connection& c_;
    std::int64_t library_;
    bool stableInodes_;
    std::int64_t sight_;
    bool hasRows_;
    bool hasKept_;
    StoredZoneReading zone_;
    std::optional<sqlite::Statement> select_, update_;
    std::optional<bool> ownCopies_; // whether the library holds a record of a copy of its own
    std::deque<FileDigest> carried_; // what moves carry, held while kept_ points into it
    std::vector<const FileDigest*> kept_;
    std::int64_t changed_ = 0;
};

} // namespace

std::int64_t ImportDatabase::recordDigests(std::string_view root, const std::vector<FileDigest>& digests,
                                           const std::vector<FileMove>& moves,
                                           const std::vector<std::string>& settledCopies) {
    if (digests.empty() && moves.empty() && settledCopies.empty()) return 0;
    return dbWriter_.write([&](Connection& c) {
        // Rows come in path order, each looked at once: a first backup over 100,000 files would
        // otherwise keep the pages of all it wrote in the cache.
        const SmallCache smallCache(c);
        const std::int64_t library = libraryIdFor(c, root);
        SightWriter rows(c, library);
        for (const auto& move : moves) rows.count(rows.move(move, rows.digestBefore(move.before).value_or("")));
        for (const auto& d : digests) rows.count(rows.write(d));
        for (const auto& path : settledCopies)
            c.execute("DELETE FROM own_failed_copy WHERE library_id = ? AND rel_path = ?", library, path);
        return rows.finish();
    });
}

std::vector<std::string> ImportDatabase::foldersOfUnindexedReads(std::string_view root) {
    return dbWriter_.read([&](Connection& c) {
        std::vector<std::string> folders;
        const auto library = storedLibraryId(c, root);
        if (!library) return folders;
        auto s = c.query("SELECT rel_path FROM file_digest WHERE library_id = ? AND NOT EXISTS (SELECT 1 FROM file\n"
                         "    WHERE file.library_id = file_digest.library_id AND file.rel_path = file_digest.rel_path)\n"
                         "ORDER BY rel_path",
                         *library);
        while (s.step()) {
            const std::string_view path = s.row().textView("rel_path");
            const auto slash = path.rfind('/');
            const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
            if (folders.empty() || folders.back() != folder) folders.emplace_back(folder);
        }
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        return folders;
    });
}

DigestTable ImportDatabase::knownDigests(std::string_view root) {
    return dbWriter_.read([&](Connection& c) {
        DigestTable known;
        const auto library = storedLibraryId(c, root);
        if (!library) return known;
        const SmallCache smallCache(c, 256); // one pass in key order: the table holds what is read
        // Every row, those without a digest too: a job that finds its file otherwise than the
        // row says tells the index (DigestTable::outdated).
        const std::string rowColumns = std::string("SELECT rel_path, size, modified, inode, changed, sha256, capture_time, ") +
                                       kDigestDroppedCondition + " AS dropped FROM file WHERE ";
        const char* kRowColumns = rowColumns.c_str();
        {
            std::size_t rows = 0, pathBytes = 0;
            for (const char* head : {kRowColumns, kRecordedColumns}) {
                std::string count(head); // the same rows, counted with the bytes of their paths
                count.replace(0, count.rfind(" FROM "), "SELECT count(*) AS n, ifnull(sum(length(CAST(rel_path AS BLOB))), 0) AS bytes");
                auto s = c.query(count + "library_id = ?", *library);
                if (!s.step()) continue;
                rows += static_cast<std::size_t>(s.row().integer("n"));
                pathBytes += static_cast<std::size_t>(s.row().integer("bytes"));
            }
            known.reserve(rows, pathBytes);
        }
        // While no walk has decided whether the drive moved with a change of zone, rows are given
        // as the drive reads them if it moved, without their digests: a job reads such a file again
        // rather than take either reading on trust (its look leaves the row alone, recordDigests).
        const StoredZoneReading zone = StoredZoneReading::of(c, *library, ZoneOffsets::current());
        for (const char* head : {kRowColumns, kRecordedColumns}) {
            const bool fileRows = head == kRowColumns;
            auto s = c.query(std::string(head) + "library_id = ?", *library);
            while (s.step()) {
                const auto row = s.row();
                const std::int64_t modified = row.optionalInteger("modified").value_or(0);
                const std::int64_t shift = fileRows && zone.undecided() ? zone.shiftAt(modified) : 0;
                known.add(row.textView("rel_path"), row.integer("size"), modified + shift,
                          row.optionalInteger("inode").value_or(0), row.optionalInteger("changed").value_or(0),
                          row.isNull("sha256") || shift != 0 ? std::string_view() : row.textView("sha256"),
                          fileRows && (shift != 0 || row.optionalInteger("dropped").value_or(0) != 0),
                          fileRows ? row.optionalInteger("capture_time") : std::nullopt);
            }
        }
        known.finish();
        return known;
    });
}

void ImportDatabase::recordFailedCopies(std::string_view root, const std::vector<FailedCopy>& copies) {
    if (copies.empty()) return;
    dbWriter_.write([&](Connection& c) {
        const std::int64_t library = libraryIdFor(c, root);
        for (const auto& copy : copies) {
            c.execute("INSERT INTO own_failed_copy (library_id, rel_path, size, modified, inode, read_sha256, recorded_at,\n"
                      "    pending) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (library_id, rel_path) DO UPDATE SET\n"
                      "    size = excluded.size, modified = excluded.modified, inode = excluded.inode,\n"
                      "    read_sha256 = excluded.read_sha256, recorded_at = excluded.recorded_at,\n"
                      "    pending = excluded.pending",
                      library, copy.relPath, copy.size, copy.modified, copy.inode, copy.readSha256, copy.recordedAt,
                      copy.pending ? 1 : 0);
            // A copy about to be published holds no digest yet; nothing stands at its path to drop.
            if (copy.pending) continue;
            // No digest stands for it: neither its row's nor one waiting for the walk. Its row is
            // to check, never matched by name, size and time.
            markDigestDropped(c, library, copy.relPath);
            c.execute("DELETE FROM file_digest WHERE library_id = ? AND rel_path = ?", library, copy.relPath);
        }
        return 0;
    });
}

std::vector<FailedCopy> ImportDatabase::failedCopies(std::string_view root) {
    return dbWriter_.read([&](Connection& c) {
        std::vector<FailedCopy> copies;
        auto s = c.query("SELECT rel_path, size, modified, inode, read_sha256, recorded_at, pending FROM own_failed_copy\n"
                         "WHERE library_id = (SELECT id FROM library WHERE root = ?) ORDER BY rel_path",
                         root);
        while (s.step()) {
            const auto row = s.row();
            copies.push_back({row.text("rel_path"), row.integer("size"), row.integer("modified"), row.integer("inode"),
                              row.text("read_sha256"), row.integer("recorded_at"), row.integer("pending") != 0});
        }
        return copies;
    });
}

std::optional<FailedCopy> ImportDatabase::ownFailedCopy(std::string_view root, std::string_view relPath) {
    return dbWriter_.read([&](Connection& c) -> std::optional<FailedCopy> {
        auto s = c.query("SELECT size, modified, inode, read_sha256, recorded_at, pending FROM own_failed_copy\n"
                         "WHERE library_id = (SELECT id FROM library WHERE root = ?) AND rel_path = ?",
                         root, relPath);
        if (!s.step()) return std::nullopt;
        const auto row = s.row();
        return FailedCopy{std::string(relPath), row.integer("size"), row.integer("modified"), row.integer("inode"),
                          row.text("read_sha256"), row.integer("recorded_at"), row.integer("pending") != 0};
    });
}

bool ImportDatabase::isOwnFailedCopy(std::string_view root, const FileDigest& found, bool stableInodes) {
    const auto copy = ownFailedCopy(root, found.relPath);
    return copy && copy->stillThere(found, stableInodes);
}

void ImportDatabase::clearFailedCopies(std::string_view root, const std::vector<std::string>& relPaths) {
    if (relPaths.empty()) return;
    dbWriter_.write([&](Connection& c) {
        const auto library = storedLibraryId(c, root);
        if (!library) return 0;
        for (const auto& path : relPaths)
            c.execute("DELETE FROM own_failed_copy WHERE library_id = ? AND rel_path = ?", *library, path);
        return 0;
    });
}

void ImportDatabase::noteUnprovenCardFiles(std::string_view card, const std::vector<UnprovenCardFile>& files) {
    if (files.empty()) return;
    const auto now = std::chrono::floor<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
    dbWriter_.write([&](Connection& c) {
        for (const auto& f : files)
            c.execute("INSERT OR REPLACE INTO unproven_card_file (card, path, size, modified, recorded_at) "
                      "VALUES (?, ?, ?, ?, ?)",
                      card, f.path, f.size, f.modified, now);
        return 0;
    });
}

void ImportDatabase::clearUnprovenCardFiles(std::string_view card, const std::vector<UnprovenCardFile>& files) {
    if (files.empty()) return;
    dbWriter_.write([&](Connection& c) {
        for (const auto& f : files)
            c.execute("DELETE FROM unproven_card_file WHERE card = ? AND path = ?", card, f.path);
        return 0;
    });
}

std::vector<UnprovenCardFile> ImportDatabase::unprovenCardFiles(std::string_view card) {
    return dbWriter_.read([&](Connection& c) {
        std::vector<UnprovenCardFile> files;
        auto s = c.query("SELECT path, size, modified FROM unproven_card_file WHERE card = ? ORDER BY path", card);
        while (s.step()) {
            const auto row = s.row();
            files.push_back({row.text("path"), row.integer("size"), row.integer("modified")});
        }
        return files;
    });
}

std::vector<ProtectionSummary::File> ImportDatabase::protectionFiles(std::string_view root) {
    return dbWriter_.read([&](Connection& c) {
        std::vector<ProtectionSummary::File> files;
        const auto library = storedLibraryId(c, root);
        if (!library) return files;
        // kDigestDroppedCondition, with the paths of the application's own copies (few, mostly
        // none) read once rather than looked up for every row.
        std::unordered_set<std::string> ownCopies;
        {
            auto own = c.query("SELECT rel_path FROM own_failed_copy WHERE library_id = ?", *library);
            while (own.step()) ownCopies.insert(own.row().text("rel_path"));
        }
        auto s = c.query("SELECT rel_path, size, capture_time, sha256, sha256 IS NULL AND digest_dropped = 1 AS dropped\n"
                         "FROM file WHERE library_id = ?",
                         *library);
        while (s.step()) {
            const auto row = s.row();
            // Only the name is compared: taken from the path as it stands, never copied whole.
            const std::string_view path = row.textView("rel_path");
            std::string_view name = path;
            if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
            const bool dropped = row.optionalInteger("dropped").value_or(0) != 0 ||
                                 (!ownCopies.empty() && ownCopies.contains(std::string(path)));
            files.push_back({std::string(name), row.integer("size"), row.optionalInteger("capture_time"),
                             dropped ? std::nullopt : row.optionalText("sha256"), dropped});
        }
        return files;
    });
}

void ImportDatabase::dropDigests(std::string_view root, const std::vector<std::string>& relPaths) {
    if (relPaths.empty()) return;
    dbWriter_.write([&](Connection& c) {
        const auto library = storedLibraryId(c, root);
        if (!library) return;
        for (const auto& path : relPaths) {
            markDigestDropped(c, *library, path);
            c.execute("DELETE FROM file_digest WHERE library_id = ? AND rel_path = ?", *library, path);
        }
    });
}

std::vector<std::string> ImportDatabase::droppedDigestPaths(std::string_view root) {
    return dbWriter_.read([&](Connection& c) {
        std::vector<std::string> paths;
        // kDigestDroppedCondition, with every copy recorded as the application's own taken from its
        // own table (also those no walk has found yet) rather than looked up for every row.
        auto s = c.query("SELECT rel_path FROM file WHERE sha256 IS NULL AND digest_dropped = 1"
                             " AND library_id = (SELECT id FROM library WHERE root = ?1)\n"
                             "UNION SELECT rel_path FROM own_failed_copy WHERE library_id = (SELECT id FROM library WHERE root = ?1)",
                         root);
        while (s.step()) paths.push_back(s.row().text("rel_path"));
        return paths;
    });
}

void ImportDatabase::clearFiles(std::string_view root) {
    dbWriter_.write([&](Connection& c) {
        noteCleared(c, libraryIdFor(c, root));
        c.execute("DELETE FROM file WHERE library_id = (SELECT id FROM library WHERE root = ?)", root);
        c.execute("DELETE FROM dir_index WHERE library_id = (SELECT id FROM library WHERE root = ?)", root);
        c.execute("DELETE FROM file_digest WHERE library_id = (SELECT id FROM library WHERE root = ?)", root);
    });
}

void ImportDatabase::settleLibraryZone(std::string_view root, const IndexScope& scope) {
    dbWriter_.write([&](Connection& c) {
        if (const auto library = storedLibraryId(c, root)) storeLibraryZone(c, *library, scope);
        return 0;
    });
}

std::optional<ZoneOffsets> ImportDatabase::libraryZone(std::string_view root) {
    return dbWriter_.read([&](Connection& c) -> std::optional<ZoneOffsets> {
        auto s = c.query("SELECT zone FROM library WHERE root = ?", root);
        if (!s.step()) return std::nullopt;
        const auto text = s.row().optionalText("zone");
        return text ? ZoneOffsets::fromText(*text) : std::nullopt;
    });
}

std::map<std::string, Date> ImportDatabase::directoryMTimes(std::string_view root) {
    return dbWriter_.read([&](Connection& c) {
        std::map<std::string, Date> mtimes;
        auto s = c.query("SELECT rel_dir, mtime FROM dir_index\n"
                         "WHERE library_id = (SELECT id FROM library WHERE root = ?)",
                         root);
        while (s.step()) {
            const auto row = s.row();
            mtimes.emplace_hint(mtimes.end(), row.text("rel_dir"), row.date("mtime"));
        }
        return mtimes;
    });
}

Date ImportDatabase::listAgainTime() {
    // 1700-01-01 00:00:00 UTC: before any file system's first time, and within what the store keeps.
    return dates::fromUnixMillis(-8'520'336'000'000);
}

std::int64_t ImportDatabase::jobSights(std::string_view root) {
    return dbWriter_.read(
        [&](Connection& c) { return c.fetchInteger("SELECT sights FROM library WHERE root = ?", root).value_or(0); });
}

void ImportDatabase::replaceDirectoryMTimes(std::string_view root, const std::map<std::string, Date>& mtimes) {
    dbWriter_.write([&](Connection& c) {
        const std::int64_t library = libraryIdFor(c, root);
        c.execute("UPDATE library SET sights = sights + 1, folder_times_sight = sights + 1 WHERE id = ?", library);
        c.execute("DELETE FROM dir_index WHERE library_id = ?", library);
        insertFolderTimes(c, library, mtimes);
    });
}

namespace {

std::string_view folderOf(std::string_view relPath) {
    const auto slash = relPath.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relPath.substr(0, slash);
}

void insertDayRow(Connection& c, std::string_view root, const DayStat& d) {
    c.execute("INSERT INTO day_index (root, day, file_count, total_bytes, shot_count)\nVALUES (?, ?, ?, ?, ?)", root,
              d.day, d.fileCount, d.totalBytes, d.shotCount);
}

// The file rows lying directly in a folder: rows below it in the key order, with no further "/"
// after the folder's own ones, so the (library_id, rel_path) key serves the range.
constexpr const char* kInRoot = "library_id = ? AND instr(rel_path, '/') = 0";
constexpr const char* kInFolder = "library_id = ? AND rel_path > ? AND rel_path < ?\n"
                                  "AND length(rel_path) - length(replace(rel_path, '/', '')) = ?";

template <class F>
void withFolderRows(Connection& c, std::string_view sqlHead, std::int64_t library, const std::string& folder, F&& each) {
    if (folder.empty()) {
        each(c.query(std::string(sqlHead) + kInRoot, library));
        return;
    }
    const auto depth = static_cast<std::int64_t>(std::count(folder.begin(), folder.end(), '/')) + 1;
    each(c.query(std::string(sqlHead) + kInFolder, library, folder + "/", folder + "0", depth)); // '0' follows '/'
}

void deleteFolderRows(Connection& c, std::int64_t library, const std::string& folder) {
    withFolderRows(c, "DELETE FROM file WHERE ", library, folder, [](sqlite::Statement s) { s.run(); });
}

// Makes the library's folder times exactly mtimes, touching only the rows that differ.
void updateFolderTimes(Connection& c, std::int64_t library, const std::map<std::string, Date>& mtimes) {
    std::map<std::string, Date> stored;
    {
        auto s = c.query("SELECT rel_dir, mtime FROM dir_index WHERE library_id = ?", library);
        while (s.step()) {
            const auto row = s.row();
            stored.emplace(row.text("rel_dir"), row.date("mtime"));
        }
    }
    for (const auto& [dir, mtime] : stored)
        if (!mtimes.contains(dir)) c.execute("DELETE FROM dir_index WHERE library_id = ? AND rel_dir = ?", library, dir);
    for (const auto& [dir, mtime] : mtimes) {
        const auto it = stored.find(dir);
        // Compared as stored: whole milliseconds.
        if (it == stored.end() || dates::toUnixMillisFloor(it->second) != dates::toUnixMillisFloor(mtime))
            c.execute("INSERT OR REPLACE INTO dir_index (library_id, rel_dir, mtime) VALUES (?, ?, ?)", library, dir,
                      mtime);
    }
}

// What jobs wrote into a library since a walk began (IndexScope::sightsRead): the rows and kept
// digests they wrote, and whether they replaced the folder times. The walk may have looked at
// those files before the jobs did, so its write keeps what the jobs saw wherever its own view is
// not known to be the later one, and has the folders of such files listed again.
class JobSightsSince {
public:
    JobSightsSince(Connection& c, std::int64_t library, const ImportDatabase::IndexScope& scope)
        : stableInodes_(scope.stableInodes) {
        if (!scope.sightsRead) return;
        auto s = c.query("SELECT sights, folder_times_sight FROM library WHERE id = ?", library);
        if (!s.step()) return;
        const std::int64_t since = *scope.sightsRead;
        sights_ = s.row().integer("sights");
        if (sights_ <= since) return; // no job wrote during the walk: the common case, at no cost
        foldersReplaced_ = s.row().optionalInteger("folder_times_sight").value_or(0) > since;
        // Only what lies in the folders the write replaces matters.
        const std::unordered_set<std::string_view> folders(scope.folders.begin(), scope.folders.end());
        const auto inScope = [&](std::string_view path) { return scope.whole || folders.contains(folderOf(path)); };
        // Rows a job wrote carry no index of their own: the library's rows are read through once.
        auto r = c.query(std::string(kFileColumns) + "library_id = ? AND sight > ?", library, since);
        while (r.step()) {
            if (!inScope(r.row().textView("rel_path"))) continue;
            IndexedFile f = fileRowOf(r.row(), "");
            std::string path = f.relPath;
            rows_.emplace(std::move(path), std::move(f));
        }
        auto a = c.query(std::string(kRecordedColumns) + "library_id = ? AND sight > ?", library, since);
        while (a.step()) {
            FileDigest d = digestFromRow(a.row());
            if (!inScope(d.relPath)) continue;
            std::string path = d.relPath;
            aside_.emplace(std::move(path), std::move(d));
        }
        active_ = !rows_.empty() || !aside_.empty();
    }

    bool foldersReplaced() const { return foldersReplaced_; }

    // Writes the row of a file the walk found: with the digest kept for it, or as settle says.
    void write(Connection& c, std::int64_t library, FileRowInserter& rows, const KeptDigests& kept, const IndexedFile& f) {
        if (!active_) {
            rows.add(f, kept.digestFor(f));
            kept.forgetRecorded(c, library, f);
            return;
        }
        const IndexedFile row = settle(f, kept.digestFor(f));
        rows.add(row);
        if (!keepsAside(row)) kept.forgetRecorded(c, library, row);
    }

    // The rows jobs wrote in the replaced folders for files the walk did not find (it may have
    // listed the folder before they came): kept where the walk found their folder, else their
    // digests wait aside for the walk that finds the files.
    void keepUnwritten(Connection& c, std::int64_t library, FileRowInserter& inserter,
                       const std::map<std::string, Date>& dirMTimes) {
        std::vector<FileDigest> aside;
        for (auto& [path, seen] : rows_) {
            const std::string folder(folderOf(path));
            if (dirMTimes.contains(folder)) {
                inserter.add(seen);
                relist(path);
            } else if (seen.sha256) {
                aside.push_back(factsOf(seen));
                aside.back().sha256 = *seen.sha256;
            }
        }
        rows_.clear();
        std::vector<const FileDigest*> kept;
        for (const auto& d : aside) kept.push_back(&d);
        keepForTheWalk(c, library, kept, sights_);
    }

    // The folder times to store: those of folders holding a file whose latest state is not known
    // so are listed again.
    std::map<std::string, Date> folderTimes(const std::map<std::string, Date>& dirMTimes) const {
        std::map<std::string, Date> times = dirMTimes;
        for (const auto& folder : relist_)
            if (const auto it = times.find(folder); it != times.end()) it->second = ImportDatabase::listAgainTime();
        return times;
    }
    bool relists() const { return !relist_.empty(); }

private:
    // The row written for a file the walk found, whose digest is otherwise `digest`: what a job
    // saw of its path since the walk began, unless the walk read the file later. A digest a job
    // kept aside counts before a row it wrote (a look at a FAT file moved by a zone shift leaves
    // the row's old facts beside the digest it read).
    IndexedFile settle(IndexedFile f, std::optional<std::string> digest) {
        f.sha256 = std::move(digest);
        if (rows_.empty() && aside_.empty()) return f;
        const auto job = rows_.find(f.relPath);
        std::optional<FileDigest> seen;
        if (const auto kept = aside_.find(f.relPath); kept != aside_.end()) {
            seen = kept->second;
        } else if (job != rows_.end()) {
            seen = factsOf(job->second);
            seen->sha256 = job->second.sha256.value_or("");
        }
        if (job != rows_.end()) rows_.erase(job);
        if (!seen || readLater(f.changed, seen->changed)) return f;
        const FileDigest walked = factsOf(f);
        if (seen->standsFor(walked, stableInodes_)) {
            if (!seen->sha256.empty()) f.sha256 = seen->sha256;
            return f;
        }
        if (!readLater(seen->changed, f.changed)) relist(f.relPath);
        f.size = seen->size;
        f.modified = seen->modified;
        f.inode = seen->inode;
        f.changed = seen->changed;
        f.sha256 = seen->sha256.empty() ? std::nullopt : std::optional(seen->sha256);
        return f;
    }

    // Whether the digest a job kept aside for the path of a row just written stays aside: one
    // kept since the walk began that does not stand for the row's file, read no later than it.
    bool keepsAside(const IndexedFile& written) {
        const auto kept = aside_.find(written.relPath);
        if (kept == aside_.end() || kept->second.standsFor(factsOf(written), stableInodes_) ||
            readLater(written.changed, kept->second.changed))
            return false;
        relist(written.relPath);
        return true;
    }

    // Whether a file read with the change time `later` was read after one read with `earlier`,
    // as far as can be known: a later change time where inodes are kept.
    bool readLater(std::int64_t later, std::int64_t earlier) const {
        return stableInodes_ && later != 0 && earlier != 0 && later > earlier;
    }
    void relist(std::string_view path) { relist_.emplace(folderOf(path)); }

    bool stableInodes_;
    std::int64_t sights_ = 0;
    bool foldersReplaced_ = false;
    bool active_ = false; // anything written since in the folders replaced
    std::unordered_map<std::string, IndexedFile> rows_;
    std::unordered_map<std::string, FileDigest> aside_;
    std::set<std::string> relist_;
};


} // namespace

void ImportDatabase::replaceIndex(std::string_view root, const std::vector<IndexedFile>& files,
                                  const std::map<std::string, Date>& dirMTimes, const std::vector<DayStat>& days,
                                  const IndexScope& scope, std::stop_token stop) {
    dbWriter_.write([&](Connection& c) {
        const sqlite::InterruptOnStop interrupt(c, stop);
        // Between batches of rows: each row's own statements run too briefly to be interrupted.
        std::size_t written = 0;
        const auto batchDone = [&] {
            if (++written % 4096 == 0) interrupt.check();
        };
        const std::int64_t library = libraryIdFor(c, root);
        // A library whose index was removed since the walk began (the library with it) stays so.
        if (scope.sightsRead &&
            c.fetchInteger("SELECT cleared_sight FROM library WHERE id = ?", library).value_or(0) > *scope.sightsRead)
            return;
        // The zone the stored rows were read in, before the walk's takes its place: a row read in
        // another zone than the walk found the drive reading in hands on its digest only through
        // the walk's own zone check.
        const ZoneOffsets& readIn = scope.zone ? *scope.zone : ZoneOffsets::current();
        StoredZoneReading storedZone;
        if (auto z = c.query("SELECT zone FROM library WHERE id = ?", library); z.step())
            if (const auto text = z.row().optionalText("zone"))
                storedZone = StoredZoneReading(ZoneOffsets::fromText(*text), readIn, scope.timesFollowZone, readIn);
        storeLibraryZone(c, library, scope);
        // Digests jobs kept for files the walk did not find where it looked are stale: it found
        // no file there. Those a job kept after the walk began may be of files it came too early
        // for, and stay.
        std::string staleAside = "DELETE FROM file_digest WHERE ";
        if (scope.sightsRead)
            staleAside += "(sight IS NULL OR sight <= " + std::to_string(*scope.sightsRead) + ") AND ";
        if (scope.whole) {
            // A whole library goes in walk order, which is nearly key order, so pages seldom come
            // back after they leave the cache: a small cache keeps a 100k-file write's memory low.
            const SmallCache smallCache(c);
            JobSightsSince jobs(c, library, scope);
            KeptDigests kept(scope.stableInodes, storedZone);
            if (!scope.timesShifted) kept.readRows(c.query(std::string(kDigestColumns) + "library_id = ?", library));
            kept.readRecorded(c.query(std::string(kRecordedColumns) + "library_id = ?", library));
            DigestsHeldBefore heldBefore;
            heldBefore.read(c.query(std::string(kHeldDigestPaths) + "library_id = ?", library));
            heldBefore.read(c.query(std::string(kHeldAsidePaths) + "library_id = ?", library));
            c.execute("DELETE FROM file WHERE library_id = ?", library);
            c.execute("DELETE FROM day_index WHERE root = ?", root);
            FileRowInserter rows(c, library, &heldBefore);
            for (const auto& f : files) {
                jobs.write(c, library, rows, kept, f);
                batchDone();
            }
            jobs.keepUnwritten(c, library, rows, dirMTimes);
            c.execute(staleAside + "library_id = ? AND NOT EXISTS (SELECT 1 FROM file\n"
                                   "    WHERE file.library_id = file_digest.library_id AND file.rel_path = file_digest.rel_path)",
                      library);
            if (!jobs.foldersReplaced()) {
                c.execute("DELETE FROM dir_index WHERE library_id = ?", library);
                insertFolderTimes(c, library, jobs.relists() ? jobs.folderTimes(dirMTimes) : dirMTimes);
            }
            for (const auto& d : days) insertDayRow(c, root, d);
            return;
        }

        const std::unordered_set<std::string_view> folders(scope.folders.begin(), scope.folders.end());
        JobSightsSince jobs(c, library, scope);
        KeptDigests kept(scope.stableInodes, storedZone);
        for (const auto& folder : scope.folders) {
            if (!scope.timesShifted)
                withFolderRows(c, kDigestColumns, library, folder, [&](sqlite::Statement s) { kept.readRows(std::move(s)); });
            withFolderRows(c, kRecordedColumns, library, folder,
                           [&](sqlite::Statement s) { kept.readRecorded(std::move(s)); });
        }
        DigestsHeldBefore heldBefore;
        for (const auto& folder : scope.folders)
            for (const char* head : {kHeldDigestPaths, kHeldAsidePaths})
                withFolderRows(c, head, library, folder, [&](sqlite::Statement s) { heldBefore.read(std::move(s)); });
        for (const auto& folder : scope.folders) deleteFolderRows(c, library, folder);
        FileRowInserter rows(c, library, &heldBefore);
        for (const auto& f : files)
            if (folders.contains(folderOf(f.relPath))) {
                jobs.write(c, library, rows, kept, f);
                batchDone();
            }
        jobs.keepUnwritten(c, library, rows, dirMTimes);
        const std::string staleInFolder =
            staleAside + "NOT EXISTS (SELECT 1 FROM file\n"
                         "    WHERE file.library_id = file_digest.library_id AND file.rel_path = file_digest.rel_path) AND ";
        for (const auto& folder : scope.folders)
            withFolderRows(c, staleInFolder, library, folder, [](sqlite::Statement s) { s.run(); });
        if (!jobs.foldersReplaced())
            updateFolderTimes(c, library, jobs.relists() ? jobs.folderTimes(dirMTimes) : dirMTimes);

        const std::set<Date> touched(scope.days.begin(), scope.days.end());
        for (const Date day : touched) c.execute("DELETE FROM day_index WHERE root = ? AND day = ?", root, day);
        for (const auto& d : days)
            if (touched.contains(d.day)) insertDayRow(c, root, d);
    });
}

std::vector<IndexedFile> ImportDatabase::indexedFilesIn(std::string_view root, const std::vector<std::string>& folders) {
    return dbWriter_.read([&](Connection& c) {
        std::vector<IndexedFile> files;
        const auto library = storedLibraryId(c, root);
        if (!library) return files;
        for (const auto& folder : folders)
            withFolderRows(c, kFileColumns, *library, folder, [&](sqlite::Statement s) { appendFileRows(s, root, files); });
        return files;
    });
}

std::vector<IndexedFile> ImportDatabase::indexedFilesOn(std::string_view root, const std::vector<Date>& days) {
    return dbWriter_.read([&](Connection& c) {
        std::vector<IndexedFile> files;
        const auto library = storedLibraryId(c, root);
        if (!library) return files;
        for (const Date day : days) {
            // Named: without statistics the planner takes the key's library_id prefix, which is
            // every row of a one-library database.
            auto s = c.query("SELECT rel_path, day, size, sha256, camera_id, capture_time, modified, inode, changed\n"
                             "FROM file\n"
                             "INDEXED BY index_file_on_day_library_id WHERE library_id = ? AND day = ?",
                             *library, day);
            appendFileRows(s, root, files);
        }
        return files;
    });
}

// ---- Calendar events

std::int64_t ImportDatabase::addEvent(std::string_view name, Date startDate, Date endDate, std::string_view colorHex) {
    return dbWriter_.write([&](Connection& c) {
        c.execute("INSERT INTO event (name, start_date, end_date, color) VALUES (?, ?, ?, ?)", name, startDate, endDate,
                  colorHex);
        const std::int64_t id = c.lastInsertRowId();
        // Made again, the event is the user's again.
        c.execute("DELETE FROM deleted_event WHERE name = ? AND start_date = ? AND end_date = ? AND color = ?", name,
                  startDate, endDate, colorHex);
        return id;
    });
}

std::vector<LibraryEvent> ImportDatabase::events() {
    return dbWriter_.read([](Connection& c) {
        std::vector<LibraryEvent> list;
        auto s = c.query("SELECT id, name, start_date, end_date, color FROM event ORDER BY start_date DESC");
        while (s.step()) {
            const auto row = s.row();
            list.push_back(LibraryEvent{row.integer("id"), row.text("name"), row.date("start_date"),
                                        row.date("end_date"), row.text("color")});
        }
        return list;
    });
}

void ImportDatabase::deleteEvent(std::int64_t id) {
    dbWriter_.write([&](Connection& c) {
        c.execute("INSERT OR IGNORE INTO deleted_event (name, start_date, end_date, color)\n"
                  "    SELECT name, start_date, end_date, color FROM event WHERE id = ?",
                  id);
        c.execute("DELETE FROM event WHERE id = ?", id);
    });
}

std::vector<LibraryEvent> ImportDatabase::deletedEvents() {
    return dbWriter_.read([](Connection& c) {
        std::vector<LibraryEvent> list;
        auto s = c.query("SELECT name, start_date, end_date, color FROM deleted_event");
        while (s.step()) {
            const auto row = s.row();
            list.push_back(LibraryEvent{0, row.text("name"), row.date("start_date"), row.date("end_date"), row.text("color")});
        }
        return list;
    });
}

} // namespace vesk
