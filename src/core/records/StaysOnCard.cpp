#include "core/records/StaysOnCard.h"

#include "core/base/Unicode.h"
#include "core/platform/FileSystem.h"
#include "core/records/RiderPlacement.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

namespace vesk {

namespace {

// The stems (folder and name without extension) of the clips a thumbnail or proxy may belong to;
// none for any other file.
std::vector<std::string> clipStemsOf(const std::filesystem::path& file)
{
    const std::string extension = unicode::toLowerAscii(fs::pathExtension(file));
    if (extension != "thm" && extension != "lrv" && extension != "lrf") return {};
    const std::string name = fs::stem(file.filename().native());
    const std::filesystem::path folder = file.parent_path();
    std::vector<std::string> stems{(folder / name).native()};
    // GoPro: GL010001 is the proxy of GX010001 (or GH010001 on older bodies).
    if (name.size() > 2 && name.starts_with("GL")) {
        stems.push_back((folder / ("GX" + name.substr(2))).native());
        stems.push_back((folder / ("GH" + name.substr(2))).native());
    }
    // A 360 camera: LRV_20240601_090500_01_002 is the proxy of VID_20240601_090500_00_002.
    if (const auto lens = name.rfind("_01_"); name.starts_with("LRV_") && lens != std::string::npos && lens > 4)
        stems.push_back((folder / ("VID_" + name.substr(4, lens - 4) + "_00_" + name.substr(lens + 4))).native());
    return stems;
}

} // namespace

StaysOnCard StaysOnCard::of(const std::vector<ScannedFile>& scanned, const std::vector<std::filesystem::path>& passedBy,
                            const std::set<std::string>& needed, const std::set<std::string>& taken)
{
    StaysOnCard stays;
    // Per clip (any scanned file that is not a sidecar): whether it is left out.
    std::unordered_map<std::string, bool> clips;
    for (const auto& f : scanned) {
        if (f.mediaType == MediaType::sidecar) continue;
        const bool leftOut = needed.contains(f.id()) && !taken.contains(f.id());
        clips[RiderPlacement::stem(f)] |= leftOut;
    }
    // A thumbnail or proxy of a clip on the card goes with its clip, in a library or left out.
    const auto withItsClip = [&](const std::filesystem::path& file) {
        const auto stems = clipStemsOf(file);
        return std::any_of(stems.begin(), stems.end(), [&](const std::string& s) { return clips.contains(s); });
    };
    const RiderPlacement photos(scanned);
    for (const auto& f : scanned) {
        if (needed.contains(f.id())) {
            if (!taken.contains(f.id())) stays.leftOut.push_back(f.sourceURL);
        } else if (f.mediaType == MediaType::sidecar && !taken.contains(f.id()) && !photos.rides(f) &&
                   !withItsClip(f.sourceURL)) {
            // Never offered: its photo is not on the card.
            stays.files.push_back(f.sourceURL);
        }
    }
    for (const auto& file : passedBy)
        if (!withItsClip(file)) stays.files.push_back(file);
    std::sort(stays.files.begin(), stays.files.end());
    std::sort(stays.leftOut.begin(), stays.leftOut.end());
    return stays;
}

std::vector<StaysOnCard::Kind> StaysOnCard::kinds() const
{
    std::map<std::string, std::int64_t> counts;
    for (const auto& f : files) ++counts[unicode::toUpper(fs::pathExtension(f))];
    std::vector<Kind> out;
    for (auto& [label, count] : counts) out.push_back({label, count});
    std::stable_sort(out.begin(), out.end(), [](const Kind& a, const Kind& b) { return a.count > b.count; });
    return out;
}

std::string StaysOnCard::kindsText() const
{
    std::string text;
    for (const auto& k : kinds()) {
        if (!text.empty()) text += ", ";
        text += k.label + " \u00D7" + std::to_string(k.count);
    }
    return text;
}

std::string StaysOnCard::leftOutNames() const
{
    constexpr std::size_t shown = 5;
    std::string text;
    for (std::size_t i = 0; i < leftOut.size() && i < shown; ++i) {
        if (i) text += ", ";
        text += leftOut[i].filename().native();
    }
    if (leftOut.size() > shown) text += " and " + std::to_string(leftOut.size() - shown) + " more";
    return text;
}

std::string StaysOnCard::line(std::int64_t count, const std::string& kindsText)
{
    if (count <= 0) return {};
    return std::to_string(count) + (count == 1 ? " file stays" : " files stay") + " only on this card: " + kindsText;
}

std::string StaysOnCard::leftOutLine(std::int64_t count, const std::string& names)
{
    if (count <= 0) return {};
    return std::to_string(count) + (count == 1 ? " new file you left out stays" : " new files you left out stay") +
           " only on this card: " + names;
}

std::string StaysOnCard::line(std::int64_t leftOut, const std::string& leftOutNames, std::int64_t count,
                              const std::string& kindsText)
{
    std::string text = leftOutLine(leftOut, leftOutNames);
    if (const std::string others = line(count, kindsText); !others.empty()) text += (text.empty() ? "" : ". ") + others;
    return text;
}

std::string StaysOnCard::line() const
{
    return line(static_cast<std::int64_t>(leftOut.size()), leftOutNames(), static_cast<std::int64_t>(files.size()),
                kindsText());
}

} // namespace vesk
