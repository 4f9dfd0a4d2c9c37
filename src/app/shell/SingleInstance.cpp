#include "app/shell/SingleInstance.h"

#include "app/services/PrivateFolder.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <algorithm>

namespace vesk {

namespace {

constexpr char kShowRequest[] = "show\n";

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

} // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder))
{
}

SingleInstance::~SingleInstance() = default;

std::optional<std::filesystem::path> SingleInstance::defaultFolder() { return privateFolder(); }

SingleInstance::Role SingleInstance::acquire()
{
    std::error_code ec;
    if (folder_.empty() || !std::filesystem::is_directory(folder_, ec)) return Role::unguarded;
    lock_ = std::make_unique<QLockFile>(qtPath(folder_ / "instance.lock"));
    // Only a dead holder makes a lock stale, never its age: a copy may run for weeks.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        const bool held = lock_->error() == QLockFile::LockFailedError;
        lock_.reset();
        return held ? Role::second : Role::unguarded;
    }
    // A socket left by a copy that died is in the way of listening.
    const QString socket = qtPath(folder_ / "instance.socket");
    QLocalServer::removeServer(socket);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            const auto take = [this, peer] {
                if (!peer->canReadLine()) return;
                const QByteArray line = peer->readLine();
                peer->disconnectFromServer();
                if (line == kShowRequest && onShow_) onShow_();
            };
            connect(peer, &QLocalSocket::readyRead, this, take);
            take(); // the request may have arrived with the connection
        }
    });
    // Without the socket the lock still keeps a second copy out; it then cannot raise this one.
    server_->listen(socket);
    return Role::first;
}

bool SingleInstance::askRunningCopyToShow(std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout.count());
    const QString socket = qtPath(folder_ / "instance.socket");
    // The running copy may have taken the lock a moment ago and not be listening yet.
    while (true) {
        QLocalSocket peer;
        peer.connectToServer(socket);
        if (peer.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)))) {
            peer.write(kShowRequest);
            return peer.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))) ||
                   peer.bytesToWrite() == 0;
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
}

} // namespace vesk
