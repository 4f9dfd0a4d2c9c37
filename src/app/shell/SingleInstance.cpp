#include "app/shell/SingleInstance.h"

#include "app/services/PrivateFolder.h"
#include "core/store/SupportFolder.h"
#include "core/store/SupportFolderMigration.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr char kShowRequest[] = "show\n";

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The socket's path as the lock file records it; empty when there is none (yet).
std::string recordedSocket(const std::filesystem::path& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

SingleInstance::SingleInstance(std::filesystem::path lockFolder, std::optional<std::filesystem::path> socketFolder,
                               QObject* parent)
    : QObject(parent), lockFolder_(std::move(lockFolder)), socketFolder_(std::move(socketFolder))
{
}

SingleInstance::~SingleInstance()
{
    if (lockFd_ >= 0) ::close(lockFd_); // releases the lock
}

std::optional<std::filesystem::path> SingleInstance::defaultFolder()
{
    SupportFolderMigration::run(support::applicationSupportRoot());
    try {
        return support::ensureFolder(support::folder());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SingleInstance::Role SingleInstance::acquire()
{
    // An flock on the lock file: the kernel drops it when the holder ends in any way, so a copy
    // that crashed never keeps the next one out, and no guess about a recorded process is needed.
    const int fd = ::open(lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Role::unguarded;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Role::second : Role::unguarded;
    }
    lockFd_ = fd;
    // The path a copy that died recorded leads nowhere now.
    if (::ftruncate(fd, 0) != 0) return Role::first;

    // Without the socket the lock still keeps a second copy out; it then cannot raise this one.
    const auto folder = socketFolder_ ? socketFolder_ : privateFolder();
    struct stat lock {};
    if (!folder || ::fstat(fd, &lock) != 0) return Role::first;
    // Named after the lock file, so copies over other support folders each have their own.
    char name[64];
    std::snprintf(name, sizeof name, "instance-%llx-%llx.socket", static_cast<unsigned long long>(lock.st_dev),
                  static_cast<unsigned long long>(lock.st_ino));
    const std::filesystem::path socketPath = *folder / name;
    const QString socket = qtPath(socketPath);
    // A socket left by a copy that died is in the way of listening.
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
    if (server_->listen(socket)) {
        // Later launches read where to reach this copy from the lock file: their own runtime
        // folder may be another one.
        const std::string& text = socketPath.native();
        if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) (void)::ftruncate(fd, 0);
    }
    return Role::first;
}

bool SingleInstance::askRunningCopyToShow(std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout.count());
    // The running copy may have taken the lock a moment ago and not be listening yet.
    while (true) {
        const std::string socket = recordedSocket(lockFile());
        if (!socket.empty()) {
            QLocalSocket peer;
            peer.connectToServer(QString::fromStdString(socket));
            if (peer.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)))) {
                peer.write(kShowRequest);
                return peer.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))) ||
                       peer.bytesToWrite() == 0;
            }
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
}

} // namespace vesk
