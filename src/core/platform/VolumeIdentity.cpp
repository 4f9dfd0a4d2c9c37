#include "core/platform/VolumeIdentity.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

// Kernels since 6.8 give a mount id that is never reused; older headers do not name it.
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

namespace vesk {
namespace {

namespace stdfs = std::filesystem;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The kernel name a device path stands for: "/dev/mapper/luks-1" resolves to "dm-0" where the
// link exists below the dev root; otherwise the path's last component.
std::string kernelNameOf(const stdfs::path& devRoot, const std::string& source) {
    if (source.rfind("/dev/", 0) != 0) return {};
    const stdfs::path inRoot = devRoot / stdfs::path(source).lexically_relative("/dev");
    std::error_code ec;
    const stdfs::path real = stdfs::canonical(inRoot, ec);
    return (ec ? stdfs::path(source) : real).filename().string();
}

struct UuidLink {
    std::string uuid;
    std::string kernelName;     // the link target's last component
    std::optional<dev_t> rdev;  // the device number, when the target is a real block device
};

std::vector<UuidLink> uuidLinks(const stdfs::path& devRoot) {
    std::vector<UuidLink> links;
    std::error_code ec;
    stdfs::directory_iterator it(devRoot / "disk/by-uuid", ec);
    if (ec) return links;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code linkError;
        const stdfs::path target = stdfs::read_symlink(it->path(), linkError);
        if (linkError) continue;
        UuidLink link{it->path().filename().string(), target.filename().string(), std::nullopt};
        struct stat st {};
        if (::stat(it->path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) link.rdev = st.st_rdev;
        links.push_back(std::move(link));
    }
    return links;
}

std::optional<dev_t> deviceNumber(const std::string& majorMinor) {
    unsigned major = 0, minor = 0;
    char tail = 0;
    if (std::sscanf(majorMinor.c_str(), "%u:%u%c", &major, &minor, &tail) != 2) return std::nullopt;
    return makedev(major, minor);
}

} // namespace

namespace {

// One value ("UUID", "TYPE") of the superblock on a block device or an image file; empty when
// none can be read.
std::string probeSuperblock(const std::filesystem::path& device, const char* name) {
    // Only a block device or an image: opening anything else (/dev/fuse, a tty) may do harm or block.
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) return {};
    const blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
    if (!probe) return {};
    std::string value;
    blkid_probe_enable_partitions(probe, 0);
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    const char* text = nullptr;
    std::size_t length = 0;
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, name, &text, &length) == 0 && text)
        value.assign(text, ::strnlen(text, length));
    blkid_free_probe(probe);
    return value;
}

// The mount table's name for a FUSE block driver's mount, whatever file system it drives.
constexpr std::string_view kFuseBlock = "fuseblk";

} // namespace

std::string VolumeIdentity::probeUuid(const std::filesystem::path& device) { return probeSuperblock(device, "UUID"); }

std::string VolumeIdentity::probeType(const std::filesystem::path& device) { return probeSuperblock(device, "TYPE"); }

std::optional<std::uint64_t> VolumeIdentity::uniqueMountId(const std::filesystem::path& mountPoint) {
    struct statx st {};
    if (::statx(AT_FDCWD, mountPoint.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_MNT_ID_UNIQUE, &st) != 0 ||
        !(st.stx_mask & STATX_MNT_ID_UNIQUE))
        return std::nullopt;
    return st.stx_mnt_id;
}

VolumeIdentity VolumeIdentity::read() { return read(Sources{}); }

