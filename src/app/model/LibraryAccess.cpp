/*
 * Resolves each library's stored bookmark against the mount table to its current folder, keeps
 * that folder per library id until release(), and answers folder() from it, so folder() finds
 * nothing until registerLibrary has opened the library.
 */
#include "app/model/LibraryAccess.h"

#include "core/store/FolderBookmark.h"

#include <system_error>

namespace vesk {

LibraryAccess::LibraryAccess(std::function<const VolumeIdentity&()> volumes) : volumes_(std::move(volumes)) {}

std::optional<Bytes> LibraryAccess::registerLibrary(const Uuid& id, const std::optional<Bytes>& bookmark)
{
    if (!bookmark) return std::nullopt;
    // A library already open whose folder still exists stays as it is and returns nothing; one
    // whose folder has gone is dropped, so its bookmark is resolved again.
    if (auto it = accessing_.find(id); it != accessing_.end()) {
        std::error_code ec;
        if (std::filesystem::exists(it->second, ec)) return std::nullopt;
        accessing_.erase(it);
    }
    const auto parsed = FolderBookmark::fromBytes(*bookmark);
    if (!parsed) return std::nullopt;
    const VolumeIdentity& volumes = volumes_();
    const auto resolved = parsed->resolve(volumes);
    if (!resolved) return std::nullopt;
    if (!FolderBookmark::startAccess(resolved->folder)) return std::nullopt;
    accessing_[id] = resolved->folder;
    // The folder is kept even when the bookmark was stale; new bytes come back only when a fresh
    // bookmark could be made.
    if (!resolved->isStale) return std::nullopt;
    if (auto fresh = FolderBookmark::make(resolved->folder, volumes)) return fresh->toBytes();
    return std::nullopt;
}

void LibraryAccess::release(const Uuid& id)
{
    accessing_.erase(id);
}

std::optional<std::filesystem::path> LibraryAccess::folder(const Uuid& id) const
{
    auto it = accessing_.find(id);
    if (it == accessing_.end()) return std::nullopt;
    return it->second;
}

} // namespace vesk
