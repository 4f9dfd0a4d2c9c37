// Volume UUIDs and mount points over fixture trees of the mount table and the UUID links.
#include "core/platform/VolumeIdentity.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <sys/mount.h>

using namespace vesk;
namespace stdfs = std::filesystem;

namespace {

class IdentityFixture : public ::testing::Test {
protected:
    test::TempDir dir;
    stdfs::path root = stdfs::canonical(dir.path());

    VolumeIdentity::Sources sources() const { return {root / "proc", root / "dev"}; }

    // One mountinfo line for a mount point below the fixture root.
    static std::string line(int id, const std::string& majorMinor, const stdfs::path& mountPoint,
                            const std::string& fsType, const std::string& source, const std::string& fsRoot = "/") {
        return std::to_string(id) + " 1 " + majorMinor + " " + fsRoot + " " + mountPoint.string() +
               " rw,relatime shared:1 - " + fsType + " " + source + " rw\n";
    }
    void mountInfo(const std::string& text) { test::writeFile(root / "proc/self/mountinfo", text); }
    void uuidLink(const std::string& uuid, const std::string& kernelName) {
        stdfs::create_directories(root / "dev/disk/by-uuid");
        stdfs::create_symlink("../../" + kernelName, root / "dev/disk/by-uuid" / uuid);
    }
    stdfs::path folder(const std::string& relative) {
        stdfs::create_directories(root / relative);
        return root / relative;
    }
};

} // namespace

TEST_F(IdentityFixture, FindsTheDeepestVisibleMountAndItsUuid) {
    const auto card = folder("media/u/CARD/DCIM/100");
    const auto plain = folder("media/u/RAM/x");
    folder("media/u/OLD");
    uuidLink("1234-ABCD", "sdb1");
    uuidLink("aaaa-bbbb", "sdc1");
    mountInfo(line(1, "8:2", "/", "ext4", "/dev/sda2") +
              line(2, "8:17", root / "media/u/CARD", "vfat", "/dev/sdb1") +
              line(3, "0:45", root / "media/u/RAM", "tmpfs", "tmpfs") +
              // a second drive mounted over the first mount point hides it
              line(4, "8:33", root / "media/u/OLD", "exfat", "/dev/sdc1") +
              line(5, "8:17", root / "media/u/OLD", "vfat", "/dev/sdb1"));
    const auto volumes = VolumeIdentity::read(sources());

    const auto v = volumes.volumeOf(card);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->uuid, "1234-ABCD");
    EXPECT_EQ(v->mountPoint, root / "media/u/CARD");

    const auto t = volumes.volumeOf(plain);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->uuid, "");
    EXPECT_EQ(t->mountPoint, root / "media/u/RAM");

    // Case does not matter; the first visible mount of the volume answers.
    EXPECT_EQ(volumes.mountPointOf("1234-abcd"), root / "media/u/CARD");
    EXPECT_EQ(volumes.mountPointOf("AAAA-BBBB"), std::nullopt); // hidden under the later mount
    EXPECT_EQ(volumes.mountPointOf("0000-0000"), std::nullopt);
    EXPECT_EQ(volumes.mountPointOf(""), std::nullopt);
    EXPECT_EQ(volumes.volumeOf(root / "missing"), std::nullopt);
}

