// Probes of the application shell under a real X server (bench/shell.sh starts Xvfb):
//   shell_bench first-paint      the application's start-up; exits on the first paint of any widget
//                                of the main window (a fresh home shows the welcome over the rest)
//   shell_bench add-library DIR  writes the settings of the current home with one library at DIR
//                                (made, with a few files), so a later start finds a library
//   shell_bench empty            an empty Qt window, exits on its first paint (the floor)
//   shell_bench cpu rest|sweep|tray <seconds>
//                                runs the application for that long and prints the process's CPU
//                                time as a percentage of one core: window at rest, with a verify
//                                sweep visible, or with the tray icon animating (a job running)
#include "app/design/VerifySweep.h"
#include "app/model/AppState.h"
#include "app/shell/MainWindow.h"
#include "app/shell/VeskApp.h"
#include "core/store/AppConfig.h"
#include "core/store/LibrarySidecar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace {

// Quits the application after the first paint of any widget in the watched window has been
// handled (installed on the application, so whatever layer is on top counts).
class FirstPaint : public QObject {
public:
    void watch(QWidget* window) { window_ = window; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_ && window_ && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == window_) {
            seen_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_ = nullptr;
    bool seen_ = false;
};

// A start that never paints fails instead of hanging the benchmark.
void failAfter(int seconds, const char* what)
{
    QTimer::singleShot(seconds * 1000, qApp, [what] {
        std::fprintf(stderr, "shell_bench: %s did not happen within the time allowed\n", what);
        std::exit(3);
    });
}

int addLibrary(const std::filesystem::path& dir)
{
    namespace stdfs = std::filesystem;
    stdfs::create_directories(dir / "2025/06-June/01");
    for (int i = 0; i < 20; ++i) std::ofstream(dir / "2025/06-June/01" / ("IMG_" + std::to_string(1000 + i) + ".JPG")) << "x";
    vesk::LibrarySidecar{}.write(dir);
    vesk::AppConfig config;
    vesk::Destination d;
    d.id = vesk::Uuid::random();
    d.name = "Library";
    d.path = dir.string();
    config.destinations.push_back(d);
    config.save(vesk::AppConfig::defaultURL());
    return 0;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int usage()
{
    std::fprintf(stderr, "usage: shell_bench first-paint | empty | add-library DIR | cpu rest|sweep|tray <seconds>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "add-library") return argc == 3 ? addLibrary(argv[2]) : usage();
    QApplication app(argc, argv);
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);

    if (mode == "empty") {
        QWidget window;
        window.resize(1190, 672);
        firstPaint.watch(&window);
        failAfter(30, "the first paint");
        window.show();
        return QApplication::exec();
    }

    vesk::VeskApp vesk;
    vesk.start();
    if (mode == "first-paint") {
        firstPaint.watch(vesk.mainWindow()); // shown by start; painted once the event loop runs
        failAfter(30, "the first paint");
        return QApplication::exec();
    }
    if (mode != "cpu" || argc < 4) return usage();
    const std::string what = argv[2];
    const int seconds = std::atoi(argv[3]);
    if (what == "sweep") {
        auto* sweep = new vesk::VerifySweep(vesk::VerifySweep::large(0.5), vesk.mainWindow()->detail());
        sweep->move(100, 100);
        sweep->resize(sweep->sizeHint());
        sweep->show();
    } else if (what == "tray") {
        // A running import: the activity's icon timer advances the tick ten times a second.
        vesk.state().cardImport().seedPhase(vesk::CardImport::Phase::importing());
        vesk.state().activity().jobStarted(vesk::JobActivity::Job::import);
    } else if (what != "rest") {
        return usage();
    }
    // Let start-up settle, then measure.
    double startCpu = 0;
    QElapsedTimer wall;
    QTimer::singleShot(1000, [&] {
        startCpu = cpuSeconds();
        wall.start();
        QTimer::singleShot(seconds * 1000, [&] {
            const double used = cpuSeconds() - startCpu;
            std::printf("%.2f\n", 100.0 * used / (double(wall.elapsed()) / 1000.0));
            QCoreApplication::quit();
        });
    });
    return QApplication::exec();
}
