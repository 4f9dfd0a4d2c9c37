#pragma once
// The one rule that places a scanned file inside a library: the library root, one cleaned folder
// per template component that renders to a non-empty text, then the file's own name. The import
// and re-organise engines and the presence check all build paths through here.

#include "core/records/CameraProfile.h"
#include "core/records/PathTemplate.h"
#include "core/records/ScannedFile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

struct DestinationPathBuilder {
    // The camera folder of a file whose camera nobody could name.
    static constexpr std::string_view kUnknownCameraName = "Unknown_Camera";

    PathTemplate pathTemplate;

    explicit DestinationPathBuilder(PathTemplate pathTemplate) : pathTemplate(std::move(pathTemplate)) {}

    // Where file belongs under destinationRoot. Touches no file and never fails.
    std::filesystem::path path(const ScannedFile& file, std::string_view cameraName,
                               const std::filesystem::path& destinationRoot) const;

    // The folders of file's place split at the template's camera level: those above it (below the
    // root) and those below it, without the file's name. None unless the template has exactly one
    // camera level.
    struct AroundCamera {
        std::filesystem::path above, below;
    };
    std::optional<AroundCamera> aroundCamera(const ScannedFile& file, std::string_view cameraName) const;

    // The longest folder name most file systems take, in bytes.
    static constexpr std::size_t kFolderNameMax = 255;

    // One folder level made safe: "/", ":", "\" and control/format characters become "_", a
    // leading "." becomes "_" so that no level can be ".", ".." or hidden, and a name longer than
    // kFolderNameMax bytes is cut at a UTF-8 character boundary.
    static std::string cleanFolderName(std::string_view text);

    // The camera name callers pass: the file's own, else the given camera's display name, else
    // "Unknown_Camera".
    static std::string cameraName(const ScannedFile& file, const std::optional<CameraProfile>& camera = std::nullopt);

    bool operator==(const DestinationPathBuilder&) const = default;
};

} // namespace vesk
