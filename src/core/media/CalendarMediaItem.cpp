#include "core/media/CalendarMediaItem.h"

#include "core/base/Unicode.h"
#include "core/platform/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

namespace vesk {
namespace {

// Texts compare by Unicode scalar values after canonical composition; for well-formed UTF-8 that
// is plain byte order of the NFC form. Names that are not UTF-8 compare by their bytes.
std::string sortKey(const std::string& text) {
    return unicode::isValidUtf8(text) ? unicode::toNfc(text) : text;
}

std::string lowerStem(const std::string& stem) {
    const bool ascii = std::all_of(stem.begin(), stem.end(), [](unsigned char c) { return c < 0x80; });
    // ASCII is its own NFC form, and lowers by bytes: most camera names take this way.
    if (!ascii && unicode::isValidUtf8(stem)) return unicode::toNfc(unicode::toLower(stem));
    std::string out = stem;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// What makes files one tile: the stem, lowered, and the kind (still/RAW or video); none for a
// sidecar or an unknown file.
std::optional<std::string> tileKey(const std::string& name, std::optional<MediaType>& type) {
    type = mediaTypeFromExtension(fs::pathExtension(std::string_view(name)));
    if (!type || *type == MediaType::sidecar) return std::nullopt;
    return lowerStem(fs::stem(name)) + '\x01' + (*type == MediaType::video ? 'v' : 'p');
}

struct Kept {
    std::filesystem::path file;
    MediaType type;
};

// The first file of the group, by full path text, whose kind passes take.
const Kept* firstByPath(const std::vector<Kept>& files, bool (*take)(MediaType)) {
    const Kept* best = nullptr;
    std::string bestKey;
    for (const auto& k : files) {
        if (!take(k.type)) continue;
        std::string key = sortKey(k.file.string());
        if (!best || key < bestKey) {
            best = &k;
            bestKey = std::move(key);
        }
    }
    return best;
}

} // namespace

std::vector<CalendarMediaItem> CalendarMediaItem::group(const std::vector<std::filesystem::path>& files) {
    std::unordered_map<std::string, std::size_t> groupOfKey;
    std::vector<std::vector<Kept>> groups; // in order of first appearance
    for (const auto& file : files) {
        std::optional<MediaType> type;
        auto key = tileKey(file.filename().string(), type);
        if (!key) continue;
        auto [it, inserted] = groupOfKey.try_emplace(std::move(*key), groups.size());
        if (inserted) groups.emplace_back();
        groups[it->second].push_back(Kept{file, *type});
    }

    std::vector<CalendarMediaItem> tiles;
    tiles.reserve(groups.size());
    for (const auto& g : groups) {
        CalendarMediaItem tile;
        if (const Kept* still = firstByPath(g, [](MediaType t) { return t == MediaType::photo; })) {
            tile.primary = still->file;
            tile.mediaType = MediaType::photo;
            if (const Kept* raw = firstByPath(g, [](MediaType t) { return t == MediaType::rawPhoto; }))
                tile.raw = raw->file;
        } else {
            const Kept* first = firstByPath(g, [](MediaType) { return true; });
            tile.primary = first->file;
            tile.mediaType = first->type;
        }
        for (const auto& k : g) tile.members.push_back(k.file);
        tiles.push_back(std::move(tile));
    }

    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i)
        order.emplace_back(sortKey(tiles[i].primary.filename().string()), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CalendarMediaItem> sorted;
    sorted.reserve(tiles.size());
    for (const auto& [key, i] : order) sorted.push_back(std::move(tiles[i]));
    return sorted;
}

std::size_t CalendarMediaItem::groupCount(const std::vector<std::string_view>& names) {
    std::unordered_set<std::string> keys;
    keys.reserve(names.size());
    std::optional<MediaType> type;
    for (const auto name : names)
        if (auto key = tileKey(std::string(name), type)) keys.insert(std::move(*key));
    return keys.size();
}

} // namespace vesk
