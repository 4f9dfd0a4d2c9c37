// Library indexing of 100,000 files (or FILES) in about 3,400 folders under the default layout,
// against a bare `find -type f`: the first index (walk and write) and the unchanged re-index (read
// the folder times, walk, write nothing); the user's refresh of the unchanged library (every file
// looked at, nothing written) against `find -printf '%s %T@\n'`, which looks at every file too; a
// re-index after one new day folder; peak memory of a first index. Our runs and find's alternate; the goals are medians of the per-pair ratios.
//   index_bench LIBRARY DATABASE_FOLDER [FILES]  (the library is made unless LIBRARY/.complete
//                                                 holds FILES)
//   index_bench --first-once LIBRARY DATABASE   one first index, for the peak memory in a fresh process
#include "core/engine/LibraryIndexer.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "core/store/ImportDatabase.h"
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace vesk;
namespace stdfs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

int kFiles = 100'000;

double secondsSince(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// "median of N pairs, range a-b" for a goal line.
std::string pairsText(const std::vector<double>& v) {
    char text[96];
    std::snprintf(text, sizeof text, "median of %zu pairs, range %.3f-%.3f", v.size(), *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return text;
}

double timeCommand(const std::string& command) {
    const auto start = Steady::now();
    const int rc = std::system(command.c_str());
    return rc == 0 ? secondsSince(start) : -1.0;
}

// 2 years x 12 months x 28 days x 4 cameras = 2,688 camera folders of about 37 files (JPEG and
// RAW pairs), 3,395 folders with the root; every folder dated a day back, as a settled library.
void makeLibrary(const stdfs::path& root) {
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    static const char* const kCameras[] = {"Sony_A7C", "Canon_R5", "Fujifilm_X-T4", "DJI_Mini_3"};
    std::vector<stdfs::path> folders;
    for (int y = 2024; y <= 2025; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 28; ++d)
                for (const char* camera : kCameras) {
                    char rel[96];
                    std::snprintf(rel, sizeof rel, "%d/%02d-%s/%02d/%s", y, m, kMonths[m - 1], d, camera);
                    folders.push_back(root / rel);
                }
    for (int i = 0; i < kFiles; ++i) {
        const auto& folder = folders[static_cast<std::size_t>(i / 2) % folders.size()];
        if (i < 2 * static_cast<int>(folders.size())) stdfs::create_directories(folder);
        char name[32];
        std::snprintf(name, sizeof name, "DSC%05d.%s", i / 2, i % 2 ? "ARW" : "JPG");
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, name, 12) != 12 || ::close(fd) != 0) {
            std::perror("make library");
            std::exit(1);
        }
    }
    const Date settled = SystemClock::shared().now() - std::chrono::hours(24);
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (e.is_directory()) fs::setModificationTime(e.path(), settled);
    fs::setModificationTime(root, settled);
    test::writeFile(root / ".complete", std::to_string(kFiles));
}

// One run as the application makes it: folder times from the store, the walk, the write.
double lastWalkSeconds = 0; // of the latest indexRun: the walk alone, without the write

LibraryIndexer::Result indexRun(ImportDatabase& db, const stdfs::path& library, int& loads, bool everyFile = false) {
    const std::string root = library.string();
    const LibraryIndexer::StoredFiles stored{[&](const std::vector<std::string>& folders) {
                                                 ++loads;
                                                 return db.indexedFilesIn(root, folders);
                                             },
                                             [&](const std::vector<Date>& days) {
                                                 ++loads;
                                                 return db.indexedFilesOn(root, days);
                                             }};
    const auto start = Steady::now();
    // As the application's walks do: what jobs record meanwhile is kept by the write.
    const std::int64_t sights = db.jobSights(root);
    LibraryIndexer indexer;
    indexer.lookAtEveryFile = everyFile;
    auto result = indexer.update(library, PathTemplate::defaultTemplate(), db.directoryMTimes(root), stored);
    result.scope.sightsRead = sights;
    lastWalkSeconds = secondsSince(start);
    if (!result.complete) {
        std::fprintf(stderr, "index incomplete\n");
        std::exit(1);
    }
    if (!result.unchanged) db.replaceIndex(root, result.files, result.dirMTimes, result.days, result.scope);
    return result;
}

