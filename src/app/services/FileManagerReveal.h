#pragma once
// Reveals a file through org.freedesktop.FileManager1.ShowItems on the session bus; where no file
// manager answers (no bus, no service, an error), the file's parent folder is opened instead.

#include "app/services/Reveal.h"
#include "app/services/UrlOpener.h"

#include <QDBusConnection>
#include <QObject>

namespace vesk {

class FileManagerReveal final : public QObject, public Reveal {
    Q_OBJECT
public:
    explicit FileManagerReveal(UrlOpener& opener, QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);
    void reveal(const QString& path) override;

private:
    void openParent(const QString& path);

    UrlOpener& opener_;
    QDBusConnection bus_;
};

} // namespace vesk
