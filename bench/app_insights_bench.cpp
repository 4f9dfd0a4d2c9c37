// The privacy and diagnostics screens over full stores (offscreen): 200 usage events (the usage
// log's cap) and 400 breadcrumbs (the diagnostics log's cap). One refresh reads the store afresh,
// rebuilds the rows, lets the layout settle and paints what shows them (the Privacy screen's log
// box; the whole diagnostics sheet); the figure is the median of 200 refreshes, each after a new
// event or breadcrumb, so that every refresh shows changed rows.
#include "AppBenchSupport.h"

#include "app/model/AppState.h"
#include "app/screens/insights/DiagnosticsExportPanel.h"
#include "app/screens/insights/PrivacyTab.h"
#include "app/services/Services.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/DiagnosticsReport.h"
#include "core/insights/Telemetry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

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

// Times refresh, the layout pass it causes and the repaint of what shows the rows; before runs,
// untimed, ahead of each refresh.
std::vector<double> timeRefreshes(const std::function<void()>& before, const std::function<void()>& refresh,
                                  QWidget& shown, int runs)
{
    for (int i = 0; i < 10; ++i) { // warm-up: fonts, glyph caches
        refresh();
        QApplication::processEvents();
        shown.repaint();
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        before();
        QElapsedTimer timer;
        timer.start();
        refresh();
        QApplication::processEvents(); // the layout settles
        shown.repaint();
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
    useFreshBenchHome(home);
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    QApplication app(argc, argv);
    {
        // The model and its services end with this block, their threads joined, before the home goes.
        auto services = Services::makeLinux();
        AppState model(*services);

        // Full stores: every usage event carries properties; a breadcrumb in ten is a failure with a
        // path to redact.
        model.insights().setUsageConsent(true);
        for (int i = 0; i < 200; ++i)
            model.telemetry().track(i % 9 == 0 ? "import_failed" : "import_completed",
                                    i % 9 == 0 ? TelemetryKind::error : TelemetryKind::info,
                                    {TelemetryProperty("files", std::to_string(100 + i)), TelemetryProperty("raw", "mixed"),
                                     TelemetryProperty("dest", "external")});
        for (int i = 0; i < 400; ++i)
            model.diagnostics().log(i % 10 == 0 ? "ERR import_failed /home/bench/Pictures/IMG_" + std::to_string(i) + ".CR3"
                                                : "import step " + std::to_string(i) + " copied 120 files");
        model.insights().seedLastBackup(DiagnosticsReport::LastBackup{2418, 2, 372, true});
        if (model.telemetry().recentEvents().size() != 200 || model.diagnostics().recent().size() != 400) {
            std::fprintf(stderr, "insights bench: the stores did not fill (%zu events, %zu breadcrumbs)\n",
                         model.telemetry().recentEvents().size(), model.diagnostics().recent().size());
            return 1;
        }

        PrivacyTab privacy(model);
        privacy.resize(1190 - 220, 900);
        privacy.show();
        QApplication::processEvents();
        QWidget& logBox = *privacy.findChild<QScrollArea*>(QStringLiteral("logBox"))->parentWidget(); // box and border
        // A new event before each refresh: every row shows another event than the time before.
        int next = 0;
        const auto newEvent = [&] {
            model.telemetry().track("feature_used", TelemetryKind::info,
                                    {TelemetryProperty("name", "calendar_opened_" + std::to_string(next++))});
        };
        report("privacy log box refresh, 200 events", timeRefreshes(newEvent, [&] { privacy.refresh(); }, logBox, 200), 5);
        privacy.hide();

        DiagnosticsExportPanel panel(model);
        panel.show();
        QApplication::processEvents();
        const auto newBreadcrumb = [&] { model.diagnostics().log("import step " + std::to_string(next++)); };
        report("diagnostics panel refresh, 400 breadcrumbs", timeRefreshes(newBreadcrumb, [&] { panel.refresh(); }, panel, 200), 5);
        panel.hide();
    }

    removeBenchHome(home);
    return 0;
}
