// The D-Bus services against small fake servers on the private session bus that dbus-run-session
// starts (these suites run only there; see CMakeLists.txt): udisks2 eject, logind keep-awake,
// desktop notifications and the file manager's reveal.
#include "app/services/DBusNotifier.h"
#include "app/services/FileManagerReveal.h"
#include "app/services/LogindPowerInhibitor.h"
#include "app/services/UDisksEjector.h"
#include "fakes/FakeDBusService.h"
#include "fakes/FakeUrlOpener.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using UDisksInterfaces = QMap<QString, QVariantMap>;
using UDisksObjects = QMap<QDBusObjectPath, UDisksInterfaces>;
Q_DECLARE_METATYPE(UDisksInterfaces)
Q_DECLARE_METATYPE(UDisksObjects)

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace std::chrono_literals;

namespace {

// Pumps the event loop until the condition holds, blocking up to 20 ms per round for new events.
// It gives up after 20 s and returns false, so callers' EXPECT or ASSERT reports a hang instead of
// spinning forever. The condition is checked before each pump, so one that already holds returns
// at once without processing any events.
bool waitUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(20s);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Records a non-fatal failure when the session bus is not connected, but still returns the
// connection, so the test goes on and fails on its own checks.
QDBusConnection bus()
{
    QDBusConnection connection = QDBusConnection::sessionBus();
    EXPECT_TRUE(connection.isConnected()) << "these tests run under dbus-run-session with VESK_TEST_SESSION_BUS=1";
    return connection;
}

// Reads a recorded call's first argument as an options map. A call with no arguments yields a
// one-entry map, so the callers' isEmpty checks fail on it instead of passing.
QVariantMap optionsOf(const QDBusMessage& call)
{
    if (call.arguments().isEmpty()) return {{"<missing>", true}};
    return qdbus_cast<QVariantMap>(call.arguments().at(0));
}

// ---- udisks2 ----

const QString kBlockPath = "/org/freedesktop/UDisks2/block_devices/sdb1";
// The block device's Drive property points here, and the fake lists a Drive object at this path
// whose Ejectable and CanPowerOff come from the script.
const QString kDrivePath = "/org/freedesktop/UDisks2/drives/Card_Reader";

// ejectable and canPowerOff become the fake drive's properties. A non-empty error string turns the
// matching call into a DeviceBusy error reply carrying that text.
struct UDisksScript {
    bool ejectable = false;
    bool canPowerOff = false;
    QString unmountError;   // empty: success
    QString driveError;     // empty: success
};

// Registers the nested map types with Qt D-Bus before the first reply is built. Any member other
// than GetManagedObjects gets an answer: Unmount is scripted by unmountError, and every other
// member (Eject, PowerOff) by driveError.
std::unique_ptr<test::FakeDBusService> fakeUDisks(const UDisksScript& script)
{
    qDBusRegisterMetaType<UDisksInterfaces>();
    qDBusRegisterMetaType<UDisksObjects>();
    qDBusRegisterMetaType<QByteArrayList>();
    return std::make_unique<test::FakeDBusService>(
        "org.freedesktop.UDisks2", "/org/freedesktop/UDisks2",
        [script](const QDBusMessage& call, const QDBusConnection& c) {
            if (call.member() == "GetManagedObjects") {
                UDisksObjects objects;
                // MountPoints holds NUL-terminated byte strings: 13 characters of "/media/u/CARD"
                // plus the NUL make 14 bytes. ejectAndWait("/media/u/CARD") must still resolve to
                // this block device.
                objects[QDBusObjectPath(kBlockPath)] = {
                    {"org.freedesktop.UDisks2.Block", {{"Drive", QVariant::fromValue(QDBusObjectPath(kDrivePath))}}},
                    {"org.freedesktop.UDisks2.Filesystem",
                     {{"MountPoints", QVariant::fromValue(QByteArrayList{QByteArray("/media/u/CARD\0", 14)})}}}};
                // A second file system, mounted elsewhere, on the system's own disk.
                objects[QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sda2")] = {
                    {"org.freedesktop.UDisks2.Block", {{"Drive", QVariant::fromValue(QDBusObjectPath("/"))}}},
                    {"org.freedesktop.UDisks2.Filesystem",
                     {{"MountPoints", QVariant::fromValue(QByteArrayList{QByteArray("/\0", 2)})}}}};
                // Only this drive carries the Drive interface. The sda2 entry points its Drive at
                // "/", which has no object in the listing.
                objects[QDBusObjectPath(kDrivePath)] = {
                    {"org.freedesktop.UDisks2.Drive",
                     {{"Ejectable", script.ejectable}, {"CanPowerOff", script.canPowerOff}}}};
                // The whole object map goes back as a single reply argument, the a{oa{sa{sv}}}
                // shape of GetManagedObjects.
                c.send(call.createReply(QVariant::fromValue(objects)));
                return true;
            }
            // Every non-listing call is answered, so a test that expects no Eject relies on the
            // ejector never sending one, not on the fake staying silent.
            const QString error = call.member() == "Unmount" ? script.unmountError : script.driveError;
            if (!error.isEmpty()) c.send(call.createErrorReply("org.freedesktop.UDisks2.Error.DeviceBusy", error));
            else c.send(call.createReply());
            return true;
        });
}

// answered separates "no answer yet" from an answer whose failure is nullopt, which means success.
struct EjectOutcome {
    bool answered = false;
    std::optional<QString> failure;
};

// Uses a fresh ejector and context per call, and returns only after the callback fired or the 20-s
// wait failed. On a timeout, answered stays false and the failure is nullopt.
EjectOutcome ejectAndWait(const QString& mountPoint)
{
    UDisksEjector ejector(bus());
    QObject context;
    EjectOutcome outcome;
    ejector.eject(mountPoint, &context, [&](std::optional<QString> failure) {
        outcome.answered = true;
        outcome.failure = failure;
    });
    EXPECT_TRUE(waitUntil([&] { return outcome.answered; }));
    return outcome;
}

} // namespace

