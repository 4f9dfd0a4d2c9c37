// The application model at scale. Modes (the folder holds HOME and the XDG folders of the run):
//   prepare <folder>    5 libraries as a user has them: 1M files (hard links of one empty file per
//                       folder, so the fixture costs directory entries) in 20k day folders of the default
//                       layout, walked once by the application's own walk, so their rows and folder
//                       times are what a walk stores; 10k import sessions, 100 events
//   startup <folder>    start the model over that data and exit (timed from outside by hyperfine)
//   launchwalk <folder> start the model and time its launch walk of the unchanged libraries;
//                       prints the milliseconds and how many walks wrote (0 for an unchanged library)
//   rows <folder>       the file rows the index holds
//   sidecars <folder>   100 back-to-back sidecar requests for 3 mounted libraries: writes per library,
//                       GUI time per request, and whether the files hold the last request
#include "AppBenchSupport.h"

#include "app/model/AppState.h"
#include "app/model/IndexWorker.h"
#include "app/services/Services.h"
#include "core/store/AppConfig.h"
#include "core/store/ImportDatabase.h"
#include "core/store/LibrarySidecar.h"
#include "core/store/SupportFolder.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace vesk;
namespace stdfs = std::filesystem;

namespace {

void useFolder(const stdfs::path& root) { useBenchHome(root / "home"); }

stdfs::path libraryRoot(const stdfs::path& root, int i) { return root / ("library-" + std::to_string(i)); }

// The folder of a day in the default layout, as an import files it (camera "Bench").
std::string dayFolder(Date day)
{
    const dates::LocalFields f = dates::localFields(day);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld/%02d-%s/%02d/Bench", static_cast<long long>(f.year), f.month,
                  std::string(kMonthNames[static_cast<std::size_t>(f.month - 1)]).c_str(), f.day);
    return text;
}

int prepare(const stdfs::path& root, int libraries, int sessions, int files, int days, int events)
{
    stdfs::remove_all(root / "home");
    useFolder(root);
    AppConfig config;
    const Date start = *dates::localStartOfDay(2000, 1, 1);
    const int daysEach = std::max(1, days / libraries);
    const int filesEach = files / libraries;
    // One empty file stands for the photos of each day folder (a file has at most 65,000 links
    // on ext4): the walk takes the day from the folder names and never reads a file's content,
    // and a launch's walk lists no folder whose time it recorded.
    for (int i = 0; i < libraries; ++i) {
        const stdfs::path library = libraryRoot(root, i);
        stdfs::remove_all(library);
        stdfs::create_directories(library);
        for (int d = 0; d < daysEach; ++d) {
            const stdfs::path folder = library / dayFolder(start + std::chrono::hours(24 * d));
            stdfs::create_directories(folder);
            stdfs::path body;
            for (int f = d; f < filesEach; f += daysEach) {
                const stdfs::path file = folder / ("IMG_" + std::to_string(f) + ".JPG");
                if (body.empty()) {
                    std::ofstream(file).close();
                    body = file;
                } else {
                    stdfs::create_hard_link(body, file);
                }
            }
        }
        LibrarySidecar{}.write(library); // older records without a bookmark count by their sidecar
        // Folders last changed an hour ago, as a library between imports: a walk trusts their times.
        const auto settled = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto& e : stdfs::recursive_directory_iterator(library))
            if (e.is_directory()) stdfs::last_write_time(e.path(), settled);
        stdfs::last_write_time(library, settled);
        Destination d;
        d.id = Uuid::random();
        d.name = "Library " + std::to_string(i);
        d.path = library.string();
        config.destinations.push_back(d);
    }
    config.save(AppConfig::defaultURL());
    ImportDatabase db(support::ensureFolder(support::folder()) / "imports.db");
    for (int s = 0; s < sessions; ++s) {
        const auto id = db.startSession(std::string("sony.a7c"), "/media/user/CARD");
        db.finishSession(id, 100, 1'000'000, "completed");
    }
    // Each library walked as the application walks it: its rows, days and folder times.
    IndexWorker walks;
    for (int i = 0; i < libraries; ++i) {
        const stdfs::path library = libraryRoot(root, i);
        const auto failure = walks.indexRoot(db, {library, [] { return PathTemplate::defaultTemplate(); }, {}},
                                             walks.request(library), {});
        if (failure) {
            std::fprintf(stderr, "walk of %s failed: %s\n", library.c_str(), failure->c_str());
            return 1;
        }
    }
    for (int e = 0; e < events; ++e)
        db.addEvent("Event " + std::to_string(e), start + std::chrono::hours(24 * e), start + std::chrono::hours(24 * e + 48),
                    "#336699");
    return 0;
}

