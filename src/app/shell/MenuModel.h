#pragma once
// The tray menu as a plain list of entries built from the model: the running job with its
// commands, the detected cards, then the fixed commands. Pure, so every line can be checked.

#include <QString>

#include <vector>

namespace vesk {

class AppState;

struct MenuEntry {
    enum class Kind { line, command, separator, toggle };
    enum class Command {
        none,
        pauseImport,
        resumeImport,
        cancelImport,
        pauseBackup,
        resumeBackup,
        cancelBackup,
        openVesk,
        sendFeedback,
        launchAtLogin,
        quit,
    };

    Kind kind = Kind::line;
    QString text;
    Command command = Command::none;
    bool checked = false;

    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// A fraction as a whole percentage, halves away from zero ("63%"); NaN or ±infinity gives "0%".
QString percent(double fraction);

// showLoginSwitch: an installed build (it has a login item to switch); loginEnabled: the switch.
std::vector<MenuEntry> buildMenuModel(const AppState& state, bool showLoginSwitch, bool loginEnabled);

} // namespace vesk
