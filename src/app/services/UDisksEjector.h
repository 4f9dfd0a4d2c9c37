#pragma once
// Ejects through udisks2 on the system bus, asynchronously: finds the block device whose file
// system is mounted at the mount point, unmounts it (no options: never forced, never lazy), then
// ejects the drive when it is ejectable, else powers it off when it can be. The failure text is the
// D-Bus error's message.

#include "app/services/Ejector.h"

#include <QDBusConnection>

namespace vesk {

class UDisksEjector final : public Ejector {
public:
    // Tests pass a connection to a private bus with a fake udisks2.
    explicit UDisksEjector(QDBusConnection bus = QDBusConnection::systemBus());

    void eject(const QString& mountPoint, QObject* context, Done done) override;

    // The failure text for a mount that udisks2 does not manage.
    static QString notEjectableText(const QString& mountPoint);

private:
    QDBusConnection bus_;
};

} // namespace vesk
