#include "app/services/DBusNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace vesk {

DBusNotifier::DBusNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

void DBusNotifier::notify(const QString& title, const QString& body)
{
    if (!bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Vesk") << quint32(0) << QStringLiteral("vesk") << title << body << QStringList()
         << QVariantMap{{QStringLiteral("sound-name"), QStringLiteral("complete")}} << qint32(kShownFor.count());
    // Each call is a notice of its own (replaces id 0). The answer is not waited for.
    bus_.asyncCall(call);
}

} // namespace vesk