TEST_F(IdentityFixture, SubvolumesAndBindMountsPlaceFoldersByTheirPathInTheFileSystem) {
    // btrfs: anonymous device numbers, subvolumes "@home" and "@data" of one file system; a bind
    // mount of the card's DCIM folder beside the card's own mount.
    uuidLink("b7rf-0001", "sda3");
    uuidLink("1234-ABCD", "sdb1");
    const auto photos = folder("home/u/Photos");
    folder("data");
    folder("media/u/CARD/DCIM/100");
    folder("mnt/dcim");
    const auto table = [&](const stdfs::path& homeAt) {
        mountInfo(line(1, "8:2", "/", "ext4", "/dev/sda2") +
                  line(2, "0:33", homeAt, "btrfs", "/dev/sda3", "/@home") +
                  line(3, "0:34", root / "data", "btrfs", "/dev/sda3", "/@data") +
                  line(4, "8:17", root / "mnt/dcim", "vfat", "/dev/sdb1", "/DCIM") +
                  line(5, "8:17", root / "media/u/CARD", "vfat", "/dev/sdb1"));
        return VolumeIdentity::read(sources());
    };
    auto volumes = table(root / "home");
    const auto v = volumes.volumeOf(photos);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->uuid, "b7rf-0001");
    EXPECT_EQ(v->mountPoint, root / "home");
    EXPECT_EQ(v->pathInVolume, "@home/u/Photos");
    EXPECT_EQ(volumes.locate("B7RF-0001", "@home/u/Photos"), photos);
    EXPECT_EQ(volumes.locate("b7rf-0001", "@data"), root / "data");
    EXPECT_EQ(volumes.locate("b7rf-0001", "@snapshots/1"), std::nullopt); // no mount shows it
    EXPECT_EQ(volumes.mountPointOf("b7rf-0001"), std::nullopt);           // its root is not mounted

    // The subvolume mounted elsewhere.
    folder("home2/u/Photos");
    EXPECT_EQ(table(root / "home2").locate("b7rf-0001", "@home/u/Photos"), root / "home2/u/Photos");

    // The card's own mount wins over the bind mount of one of its folders; through the bind mount
    // a folder still knows its place on the card.
    EXPECT_EQ(volumes.locate("1234-abcd", "DCIM/100"), root / "media/u/CARD/DCIM/100");
    EXPECT_EQ(volumes.volumeOf(root / "mnt/dcim")->pathInVolume, "DCIM");
    EXPECT_EQ(volumes.volumeOf(root / "media/u/CARD")->pathInVolume, "");
}

TEST_F(IdentityFixture, MappedDeviceIsMatchedThroughItsDevLink) {
    // An unlocked encrypted drive: the table names /dev/mapper/luks-1, the UUID link points at dm-0.
    stdfs::create_directories(root / "dev/mapper");
    test::writeFile(root / "dev/dm-0", "");
    stdfs::create_symlink("../dm-0", root / "dev/mapper/luks-1");
    uuidLink("c0ffee00-1111-2222-3333-444455556666", "dm-0");
    const auto drive = folder("run/media/u/Safe");
    mountInfo(line(1, "8:2", "/", "ext4", "/dev/sda2") + line(2, "254:0", drive, "ext4", "/dev/mapper/luks-1"));
    const auto volumes = VolumeIdentity::read(sources());
    EXPECT_EQ(volumes.volumeOf(drive)->uuid, "c0ffee00-1111-2222-3333-444455556666");
}

// Without udev no link names a card's UUID: it is read from the device itself, so two cards in one
// reader (one device, one source, the root inode every FAT has, a mount id the kernel reused) are
// two volumes. A volume with none (tmpfs, FUSE without a device) is told apart by the kernel's
// unique mount id, which never enters the drive key; a kernel without one leaves it out.
TEST_F(IdentityFixture, WithoutALinkTheDeviceNamesItsUuidAndWithoutOneTheUniqueMountIdJoinsTheIdentity) {
    const auto card = folder("media/u/Untitled");
    const auto ram = folder("run/user/0/t");
    const auto linked = folder("media/u/LINKED");
    mountInfo(line(1, "8:2", "/", "ext4", "/dev/sda2") + line(73, "8:17", card, "vfat", "/dev/sdb1") +
              line(74, "0:45", ram, "tmpfs", "tmpfs") + line(75, "8:33", linked, "exfat", "/dev/sdc1"));
    uuidLink("5555-EEEE", "sdc1");
    std::string inReader = "AAAA-1111";
    std::optional<std::uint64_t> mountId = 900;
    std::vector<stdfs::path> probed;
    auto s = sources();
    s.uuidOnDevice = [&](const stdfs::path& device) {
        probed.push_back(device);
        return device == root / "dev/sdb1" ? inReader : std::string();
    };
    s.mountIdOf = [&](const stdfs::path&) { return mountId; };
    const auto read = [&](const stdfs::path& folder) { return *VolumeIdentity::read(s).volumeOf(folder); };

    const auto x = read(card), tmpfs = read(ram);
    EXPECT_EQ(x.uuid, "AAAA-1111");
    EXPECT_EQ(x.driveKey(), "uuid:aaaa-1111");
    EXPECT_EQ(read(linked).uuid, "5555-EEEE");
    // The linked device is never read, and each read asks the device again (a card may be swapped).
    EXPECT_EQ(std::count(probed.begin(), probed.end(), root / "dev/sdc1"), 0);
    EXPECT_EQ(std::count(probed.begin(), probed.end(), root / "dev/sdb1"), 3);

    inReader = "BBBB-2222";
    mountId = 901;
    const auto y = read(card), tmpfsAgain = read(ram);
    EXPECT_NE(y.identity(), x.identity()) << "another card in the reader";
    EXPECT_EQ(y.identity(), read(card).identity()) << "the same card, read again";
    EXPECT_NE(tmpfsAgain.identity(), tmpfs.identity()) << "another tmpfs at the same folder";
    EXPECT_EQ(tmpfsAgain.driveKey(), tmpfs.driveKey());

    inReader.clear(); // a device with no UUID: the mount id tells cards apart
    const auto noUuid = read(card);
    mountId = 902;
    EXPECT_NE(read(card).identity(), noUuid.identity());
    EXPECT_EQ(read(card).driveKey(), "device:8:17");
    mountId.reset(); // a kernel without unique mount ids: as before, device and source
    EXPECT_EQ(read(card).identity().find("mount:"), std::string::npos);
    EXPECT_EQ(read(card).identity(), read(card).identity());
}

