// Runner of the application tests. Every test process gets a fresh HOME, XDG folders and TMPDIR,
// the offscreen platform at a fixed scale and DPI, a fixed locale and zone, animations off and
// D-Bus addresses that lead nowhere, so no test reads the user's files or reaches a real desktop.
// Tests of D-Bus services run under dbus-run-session with VESK_TEST_SESSION_BUS=1, which keeps
// the private session bus that dbus-run-session started.

#include "app/design/Animations.h"
#include "app/design/VeskFonts.h"
#include "core/base/Hashing.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <sys/stat.h>

namespace {

std::filesystem::path g_root;

void removeRoot()
{
    std::error_code ec;
    if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

void prepareEnvironment()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-app-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    g_root = pattern;
    std::atexit(removeRoot);

    auto dir = [](const char* name) {
        std::filesystem::path p = g_root / name;
        std::filesystem::create_directories(p);
        ::chmod(p.c_str(), 0700);
        return p.string();
    };
    setenv("HOME", dir("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir("home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", dir("home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir("home/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", dir("home/.local/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir("runtime").c_str(), 1);
    setenv("TMPDIR", dir("tmp").c_str(), 1);

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    setenv("QT_FONT_DPI", "96", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
    // UTC, or the zone a test that runs this process as its child step names.
    const char* zone = std::getenv("VESK_TEST_ZONE");
    setenv("TZ", zone ? zone : "UTC", 1);
    setenv("VESK_ANIMATIONS", "off", 1);
    unsetenv("VESK_PREVIEW");
    unsetenv("VESK_THEME");

    const char* keepBus = std::getenv("VESK_TEST_SESSION_BUS");
    if (!keepBus || std::string(keepBus) != "1")
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vesk-test-bus", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vesk-test-system-bus", 1);
}

} // namespace

// Leaks the sanitizer pass must not count, all inside libraries:
// - the HEVC encoder that libheif drives to make the HEIC fixtures keeps two small blocks after it
//   is closed (only tests encode HEVC; the application never does);
// - an asynchronous D-Bus call still on its way when the test process ends leaves its message
//   with libdbus and QtDBus;
// - GLib's start-up blocks (loaded with Qt Multimedia's GStreamer backend).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n"
           "leak:libdbus-1.so\n"
           "leak:libQt6DBus.so\n"
           "leak:libglib-2.0.so\n";
}

int main(int argc, char** argv)
{
    prepareEnvironment();
    vesk::animations::setEnabled(false);
    // OpenSSL sets itself up once, on the first thread that hashes: this one, so its set-up is not
    // charged to a worker thread (a thumbnail or job thread) still alive when the process ends.
    (void)vesk::Hashing::sha256(std::span<const std::byte>());
    QApplication app(argc, argv);
    vesk::VeskFonts::registerFonts(); // as the application does at start
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
