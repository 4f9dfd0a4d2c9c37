// The import review at scale (offscreen, window 1190×672):
//   first paint of the grid after the scanned files are published, 10k and 100k files;
//   one tick on a card of 5,000 RAW files with their XMPs (the toggle and the review's update);
//   scroll frames over 100k placeholder tiles and over 200 cached thumbnails;
//   GUI timer lateness while a worker posts 1,000 progress updates and 50 imported files a second.
#include "AppBenchSupport.h"

#include "app/media/ThumbnailLoader.h"
#include "app/model/AppState.h"
#include "app/screens/import/GroupedFileGrid.h"
#include "app/screens/import/ImportTab.h"
#include "app/services/Services.h"
#include "core/records/ScannedFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vesk;
using namespace std::chrono;

namespace {

std::vector<ScannedFile> cardFiles(int count)
{
    std::vector<ScannedFile> files;
    files.reserve(std::size_t(count));
    const Date start = *dates::localDateTime(2025, 6, 1, 12);
    for (int i = 0; i < count; ++i) {
        ScannedFile f;
        f.fileName = "IMG_" + std::to_string(100000 + i) + ".JPG";
        f.sourceURL = "/media/bench/CARD/DCIM/" + f.fileName;
        f.fileSize = 8'000'000;
        f.mediaType = i % 10 == 0 ? MediaType::video : MediaType::photo;
        f.captureDate = start + minutes(i * 7); // about 200 files a day
        files.push_back(std::move(f));
    }
    return files;
}

// A card of RAW files, each with its XMP sidecar.
std::vector<ScannedFile> rawAndXmpFiles(int count)
{
    std::vector<ScannedFile> files;
    files.reserve(std::size_t(count) * 2);
    const Date start = *dates::localDateTime(2025, 6, 1, 12);
    for (int i = 0; i < count; ++i) {
        for (const char* ext : {".ARW", ".XMP"}) {
            ScannedFile f;
            f.fileName = "DSC" + std::to_string(10000 + i) + ext;
            f.sourceURL = "/media/bench/RAWCARD/DCIM/100MSDCF/" + f.fileName;
            f.fileSize = ext[1] == 'A' ? 24'000'000 : 4'000;
            f.mediaType = ext[1] == 'A' ? MediaType::rawPhoto : MediaType::sidecar;
            f.captureDate = start + seconds(i * 20);
            files.push_back(std::move(f));
        }
    }
    return files;
}

double p95(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(double(v.size()) * 0.95))];
}

void goal(const char* what, double ms, double limit)
{
    std::printf("goal: %s = %.1f ms (goal <= %.0f ms) %s\n", what, ms, limit, ms <= limit ? "ok" : "short");
}