// A FUSE block mount drives NTFS as well as exFAT: its device's superblock tells its facts, in a
// volume read and in the facts of a folder alike. Other mounts' devices are not read for it.
TEST_F(IdentityFixture, AFuseBlockMountIsToldByItsDevicesSuperblock) {
    const auto ntfs = folder("media/u/Archive/Photos");
    const auto exfat = folder("media/u/Stick/Photos");
    const auto vfat = folder("media/u/Card");
    mountInfo(line(1, "8:2", "/", "ext4", "/dev/sda2") + line(2, "8:17", root / "media/u/Archive", "fuseblk", "/dev/sdb1") +
              line(3, "8:33", root / "media/u/Stick", "fuseblk", "/dev/sdc1") +
              line(4, "8:49", vfat, "vfat", "/dev/sdd1"));
    std::vector<std::string> probed;
    const auto typeOf = [&](const stdfs::path& device) -> std::string {
        probed.push_back(device.filename().string());
        return device.filename() == "sdb1" ? "ntfs" : device.filename() == "sdc1" ? "exfat" : "vfat";
    };
    auto s = sources();
    s.typeOnDevice = typeOf;
    const auto volumes = VolumeIdentity::read(s);
    EXPECT_EQ(volumes.volumeOf(ntfs)->driveFacts(), (DriveFacts{1, true, true}));
    EXPECT_EQ(volumes.volumeOf(exfat)->driveFacts(), (DriveFacts{2, false, false}));
    EXPECT_EQ(volumes.volumeOf(vfat)->driveFacts(), (DriveFacts{2, false, true}));
    EXPECT_EQ(DriveFacts::of(ntfs, root / "proc", typeOf), (DriveFacts{1, true, true}));
    EXPECT_EQ(DriveFacts::of(exfat, root / "proc", typeOf), (DriveFacts{2, false, false}));
    EXPECT_EQ(std::count(probed.begin(), probed.end(), "sdd1"), 0);
    EXPECT_EQ(std::count(probed.begin(), probed.end(), "sda2"), 0);
}

