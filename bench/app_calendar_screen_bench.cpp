// The calendar screen's own costs, offscreen in Release: painting the year heat map into a
// 1400-px image (366 day totals, 200 events); a cold day-window load of a 5,000-file day in a
// 100,000-file index of 3 libraries, over all libraries and over one; and resetting the day grid
// to 5,000 items with its first paint.
//   app_calendar_screen_bench WORK_FOLDER
#include "AppBenchSupport.h"

#include "app/model/AppState.h"
#include "app/screens/calendar/DayMediaGrid.h"
#include "app/screens/calendar/Heatmap.h"
#include "app/services/Services.h"
#include "core/media/CalendarMediaItem.h"
#include "core/store/AppConfig.h"
#include "core/store/ImportDatabase.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace vesk;
namespace stdfs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

// Three libraries share the 100,000 rows, and 5,000 of them fall on the busy day.
constexpr int kLibraries = 3;
constexpr int kFiles = 100'000;
constexpr int kBusyDayFiles = 5'000;

double msSince(Steady::time_point start) { return std::chrono::duration<double, std::milli>(Steady::now() - start).count(); }

// With an odd count this picks the middle value, such as index 4 of 9. With an even count it picks
// the upper middle, such as index 10 of 20. An empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Index 0 is 1 January 2025. Noon is added before taking the start of the local day, so a one-hour
// clock change cannot push it into a neighbouring day. Index 160 is 10 June.
Date dayOf2025(int index) { return dates::startOfLocalDay(*dates::localStartOfDay(2025, 1, 1) + std::chrono::hours(24 * index + 12)); }

