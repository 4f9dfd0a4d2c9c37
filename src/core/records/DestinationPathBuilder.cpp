#include "core/records/DestinationPathBuilder.h"

#include "core/base/Unicode.h"

#include <algorithm>

namespace vesk {

std::string DestinationPathBuilder::cleanFolderName(std::string_view text) {
    std::u32string chars = unicode::decodeUtf8(text);
    for (char32_t& c : chars)
        if (c == U'/' || c == U':' || c == U'\\' || unicode::isControlOrFormat(c)) c = U'_';
    // A level of "." or ".." would climb out of its folder, and a leading dot hides it.
    if (!chars.empty() && chars.front() == U'.') chars.front() = U'_';
    // A folder name has at most kFolderNameMax bytes: a longer camera or template value is cut
    // at a character boundary, as file names are, instead of failing its file on every run.
    return std::string(unicode::truncatedUtf8(unicode::encodeUtf8(chars), kFolderNameMax));
}

std::string DestinationPathBuilder::cameraName(const ScannedFile& file, const std::optional<CameraProfile>& camera) {
    if (file.cameraName) return *file.cameraName;
    if (camera) return camera->displayName;
    return std::string(kUnknownCameraName);
}

std::filesystem::path DestinationPathBuilder::path(const ScannedFile& file, std::string_view cameraName,
                                                   const std::filesystem::path& destinationRoot) const {
    std::filesystem::path result = destinationRoot;
    const dates::LocalFields fields = dates::localFields(file.captureDate);
    for (PathComponent component : pathTemplate.components) {
        const std::optional<std::string> text = pathTemplate.render(component, file, cameraName, fields);
        if (!text || text->empty()) continue;
        result /= cleanFolderName(*text);
    }
    result /= file.fileName;
    return result;
}

std::optional<DestinationPathBuilder::AroundCamera> DestinationPathBuilder::aroundCamera(const ScannedFile& file,
                                                                                      std::string_view cameraName) const {
    const auto& components = pathTemplate.components;
    if (std::count(components.begin(), components.end(), PathComponent::camera) != 1) return std::nullopt;
    AroundCamera around;
    bool past = false;
    const dates::LocalFields fields = dates::localFields(file.captureDate);
    for (PathComponent component : components) {
        if (component == PathComponent::camera) {
            past = true;
            continue;
        }
        const std::optional<std::string> text = pathTemplate.render(component, file, cameraName, fields);
        if (!text || text->empty()) continue;
        (past ? around.below : around.above) /= cleanFolderName(*text);
    }
    return around;
}

} // namespace vesk
