#include "core/platform/VolumeIdentity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>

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

VolumeIdentity VolumeIdentity::read() { return read(Sources{}); }

VolumeIdentity VolumeIdentity::read(const Sources& sources) {
    VolumeIdentity identity;
    const auto table = mounts::read(sources.procRoot);
    if (!table) return identity;
    const auto links = uuidLinks(sources.devRoot);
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
        identity.mounts_.push_back(mount);
        identity.uuids_.push_back(std::move(uuid));
    }
    return identity;
}

std::optional<VolumeIdentity::Volume> VolumeIdentity::volumeOf(const std::filesystem::path& folder) const {
    std::error_code ec;
    const stdfs::path path = stdfs::canonical(folder, ec);
    if (ec) return std::nullopt;
    const MountEntry* holder = mounts::holderOf(mounts_, path);
    if (!holder) return std::nullopt;
    return Volume{uuids_[std::size_t(holder - mounts_.data())], holder->mountPoint};
}

std::optional<std::filesystem::path> VolumeIdentity::mountPointOf(std::string_view uuid) const {
    if (uuid.empty()) return std::nullopt;
    const std::string wanted = lower(uuid);
    // Only mounts that are visible: a later mount on the same folder hides the earlier one.
    std::map<stdfs::path, std::size_t> visible;
    for (std::size_t i = 0; i < mounts_.size(); ++i) visible[mounts_[i].mountPoint] = i;
    for (std::size_t i = 0; i < mounts_.size(); ++i)
        if (visible[mounts_[i].mountPoint] == i && !uuids_[i].empty() && lower(uuids_[i]) == wanted)
            return mounts_[i].mountPoint;
    return std::nullopt;
}

} // namespace vesk
