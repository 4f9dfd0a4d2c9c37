/*
 * Builds a throwaway FAT or exFAT image in a 32 MiB temporary file and mounts it through a FUSE
 * driver by running shell tools via commandOutput. The constructor formats the image and, for
 * exFAT, first attaches it to a loop device; mount then starts the driver on the image or loop
 * device, optionally under another TZ. unplug finds the driver processes before unmounting, then
 * waits for each to exit; plug mounts again. mounted_, image_ and loop_ record what exists, and
 * the destructor undoes each.
 */
#include "support/FuseDrive.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesk::test {

namespace {

// The command's standard output, or none when it fails.
std::optional<std::string> commandOutput(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // A nonzero exit status counts as failure even when output was read.
    if (::pclose(pipe) != 0) return std::nullopt;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

} // namespace

FuseDrive::FuseDrive(const std::filesystem::path& folder, Driver driver, int fatClusterSectors)
    : folder_(folder), driver_(driver) {
    // Without FUSE access mounted_ stays false and nothing is created.
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return;
    char name[] = "/tmp/vesk-fuse-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return;
    // Set before sizing so the destructor unlinks the file even if ftruncate fails.
    image_ = name;
    const bool sized = ::ftruncate(fd, 32 << 20) == 0;
    ::close(fd);
    if (!sized) return;
    const std::string image = "'" + image_.string() + "'", at = "'" + folder_.string() + "'";
    if (driver == Driver::fat) {
        // For example, 4 gives "-s 4 " ahead of the image path.
        const std::string cluster = fatClusterSectors > 0 ? "-s " + std::to_string(fatClusterSectors) + " " : "";
        // Short-circuits: mount runs only when mkfs.fat succeeded.
        mounted_ = commandOutput("mkfs.fat " + cluster + image) && mount();
        return;
    }
    if (!commandOutput("mkfs.exfat " + image)) return;
    // Run as root the exFAT driver wants a block device.
    const auto loop = commandOutput("losetup -f --show " + image);
    if (!loop || loop->empty()) return;
    loop_ = *loop;
    mounted_ = mount();
}

bool FuseDrive::mount(const std::string& zone) {
    const std::string at = "'" + folder_.string() + "'";
    // The TZ prefix applies only to the driver's command, not to this process.
    const std::string env = zone.empty() ? std::string() : "TZ='" + zone + "' ";
    // The FAT driver takes the image file itself.
    if (driver_ == Driver::fat) return commandOutput(env + "fusefat -o rw+ '" + image_.string() + "' " + at).has_value();
    return commandOutput(env + "mount.exfat-fuse '" + loop_ + "' " + at).has_value();
}

bool FuseDrive::unplug() {
    if (!mounted_) return false;
    // The driver's processes: their command line names the image or its loop device.
    const std::string device = driver_ == Driver::fat ? image_.string() : loop_;
    std::vector<int> drivers;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only numeric /proc entries are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Any process whose command line contains the device path as a substring is waited on.
        if (cmdline.find(device) != std::string::npos) drivers.push_back(std::stoi(name));
    }
    // Cleared before unmounting, so a failed unmount still leaves the drive counted as unmounted
    // and the destructor skips umount2.
    mounted_ = false;
    if (::umount2(folder_.c_str(), 0) != 0) return false;
    // The driver writes what it holds before it ends: the image is whole only then.
    for (const int pid : drivers) {
        // A pidfd becomes readable once its process exits.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) continue; // already gone
        pollfd ended{fd, POLLIN, 0};
        const int ready = ::poll(&ended, 1, 30'000);
        ::close(fd);
        // A timeout after 30 seconds or a poll error ends the wait with failure.
        if (ready != 1) return false;
    }
    return true;
}

bool FuseDrive::plug(const std::string& zone) {
    // Refuses while already mounted or when the constructor never made an image.
    if (mounted_ || image_.empty()) return false;
    mounted_ = mount(zone);
    return mounted_;
}

FuseDrive::~FuseDrive() {
    if (mounted_) ::umount2(folder_.c_str(), 0);
    if (!loop_.empty()) (void)commandOutput("losetup -d '" + loop_ + "'");
    if (!image_.empty()) ::unlink(image_.c_str());
}

} // namespace vesk::test
