/*
 * Holds a logind sleep and idle inhibitor while wanted: hold sends one asynchronous Inhibit call
 * and keeps a duplicate of the returned descriptor, release closes it. request_ numbers each call,
 * so an answer that arrives after a release or a newer hold is dropped.
 */
#include "app/services/LogindPowerInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>

namespace vesk {

LogindPowerInhibitor::LogindPowerInhibitor(QDBusConnection bus, Log log, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), log_(std::move(log))
{
}

void LogindPowerInhibitor::hold(const QString& reason)
{
    // Repeated hold calls while already wanted do nothing; the first reason stands.
    if (wanted_) return;
    wanted_ = true;
    if (!bus_.isConnected()) {
        unavailable(QStringLiteral("no system bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Vesk") << reason << QStringLiteral("block");
    const unsigned request = ++request_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError()) {
            if (request == request_) unavailable(reply.error().message());
            return;
        }
        // The reply's own copy of the descriptor closes with the reply; ours is a duplicate.
        if (request != request_ || !wanted_ || fd_) return;
        const int fd = reply.value().fileDescriptor();
        // F_DUPFD_CLOEXEC sets close-on-exec on the duplicate so child processes do not inherit
        // the lock.
        if (fd >= 0) fd_ = fs::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    });
}

void LogindPowerInhibitor::release()
{
    wanted_ = false;
    ++request_; // an answer still on its way is dropped, and its descriptor closed with it
    fd_.reset();
}

void LogindPowerInhibitor::unavailable(const QString& why)
{
    // Logged at most once per object, however many holds fail.
    if (loggedUnavailable_) return;
    loggedUnavailable_ = true;
    if (log_) log_(QStringLiteral("keep-awake unavailable: ") + why);
}

} // namespace vesk
