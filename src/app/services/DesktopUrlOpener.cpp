/*
 * Hands URLs to QDesktopServices and returns whether it opened them.
 */
#include "app/services/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace vesk {

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

} // namespace vesk
