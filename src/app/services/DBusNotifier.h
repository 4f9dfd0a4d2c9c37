#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus. The call is
// asynchronous and its answer ignored: without a bus or a notification server nothing is shown
// and nothing waits.

#include "app/services/Notifier.h"

#include <QDBusConnection>

namespace vesk {

class DBusNotifier final : public Notifier {
public:
    explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
    void notify(const QString& title, const QString& body) override;

private:
    QDBusConnection bus_;
};

} // namespace vesk
