// External volume listing over fixture trees of the mount table, sysfs and the label links.
#include "core/platform/VolumeLister.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace vesk;
namespace stdfs = std::filesystem;

namespace {

// The five host paths stand in for sysfs device directories under the fake /sys. The host path is
// part of what the lister judges. In the first test, sda on kSataHost and sdc on kUsbHost both
// have removable "0", yet only sdc's mount is expected in the list.
constexpr const char* kUsbHost = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block";
constexpr const char* kSataHost = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block";
constexpr const char* kNvmeHost = "devices/pci0000:00/0000:00:1d.0/0000:03:00.0/nvme/nvme0";
// The SD reader and the eMMC host both carry an MMC type on the disk. The first test expects the
// "SD" card at /media/anna/EOS_DIGITAL to be listed and the "MMC" partition at /data to be left
// out.
constexpr const char* kSdHost = "devices/pci0000:00/0000:00:1c.0/0000:02:00.0/mmc_host/mmc0/mmc0:aaaa/block";
constexpr const char* kEmmcHost = "devices/platform/fe330000.mmc/mmc_host/mmc1/mmc1:0001/block";

// A fake /proc, /sys and /dev, built by the test.
class VolumeFixture : public ::testing::Test {
protected:
    // Each test gets its own temporary tree, so the fake proc, sys and dev roots never leak
    // between tests.
    test::TempDir dir;
    // Keys are mount points after unescaping. The mount table's "NIKON\040D850" is looked up as
    // "/media/anna/NIKON D850".
    std::map<std::string, fs::VolumeCapacity> capacities; // by mount point; missing: statvfs fails

    VolumeLister::Sources sources() const {
        VolumeLister::Sources s;
        s.procRoot = dir.path() / "proc";
        s.sysRoot = dir.path() / "sys";
        s.devRoot = dir.path() / "dev";
        // The lambda reads the map at each call, not when sources() runs. It captures this, so the
        // returned Sources must not outlive the fixture.
        s.capacity = [this](const stdfs::path& mountPoint) -> std::optional<fs::VolumeCapacity> {
            const auto it = capacities.find(mountPoint.string());
            // A missing entry returns nullopt, which plays the part of a failed statvfs. The first
            // test expects such a volume, /media/anna/BROKEN, to be dropped.
            if (it == capacities.end()) return std::nullopt;
            return it->second;
        };
        return s;
    }

    void mountInfo(const std::string& text) { test::writeFile(dir.path() / "proc/self/mountinfo", text); }

    // A block device at host/disk[/partition] with its sysfs links; removable and the MMC type are
    // facts of the whole disk.
    void blockDevice(const std::string& host, const std::string& disk, const std::string& partition,
                     const std::string& majorMinor, const char* removable, const char* mmcType = nullptr) {
        const stdfs::path sys = dir.path() / "sys";
        const stdfs::path diskDir = sys / host / disk;
        // The value is written with a trailing newline, as sysfs files have. The lister must
        // therefore tolerate the newline when reading "0" or "1".
        test::writeFile(diskDir / "removable", std::string(removable) + "\n");
        if (mmcType) test::writeFile(diskDir / "device/type", std::string(mmcType) + "\n");
        stdfs::path device = diskDir;
        // A partition is a child directory of its disk with a "partition" file. Removable and
        // device/type stay on the disk, so a partition's facts must be found one level up.
        if (!partition.empty()) {
            device = diskDir / partition;
            test::writeFile(device / "partition", "1\n");
        }
        const std::string kernelName = partition.empty() ? disk : partition;
        stdfs::create_directories(sys / "class/block");
        stdfs::create_directories(sys / "dev/block");
        // The class/block link is named by the kernel name. A whole device such as sr0 or dm-0
        // links to the disk directory itself.
        stdfs::create_symlink(device, sys / "class/block" / kernelName);
        // An empty majorMinor leaves no dev/block link. The sdg1 case uses this because its btrfs
        // mount shows 0:60, a number no link answers.
        if (!majorMinor.empty()) stdfs::create_symlink(device, sys / "dev/block" / majorMinor);
    }

