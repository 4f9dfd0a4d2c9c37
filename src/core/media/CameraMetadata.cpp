#include "core/media/CameraMetadata.h"

#include "core/records/MediaType.h"
#include "core/base/Unicode.h"
#include "core/platform/FileSystem.h"
#include "core/platform/MediaMetadata.h"

#include <string_view>

namespace vesk::CameraMetadata {

namespace {

// The Unicode space separators (category Zs) and the character tabulation.
bool isBlank(char32_t c) {
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Leading and trailing space separators and tabs go; line breaks and NULs stay.
std::string trimmed(std::string_view text) {
    std::u32string s = unicode::decodeUtf8(text);
    std::size_t begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin])) ++begin;
    while (end > begin && isBlank(s[end - 1])) --end;
    return unicode::encodeUtf8(std::u32string_view(s).substr(begin, end - begin));
}

std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return trimmed(*text);
}

std::optional<std::string> imageModel(const std::filesystem::path& file) {
    const auto tags = metadata::readImageTags(file);
    if (!tags) return std::nullopt;
    return combine(trimmedOrNone(tags->make), trimmedOrNone(tags->model));
}

std::optional<std::string> videoModel(const std::filesystem::path& file) {
    const auto tags = metadata::readVideoTags(file);
    if (!tags) return std::nullopt;
    // A common model, even an empty one, settles the answer with the common make.
    if (tags->model) return combine(trimmedOrNone(tags->make), trimmedOrNone(tags->model));
    // Otherwise the QuickTime keys: their make replaces the common one.
    const auto& make = tags->quickTimeMake ? tags->quickTimeMake : tags->make;
    return combine(trimmedOrNone(make), trimmedOrNone(tags->quickTimeModel));
}

} // namespace

std::optional<std::string> combine(const std::optional<std::string>& make, const std::optional<std::string>& model) {
    const bool hasMake = make && !make->empty();
    const bool hasModel = model && !model->empty();
    if (!hasMake && !hasModel) return std::nullopt;
    if (!hasModel) return *make;
    if (!hasMake) return *model;
    if (unicode::toUpper(*model).find(unicode::toUpper(*make)) != std::string::npos) return *model;
    return *make + " " + *model;
}

std::optional<std::string> model(const std::filesystem::path& file) {
    const auto type = mediaTypeFromExtension(fs::pathExtension(file));
    if (!type) return std::nullopt;
    switch (*type) {
    case MediaType::photo:
    case MediaType::rawPhoto: return imageModel(file);
    case MediaType::video: return videoModel(file);
    case MediaType::sidecar: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace vesk::CameraMetadata
