/*
 * Builds the Linux service set and tears it down with the dependents first. Construction order
 * matters: the support folder is migrated before the key-value store opens its file there, timers
 * exist before the volume monitor that keeps a reference to them, and the URL opener exists before
 * the reveal that is built on it.
 */
#include "app/services/Services.h"

#include "app/media/QtVideoPlayer.h"
#include "app/services/DBusNotifier.h"
#include "app/services/DesktopUrlOpener.h"
#include "app/services/DialogFolderChooser.h"
#include "app/services/DialogSaveLocationChooser.h"
#include "app/services/FileKeyValueStore.h"
#include "app/services/FileManagerReveal.h"
#include "app/services/LogindPowerInhibitor.h"
#include "app/services/MountInfoVolumeMonitor.h"
#include "app/services/NoAnalyticsClient.h"
#include "app/services/QtTimers.h"
#include "app/services/UDisksEjector.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/store/SupportFolder.h"
#include "core/store/SupportFolderMigration.h"

namespace vesk {

Services::Services() = default;

Services::~Services()
{
    // Users of other services go first.
    reveal.reset();
    // volumeMonitor keeps a reference to timers, which is declared later and so would otherwise be
    // destroyed first.
    volumeMonitor.reset();
}

std::unique_ptr<Services> Services::makeLinux()
{
    // The key-value store lives in the support folder: the legacy folder must have moved first.
    SupportFolderMigration::run(support::applicationSupportRoot());
    // feedbackSink, diagnostics and volumeSources keep their defaults: no sink, the process's
    // shared log and default sources.
    auto s = std::make_unique<Services>();
    s->timers = std::make_unique<QtTimers>();
    s->urlOpener = std::make_unique<DesktopUrlOpener>();
    s->volumeMonitor = std::make_unique<MountInfoVolumeMonitor>(*s->timers);
    s->ejector = std::make_unique<UDisksEjector>();
    // Its log lines go to the process's shared diagnostics log.
    s->powerInhibitor = std::make_unique<LogindPowerInhibitor>(
        QDBusConnection::systemBus(), [](const QString& line) { DiagnosticsLog::shared().log(line.toStdString()); });
    s->notifier = std::make_unique<DBusNotifier>();
    s->keyValueStore = std::make_unique<FileKeyValueStore>(support::folder() / FileKeyValueStore::kFileName);
    s->folderChooser = std::make_unique<DialogFolderChooser>();
    s->saveLocationChooser = std::make_unique<DialogSaveLocationChooser>();
    s->reveal = std::make_unique<FileManagerReveal>(*s->urlOpener);
    s->analyticsClient = std::make_unique<NoAnalyticsClient>();
    s->videoPlayers = std::make_unique<QtVideoPlayerFactory>();
    return s;
}

} // namespace vesk
