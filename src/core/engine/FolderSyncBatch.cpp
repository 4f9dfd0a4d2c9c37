#include "core/engine/FolderSyncBatch.h"

#include "core/platform/IoFaults.h"

#include <sys/stat.h>

namespace vesk {
namespace {

// From this many folders on one file system, one sync of it is cheaper than a sync each.
constexpr std::size_t kFoldersForFileSystemSync = 4;

} // namespace

std::vector<int> syncFolders(const std::vector<int>& fds) {
    std::vector<int> errors(fds.size(), 0);
    std::map<dev_t, std::vector<std::size_t>> byDrive;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        struct stat st {};
        if (fds[i] < 0) errors[i] = EBADF;
        else if (::fstat(fds[i], &st) != 0) errors[i] = errno;
        else byDrive[st.st_dev].push_back(i);
    }
    for (const auto& [drive, folders] : byDrive) {
        if (folders.size() >= kFoldersForFileSystemSync) {
            const int error = io::syncfs(fds[folders.front()]) == 0 ? 0 : errno;
            for (std::size_t i : folders) errors[i] = error;
        } else {
            for (std::size_t i : folders) errors[i] = io::fsync(fds[i]) == 0 ? 0 : errno;
        }
    }
    return errors;
}

} // namespace vesk
