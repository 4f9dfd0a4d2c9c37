/*
 * Tests the launch-at-login switch: setLaunchAtLogin writes or deletes an XDG autostart entry
 * through XdgLoginItem, and the item's status is read back from that entry, including its Hidden
 * key. Two further cases cover an autostart path blocked by a plain file and a fake item whose
 * register and unregister calls fail. In each case setLaunchAtLogin returns the state the switch
 * ends in, which the tests compare with status().
 */
#include "app/services/LoginItem.h"
#include "fakes/FakeLoginItem.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace VESK_UNITY_ID {
using namespace vesk;
namespace fs = std::filesystem;

namespace {

// Copies the whole file through its stream buffer into a string, so the tests can search the
// entry's text.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(LoginItem, OnWritesAnAutostartEntryWithAnAbsoluteExecAndOffRemovesIt)
{
    const fs::path file = XdgLoginItem::defaultAutostartFile();
    // The default path is built from XDG_CONFIG_HOME, so this test relies on the test run setting
    // that variable.
    EXPECT_EQ(file, fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "vesk.desktop");
    XdgLoginItem item(file, "/opt/Vesk Apps/bin/vesk");
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);

    EXPECT_TRUE(setLaunchAtLogin(item, true));
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    const std::string entry = readAll(file);
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    // The executable path contains a space, so the Exec value must be quoted to stay one argument.
    EXPECT_NE(entry.find("Exec=\"/opt/Vesk Apps/bin/vesk\"\n"), std::string::npos);

    // Switching off returns false, the switch's new state, and removes the entry file instead of
    // marking it Hidden.
    EXPECT_FALSE(setLaunchAtLogin(item, false));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}

TEST(LoginItem, AHiddenEntryCountsAsOff)
{
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "vesk.desktop";
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=vesk\nHidden=true\n";
    EXPECT_EQ(XdgLoginItem(file, "/usr/bin/vesk").status(), LoginItem::Status::notRegistered);
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=vesk\nHidden=false\n";
    EXPECT_EQ(XdgLoginItem(file, "/usr/bin/vesk").status(), LoginItem::Status::enabled);
}

TEST(LoginItem, AnUnwritableAutostartFolderSnapsTheSwitchBackToOff)
{
    QTemporaryDir dir;
    const fs::path config(dir.path().toStdString());
    // A regular file named autostart blocks creating the folder, so registering fails, the switch
    // reports off and the blocking file is left untouched.
    std::ofstream(config / "autostart") << "a file where the folder should be";
    XdgLoginItem item(config / "autostart" / "vesk.desktop", "/usr/bin/vesk");
    EXPECT_FALSE(setLaunchAtLogin(item, true));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_TRUE(fs::is_regular_file(config / "autostart"));
}

TEST(LoginItem, AFailedChangeReadsTheRealStatusWithoutASecondCall)
{
    test::FakeLoginItem item;
    item.current = LoginItem::Status::enabled;
    item.failCalls = true;
    // With failCalls set, unregister fails and the result is taken from status(), still enabled,
    // so the switch stays on.
    EXPECT_TRUE(setLaunchAtLogin(item, false)); // stays on: the item is still enabled
    item.current = LoginItem::Status::requiresApproval;
    EXPECT_FALSE(setLaunchAtLogin(item, true));
    // Each change made exactly one call; the real status was read without retrying.
    EXPECT_EQ(item.registerCalls, 1);
    EXPECT_EQ(item.unregisterCalls, 1);
}
} // namespace VESK_UNITY_ID