    // A label link as udev writes it: "../../sdb1", unsafe characters as \xHH.
    void labelLink(const std::string& escapedLabel, const std::string& kernelName) {
        const stdfs::path byLabel = dir.path() / "dev/disk/by-label";
        stdfs::create_directories(byLabel);
        // The relative target is only created, never resolved here. It points at dev/<kernelName>,
        // which the fixture does not create.
        stdfs::create_symlink("../../" + kernelName, byLabel / escapedLabel);
    }
};

} // namespace

TEST_F(VolumeFixture, ListsCardsAndExternalDrivesButNeverSystemPseudoOrNetworkVolumes) {
    // The SATA and NVMe disks hold the system mounts /, /boot, /boot/efi and /home, none of which
    // may be listed.
    blockDevice(kSataHost, "sda", "sda1", "8:1", "0");
    blockDevice(kSataHost, "sda", "sda2", "8:2", "0");
    blockDevice(kNvmeHost, "nvme0n1", "nvme0n1p1", "259:1", "0");
    blockDevice(kNvmeHost, "nvme0n1", "nvme0n1p2", "259:2", "0");
    blockDevice(kUsbHost, "sdb", "sdb1", "8:17", "1");                    // USB stick
    blockDevice(kSdHost, "mmcblk0", "mmcblk0p1", "179:1", "0", "SD");     // built-in SD reader
    blockDevice(kUsbHost, "sdc", "sdc1", "8:33", "0");                    // USB SSD, not removable media
    blockDevice(kEmmcHost, "mmcblk1", "mmcblk1p3", "179:3", "0", "MMC");  // soldered eMMC
    blockDevice(kSataHost, "sr0", "", "11:0", "1");                       // built-in optical drive
    blockDevice(kUsbHost, "sdd", "sdd1", "8:49", "1");                    // statvfs fails
    blockDevice(kUsbHost, "sde", "sde1", "8:65", "1");                    // hidden mount points
    blockDevice(kUsbHost, "sdg", "sdg1", "", "1");                        // btrfs: anonymous device number
    blockDevice(kUsbHost, "sdh", "sdh1", "8:113", "1");                   // encrypted stick below dm-0
    // dm-0 has no removable disk of its own. Its slaves link to sdh1, and the test expects
    // /media/anna/Secret listed as removable with dm-0's label, so both facts come through that
    // link.
    blockDevice("devices/virtual/block", "dm-0", "", "253:0", "0");
    stdfs::create_directories(dir.path() / "sys/devices/virtual/block/dm-0/slaves");
    stdfs::create_symlink(dir.path() / "sys/class/block/sdh1", dir.path() / "sys/devices/virtual/block/dm-0/slaves/sdh1");
    blockDevice(kUsbHost, "sdi", "sdi1", "8:129", "1");                   // covered by a later mount

    // Labels are escaped as \xHH. The test expects "NIKON\x20D850" as "NIKON D850" and
    // "Photos\x2f2026" as "Photos/2026". The "Boot" label on sda1 must not surface, because /boot
    // is not listed.
    labelLink("NIKON\\x20D850", "sdb1");
    labelLink("EOS_DIGITAL", "mmcblk0p1");
    labelLink("DVD_VIDEO", "sr0");
    labelLink("Photos\\x2f2026", "dm-0");
    labelLink("Boot", "sda1");

    // Mount points use octal escapes: \040 is a space and \011 a tab. The trailing garbage and
    // empty lines must be skipped without dropping the rest. Both /media/anna/Old mounts stay out:
    // the tmpfs at 43 covers sdi1's mount at 42. sdb1 is mounted again at /mnt/again with root
    // /DCIM, yet only its /media mount is expected.
    mountInfo(
        "21 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "22 21 8:1 / /boot rw shared:2 - ext4 /dev/sda1 rw\n"
        "23 22 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n"
        "24 21 259:2 / /home rw - ext4 /dev/nvme0n1p2 rw\n"
        "25 21 0:20 / /proc rw - proc proc rw\n"
        "26 21 0:25 / /run rw - tmpfs tmpfs rw\n"
        "27 21 0:40 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
        "28 21 8:17 / /media/anna/NIKON\\040D850 rw,nosuid shared:7 master:1 - exfat /dev/sdb1 rw\n"
        "29 21 179:1 / /media/anna/EOS_DIGITAL rw - vfat /dev/mmcblk0p1 rw\n"
        "30 21 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
        "31 21 179:3 / /data rw - ext4 /dev/mmcblk1p3 rw\n"
        "32 21 11:0 / /media/anna/DVD ro - iso9660 /dev/sr0 ro\n"
        "33 21 8:49 / /media/anna/BROKEN rw - vfat /dev/sdd1 rw\n"
        "34 21 8:65 / /media/anna/.hidden rw - vfat /dev/sde1 rw\n"
        "35 21 8:65 / /home/anna/.cache/stick rw - vfat /dev/sde1 rw\n"
        "36 21 0:50 / /mnt/nas rw - nfs4 server:/export rw\n"
        "37 21 0:51 / /media/anna/share rw - cifs //nas/share rw\n"
        "38 21 8:2 /srv /srv/bind rw - ext4 /dev/sda2 rw\n"
        "39 21 8:17 /DCIM /mnt/again rw - exfat /dev/sdb1 rw\n"
        "40 21 0:60 / /media/anna/Tab\\011Name rw - btrfs /dev/sdg1 rw\n"
        "41 21 253:0 / /media/anna/Secret rw - ext4 /dev/mapper/luks-1 rw\n"
        "42 21 8:129 / /media/anna/Old rw - vfat /dev/sdi1 rw\n"
        "43 21 0:61 / /media/anna/Old rw - tmpfs tmpfs rw\n"
        "garbage line\n"
        "\n");

    // Every mount point can be measured except the broken stick, so only the rules leave volumes out.
    for (const char* mp : {"/", "/boot", "/boot/efi", "/home", "/proc", "/run", "/var/lib/docker/overlay2/x/merged",
                           "/media/anna/EOS_DIGITAL", "/mnt/backup", "/data", "/media/anna/DVD",
                           "/media/anna/.hidden", "/home/anna/.cache/stick", "/mnt/nas", "/media/anna/share",
                           "/srv/bind", "/mnt/again", "/media/anna/Tab\tName", "/media/anna/Secret", "/media/anna/Old"})
        capacities[mp] = {1000, 250};
    // Only this mount point gets large values, so the checks on volumes[0] prove each volume takes
    // its own mount point's figures.
    capacities["/media/anna/NIKON D850"] = {64'000'000'000, 12'500'000'000};

    struct Expected { const char* url; const char* name; bool removable; };
    // The expected order matches the order of the mount table lines, so results are compared by
    // position.
    const Expected expected[] = {
        {"/media/anna/NIKON D850", "NIKON D850", true},
        {"/media/anna/EOS_DIGITAL", "EOS_DIGITAL", true},
        {"/mnt/backup", "backup", false},
        {"/media/anna/DVD", "DVD_VIDEO", true},
        {"/media/anna/Tab\tName", "Tab\tName", true},
        {"/media/anna/Secret", "Photos/2026", true},
    };
    const auto volumes = VolumeLister::externalVolumes(sources());
    ASSERT_EQ(volumes.size(), std::size(expected));
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        EXPECT_EQ(volumes[i].url, expected[i].url);
        EXPECT_EQ(volumes[i].name, expected[i].name) << expected[i].url;
        EXPECT_EQ(volumes[i].isRemovable, expected[i].removable) << expected[i].url;
    }
    EXPECT_EQ(volumes[0].capacityBytes, 64'000'000'000);
    EXPECT_EQ(volumes[0].availableBytes, 12'500'000'000);
    EXPECT_EQ(volumes[1].capacityBytes, 1000);
    EXPECT_EQ(volumes[1].availableBytes, 250);
}

// The first call has no mountinfo file at all and must give an empty list rather than fail.
TEST_F(VolumeFixture, NothingToReadGivesNoVolumes) {
    EXPECT_TRUE(VolumeLister::externalVolumes(sources()).empty()); // no mount table at all
    mountInfo("28 21 8:17 / /media/anna/STICK rw - exfat /dev/sdb1 rw\n");
    capacities["/media/anna/STICK"] = {1, 1};
    // A mount whose device has no sysfs entry is left out even though its capacity can be
    // measured.
    EXPECT_TRUE(VolumeLister::externalVolumes(sources()).empty()); // no sysfs entry: not known to be external
    blockDevice(kUsbHost, "sdb", "sdb1", "8:17", "1");
    // With no by-label folder, the name falls back to the mount point's last component, "STICK".
    const auto volumes = VolumeLister::externalVolumes(sources());  // no label links: the folder name
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].name, "STICK");
}

