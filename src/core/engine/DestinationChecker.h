#pragma once
// The presence check before an import: is an earlier copy of a scanned file already at its place
// in every chosen library? Reads file metadata only, never content.

#include "core/platform/FileSystem.h"
#include "core/records/CameraProfile.h"
#include "core/records/DestinationPathBuilder.h"
#include "core/records/PathTemplate.h"
#include "core/records/ScannedFile.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::fs {
struct FileFacts;
}

namespace vesk {

struct DestinationChecker {
    // Copies of stills carry the capture date as modification time; this much difference still counts.
    static constexpr std::chrono::milliseconds kStillTimeTolerance{2000};

    DestinationPathBuilder pathBuilder;

    explicit DestinationChecker(PathTemplate pathTemplate) : pathBuilder(std::move(pathTemplate)) {}

    // True when at least one root lacks the file (stops at the first); false for no roots.
    bool needsImport(const ScannedFile& file, const std::optional<CameraProfile>& sessionCamera,
                     const std::vector<std::filesystem::path>& destinationRoots) const;

    // A regular file of the same size at the file's place under root; for photos and RAW files its
    // modification time must also lie within 2 s of the capture date. Any read failure: not present.
    // When another file holds the place, such a file under one of the free names the import gives
    // then ("stem (n).ext", n from 2 while they exist) counts too.
    bool isPresent(const ScannedFile& file, std::string_view cameraName, const std::filesystem::path& root) const;

    // isPresent for the file's place given.
    static bool isPresentAt(const ScannedFile& file, const std::filesystem::path& place);

    // The names of the copies isPresent finds at the file's place under root: its own name and
    // every free name beside it that holds a copy, while they exist.
    std::vector<std::string> presentNames(const ScannedFile& file, std::string_view cameraName,
                                          const std::filesystem::path& root) const;

    // Whether the facts of the file at a file's place describe an earlier copy of it.
    static bool matches(const ScannedFile& file, const fs::FileFacts& facts);

    // needsImport for many files at once, with the same answers: each destination folder is
    // listed once per call, a missing folder answers for all its files, and only names that exist
    // there are looked at. A sidecar whose photo is in the list is looked for where that photo goes
    // (RiderPlacement), beside each copy of a photo of its name found there, under the name it
    // takes beside that copy ("IMG_1 (2).XMP" beside "IMG_1 (2).NEF"), and only there when such a
    // copy is found; other sidecars like any other file. One answer per file, in order.
    std::vector<bool> needsImport(const std::vector<const ScannedFile*>& files,
                                  const std::optional<CameraProfile>& sessionCamera,
                                  const std::vector<std::filesystem::path>& destinationRoots) const;
};

} // namespace vesk
