#pragma once
// The kernel's mount table (/proc/self/mountinfo), parsed once for every unit that needs to know
// which volume holds a folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

struct MountEntry {
    std::string mountID;               // unique while mounted; a new mount gets a new one
    std::string device;                // "major:minor"
    std::filesystem::path root;        // the folder of the file system mounted here ("/" for all of it; a btrfs subvolume, a bind mount's source)
    std::filesystem::path mountPoint;  // escapes decoded
    std::string fsType;
    std::string source;                // escapes decoded, e.g. "/dev/sdb1"
    std::string superOptions;          // the file system's own options, e.g. "rw,fmask=0022,tz=UTC"
};

namespace mounts {

// Parses mountinfo text: "id parent major:minor root mountpoint options [optional...] - fstype
// source superoptions". Malformed lines are skipped.
std::vector<MountEntry> parse(std::string_view text);

// Reads <procRoot>/self/mountinfo. A missing table is empty; none when it cannot be read.
std::optional<std::vector<MountEntry>> read(const std::filesystem::path& procRoot);

// The folder is the mount point or lies below it (compared by path components).
bool isWithin(const std::filesystem::path& folder, const std::filesystem::path& mountPoint);

// The entry whose mount point holds the folder: the deepest, and of equal ones the last mounted
// (a later mount on the same folder hides the earlier). Nullptr when none does.
const MountEntry* holderOf(const std::vector<MountEntry>& table, const std::filesystem::path& folder);

} // namespace mounts
} // namespace vesk
