#pragma once
// Which volume holds a folder, named by its file-system UUID, and where a folder of a volume is
// now. Read from the kernel's mount table and the udev links in /dev/disk/by-uuid; where no link
// names a mounted device's UUID (no udev: containers, minimal systems), from the file system's
// superblock on the device itself. A folder's place
// in its volume is its path from the file system's root, so btrfs subvolumes and bind mounts (which
// mount a folder of the file system, not its root) are found again too. One read is a snapshot:
// callers keep it and read again after a volume change.

#include "core/platform/MountTable.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// What the index and the backup count rely on a file system to keep. Remembered with each
// library, so they still hold while its drive is unplugged.
struct DriveFacts {
    // The step, in seconds, in which modification times are kept: 2 on FAT and exFAT, else 1.
    int timeStepSeconds = 1;
    // A file keeps its inode number across mounts (FAT and exFAT number files afresh at each mount).
    bool stableInodes = true;
    // Adding, removing or renaming an entry moves its folder's modification time (FUSE FAT and
    // exFAT drivers leave it where it was).
    bool keepsFolderTimes = true;
    // Times are kept as local wall-clock times that a FUSE driver (fusefat) converts through its
    // daemon's zone, fixed when the daemon started and not known here: after the application's
    // zone changes, a walk tells from the files whether the drive's times moved. exFAT keeps its
    // offset from UTC with each time and reads the same everywhere.
    bool timesFollowZone = false;
    // Times are kept as local wall-clock times that the kernel's FAT driver converts through one
    // offset, in minutes east of UTC: the mount's time_offset= or tz=UTC, else the kernel's time
    // zone (UTC unless the hardware clock keeps local time). The application's zone has no part in
    // it. Read from the mount when a walk starts (of); none from ofType.
    std::optional<std::int32_t> fixedZoneMinutes = std::nullopt;
    // The driver may hand wrong bytes (zeros, another file's) to a read that overlaps another
    // read of the same file (fusefat, which serves requests on several threads at once): a copy
    // from such a drive reads its source a second time (VerifiedCopy::readSourceAgain).
    bool overlappingReadsMayErr = false;

    // The drive keeps local wall-clock times, through either kind of driver.
    bool keepsLocalTimes() const { return timesFollowZone || fixedZoneMinutes.has_value(); }

    friend bool operator==(const DriveFacts&, const DriveFacts&) = default;

    // The facts of a file-system type as the mount table names it ("vfat", "fuse.fusefat"). A
    // FUSE block mount ("fuseblk") may drive any file system: the type its device's superblock
    // names ("ntfs", "exfat") tells; where none was read it is taken for exFAT, the usual one.
    static DriveFacts ofType(std::string_view fsType, std::string_view superblockType = {});
    // The facts of the file system holding an existing folder, from <procRoot>/self/mountinfo
    // read now, and for a FUSE block mount the superblock of its device (typeOnDevice, given the
    // mount's source; empty: VolumeIdentity::probeType); the defaults when no mount holds it or
    // the table cannot be read.
    // For the kernel's FAT driver the offset comes from the mount's options, else from
    // kernelMinutesWest (empty: the kernel's own, kernelZoneMinutesWest).
    static DriveFacts of(const std::filesystem::path& folder, const std::filesystem::path& procRoot = "/proc",
                         const std::function<std::string(const std::filesystem::path&)>& typeOnDevice = {},
                         const std::function<int()>& kernelMinutesWest = {});
    // The kernel FAT driver's offset (minutes east of UTC) for a mount's file-system options.
    static std::int32_t kernelFatZoneMinutes(std::string_view superOptions, const std::function<int()>& kernelMinutesWest = {});
    // The kernel's time zone, minutes west of UTC, as its FAT driver reads it (not the process's TZ).
    static int kernelZoneMinutesWest();
};

