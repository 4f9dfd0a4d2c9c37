#include "core/records/MediaType.h"

#include <algorithm>
#include <vector>
#include <string_view>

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
    // Every file of a walk asks: an extension longer than any known is none, and a shorter one is
    // lowered on the stack rather than into a string.
    static const std::size_t longest = std::max_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
                                           return a.first.size() < b.first.size();
                                       })->first.size();
    char lowered[16];
    if (extension.size() > longest || extension.size() > sizeof lowered) return std::nullopt;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    auto it = table.find(std::string_view(lowered, extension.size()));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

namespace {

// p is place itself or lies below it (both upper-cased, parts joined by '/').
bool atOrBelow(std::string_view p, std::string_view place) {
    return p.starts_with(place) && (p.size() == place.size() || p[place.size()] == '/');
}

} // namespace

bool isCardHousekeeping(std::string_view relativePath) {
    // Folders, with all they hold, at the place where a camera or a system makes them.
    static const std::vector<std::string_view> folders = {
        // At the card's root: print orders and drones' and action cameras' thumbnails, Sony's
        // picture database, the junk of other systems.
        "MISC", "AVF_INFO", "SYSTEM VOLUME INFORMATION", "$RECYCLE.BIN", "RECYCLER", "LOST.DIR", ".TRASHES",
        ".SPOTLIGHT-V100", ".FSEVENTSD", ".TEMPORARYITEMS", ".TRASH",
        // Canon's catalogue folder.
        "DCIM/CANONMSC",
        // Sony's thumbnails, proxies, settings and database; clip and disc indexes of AVCHD;
        // Panasonic's and Sony's private folders.
        "PRIVATE/M4ROOT/THMBNL", "PRIVATE/M4ROOT/SUB", "PRIVATE/M4ROOT/GENERAL", "PRIVATE/M4ROOT/AVF_INFO",
        "PRIVATE/THMBNL", "PRIVATE/SUB", "PRIVATE/GENERAL", "PRIVATE/AVF_INFO", "PRIVATE/AVCHD/BDMV/CLIPINF",
        "PRIVATE/AVCHD/BDMV/PLAYLIST", "PRIVATE/AVCHD/BDMV/BACKUP", "PRIVATE/AVCHD/AVCHDTN", "PRIVATE/PANA_GRP",
        "PRIVATE/SONY"};

    std::string text(relativePath);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::string_view upper = text;
    for (const auto place : folders)
        if (atOrBelow(upper, place)) return true;
    // A Linux desktop's trash on a removable drive, .Trash-<user id> at the root, with all it holds.
    const std::string_view top = upper.substr(0, upper.find('/'));
    if (top.starts_with(".TRASH-") && top.size() > 7 &&
        std::all_of(top.begin() + 7, top.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    const auto slash = upper.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : upper.substr(0, slash);
    const std::string_view name = upper.substr(slash == std::string_view::npos ? 0 : slash + 1);
    // Anywhere: the resource forks and folder settings of other systems, Windows' thumbnail cache.
    if (name.starts_with("._") || name == ".DS_STORE" || name == "THUMBS.DB") return true;
    const auto dot = name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    // Nikon's folder counter at the root.
    if (folder.empty()) return extension == "DSC" && name.starts_with("NIKON");
    // Canon's catalogues in DCIM and its folders.
    if (extension == "CTG" && atOrBelow(folder, "DCIM")) return true;
    // The AVCHD index.
    if (extension == "BDM" && folder == "PRIVATE/AVCHD/BDMV") return true;
    // Sony's media index, status and cue points, and a clip's metadata (C0001M01.XML) beside it.
    if (folder == "PRIVATE/M4ROOT") return name == "MEDIAPRO.XML" || name == "STATUS.BIN" || name == "CUEUP.XML";
    return extension == "XML" && folder == "PRIVATE/M4ROOT/CLIP";
}

} // namespace vesk
