#pragma once
// The platform services of one application run, made once at start-up and owned here: the
// Linux set for the real application, fakes in tests. The model reaches every platform call
// through these.
#include "app/media/VideoPlayer.h"
#include "app/services/AnalyticsClient.h"
#include "app/services/Ejector.h"
#include "app/services/FolderChooser.h"
#include "app/services/KeyValueStore.h"
#include "app/services/Notifier.h"
#include "app/services/PowerInhibitor.h"
#include "app/services/Reveal.h"
#include "app/services/SaveLocationChooser.h"
#include "app/services/Timers.h"
#include "app/services/UrlOpener.h"
#include "app/services/VolumeMonitor.h"
#include "core/base/Date.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/platform/VolumeIdentity.h"

#include <memory>

namespace vesk {

class DiagnosticsLog;
class FeedbackSink;

class Services {
public:
    Services();
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // The Linux services of a real run.
    static std::unique_ptr<Services> makeLinux();

    std::unique_ptr<VolumeMonitor> volumeMonitor;
    std::unique_ptr<Ejector> ejector;
    std::unique_ptr<PowerInhibitor> powerInhibitor;
    // Shared so a job's end that comes after these services are gone can tell and skip its notice.
    std::shared_ptr<Notifier> notifier;
    std::unique_ptr<KeyValueStore> keyValueStore;
    std::unique_ptr<FolderChooser> folderChooser;
    std::unique_ptr<SaveLocationChooser> saveLocationChooser;
    std::unique_ptr<UrlOpener> urlOpener;
    std::unique_ptr<Reveal> reveal;
    std::unique_ptr<Timers> timers;
    std::unique_ptr<AnalyticsClient> analyticsClient;
    // Where queued feedback is delivered; none: the placeholder that keeps every message queued.
    std::shared_ptr<FeedbackSink> feedbackSink;
    // A new player for every clip the viewer shows.
    std::unique_ptr<VideoPlayerFactory> videoPlayers;
    // The running system as diagnostics texts describe it.
    const DeviceEnvironment* environment = &DeviceEnvironment::system();
    // "Now" for every store and workflow.
    const Clock* clock = &SystemClock::shared();
    // The diagnostics log the models write; none: the process's shared log.
    DiagnosticsLog* diagnostics = nullptr;
    // Where the mount table and the volume UUIDs are read (fixture trees in tests).
    VolumeIdentity::Sources volumeSources;
};

} // namespace vesk
