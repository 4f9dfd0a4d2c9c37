#pragma once
// Drives the application reads but never writes. fusefat, an experimental FUSE FAT driver, puts
// new folder entries into clusters of files it already stored (in other folders, from earlier
// runs): whatever is written through it (a copy, a folder, a marker, a sidecar) may damage photos
// already on the drive, and no read-back of the application's own can catch a later write
// damaging an earlier copy. So a library or backup target there is indexed, shown and read (a
// backup source, a card) and every job that would write into it, and every sidecar write, is
// refused here before it writes anything.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

struct WriteRefusal {
    std::string driver;                // as its users know it, e.g. "fusefat"
    std::filesystem::path mountPoint;  // of the mount it serves

    // Whether nothing is written through a mount of this type, as the mount table names it
    // ("fuse.fusefat").
    static bool refusesType(std::string_view fsType);
    // The refusal for the mount that holds folder (links resolved; a folder not made yet is
    // judged by the nearest one above it that exists), read now from <procRoot>/self/mountinfo;
    // none where writing is allowed, or the table cannot be read.
    static std::optional<WriteRefusal> of(const std::filesystem::path& folder,
                                          const std::filesystem::path& procRoot = "/proc");
    // Throws VeskError::writesRefused(folder, driver) where of(folder) gives a refusal.
    static void check(const std::filesystem::path& folder, const std::filesystem::path& procRoot = "/proc");
};

} // namespace vesk
