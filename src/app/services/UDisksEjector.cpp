/*
 * Ejects a mounted file system through three chained asynchronous udisks2 calls: GetManagedObjects
 * to find the block device and its drive, Unmount on the file system, then Eject or PowerOff on
 * the drive. Each reply is handled by a watcher parented to the caller's context, so nothing runs
 * after that context is gone. Every path ends in one call of finish, which reports the outcome and
 * frees the context made when none was given.
 */
#include "app/services/UDisksEjector.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>

#include <memory>

using UDisksInterfaces = QMap<QString, QVariantMap>;
using UDisksObjects = QMap<QDBusObjectPath, UDisksInterfaces>;
Q_DECLARE_METATYPE(UDisksInterfaces)
Q_DECLARE_METATYPE(UDisksObjects)

namespace vesk {
namespace {

const QString kUDisksService = QStringLiteral("org.freedesktop.UDisks2");
const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");

void registerTypes()
{
    // A function-local static runs the registrations only on the first call; they let the typed
    // replies be demarshalled.
    static const bool once = [] {
        qDBusRegisterMetaType<UDisksInterfaces>();
        qDBusRegisterMetaType<UDisksObjects>();
        qDBusRegisterMetaType<QByteArrayList>();
        return true;
    }();
    (void)once;
}

// A property of type "aay" arrives as a demarshalled list or as a raw argument.
QByteArrayList byteArrays(const QVariant& value)
{
    // qdbus_cast demarshals the raw argument form; otherwise the variant already holds the list.
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QByteArrayList>(value.value<QDBusArgument>());
    return value.value<QByteArrayList>();
}

QDBusObjectPath objectPath(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QDBusObjectPath>(value.value<QDBusArgument>());
    return value.value<QDBusObjectPath>();
}

// udisks2 writes mount points NUL-terminated.
bool holdsMountPoint(const QByteArrayList& points, const QByteArray& wanted)
{
    // p is a copy, so chopping leaves the list untouched; "/media/card\0" becomes "/media/card".
    for (QByteArray p : points) {
        while (p.endsWith('\0')) p.chop(1);
        if (p == wanted) return true;
    }
    return false;
}

struct Target {
    QString block;                 // object path of the block device
    QString drive;                 // object path of its drive; empty when none
    bool ejectable = false;
    bool canPowerOff = false;
};

std::optional<Target> findTarget(const UDisksObjects& objects, const QByteArray& mountPoint)
{
    // QMap iterates in object-path order, and the first file system holding the mount point wins.
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const auto fsIt = it.value().find(kFilesystem);
        if (fsIt == it.value().end() || !holdsMountPoint(byteArrays(fsIt->value("MountPoints")), mountPoint)) continue;
        Target target;
        target.block = it.key().path();
        const QString drive = objectPath(it.value().value(kBlock).value("Drive")).path();
        // Drive is "/" for a block device with no drive; the lookup then uses "/", and the check
        // below leaves drive empty and both flags false.
        const auto driveIt = objects.find(QDBusObjectPath(drive.isEmpty() ? QStringLiteral("/") : drive));
        if (!drive.isEmpty() && drive != QLatin1String("/") && driveIt != objects.end()) {
            const QVariantMap props = driveIt.value().value(kDrive);
            target.drive = drive;
            target.ejectable = props.value("Ejectable").toBool();
            target.canPowerOff = props.value("CanPowerOff").toBool();
        }
        return target;
    }
    return std::nullopt;
}

// Calls a method taking one empty options map; then(reply) runs on arrival unless context is gone.
void callWithEmptyOptions(const QDBusConnection& bus, const QString& path, const QString& interface,
                          const QString& method, QObject* context, std::function<void(const QDBusMessage&)> then)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kUDisksService, path, interface, method);
    call << QVariantMap();
    // The call may wait up to 120000 ms; the watcher is a child of context and is deleted with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 120000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then(watcher->reply());
    });
}

} // namespace

UDisksEjector::UDisksEjector(QDBusConnection bus) : bus_(std::move(bus)) { registerTypes(); }

QString UDisksEjector::notEjectableText(const QString& mountPoint)
{
    return mountPoint + QStringLiteral(" is not a removable drive the system can eject");
}

void UDisksEjector::eject(const QString& mountPoint, QObject* context, Done done)
{
    // A null context still gets its answer; the watchers then live on their own.
    std::unique_ptr<QObject> owner;
    if (!context) {
        owner = std::make_unique<QObject>();
        context = owner.get();
    }
    // finish takes the owner's pointer, so that QObject outlives this call and is freed only after
    // done has run; every branch below calls finish exactly once.
    auto finish = [done, ownerPtr = owner.release()](std::optional<QString> failure) {
        done(std::move(failure));
        if (ownerPtr) ownerPtr->deleteLater();
    };

    // With no bus, done is called before eject returns rather than from the event loop.
    if (!bus_.isConnected()) {
        finish(notEjectableText(mountPoint));
        return;
    }
    // The nested lambdas capture this connection by value, since they may run after eject has
    // returned.
    QDBusConnection bus = bus_;
    const QDBusMessage list = QDBusMessage::createMethodCall(kUDisksService, kRoot,
                                                             QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                             QStringLiteral("GetManagedObjects"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(list), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [=] {
        watcher->deleteLater();
        const QDBusPendingReply<UDisksObjects> reply = *watcher;
        if (reply.isError()) {
            finish(notEjectableText(mountPoint));
            return;
        }
        // encodeName turns the path into local 8-bit bytes, the form in which udisks2 lists mount
        // points.
        const auto target = findTarget(reply.value(), QFile::encodeName(mountPoint));
        if (!target) {
            finish(notEjectableText(mountPoint));
            return;
        }
        callWithEmptyOptions(bus, target->block, kFilesystem, QStringLiteral("Unmount"), context, [=](const QDBusMessage& r) {
            // A failed unmount stops here with udisks2's error text; the drive is not touched.
            if (r.type() == QDBusMessage::ErrorMessage) {
                finish(r.errorMessage());
                return;
            }
            // Eject is preferred over PowerOff; a drive that can do neither is left attached after
            // the unmount, which still counts as success.
            const QString method = target->ejectable ? QStringLiteral("Eject")
                                   : target->canPowerOff ? QStringLiteral("PowerOff")
                                                         : QString();
            if (target->drive.isEmpty() || method.isEmpty()) {
                finish(std::nullopt); // unmounted; the drive cannot be taken away further
                return;
            }
            callWithEmptyOptions(bus, target->drive, kDrive, method, context, [=](const QDBusMessage& r2) {
                if (r2.type() == QDBusMessage::ErrorMessage) finish(r2.errorMessage());
                else finish(std::nullopt);
            });
        });
    });
}

} // namespace vesk
