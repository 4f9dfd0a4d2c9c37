#include "app/screens/viewer/ViewerKeyFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace vesk {

ViewerKeyFilter::ViewerKeyFilter(std::function<void(int)> handle) : handle_(std::move(handle))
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

bool ViewerKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isViewerKey(key->key())) return false;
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
