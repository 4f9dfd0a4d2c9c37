/*
 * Finds the bundled font folder and registers its TrueType and OpenType files with Qt's font
 * database. It also builds fonts sized in device-independent pixels. The argumentless
 * registerFonts wraps the list overload in a function-local static, so the search and registration
 * run once per process.
 */
#include "app/design/VeskFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace vesk {

QStringList VeskFonts::defaultCandidates()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    // cleanPath resolves the ".." so the installed path is compared and listed in its plain form.
    return {QDir::cleanPath(exeDir + QStringLiteral("/../share/vesk/fonts")), exeDir + QStringLiteral("/fonts"),
            QStringLiteral(":/fonts")};
}

int VeskFonts::registerFonts(const QStringList& candidates)
{
    QString folder;
    for (const QString& c : candidates) {
        if (!c.isEmpty() && QFileInfo::exists(c)) {
            folder = c;
            break;
        }
    }
    if (folder.isEmpty()) return 0;
    const QDir dir(folder);
    if (!dir.exists()) return 0; // not a folder: the listing fails, nothing is registered
    int registered = 0;
    // Hidden and system entries are listed too; the order of registration follows the directory
    // listing.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : entries) {
        const QString ext = QFileInfo(name).suffix().toLower();
        if (ext != QLatin1String("ttf") && ext != QLatin1String("otf")) continue;
        // addApplicationFont returns -1 when a file cannot be loaded, and only successes are
        // counted.
        if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) ++registered;
    }
    return registered;
}

void VeskFonts::registerFonts()
{
    // The language initialises a function-local static once, even when several threads call at the
    // same time.
    static const bool once = [] {
        registerFonts(defaultCandidates());
        return true;
    }();
    (void)once;
}

QFont veskFont(const QString& family, double px, QFont::Weight weight)
{
    QFont f(family);
    f.setFamilies({family});
    double dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInch();
    // Example: 13 px on a 96 DPI screen gives 9.75 pt. Without a primary screen, 96 DPI is
    // assumed.
    f.setPointSizeF(px * 72.0 / dpi);
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferQuality);
    return f;
}

QFont eyebrowFont()
{
    QFont f = veskFont(fonts::sans, 11, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    return f;
}

} // namespace vesk
