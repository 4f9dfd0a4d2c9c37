#pragma once
// Which kind of volume holds a folder: internal or not, local or network. Read from
// /proc/self/mountinfo and /sys/class/block; the roots are injectable so tests use fixture trees.

#include <filesystem>
#include <optional>

namespace vesk::volumes {

struct VolumeFacts {
    std::optional<bool> isInternal; // false for removable, USB and memory-card devices and
                                    // for mounts under /media, /run/media and /mnt
    std::optional<bool> isLocal;    // false for network file systems (nfs, cifs, sshfs, 9p …)
};

struct SystemRoots {
    std::filesystem::path proc = "/proc";
    std::filesystem::path sys = "/sys";
};

// The facts of the volume that holds folder; none when the folder does not exist or the mount
// table cannot be read.
std::optional<VolumeFacts> factsOf(const std::filesystem::path& folder, const SystemRoots& roots = {});

} // namespace vesk::volumes
