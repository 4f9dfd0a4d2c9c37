#pragma once
// Opens a file, folder or web address with the desktop's default application.

#include <QUrl>

namespace vesk {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing could be started.
    virtual bool open(const QUrl& url) = 0;
};

} // namespace vesk
