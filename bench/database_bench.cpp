// Import database throughput and latency: history batches, library index replace and reads, the
// calendar's per-day lookups, and reader latency while a large replace is being written.
// After the table, one "goal:" line per goal.

#include "core/store/ImportDatabase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vesk;
namespace fsys = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

namespace {

// A scratch folder for the benchmark databases, removed at exit.
const fsys::path& scratch() {
    // mkdtemp overwrites the XXXXXX in the string in place, so it needs the writable buffer;
    // without a scratch folder no benchmark can run, so the program aborts. Being a function-local
    // static, the folder is made once, on the first call.
    static const fsys::path dir = [] {
        std::string pattern = (fsys::temp_directory_path() / "vesk-db-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fsys::path(pattern);
    }();
    return dir;
}

fsys::path freshFile(const std::string& name) {
    const auto file = scratch() / name;
    // Deletes the database together with SQLite's -wal and -shm companions, so each benchmark
    // opens an empty database and not an old journal; files that are missing are not an error.
    for (const char* suffix : {"", "-wal", "-shm"}) fsys::remove(file.string() + suffix);
    return file;
}

// The figures the goal lines report, filled by the benchmarks (the last run of each counts).
std::map<std::string, double>& figures() {
    // Each benchmark run overwrites its own key, so the value the goal lines read is the last
    // run's.
    static std::map<std::string, double> f;
    return f;
}

double millisSince(Stopwatch::time_point start) {
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

const Date kFirstDay = dates::fromUnixSeconds(1640995200); // 2022-01-01 00:00 UTC

// Counts whole 24-hour days from the first day; for example, dayNumber(365) is 2023-01-01 00:00
// UTC.
Date dayNumber(int i) { return kFirstDay + std::chrono::hours(24) * i; }

std::string hexDigest(std::uint64_t n) {
    // Four 16-digit hex fields give 64 characters, plus the terminating NUL; the digest depends
    // only on n, and distinct n differ in the first field.
    char buf[65];
    std::snprintf(buf, sizeof buf, "%016llx%016llx%016llx%016llx", static_cast<unsigned long long>(n),
                  static_cast<unsigned long long>(n * 2654435761u), static_cast<unsigned long long>(~n),
                  static_cast<unsigned long long>(n ^ 0x9e3779b97f4a7c15ull));
    return buf;
}

// A library's index: `count` files spread over `days` days, named like real library paths.
std::vector<IndexedFile> libraryFiles(const std::string& root, int count, int days, const std::string& tag = "") {
    std::vector<IndexedFile> files;
    files.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // File i falls on day i % days, so 100,000 files over 1,000 days gives 100 per day; the
        // tag makes two sets with the same count differ in every path.
        const int day = i % days;
        files.emplace_back(root, "2024/" + std::to_string(day) + "/Sony_A7C/DSC" + tag + std::to_string(i) + ".ARW",
                           dayNumber(day), 25'000'000 + i, hexDigest(static_cast<std::uint64_t>(i)), "sony");
    }
    return files;
}

std::string libraryRoot(int i) { return "/media/photographer/Drive" + std::to_string(i) + "/Library"; }

// recordImports: 100,000 records in batches of 256, one new digest each with two destinations.
void BM_RecordImports(benchmark::State& state) {
    constexpr int kRecords = 100'000, kBatch = 256;
    std::vector<ImportDatabase::ImportRecord> records;
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        const std::string name = "DSC" + std::to_string(i) + ".ARW";
        records.push_back({ScannedFile{"/media/u/CARD/DCIM/100MSDCF/" + name, name, 25'000'000, MediaType::rawPhoto,
                                       dayNumber(i % 365), "sony", "Sony", std::nullopt},
                           hexDigest(static_cast<std::uint64_t>(i)),
                           "sony",
                           {"/media/u/A/Library/2024/Sony/" + name, "/media/u/B/Library/2024/Sony/" + name}});
    }
    // The engine hands over batches it has already built.
    std::vector<std::vector<ImportDatabase::ImportRecord>> batches;
    // 100,000 / 256 gives 390 full batches and a last one of 160 records, and std::min cuts that
    // last batch short.
    for (int i = 0; i < kRecords; i += kBatch)
        batches.emplace_back(records.begin() + i, records.begin() + std::min(i + kBatch, kRecords));
    for (auto _ : state) {
        // Removing and opening the fresh database stays outside the benchmark's own timing as well
        // as the stopwatch.
        state.PauseTiming();
        auto db = std::make_unique<ImportDatabase>(freshFile("history.db"));
        state.ResumeTiming();
        const auto start = Stopwatch::now();
        for (const auto& batch : batches) db->recordImports(batch);
        const double ms = millisSince(start);
        // Converts the run to records per second; for example, 2,000 ms gives 50,000, exactly the
        // goal.
        figures()["recordImports"] = kRecords / (ms / 1000.0);
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(kRecords) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordImports)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// replaceFiles of a library that already holds as many rows (a re-index).
void BM_ReplaceFiles(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    ImportDatabase db(freshFile("replace.db"));
    // Prefills the library with the "a" paths so that the timed replace swaps every row for a "b"
    // one; the "b" set is built before the loop and is not timed.
    db.replaceFiles(libraryRoot(0), libraryFiles(libraryRoot(0), rows, 1000, "a"));
    const auto next = libraryFiles(libraryRoot(0), rows, 1000, "b");
    for (auto _ : state) db.replaceFiles(libraryRoot(0), next);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplaceFiles)->Arg(100'000)->Arg(500'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexedFiles(benchmark::State& state) {
    ImportDatabase db(freshFile("indexed.db"));
    // A second library of equal size means the read must pick 100,000 rows out of 200,000.
    db.replaceFiles(libraryRoot(0), libraryFiles(libraryRoot(0), 100'000, 1000));
    db.replaceFiles(libraryRoot(1), libraryFiles(libraryRoot(1), 100'000, 1000));
    for (auto _ : state) benchmark::DoNotOptimize(db.indexedFiles(libraryRoot(0)));
    state.counters["rows/s"] = benchmark::Counter(100'000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexedFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// 500,000 rows: 10 libraries of 50,000 files over 1,000 days, built once and shared.
std::unique_ptr<ImportDatabase>& sharedCalendar() {
    // Built on first use and kept for every argument set of BM_FilesOfDay; main resets it before
    // the scratch folder is removed.
    static std::unique_ptr<ImportDatabase> db;
    if (!db) {
        db = std::make_unique<ImportDatabase>(freshFile("calendar.db"));
        for (int lib = 0; lib < 10; ++lib) db->replaceFiles(libraryRoot(lib), libraryFiles(libraryRoot(lib), 50'000, 1000));
    }
    return db;
}

// files(on:roots:) for one day; range(0) roots (0 = every library); range(1) = 0 drops the day
// index first to show the figure without it.
void BM_FilesOfDay(benchmark::State& state) {
    auto& db = *sharedCalendar();
    const int rootCount = static_cast<int>(state.range(0));
    const bool withDayIndex = state.range(1) != 0;
    // A second connection to the same file drops the day index for the {0, 0} case; the index is
    // created again at the end, so the later argument sets run with it.
    sqlite::Database raw(scratch() / "calendar.db");
    if (!withDayIndex) raw.write([](sqlite::Connection& c) { c.executeScript("DROP INDEX index_file_on_day_library_id"); });
    std::vector<std::string> roots;
    // One root means library 0 and three roots mean libraries 0, 3 and 6; zero roots leaves the
    // list empty, which the goal lines label as all libraries.
    for (int i = 0; i < rootCount; ++i) roots.push_back(libraryRoot(i * 3));
    std::size_t found = 0;
    int i = 0;
    const auto start = Stopwatch::now();
    for (auto _ : state) {
        // Steps through days 0 to 999 so that consecutive calls ask for different days; each day
        // holds 50 files per library, so 500 over all ten, 50 for one root and 150 for three.
        const auto urls = db.files(dayNumber(i++ % 1000), roots);
        found = urls.size();
        benchmark::DoNotOptimize(urls.data());
    }
    const double msPerCall = millisSince(start) / static_cast<double>(state.iterations());
    // Keys such as "files0-noindex" or "files3" are the ones main's goal and note lines look up.
    figures()["files" + std::to_string(rootCount) + (withDayIndex ? "" : "-noindex")] = msPerCall;
    state.counters["files"] = static_cast<double>(found);
    if (!withDayIndex)
        raw.write([](sqlite::Connection& c) { c.createIndex("index_file_on_day_library_id", "file", {"day", "library_id"}); });
}
BENCHMARK(BM_FilesOfDay)
    ->ArgNames({"roots", "dayIndex"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({3, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_DayIndexAllLibraries(benchmark::State& state) {
    ImportDatabase db(freshFile("days.db"));
    for (int lib = 0; lib < 10; ++lib) {
        std::vector<DayStat> days;
        // Ten libraries of 3,000 days give 30,000 day rows to read back in one call.
        for (int d = 0; d < 3000; ++d) days.emplace_back(dayNumber(d), 40 + lib, 1'000'000'000, 30 + lib);
        db.replaceDayIndex(libraryRoot(lib), days);
    }
    const auto start = Stopwatch::now();
    for (auto _ : state) benchmark::DoNotOptimize(db.dayIndexAllLibraries());
    figures()["dayIndexAll"] = millisSince(start) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DayIndexAllLibraries)->Unit(benchmark::kMillisecond)->UseRealTime();

// recentSessions(50) in a loop on another thread while the writer replaces 500,000 file rows.
void BM_ReaderLatencyDuringReplace(benchmark::State& state) {
    ImportDatabase db(freshFile("latency.db"));
    // 200 finished sessions give recentSessions(50) a full page to return on every read.
    for (int i = 0; i < 200; ++i) db.finishSession(db.startSession("sony", "/media/u/CARD"), 100, 1000, "completed");
    const std::string root = libraryRoot(0);
    db.replaceFiles(root, libraryFiles(root, 500'000, 1000, "a"));
    const auto next = libraryFiles(root, 500'000, 1000, "b");
    std::vector<double> latencies;
    for (auto _ : state) {
        std::atomic<bool> writing = true;
        // Only the reader thread appends to latencies, and main reads them only after join
        // returns.
        std::thread reader([&] {
            while (writing) {
                const auto start = Stopwatch::now();
                benchmark::DoNotOptimize(db.recentSessions(50));
                latencies.push_back(millisSince(start));
            }
        });
        db.replaceFiles(root, next);
        writing = false;
        reader.join();
    }
    std::sort(latencies.begin(), latencies.end());
    // Takes the entry at index q × count, clamped to the last; for example, with 1,000 reads, p99
    // is index 990.
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * latencies.size()))];
    };
    figures()["readerP99"] = at(0.99);
    state.counters["reads"] = static_cast<double>(latencies.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = latencies.empty() ? 0.0 : latencies.back();
}
BENCHMARK(BM_ReaderLatencyDuringReplace)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void goal(const char* what, const char* key, const char* unit, const char* op, double target) {
    const auto it = figures().find(key);
    // A figure whose benchmark did not run, for example because it was filtered out on the command
    // line, prints no goal line.
    if (it == figures().end()) return;
    const double v = it->second;
    // Only ">=" compares upward; any other operator is treated as "<=".
    const bool ok = std::string(op) == ">=" ? v >= target : v <= target;
    std::printf("goal: %s = %.2f %s (goal %s %.0f %s) %s\n", what, v, unit, op, target, unit, ok ? "ok" : "short");
}

// Reports a figure without a target, indented under the goal lines.
void note(const char* what, const char* key, const char* unit) {
    if (auto it = figures().find(key); it != figures().end()) std::printf("      %s = %.2f %s\n", what, it->second, unit);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closes the shared calendar database before its folder is removed.
    sharedCalendar().reset();
    std::fflush(stdout);
    goal("recordImports, 100,000 records in batches of 256", "recordImports", "records/s", ">=", 50'000);
    goal("files(on:roots:) one day of 500,000 rows, all libraries", "files0", "ms", "<=", 5);
    goal("files(on:roots:) one day of 500,000 rows, 1 root", "files1", "ms", "<=", 5);
    goal("files(on:roots:) one day of 500,000 rows, 3 roots", "files3", "ms", "<=", 5);
    goal("recentSessions(50) p99 during a 500,000-row replaceFiles", "readerP99", "ms", "<=", 20);
    note("files(on:roots:) all libraries without the day index", "files0-noindex", "ms");
    note("dayIndexAllLibraries, 10 libraries x 3,000 days", "dayIndexAll", "ms");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing at exit.
    fsys::remove_all(scratch(), ec);
    return 0;
}
