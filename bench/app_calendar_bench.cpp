// Library indexing and calendar loading in the application model: 100,000 files in about 3,400
// folders over 5 libraries. The whole background run (walk, write and the GUI thread's reloads) of
// a first index and of an unchanged re-index, against a bare `find -type f` of the same folders;
// the folders the unchanged re-index lists; and the GUI thread's day-window load and day-total
// reload while a background run rewrites all 5 libraries.
//   app_calendar_bench WORK_FOLDER   (the libraries are made when WORK_FOLDER/libraries/.complete is missing)
#include "AppBenchSupport.h"

#include "app/model/AppState.h"
#include "app/model/IndexWorker.h"
#include "app/services/Services.h"
#include "core/platform/FileSystem.h"
#include "core/store/AppConfig.h"
#include "core/store/ImportDatabase.h"
#include "core/store/LibrarySidecar.h"

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vesk;
namespace stdfs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

// Five libraries of 20,000 files each give the 100,000 files the files/s column divides by.
constexpr int kLibraries = 5;
constexpr int kFilesPerLibrary = 20'000;

double secondsSince(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

// Takes the vector by value, so sorting leaves the caller's samples untouched. The index is p
// times the count, capped at the last element: with 5 samples and p = 0.5 it is 2, the middle one;
// with 20 samples and p = 0.95 it is 19, the slowest. An empty vector gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Each library lives in its own folder under WORK_FOLDER/libraries, named by its index.
stdfs::path libraryRoot(const stdfs::path& work, int i) { return work / "libraries" / ("library-" + std::to_string(i)); }

// Per library: one year x 12 months x 28 days x 2 cameras = 672 camera folders of about 30 files
// (JPEG and RAW pairs) under the default layout; every folder dated a day back, as a settled library.
void makeLibraries(const stdfs::path& work)
{
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    static const char* const kCameras[] = {"Sony_A7C", "Canon_R5"};
    // Whatever a half-made earlier run left is removed first, so the libraries always match this
    // layout.
    stdfs::remove_all(work / "libraries");
    for (int lib = 0; lib < kLibraries; ++lib) {
        const stdfs::path root = libraryRoot(work, lib);
        std::vector<stdfs::path> folders;
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 28; ++d)
                for (const char* camera : kCameras) {
                    char rel[96];
                    // Each library takes its own year, 2021 plus its index, so no two libraries
                    // share a day.
                    std::snprintf(rel, sizeof rel, "%d/%02d-%s/%02d/%s", 2021 + lib, m, kMonths[m - 1], d, camera);
                    folders.push_back(root / rel);
                    stdfs::create_directories(folders.back());
                }
        for (int i = 0; i < kFilesPerLibrary; ++i) {
            // Both files of a pair share i / 2, so a JPEG and its RAW always land in the same
            // folder. The 10,000 pairs cycle over the 672 folders, which gives 14 or 15 pairs,
            // about 30 files, a folder.
            const auto& folder = folders[static_cast<std::size_t>(i / 2) % folders.size()];
            char name[32];
            std::snprintf(name, sizeof name, "DSC%05d.%s", i / 2, i % 2 ? "ARW" : "JPG");
            const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // The file's content is its 12-character name, such as DSC00042.JPG. A failed open, a
            // short write or a failed close ends the process with status 1.
            if (fd < 0 || ::write(fd, name, 12) != 12 || ::close(fd) != 0) {
                std::perror("make library");
                std::exit(1);
            }
        }
        LibrarySidecar{}.write(root); // counts as mounted by its sidecar
    }
    // Folder times are set only after every file and sidecar is written, since those writes would
    // move them again.
    const Date settled = SystemClock::shared().now() - std::chrono::hours(24);
    for (const auto& e : stdfs::recursive_directory_iterator(work / "libraries"))
        if (e.is_directory()) fs::setModificationTime(e.path(), settled);
    // The recursive iterator does not yield the folder it starts from, so each library root is
    // dated here on its own.
    for (int lib = 0; lib < kLibraries; ++lib) fs::setModificationTime(libraryRoot(work, lib), settled);
    // The marker is written last, so a run cut off while making the libraries leaves no marker and
    // the next run makes them again.
    std::FILE* f = std::fopen((work / "libraries" / ".complete").c_str(), "w");
    if (f) std::fclose(f);
}

