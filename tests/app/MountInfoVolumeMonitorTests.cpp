// Mount and unmount reports over fixture mount tables and sysfs trees, and a real wake from the
// kernel's mount table in a private mount namespace.
#include "app/services/MountInfoVolumeMonitor.h"
#include "fakes/FakeTimers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <sched.h>
#include <sys/mount.h>

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

namespace {

constexpr const char* kUsbHost = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block";

void writeText(const stdfs::path& file, const std::string& text)
{
    stdfs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A fake /proc and /sys with USB sticks sdb1 (8:17), sdc1 (8:33) and sdd1 (8:49).
class MonitorFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    stdfs::path root{dir.path().toStdString()};
    test::FakeTimers timers;

    void SetUp() override
    {
        for (const auto& [name, number] : std::map<std::string, std::string>{{"sdb", "8:17"}, {"sdc", "8:33"}, {"sdd", "8:49"}}) {
            const stdfs::path disk = root / "sys" / kUsbHost / name;
            writeText(disk / "removable", "1\n");
            writeText(disk / (name + "1") / "partition", "1\n");
            stdfs::create_directories(root / "sys/dev/block");
            stdfs::create_symlink(disk / (name + "1"), root / "sys/dev/block" / number);
        }
    }

    VolumeLister::Sources sources() const
    {
        VolumeLister::Sources s;
        s.procRoot = root / "proc";
        s.sysRoot = root / "sys";
        s.devRoot = root / "dev";
        s.capacity = [](const stdfs::path&) { return std::optional<fs::VolumeCapacity>(fs::VolumeCapacity{1000, 500}); };
        return s;
    }

    // The table: the root file system, then one line per entry ("sdb", "sdc", "sdd" or "tmpfs").
    void table(const std::vector<std::string>& entries)
    {
        std::string text = "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n";
        int id = 2;
        for (const auto& e : entries) {
            if (e == "tmpfs")
                text += std::to_string(id) + " 1 0:" + std::to_string(40 + id) + " / /run/user/0/t" + std::to_string(id) +
                        " rw - tmpfs tmpfs rw\n";
            else {
                // A mount keeps its id while it stays: the id follows the device, not the line.
                const std::string number = e == "sdb" ? "8:17" : e == "sdc" ? "8:33" : "8:49";
                text += std::to_string(10 + e[2] - 'a') + " 1 " + number + " / /media/u/" + e + " rw - vfat /dev/" + e +
                        "1 rw\n";
            }
            ++id;
        }
        writeText(root / "proc/self/mountinfo", text);
    }
};

// Waits (20 s at most) until the kernel's mount table has woken the monitor more than `wakes` times.
bool wokenAfter(const MountInfoVolumeMonitor& monitor, int wakes)
{
    const QDeadlineTimer deadline(20s);
    while (monitor.wakeCount() <= wakes && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return monitor.wakeCount() > wakes;
}

} // namespace

TEST_F(MonitorFixture, ReportsMountWhenAMountPointAppearedUnmountWhenOnlyGoneAndNothingOtherwise)
{
    struct Case {
        std::vector<std::string> before, after;
        int mounted, unmounted;
    };
    const Case cases[] = {
        {{"sdb"}, {"sdb", "sdc"}, 1, 0},
        {{"sdb"}, {"sdc"}, 1, 0},                  // swapped: something appeared
        {{"sdb", "sdc"}, {"sdc"}, 0, 1},
        {{"sdb"}, {}, 0, 1},
        {{"sdb"}, {"sdb", "tmpfs", "tmpfs"}, 1, 0}, // any mount point counts, internal ones too
        {{"sdb", "tmpfs"}, {"sdb"}, 0, 1},
        {{"sdb", "tmpfs"}, {"sdb", "tmpfs"}, 0, 0},
        {{}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        table(c.before);
        MountInfoVolumeMonitor monitor(timers, sources());
        QSignalSpy mounted(&monitor, &VolumeMonitor::mounted), unmounted(&monitor, &VolumeMonitor::unmounted);
        table(c.after);
        monitor.mountTableChanged();
        EXPECT_EQ(mounted.count() + unmounted.count(), 0); // nothing before the debounce ends
        timers.advance(MountInfoVolumeMonitor::kDebounce);
        EXPECT_EQ(mounted.count(), c.mounted) << c.before.size() << " -> " << c.after.size();
        EXPECT_EQ(unmounted.count(), c.unmounted) << c.before.size() << " -> " << c.after.size();
        EXPECT_EQ(monitor.externalVolumes().size(), c.after.size() - std::count(c.after.begin(), c.after.end(), "tmpfs"));
    }
}

TEST_F(MonitorFixture, BurstOfWakesIsOneReport250msAfterTheLast)
{
    table({});
    MountInfoVolumeMonitor monitor(timers, sources());
    QSignalSpy mounted(&monitor, &VolumeMonitor::mounted);
    table({"sdb"});
    monitor.mountTableChanged();
    timers.advance(100ms);
    table({"sdb", "sdc"});
    monitor.mountTableChanged();
    timers.advance(200ms); // the first wake's timer has run and found itself stale
    EXPECT_EQ(mounted.count(), 0);
    timers.advance(50ms);
    EXPECT_EQ(mounted.count(), 1);
    // The next change compares against the last report's set.
    monitor.mountTableChanged();
    timers.advance(1s);
    EXPECT_EQ(mounted.count(), 1);
}

TEST(MountInfoVolumeMonitor, RealTmpfsMountIsReportedThoughNoExternalVolume)
{
    // A private mount namespace, so the mount is seen by nobody else (CI runs as root).
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    QTemporaryDir dir;
    test::FakeTimers timers;
    MountInfoVolumeMonitor monitor(timers);
    ASSERT_TRUE(monitor.isWatching());
    QSignalSpy mounted(&monitor, &VolumeMonitor::mounted), unmounted(&monitor, &VolumeMonitor::unmounted);

    ASSERT_EQ(::mount("tmpfs", dir.path().toLocal8Bit().constData(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    ASSERT_TRUE(wokenAfter(monitor, 0));
    timers.advance(MountInfoVolumeMonitor::kDebounce);
    // Not an external volume, yet a new mount point: a library folder may have appeared with it.
    EXPECT_EQ(mounted.count(), 1);
    EXPECT_EQ(unmounted.count(), 0);

    // The notifier keeps working after its first wake.
    const int wakes = monitor.wakeCount();
    ASSERT_EQ(::umount(dir.path().toLocal8Bit().constData()), 0) << std::strerror(errno);
    EXPECT_TRUE(wokenAfter(monitor, wakes));
    timers.advance(MountInfoVolumeMonitor::kDebounce);
    EXPECT_EQ(mounted.count(), 1);
    EXPECT_EQ(unmounted.count(), 1);
}

TEST_F(MonitorFixture, AnotherCardAtTheSameMountPointIsAMountWhateverItsName)
{
    // One reader slot (8:17), one label: only the mount and the file system tell the two cards apart.
    const auto line = [](int id, const std::string& device) {
        return "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n" + std::to_string(id) + " 1 " + device +
               " / /media/u/sdb rw - vfat /dev/sdb1 rw\n";
    };
    const auto volume = [&](const std::string& uuid) {
        stdfs::remove_all(root / "dev/disk/by-uuid");
        stdfs::create_directories(root / "dev/disk/by-uuid");
        stdfs::create_symlink("../../sdb1", root / "dev/disk/by-uuid" / uuid);
    };
    struct Case {
        std::string after;
        std::string uuid;
        int mounted, unmounted;
    };
    const Case cases[] = {
        {line(7, "8:17"), "AAAA-1111", 1, 0},                                  // swapped within the debounce
        {line(2, "8:33"), "AAAA-1111", 1, 0},                                  // another device, same mount
        {line(2, "8:17") + "9 2 8:33 / /media/u/sdb rw - vfat /dev/sdc1 rw\n", "AAAA-1111", 1, 0}, // mounted over it
        {line(2, "8:17"), "BBBB-2222", 1, 0}, // the kernel reused the mount id: another file system
        {line(2, "8:17"), "AAAA-1111", 0, 0}, // a remount: the same mount
    };
    for (const auto& c : cases) {
        writeText(root / "proc/self/mountinfo", line(2, "8:17"));
        volume("AAAA-1111");
        MountInfoVolumeMonitor monitor(timers, sources());
        QSignalSpy mounted(&monitor, &VolumeMonitor::mounted), unmounted(&monitor, &VolumeMonitor::unmounted);
        writeText(root / "proc/self/mountinfo", c.after);
        volume(c.uuid);
        monitor.mountTableChanged();
        timers.advance(MountInfoVolumeMonitor::kDebounce);
        EXPECT_EQ(mounted.count(), c.mounted) << c.after << c.uuid;
        EXPECT_EQ(unmounted.count(), c.unmounted) << c.after << c.uuid;
    }
}

// Without udev no link names a card's UUID, and two cards in one reader share the device, the
// source, the root inode and a reused mount id: the UUID in each card's superblock tells them apart.
TEST_F(MonitorFixture, AnotherCardInTheReaderWithoutAUuidLinkIsAMount)
{
    const std::string table = "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n2 1 8:17 / /media/u/sdb rw - vfat /dev/sdb1 rw\n";
    std::string inReader = "AAAA-1111";
    VolumeIdentity::Sources identity;
    identity.uuidOnDevice = [&](const stdfs::path& device) { return device == root / "dev/sdb1" ? inReader : std::string(); };
    identity.mountIdOf = [](const stdfs::path&) { return std::optional<std::uint64_t>(); };
    for (const auto& [next, mounts] : std::vector<std::pair<std::string, int>>{{"BBBB-2222", 1}, {"AAAA-1111", 0}}) {
        writeText(root / "proc/self/mountinfo", table);
        inReader = "AAAA-1111";
        MountInfoVolumeMonitor monitor(timers, sources(), identity);
        QSignalSpy mounted(&monitor, &VolumeMonitor::mounted), unmounted(&monitor, &VolumeMonitor::unmounted);
        inReader = next;
        monitor.mountTableChanged();
        timers.advance(MountInfoVolumeMonitor::kDebounce);
        EXPECT_EQ(mounted.count(), mounts) << next;
        EXPECT_EQ(unmounted.count(), 0) << next;
    }
}

TEST(MountInfoVolumeMonitor, RealMountOverTheSameFolderIsReported)
{
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    QTemporaryDir dir;
    const QByteArray folder = dir.path().toLocal8Bit();
    ASSERT_EQ(::mount("first", folder.constData(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    test::FakeTimers timers;
    MountInfoVolumeMonitor monitor(timers);
    ASSERT_TRUE(monitor.isWatching());
    QSignalSpy mounted(&monitor, &VolumeMonitor::mounted), unmounted(&monitor, &VolumeMonitor::unmounted);

    // The first is still mounted below it.
    ASSERT_EQ(::mount("second", folder.constData(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    ASSERT_TRUE(wokenAfter(monitor, 0));
    timers.advance(MountInfoVolumeMonitor::kDebounce);
    EXPECT_EQ(mounted.count(), 1);
    EXPECT_EQ(unmounted.count(), 0);

    // Both gone and a third in their place before the debounce ends: still a mount.
    const int wakes = monitor.wakeCount();
    ASSERT_EQ(::umount(folder.constData()), 0) << std::strerror(errno);
    ASSERT_EQ(::umount(folder.constData()), 0) << std::strerror(errno);
    ASSERT_EQ(::mount("third", folder.constData(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    ASSERT_TRUE(wokenAfter(monitor, wakes));
    timers.advance(MountInfoVolumeMonitor::kDebounce);
    EXPECT_EQ(mounted.count(), 2);
    EXPECT_EQ(unmounted.count(), 0);
    ::umount(folder.constData());
}
} // namespace VESK_UNITY_ID
