// The media viewer paging through camera files: 200 presses of Right at 30 per second in a
// 1440 × 900 viewer over 24-megapixel JPEGs (with EXIF thumbnails) and DNGs (with embedded
// previews), 40 files hard-linked under 200 names over 8 capture days at the end of a
// 100,000-file index, so every day hop reads the database. Thumbnails are warmed first. Measures
// press → stage repaint with the new thumbnail, the preview decodes queued or running at any
// moment, and the peak memory; fails unless the last item's picture and bar show.
//   viewer_bench WORK_FOLDER   (the files are made when WORK_FOLDER/viewer-media/.complete is missing)
#include "AppBenchSupport.h"
#include "MediaSamples.h"

#include "app/media/ThumbnailLoader.h"
#include "app/model/AppState.h"
#include "app/screens/viewer/MediaViewer.h"
#include "app/screens/viewer/PhotoMetaBar.h"
#include "app/screens/viewer/PhotoStage.h"
#include "app/services/Services.h"
#include "core/store/ImportDatabase.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;
namespace stdfs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

// Each original is linked under 5 names, since 200 names / 40 originals = 5, and even indices are
// JPEGs and odd ones DNGs.
constexpr int kOriginals = 40;   // 20 JPEGs, 20 DNGs
constexpr int kDays = 8;
constexpr int kPerDay = 25;      // 200 names
constexpr int kIndexFiles = 100'000;
constexpr int kPresses = 200;

double msSince(Steady::time_point start) { return std::chrono::duration<double, std::milli>(Steady::now() - start).count(); }

// Nearest-rank lookup on a sorted copy: with 200 values, p = 0.5 reads index 100, p = 0.95 reads
// index 190, and p = 1.0 would read index 200, so it is clamped to 199, the maximum.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The seed turns the two hues by 37° per file, so neighbouring files differ on screen.
QImage picture(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), gradient);
    p.setPen(QPen(Qt::white, size.width() / 200.0));
    for (int i = 0; i < 40; ++i) p.drawEllipse(QPointF(size.width() * (i % 8) / 8.0, size.height() * (i / 8) / 5.0), size.width() / 20.0, size.width() / 20.0);
    return image;
}

stdfs::path original(const stdfs::path& media, int i)
{
    // Odd i gives a DNG named DSC plus 1000 + i, and even i a JPEG named IMG_ plus 1000 + i. For
    // example, 3 gives DSC1003.DNG and 4 gives IMG_1004.JPG.
    return media / "originals" / (std::string(i % 2 ? "DSC" : "IMG_") + std::to_string(1000 + i) + (i % 2 ? ".DNG" : ".JPG"));
}