double firstPaint(AppState& model, ImportTab& tab, int count)
{
    model.cardImport().seedFiles({});
    QApplication::processEvents();
    auto files = cardFiles(count);
    GroupedFileGrid* grid = tab.grid();
    const int before = grid->paintCount();
    QElapsedTimer timer;
    timer.start();
    model.cardImport().seedFiles(std::move(files));
    model.cardImport().seedPhase(CardImport::Phase::readyToImport());
    while (grid->paintCount() == before) QApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

std::vector<double> scrollFrames(GroupedFileGrid& grid, int frames, int step)
{
    std::vector<double> times;
    QScrollBar* bar = grid.verticalScrollBar();
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue((bar->value() + step) % std::max(1, bar->maximum()));
        grid.viewport()->repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    useFreshBenchHome(std::filesystem::temp_directory_path() / "vesk-review-bench");
    QApplication app(argc, argv);
    auto services = Services::makeLinux();
    AppState model(*services);
    ImportTab tab(model);
    tab.resize(1190, 672);
    tab.show();
    QApplication::processEvents();

    firstPaint(model, tab, 1000); // warm-up
    // One paint lands anywhere in a wide range on a shared machine: the goal takes the median.
    auto firstPaints = [&](const char* what, int count, double limit) {
        std::vector<double> runs;
        for (int i = 0; i < 7; ++i) runs.push_back(firstPaint(model, tab, count));
        std::sort(runs.begin(), runs.end());
        char label[160];
        std::snprintf(label, sizeof label, "%s [median of %zu, range %.1f-%.1f ms]", what, runs.size(), runs.front(),
                      runs.back());
        goal(label, runs[runs.size() / 2], limit);
    };
    firstPaints("review first paint, 10k files", 10'000, 100);
    firstPaints("review first paint, 100k files", 100'000, 1000);

    // One tick on a card of 5,000 RAW files with their XMPs, every RAW new and ticked: the
    // toggle and the review's update, until the events it posted are handled.
    {
        CardImport& cards = model.cardImport();
        auto raws = rawAndXmpFiles(5'000);
        std::set<std::string> needed;
        for (const auto& f : raws)
            if (f.mediaType == MediaType::rawPhoto) needed.insert(f.id());
        cards.seedFiles(std::move(raws));
        cards.seedNeeded(needed, needed);
        cards.seedPhase(CardImport::Phase::readyToImport());
        QApplication::processEvents();
        std::vector<double> ticks;
        for (int i = 0; i < 41; ++i) {
            const ScannedFile file = cards.scannedFiles()[std::size_t(i * 97 % 5'000) * 2];
            QElapsedTimer timer;
            timer.start();
            cards.toggleSelection(file);
            QApplication::processEvents();
            ticks.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(ticks.begin(), ticks.end());
        char label[160];
        std::snprintf(label, sizeof label,
                      "one selection change on a 5,000 RAW + XMP card [median of %zu, range %.1f-%.1f ms]",
                      ticks.size(), ticks.front(), ticks.back());
        goal(label, ticks[ticks.size() / 2], 16);
        firstPaint(model, tab, 100'000); // the grid as the scroll frames below expect it
    }

    GroupedFileGrid& grid = *tab.grid();
    goal("scroll frame p95, 100k files, placeholders", p95(scrollFrames(grid, 300, 157)), 16);

    // 200 thumbnails in the memory cache: the first 200 tiles, scrolled over back and forth.
    const auto& files = model.cardImport().scannedFiles();
    QImage thumb(320, 213, QImage::Format_RGB32);
    thumb.fill(QColor(90, 120, 110));
    for (int i = 0; i < 200; ++i)
        ThumbnailLoader::shared().thumbnailCache().insert(ThumbnailLoader::keyOf(files[std::size_t(i)].sourceURL), thumb);
    grid.verticalScrollBar()->setValue(0);
    std::vector<double> cached;
    const int span = int(GridLayout::tileSide(grid.viewport()->width()) + 9) * (200 / 6) - grid.viewport()->height();
    for (int round = 0; round < 6; ++round) {
        for (int y = 0; y < span; y += 97) {
            QElapsedTimer timer;
            timer.start();
            grid.verticalScrollBar()->setValue(y);
            QApplication::processEvents(); // thumbnails from the cache arrive
            grid.viewport()->repaint();
            cached.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    goal("scroll frame p95, 200 cached thumbnails", p95(cached), 16);

    // Progress load during a run: the import view is on screen.
    model.cardImport().seedRun({.total = int(files.size())});
    model.cardImport().seedPhase(CardImport::Phase::importing());
    QApplication::processEvents();
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        int tick = 0;
        auto next = steady_clock::now();
        while (!stop) {
            next += microseconds(1000);
            std::this_thread::sleep_until(next);
            const int n = ++tick;
            QMetaObject::invokeMethod(&model, [&model, n, &files] {
                model.cardImport().seedProgress(double(n) / 20000.0);
                if (n % 20 == 0) model.cardImport().seedImported({files[std::size_t(n / 20) % files.size()].id()});
            }, Qt::QueuedConnection);
        }
    });
    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 16;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        lateness.push_back(double(std::max<qint64>(0, now - expected)));
        expected = now + 16;
        if (lateness.size() >= 250) app.quit();
    });
    timer.start(16);
    app.exec();
    stop = true;
    worker.join();
    goal("GUI frame lateness p95 under import progress load", p95(lateness), 16);
    return 0;
}
