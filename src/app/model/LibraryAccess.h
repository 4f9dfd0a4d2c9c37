#pragma once
// Keeps each library's folder reachable: turns its stored bookmark into the folder's current
// place, notices when that folder has gone (a drive was unplugged) and hands back a fresh
// bookmark when the stored one has gone stale (the drive came back under another mount point).
#include "core/base/Base64.h"
#include "core/base/Uuid.h"
#include "core/platform/VolumeIdentity.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace vesk {

class LibraryAccess {
public:
    // volumes gives the mount table as last read.
    explicit LibraryAccess(std::function<const VolumeIdentity&()> volumes);

    // Makes sure the library's folder is open; returns fresh bookmark bytes only when the stored
    // bookmark was stale and a new one could be made.
    std::optional<Bytes> registerLibrary(const Uuid& id, const std::optional<Bytes>& bookmark);
    // Forgets the library's folder; an unknown id is no error.
    void release(const Uuid& id);
    // The folder open for the library, when any.
    std::optional<std::filesystem::path> folder(const Uuid& id) const;

private:
    std::function<const VolumeIdentity&()> volumes_;
    std::map<Uuid, std::filesystem::path> accessing_;
};

} // namespace vesk
