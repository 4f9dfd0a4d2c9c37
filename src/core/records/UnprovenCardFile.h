#pragma once
// A card file that a run was to copy or prove in its libraries and has not proven there yet: the
// run recorded it before it read anything and clears it once every library of the run holds the
// file's content (written, or read and found the same). What a run learned of such a file (that
// the copy at its place holds other bytes, or that it never got to check) outranks the review's
// quick look by name, size and time: the file is needed until a run proves it.
// Kept per card (its key) by the file's path on the card, its size and its modification time.

#include "core/records/ScannedFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk {

struct UnprovenCardFile {
    std::string path;          // below the card's folder, "/"-separated
    std::int64_t size = 0;
    std::int64_t modified = 0; // the modification time the scan read, whole Unix seconds (0: none)

    friend bool operator==(const UnprovenCardFile&, const UnprovenCardFile&) = default;

    // The card files were scanned on: the key runs record its files under, and its folder.
    struct Card {
        std::string key;
        std::filesystem::path root;
    };

    // The record of a scanned file on the card mounted at cardRoot; none for a file outside it.
    static std::optional<UnprovenCardFile> of(const ScannedFile& file, const std::filesystem::path& cardRoot);
    // The records of those files, each file below cardRoot once.
    static std::vector<UnprovenCardFile> of(const std::vector<ScannedFile>& files, const std::filesystem::path& cardRoot);

    // Whether this record is of the file another record describes: the same path and size, and
    // the same time or one moved by whole quarter hours, 26 hours at most (the widest gap between
    // two zones): a FAT card keeps local wall-clock times, which read moved after the zone changed.
    bool describes(const UnprovenCardFile& file) const;

    // The ids of the scanned files on the card at cardRoot that one of the records describes.
    static std::set<std::string> among(const std::vector<ScannedFile>& files, const std::filesystem::path& cardRoot,
                                       const std::vector<UnprovenCardFile>& records);
};

} // namespace vesk