int startup(const stdfs::path& root, int argc, char** argv)
{
    useFolder(root);
    QApplication app(argc, argv);
    auto services = Services::makeLinux();
    AppState model(*services);
    return model.registry().config().destinations.empty() ? 1 : 0;
}

int launchWalk(const stdfs::path& root, int argc, char** argv)
{
    useFolder(root);
    QApplication app(argc, argv);
    auto services = Services::makeLinux();
    const auto t0 = std::chrono::steady_clock::now();
    AppState model(*services);
    // The launch asked for its walk of every mounted library while it started.
    while (model.calendar().backgroundIndexing()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double launchMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const auto& worker = model.calendar().indexWorker();
    const std::int64_t launchWalks = worker.walksDone(), launchWrites = worker.writesDone();
    // The same walk again, timed alone: what a launch's walk of the unchanged libraries costs.
    std::vector<stdfs::path> roots;
    for (const auto& d : model.registry().config().destinations) roots.push_back(d.url());
    const auto t1 = std::chrono::steady_clock::now();
    model.calendar().autoIndex(roots);
    while (model.calendar().backgroundIndexing()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double walkMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
    // start-to-walk-end ms, walk ms, walks and writes of the launch, writes of the walk alone
    std::printf("%.1f %.1f %lld %lld %lld\n", launchMs, walkMs, static_cast<long long>(launchWalks),
                static_cast<long long>(launchWrites), static_cast<long long>(worker.writesDone() - launchWrites));
    return 0;
}

int rows(const stdfs::path& root)
{
    useFolder(root);
    ImportDatabase db(support::folder() / "imports.db");
    std::int64_t count = 0;
    for (const auto& d : AppConfig::load(AppConfig::defaultURL()).destinations) count += static_cast<std::int64_t>(db.indexedFiles(d.path).size());
    std::printf("%lld\n", static_cast<long long>(count));
    return 0;
}

int sidecars(const stdfs::path& root, int argc, char** argv)
{
    useFolder(root);
    QApplication app(argc, argv);
    auto services = Services::makeLinux();
    AppState model(*services);
    model.registry().waitForSidecarWrites();
    const int libraries = static_cast<int>(model.registry().config().destinations.size());
    const std::int64_t before = model.registry().sidecarWritesDone();
    double worstMs = 0, totalMs = 0;
    const int requests = 100;
    for (int i = 0; i < requests; ++i) {
        model.registry().seedConfig([i](AppConfig& c) {
            for (auto& d : c.destinations) d.name = "Library request " + std::to_string(i);
        });
        const auto t0 = std::chrono::steady_clock::now();
        model.registry().writeSidecars();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
    }
    model.registry().waitForSidecarWrites();
    const double perLibrary = double(model.registry().sidecarWritesDone() - before) / libraries;
    bool last = true;
    for (const auto& d : model.registry().config().destinations) {
        const auto s = LibrarySidecar::read(d.url());
        last = last && s && s->libraryName == "Library request 99" && s->events.size() == model.calendar().events().size();
    }
    std::printf("libraries %d, events %zu, requests %d\n", libraries, model.calendar().events().size(), requests);
    std::printf("sidecar writes per library   %.1f\n", perLibrary);
    std::printf("GUI time per writeSidecars   %.3f ms mean, %.3f ms worst\n", totalMs / requests, worstMs);
    std::printf("final files equal the last request: %s\n", last ? "yes" : "NO");
    std::printf("goal: sidecar writes per library = %.1f (goal <= 5) %s\n", perLibrary, perLibrary <= 5 ? "ok" : "short");
    std::printf("goal: GUI time per writeSidecars = %.3f ms (goal <= 2 ms) %s\n", totalMs / requests,
                totalMs / requests <= 2 ? "ok" : "short");
    return last ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s prepare|prepare-sidecars|startup|launchwalk|rows|sidecars <folder>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const stdfs::path root = stdfs::absolute(argv[2]);
    if (mode == "prepare") return prepare(root, 5, 10'000, 1'000'000, 20'000, 100);
    if (mode == "prepare-sidecars") return prepare(root, 3, 10, 30, 3, 1'000);
    if (mode == "startup") return startup(root, argc, argv);
    if (mode == "launchwalk") return launchWalk(root, argc, argv);
    if (mode == "rows") return rows(root);
    if (mode == "sidecars") return sidecars(root, argc, argv);
    return 2;
}
