#pragma once
// Calls back once, at the user's next action inside an area: a mouse click (at its release) on
// anything in it, or Space, Return or Enter on the control of the area that holds the keyboard.
// For words that answer one action and go with the next.
#include <QObject>
#include <QWidget>

#include <functional>

namespace vesk {

class NextAction final : public QObject {
public:
    // Watches area until the next action there, then calls then and goes; deleting it earlier
    // (or area going) cancels it.
    NextAction(QWidget& area, std::function<void()> then);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& area_;
    std::function<void()> then_;
    bool done_ = false;
};

} // namespace vesk
