/*
 * Resolves the application's folders the XDG way: an absolute XDG variable wins, otherwise a
 * fallback under the home folder, which comes from HOME, then the password database, then /tmp.
 * Creating a folder is left to fs::ensurePrivateFolder.
 */
#include "core/store/SupportFolder.h"

#include "core/platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vesk::support {
namespace {

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::filesystem::path xdg(const char* variable, const char* fallback) {
    // An empty or relative value is ignored and falls back.
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    return homeFolder() / fallback;
}

} // namespace

std::filesystem::path applicationSupportRoot() { return xdg("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path folder() { return applicationSupportRoot() / "Vesk"; }

std::filesystem::path cachesRoot() { return xdg("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path ensureFolder(const std::filesystem::path& f) { return fs::ensurePrivateFolder(f); }

} // namespace vesk::support
