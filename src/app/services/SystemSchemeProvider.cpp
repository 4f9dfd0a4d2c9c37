/*
 * Reads the portal's color-scheme once at construction with a blocking call, then keeps scheme_
 * current from SettingChanged signals; both paths unwrap the D-Bus variant and map the number
 * through fromPortalValue.
 */
#include "app/services/SystemSchemeProvider.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace vesk {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read returns the value wrapped in one or two variants, depending on the portal's version.
QVariant unwrap(QVariant v)
{
    // At most three layers are peeled, so a value nested deeper stays wrapped and then fails
    // toUInt.
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    return v;
}

std::optional<DesktopScheme> fromVariant(const QVariant& v)
{
    bool ok = false;
    // A value that is not a number gives none, as does any number but 1 or 2, such as 0.
    const uint n = unwrap(v).toUInt(&ok);
    return ok ? PortalSchemeProvider::fromPortalValue(n) : std::nullopt;
}

} // namespace

std::optional<DesktopScheme> PortalSchemeProvider::fromPortalValue(uint value)
{
    if (value == 1) return DesktopScheme::dark;
    if (value == 2) return DesktopScheme::light;
    return std::nullopt;
}

PortalSchemeProvider::PortalSchemeProvider(QDBusConnection connection, QObject* parent)
    : SystemSchemeProvider(parent), connection_(std::move(connection))
{
    // Without a bus the scheme stays none and no change is ever followed.
    if (!connection_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    // Waits up to 1500 ms; an error or an empty reply leaves the scheme none, but the signal is
    // still subscribed below.
    const QDBusMessage reply = connection_.call(call, QDBus::Block, 1500);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        scheme_ = fromVariant(reply.arguments().constFirst());
    connection_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void PortalSchemeProvider::onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    if (nameSpace != kNamespace || key != kKey) return;
    scheme_ = fromVariant(QVariant::fromValue(value));
    // Emitted for every matching signal, even when the value is unchanged.
    Q_EMIT schemeChanged();
}

} // namespace vesk
