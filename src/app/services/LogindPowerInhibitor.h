#pragma once
// Keeps the machine awake with a logind inhibitor lock ("sleep:idle", mode "block"), taken
// asynchronously on the system bus. The lock is the file descriptor logind hands back; closing it
// releases the lock. A release before logind has answered closes the descriptor when it arrives.
// Without a system bus or logind nothing happens, and one line goes to the log callback.

#include "app/services/PowerInhibitor.h"

#include "core/platform/FileSystem.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace vesk {

class LogindPowerInhibitor final : public QObject, public PowerInhibitor {
    Q_OBJECT
public:
    using Log = std::function<void(const QString& line)>;

    // Tests pass a connection to a private bus with a fake logind.
    explicit LogindPowerInhibitor(QDBusConnection bus = QDBusConnection::systemBus(), Log log = {},
                                  QObject* parent = nullptr);

    void hold(const QString& reason) override;
    void release() override;

    // The lock is taken (logind answered and the descriptor is kept).
    bool isHeld() const { return static_cast<bool>(fd_); }

private:
    void unavailable(const QString& why);

    QDBusConnection bus_;
    Log log_;
    fs::UniqueFd fd_;
    bool wanted_ = false;       // hold() was called and not released
    unsigned request_ = 0;      // the newest Inhibit call; older answers are dropped
    bool loggedUnavailable_ = false;
};

} // namespace vesk
