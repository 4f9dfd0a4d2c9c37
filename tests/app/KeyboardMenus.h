#pragma once
// The ways the keyboard asks for a context menu: the Menu key, Shift+F10, and the keyboard
// context-menu event a platform may send instead.

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QTest>
#include <QWidget>

#include <functional>
#include <vector>

namespace vesk::test {

struct KeyboardMenuOpener {
    const char* name;
    std::function<void()> open;
};

// Each opener sends its keys or event to the widget target gives when it runs.
inline std::vector<KeyboardMenuOpener> keyboardMenuOpeners(std::function<QWidget*()> target)
{
    return {
        {"Menu key", [target] { QTest::keyClick(target(), Qt::Key_Menu); }},
        {"Shift+F10", [target] { QTest::keyClick(target(), Qt::Key_F10, Qt::ShiftModifier); }},
        {"context-menu event", [target] {
             QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos(), Qt::NoModifier);
             QApplication::sendEvent(target(), &event);
         }},
    };
}

} // namespace vesk::test
