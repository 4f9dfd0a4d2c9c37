#pragma once
// What assistive technology is told about the kit's own controls beyond their names: the kind of
// control a widget drawn by the kit is (a dropdown is a combo box, a chip a button, not a generic
// pane), and a message that appeared while the keyboard was elsewhere (a refusal, a failure),
// raised as an alert so it is heard.
#include <QAccessible>

class QWidget;

namespace vesk {

class AccessibleRole {
public:
    // control reports role from now on; called when it is made, before anything reads it.
    static void set(QWidget& control, QAccessible::Role role);
    // message, just shown or changed, is announced as an alert.
    static void alert(QWidget& message);
    // Also told of every alert (what a screen reader would hear), for as long as it is set; none
    // to stop. Returns the one before.
    using AlertListener = void (*)(QWidget& message);
    static AlertListener listenToAlerts(AlertListener listener);
};

} // namespace vesk
