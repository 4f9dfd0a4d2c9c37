/*
 * Builds the application's long-lived objects in a fixed order and owns them. The constructor sets
 * the application-wide name, style and palette, reads the launch environment, then creates the
 * services, the model and, in an installed build only, the login item. start checks once whether a
 * tray exists. The tray item and start both reach openMainWindow, which keeps at most one window
 * through a QPointer and only raises it when it already exists.
 */
#include "app/shell/VeskApp.h"

#include "app/design/Scheme.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskStyle.h"
#include "app/model/AppState.h"
#include "app/model/PreviewSeeder.h"
#include "app/services/LoginItem.h"
#include "app/services/Services.h"
#include "app/services/SystemSchemeProvider.h"
#include "app/shell/MainWindow.h"
#include "app/shell/TrayItem.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QSystemTrayIcon>

#include <cstdlib>

namespace vesk {

LaunchEnvironment LaunchEnvironment::from(const char* preview, const char* theme)
{
    LaunchEnvironment env;
    // Presence is recorded even when the value names no preview screen.
    env.previewPresent = preview != nullptr;
    if (preview) env.previewScreen = previewScreenFromString(preview);
    env.previewTheme = previewThemeFrom(theme);
    return env;
}

LaunchEnvironment LaunchEnvironment::read() { return from(std::getenv("VESK_PREVIEW"), std::getenv("VESK_THEME")); }

void seedPreviewScreen(AppState& state, PreviewScreen screen)
{
    PreviewSeeder(state).seed(screen);
}

bool isInstalledBuild()
{
    // The path is relative to the executable's folder, so a build run from its build tree finds no
    // file here.
    return QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/applications/vesk.desktop"));
}

VeskApp::VeskApp()
{
    VeskFonts::registerFonts();
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vesk"));
    QApplication::setDesktopFileName(QStringLiteral("vesk"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vesk.svg")));
    // QApplication takes ownership of the style object.
    QApplication::setStyle(new VeskStyle);
    // Windows close on their own terms: without a tray the last one quits (see start()).
    QApplication::setQuitOnLastWindowClosed(false);

    env_ = LaunchEnvironment::read();
    system_ = std::make_unique<PortalSchemeProvider>(QDBusConnection::sessionBus());
    // The palette is set before any window exists, from the preview theme or else the desktop's
    // scheme.
    QApplication::setPalette(
        paletteFor(resolveScheme(env_.previewTheme, std::nullopt, MainWindow::desktopScheme(system_.get()))));

    services_ = Services::makeLinux();
    // A named preview screen makes the whole launch a preview, fixed before the model starts.
    state_ = std::make_unique<AppState>(*services_, AppState::LaunchOptions{env_.previewScreen.has_value()});
    // Seeding runs only after the model has been created as a preview launch.
    if (env_.previewScreen) seedPreviewScreen(*state_, *env_.previewScreen);
    if (isInstalledBuild())
        login_ = std::make_unique<XdgLoginItem>(XdgLoginItem::defaultAutostartFile(),
                                                QCoreApplication::applicationFilePath().toStdString());
}

VeskApp::~VeskApp()
{
    // QPointer does not own the window, so it is deleted here, before the tray and the model it
    // uses. data() is null when the window is already gone, and deleting null does nothing.
    delete window_.data();
    tray_.reset();
    state_.reset();
}

MainWindow* VeskApp::mainWindow() const { return window_.data(); }

void VeskApp::start()
{
    // This is checked once. openMainWindow reads the flag to decide whether closing the window
    // quits.
    trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
    if (trayAvailable_) {
        tray_ = std::make_unique<TrayItem>(*state_, login_.get(), system_.get(), [this] { openMainWindow(); });
        tray_->show();
    }
    openMainWindow();
}

void VeskApp::openMainWindow()
{
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    // The window has no parent. window_ turns null by itself once the window is deleted, and the
    // next call then builds a new one.
    auto* window = new MainWindow(*state_, env_.previewTheme, system_.get());
    // No tray to reopen the window from: closing it ends the application.
    if (!trayAvailable_) window->setOnClose([] { QApplication::quit(); });
    window_ = window;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace vesk
