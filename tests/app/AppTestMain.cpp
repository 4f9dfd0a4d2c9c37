// Runner of the application tests. Every test gets a fresh HOME, XDG folders and TMPDIR, and every
// test process the offscreen platform at a fixed scale and DPI, a fixed locale and zone, animations
// off and D-Bus addresses that lead nowhere, so no test reads the user's files or reaches a real
// desktop. A test's leftover queued calls and deferred deletions run at its end, so a run of the
// whole program goes as one test per process does.
// Tests of D-Bus services run under dbus-run-session with VESK_TEST_SESSION_BUS=1, which keeps
// the private session bus that dbus-run-session started.

#include "app/design/Animations.h"
#include "app/design/VeskFonts.h"
#include "core/base/Date.h"
#include "core/base/Hashing.h"

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

namespace {

std::filesystem::path g_root;
std::string g_zone; // the process's TZ

void removeRoot()
{
    std::error_code ec;
    if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

// Points HOME, the XDG folders and TMPDIR at fresh folders below folder. The variables exist from
// the first call on, so a later call replaces their values in place.
void useFolders(const std::filesystem::path& folder)
{
    auto dir = [&](const char* name) {
        std::filesystem::path p = folder / name;
        std::filesystem::create_directories(p);
        ::chmod(p.c_str(), 0700);
        return p.string();
    };
    setenv("HOME", dir("home").c_str(), 1);
    const std::string config = dir("home/.config");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", dir("home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir("home/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", dir("home/.local/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir("runtime").c_str(), 1);
    setenv("TMPDIR", dir("tmp").c_str(), 1);
    // QSettings keeps the user folder it found first (not before the application: Qt would read
    // the locale before LANG is set).
    if (!QCoreApplication::instance()) return;
    const QString settings = QString::fromStdString(config);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
}

// Gives each test folders of its own. At its end, runs what it left queued (calls posted to the
// GUI thread, deletions asked with deleteLater) while nothing of the next test exists yet, puts
// back the process's zone if it moved it, and removes its folders.
class FreshFolders final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        folder_ = g_root / ("test-" + std::to_string(++count_));
        useFolders(folder_);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        const char* zone = std::getenv("TZ");
        if (!zone || zone != g_zone) {
            setenv("TZ", g_zone.c_str(), 1);
            ::tzset();
            vesk::dates::refreshZone();
        }
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        useFolders(g_root / "between-tests");
    }

private:
    std::filesystem::path folder_;
    int count_ = 0;
};

void prepareEnvironment()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-app-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    g_root = pattern;
    std::atexit(removeRoot);

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    setenv("QT_FONT_DPI", "96", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
    // UTC, or the zone a test that runs this process as its child step names.
    const char* zone = std::getenv("VESK_TEST_ZONE");
    g_zone = zone ? zone : "UTC";
    setenv("TZ", g_zone.c_str(), 1);
    setenv("VESK_ANIMATIONS", "off", 1);
    unsetenv("VESK_PREVIEW");
    unsetenv("VESK_THEME");

    const char* keepBus = std::getenv("VESK_TEST_SESSION_BUS");
    if (!keepBus || std::string(keepBus) != "1")
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vesk-test-bus", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vesk-test-system-bus", 1);
    useFolders(g_root / "between-tests");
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolders);
    return RUN_ALL_TESTS();
}
