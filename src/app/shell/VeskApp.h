#pragma once
// The application's start-up and its two scenes. In order: fonts (the caller has made the
// QApplication), the two environment variables, the services and the one model (seeded in a
// preview launch), then the main window and the tray item.

#include "app/design/Tokens.h"
#include "app/model/PreviewScreen.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AppState;
class LoginItem;
class MainWindow;
class Services;
class SystemSchemeProvider;
class TrayItem;

// VESK_PREVIEW and VESK_THEME as the start-up reads them (exact, case-sensitive values).
struct LaunchEnvironment {
    bool previewPresent = false;               // the variable exists, whatever its value
    std::optional<PreviewScreen> previewScreen; // it names a preview screen
    std::optional<ColorScheme> previewTheme;    // "dusk" dark, "shore" light

    static LaunchEnvironment from(const char* preview, const char* theme);
    static LaunchEnvironment read();

    // Only a launch that opens a preview screen runs on its own fixture stores; any other value of
    // the variable (empty, mistyped) is an ordinary launch on the user's database and takes the lock.
    bool takesInstanceLock() const { return !previewScreen.has_value(); }
};

// Fills the model with the preview screen's sample data and opens its section (PreviewSeeder).
void seedPreviewScreen(AppState& state, PreviewScreen screen);

// An installed build: vesk.desktop lies under <exe>/../share/applications.
bool isInstalledBuild();

class VeskApp : public QObject {
public:
    // Registers the fonts, reads the environment and makes the services and the model.
    VeskApp();
    ~VeskApp() override;

    // Shows the main window and, when the desktop has a tray, the tray item.
    void start();
    // Opens a fresh main window, or raises the open one.
    void openMainWindow();

    AppState& state() { return *state_; }
    MainWindow* mainWindow() const;

private:
    LaunchEnvironment env_;
    std::unique_ptr<Services> services_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<SystemSchemeProvider> system_;
    std::unique_ptr<LoginItem> login_;
    std::unique_ptr<TrayItem> tray_;
    QPointer<MainWindow> window_;
    bool trayAvailable_ = false;
};

} // namespace vesk
