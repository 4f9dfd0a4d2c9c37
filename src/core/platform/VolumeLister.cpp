#include "core/platform/VolumeLister.h"

#include "core/base/AtomicFile.h"
#include "core/platform/MountTable.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <system_error>

namespace vesk {
namespace {

namespace stdfs = std::filesystem;

// File systems that hold no user volume.
constexpr std::string_view kPseudoFileSystems[] = {
    "proc",       "sysfs",     "tmpfs",       "devtmpfs",        "devpts",     "overlay",  "cgroup",
    "cgroup2",    "securityfs", "debugfs",    "tracefs",         "pstore",     "bpf",      "mqueue",
    "hugetlbfs",  "configfs",  "fusectl",     "autofs",          "binfmt_misc", "efivarfs", "ramfs",
    "nsfs",       "rpc_pipefs", "selinuxfs",  "fuse.portal",     "fuse.gvfsd-fuse", "fuse.lxcfs", "squashfs",
};

// Network file systems are not local volumes, whatever sits behind them.
constexpr std::string_view kNetworkFileSystems[] = {
    "nfs",       "nfs4",       "cifs",  "smb3",        "smbfs",     "9p",    "afs",         "ceph",
    "glusterfs", "fuse.sshfs", "sshfs", "fuse.rclone", "fuse.s3fs", "davfs", "fuse.davfs2",
};

using Mount = MountEntry;

template <std::size_t N>
bool contains(const std::string_view (&list)[N], std::string_view value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// udev writes unsafe label characters as "\xHH".
std::string decodeHexEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int hi = hexDigit(text[i + 2]), lo = hexDigit(text[i + 3]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool isSystemMountPoint(const stdfs::path& mountPoint) {
    if (mountPoint == "/") return true;
    auto it = mountPoint.begin();
    return it != mountPoint.end() && *it == "/" && ++it != mountPoint.end() && *it == "boot";
}

bool isHiddenMountPoint(const stdfs::path& mountPoint) {
    for (const auto& part : mountPoint)
        if (fs::isHiddenName(part.native())) return true;
    return false;
}

std::string readTrimmed(const stdfs::path& file) {
    try {
        std::string text = files::readWhole(file, 4096).value_or("");
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

struct BlockDevice {
    std::string kernelName; // "sdb1": the name the label links point at
    bool isRemovable = false;
    bool isEjectable = false;
};

// Resolves a sysfs link to its device folder, as a path relative to the sysfs root.
std::optional<stdfs::path> resolveInSys(const stdfs::path& sysRoot, const stdfs::path& link) {
    std::error_code ec;
    const stdfs::path real = stdfs::canonical(link, ec);
    if (ec) return std::nullopt;
    const stdfs::path root = stdfs::canonical(sysRoot, ec);
    if (ec) return std::nullopt;
    return real.lexically_relative(root);
}

std::optional<BlockDevice> blockDevice(const stdfs::path& sysRoot, const Mount& mount) {
    std::error_code ec;
    std::optional<stdfs::path> device;
    if (stdfs::exists(sysRoot / "dev/block" / mount.device, ec))
        device = resolveInSys(sysRoot, sysRoot / "dev/block" / mount.device);
    // File systems with anonymous device numbers (btrfs) still name their device as the source.
    if (!device && mount.source.rfind("/dev/", 0) == 0)
        device = resolveInSys(sysRoot, sysRoot / "class/block" / stdfs::path(mount.source).filename());
    if (!device || device->empty()) return std::nullopt;

    BlockDevice result;
    result.kernelName = device->filename().string();
    // A mapped device (an unlocked encrypted drive) sits on the bus of the device below it.
    for (int depth = 0; depth < 4; ++depth) {
        const stdfs::path slaves = sysRoot / *device / "slaves";
        if (!stdfs::is_directory(slaves, ec)) break;
        stdfs::directory_iterator it(slaves, ec);
        if (ec || it == stdfs::directory_iterator()) break;
        auto below = resolveInSys(sysRoot, it->path());
        if (!below) break;
        device = below;
    }

    bool usb = false, mmc = false;
    for (const auto& part : *device) {
        const std::string& name = part.native();
        if (name.rfind("usb", 0) == 0) usb = true;
        if (name.rfind("mmc", 0) == 0) mmc = true;
    }
    const stdfs::path disk = stdfs::exists(sysRoot / *device / "partition", ec) ? device->parent_path() : *device;
    // Built-in eMMC storage is on the MMC bus too, but it is no card.
    const bool card = mmc && readTrimmed(sysRoot / disk / "device/type") != "MMC";
    result.isRemovable = readTrimmed(sysRoot / disk / "removable") == "1" || card;
    result.isEjectable = usb || card;
    return result;
}

std::optional<std::string> label(const stdfs::path& devRoot, const std::string& kernelName) {
    std::error_code ec;
    stdfs::directory_iterator it(devRoot / "disk/by-label", ec);
    if (ec) return std::nullopt;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const stdfs::path target = stdfs::read_symlink(it->path(), ec);
        if (ec) {
            ec.clear();
            continue;
        }
        if (target.filename() == kernelName) return decodeHexEscapes(it->path().filename().native());
    }
    return std::nullopt;
}

// None when the mount table cannot be read; a missing table is empty.
std::optional<std::vector<Mount>> readMounts(const VolumeLister::Sources& sources) {
    return mounts::read(sources.procRoot);
}

} // namespace

std::vector<std::filesystem::path> VolumeLister::mountPoints() { return mountPoints(Sources{}); }

std::vector<std::filesystem::path> VolumeLister::mountPoints(const Sources& sources) {
    std::vector<std::filesystem::path> points;
    for (const Mount& m : readMounts(sources).value_or(std::vector<Mount>{})) points.push_back(m.mountPoint);
    return points;
}

std::optional<VolumeLister::VolumeKind> VolumeLister::volumeKind(const std::filesystem::path& folder) {
    return volumeKind(folder, Sources{});
}

std::optional<VolumeLister::VolumeKind> VolumeLister::volumeKind(const std::filesystem::path& folder,
                                                                 const Sources& sources) {
    std::error_code ec;
    const stdfs::path path = stdfs::canonical(folder, ec);
    if (ec) return std::nullopt;
    const auto table = readMounts(sources);
    if (!table) return std::nullopt;
    // The deepest mount point above the folder; a later mount on the same folder hides the earlier.
    const Mount* holder = mounts::holderOf(*table, path);
    if (!holder) return std::nullopt;
    if (contains(kNetworkFileSystems, holder->fsType)) return VolumeKind{false, false};
    std::optional<BlockDevice> device;
    try {
        device = blockDevice(sources.sysRoot, *holder);
    } catch (const std::exception&) {
        // Without device facts the volume counts as the machine's own.
    }
    const bool external = device && (device->isRemovable || device->isEjectable);
    return VolumeKind{!external, true};
}

std::vector<VolumeLister::Volume> VolumeLister::externalVolumes() { return externalVolumes(Sources{}); }

std::vector<VolumeLister::Volume> VolumeLister::externalVolumes(const Sources& sources) {
    auto read = readMounts(sources);
    if (!read) return {};
    const std::vector<Mount> table = std::move(*read);
    const auto capacityOf = sources.capacity ? sources.capacity : fs::volumeCapacity;

    // The devices of the system's own file systems are never listed, under whatever mount point.
    std::set<std::string> listedDevices;
    for (const auto& m : table)
        if (isSystemMountPoint(m.mountPoint)) listedDevices.insert(m.device);

    // A later mount on the same folder hides the earlier ones.
    std::map<stdfs::path, std::size_t> visibleMount;
    for (std::size_t i = 0; i < table.size(); ++i) visibleMount[table[i].mountPoint] = i;

    std::vector<Volume> volumes;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Mount& m = table[i];
        if (visibleMount[m.mountPoint] != i || contains(kPseudoFileSystems, m.fsType) || contains(kNetworkFileSystems, m.fsType) ||
            isSystemMountPoint(m.mountPoint) || isHiddenMountPoint(m.mountPoint) || listedDevices.count(m.device))
            continue;
        try {
            const auto device = blockDevice(sources.sysRoot, m);
            if (!device || !(device->isRemovable || device->isEjectable)) continue;
            const auto capacity = capacityOf(m.mountPoint);
            if (!capacity) continue;
            Volume v;
            v.url = m.mountPoint;
            v.name = label(sources.devRoot, device->kernelName).value_or(m.mountPoint.filename().string());
            v.isRemovable = device->isRemovable;
            v.capacityBytes = capacity->totalBytes;
            v.availableBytes = capacity->availableBytes;
            volumes.push_back(std::move(v));
            listedDevices.insert(m.device); // a second mount of the same volume is not a second volume
        } catch (const std::exception&) {
            // A volume whose facts cannot be read is left out.
        }
    }
    return volumes;
}

} // namespace vesk
