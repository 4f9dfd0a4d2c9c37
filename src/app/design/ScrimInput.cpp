/*
 * Decides which events a scrim swallows, accepting each one it takes so it goes no further;
 * pointer input is always taken, while keys depend on the caller.
 */
#include "app/design/ScrimInput.h"

#include <QEvent>

namespace vesk {

bool eatScrimInput(QEvent& event, ScrimKeys keys)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel: break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // Key events go through unless the caller asked the scrim to eat them.
        if (keys == ScrimKeys::eat) break;
        return false;
    default: return false;
    }
    event.accept();
    return true;
}

} // namespace vesk
