#pragma once
// Our stand-in for a security-scoped bookmark: how a chosen folder (a library, a camera card) is
// found again after a restart or a remount. It records the folder's path, the UUID of the volume
// that holds it and the folder's path inside that volume (below its mount point for an ordinary
// mount), so a drive that comes back under another mount point is still found. Stored as opaque
// bytes in the bookmark store.

#include "core/base/Base64.h"
#include "core/platform/VolumeIdentity.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vesk {

struct FolderBookmark {
    std::filesystem::path path;         // the folder where it was last seen, absolute
    std::string volumeUUID;             // empty when its volume has no UUID
    std::filesystem::path pathInVolume; // from the volume's root folder; empty for the root itself
    std::filesystem::path mountPoint;   // where the volume was mounted when the bookmark was made
    // What the folder's drive keeps, as last seen mounted; none in bookmarks made before it was kept.
    std::optional<DriveFacts> drive;

    friend bool operator==(const FolderBookmark&, const FolderBookmark&) = default;

    // A bookmark of an existing folder (symbolic links resolved); none when it is no directory.
    static std::optional<FolderBookmark> make(const std::filesystem::path& folder, const VolumeIdentity& volumes);

    struct Resolution {
        std::filesystem::path folder;
        bool isStale = false; // the folder is no longer where the bookmark says: make a fresh one
    };
    // Where the folder is now. With a volume UUID: below that volume's current mount point, none
    // when the volume is not mounted; without one: the recorded path. None when no directory is
    // there.
    std::optional<Resolution> resolve(const VolumeIdentity& volumes) const;

    // "Starting access": the folder can be listed.
    static bool startAccess(const std::filesystem::path& folder);

    // The folder is a directory on the volume this bookmark recorded: the same UUID, or for a
    // volume without one, the same mount point. Another drive mounted at the same place is not.
    bool isOnRecordedVolume(const std::filesystem::path& folder, const VolumeIdentity& volumes) const;

    // The same bookmark with the drive facts of the folder's volume now: none when the folder is
    // not on its recorded volume, or its facts are those recorded.
    std::optional<FolderBookmark> withDriveFacts(const std::filesystem::path& folder, const VolumeIdentity& volumes) const;

    // Compact JSON. fromBytes also reads bytes that are a bare absolute path (UTF-8) as a bookmark
    // with no volume; anything else gives none.
    Bytes toBytes() const;
    static std::optional<FolderBookmark> fromBytes(const Bytes& bytes);
};

} // namespace vesk