// Runs in a child process, so the peak memory measured later is the viewer's alone.
int makeMedia(const stdfs::path& media)
{
    stdfs::remove_all(media);
    stdfs::create_directories(media / "originals");
    for (int i = 0; i < kOriginals; ++i) {
        // A 6000 × 4000 RGB32 image is about 96 MB, which is why this drawing stays out of the
        // measured process.
        const QImage full = picture(QSize(6000, 4000), i);
        const QImage thumb = full.scaled(160, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const bool ok = i % 2 ? samples::writeDng(original(media, i), full.scaled(1616, 1080, Qt::KeepAspectRatio, Qt::SmoothTransformation), 1, QSize(600, 400))
                              : samples::writeJpeg(original(media, i), full, std::nullopt, thumb);
        if (!ok) {
            std::fprintf(stderr, "could not write %s\n", original(media, i).c_str());
            return 1;
        }
    }
    for (int d = 0; d < kDays; ++d) {
        const stdfs::path folder = media / "library" / ("day-" + std::to_string(d + 1));
        stdfs::create_directories(folder);
        for (int i = 0; i < kPerDay; ++i) {
            // n runs 0..199 over the days, and n % kOriginals cycles through the 40 originals. Day
            // 2, slot 3 is n = 28, linked to DSC1028.DNG as V02_03.DNG.
            const int n = d * kPerDay + i;
            const stdfs::path from = original(media, n % kOriginals);
            char name[32];
            std::snprintf(name, sizeof name, "V%02d_%02d%s", d + 1, i, from.extension().c_str());
            stdfs::create_hard_link(from, folder / name);
        }
    }
    // The marker is written last, so an interrupted run leaves no marker and the next run rebuilds
    // the folder from scratch.
    std::FILE* f = std::fopen((media / ".complete").c_str(), "w");
    if (f) std::fclose(f);
    return 0;
}

long peakRssKiB()
{
    // With RUSAGE_SELF, ru_maxrss is this process's own peak in KiB on Linux. The reaped child
    // that made the files is not counted.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: viewer_bench WORK_FOLDER\n");
        return 2;
    }
    const stdfs::path work = stdfs::absolute(argv[1]);
    const stdfs::path media = work / "viewer-media";
    // This is set before the fork so the child and the parent both draw without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!stdfs::exists(media / ".complete")) {
        std::fprintf(stderr, "making %d 24 MP files under %d names in %s ...\n", kOriginals, kDays * kPerDay, media.c_str());
        const pid_t child = fork();
        if (child == 0) {
            // The child needs its own gui application for QPainter and QImage work. It gets argc
            // 1, so only argv[0] is read. _exit leaves the child without running the parent's exit
            // handlers.
            int fake = 1;
            QGuiApplication gui(fake, argv);
            _exit(makeMedia(media));
        }
        int status = 0;
        waitpid(child, &status, 0);
        // If the child was killed or returned nonzero, no marker was written, and the bench gives
        // up.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    useFreshBenchHome(work / "viewer-home");

    QApplication app(argc, argv);
    auto services = Services::makeLinux();
    AppState model(*services);

    // The index: the 8 days of real files last, after 357 days of other rows in the year before.
    const stdfs::path root = media / "library";
    std::vector<IndexedFile> files;
    std::vector<DayStat> stats;
    files.reserve(kIndexFiles);
    std::vector<Date> realDays;
    for (int d = 0; d < kDays; ++d) {
        // The 8 real days are listed one by one from the files on disk. Each one is recorded with
        // kPerDay entries in the day statistics.
        realDays.push_back(*dates::localStartOfDay(2026, 6, d + 1));
        for (const auto& entry : stdfs::directory_iterator(root / ("day-" + std::to_string(d + 1))))
            files.emplace_back(root.string(), "day-" + std::to_string(d + 1) + "/" + entry.path().filename().string(), realDays.back(), 1);
        stats.emplace_back(realDays.back(), kPerDay, 1);
    }
    const int otherDays = 357;
    // (100000 − 200) / 357 + 1 = 280 rows per day. That over-fills, so the size cap stops the loop
    // after 356 full days plus 120 rows on the last one. The true count n goes into that day's
    // stat.
    const int perOther = (kIndexFiles - kDays * kPerDay) / otherDays + 1;
    for (int d = 0; d < otherDays && int(files.size()) < kIndexFiles; ++d) {
        const Date day = *dates::localStartOfDay(2025, 1, 1) + std::chrono::hours(24 * d);
        // The day is found by adding 24-hour steps to the first of January. It is passed through
        // startOfLocalDay before it keys the rows and stats.
        const Date start = dates::startOfLocalDay(day);
        int n = 0;
        for (; n < perOther && int(files.size()) < kIndexFiles; ++n)
            files.emplace_back(root.string(), "old/" + std::to_string(d) + "/DSC" + std::to_string(n) + ".JPG", start, 1);
        stats.emplace_back(start, n, 1);
    }
    model.database()->replaceIndex(root.string(), files, {}, stats);
    model.calendar().reloadDayStats();

    ThumbnailLoader::Options options;
    options.diskCacheFolder.clear();
    options.trimAtStart = false;
    ThumbnailLoader loader(options);

    // Warm the thumbnails of the 200 names.
    std::vector<QFuture<QImage>> warming;
    for (const auto& file : files) {
        // The rfind with position 0 is a prefix test. Only the 200 day-… rows exist on disk, and
        // the old/ rows are index entries only.
        if (file.relPath.rfind("day-", 0) != 0) continue;
        ScannedFile scanned;
        scanned.sourceURL = root / file.relPath;
        scanned.fileName = scanned.sourceURL.filename().string();
        scanned.mediaType = scanned.sourceURL.extension() == ".DNG" ? MediaType::rawPhoto : MediaType::photo;
        warming.push_back(loader.thumbnail(scanned));
    }
    // Every thumbnail is finished before the viewer opens, so the presses measure cached
    // thumbnails rather than first decodes.
    for (auto& f : warming) f.waitForFinished();

    // The day window is read in the background.
    model.calendar().loadDayWindow(realDays.front());
    const auto loadStarted = Steady::now();
    // Polls in 5 ms slices until the first day's items arrive or 30 s pass.
    while (model.calendar().items(realDays.front()).empty() && msSince(loadStarted) < 30000)
        app.processEvents(QEventLoop::AllEvents, 5);
    const auto firstItems = model.calendar().items(realDays.front());
    if (firstItems.empty()) {
        std::fprintf(stderr, "the first day's items never loaded\n");
        return 1;
    }
    model.viewer().open(firstItems.front().primary);

    QWidget window;
    window.resize(1440, 900);
    auto* viewer = new MediaViewer(model, loader, &window);
    viewer->setGeometry(window.rect());
    window.show();
    app.processEvents();

    std::vector<double> pressToFrame, keyMs, imageMs;
    int maxPreviews = 0;
    // The period is 33,333 µs. nextPress moves forward by a fixed step, so a press that overruns
    // makes the next one fire at once instead of shifting the schedule.
    const auto period = std::chrono::microseconds(1'000'000 / 30);
    auto nextPress = Steady::now();
    for (int press = 0; press < kPresses; ++press) {
        while (Steady::now() < nextPress) {
            app.processEvents(QEventLoop::AllEvents, 1);
            // Previews in flight are sampled between presses too, so the maximum counts decodes
            // still queued after their press was handled.
            maxPreviews = std::max(maxPreviews, loader.previewsInFlight());
        }
        nextPress += period;
        const auto t0 = Steady::now();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        // sendEvent runs the key handler synchronously, so keyMs is the handler's own time.
        QApplication::sendEvent(&window, &key);
        keyMs.push_back(msSince(t0));
        const auto target = viewer->current();
        PhotoStage* stage = viewer->photoStage();
        if (!target || !stage) {
            std::fprintf(stderr, "press %d: no current item or no photo stage\n", press);
            return 1;
        }
        while (stage->imagePath() != target->url && msSince(t0) < 2000) app.processEvents(QEventLoop::AllEvents);
        imageMs.push_back(msSince(t0));
        // repaint paints at once, so pressToFrame includes one full paint of the viewer.
        viewer->repaint();
        pressToFrame.push_back(msSince(t0));
        maxPreviews = std::max(maxPreviews, loader.previewsInFlight());
    }

    // The last item's picture and bar must show.
    const auto last = viewer->current();
    const auto t = Steady::now();
    auto done = [&] {
        return viewer->photoStage() && viewer->photoStage()->showsPreview() && viewer->photoStage()->imagePath() == last->url &&
               viewer->metaBar() && viewer->metaBar()->time() && viewer->metaBar()->size();
    };
    while (!done() && msSince(t) < 30000) {
        app.processEvents(QEventLoop::AllEvents, 5);
        maxPreviews = std::max(maxPreviews, loader.previewsInFlight());
    }
    // The current item must also be the last in the viewer's media list, so the 200 presses have
    // to reach the end of the list.
    const bool shown = done() && last->url == model.viewer().media().back().url;
    const double rssMiB = double(peakRssKiB()) / 1024.0;
    const double p95 = percentile(pressToFrame, 0.95);

    std::printf("%-52s %10s %10s %10s\n", "case", "p50 ms", "p95 ms", "max ms");
    std::printf("%-52s %10.2f %10.2f %10.2f\n", "press to stage frame (200 presses at 30 Hz)", percentile(pressToFrame, 0.5),
                p95, percentile(pressToFrame, 1.0));
    std::printf("%-52s %10.2f %10.2f %10.2f\n", "  press to key handled", percentile(keyMs, 0.5), percentile(keyMs, 0.95),
                percentile(keyMs, 1.0));
    std::printf("%-52s %10.2f %10.2f %10.2f\n", "  press to thumbnail on the stage", percentile(imageMs, 0.5),
                percentile(imageMs, 0.95), percentile(imageMs, 1.0));
    std::printf("last item shown with picture and bar: %s\n", shown ? "yes" : "NO");
    std::printf("goal: viewer press to frame p95, cached thumbnails = %.2f ms (goal <= 16 ms) %s\n", p95, p95 <= 16 ? "ok" : "short");
    std::printf("goal: viewer preview decodes queued or running, max = %d (goal <= 2) %s\n", maxPreviews,
                maxPreviews <= 2 ? "ok" : "short");
    std::printf("goal: viewer peak RSS, 200 steps, 24 MP files = %.0f MiB (goal <= 1024 MiB) %s\n", rssMiB,
                rssMiB <= 1024 ? "ok" : "short");
    delete viewer;
    return shown ? 0 : 1;
}