// Three drive shapes: ejectable goes to Eject, power-off only goes to PowerOff, and neither yields
// no drive call but still success.
TEST(DBusUDisks, UnmountsWithoutOptionsThenEjectsOrPowersOffByTheDrivesProperties)
{
    struct Case {
        bool ejectable, canPowerOff;
        const char* driveCall; // nullptr: none
    };
    const Case cases[] = {
        {true, true, "Eject"},
        {false, true, "PowerOff"},
        {false, false, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh fake per case, so the call lists checked below hold only this case's traffic.
        auto udisks = fakeUDisks({c.ejectable, c.canPowerOff, {}, {}});
        ASSERT_TRUE(udisks->registered);
        const auto outcome = ejectAndWait("/media/u/CARD");
        EXPECT_EQ(outcome.failure, std::nullopt);

        const auto unmounts = udisks->callsOf("Unmount");
        ASSERT_EQ(unmounts.size(), 1u);
        EXPECT_EQ(unmounts[0].path(), kBlockPath);
        EXPECT_EQ(unmounts[0].interface(), "org.freedesktop.UDisks2.Filesystem");
        // An empty options map rules out a "force" option, or any other.
        EXPECT_TRUE(optionsOf(unmounts[0]).isEmpty()); // never "force"

        // Collects every Drive-interface call whatever its member, so sending both Eject and
        // PowerOff would fail the size check below.
        std::vector<QDBusMessage> driveCalls;
        for (const auto& call : udisks->calls)
            if (call.interface() == "org.freedesktop.UDisks2.Drive") driveCalls.push_back(call);
        if (!c.driveCall) {
            EXPECT_TRUE(driveCalls.empty());
            continue;
        }
        ASSERT_EQ(driveCalls.size(), 1u);
        EXPECT_EQ(driveCalls[0].member(), c.driveCall);
        EXPECT_EQ(driveCalls[0].path(), kDrivePath);
        EXPECT_TRUE(optionsOf(driveCalls[0]).isEmpty());
    }
}

TEST(DBusUDisks, ErrorsArePassedThroughAndUnmanagedMountsRefused)
{
    {
        // The unmount error text comes back verbatim as the failure, and the drive is then left
        // alone.
        auto udisks = fakeUDisks({true, true, "Error unmounting /dev/sdb1: target is busy", {}});
        EXPECT_EQ(ejectAndWait("/media/u/CARD").failure, QString("Error unmounting /dev/sdb1: target is busy"));
        EXPECT_TRUE(udisks->callsOf("Eject").empty()); // a busy card is not taken away
    }
    {
        auto udisks = fakeUDisks({true, true, {}, "Error ejecting /dev/sdb: no medium"});
        EXPECT_EQ(ejectAndWait("/media/u/CARD").failure, QString("Error ejecting /dev/sdb: no medium"));
    }
    {
        // A mount point absent from the listing is refused before any Unmount is sent.
        auto udisks = fakeUDisks({true, true, {}, {}});
        EXPECT_EQ(ejectAndWait("/mnt/elsewhere").failure,
                  QString("/mnt/elsewhere is not a removable drive the system can eject"));
        EXPECT_TRUE(udisks->callsOf("Unmount").empty());
    }
    // No udisks2 on the bus at all.
    EXPECT_EQ(ejectAndWait("/media/u/CARD").failure,
              QString("/media/u/CARD is not a removable drive the system can eject"));
}

TEST(DBusUDisks, AnswerIsDroppedWhenTheContextIsGone)
{
    auto udisks = fakeUDisks({true, true, {}, {}});
    UDisksEjector ejector(bus());
    bool answered = false;
    {
        // The context dies at the end of this block, right after eject is called and before any
        // reply has been processed.
        QObject context;
        ejector.eject("/media/u/CARD", &context, [&](std::optional<QString>) { answered = true; });
    }
    // The listing call still reaches the fake; nothing comes back to the caller.
    ASSERT_TRUE(waitUntil([&] { return !udisks->callsOf("GetManagedObjects").empty(); }));
    // One more pass lets the listing reply reach the ejector, which then must neither call back
    // nor go on to Unmount.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(udisks->callsOf("Unmount").empty());
}

// ---- logind ----

namespace {

// A fake logind whose Inhibit hands out the write end of a pipe; the test keeps the read end and
// sees EOF once every copy of the write end is closed.
struct FakeLogind {
    // When false, Inhibit calls are parked in waiting unanswered, so a test can release before the
    // reply exists.
    bool answerAtOnce = true;
    std::vector<QDBusMessage> waiting;
    // The read end of the latest pipe handed out, or -1 before any Inhibit was answered.
    int readEnd = -1;
    std::unique_ptr<test::FakeDBusService> service;

    FakeLogind()
    {
        service = std::make_unique<test::FakeDBusService>(
            "org.freedesktop.login1", "/org/freedesktop/login1", [this](const QDBusMessage& call, const QDBusConnection& c) {
                if (call.member() != "Inhibit") return false;
                if (answerAtOnce) answer(call, c);
                else waiting.push_back(call);
                return true;
            });
    }
    ~FakeLogind()
    {
        if (readEnd >= 0) ::close(readEnd);
    }
    // The reply carries the pipe's write end as a Unix descriptor. The local copy is closed right
    // after sending, so EOF on readEnd shows that the inhibitor closed its copy. If pipe2 fails,
    // no reply is sent.
    void answer(const QDBusMessage& call, const QDBusConnection& c)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        readEnd = fds[0];
        c.send(call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
        ::close(fds[1]); // the reply carried its own copy
    }
    // Answers the parked calls on the fake's own connection, after whatever the inhibitor did
    // meanwhile.
    void answerWaiting()
    {
        for (const auto& call : waiting) answer(call, service->connection);
        waiting.clear();
    }
    // The lock holder closed its descriptor.
    bool released() const
    {
        // A zero-timeout poll never blocks. Nothing writes into the pipe, so a readable end whose
        // read returns 0 means EOF: all write ends are closed.
        if (readEnd < 0) return false;
        pollfd p{readEnd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char byte;
        return ::read(readEnd, &byte, 1) == 0;
    }
};

} // namespace

TEST(DBusLogind, HoldsTheLockUntilReleaseThenClosesIt)
{
    FakeLogind logind;
    ASSERT_TRUE(logind.service->registered);
    LogindPowerInhibitor inhibitor(bus());
    inhibitor.hold("Importing photos");
    ASSERT_TRUE(waitUntil([&] { return inhibitor.isHeld(); }));
    const auto calls = logind.service->callsOf("Inhibit");
    ASSERT_EQ(calls.size(), 1u);
    // The four Inhibit arguments are what, who, why and mode: sleep and idle, blocking, with the
    // hold's reason as the why.
    EXPECT_EQ(calls[0].arguments(), (QVariantList{"sleep:idle", "Vesk", "Importing photos", "block"}));
    // A hold while already held sends no second Inhibit, as the count of one at the end confirms.
    inhibitor.hold("again"); // already held: no second lock
    QCoreApplication::processEvents();
    EXPECT_FALSE(logind.released());

    // Releasing closes the inhibitor's descriptor, and the pipe then reads EOF.
    inhibitor.release();
    EXPECT_TRUE(waitUntil([&] { return logind.released(); }));
    EXPECT_EQ(logind.service->callsOf("Inhibit").size(), 1u);
}

TEST(DBusLogind, ReleaseBeforeTheAnswerClosesTheLockOnArrival)
{
    FakeLogind logind;
    logind.answerAtOnce = false;
    LogindPowerInhibitor inhibitor(bus());
    inhibitor.hold("Backing up");
    // Waits until Inhibit is parked, so the release below comes before any reply.
    ASSERT_TRUE(waitUntil([&] { return !logind.waiting.empty(); }));
    inhibitor.release();
    // The descriptor arrives only after the release, and the inhibitor must close it on arrival
    // rather than keep it.
    logind.answerWaiting();
    EXPECT_TRUE(waitUntil([&] { return logind.released(); }));
    EXPECT_FALSE(inhibitor.isHeld());
}

// No fake logind is registered, so Inhibit on the session bus gets an error answer, and that is
// what is logged.
TEST(DBusLogind, WithoutLogindNothingIsHeldAndOneLineIsLogged)
{
    QStringList lines;
    LogindPowerInhibitor inhibitor(bus(), [&](const QString& line) { lines.push_back(line); });
    inhibitor.hold("Importing photos");
    // The line comes from the asynchronous error answer, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); }));
    inhibitor.release();
    // A second hold after the failure adds no line; the count below allows one per inhibitor.
    inhibitor.hold("Importing photos");
    // A bus address that cannot be reached gives a disconnected connection, and this inhibitor
    // logs its own single line.
    LogindPowerInhibitor noBus(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/vesk-bus"), "no-bus"),
                               [&](const QString& line) { lines.push_back(line); });
    noBus.hold("x");
    EXPECT_FALSE(noBus.isHeld());
    QCoreApplication::processEvents();
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_EQ(lines.size(), 2); // one per inhibitor, however often it was asked
    EXPECT_TRUE(lines[0].startsWith("keep-awake unavailable: "));
}

// ---- notifications ----

TEST(DBusNotifier, EachCallIsANoticeOfItsOwnWithTheFixedFields)
{
    // The mutable lambda keeps a counter, so notices get ids 1, 2 and so on, as a real server
    // would hand out.
    test::FakeDBusService server("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                 [id = 0u](const QDBusMessage& call, const QDBusConnection& c) mutable {
                                     c.send(call.createReply(QVariant::fromValue(++id)));
                                     return true;
                                 });
    ASSERT_TRUE(server.registered);
    DBusNotifier notifier(bus());
    notifier.notify("Import complete", "Camera: 12 files");
    notifier.notify("Mirror complete", "Backed up 3 files");
    ASSERT_TRUE(waitUntil([&] { return server.callsOf("Notify").size() == 2; }));
    const auto calls = server.callsOf("Notify");
    const QString titles[] = {"Import complete", "Mirror complete"};
    const QString bodies[] = {"Camera: 12 files", "Backed up 3 files"};
    for (int i = 0; i < 2; ++i) {
        const QVariantList args = calls[i].arguments();
        // Notify's eight arguments: app name, replaced id, icon, summary, body, actions, hints and
        // timeout in milliseconds.
        ASSERT_EQ(args.size(), 8);
        EXPECT_EQ(args[0].toString(), "Vesk");
        // The replaced id must go out as a 32-bit unsigned value; its type is checked, not only
        // its value.
        EXPECT_EQ(args[1].metaType(), QMetaType::fromType<quint32>());
        EXPECT_EQ(args[1].toUInt(), 0u); // never replaces an earlier notice
        EXPECT_EQ(args[2].toString(), "vesk");
        EXPECT_EQ(args[3].toString(), titles[i]);
        EXPECT_EQ(args[4].toString(), bodies[i]);
        EXPECT_TRUE(args[5].toStringList().isEmpty());
        EXPECT_EQ(qdbus_cast<QVariantMap>(args[6]), (QVariantMap{{"sound-name", "complete"}}));
        EXPECT_EQ(args[7].toInt(), 5000); // gone by the time the consent card may show
    }
}

TEST(DBusNotifier, WithoutBusOrServerReturnsAndShowsNothing)
{
    // A disconnected connection: notify must return without sending anything.
    DBusNotifier noBus(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/vesk-bus"), "no-bus-notes"));
    noBus.notify("Import complete", "x");
    DBusNotifier noServer(bus());
    noServer.notify("Import complete", "x"); // the error answer arrives later and is ignored
    QCoreApplication::processEvents();
    // The test passes as long as neither notify throws nor blocks.
    SUCCEED();
}

// ---- reveal ----

TEST(DBusReveal, AsksTheFileManagerElseOpensTheParentFolder)
{
    test::FakeUrlOpener opener;
    {
        // Answers every call with an empty success, so reveal must not fall back to the opener.
        test::FakeDBusService manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                      [](const QDBusMessage& call, const QDBusConnection& c) {
                                          c.send(call.createReply());
                                          return true;
                                      });
        FileManagerReveal reveal(opener, bus());
        reveal.reveal("/tmp/a b/Vesk-Diagnostics.txt");
        ASSERT_TRUE(waitUntil([&] { return !manager.callsOf("ShowItems").empty(); }));
        const QVariantList args = manager.callsOf("ShowItems")[0].arguments();
        // The path goes out as a percent-encoded file URI, so the space becomes %20. The second
        // argument, the startup id, is empty.
        EXPECT_EQ(args[0].toStringList(), QStringList{"file:///tmp/a%20b/Vesk-Diagnostics.txt"});
        EXPECT_EQ(args[1].toString(), "");
        // Lets the success reply arrive before checking that no folder was opened.
        QCoreApplication::processEvents();
        EXPECT_TRUE(opener.opened.empty());
    }
    // The fake manager is gone here, so ShowItems fails and the parent folder is opened as a
    // local-file URL instead.
    FileManagerReveal reveal(opener, bus());
    reveal.reveal("/tmp/a b/Vesk-Diagnostics.txt");
    ASSERT_TRUE(waitUntil([&] { return !opener.opened.empty(); }));
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile("/tmp/a b"));
}
} // namespace VESK_UNITY_ID
