#include "app/services/MountInfoVolumeMonitor.h"

#include "core/platform/VolumeIdentity.h"

#include <QSocketNotifier>

#include <algorithm>
#include <iterator>

#include <fcntl.h>

namespace vesk {

MountInfoVolumeMonitor::MountInfoVolumeMonitor(Timers& timers, VolumeLister::Sources sources, QObject* parent)
    : MountInfoVolumeMonitor(timers, sources, VolumeIdentity::Sources{}, parent)
{
}

MountInfoVolumeMonitor::MountInfoVolumeMonitor(Timers& timers, VolumeLister::Sources sources,
                                               VolumeIdentity::Sources identitySources, QObject* parent)
    : VolumeMonitor(parent), timers_(timers), sources_(std::move(sources)), identitySources_(std::move(identitySources))
{
    identitySources_.procRoot = sources_.procRoot;
    identitySources_.devRoot = sources_.devRoot;
    last_ = currentSet();
    const auto table = sources_.procRoot / "self/mountinfo";
    fd_ = fs::UniqueFd(::open(table.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_) return;
    notifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Exception, this);
    // Polling the table clears its flag, so one wake is reported per change (or burst of changes).
    connect(notifier_, &QSocketNotifier::activated, this, [this] { mountTableChanged(); });
}

MountInfoVolumeMonitor::~MountInfoVolumeMonitor()
{
    // The notifier must go before the descriptor it watches.
    delete notifier_;
}

std::vector<VolumeLister::Volume> MountInfoVolumeMonitor::externalVolumes() const
{
    return VolumeLister::externalVolumes(sources_);
}

void MountInfoVolumeMonitor::mountTableChanged()
{
    ++wakes_;
    const unsigned generation = ++generation_;
    timers_.singleShot(kDebounce, this, [this, generation] {
        if (generation == generation_) compare();
    });
}

std::set<MountInfoVolumeMonitor::VolumeKey> MountInfoVolumeMonitor::currentSet() const
{
    std::set<VolumeKey> set;
    const VolumeIdentity volumes = VolumeIdentity::read(identitySources_);
    // An external volume is known by its file system, not by its mount: the kernel gives a card
    // swapped for another in the same reader the same mount id, device and source.
    for (const auto& v : externalVolumes()) {
        const auto volume = volumes.volumeOf(v.url);
        set.emplace(v.url.string(), v.name, volume ? volume->identity() : std::string());
    }
    // Every mount counts too: a library on an internal disk or partition mounted later is no
    // external volume, yet its folder appears with it; and another card at the same folder (on
    // top of the first, or in its place before the debounce ended) is a new mount of its own.
    for (const auto& m : volumes.mounts())
        set.emplace(m.entry.mountPoint.string(), std::string(),
                    m.entry.mountID + ' ' + m.entry.device + ' ' + m.entry.source + ' ' + m.uuid);
    return set;
}

void MountInfoVolumeMonitor::compare()
{
    auto now = currentSet();
    const bool added = !std::includes(last_.begin(), last_.end(), now.begin(), now.end());
    const bool removed = !std::includes(now.begin(), now.end(), last_.begin(), last_.end());
    last_ = std::move(now);
    if (added) Q_EMIT mounted();
    else if (removed) Q_EMIT unmounted();
}

} // namespace vesk
