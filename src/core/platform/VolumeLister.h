#pragma once
// Which mounted volumes are external drives or cards, with their names and sizes. Read from the
// kernel's mount table, the block devices in sysfs, the udev label links and statvfs.

#include "core/platform/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

struct VolumeLister {
    // One mounted volume.
    struct Volume {
        std::filesystem::path url;   // the mount point
        std::string name;            // the label, else the mount point's last component
        bool isRemovable = false;    // removable media (a USB stick, an SD card)
        std::int64_t capacityBytes = 0;
        std::int64_t availableBytes = 0; // plain available space, f_bavail * f_frsize
    };

    // Where the facts come from; tests point the roots at fixture trees and fake the capacities.
    struct Sources {
        std::filesystem::path procRoot = "/proc"; // reads <procRoot>/self/mountinfo
        std::filesystem::path sysRoot = "/sys";   // <sysRoot>/dev/block/<major:minor>, <sysRoot>/class/block/<name>
        std::filesystem::path devRoot = "/dev";   // <devRoot>/disk/by-label/<label>
        // Capacity of a mounted volume; none when it cannot be read. Empty: fs::volumeCapacity.
        std::function<std::optional<fs::VolumeCapacity>(const std::filesystem::path&)> capacity;
    };

    // The external volumes in mount-table order: volumes on a USB or SD/MMC-card bus, and any
    // removable medium. The system's own volumes ("/", /boot), pseudo and network file systems,
    // hidden mount points and volumes whose capacity cannot be read are left out. Never fails.
    static std::vector<Volume> externalVolumes();
    static std::vector<Volume> externalVolumes(const Sources& sources);

    // Every mount point in the mount table, in its order, system and pseudo ones included. Empty
    // when the table cannot be read.
    static std::vector<std::filesystem::path> mountPoints();
    static std::vector<std::filesystem::path> mountPoints(const Sources& sources);

    // What kind of volume holds a folder (the volume-is-internal and volume-is-local facts).
    struct VolumeKind {
        std::optional<bool> isInternal; // false on a USB or SD/MMC-card bus, on removable media and
                                        // for network file systems
        std::optional<bool> isLocal;    // false for network file systems
    };
    // None when the folder does not exist or the mount table cannot be read.
    static std::optional<VolumeKind> volumeKind(const std::filesystem::path& folder);
    static std::optional<VolumeKind> volumeKind(const std::filesystem::path& folder, const Sources& sources);
};

} // namespace vesk
