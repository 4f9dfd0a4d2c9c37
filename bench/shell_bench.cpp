// Probes of the application shell under a real X server (bench/shell.sh starts Xvfb):
//   shell_bench first-paint      the application's start-up; exits on the main window's first paint
//   shell_bench empty            an empty Qt window, exits on its first paint (the floor)
//   shell_bench cpu rest|sweep|tray <seconds>
//                                runs the application for that long and prints the process's CPU
//                                time as a percentage of one core: window at rest, with a verify
//                                sweep visible, or with the tray icon animating (a job running)
#include "app/design/VerifySweep.h"
#include "app/model/AppState.h"
#include "app/shell/MainWindow.h"
#include "app/shell/VeskApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/resource.h>

namespace {

// Quits the application after the watched widget's first paint has been handled.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int usage()
{
    std::fprintf(stderr, "usage: shell_bench first-paint | empty | cpu rest|sweep|tray <seconds>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    QApplication app(argc, argv);
    FirstPaint firstPaint;

    if (mode == "empty") {
        QWidget window;
        window.resize(1190, 672);
        window.installEventFilter(&firstPaint);
        window.show();
        return QApplication::exec();
    }

    vesk::VeskApp vesk;
    vesk.start();
    if (mode == "first-paint") {
        vesk.mainWindow()->centralWidget()->installEventFilter(&firstPaint);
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
        // A running import: the model's icon timer advances the tick ten times a second.
        vesk.state().setPhase(vesk::AppState::Phase::importing());
        auto* tick = new QTimer(&app);
        QObject::connect(tick, &QTimer::timeout, [&] { vesk.state().setIconTick(vesk.state().iconTick() + 1); });
        tick->start(100);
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
