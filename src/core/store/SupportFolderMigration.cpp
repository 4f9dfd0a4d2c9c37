#include "core/store/SupportFolderMigration.h"

#include "core/platform/FileSystem.h"

#include <cstdio>

namespace vesk::SupportFolderMigration {

void run(const std::filesystem::path& parent) {
    const auto current = parent / currentName;
    const auto legacy = parent / legacyName;
    // Any kind of item counts, a dangling link included.
    if (!fs::stat(legacy)) return;
    if (fs::stat(current)) return;
    try {
        // No-replace, so a folder created meanwhile is never overwritten or merged into.
        (void)fs::renameNoReplace(legacy, current);
        return;
    } catch (...) {
    }
    // File systems without a no-replace rename cannot link a folder either: plain rename, which
    // would still refuse a non-empty folder created in between.
    if (!fs::stat(current)) (void)::rename(legacy.c_str(), current.c_str());
    // A failure is not reported: the stores start afresh in a new folder.
}

} // namespace vesk::SupportFolderMigration
