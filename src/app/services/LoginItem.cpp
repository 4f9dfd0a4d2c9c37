/*
 * Manages an XDG autostart desktop entry: status checks that the file exists and is not
 * Hidden=true in its [Desktop Entry] group, registerItem writes a fresh entry atomically with the
 * quoted absolute program path, and unregisterItem deletes it. setLaunchAtLogin wraps either
 * change and, on failure, reports the state status then finds.
 */
#include "app/services/LoginItem.h"

#include "core/base/AtomicFile.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <system_error>

namespace vesk {
namespace {

// Quotes an Exec argument for a desktop entry: inside double quotes, with " ` $ and \ escaped by a backslash.
std::string quoteExecArgument(const std::string& arg)
{
    // Example: /opt/a$b becomes "/opt/a\$b", and a path holding 50% ends up with 50%% after the
    // second pass.
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    // A literal percent sign is written twice in Exec.
    std::string escaped;
    for (char c : out) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

bool hiddenEntry(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        // The carriage return of CRLF lines is dropped so values compare equal.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Only keys inside the [Desktop Entry] group count; any other group header stops
            // matching until that group comes back.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::string value = line.substr(eq + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        // Spaces before the '=' and after it are trimmed, so "Hidden = true" matches as well.
        if (key == "Hidden" && value == "true") return true;
    }
    return false;
}

} // namespace

XdgLoginItem::XdgLoginItem(std::filesystem::path autostartFile, std::filesystem::path executable)
    : file_(std::move(autostartFile)), executable_(std::move(executable))
{
}

std::filesystem::path XdgLoginItem::defaultAutostartFile()
{
    std::filesystem::path config;
    // Only an absolute XDG_CONFIG_HOME is used; otherwise HOME/.config, and without HOME a
    // relative .config.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        config = std::filesystem::path(home) / ".config";
    } else {
        config = ".config";
    }
    return config / "autostart" / "vesk.desktop";
}

LoginItem::Status XdgLoginItem::status() const
{
    std::error_code ec;
    // A missing file, or a failure to check it, counts as not registered.
    if (!std::filesystem::is_regular_file(file_, ec)) return Status::notRegistered;
    return hiddenEntry(file_) ? Status::notRegistered : Status::enabled;
}

void XdgLoginItem::registerItem()
{
    // A relative executable is resolved against the current directory at registration time.
    const std::filesystem::path exe = std::filesystem::absolute(executable_);
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Vesk\n"
                        "Comment=Import and back up photos from camera cards\n"
                        "Exec=" + quoteExecArgument(exe.string()) + "\n"
                        "Icon=vesk\n"
                        "Terminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n";
    files::writeAtomically(file_, entry);
}

void XdgLoginItem::unregisterItem()
{
    std::error_code ec;
    // Removing a file that is not there is no error, so unregistering twice succeeds.
    std::filesystem::remove(file_, ec);
    if (ec) throw std::system_error(ec, "remove " + file_.string());
}

bool setLaunchAtLogin(LoginItem& item, bool on)
{
    try {
        if (on)
            item.registerItem();
        else
            item.unregisterItem();
        return on;
    } catch (const std::exception&) {
        // The status check may throw too; then the switch shows off.
        try {
            return item.status() == LoginItem::Status::enabled;
        } catch (const std::exception&) {
            return false;
        }
    }
}

} // namespace vesk