VolumeIdentity VolumeIdentity::read(const Sources& sources) {
    VolumeIdentity identity;
    identity.mountIdOf_ = sources.mountIdOf ? sources.mountIdOf : uniqueMountId;
    const auto table = mounts::read(sources.procRoot);
    if (!table) return identity;
    const auto links = uuidLinks(sources.devRoot);
    const auto& uuidOnDevice = sources.uuidOnDevice ? sources.uuidOnDevice : probeUuid;
    const auto& typeOnDevice = sources.typeOnDevice ? sources.typeOnDevice : probeType;
    std::map<std::string, std::string> probed; // by source: a device mounted twice is read once
    std::map<std::string, std::string> typed;  // likewise
    for (const auto& mount : *table) {
        std::string uuid;
        const std::string name = kernelNameOf(sources.devRoot, mount.source);
        const auto number = deviceNumber(mount.device);
        for (const auto& link : links) {
            // btrfs and the like report an anonymous device number, so the name is tried too.
            if ((link.rdev && number && *link.rdev == *number) || (!name.empty() && link.kernelName == name)) {
                uuid = link.uuid;
                break;
            }
        }
        // No link names it (no udev): the file system's superblock does.
        if (uuid.empty() && mount.source.rfind("/dev/", 0) == 0) {
            const auto [known, added] = probed.try_emplace(mount.source);
            if (added) known->second = uuidOnDevice(sources.devRoot / stdfs::path(mount.source).lexically_relative("/dev"));
            uuid = known->second;
        }
        std::string type;
        if (mount.fsType == kFuseBlock && mount.source.rfind("/dev/", 0) == 0) {
            const auto [known, added] = typed.try_emplace(mount.source);
            if (added) known->second = typeOnDevice(sources.devRoot / stdfs::path(mount.source).lexically_relative("/dev"));
            type = known->second;
        }
        identity.mounts_.push_back(mount);
        identity.uuids_.push_back(std::move(uuid));
        identity.superblockTypes_.push_back(std::move(type));
    }
    return identity;
}

std::optional<VolumeIdentity::Volume> VolumeIdentity::volumeOf(const std::filesystem::path& folder) const {
    std::error_code ec;
    const stdfs::path path = stdfs::canonical(folder, ec);
    if (ec) return std::nullopt;
    const MountEntry* holder = mounts::holderOf(mounts_, path);
    if (!holder) return std::nullopt;
    const stdfs::path below = path.lexically_relative(holder->mountPoint);
    stdfs::path inVolume = (holder->root / below).lexically_normal().relative_path();
    if (inVolume == ".") inVolume.clear();
    // "a/b/" after normalising a trailing "." keeps a separator: drop it.
    if (!inVolume.empty() && !inVolume.has_filename()) inVolume = inVolume.parent_path();
    const std::size_t at = std::size_t(holder - mounts_.data());
    Volume volume{uuids_[at], holder->mountPoint, inVolume, holder->device, holder->source,
                  std::nullopt, std::nullopt, holder->fsType, superblockTypes_[at]};
    struct stat root {};
    if (::stat(holder->mountPoint.c_str(), &root) == 0) volume.rootInode = root.st_ino;
    if (volume.uuid.empty() && mountIdOf_) volume.uniqueMountId = mountIdOf_(holder->mountPoint);
    return volume;
}

int VolumeIdentity::Volume::timeStepSeconds() const { return driveFacts().timeStepSeconds; }

DriveFacts DriveFacts::ofType(std::string_view fsType, std::string_view superblockType) {
    static constexpr std::string_view kKernelFat[] = {"vfat", "msdos", "exfat"};
    static constexpr std::string_view kFuseFat[] = {"fuse.fusefat", "fuse.exfat", "fuse.fatfs"};
    static constexpr std::string_view kFat[] = {"vfat", "msdos", "exfat"};
    // FAT proper keeps local times; exFAT keeps each time's offset from UTC beside it. The
    // kernel's FAT driver converts them through its own fixed offset (of reads it), a FUSE driver
    // through its daemon's zone.
    static constexpr std::string_view kLocalTimes[] = {"fuse.fusefat", "fuse.fatfs"};
    DriveFacts facts;
    for (const auto type : kKernelFat)
        if (fsType == type) facts = {2, false, true};
    for (const auto type : kFuseFat)
        if (fsType == type) facts = {2, false, false};
    for (const auto type : kLocalTimes)
        if (fsType == type) facts.timesFollowZone = true;
    facts.overlappingReadsMayErr = fsType == "fuse.fusefat";
    if (fsType == kFuseBlock) {
        // Unknown: exFAT, the usual one on a camera card or stick; taking another file system
        // for it only widens a time match by a second and lists its folders on every walk.
        facts = {2, false, false};
        if (superblockType == "vfat" || superblockType == "msdos") facts.timesFollowZone = true;
        if (!superblockType.empty() && std::find(std::begin(kFat), std::end(kFat), superblockType) == std::end(kFat))
            facts = DriveFacts{};
    }
    return facts;
}

