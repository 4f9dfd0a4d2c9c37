// Volume UUIDs and mount points over fixture trees of the mount table and the UUID links.
#include "core/platform/VolumeIdentity.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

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