// The kernel's FAT driver converts FAT's local times through the mount's time_offset= or tz=UTC,
// else through the kernel's own zone, never through the application's: a folder's facts carry that
// offset, in minutes east of UTC, and the same whatever zone the process runs in.
TEST_F(IdentityFixture, TheKernelsFatDriverReadsTimesThroughItsOwnOffset) {
    const auto plain = folder("media/u/Plain"), utc = folder("media/u/Utc"), offset = folder("media/u/Offset");
    const auto fuse = folder("media/u/Fuse");
    const auto withOptions = [](std::string text, const std::string& options) {
        return text.replace(text.rfind(" rw\n"), 4, " " + options + "\n");
    };
    mountInfo(line(1, "8:2", "/", "ext4", "/dev/sda2") + line(2, "8:17", plain, "vfat", "/dev/sdb1") +
              withOptions(line(3, "8:33", utc, "vfat", "/dev/sdc1"), "rw,fmask=0022,tz=UTC,errors=remount-ro") +
              withOptions(line(4, "8:49", offset, "msdos", "/dev/sdd1"), "rw,time_offset=-300,errors=remount-ro") +
              line(5, "0:61", fuse, "fuse.fusefat", "/dev/sde1"));
    struct Case {
        stdfs::path folder;
        int kernelMinutesWest;
        std::optional<std::int32_t> minutesEast;
    } cases[] = {
        {plain, 0, 0},       // the usual Debian desktop: the hardware clock keeps UTC
        {plain, -60, 60},    // a hardware clock in local time, the kernel told Berlin's winter
        {utc, -60, 0},       {offset, 120, -300},
        {fuse, -60, std::nullopt}, // a FUSE daemon converts through its own zone: not known here
    };
    for (const char* zone : {"Pacific/Auckland", "America/Los_Angeles"}) {
        test::ScopedTimeZone scoped{zone};
        for (const auto& c : cases) {
            const DriveFacts facts = DriveFacts::of(c.folder, root / "proc", {}, [&] { return c.kernelMinutesWest; });
            EXPECT_EQ(facts.fixedZoneMinutes, c.minutesEast) << c.folder << " in " << zone;
            EXPECT_EQ(facts.timesFollowZone, !c.minutesEast.has_value()) << c.folder;
            EXPECT_TRUE(facts.keepsLocalTimes()) << c.folder;
        }
    }
}

// The probe reads real superblocks: a FAT image's serial and an ext4 image's UUID, as udev's links
// name them; a file with no file system has none. And the kernel never gives two mounts one id.
TEST(VolumeIdentity, TheProbeReadsTheUuidOfARealFileSystemImage) {
    test::TempDir dir;
    const auto make = [&](const std::string& name, const std::string& command) {
        const auto image = dir.path() / name;
        test::writeFile(image, "");
        stdfs::resize_file(image, 8 << 20);
        return std::system((command + " '" + image.string() + "' >/dev/null 2>&1").c_str()) == 0 ? image : stdfs::path();
    };
    const auto fat = make("fat.img", "mkfs.vfat -i 1234ABCD");
    const auto ext4 = make("ext4.img", "mkfs.ext4 -q -F -U 0b5c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3");
    if (fat.empty() && ext4.empty()) GTEST_SKIP() << "neither mkfs.vfat nor mkfs.ext4 is here";
    if (!fat.empty()) {
        EXPECT_EQ(VolumeIdentity::probeUuid(fat), "1234-ABCD");
        EXPECT_EQ(VolumeIdentity::probeType(fat), "vfat");
    }
    if (!ext4.empty()) {
        EXPECT_EQ(VolumeIdentity::probeUuid(ext4), "0b5c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3");
        EXPECT_EQ(VolumeIdentity::probeType(ext4), "ext4");
    }
    test::writeFile(dir.path() / "plain", std::string(1 << 16, 'x'));
    EXPECT_EQ(VolumeIdentity::probeUuid(dir.path() / "plain"), "");
    EXPECT_EQ(VolumeIdentity::probeType(dir.path() / "plain"), "");
    EXPECT_EQ(VolumeIdentity::probeUuid(dir.path() / "missing"), "");
    EXPECT_EQ(VolumeIdentity::probeUuid("/dev/null"), ""); // no block device: never opened

    const auto folder = dir.path() / "mnt";
    stdfs::create_directories(folder);
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(folder, false)) return test::kMountUnavailable;
        const auto first = VolumeIdentity::uniqueMountId(folder);
        if (!first) return test::kMountUnavailable; // a kernel before unique mount ids
        ::umount(folder.c_str());
        if (!test::mountTmpfs(folder, false)) return test::kMountUnavailable;
        const auto second = VolumeIdentity::uniqueMountId(folder);
        return second && *second != *first ? 0 : 1;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no tmpfs mounts or no unique mount ids here";
    EXPECT_EQ(code, 0) << "a mount in the place of another has another unique id";
}

TEST_F(IdentityFixture, UnreadableTableKnowsNoVolume) {
    stdfs::create_directories(root / "proc/self/mountinfo"); // a folder where the file is expected
    const auto volumes = VolumeIdentity::read(sources());
    EXPECT_EQ(volumes.volumeOf(root), std::nullopt);
}

TEST(VolumeIdentity, RealSystemPlacesTheRootFolder) {
    const auto v = VolumeIdentity::read().volumeOf("/");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->mountPoint, "/");
}
