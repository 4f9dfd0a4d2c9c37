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
                const std::string number = e == "sdb" ? "8:17" : e == "sdc" ? "8:33" : "8:49";
                text += std::to_string(id) + " 1 " + number + " / /media/u/" + e + " rw - vfat /dev/" + e + "1 rw\n";
            }
            ++id;
        }
        writeText(root / "proc/self/mountinfo", text);
    }
};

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
    const QDeadlineTimer deadline(20s);
    while (monitor.wakeCount() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_GE(monitor.wakeCount(), 1);
    timers.advance(MountInfoVolumeMonitor::kDebounce);
    // Not an external volume, yet a new mount point: a library folder may have appeared with it.
    EXPECT_EQ(mounted.count(), 1);
    EXPECT_EQ(unmounted.count(), 0);

    // The notifier keeps working after its first wake.
    const int wakes = monitor.wakeCount();
    ASSERT_EQ(::umount(dir.path().toLocal8Bit().constData()), 0) << std::strerror(errno);
    const QDeadlineTimer again(20s);
    while (monitor.wakeCount() == wakes && !again.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GT(monitor.wakeCount(), wakes);
    timers.advance(MountInfoVolumeMonitor::kDebounce);
    EXPECT_EQ(mounted.count(), 1);
    EXPECT_EQ(unmounted.count(), 1);
}
