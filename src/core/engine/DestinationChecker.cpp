#include "core/engine/DestinationChecker.h"

#include "core/engine/CameraFolders.h"
#include "core/engine/FileHashing.h"
#include "core/platform/FileSystem.h"
#include "core/records/CopyMatch.h"
#include "core/records/RiderPlacement.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vesk {

bool DestinationChecker::needsImport(const ScannedFile& file, const std::optional<CameraProfile>& sessionCamera,
                                     const std::vector<std::filesystem::path>& destinationRoots) const {
    const std::string camera = DestinationPathBuilder::cameraName(file, sessionCamera);
    for (const auto& root : destinationRoots)
        if (!isPresent(file, camera, root)) return true;
    return false;
}

namespace {

// The free names beside a taken one, in the order the import tries them: "stem (2).ext", "stem (3).ext" …
std::string freeName(const std::string& taken, int n) {
    const std::string ext = fs::pathExtension(std::string_view(taken));
    return fs::stem(taken) + " (" + std::to_string(n) + ")" + (ext.empty() ? "" : "." + ext);
}

} // namespace

bool DestinationChecker::isPresent(const ScannedFile& file, std::string_view cameraName,
                                   const std::filesystem::path& root) const {
    return isPresentAt(file, pathBuilder.path(file, cameraName, root));
}

void DestinationChecker::addDroppedCopies(const std::filesystem::path& root, const std::vector<std::string>& relPaths) {
    for (const auto& rel : relPaths) droppedCopies.insert((root / rel).lexically_normal().native());
}

bool DestinationChecker::isCopyAt(const ScannedFile& file, const fs::FileFacts& facts,
                                  const std::filesystem::path& place) const {
    if (!matches(file, facts)) return false;
    // The quick look found its name, size and time: what the index knows of the copy's content,
    // and what runs learned of the card file's, have the last word.
    const bool dropped = !droppedCopies.empty() && droppedCopies.contains(place.lexically_normal().native());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(file.captureDate.time_since_epoch()).count();
    // A card file a run left unproven is to check, as a copy whose digest was dropped.
    const bool unproven = !unprovenFiles.empty() && unprovenFiles.contains(file.sourceURL.native());
    const CopyMatch::Side card{file.fileName, file.fileSize, seconds,
                               unproven ? CopyMatch::Digest::dropped : CopyMatch::Digest::never, {}, 1};
    CopyMatch::Side copy = card;
    copy.state = dropped ? CopyMatch::Digest::dropped : CopyMatch::Digest::never;
    return CopyMatch::judge(card, copy) == CopyMatch::Verdict::same;
}

bool DestinationChecker::isPresentAt(const ScannedFile& file, const std::filesystem::path& place) const {
    const auto facts = fs::stat(place);
    if (!facts) return false; // the import would write the file's own name
    if (isCopyAt(file, *facts, place)) return true;
    // Something else holds the name, so an earlier import put the file under a free name:
    // "stem (2).ext", "stem (3).ext" and on while they exist.
    const std::string name = place.filename().native();
    for (int n = 2; n <= 999; ++n) {
        const auto candidatePlace = place.parent_path() / freeName(name, n);
        const auto candidate = fs::stat(candidatePlace);
        if (!candidate) return false;
        if (isCopyAt(file, *candidate, candidatePlace)) return true;
    }
    return false;
}

std::vector<std::string> DestinationChecker::presentNames(const ScannedFile& file, std::string_view cameraName,
                                                          const std::filesystem::path& root) const {
    std::vector<std::string> names;
    const std::filesystem::path place = pathBuilder.path(file, cameraName, root);
    const auto facts = fs::stat(place);
    if (!facts) return names;
    const std::string name = place.filename().native();
    if (matches(file, *facts)) names.push_back(name);
    for (int n = 2; n <= 999; ++n) {
        const std::string candidate = freeName(name, n);
        const auto candidateFacts = fs::stat(place.parent_path() / candidate);
        if (!candidateFacts) break;
        if (matches(file, *candidateFacts)) names.push_back(candidate);
    }
    return names;
}

std::optional<std::string> DestinationChecker::cardPhotoCopy(const ScannedFile& photo, std::string_view cameraName,
                                                             const std::filesystem::path& root) const {
    const std::vector<std::string> names = presentNames(photo, cameraName, root);
    if (names.empty()) return std::nullopt;
    if (names.size() == 1) return names.front();
    // Name, size and time alone cannot tell them apart: the run takes the first of them holding
    // the card photo's content (its own name first, then the free names in order).
    const auto card = Hashing::sha256IfReadable(photo.sourceURL);
    if (!card) return std::string();
    const std::filesystem::path folder = pathBuilder.path(photo, cameraName, root).parent_path();
    for (const auto& name : names)
        if (Hashing::sha256IfReadable(folder / name) == card) return name;
    return std::string();
}

