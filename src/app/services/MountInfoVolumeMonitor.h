#pragma once
// Watches the kernel's mount table: the kernel flags /proc/self/mountinfo with POLLPRI after every
// mount change. A wake is debounced for 250 ms, then the external volumes and every mount point
// are listed again and compared with the last list: anything added is a mount, only removed ones
// are an unmount, and no difference (a remount, options changed) says nothing. Internal disks
// count: a library may live on a partition mounted while the app runs. Each mount is known by its
// mount point, its mount (the kernel's mount id, device and source) and its file system's UUID,
// and an external volume by its identity (VolumeIdentity), so a card mounted over another at the
// same folder, or swapped for another within the debounce, is a mount too: the kernel reuses mount
// ids, and one reader gives every card the same device.

#include "app/services/Timers.h"
#include "app/services/VolumeMonitor.h"

#include "core/platform/FileSystem.h"
#include "core/platform/VolumeIdentity.h"

#include <chrono>
#include <set>
#include <string>
#include <tuple>

class QSocketNotifier;

namespace vesk {

class MountInfoVolumeMonitor final : public VolumeMonitor {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{250};

    explicit MountInfoVolumeMonitor(Timers& timers, VolumeLister::Sources sources = {}, QObject* parent = nullptr);
    // With the volumes' identities read through these sources (tests fake the devices' UUIDs and
    // the kernel's mount ids); their roots are the lister's.
    MountInfoVolumeMonitor(Timers& timers, VolumeLister::Sources sources, VolumeIdentity::Sources identitySources,
                           QObject* parent = nullptr);
    ~MountInfoVolumeMonitor() override;

    std::vector<VolumeLister::Volume> externalVolumes() const override;

    // What the notifier does on a wake; public so fixture trees (which never wake) can drive it.
    void mountTableChanged();
    // How many wakes the mount table gave; for diagnostics and tests.
    int wakeCount() const { return wakes_; }
    // False when the mount table could not be opened (nothing is ever reported then).
    bool isWatching() const { return notifier_ != nullptr; }

private:
    using VolumeKey = std::tuple<std::string, std::string, std::string>; // mount point, name, identity
    std::set<VolumeKey> currentSet() const;
    void compare();

    Timers& timers_;
    VolumeLister::Sources sources_;
    VolumeIdentity::Sources identitySources_;
    fs::UniqueFd fd_;
    QSocketNotifier* notifier_ = nullptr;
    std::set<VolumeKey> last_;
    unsigned generation_ = 0;
    int wakes_ = 0;
};

} // namespace vesk
