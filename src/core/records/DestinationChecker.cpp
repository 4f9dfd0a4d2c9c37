#include "core/records/DestinationChecker.h"

#include "core/platform/FileSystem.h"

#include <cstdint>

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
    // Only a regular file counts: a folder, a link or anything else at the place is no earlier copy.
    const auto facts = fs::stat(pathBuilder.path(file, cameraName, root));
    if (!facts || !facts->isRegular || facts->size != file.fileSize) return false;
    switch (file.mediaType) {
    case MediaType::video:
    case MediaType::sidecar: return true;
    case MediaType::photo:
    case MediaType::rawPhoto: {
        // Unsigned distance: wildly wrong file times must not overflow into a match.
        const auto a = static_cast<std::uint64_t>(facts->modificationTime.time_since_epoch().count());
        const auto b = static_cast<std::uint64_t>(file.captureDate.time_since_epoch().count());
        const bool later = facts->modificationTime >= file.captureDate;
        const std::uint64_t distance = later ? a - b : b - a;
        return distance <= static_cast<std::uint64_t>(Date::duration(kStillTimeTolerance).count());
    }
    }
    return false;
}

} // namespace vesk
