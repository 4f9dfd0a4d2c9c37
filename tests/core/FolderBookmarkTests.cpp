// Folder bookmarks across remounts, over fixture mount tables whose mount points are real folders.
#include "core/store/FolderBookmark.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
namespace stdfs = std::filesystem;

namespace {

class BookmarkFixture : public ::testing::Test {
protected:
    test::TempDir dir;
    stdfs::path root = stdfs::canonical(dir.path());

    // Mounts: pairs of (device number, mount point), with "/" first. Device 8:17 is sdb1 (UUID
    // 1234-ABCD), 8:33 is sdc1 (UUID 9999-0000); others have no UUID.
    VolumeIdentity mount(const std::vector<std::pair<std::string, stdfs::path>>& entries) {
        std::string text = "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n";
        int id = 2;
        for (const auto& [device, point] : entries) {
            const std::string source = device == "8:17" ? "/dev/sdb1" : device == "8:33" ? "/dev/sdc1" : "none";
            const std::string type = source == "none" ? "tmpfs" : "vfat";
            text += std::to_string(id++) + " 1 " + device + " / " + point.string() + " rw - " + type + " " + source + " rw\n";
        }
        test::writeFile(root / "proc/self/mountinfo", text);
        stdfs::remove_all(root / "dev");
        stdfs::create_directories(root / "dev/disk/by-uuid");
        stdfs::create_symlink("../../sdb1", root / "dev/disk/by-uuid/1234-ABCD");
        stdfs::create_symlink("../../sdc1", root / "dev/disk/by-uuid/9999-0000");
        return VolumeIdentity::read({root / "proc", root / "dev"});
    }
    stdfs::path folder(const std::string& relative) {
        stdfs::create_directories(root / relative);
        return root / relative;
    }
};

} // namespace

TEST_F(BookmarkFixture, RemountElsewhereResolvesBelowTheNewMountPointAndIsStale) {
    const auto photos = folder("media/u/Backup/Photos");
    const auto mark = FolderBookmark::make(photos, mount({{"8:17", root / "media/u/Backup"}}));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->volumeUUID, "1234-ABCD");
    EXPECT_EQ(mark->pathInVolume, "Photos");
    EXPECT_EQ(mark->mountPoint, root / "media/u/Backup");

    // Same place: not stale.
    auto here = mark->resolve(mount({{"8:17", root / "media/u/Backup"}}));
    ASSERT_TRUE(here);
    EXPECT_EQ(here->folder, photos);
    EXPECT_FALSE(here->isStale);

    // The drive comes back as "Backup1" (the old folder even still exists): found there, stale.
    const auto moved = folder("media/u/Backup1/Photos");
    auto there = mark->resolve(mount({{"8:17", root / "media/u/Backup1"}}));
    ASSERT_TRUE(there);
    EXPECT_EQ(there->folder, moved);
    EXPECT_TRUE(there->isStale);

    // Unplugged: no resolution, even though a folder sits at the old path.
    EXPECT_FALSE(mark->resolve(mount({})));
    // The folder was deleted on the drive.
    stdfs::remove_all(moved);
    EXPECT_FALSE(mark->resolve(mount({{"8:17", root / "media/u/Backup1"}})));
}

TEST_F(BookmarkFixture, AvailableOnlyOnTheRecordedVolume) {
    const auto lib = folder("mnt/drive/Lib");
    const auto onB = mount({{"8:17", root / "mnt/drive"}});
    const auto mark = FolderBookmark::make(lib, onB);
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->isOnRecordedVolume(lib, onB));
    // Another drive mounted at the same place, with a folder of the same name.
    EXPECT_FALSE(mark->isOnRecordedVolume(lib, mount({{"8:33", root / "mnt/drive"}})));
    // The drive is gone and the mount point's folder shows through.
    EXPECT_FALSE(mark->isOnRecordedVolume(lib, mount({})));

    // A volume without a UUID: the same mount point counts.
    const auto ram = folder("mnt/ram/Lib");
    const auto onRam = mount({{"0:50", root / "mnt/ram"}});
    const auto plain = FolderBookmark::make(ram, onRam);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->volumeUUID, "");
    EXPECT_TRUE(plain->isOnRecordedVolume(ram, onRam));
    EXPECT_FALSE(plain->isOnRecordedVolume(ram, mount({})));
    const auto r = plain->resolve(onRam);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->isStale);
}

