#include "core/records/MediaType.h"

#include "core/base/Unicode.h"

#include <set>

namespace vesk {

std::string toString(MediaType type) {
    switch (type) {
    case MediaType::photo: return "photo";
    case MediaType::rawPhoto: return "rawPhoto";
    case MediaType::video: return "video";
    case MediaType::sidecar: return "sidecar";
    }
    return "photo";
}

std::optional<MediaType> mediaTypeFromString(std::string_view text) {
    if (text == "photo") return MediaType::photo;
    if (text == "rawPhoto") return MediaType::rawPhoto;
    if (text == "video") return MediaType::video;
    if (text == "sidecar") return MediaType::sidecar;
    return std::nullopt;
}

const std::map<std::string, MediaType, std::less<>>& extensionMap() {
    // "insp" (a 360-degree still) and "lrf" (a drone's proxy clip) are sidecars; "cr2" is no media.
    static const std::map<std::string, MediaType, std::less<>> table = {
        {"jpg", MediaType::photo},     {"jpeg", MediaType::photo},    {"heic", MediaType::photo},
        {"heif", MediaType::photo},    {"png", MediaType::photo},
        {"arw", MediaType::rawPhoto},  {"raf", MediaType::rawPhoto},  {"dng", MediaType::rawPhoto},
        {"cr3", MediaType::rawPhoto},  {"nef", MediaType::rawPhoto},  {"orf", MediaType::rawPhoto},
        {"rw2", MediaType::rawPhoto},
        {"mp4", MediaType::video},     {"mov", MediaType::video},     {"insv", MediaType::video},
        {"avi", MediaType::video},     {"mts", MediaType::video},     {"m4v", MediaType::video},
        {"xmp", MediaType::sidecar},   {"insp", MediaType::sidecar},  {"srt", MediaType::sidecar},
        {"thm", MediaType::sidecar},   {"lrf", MediaType::sidecar},
    };
    return table;
}

std::optional<MediaType> mediaTypeFromExtension(std::string_view extension) {
    const auto& table = extensionMap();
    auto it = table.find(unicode::toLowerAscii(extension));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

bool isCameraKindOutsideTable(std::string_view extension) {
    static const std::set<std::string, std::less<>> kinds = {
        // Stills and RAW files of camera makes the table leaves out.
        "cr2", "crw", "nrw", "pef", "srw", "x3f", "3fr", "fff", "iiq", "erf", "kdc", "dcr", "mrw", "mef",
        "mos", "rwl", "srf", "sr2", "gpr", "tif", "tiff", "hif",
        // Camera video the table leaves out.
        "crm", "braw", "r3d", "mxf", "mpg", "mpeg", "3gp", "mod", "tod", "m2ts", "vob", "wmv", "mkv",
    };
    return kinds.contains(unicode::toLowerAscii(extension));
}

} // namespace vesk
