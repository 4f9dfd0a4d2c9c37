/*
 * Tries each candidate in turn and returns the first that can be created or found as a real
 * directory owned by the effective user, narrowing its mode to 0700 when group or others have any
 * access.
 */
#include "app/services/PrivateFolder.h"

#include "core/store/SupportFolder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

std::optional<std::filesystem::path> privateFolder()
{
    std::vector<std::filesystem::path> candidates;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        candidates.push_back(std::filesystem::path(runtime) / "Vesk");
    candidates.push_back(support::cachesRoot() / "Vesk");
    for (const auto& folder : candidates) {
        std::error_code ec;
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) continue;
        struct stat st {};
        // lstat does not follow links, so a symlink named Vesk fails S_ISDIR and the candidate is
        // skipped.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // A mode of 0755 gives 0055 here, so the folder is narrowed to 0700.
        if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) continue;
        return folder;
    }
    return std::nullopt;
}

} // namespace vesk