std::optional<std::filesystem::path> DestinationChecker::photoCopyPlace(const ScannedFile& photo,
                                                                       std::string_view cameraName,
                                                                       const std::filesystem::path& root,
                                                                       DayFolderListings* listings) const {
    const std::filesystem::path place = pathBuilder.path(photo, cameraName, root);
    if (const auto name = cardPhotoCopy(photo, cameraName, root))
        return name->empty() ? std::filesystem::path() : place.parent_path() / *name;
    if (fs::stat(place)) return std::nullopt; // something else there: the run compares it at its place
    const auto places = otherCameraPlaces(photo, cameraName, root, listings);
    if (places.empty()) return std::nullopt;
    const auto card = Hashing::sha256IfReadable(photo.sourceURL);
    if (!card) return std::nullopt;
    for (const auto& other : places)
        if (Hashing::sha256IfReadable(other) == card) return other;
    return std::nullopt;
}

std::vector<std::filesystem::path> DestinationChecker::otherCameraPlaces(const ScannedFile& file,
                                                                         std::string_view cameraName,
                                                                         const std::filesystem::path& root,
                                                                         DayFolderListings* listings) const {
    const auto around = pathBuilder.aroundCamera(file, cameraName);
    if (!around) return {};
    const std::filesystem::path above = root / around->above;
    const std::filesystem::path below = around->below / file.fileName;
    const std::string own = DestinationPathBuilder::cleanFolderName(cameraName);
    std::vector<std::filesystem::path> places;
    std::vector<fs::WalkEntry> ownListing;
    const std::vector<fs::WalkEntry>* folders = &ownListing;
    if (listings) {
        const auto [it, added] = listings->try_emplace(above.native());
        if (added) {
            try {
                it->second = fs::listDirectory(above, true);
            } catch (const std::exception&) {
                // Kept as unlistable for the day's other files.
            }
        }
        if (!it->second) return places;
        folders = &*it->second;
    } else {
        try {
            ownListing = fs::listDirectory(above, true);
        } catch (const std::exception&) {
            return places;
        }
    }
    for (const auto& folder : *folders) {
        if (!folder.isDirectory || folder.path.filename().native() == own) continue;
        std::filesystem::path place = folder.path / below;
        const auto facts = fs::stat(place);
        if (facts && facts->isRegular && facts->size == file.fileSize) places.push_back(std::move(place));
    }
    return places;
}

bool DestinationChecker::heldUnderOtherCamera(const ScannedFile& file, std::string_view cameraName,
                                              const std::filesystem::path& root, DayFolderListings* listings) const {
    const auto places = otherCameraPlaces(file, cameraName, root, listings);
    if (places.empty()) return false;
    const auto card = Hashing::sha256IfReadable(file.sourceURL);
    if (!card) return false;
    for (const auto& place : places)
        if (Hashing::sha256IfReadable(place) == card) return true;
    return false;
}

bool DestinationChecker::matches(const ScannedFile& file, const fs::FileFacts& facts) {
    // Only a regular file counts: a folder, a link or anything else at the place is no earlier copy.
    if (!facts.isRegular || facts.size != file.fileSize) return false;
    switch (file.mediaType) {
    case MediaType::video:
    case MediaType::sidecar: return true;
    case MediaType::photo:
    case MediaType::rawPhoto: {
        // A file without a usable time matches no capture time.
        if (!facts.modificationTime) return false;
        // Unsigned distance: wildly wrong file times must not overflow into a match.
        const auto a = static_cast<std::uint64_t>(facts.modificationTime->time_since_epoch().count());
        const auto b = static_cast<std::uint64_t>(file.captureDate.time_since_epoch().count());
        const bool later = *facts.modificationTime >= file.captureDate;
        const std::uint64_t distance = later ? a - b : b - a;
        return distance <= static_cast<std::uint64_t>(Date::duration(kStillTimeTolerance).count());
    }
    }
    return false;
}

