/*
 * Reveals a path in the file manager over D-Bus; with no bus connection, or when the call answers
 * with an error, the containing folder is opened through the UrlOpener instead.
 */
#include "app/services/FileManagerReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>

namespace vesk {

FileManagerReveal::FileManagerReveal(UrlOpener& opener, QDBusConnection bus, QObject* parent)
    : QObject(parent), opener_(opener), bus_(std::move(bus))
{
}

void FileManagerReveal::reveal(const QString& path)
{
    if (!bus_.isConnected()) {
        openParent(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, sent empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path] {
        // deleteLater frees the watcher only after this slot returns, so reading isError below is
        // still valid.
        watcher->deleteLater();
        if (watcher->isError()) openParent(path);
    });
}

void FileManagerReveal::openParent(const QString& path)
{
    opener_.open(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace vesk
