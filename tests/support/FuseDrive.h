#pragma once
// A FUSE-driven FAT or exFAT drive for tests of both runners.

#include <filesystem>
#include <string>

namespace vesk::test {

// A small FAT or exFAT image made in a temporary file and mounted at folder (which must exist) by
// a FUSE driver, inside a private mount namespace: a case-insensitive drive that gives one file
// another inode number for each spelling of its name, with neither RENAME_NOREPLACE nor hard
// links. Unmounted and released when it goes. mounted() is false where the machine has no FUSE or
// the tools are missing (exfat-fuse and exfatprogs; fusefat and dosfstools).
// fatClusterSectors sets a FAT drive's cluster size in 512-byte sectors (0: mkfs.fat's choice, 2
// KiB here). fusefat damages files when a folder grows past its first cluster (it takes a cluster
// a file holds and writes folder entries into it): the application reads through it and writes
// nothing, and its tests write there only what a user would.
class FuseDrive {
public:
    enum class Driver { exfat, fat };
    explicit FuseDrive(const std::filesystem::path& folder, Driver driver = Driver::exfat, int fatClusterSectors = 0);
    ~FuseDrive();
    FuseDrive(const FuseDrive&) = delete;
    FuseDrive& operator=(const FuseDrive&) = delete;
    bool mounted() const { return mounted_; }
    // The image file the drive is made of, for the FAT tools to check while it is unplugged.
    const std::filesystem::path& image() const { return image_; }
    // Unmounts the drive, waits for its driver to end and mounts its image again, as unplugging
    // and plugging it in does. False (and unmounted) when that fails.
    bool replug() { return unplug() && plug(); }
    // The two halves of a replug: the drive unmounted with everything written to its image, and
    // mounted again. False when that fails.
    // plug's driver may run in another zone than the process (empty: the process's), as a FAT
    // stick plugged in elsewhere is read.
    bool unplug();
    bool plug(const std::string& zone = {});

private:
    bool mount(const std::string& zone = {});

    std::filesystem::path folder_;
    Driver driver_;
    std::filesystem::path image_;
    std::string loop_;
    bool mounted_ = false;
};

} // namespace vesk::test