// What a drive keeps is recorded with the bookmark, learnt again only when the folder is on its
// recorded volume, and read back from the stored bytes.
TEST_F(BookmarkFixture, DriveFactsAreRecordedLearntAndKept) {
    const auto lib = folder("mnt/drive/Lib");
    const auto onB = mount({{"8:17", root / "mnt/drive"}});
    auto mark = FolderBookmark::make(lib, onB);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->drive, DriveFacts::ofType("vfat"));
    EXPECT_EQ(FolderBookmark::fromBytes(mark->toBytes()), mark);
    EXPECT_FALSE(mark->withDriveFacts(lib, onB)) << "nothing new to record";

    mark->drive.reset(); // made before drive facts were kept
    EXPECT_EQ(FolderBookmark::fromBytes(mark->toBytes()), mark);
    EXPECT_FALSE(mark->withDriveFacts(lib, mount({{"8:33", root / "mnt/drive"}}))) << "another drive in its place";
    EXPECT_FALSE(mark->withDriveFacts(lib, mount({})));
    const auto learnt = mark->withDriveFacts(lib, onB);
    ASSERT_TRUE(learnt);
    EXPECT_EQ(learnt->drive, DriveFacts::ofType("vfat"));
}

// A FUSE block mount is told by its device's superblock: an NTFS drive keeps exact times, inode
// numbers and folder times; one whose superblock could not be read is taken for exFAT. Only FAT
// proper through a FUSE driver keeps local times that may move with the application's zone (the
// kernel's driver converts through its own offset, read from the mount).
TEST(DriveFacts, ByFileSystemType) {
    DriveFacts fusefat{2, false, false, true};
    fusefat.overlappingReadsMayErr = true;
    struct Case {
        const char* type;
        const char* superblock;
        DriveFacts facts;
    } cases[] = {
        {"ext4", "", {1, true, true}},                 {"btrfs", "", {1, true, true}},
        {"vfat", "", {2, false, true}},                {"exfat", "", {2, false, true}},
        {"fuse.fusefat", "", fusefat},                  {"fuse.exfat", "", {2, false, false}},
        {"fuseblk", "", {2, false, false}},            {"fuseblk", "exfat", {2, false, false}},
        {"fuseblk", "vfat", {2, false, false, true}},  {"fuseblk", "ntfs", {1, true, true}},
        {"fuse.sshfs", "", {1, true, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveFacts::ofType(c.type, c.superblock), c.facts) << c.type << " " << c.superblock;
}

TEST_F(BookmarkFixture, VolumeRootAndMissingFolders) {
    folder("media/u/CARD");
    const auto ids = mount({{"8:17", root / "media/u/CARD"}});
    const auto mark = FolderBookmark::make(root / "media/u/CARD", ids);
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->pathInVolume.empty());
    EXPECT_EQ(mark->mountPoint, root / "media/u/CARD");
    EXPECT_EQ(mark->resolve(ids)->folder, root / "media/u/CARD");

    EXPECT_FALSE(FolderBookmark::make(root / "nothing", ids));
    test::writeFile(root / "file", "x");
    EXPECT_FALSE(FolderBookmark::make(root / "file", ids));
    EXPECT_TRUE(FolderBookmark::startAccess(root));
    EXPECT_FALSE(FolderBookmark::startAccess(root / "nothing"));
    EXPECT_FALSE(FolderBookmark::startAccess(root / "file"));
}

TEST(FolderBookmark, BytesRoundTripAndRefuseWhatIsNotABookmark) {
    const FolderBookmark mark{"/media/u/Backup/Photos", "1234-ABCD", "Photos", "/media/u/Backup"};
    EXPECT_EQ(FolderBookmark::fromBytes(mark.toBytes()), mark);

    // A bare absolute path (an older record): a bookmark with no volume.
    const std::string legacy = "/srv/photos";
    const auto old = FolderBookmark::fromBytes(Bytes(legacy.begin(), legacy.end()));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->path, "/srv/photos");
    EXPECT_EQ(old->volumeUUID, "");

    const auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    EXPECT_FALSE(FolderBookmark::fromBytes({}));
    EXPECT_FALSE(FolderBookmark::fromBytes(bytes("book\x01\x02")));
    EXPECT_FALSE(FolderBookmark::fromBytes(bytes("relative/path")));
    EXPECT_FALSE(FolderBookmark::fromBytes(bytes(R"({"kind":"other","path":"/a"})")));
    EXPECT_FALSE(FolderBookmark::fromBytes(bytes(R"({"kind":"vesk.folderBookmark","path":"a"})")));
    // A path below the mount point that climbs out of it.
    EXPECT_FALSE(FolderBookmark::fromBytes(
        bytes(R"({"kind":"vesk.folderBookmark","path":"/m/x","volumeUUID":"1","pathInVolume":"../etc"})")));
}
