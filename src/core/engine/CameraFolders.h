#pragma once
// The camera folder a card's file takes in a library. A group (the card's files the path rule gives
// one camera name) goes where its files already are at the file's day in that library: an earlier
// import may have named it otherwise (its first photos deleted since, a photo of another body added
// to the card), and a new photo joins its siblings there instead of a folder of its own. The naming
// rule names only a group with no copy there yet. Reads folder listings and file facts, never
// content; the review and the run ask it the same way, so both look at the same place.

#include "core/records/CameraProfile.h"
#include "core/records/DestinationPathBuilder.h"
#include "core/records/PathTemplate.h"
#include "core/records/ScannedFile.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesk {

class CameraFolders {
public:
    // placedFiles: the card's files as the path rule sees them (a riding sidecar as its photo).
    CameraFolders(PathTemplate pathTemplate, const std::vector<ScannedFile>& placedFiles,
                  std::optional<CameraProfile> sessionCamera);

    // The camera name to place file (as placed) under at root: of the folders at the template's
    // camera level beside the file's own, the one holding most of its group's files of the same
    // folders above that level (a file counts at its place there by the quick look: name, size
    // and, for stills, time), the naming rule's own name first among equals; the naming rule's
    // name where none holds any, or without exactly one camera level. Answers are kept per root,
    // group and day.
    std::string at(const ScannedFile& file, const std::filesystem::path& root);
    // at for the placed file of that index given at construction, without working out its place again.
    std::string at(std::size_t placedIndex, const std::filesystem::path& root);

private:
    struct Member {
        ScannedFile file;
        std::filesystem::path below; // the folders below the camera level
    };
    // A group's files at one day: the same camera name and the same folders above the camera level.
    struct Siblings {
        std::string group;
        std::string above;
        std::vector<Member> members;
    };
    const std::string& chosen(std::size_t index, const std::filesystem::path& root);
    std::string choose(const Siblings& siblings, const std::filesystem::path& root) const;

    DestinationPathBuilder pathBuilder_;
    std::optional<CameraProfile> sessionCamera_;
    std::vector<Siblings> siblings_;
    std::unordered_map<std::string, std::size_t> siblingsByKey_; // by group and day
    std::vector<std::string> groupOf_;                           // per placed file: its camera name
    std::vector<std::optional<std::size_t>> siblingsOf_;         // per placed file
    // Per root, per entry of siblings_: the folder chosen, once asked.
    std::unordered_map<std::string, std::vector<std::optional<std::string>>> chosen_;
};

} // namespace vesk
