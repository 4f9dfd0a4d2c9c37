#pragma once
// Which volume holds a folder, named by its file-system UUID and its current mount point, and
// where a volume with a given UUID is mounted now. Read from the kernel's mount table and the
// udev links in /dev/disk/by-uuid. One read is a snapshot: callers keep it and read again after
// a volume change.

#include "core/platform/MountTable.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

class VolumeIdentity {
public:
    // Tests point the roots at fixture trees.
    struct Sources {
        std::filesystem::path procRoot = "/proc"; // reads <procRoot>/self/mountinfo
        std::filesystem::path devRoot = "/dev";   // reads <devRoot>/disk/by-uuid/<uuid>
    };

    struct Volume {
        std::string uuid;                 // empty when the volume has none (tmpfs, network shares)
        std::filesystem::path mountPoint;
    };

    VolumeIdentity() = default; // knows no volume
    // Never fails: an unreadable mount table gives a snapshot that knows no volume.
    static VolumeIdentity read();
    static VolumeIdentity read(const Sources& sources);

    // The volume holding an existing folder (symbolic links resolved); none when the folder does
    // not exist or no mount holds it.
    std::optional<Volume> volumeOf(const std::filesystem::path& folder) const;
    // The mount point of the volume with this UUID (compared case-insensitively); none when it is
    // not mounted. With several mounts of one volume, the first in the table.
    std::optional<std::filesystem::path> mountPointOf(std::string_view uuid) const;

private:
    std::vector<MountEntry> mounts_;
    std::vector<std::string> uuids_; // parallel to mounts_; empty when the volume has none
};

} // namespace vesk