std::vector<bool> DestinationChecker::needsImport(const std::vector<const ScannedFile*>& files,
                                                  const std::optional<CameraProfile>& sessionCamera,
                                                  const std::vector<std::filesystem::path>& destinationRoots) const {
    std::vector<bool> needed(files.size(), false);
    if (destinationRoots.empty()) return needed;
    // A sidecar is looked for where its photo goes, as the import puts it there.
    RiderPlacement riders;
    for (const ScannedFile* f : files) riders.add(*f);
    // Each sidecar's photo: of the photos of its name, the one that leads (a RAW file), as the run
    // places it.
    std::unordered_map<std::string, std::size_t> leadByStem;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i]->mediaType == MediaType::sidecar) continue;
        const auto [it, added] = leadByStem.try_emplace(RiderPlacement::stem(*files[i]), i);
        if (!added && RiderPlacement::leadsOver(*files[i], *files[it->second])) it->second = i;
    }
    std::vector<std::optional<std::size_t>> photoOf(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i]->mediaType == MediaType::sidecar)
            if (const auto it = leadByStem.find(RiderPlacement::stem(*files[i])); it != leadByStem.end())
                photoOf[i] = it->second;
    std::vector<ScannedFile> placed;
    placed.reserve(files.size());
    for (const ScannedFile* f : files) placed.push_back(riders.placed(*f));
    // Each file's camera folder at a library: where its group already is there.
    CameraFolders cameraFolders(pathBuilder.pathTemplate, placed, sessionCamera);
    std::vector<std::string> cameras(files.size());

    // The names in one folder; none when it cannot be listed (then each file is looked at alone,
    // which also answers for a missing folder).
    struct Listing {
        bool listed = false;
        std::unordered_set<std::string> names;
    };
    // Each day folder's camera-level folders, listed once for all its files.
    DayFolderListings dayFolders;
    for (const auto& root : destinationRoots) {
        const std::vector<bool> missingBefore = needed; // from an earlier root
        for (std::size_t i = 0; i < files.size(); ++i) cameras[i] = cameraFolders.at(i, root);
        std::unordered_map<std::string, Listing> folders;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (needed[i]) continue; // already missing from an earlier root
            const ScannedFile& file = placed[i];
            if (photoOf[i]) {
                // Beside the copy that is the card's photo, wherever it is (under another camera
                // folder too), under the name it takes there (or a
                // free name beside that, as for any file): under its own name only beside a copy
                // under the photo's.
                const std::size_t p = *photoOf[i];
                const auto copy = photoCopyPlace(placed[p], cameras[p], root, &dayFolders);
                if (!copy) {
                    needed[i] = !isPresent(file, cameras[i], root);
                } else if (copy->empty()) {
                    needed[i] = true; // the run writes the photo anew, and the sidecar beside it
                } else {
                    needed[i] = !isPresentAt(file, copy->parent_path() /
                                                       RiderPlacement::nameBeside(files[p]->fileName,
                                                                                  copy->filename().native(),
                                                                                  files[i]->fileName));
                }
                continue;
            }
            const std::filesystem::path target = pathBuilder.path(file, cameras[i], root);
            const std::string name = target.filename().native();
            if (name.empty() || name == "." || name == "..") {
                needed[i] = !isPresent(file, cameras[i], root);
                continue;
            }
            const std::filesystem::path folder = target.parent_path();
            auto [it, inserted] = folders.try_emplace(folder.native());
            Listing& listing = it->second;
            if (inserted) {
                std::error_code ec;
                const auto folderFacts = fs::stat(folder, true, ec);
                if (!folderFacts) {
                    // No folder there: nothing below it is present. Any other failure is judged per file.
                    listing.listed = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
                } else if (folderFacts->isDirectory) {
                    try {
                        for (const auto& entry : fs::listDirectory(folder, false))
                            listing.names.insert(entry.path.filename().native());
                        listing.listed = true;
                    } catch (const std::exception&) {
                        listing.listed = false;
                    }
                } else {
                    listing.listed = true; // a file where the folder should be: nothing below it
                }
            }
            if (listing.listed && !listing.names.count(name)) {
                needed[i] = true;
                continue;
            }
            // The name exists: the per-file check decides, free names included.
            needed[i] = !isPresentAt(file, target);
        }
        // Missing at its place but held under another camera folder of its day: an earlier import
        // named the group's camera otherwise, and a further copy would only pile up.
        for (std::size_t i = 0; i < files.size(); ++i)
            if (needed[i] && !missingBefore[i])
                needed[i] = !heldUnderOtherCamera(placed[i], cameras[i], root, &dayFolders);
    }
    return needed;
}

} // namespace vesk