// Keeps the GUI event loop turning in slices of at most 5 ms until the background run reports that
// it is done.
bool waitForRun(QApplication& app, AppState& model)
{
    while (model.calendar().backgroundIndexing()) app.processEvents(QEventLoop::AllEvents, 5);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: app_calendar_bench WORK_FOLDER\n");
        return 2;
    }
    const stdfs::path work = stdfs::absolute(argv[1]);
    if (!stdfs::exists(work / "libraries" / ".complete")) {
        std::fprintf(stderr, "making %d libraries of %d files in %s ...\n", kLibraries, kFilesPerLibrary,
                     (work / "libraries").c_str());
        makeLibraries(work);
    }
    // The interface animations are left as configured.
    useFreshBenchHome(work / "home", BenchAnimations::asConfigured);

    AppConfig config;
    std::vector<stdfs::path> roots;
    for (int i = 0; i < kLibraries; ++i) {
        roots.push_back(libraryRoot(work, i));
        config.destinations.push_back(Destination{Uuid::random(), "Library " + std::to_string(i), roots.back().string(), std::nullopt});
    }
    // The config is saved before the model is made, with one destination for each library root.
    config.save(AppConfig::defaultURL());

    QApplication app(argc, argv);
    auto services = Services::makeLinux();
    AppState model(*services);

    // Counts the folders each walk lists (none for an unchanged one).
    std::atomic<std::size_t> listed{0};
    // The original walk is copied first, and the wrapper calls through that copy. The counter is
    // atomic because the walk is called from the background run. A whole-scope walk counts every
    // folder whose time it recorded, and a scoped walk counts only its listed folders.
    auto walk = model.calendar().indexWorker().walk;
    model.calendar().indexWorker().walk = [&](ImportDatabase& db, const stdfs::path& root, const PathTemplate& layout,
                                   std::stop_token stop, bool everyFile) {
        LibraryIndexer::Result r = walk(db, root, layout, stop, everyFile);
        if (!r.unchanged) listed += r.scope.whole ? r.dirMTimes.size() : r.scope.folders.size();
        return r;
    };

    // The time runs until the background run ends, so it covers the walk, the write and the GUI
    // thread's reloads.
    auto start = Steady::now();
    model.autoIndex(roots);
    waitForRun(app, model);
    const double first = secondsSince(start);

    std::vector<double> rewalks;
    std::size_t rewalkListed = 0;
    // The counter is reset before each run, and only the largest count is kept, so a single run
    // that lists any folder misses the goal.
    for (int i = 0; i < 5; ++i) {
        listed = 0;
        start = Steady::now();
        model.autoIndex(roots);
        waitForRun(app, model);
        rewalks.push_back(secondsSince(start));
        rewalkListed = std::max(rewalkListed, listed.load());
    }
    std::string findCommand = "find";
    for (const auto& r : roots) findCommand += " '" + r.string() + "'";
    findCommand += " -type f > /dev/null";
    std::vector<double> finds;
    for (int i = 0; i < 5; ++i) {
        start = Steady::now();
        // A failing find ends the bench with status 1.
        if (std::system(findCommand.c_str()) != 0) return 1;
        finds.push_back(secondsSince(start));
    }
    const double rewalk = percentile(rewalks, 0.5);
    const double find = percentile(finds, 0.5);

    // The GUI thread loads day windows and day totals while all 5 libraries are written again.
    for (const auto& r : roots) model.database()->clearFiles(r.string());
    // The days are taken before the run starts, and the fixed seed gives the same sequence of days
    // on every run.
    const std::vector<Date> days = model.calendar().mediaDaysSorted();
    std::mt19937 random(7);
    std::vector<double> windowMs, statsMs;
    model.autoIndex(roots);
    // The loop runs at least 20 times even if the run ends sooner, so the p95 always has 20 or
    // more samples.
    while (model.calendar().backgroundIndexing() || windowMs.size() < 20) {
        model.calendar().seedLoadedDays({}); // nothing loaded: each window is read afresh
        const Date day = days[random() % days.size()];
        auto t = Steady::now();
        model.calendar().loadDayWindow(day);
        windowMs.push_back(secondsSince(t) * 1000);
        t = Steady::now();
        model.calendar().reloadDayStats();
        statsMs.push_back(secondsSince(t) * 1000);
        // A zero-wait pass lets results from the background run reach the GUI thread between
        // loads.
        app.processEvents(QEventLoop::AllEvents, 0);
    }

    const double files = kLibraries * kFilesPerLibrary;
    std::printf("%-58s %10s %12s\n", "case", "seconds", "files/s");
    std::printf("%-58s %10.3f %12.0f\n", "first index, whole background run (5 libraries)", first, files / first);
    std::printf("%-58s %10.3f %12.0f\n", "unchanged re-index, whole background run (median of 5)", rewalk, files / rewalk);
    std::printf("%-58s %10.3f %12.0f\n", "find -type f over the same folders (median of 5)", find, files / find);
    std::printf("%-58s %10s %12s\n", "GUI thread during a 5-library index write", "p50 ms", "p95 ms");
    std::printf("%-58s %10.2f %12.2f\n", ("  loadDayWindow (" + std::to_string(windowMs.size()) + " loads)").c_str(),
                percentile(windowMs, 0.5), percentile(windowMs, 0.95));
    std::printf("%-58s %10.2f %12.2f\n", "  reloadDayStats", percentile(statsMs, 0.5), percentile(statsMs, 0.95));
    const double ratio = rewalk / find;
    const double p95 = percentile(windowMs, 0.95);
    // A ratio of 0.1 means the unchanged re-index may take at most a tenth of the bare find's
    // time.
    std::printf("goal: unchanged re-walk / find = %.3f (goal <= 0.1) %s\n", ratio, ratio <= 0.1 ? "ok" : "short");
    std::printf("goal: folders listed by the unchanged re-walk = %zu (goal = 0) %s\n", rewalkListed,
                rewalkListed == 0 ? "ok" : "short");
    std::printf("goal: p95 day-window load during a background index write = %.2f ms (goal <= 16 ms) %s\n", p95,
                p95 <= 16 ? "ok" : "short");
    return 0;
}
