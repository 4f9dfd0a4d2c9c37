// The application model at scale. Modes (the folder holds HOME and the XDG folders of the run):
//   prepare <folder>   5 libraries, 10k import sessions, 1M indexed files, 20k day rows, 1,000 events
//   startup <folder>   start the model over that data and exit (timed from outside by hyperfine)
//   sidecars <folder>  100 back-to-back sidecar requests for 3 mounted libraries: writes per library,
//                      GUI time per request, and whether the files hold the last request
#include "AppBenchSupport.h"

#include "app/model/AppState.h"
#include "app/services/Services.h"
#include "core/store/AppConfig.h"
#include "core/store/ImportDatabase.h"
#include "core/store/LibrarySidecar.h"
#include "core/store/SupportFolder.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace vesk;
namespace stdfs = std::filesystem;

namespace {

void useFolder(const stdfs::path& root) { useBenchHome(root / "home"); }

stdfs::path libraryRoot(const stdfs::path& root, int i) { return root / ("library-" + std::to_string(i)); }

int prepare(const stdfs::path& root, int libraries, int sessions, int files, int days, int events)
{
    stdfs::remove_all(root / "home");
    useFolder(root);
    AppConfig config;
    for (int i = 0; i < libraries; ++i) {
        stdfs::create_directories(libraryRoot(root, i));
        LibrarySidecar{}.write(libraryRoot(root, i)); // older records without a bookmark count by their sidecar
        Destination d;
        d.id = Uuid::random();
        d.name = "Library " + std::to_string(i);
        d.path = libraryRoot(root, i).string();
        config.destinations.push_back(d);
    }
    config.save(AppConfig::defaultURL());
    ImportDatabase db(support::ensureFolder(support::folder()) / "imports.db");
    for (int s = 0; s < sessions; ++s) {
        const auto id = db.startSession(std::string("sony.a7c"), "/media/user/CARD");
        db.finishSession(id, 100, 1'000'000, "completed");
    }
    const Date start = *dates::localStartOfDay(2000, 1, 1);
    for (int i = 0; i < libraries; ++i) {
        const std::string r = libraryRoot(root, i).string();
        std::vector<DayStat> dayRows;
        std::vector<IndexedFile> fileRows;
        for (int d = 0; d < days / libraries; ++d)
            dayRows.emplace_back(start + std::chrono::hours(24 * d), 10, 10'000'000);
        for (int f = 0; f < files / libraries; ++f)
            fileRows.emplace_back(r, "2000/01/01/IMG_" + std::to_string(f) + ".JPG",
                                  start + std::chrono::hours(24 * (f % (days / libraries))), 1'000'000);
        db.replaceDayIndex(r, dayRows);
        db.replaceFiles(r, fileRows);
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
        std::fprintf(stderr, "usage: %s prepare|prepare-sidecars|startup|sidecars <folder>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const stdfs::path root = stdfs::absolute(argv[2]);
    if (mode == "prepare") return prepare(root, 5, 10'000, 1'000'000, 20'000, 100);
    if (mode == "prepare-sidecars") return prepare(root, 3, 10, 30, 3, 1'000);
    if (mode == "startup") return startup(root, argc, argv);
    if (mode == "sidecars") return sidecars(root, argc, argv);
    return 2;
}
