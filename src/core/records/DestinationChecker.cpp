#include "core/records/DestinationChecker.h"

#include "core/platform/FileSystem.h"

#include <cstdint>
#include <string>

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
        // Unsigned distance: wildly wrong file times must not overflow into a match.
        const auto a = static_cast<std::uint64_t>(facts.modificationTime.time_since_epoch().count());
        const auto b = static_cast<std::uint64_t>(file.captureDate.time_since_epoch().count());
        const bool later = facts.modificationTime >= file.captureDate;
        const std::uint64_t distance = later ? a - b : b - a;
        return distance <= static_cast<std::uint64_t>(Date::duration(kStillTimeTolerance).count());
    }
    }
    return false;
}

} // namespace vesk