class VolumeIdentity {
public:
    // Tests point the roots at fixture trees.
    struct Sources {
        std::filesystem::path procRoot = "/proc"; // reads <procRoot>/self/mountinfo
        std::filesystem::path devRoot = "/dev";   // reads <devRoot>/disk/by-uuid/<uuid>, probes <devRoot>/<device>
        // The UUID or serial of the file system on a device (its path below devRoot); empty when
        // none can be read. Empty: probeUuid.
        std::function<std::string(const std::filesystem::path&)> uuidOnDevice = {};
        // The kernel's unique id of the mount at a mount point; none where the kernel has none.
        // Empty: uniqueMountId.
        std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> mountIdOf = {};
        // The file-system type a device's superblock names ("ntfs", "vfat"), read for FUSE block
        // mounts only; empty when none can be read. Empty: probeType.
        std::function<std::string(const std::filesystem::path&)> typeOnDevice = {};
    };

    // The UUID (or FAT/exFAT serial, NTFS serial) in the superblock of the file system on a block
    // device or an image file, as udev's links name it; empty when the device cannot be read or
    // holds no file system with one. Blocks for the reads of a few sectors.
    static std::string probeUuid(const std::filesystem::path& device);
    // The type of the file system in that superblock as libblkid names it ("vfat", "exfat",
    // "ntfs"); empty when none can be read. Blocks likewise.
    static std::string probeType(const std::filesystem::path& device);
    // The kernel's unique, never reused id of the mount at mountPoint (statx, Linux 6.8 and
    // later); none where the kernel does not give one.
    static std::optional<std::uint64_t> uniqueMountId(const std::filesystem::path& mountPoint);

    struct Volume {
        std::string uuid;                  // empty when the volume has none (tmpfs, network shares)
        std::filesystem::path mountPoint;  // where the mount that holds the folder is
        std::filesystem::path pathInVolume; // the folder's path from the file system's root, relative
                                            // ("" for the root itself)
        std::string device;                // the mount's device number, "major:minor"
        std::string source;                // the mount's source, e.g. "/dev/sdb1"
        std::optional<std::uint64_t> rootInode; // of the folder at the mount point; none when unreadable
        // The kernel's unique mount id, read for a volume without a UUID only; none where the
        // kernel has none.
        std::optional<std::uint64_t> uniqueMountId = {};
        std::string fsType;                // the mount's file-system type, e.g. "vfat", "fuse.fusefat"
        std::string superblockType;        // of a FUSE block mount's device, e.g. "ntfs"; else empty

        // The step, in seconds, in which the file system keeps modification times: 2 on FAT and
        // exFAT (also through FUSE drivers), else 1.
        int timeStepSeconds() const;
        DriveFacts driveFacts() const { return DriveFacts::ofType(fsType, superblockType); }

        // What tells this volume from another mounted in its place: the file system's UUID (cards
        // of one make in one reader share the device, the source, the label and often the mount
        // id), with the device and the root folder's inode; without a UUID the device and source
        // with the kernel's unique mount id (a mount id the kernel reuses says nothing).
        std::string identity() const;
        // The drive itself, the same through every mount of its file system (a second mount point,
        // a bind mount): the UUID, else the device number.
        std::string driveKey() const;
    };

    // One line of the mount table with the UUID of the volume it mounts (empty when none).
    struct Mount {
        MountEntry entry;
        std::string uuid;
    };

    VolumeIdentity() = default; // knows no volume
    static VolumeIdentity read();
    // Never fails: an unreadable mount table gives a snapshot that knows no volume.
    static VolumeIdentity read(const Sources& sources);

    // The volume holding an existing folder (symbolic links resolved); none when the folder does
    // not exist or no mount holds it.
    std::optional<Volume> volumeOf(const std::filesystem::path& folder) const;
    // Where the folder at pathInVolume of the volume with this UUID (compared case-insensitively)
    // is reachable now, through the visible mount that shows the most of the volume; none when no
    // mount of that volume shows it.
    std::optional<std::filesystem::path> locate(std::string_view uuid, const std::filesystem::path& pathInVolume) const;
    // The mount point of the volume's root folder; none when it is not mounted.
    std::optional<std::filesystem::path> mountPointOf(std::string_view uuid) const { return locate(uuid, {}); }
    // Every mount in the table's order.
    std::vector<Mount> mounts() const;

private:
    std::vector<MountEntry> mounts_;
    std::vector<std::string> uuids_; // parallel to mounts_; empty when the volume has none
    std::vector<std::string> superblockTypes_; // parallel to mounts_; read for FUSE block mounts
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> mountIdOf_;
};

} // namespace vesk
