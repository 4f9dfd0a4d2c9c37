#include "core/records/MediaType.h"

#include "core/base/Unicode.h"

#include <algorithm>
#include <set>
#include <vector>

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

bool isCardHousekeeping(std::string_view relativePath) {
    // Folders by name anywhere on the card, upper-cased.
    static const std::set<std::string, std::less<>> folders = {
        "THMBNL", "AVF_INFO", "CANONMSC", "MISC", "SYSTEM VOLUME INFORMATION", "LOST.DIR", "$RECYCLE.BIN", "RECYCLER"};
    // Folders by their path below the card: proxies, clip and disc indexes, settings.
    static const std::vector<std::string> paths = {
        "PRIVATE/M4ROOT/SUB",          "PRIVATE/M4ROOT/GENERAL",      "PRIVATE/AVCHD/BDMV/CLIPINF",
        "PRIVATE/AVCHD/BDMV/PLAYLIST", "PRIVATE/AVCHD/BDMV/BACKUP",   "PRIVATE/AVCHD/AVCHDTN",
        "PRIVATE/PANA_GRP",            "PRIVATE/SONY"};
    // Files by name anywhere, upper-cased.
    static const std::set<std::string, std::less<>> names = {"MEDIAPRO.XML", "STATUS.BIN", "CUEUP.XML", "THUMBS.DB"};
    // Files by extension anywhere: Canon's catalogues, the AVCHD index.
    static const std::set<std::string, std::less<>> extensions = {"CTG", "BDM"};

    // Upper-cased once; then every folder on the way, and the folder paths it passes through.
    std::string text(relativePath);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::string_view upper = text;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(upper.find('/', start), upper.size());
        if (folders.contains(upper.substr(start, end - start))) return true;
        const std::string_view through = upper.substr(0, end);
        for (const auto& p : paths)
            if (through == p) return true;
        if (end == upper.size()) break;
        start = end + 1;
    }
    const auto slash = upper.rfind('/');
    const std::string_view name = upper.substr(slash == std::string_view::npos ? 0 : slash + 1);
    if (names.contains(name)) return true;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot + 1);
    if (extensions.contains(extension)) return true;
    // Nikon's NIKON001.DSC; a Sony clip's metadata (C0001M01.XML) beside it in M4ROOT/CLIP.
    if (extension == "DSC" && name.starts_with("NIKON")) return true;
    return extension == "XML" && upper.starts_with("PRIVATE/M4ROOT/CLIP/");
}

} // namespace vesk
