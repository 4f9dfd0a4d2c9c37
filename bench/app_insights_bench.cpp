// The privacy and diagnostics screens over full stores (offscreen): 200 usage events (the usage
// log's cap) and 400 breadcrumbs (the diagnostics log's cap). One refresh reads the store afresh,
// rebuilds the rows and paints the screen; the figure is the median of 200 refreshes.
#include "app/model/AppState.h"
#include "app/screens/insights/DiagnosticsExportPanel.h"
#include "app/screens/insights/PrivacyTab.h"
#include "app/services/Services.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/Telemetry.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace vesk;

namespace {

double percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(double(v.size()) * q))];
}

std::vector<double> timeRefreshes(const std::function<void()>& refresh, QWidget& screen, int runs)
{
    for (int i = 0; i < 10; ++i) { // warm-up: fonts, glyph caches
        refresh();
        screen.repaint();
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        refresh();
        QApplication::processEvents(); // the layout settles
        screen.repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return times;
}

void report(const char* what, const std::vector<double>& times, double limit)
{
    const double median = percentile(times, 0.5);
    std::printf("%-48s median %6.2f ms   p95 %6.2f ms\n", what, median, percentile(times, 0.95));
    std::printf("goal: %s = %.2f ms (goal <= %.0f ms) %s\n", what, median, limit, median <= limit ? "ok" : "short");
}

} // namespace

int main(int argc, char** argv)
{
    const auto home = std::filesystem::temp_directory_path() / "vesk-insights-bench";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VESK_ANIMATIONS", "off", 1);
    unsetenv("VESK_PREVIEW");
    QApplication app(argc, argv);
    auto services = Services::makeLinux();
    AppState model(*services);

    // Full stores: every usage event carries properties; a breadcrumb in ten is a failure with a
    // path to redact.
    model.setUsageConsent(true);
    for (int i = 0; i < 200; ++i)
        model.telemetry().track(i % 9 == 0 ? "import_failed" : "import_completed",
                                i % 9 == 0 ? TelemetryKind::error : TelemetryKind::info,
                                {TelemetryProperty("files", std::to_string(100 + i)), TelemetryProperty("raw", "mixed"),
                                 TelemetryProperty("dest", "external")});
    for (int i = 0; i < 400; ++i)
        model.diagnostics().log(i % 10 == 0 ? "ERR import_failed /home/bench/Pictures/IMG_" + std::to_string(i) + ".CR3"
                                            : "import step " + std::to_string(i) + " copied 120 files");
    model.lastBackupSummary = DiagnosticsReport::LastBackup{2418, 2, 372, true};
    if (model.telemetry().recentEvents().size() != 200 || model.diagnostics().recent().size() != 400) {
        std::fprintf(stderr, "insights bench: the stores did not fill (%zu events, %zu breadcrumbs)\n",
                     model.telemetry().recentEvents().size(), model.diagnostics().recent().size());
        return 1;
    }

    PrivacyTab privacy(model);
    privacy.resize(1190 - 220, 900);
    privacy.show();
    QApplication::processEvents();
    report("privacy log box refresh, 200 events", timeRefreshes([&] { privacy.refresh(); }, privacy, 200), 5);
    privacy.hide();

    DiagnosticsExportPanel panel(model);
    panel.show();
    QApplication::processEvents();
    report("diagnostics panel refresh, 400 breadcrumbs", timeRefreshes([&] { panel.refresh(); }, panel, 200), 5);
    panel.hide();

    std::filesystem::remove_all(home);
    return 0;
}