// 100,000 index rows: a 5,000-file day (all in library 0, JPEG and RAW pairs) and the rest spread
// over every day of 2025 in all three libraries.
void storeIndex(ImportDatabase& db, const std::vector<std::string>& roots, int busyDay)
{
    std::vector<std::vector<IndexedFile>> files(kLibraries);
    std::vector<std::map<Date, DayStat>> stats(kLibraries);
    // Each row counts 25,000,000 bytes, and every file counts as one shot.
    auto add = [&](int lib, Date day, const std::string& name) {
        files[std::size_t(lib)].push_back(IndexedFile{roots[std::size_t(lib)], name, day, 25'000'000, std::nullopt, std::nullopt});
        DayStat& s = stats[std::size_t(lib)][day];
        s.day = day;
        ++s.fileCount;
        s.totalBytes += 25'000'000;
        s.shotCount = s.fileCount;
    };
    const Date busy = dayOf2025(busyDay);
    for (int i = 0; i < kBusyDayFiles; ++i)
        add(0, busy, "2025/busy/DSC" + std::to_string(i / 2) + (i % 2 ? ".ARW" : ".JPG"));
    for (int i = 0; i < kFiles - kBusyDayFiles; ++i) {
        const int lib = i % kLibraries;
        // d runs over 0..363, and every value from the busy day on moves up by one. With the busy
        // day at 160, d = 160 becomes 161 and d = 363 becomes 364 (31 December), so the other 364
        // days of 2025 all get rows.
        int d = (i / kLibraries) % 364; // every other day of the year
        if (d >= busyDay) ++d;
        add(lib, dayOf2025(d), "2025/" + std::to_string(d) + "/IMG_" + std::to_string(i) + ".JPG");
    }
    for (int lib = 0; lib < kLibraries; ++lib) {
        std::vector<DayStat> list;
        // The map keeps the days sorted, so each library's list is stored in day order.
        for (const auto& [day, s] : stats[std::size_t(lib)]) list.push_back(s);
        db.replaceIndex(roots[std::size_t(lib)], files[std::size_t(lib)], {}, list);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: app_calendar_screen_bench WORK_FOLDER\n");
        return 2;
    }
    const stdfs::path work = stdfs::absolute(argv[1]);
    useFreshBenchHome(work / "home", BenchAnimations::asConfigured);

    QApplication app(argc, argv);
    auto services = Services::makeLinux();
    AppState model(*services);

    // Libraries whose folders are absent: nothing is walked, only the stored index is read.
    AppConfig config;
    std::vector<std::string> roots;
    for (int i = 0; i < kLibraries; ++i) {
        roots.push_back((work / ("absent-library-" + std::to_string(i))).string());
        config.destinations.push_back(Destination{Uuid::random(), "Library " + std::to_string(i), roots.back(), std::nullopt});
    }
    // The config is seeded into the registry directly, not saved, and its roots point at folders
    // that do not exist.
    model.registry().seedConfig(config);
    const int busyDay = 160;
    storeIndex(*model.database(), roots, busyDay);

    // Heat map: 366 stats of 2024 (a leap year) and 200 events.
    {
        std::map<Date, DayStat> stats;
        std::mt19937 random(7);
        const Date jan1 = *dates::localStartOfDay(2024, 1, 1);
        for (int d = 0; d < 366; ++d) {
            // Noon is added here too, so each of the 366 days lands on its own local midnight.
            const Date day = dates::startOfLocalDay(jan1 + std::chrono::hours(24 * d + 12));
            // The fixed seed makes every run paint the same values, each between 1 and 300.
            stats[day] = DayStat(day, 1 + std::int64_t(random() % 300), 1'000'000);
        }
        std::vector<LibraryEvent> events;
        for (int e = 0; e < 200; ++e) {
            const int first = int(random() % 360);
            const Date start = dates::startOfLocalDay(jan1 + std::chrono::hours(24 * first + 12));
            // Each event spans one to five days, and its first day falls within the first 360 days
            // of the year.
            const Date end = dates::startOfLocalDay(start + std::chrono::hours(24 * int(random() % 5) + 12));
            events.push_back(LibraryEvent{e + 1, "Event " + std::to_string(e), start, end, "#3E63DD"});
        }
        model.calendar().seedDayStats(std::move(stats));
        model.calendar().seedEvents(std::move(events));
    }
    Heatmap heatmap(model, 2024);
    heatmap.resize(1400, heatmap.heightForWidth(1400));
    heatmap.setSelectedDay(QDate(2024, 6, 14));
    // The image is cleared before each run, and the painter is made and ended inside the timed
    // span, so its setup and its finish count.
    QImage canvas(heatmap.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> paints;
    for (int i = 0; i < 200; ++i) {
        canvas.fill(Qt::transparent);
        const auto t = Steady::now();
        QPainter painter(&canvas);
        heatmap.render(&painter);
        painter.end();
        paints.push_back(msSince(t));
    }

    // Cold day windows around the busy day.
    model.calendar().seedEvents({});
    // Choosing a library starts no automatic index run here.
    model.calendar().seedLastAutoIndex(model.now());
    // Each pass reloads the day totals and empties the loaded days, so the window is read from the
    // database every time. The result is the median of 9 passes.
    auto coldWindow = [&](std::optional<Uuid> library) {
        model.calendar().chooseLibrary(library);
        std::vector<double> runs;
        for (int i = 0; i < 9; ++i) {
            model.calendar().reloadDayStats();
            model.calendar().seedLoadedDays({});
            const auto t = Steady::now();
            model.calendar().loadDayWindow(dayOf2025(busyDay));
            runs.push_back(msSince(t));
        }
        return median(runs);
    };
    const double windowAll = coldWindow(std::nullopt);
    // The count is read right after the all-libraries load, while that day is still loaded.
    const std::size_t busyItems = model.calendar().items(dayOf2025(busyDay)).size();
    // Library 0 holds the whole busy day.
    const double windowOne = coldWindow(config.destinations[0].id);

    // Grid reset and first paint, alternating two 5,000-item days so every reset is real.
    DayMediaGrid grid(model);
    grid.resize(860, 520);
    grid.show();
    std::vector<CalendarMediaItem> lists[2];
    // The two lists live in different folders, so each call hands the grid a list unlike the one
    // it shows.
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < 5000; ++i)
            lists[l].push_back(CalendarMediaItem{work / ("grid-" + std::to_string(l)) / ("IMG_" + std::to_string(i) + ".JPG"),
                                                 MediaType::photo, std::nullopt, {}});
    std::vector<double> resets;
    for (int i = 0; i < 20; ++i) {
        const auto t = Steady::now();
        grid.setItems(lists[i % 2]);
        // The repaint runs inside the timed span, so the first paint counts. Events the reset
        // queued are handled after the time is taken.
        grid.viewport()->repaint();
        resets.push_back(msSince(t));
        app.processEvents();
    }

    std::printf("%-62s %10s\n", "case", "median ms");
    std::printf("%-62s %10.3f\n", "heat map paint, 1400 px, 366 stats, 200 events (200 runs)", median(paints));
    std::printf("%-62s %10.3f\n", ("cold loadDayWindow, all libraries (" + std::to_string(busyItems) + " items that day)").c_str(), windowAll);
    std::printf("%-62s %10.3f\n", "cold loadDayWindow, one library", windowOne);
    std::printf("%-62s %10.3f\n", "day grid reset + first paint, 5,000 items (20 runs)", median(resets));
    // Prints ok when the measured time is at or under the target, and short otherwise.
    auto goal = [](const char* what, double ms, double target) {
        std::printf("goal: %s = %.2f ms (goal <= %g ms) %s\n", what, ms, target, ms <= target ? "ok" : "short");
    };
    goal("heat map paint, 1400 px, 366 stats, 200 events", median(paints), 4);
    goal("loadDayWindow, 5,000-file day, 100k index, all libraries", windowAll, 50);
    goal("loadDayWindow, 5,000-file day, 100k index, one library", windowOne, 50);
    goal("day grid reset + first paint, 5,000 items", median(resets), 100);
    return 0;
}
