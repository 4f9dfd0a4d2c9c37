#pragma once
// Opens addresses with the desktop's default application (QDesktopServices).

#include "app/services/UrlOpener.h"

namespace vesk {

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

} // namespace vesk
