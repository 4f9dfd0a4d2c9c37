#pragma once
// Builds application models over fake services in the test's fresh home, and small helpers to
// wait for what the model posts back to the GUI thread.
#include "app/model/AppState.h"
#include "app/screens/backup/BackupTexts.h"
#include "app/screens/import/ImportTexts.h"
#include "app/screens/organize/OrganizeTexts.h"
#include "app/screens/settings/TemplateChangeTexts.h"
#include "app/screens/shared/SharedTexts.h"
#include "app/services/Services.h"
#include "fakes/FakeAnalyticsClient.h"
#include "fakes/FakeEjector.h"
#include "fakes/FakeFolderChooser.h"
#include "fakes/FakeKeyValueStore.h"
#include "fakes/FakeNotifier.h"
#include "fakes/FakePowerInhibitor.h"
#include "fakes/FakeReveal.h"
#include "fakes/FakeSaveLocationChooser.h"
#include "fakes/FakeTimers.h"
#include "fakes/FakeUrlOpener.h"
#include "fakes/FakeVideoPlayer.h"
#include "fakes/FakeVolumeMonitor.h"
#include "core/engine/PauseController.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/store/AppConfig.h"
#include "core/store/SupportFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace vesk::test {

// The card import's error as the import screens word it; none without one.
inline std::optional<std::string> importErrorText(const CardImport& cards)
{
    if (!cards.error()) return std::nullopt;
    return ImportTexts::errorText(*cards.error()).toStdString();
}

struct FakeServices {
    // The test's own diagnostics log, read when the first model is made, as the process's shared
    // one is (which would carry lines from test to test).
    std::unique_ptr<DiagnosticsLog> diagnostics;
    std::unique_ptr<Services> services = std::make_unique<Services>();
    FakeVolumeMonitor* volumeMonitor = nullptr;
    FakeTimers* timers = nullptr;
    FakeKeyValueStore* keyValueStore = nullptr;
    FakeFolderChooser* folderChooser = nullptr;
    FakeSaveLocationChooser* saveLocationChooser = nullptr;
    FakeUrlOpener* urlOpener = nullptr;
    FakeAnalyticsClient* analyticsClient = nullptr;
    FakeNotifier* notifier = nullptr;
    FakeVideoPlayerFactory* videoPlayers = nullptr;

    FakeServices()
    {
        services->volumeMonitor = own(volumeMonitor);
        services->timers = own(timers);
        services->keyValueStore = own(keyValueStore);
        services->folderChooser = own(folderChooser);
        services->saveLocationChooser = own(saveLocationChooser);
        services->urlOpener = own(urlOpener);
        services->analyticsClient = own(analyticsClient);
        services->notifier = own(notifier);
        services->videoPlayers = own(videoPlayers);
        services->ejector = std::make_unique<FakeEjector>();
        services->powerInhibitor = std::make_unique<FakePowerInhibitor>();
        services->reveal = std::make_unique<FakeReveal>();
        // No volume is known unless a test writes a mount table here.
        services->volumeSources.procRoot = "/nonexistent/vesk-proc";
        services->volumeSources.devRoot = "/nonexistent/vesk-dev";
        // The backup's source and targets are remembered across launches: a test starts without
        // the choice an earlier test of this process left.
        QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vesk"), QStringLiteral("Vesk"));
        defaults.remove(QStringLiteral("vesk.backupSource"));
        defaults.remove(QStringLiteral("vesk.backupTargets"));
        defaults.remove(QStringLiteral("vesk.backupTargetsBySource"));
    }

    template <class T>
    static std::unique_ptr<T> own(T*& raw)
    {
        auto p = std::make_unique<T>();
        raw = p.get();
        return p;
    }

    std::unique_ptr<AppState> makeModel()
    {
        if (!diagnostics) {
            diagnostics = std::make_unique<DiagnosticsLog>(DiagnosticsLog::defaultURL());
            services->diagnostics = diagnostics.get();
        }
        return std::make_unique<AppState>(*services);
    }

    // Ejects a card mounted at `folder` that the system refuses to let go (both tries answer
    // "device busy"): the card import's error then reads "Eject failed: device busy".
    void failEject(AppState& model, const std::filesystem::path& folder,
                   const QString& failure = QStringLiteral("device busy"))
    {
        CardImport::DetectedSource card;
        card.volume.name = "EOS_DIGITAL";
        card.volume.url = folder;
        static_cast<FakeEjector&>(*services->ejector).answers = {failure, failure};
        model.cardImport().eject(card);
        timers->advance(std::chrono::milliseconds(400));
        timers->advance(std::chrono::milliseconds(1000));
    }

    // Makes saving the configuration fail (a folder stands where its file goes) and saves: the
    // registry's error then reads "Could not save config: …".
    static void failConfigSave(AppState& model)
    {
        const std::filesystem::path file = AppConfig::defaultURL();
        std::filesystem::remove(file);
        std::filesystem::create_directories(file / "blocked");
        model.registry().saveConfig();
    }
};

// Processes GUI events until done() holds; false after the generous bound.
inline bool waitUntil(const std::function<bool()>& done, int boundMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Asks for a layout and waits until the libraries not indexed yet have been looked through, so the
// change is pending or applied.
inline void requestLayout(AppState& model, const PathTemplate& pathTemplate)
{
    model.layoutChange().request(pathTemplate);
    EXPECT_TRUE(waitUntil([&] { return !model.layoutChange().checking(); }));
}

// Asks for the calendar's day window around the date and waits for its reads.
inline bool loadDays(AppState& model, Date around)
{
    model.calendar().loadDayWindow(around);
    return waitUntil([&] { return !model.calendar().dayWindowLoading(); });
}

inline std::filesystem::path supportFolder() { return support::folder(); }

// Whether the diagnostics log holds a line that begins with prefix.
inline bool loggedLine(const AppState& model, const std::string& prefix)
{
    for (const auto& entry : model.diagnostics().recent())
        if (entry.text.starts_with(prefix)) return true;
    return false;
}

inline void writeFile(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder below the test's temporary folder.
inline std::filesystem::path makeFolder(const std::string& name)
{
    auto p = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(p);
    return p;
}

// A model's error as its screen's error line says it; none without one.
template <class Error>
std::optional<std::string> shown(const std::optional<Error>& error)
{
    if (!error) return std::nullopt;
    if constexpr (std::is_same_v<Error, MirrorProblem>) return BackupTexts::problem(*error).toStdString();
    else if constexpr (std::is_same_v<Error, ReorganizeProblem>) return OrganizeTexts::problem(*error).toStdString();
    else if constexpr (std::is_same_v<Error, RelayoutRefusal>) return TemplateChangeTexts::refusal(*error).toStdString();
    else return SharedTexts::saveError(*error).toStdString();
}

} // namespace vesk::test
