#include "app/design/NextAction.h"

#include <QApplication>
#include <QKeyEvent>

namespace vesk {

NextAction::NextAction(QWidget& area, std::function<void()> then) : QObject(&area), area_(area), then_(std::move(then))
{
    qApp->installEventFilter(this);
}

bool NextAction::eventFilter(QObject* watched, QEvent* event)
{
    if (done_) return false;
    bool act = false;
    // A mouse action is taken at its release: what then_ changes may move the layout, and a press
    // whose control moves away before its release would lose its click.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* w = qobject_cast<QWidget*>(watched);
        act = w && (w == &area_ || area_.isAncestorOf(w));
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QWidget* focus = QApplication::focusWidget();
        act = watched == focus && focus && area_.isAncestorOf(focus) &&
              (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
    }
    if (!act) return false;
    done_ = true;
    qApp->removeEventFilter(this);
    deleteLater();
    // Told before the release or key reaches its control, which may then start the next thing.
    if (then_) then_();
    return false;
}

} // namespace vesk
