#include "app/screens/viewer/ViewerKeyFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

namespace vesk {

ViewerKeyFilter::ViewerKeyFilter(QWidget* owner, std::function<void(int)> handle)
    : owner_(owner), handle_(std::move(handle))
{
    QCoreApplication::instance()->installEventFilter(this);
}

ViewerKeyFilter::~ViewerKeyFilter()
{
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool ViewerKeyFilter::isViewerKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Space || key == Qt::Key_Escape;
}

bool ViewerKeyFilter::forOwnersWindow(QObject* watched) const
{
    if (!owner_) return false;
    QWidget* window = owner_->window();
    // A menu, dropdown list or modal dialog open anywhere gets its keys first.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
    if (QApplication::activeWindow() != window) return false;
    // Key events reach the platform window first, then the focused widget: both must be ours.
    if (auto* w = qobject_cast<QWidget*>(watched)) return w->window() == window;
    if (auto* w = qobject_cast<QWindow*>(watched)) return w == window->windowHandle();
    return false;
}

bool ViewerKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isViewerKey(key->key()) || !forOwnersWindow(watched)) return false;
    // Accepting the override keeps shortcuts and dialog defaults from firing; the press that
    // follows is handled here and reaches no widget. Releases are swallowed with it.
    event->accept();
    if (type == QEvent::KeyPress) {
        // The handler may end this filter (Escape closes the viewer): keep a copy.
        const auto handle = handle_;
        handle(key->key());
    }
    return true;
}

} // namespace vesk
