#pragma once
// The tray item: the four-bar icon, pulsing while a job runs unpaused (redrawn on every tick of
// the model's icon timer), and a pull-down menu built from the model: progress updates the texts of
// its actions in place; it is rebuilt only when its list of items changes.

#include "app/shell/MenuModel.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace vesk {

class AppState;
class LoginItem;
class SystemSchemeProvider;

class TrayItem : public QObject {
public:
    // openMainWindow opens a new main window or raises the open one. login: null in a development
    // build (no switch shown).
    TrayItem(AppState& state, LoginItem* login, SystemSchemeProvider* system, std::function<void()> openMainWindow,
             QObject* parent = nullptr);
    ~TrayItem() override;

    void show();
    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* icon() const { return icon_; }
    // Runs one menu command as the menu would.
    void run(MenuEntry::Command command);

    // The bars' colour: white, except black on a light desktop other than GNOME (whose top bar is
    // dark in both schemes).
    static QColor barColor(std::optional<bool> desktopIsLight, const QString& currentDesktop);

private:
    void rebuildMenu();
    void redrawIcon();

    AppState& state_;
    LoginItem* login_;
    SystemSchemeProvider* system_;
    std::function<void()> openMainWindow_;
    bool loginEnabled_ = false;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
    std::vector<MenuEntry> shown_;
    std::vector<QAction*> actions_; // one per shown entry
};

} // namespace vesk
