// The portal provider against a fake portal on a private session bus. The outer test re-runs this
// binary under dbus-run-session; the inner test runs only there.
#include "app/services/SystemSchemeProvider.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace VESK_UNITY_ID {
using namespace vesk;

namespace {

// A stand-in for org.freedesktop.portal.Desktop's Settings interface, served from its own thread
// so the provider's blocking call can be answered.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The colour-scheme value that Read answers; 1 is the value fromPortalValue maps to dark, as
    // checked below.
    uint value = 1;

public Q_SLOTS:
    // Answers only appearance/color-scheme, as a variant wrapped in a second variant; any other
    // key gets an empty variant.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        if (nameSpace == "org.freedesktop.appearance" && key == "color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value))));
        return QDBusVariant(QVariant());
    }
};

// True only in the child started by the outer test, which sets VESK_TEST_SESSION_BUS to 1.
bool onPrivateBus()
{
    const char* v = std::getenv("VESK_TEST_SESSION_BUS");
    return v && std::string(v) == "1";
}

// Polls pred up to 5000 times, processing events for up to 5 ms and sleeping 1 ms each round so
// queued signals get delivered; returns pred's last value.
template <class Pred>
bool waitFor(Pred pred)
{
    for (int i = 0; i < 5000 && !pred(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return pred();
}

} // namespace

TEST(SystemSchemeProvider, PortalValues)
{
    EXPECT_EQ(PortalSchemeProvider::fromPortalValue(1), DesktopScheme::dark);
    EXPECT_EQ(PortalSchemeProvider::fromPortalValue(2), DesktopScheme::light);
    EXPECT_EQ(PortalSchemeProvider::fromPortalValue(0), std::nullopt);
    EXPECT_EQ(PortalSchemeProvider::fromPortalValue(7), std::nullopt);
}

TEST(SystemSchemeProvider, NoBusGivesNoPreference)
{
    // The runner points the session bus at nowhere.
    PortalSchemeProvider provider(QDBusConnection::sessionBus());
    EXPECT_EQ(provider.scheme(), std::nullopt);
}

TEST(SystemSchemeProvider, FollowsAFakePortalOnAPrivateBus)
{
    // Inside the child this outer test skips, so the binary never starts itself again.
    if (onPrivateBus()) GTEST_SKIP() << "runs the inner test only";
    const QString runner = QStandardPaths::findExecutable("dbus-run-session");
    if (runner.isEmpty()) GTEST_SKIP() << "dbus-run-session is not installed";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VESK_TEST_SESSION_BUS", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same binary under dbus-run-session, which gives it a session bus of its own, and
    // filters it to the inner test only.
    child.start(runner, {"--", QCoreApplication::applicationFilePath(),
                         "--gtest_filter=SystemSchemeProvider.InnerPortalOnPrivateBus"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // A skipped inner test would also exit with 0, so the PASSED line is checked to show that it
    // really ran.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST(SystemSchemeProvider, InnerPortalOnPrivateBus)
{
    if (!onPrivateBus()) GTEST_SKIP() << "runs under dbus-run-session only";
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    {
        PortalSchemeProvider none(bus);
        EXPECT_EQ(none.scheme(), std::nullopt); // no portal on the bus: light by the resolution rule
    }

    // The portal is moved to its own thread and exported over a second connection named
    // fake-portal, so its slot can answer while the provider's connection waits for a reply.
    QThread serverThread;
    serverThread.start();
    FakePortal portal;
    portal.moveToThread(&serverThread);
    QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
    ASSERT_TRUE(server.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService("org.freedesktop.portal.Desktop"));

    // Built after the service is registered, so its first read gets value 1, which is dark.
    PortalSchemeProvider provider(bus);
    EXPECT_EQ(provider.scheme(), DesktopScheme::dark);

    int changes = 0;
    QObject::connect(&provider, &SystemSchemeProvider::schemeChanged, [&] { ++changes; });
    // Emits SettingChanged with value 2; the provider must turn it into exactly one schemeChanged
    // and then report light.
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.Settings", "SettingChanged");
    signal << QString("org.freedesktop.appearance") << QString("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(2))));
    ASSERT_TRUE(server.send(signal));
    EXPECT_TRUE(waitFor([&] { return changes == 1; }));
    EXPECT_EQ(provider.scheme(), DesktopScheme::light);

    // The service and the object are withdrawn and the connection closed before the thread is
    // stopped and joined.
    server.unregisterService("org.freedesktop.portal.Desktop");
    server.unregisterObject("/org/freedesktop/portal/desktop");
    QDBusConnection::disconnectFromBus("fake-portal");
    serverThread.quit();
    serverThread.wait();
}

} // namespace VESK_UNITY_ID
#include "SystemSchemeProviderTests.moc"
