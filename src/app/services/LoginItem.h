#pragma once
// Starting the application at login. On Linux the login item is an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/vesk.desktop; enabled means the file exists and is not Hidden=true.

#include <filesystem>

namespace vesk {

class LoginItem {
public:
    enum class Status { enabled, notRegistered, requiresApproval, notFound };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
    // Both throw std::system_error (or another std::exception) when the change cannot be made.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

class XdgLoginItem : public LoginItem {
public:
    // autostartFile: where the entry lives; executable: the absolute program path it starts.
    XdgLoginItem(std::filesystem::path autostartFile, std::filesystem::path executable);

    // $XDG_CONFIG_HOME/autostart/vesk.desktop (default ~/.config/autostart/vesk.desktop).
    static std::filesystem::path defaultAutostartFile();

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;

private:
    std::filesystem::path file_;
    std::filesystem::path executable_;
};

// Turns the login item on or off and returns the switch's resulting state: the wanted state, or,
// when the change fails, whether the item is really enabled (no second attempt is made).
bool setLaunchAtLogin(LoginItem& item, bool on);

} // namespace vesk
