#pragma once
// A small D-Bus service for tests: owns a bus name on a connection of its own to the test's
// private session bus and hands every method call below its root path to the test's handler,
// which answers (now or later) through the connection. Every call is recorded.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <functional>
#include <vector>

namespace vesk::test {

class FakeDBusService final : public QDBusVirtualObject {
public:
    // Returns whether the call was handled; an unhandled call gets an error reply.
    using Handler = std::function<bool(const QDBusMessage& call, const QDBusConnection& connection)>;

    FakeDBusService(const QString& service, const QString& rootPath, Handler handler)
        : connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-") + service)),
          service_(service), rootPath_(rootPath), handler_(std::move(handler))
    {
        registered = connection.isConnected() &&
                     connection.registerVirtualObject(rootPath_, this, QDBusConnection::SubPath) &&
                     connection.registerService(service_);
    }
    ~FakeDBusService() override
    {
        connection.unregisterService(service_);
        connection.unregisterObject(rootPath_, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-") + service_);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& call, const QDBusConnection& c) override
    {
        calls.push_back(call);
        if (handler_ && handler_(call, c)) return true;
        c.send(call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not served by the fake")));
        return true;
    }

    // The recorded calls of one method.
    std::vector<QDBusMessage> callsOf(const QString& member) const
    {
        std::vector<QDBusMessage> out;
        for (const auto& c : calls)
            if (c.member() == member) out.push_back(c);
        return out;
    }

    QDBusConnection connection;
    bool registered = false;
    std::vector<QDBusMessage> calls;

private:
    QString service_;
    QString rootPath_;
    Handler handler_;
};

} // namespace vesk::test
