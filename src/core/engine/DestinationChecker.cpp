#include "core/engine/DestinationChecker.h"

#include "core/platform/FileSystem.h"
#include "core/records/RiderPlacement.h"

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

bool DestinationChecker::isPresent(const ScannedFile& file, std::string_view cameraName,
                                   const std::filesystem::path& root) const {
    const std::filesystem::path place = pathBuilder.path(file, cameraName, root);
    const auto facts = fs::stat(place);
    if (!facts) return false; // the import would write the file's own name
    if (matches(file, *facts)) return true;
    // Something else holds the name, so an earlier import put the file under a free name:
    // "stem (2).ext", "stem (3).ext" and on while they exist.
    const std::string name = place.filename().native();
    const std::string ext = fs::pathExtension(std::string_view(name));
    const std::string stem = fs::stem(name);
    for (int n = 2; n <= 999; ++n) {
        const auto candidate =
            fs::stat(place.parent_path() / (stem + " (" + std::to_string(n) + ")" + (ext.empty() ? "" : "." + ext)));
        if (!candidate) return false;
        if (matches(file, *candidate)) return true;
    }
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
    std::vector<ScannedFile> placed;
    std::vector<std::string> cameras;
    placed.reserve(files.size());
    cameras.reserve(files.size());
    for (const ScannedFile* f : files) {
        placed.push_back(riders.placed(*f));
        cameras.push_back(DestinationPathBuilder::cameraName(placed.back(), sessionCamera));
    }

    // The names in one folder; none when it cannot be listed (then each file is looked at alone,
    // which also answers for a missing folder).
    struct Listing {
        bool listed = false;
        std::unordered_set<std::string> names;
    };
    for (const auto& root : destinationRoots) {
        std::unordered_map<std::string, Listing> folders;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (needed[i]) continue; // already missing from an earlier root
            const ScannedFile& file = placed[i];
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
            needed[i] = !isPresent(file, cameras[i], root);
        }
    }
    return needed;
}

} // namespace vesk