// This test runs against the real machine, so it checks only properties that hold for any set of
// mounts.
TEST(VolumeLister, SystemVolumesOfThisMachineAreNotListed) {
    for (const auto& v : VolumeLister::externalVolumes()) {
        EXPECT_NE(v.url, "/");
        EXPECT_TRUE(v.url.is_absolute()) << v.url;
        EXPECT_FALSE(v.name.empty()) << v.url;
    }
}

TEST_F(VolumeFixture, VolumeKindOfTheVolumeThatHoldsAFolder) {
    blockDevice(kNvmeHost, "nvme0n1", "nvme0n1p2", "259:2", "0");
    blockDevice(kUsbHost, "sdc", "sdc1", "8:33", "0");                // USB SSD, not removable media
    blockDevice(kSdHost, "mmcblk0", "mmcblk0p1", "179:1", "0", "SD"); // built-in SD reader
    // canonical resolves any symlink in the temporary path, so the folders below match the mount
    // points written from the same root.
    const stdfs::path root = stdfs::canonical(dir.path());
    for (const char* f : {"disk/a", "usb ssd/b", "card/DCIM", "nas/c", "disk/run/d"})
        stdfs::create_directories(root / "m" / f);
    const std::string m = (root / "m").string();
    // The folder "usb ssd" is written as \040 in the table and must be unescaped to match the real
    // directory.
    mountInfo("21 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
              "22 21 8:33 / " + m + "/usb\\040ssd rw - ext4 /dev/sdc1 rw\n"
              "23 21 179:1 / " + m + "/card rw - vfat /dev/mmcblk0p1 rw\n"
              "24 21 0:50 / " + m + "/nas rw - nfs4 server:/export rw\n"
              "25 21 0:25 / " + m + "/disk/run rw - tmpfs tmpfs rw\n");

    struct Case { const char* folder; bool internal; bool local; };
    // Worked cases, each taking the deepest mount that holds the folder: disk/a falls under / on
    // nvme0n1p2, so it is internal. disk/run/d falls under the tmpfs at disk/run, and the test
    // still expects internal and local. nas/c on nfs4 is expected not local.
    for (const auto& c : {Case{"disk/a", true, true}, Case{"usb ssd/b", false, true}, Case{"card/DCIM", false, true},
                          Case{"nas/c", false, false}, Case{"disk/run/d", true, true}}) {
        const auto kind = VolumeLister::volumeKind(root / "m" / c.folder, sources());
        ASSERT_TRUE(kind) << c.folder;
        EXPECT_EQ(kind->isInternal, c.internal) << c.folder;
        EXPECT_EQ(kind->isLocal, c.local) << c.folder;
    }
    // A folder that does not exist gives no kind at all, even though its parent lies on a known
    // mount.
    EXPECT_FALSE(VolumeLister::volumeKind(root / "m/missing", sources()));
    // This call uses the default sources, the machine's real mount table.
    EXPECT_TRUE(VolumeLister::volumeKind(root)); // the real mount table answers for an existing folder
}
