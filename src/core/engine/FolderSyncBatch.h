#pragma once
// Copies published under their real names whose folders have not been synced yet. A copy counts
// only once its folder is durable; syncing folders in batches bounds how many copies wait while
// letting many folders on one drive share one sync of that file system instead of paying a
// sync (and a flush of the drive's cache) each.

#include "core/platform/FileSystem.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <map>
#include <vector>

namespace vesk {

// Makes the entries of each open folder durable: each folder is fsynced, or, where several
// folders lie on one file system, that file system is synced once. Returns the error of each
// folder's sync (0 when durable), in the order of fds; a negative fd gets EBADF.
std::vector<int> syncFolders(const std::vector<int>& fds);

template <typename Item>
class FolderSyncBatch {
public:
    static constexpr std::size_t kMaxItems = 1024;
    static constexpr std::size_t kMaxFolders = 128;

    // Records item as published in folder. The folder is opened now (or was, as `opened`, when
    // the item was published), so it is synced on the drive it was written to even if another is
    // mounted there later. True when the batch is full and should be settled.
    bool add(const fs::Path& folder, Item item, fs::UniqueFd opened = {}) {
        auto [it, added] = folders_.try_emplace(folder);
        if (added) {
            if (opened) it->second.fd = std::move(opened);
            else it->second.fd.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!it->second.fd) it->second.error = errno;
        }
        it->second.items.push_back(std::move(item));
        return ++items_ >= kMaxItems || folders_.size() >= kMaxFolders;
    }

    // Syncs every folder, then calls done(item, error) for each item in folder order, error 0
    // when its folder is durable. The batch is empty afterwards.
    template <typename Done>
    void settle(Done&& done) {
        std::vector<int> fds;
        fds.reserve(folders_.size());
        for (const auto& [path, folder] : folders_) fds.push_back(folder.error ? -1 : folder.fd.get());
        const std::vector<int> errors = syncFolders(fds);
        std::size_t i = 0;
        for (auto& [path, folder] : folders_) {
            const int error = folder.error ? folder.error : errors[i];
            ++i;
            for (auto& item : folder.items) done(item, error);
        }
        folders_.clear();
        items_ = 0;
    }

private:
    struct Folder {
        fs::UniqueFd fd;
        int error = 0; // of opening it
        std::vector<Item> items;
    };
    std::map<fs::Path, Folder> folders_;
    std::size_t items_ = 0;
};

} // namespace vesk
