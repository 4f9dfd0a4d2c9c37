#pragma once
// The desktop's light or dark preference. On Linux it comes from xdg-desktop-portal's Settings
// interface (org.freedesktop.appearance color-scheme: 1 = dark, 2 = light, 0 = no preference);
// Qt 6.4 has no colour-scheme API of its own.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace vesk {

// The desktop's stated preference; the shell maps it to the scheme the window draws in.
enum class DesktopScheme { light, dark };

class SystemSchemeProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // None when the desktop states no preference or cannot be asked.
    virtual std::optional<DesktopScheme> scheme() const = 0;

Q_SIGNALS:
    void schemeChanged();
};

class PortalSchemeProvider : public SystemSchemeProvider {
    Q_OBJECT
public:
    // Reads the preference at once (a short timeout) and follows SettingChanged on the connection.
    explicit PortalSchemeProvider(QDBusConnection connection, QObject* parent = nullptr);

    std::optional<DesktopScheme> scheme() const override { return scheme_; }

    // The portal's color-scheme number as a scheme: 1 dark, 2 light, anything else none.
    static std::optional<DesktopScheme> fromPortalValue(uint value);

private Q_SLOTS:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection connection_;
    std::optional<DesktopScheme> scheme_;
};

} // namespace vesk
