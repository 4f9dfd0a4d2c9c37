#include "app/shell/SingleInstance.h"

#include "app/services/PrivateFolder.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr char kShowRequest[] = "show\n";

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

} // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    if (lockFd_ >= 0) ::close(lockFd_); // releases the lock
}

std::optional<std::filesystem::path> SingleInstance::defaultFolder() { return privateFolder(); }

SingleInstance::Role SingleInstance::acquire()
{
    // An flock on the lock file: the kernel drops it when the holder ends in any way, so a copy
    // that crashed never keeps the next one out, and no guess about a recorded process is needed.
    const auto lockFile = folder_ / "instance.lock";
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Role::unguarded;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Role::second : Role::unguarded;
    }
    lockFd_ = fd;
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