long peakRssKib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Peak memory of a first index in a fresh process, and the process's peak before the run (the
// program and its libraries, the open database).
struct Peak {
    long before = -1;
    long peak = -1;
};
Peak firstIndexPeak(const char* self, const stdfs::path& library, const stdfs::path& database) {
    const std::string command = std::string("'") + self + "' --first-once '" + library.string() + "' '" + database.string() + "'";
    Peak p;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        if (std::fscanf(out, "before=%ld peak=%ld", &p.before, &p.peak) != 2) p = {};
        if (::pclose(out) != 0) p = {};
    }
    return p;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--first-once") {
        ImportDatabase db(argv[3]);
        const long before = peakRssKib();
        int loads = 0;
        indexRun(db, argv[2], loads);
        std::printf("before=%ld peak=%ld\n", before, peakRssKib());
        return 0;
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: index_bench LIBRARY DATABASE_FOLDER [FILES]\n");
        return 2;
    }
    if (argc == 4) kFiles = std::max(1000, std::atoi(argv[3]));
    const stdfs::path library = stdfs::absolute(argv[1]);
    const stdfs::path dbFolder = stdfs::absolute(argv[2]);
    if (!stdfs::exists(library / ".complete") || test::readFile(library / ".complete") != std::to_string(kFiles)) {
        std::printf("making %d files under %s ...\n", kFiles, library.c_str());
        stdfs::remove_all(library);
        makeLibrary(library);
    }
    stdfs::create_directories(dbFolder);
    const std::string quoted = "'" + library.string() + "'";
    auto freshDatabase = [&](const char* name) {
        const auto path = dbFolder / name;
        for (const char* suffix : {"", "-wal", "-shm"}) stdfs::remove(path.string() + suffix);
        return path;
    };

    timeCommand("find " + quoted + " -type f > /dev/null"); // warm the page cache
    // Each run is paired with a find, which goes first in every other pair, so a busy spell of the
    // machine weighs on both alike; the ratios are medians of the pairs.
    std::vector<double> findRuns, firstRuns, firstWalks, unchangedRuns, changedRuns, firstRatios, unchangedRatios;
    int loads = 0;
    std::size_t indexed = 0;
    for (int run = 0; run < 5; ++run) {
        ImportDatabase db(freshDatabase("first.db"));
        if (run % 2 == 0) findRuns.push_back(timeCommand("find " + quoted + " -type f > /dev/null"));
        const auto start = Steady::now();
        indexed = indexRun(db, library, loads).files.size();
        firstRuns.push_back(secondsSince(start));
        firstWalks.push_back(lastWalkSeconds);
        if (run % 2 == 1) findRuns.push_back(timeCommand("find " + quoted + " -type f > /dev/null"));
        firstRatios.push_back(firstRuns.back() / findRuns.back());
    }

    ImportDatabase db(freshDatabase("index.db"));
    indexRun(db, library, loads);
    loads = 0;
    long listed = 0;
    bool allUnchanged = true;
    for (int run = 0; run < 9; ++run) {
        if (run % 2 == 0) findRuns.push_back(timeCommand("find " + quoted + " -type f > /dev/null"));
        io::Faults::failNth(io::Op::list, LONG_MAX, 0); // counts listings
        const auto start = Steady::now();
        allUnchanged = indexRun(db, library, loads).unchanged && allUnchanged;
        unchangedRuns.push_back(secondsSince(start));
        listed = std::max(listed, io::Faults::calls(io::Op::list));
        io::Faults::reset();
        if (run % 2 == 1) findRuns.push_back(timeCommand("find " + quoted + " -type f > /dev/null"));
        unchangedRatios.push_back(unchangedRuns.back() / findRuns.back());
    }
    const int unchangedLoads = loads;

    // The user's refresh of the unchanged library: every file looked at, against a find that
    // stats every file as well.
    const std::string findStat = "find " + quoted + " -type f -printf '%s %T@\\n' > /dev/null";
    std::vector<double> statRuns, refreshRuns, refreshRatios;
    bool refreshUnchanged = true;
    for (int run = 0; run < 9; ++run) {
        if (run % 2 == 0) statRuns.push_back(timeCommand(findStat));
        const auto start = Steady::now();
        refreshUnchanged = indexRun(db, library, loads, true).unchanged && refreshUnchanged;
        refreshRuns.push_back(secondsSince(start));
        if (run % 2 == 1) statRuns.push_back(timeCommand(findStat));
        refreshRatios.push_back(refreshRuns.back() / statRuns.back());
    }

    // One new day folder per run (removed again after it). The new folders and the one they were
    // made in get a settled time, as if the import had been a while ago.
    std::size_t rewrittenFolders = 0;
    for (int run = 0; run < 5; ++run) {
        const auto day = library / "2026/01-January" / std::to_string(10 + run) / "Sony_A7C";
        auto existing = day;
        while (!stdfs::exists(existing)) existing = existing.parent_path();
        for (int i = 0; i < 40; ++i) test::writeFile(day / ("NEW" + std::to_string(i) + ".JPG"), "x");
        const Date past = SystemClock::shared().now() - std::chrono::hours(1) + std::chrono::seconds(run);
        for (auto p = day; p != existing.parent_path(); p = p.parent_path()) fs::setModificationTime(p, past);
        const auto start = Steady::now();
        rewrittenFolders = indexRun(db, library, loads).scope.folders.size();
        changedRuns.push_back(secondsSince(start));
    }
    stdfs::remove_all(library / "2026");
    fs::setModificationTime(library, SystemClock::shared().now() - std::chrono::hours(24));
    indexRun(db, library, loads);

    const Peak peak = firstIndexPeak(argv[0], library, freshDatabase("peak.db"));
    const double peakMiB = static_cast<double>(peak.peak) / 1024, ownMiB = static_cast<double>(peak.peak - peak.before) / 1024;
    for (const char* name : {"first.db", "index.db", "peak.db"}) freshDatabase(name);

    const double find = median(findRuns), first = median(firstRuns), unchanged = median(unchangedRuns),
                 changed = median(changedRuns), firstRatio = median(firstRatios),
                 unchangedRatio = median(unchangedRatios);
    double load[1] = {0};
    ::getloadavg(load, 1);
    const char* zone = std::getenv("TZ");
    std::printf("\n%zu files in %d folders indexed, %s; TZ %s; load average %.1f\n", indexed, 3395, library.c_str(),
                zone ? zone : "unset", load[0]);
    std::printf("| %-58s | %9s | %7s |\n", "run (warm cache, median)", "seconds", "x find");
    std::printf("|%s|%s|%s|\n", std::string(60, '-').c_str(), std::string(11, '-').c_str(), std::string(9, '-').c_str());
    auto row = [&](const char* what, double s) { std::printf("| %-58s | %9.4f | %7.3f |\n", what, s, s / find); };
    row("find -type f (14 runs)", find);
    row("first index: walk + replaceIndex, fresh database (5 runs)", first);
    row("  of which the walk (update)", median(firstWalks));
    row("unchanged re-index: folder times + walk, no write (9 runs)", unchanged);
    row("re-index after one new day folder of 40 files (5 runs)", changed);
    std::printf("| %-58s | %9.4f | %7s |\n", "find -type f -printf '%s %T@\\n' (9 runs)", median(statRuns), "");
    std::printf("| %-58s | %9.4f | %7.3f |\n", "refresh, every file, no write (9 runs; x find -printf)",
                median(refreshRuns), median(refreshRuns) / median(statRuns));
    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("best runs (less blurred by a busy machine): find %.4f s, first index %.4f s (%.2fx), unchanged "
                "re-index %.4f s (%.3fx)\n",
                best(findRuns), best(firstRuns), best(firstRuns) / best(findRuns), best(unchangedRuns),
                best(unchangedRuns) / best(findRuns));
    std::printf("unchanged re-index: %ld folders listed, %d file-row reads, %s\n", listed, unchangedLoads,
                allUnchanged ? "nothing written" : "WRITTEN");
    std::printf("re-index after one new day folder: %zu folders rewritten\n", rewrittenFolders);
    std::printf("peak memory of a first index in a fresh process: %.1f MiB, of which %.1f MiB before the run "
                "(program, libraries, open database) and %.1f MiB the run's own\n\n",
                peakMiB, static_cast<double>(peak.before) / 1024, ownMiB);

    auto goal = [](const char* what, double value, const char* op, double target, bool ok) {
        std::printf("goal: %s = %.3f (goal %s %g) %s\n", what, value, op, target, ok ? "ok" : "short");
    };
    goal(("unchanged re-index time / find -type f time [" + pairsText(unchangedRatios) + "]").c_str(), unchangedRatio,
         "<=", 0.1, unchangedRatio <= 0.1);
    goal("folders listed by the unchanged re-index", static_cast<double>(listed), "=", 0, listed == 0);
    const double refreshRatio = median(refreshRatios);
    goal(("refresh of the unchanged library / find -printf '%s %T@\\n' time [" + pairsText(refreshRatios) + "]").c_str(),
         refreshRatio, "<=", 1.5, refreshRatio <= 1.5);
    goal("rows rewritten by the refresh of the unchanged library", refreshUnchanged ? 0.0 : 1.0, "=", 0, refreshUnchanged);
    goal("rows rewritten by the unchanged re-index", allUnchanged && unchangedLoads == 0 ? 0.0 : 1.0, "=", 0,
         allUnchanged && unchangedLoads == 0);
    const std::string size = std::to_string(kFiles / 1000) + "k files";
    goal(("first index time / find -type f time, " + size + " [" + pairsText(firstRatios) + "]").c_str(), firstRatio,
         "<=", 5, firstRatio <= 5);
    // The memory goal is set for 100k files.
    const double memoryGoal = 40.0 * kFiles / 100'000;
    goal(("peak memory of a first index, " + size + ", the run's own (MiB)").c_str(), ownMiB, "<=", memoryGoal,
         peak.peak > 0 && ownMiB <= memoryGoal);
    goal(("peak memory of a first index, " + size + ", whole process (MiB)").c_str(), peakMiB, "<=", memoryGoal,
         peak.peak > 0 && peakMiB <= memoryGoal);
    return 0;
}
