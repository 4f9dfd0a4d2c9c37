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
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vesk::fs {
struct FileFacts;
}

namespace vesk {

struct DestinationChecker {
    // Copies of stills carry the capture date as modification time; this much difference still counts.
    static constexpr std::chrono::milliseconds kStillTimeTolerance{2000};

    DestinationPathBuilder pathBuilder;
    // Library copies (their full paths) whose index rows had their digest dropped when the file
    // was seen to change: by the copy rule (CopyMatch) such a copy is to check, so the card file
    // is still needed however well its name, size and time agree.
    std::unordered_set<std::string> droppedCopies;

    // Card files (their source paths) a run left unproven (UnprovenCardFile): read and found other
    // than the copy at their place, or not checked before the run ended. By the copy rule such a
    // file is to check, so no copy's name, size and time make it present.
    std::unordered_set<std::string> unprovenFiles;

    explicit DestinationChecker(PathTemplate pathTemplate) : pathBuilder(std::move(pathTemplate)) {}

    // Notes the index's copies of a library whose digests were dropped (paths below root).
    void addDroppedCopies(const std::filesystem::path& root, const std::vector<std::string>& relPaths);

    // True when at least one root lacks the file (stops at the first); false for no roots.
    bool needsImport(const ScannedFile& file, const std::optional<CameraProfile>& sessionCamera,
                     const std::vector<std::filesystem::path>& destinationRoots) const;

    // A regular file of the same size at the file's place under root; for photos and RAW files its
    // modification time must also lie within 2 s of the capture date. Any read failure: not present.
    // When another file holds the place, such a file under one of the free names the import gives
    // then ("stem (n).ext", n from 2 while they exist) counts too.
    bool isPresent(const ScannedFile& file, std::string_view cameraName, const std::filesystem::path& root) const;

    // isPresent for the file's place given.
    bool isPresentAt(const ScannedFile& file, const std::filesystem::path& place) const;

    // Whether the file at `place` with these facts is an earlier copy of the card's file: the
    // quick look (matches) agrees, and the copy rule finds nothing against it in the index.
    bool isCopyAt(const ScannedFile& file, const fs::FileFacts& facts, const std::filesystem::path& place) const;

    // The names of the copies isPresent finds at the file's place under root: its own name and
    // every free name beside it that holds a copy, while they exist.
    std::vector<std::string> presentNames(const ScannedFile& file, std::string_view cameraName,
                                          const std::filesystem::path& root) const;

    // The name of the copy of a photo under root that the run would take for the card's photo:
    // none when no copy passes the quick look; an empty name when several pass it and none holds
    // the card photo's content (or it cannot be read), so the run would write a new one.
    std::optional<std::string> cardPhotoCopy(const ScannedFile& photo, std::string_view cameraName,
                                             const std::filesystem::path& root) const;

    // Listings of the folders above the camera level (by path) that one caller reads once for many
    // files: none where the folder could not be listed.
    using DayFolderListings = std::unordered_map<std::string, std::optional<std::vector<fs::WalkEntry>>>;

    // Where the run takes the card photo's copy under root to be: its copy at its place (or under
    // the free name cardPhotoCopy gives); with nothing at its place, a place under another camera
    // folder of its day holding its content (read now). None when the run would write the photo
    // at its place; an empty path when it would write it anew under a free name.
    std::optional<std::filesystem::path> photoCopyPlace(const ScannedFile& photo, std::string_view cameraName,
                                                        const std::filesystem::path& root,
                                                        DayFolderListings* listings = nullptr) const;

    // The file's places under root's other camera folders: its path with another folder of those
    // there at the template's camera level (same day, same name), holding a regular file of the
    // file's size. An earlier import may have named the group's camera otherwise (its sample
    // photo was deleted since, or the card holds two bodies of one make). None without exactly
    // one camera level or when that level's folder cannot be listed. Reads no content. With
    // listings, the folder is listed once for every file of its day.
    std::vector<std::filesystem::path> otherCameraPlaces(const ScannedFile& file, std::string_view cameraName,
                                                         const std::filesystem::path& root,
                                                         DayFolderListings* listings = nullptr) const;

    // Whether one of those places holds the file's content (SHA-256 of both, read now).
    bool heldUnderOtherCamera(const ScannedFile& file, std::string_view cameraName, const std::filesystem::path& root,
                              DayFolderListings* listings = nullptr) const;

    // Whether the facts of the file at a file's place describe an earlier copy of it.
    static bool matches(const ScannedFile& file, const fs::FileFacts& facts);

    // needsImport for many files at once, with the same answers, each file placed in the camera
    // folder CameraFolders gives it among these files (where its group already is): each destination folder is
    // listed once per call, a missing folder answers for all its files, and only names that exist
    // there are looked at. A sidecar whose photo is in the list is looked for where the run puts
    // it: beside the copy that is the card's photo (of several photos of its name, the one that
    // leads: a RAW file) wherever that copy is (photoCopyPlace), under the name it takes there ("IMG_1 (2).XMP" beside "IMG_1 (2).NEF").
    // When the quick look finds several copies of that photo, only their content tells which one
    // is the card's: the card photo and those copies are read, and with none of the same content
    // (or one unreadable) the sidecar is needed. Without a copy of its photo a sidecar, like any
    // other file, is looked for at its own place. A file missing at its place that is held under
    // another camera folder of its day (heldUnderOtherCamera) is there. One answer per file, in order.
    std::vector<bool> needsImport(const std::vector<const ScannedFile*>& files,
                                  const std::optional<CameraProfile>& sessionCamera,
                                  const std::vector<std::filesystem::path>& destinationRoots) const;
};

} // namespace vesk
