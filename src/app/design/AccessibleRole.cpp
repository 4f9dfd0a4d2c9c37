/*
 * Gives kit widgets an accessible role taken from a dynamic property, through a factory that Qt
 * consults for each object. The factory declines widgets without the property, which keeps Qt's
 * usual interface. Alerts go to an optional process-wide listener first and then to Qt's
 * accessibility events.
 */
#include "app/design/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace vesk {
namespace {

constexpr char kRoleProperty[] = "veskAccessibleRole";
AccessibleRole::AlertListener alertListener = nullptr;

QAccessibleInterface* kitRoleFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    const QVariant role = widget->property(kRoleProperty);
    if (!role.isValid()) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
}

} // namespace

void AccessibleRole::set(QWidget& control, QAccessible::Role role)
{
    // The static's initializer installs the factory exactly once, on the first call to set.
    static const bool installed = [] {
        QAccessible::installFactory(kitRoleFactory);
        return true;
    }();
    (void)installed;
    control.setProperty(kRoleProperty, int(role));
    // Described already as a plain widget (while assistive technology listens): that goes.
    if (QAccessible::isActive())
        if (QAccessibleInterface* known = QAccessible::queryAccessibleInterface(&control); known && known->role() != role)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

void AccessibleRole::alert(QWidget& message)
{
    if (alertListener) alertListener(message);
    QAccessibleEvent event(&message, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

AccessibleRole::AlertListener AccessibleRole::listenToAlerts(AlertListener listener)
{
    // Returns the previous listener, so a caller can restore it afterwards.
    return std::exchange(alertListener, listener);
}

} // namespace vesk