DriveFacts DriveFacts::of(const std::filesystem::path& folder, const std::filesystem::path& procRoot,
                          const std::function<std::string(const std::filesystem::path&)>& typeOnDevice,
                          const std::function<int()>& kernelMinutesWest) {
    std::error_code ec;
    const stdfs::path path = stdfs::canonical(folder, ec);
    if (ec) return {};
    const auto table = mounts::read(procRoot);
    if (!table) return {};
    const MountEntry* holder = mounts::holderOf(*table, path);
    if (!holder) return {};
    std::string type;
    if (holder->fsType == kFuseBlock && holder->source.rfind("/dev/", 0) == 0)
        type = typeOnDevice ? typeOnDevice(holder->source) : VolumeIdentity::probeType(holder->source);
    DriveFacts facts = ofType(holder->fsType, type);
    if (holder->fsType == "vfat" || holder->fsType == "msdos")
        facts.fixedZoneMinutes = kernelFatZoneMinutes(holder->superOptions, kernelMinutesWest);
    return facts;
}

std::int32_t DriveFacts::kernelFatZoneMinutes(std::string_view superOptions, const std::function<int()>& kernelMinutesWest) {
    // The driver shows "tz=UTC" or "time_offset=<minutes>" when the mount set one; otherwise it
    // converts through the kernel's zone (sys_tz) at every read.
    std::size_t pos = 0;
    while (pos <= superOptions.size()) {
        const std::size_t end = std::min(superOptions.find(',', pos), superOptions.size());
        const std::string_view option = superOptions.substr(pos, end - pos);
        if (option == "tz=UTC") return 0;
        if (option.rfind("time_offset=", 0) == 0) {
            const std::string_view digits = option.substr(12);
            std::int32_t minutes = 0;
            const auto [at, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), minutes);
            if (ec == std::errc() && at == digits.data() + digits.size()) return minutes;
        }
        pos = end + 1;
    }
    return -(kernelMinutesWest ? kernelMinutesWest() : kernelZoneMinutesWest());
}

int DriveFacts::kernelZoneMinutesWest() {
    // Straight to the kernel: a C library may hand back zeros for the obsolete zone argument.
    struct timezone zone {};
    if (::syscall(SYS_gettimeofday, nullptr, &zone) != 0) return 0;
    return zone.tz_minuteswest;
}

std::string VolumeIdentity::Volume::identity() const {
    std::string text = uuid.empty() ? "device:" + device + " " + source : "uuid:" + lower(uuid) + " device:" + device;
    if (uuid.empty() && uniqueMountId) text += " mount:" + std::to_string(*uniqueMountId);
    if (rootInode) text += " inode:" + std::to_string(*rootInode);
    return text;
}

std::string VolumeIdentity::Volume::driveKey() const {
    return uuid.empty() ? "device:" + device : "uuid:" + lower(uuid);
}

std::vector<VolumeIdentity::Mount> VolumeIdentity::mounts() const {
    std::vector<Mount> out;
    out.reserve(mounts_.size());
    for (std::size_t i = 0; i < mounts_.size(); ++i) out.push_back({mounts_[i], uuids_[i]});
    return out;
}

std::optional<std::filesystem::path> VolumeIdentity::locate(std::string_view uuid,
                                                            const std::filesystem::path& pathInVolume) const {
    if (uuid.empty()) return std::nullopt;
    const std::string wanted = lower(uuid);
    const stdfs::path target = stdfs::path("/") / pathInVolume;
    // Only mounts that are visible: a later mount on the same folder hides the earlier one.
    std::map<stdfs::path, std::size_t> visible;
    for (std::size_t i = 0; i < mounts_.size(); ++i) visible[mounts_[i].mountPoint] = i;
    const MountEntry* best = nullptr;
    for (std::size_t i = 0; i < mounts_.size(); ++i) {
        const MountEntry& m = mounts_[i];
        if (visible[m.mountPoint] != i || uuids_[i].empty() || lower(uuids_[i]) != wanted) continue;
        if (!mounts::isWithin(target, m.root)) continue;
        // The mount that shows the most of the volume wins (its own mount over a bind mount of one
        // of its folders); of equal ones the first.
        if (!best || m.root.native().size() < best->root.native().size()) best = &m;
    }
    if (!best) return std::nullopt;
    const stdfs::path rest = target.lexically_relative(best->root);
    if (rest.empty() || rest == ".") return best->mountPoint;
    return (best->mountPoint / rest).lexically_normal();
}

} // namespace vesk
