#include "core/records/StaysOnCard.h"

#include "core/base/Unicode.h"
#include "core/platform/FileSystem.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

namespace vesk {

namespace {

// Where the name starts in a path's text.
std::size_t nameStart(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// name without its extension (a leading or trailing dot is no extension's).
std::string_view stemOf(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

// The key that pairs a file with its photo or clip: its path's text without the extension, for a
// sidecar named after its photo's whole name ("IMG_1.JPG.xmp") without both. Always a prefix of
// the path's text, so keys need no copies.
std::string_view pairingKey(const ScannedFile& f)
{
    const std::string_view path = f.sourceURL.native();
    const std::size_t name = nameStart(path);
    std::string_view base = stemOf(path.substr(name));
    if (f.mediaType == MediaType::sidecar) {
        const auto inner = mediaTypeFromExtension(fs::pathExtension(base));
        if (inner && *inner != MediaType::sidecar) base = stemOf(base);
    }
    return path.substr(0, name + base.size());
}

// The keys (as pairingKey gives them) of the clips a thumbnail or proxy may belong to; none for
// any other file.
std::vector<std::string> clipKeysOf(std::string_view path)
{
    const std::size_t nameAt = nameStart(path);
    const std::string_view name = stemOf(path.substr(nameAt));
    if (nameAt + name.size() == path.size()) return {};
    const std::string extension = unicode::toLowerAscii(path.substr(nameAt + name.size() + 1));
    if (extension != "thm" && extension != "lrv" && extension != "lrf") return {};
    const std::string folder(path.substr(0, nameAt));
    std::vector<std::string> keys{folder + std::string(name)};
    // GoPro: GL010001 is the proxy of GX010001 (or GH010001 on older bodies).
    if (name.size() > 2 && name.starts_with("GL")) {
        keys.push_back(folder + "GX" + std::string(name.substr(2)));
        keys.push_back(folder + "GH" + std::string(name.substr(2)));
    }
    // A 360 camera: LRV_20240601_090500_01_002 is the proxy of VID_20240601_090500_00_002.
    if (const auto lens = name.rfind("_01_"); name.starts_with("LRV_") && lens != std::string_view::npos && lens > 4)
        keys.push_back(folder + "VID_" + std::string(name.substr(4, lens - 4)) + "_00_" + std::string(name.substr(lens + 4)));
    return keys;
}

} // namespace

StaysOnCard StaysOnCard::of(const std::vector<ScannedFile>& scanned, const std::vector<std::filesystem::path>& passedBy,
                            const std::set<std::string>& needed, const std::set<std::string>& taken,
                            const std::set<std::string>& asked, const std::set<std::string>& proving)
{
    std::vector<bool> isNeeded(scanned.size()), isTaken(scanned.size()), isAsked(scanned.size()),
        isProving(scanned.size());
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        isNeeded[i] = needed.contains(scanned[i].id());
        isTaken[i] = taken.contains(scanned[i].id());
        isAsked[i] = asked.contains(scanned[i].id());
        isProving[i] = proving.contains(scanned[i].id());
    }
    return ofFlags(scanned, passedBy, isNeeded, isTaken, isAsked, isProving);
}

StaysOnCard StaysOnCard::ofFlags(const std::vector<ScannedFile>& scanned, const std::vector<std::filesystem::path>& passedBy,
                                 const std::vector<bool>& needed, const std::vector<bool>& taken,
                                 const std::vector<bool>& asked, const std::vector<bool>& proving)
{
    StaysOnCard stays;
    // Per photo or clip (any scanned file that is not a sidecar), by its pairing key: whether it is
    // left out. Sidecars ride with the photos, thumbnails and proxies with the clips, found here.
    std::unordered_map<std::string_view, bool> clips;
    clips.reserve(scanned.size());
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        const ScannedFile& f = scanned[i];
        if (f.mediaType == MediaType::sidecar) continue;
        clips[pairingKey(f)] |= needed[i] && !taken[i];
    }
    // A thumbnail or proxy of a clip on the card goes with its clip, in a library or left out.
    const auto withItsClip = [&](std::string_view file) {
        const auto keys = clipKeysOf(file);
        return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return clips.contains(k); });
    };
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        const ScannedFile& f = scanned[i];
        if (needed[i]) {
            // A thumbnail or proxy not taken goes with its clip: it holds nothing when the clip
            // is in a library, and the clip is named when it is left out.
            if (!taken[i] && !withItsClip(f.id())) {
                const bool wasAsked = i < asked.size() && asked[i];
                const bool toProve = wasAsked && i < proving.size() && proving[i];
                (toProve ? stays.unchecked : wasAsked ? stays.notCopied : stays.leftOut).push_back(f.sourceURL);
            }
        } else if (f.mediaType == MediaType::sidecar && !taken[i] && !clips.contains(pairingKey(f)) &&
                   !withItsClip(f.id())) {
            // Never offered: its photo is not on the card.
            stays.files.push_back(f.sourceURL);
        }
    }
    stays.files.reserve(stays.files.size() + passedBy.size());
    for (const auto& file : passedBy)
        if (!withItsClip(file.native())) stays.files.push_back(file);
    // What the scan passed by comes sorted: most often there is nothing to sort.
    if (!std::is_sorted(stays.files.begin(), stays.files.end())) std::sort(stays.files.begin(), stays.files.end());
    std::sort(stays.leftOut.begin(), stays.leftOut.end());
    std::sort(stays.notCopied.begin(), stays.notCopied.end());
    std::sort(stays.unchecked.begin(), stays.unchecked.end());
    return stays;
}

std::vector<std::size_t> StaysOnCard::inLibraries(const std::vector<ScannedFile>& scanned,
                                                  const std::set<std::string>& needed, const std::set<std::string>& taken)
{
    // Per photo or clip name: whether one of that name is needed. A sidecar not needed beside a
    // needed photo may be missing and ride with it; beside photos all in the libraries it is there.
    std::unordered_map<std::string_view, bool> photoNeeded;
    photoNeeded.reserve(scanned.size());
    for (const auto& f : scanned)
        if (f.mediaType != MediaType::sidecar) photoNeeded[pairingKey(f)] |= needed.contains(f.id());
    std::vector<std::size_t> there;
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        const ScannedFile& f = scanned[i];
        if (needed.contains(f.id()) || taken.contains(f.id())) continue;
        if (f.mediaType == MediaType::sidecar) {
            const auto it = photoNeeded.find(pairingKey(f));
            if (it == photoNeeded.end() || it->second) continue;
        }
        there.push_back(i);
    }
    return there;
}

std::vector<StaysOnCard::Kind> StaysOnCard::kinds() const
{
    std::map<std::string, std::int64_t> counts;
    for (const auto& f : files) {
        const std::string extension = fs::pathExtension(f);
        ++counts[extension.empty() ? std::string(kNoExtension) : unicode::toUpper(extension)];
    }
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

namespace {

// The first five names: "IMG_0202.JPG, IMG_0203.JPG and 4 more".
std::string firstNames(const std::vector<std::filesystem::path>& files)
{
    constexpr std::size_t shown = 5;
    std::string text;
    for (std::size_t i = 0; i < files.size() && i < shown; ++i) {
        if (i) text += ", ";
        text += files[i].filename().native();
    }
    if (files.size() > shown)
        text += " and " + std::to_string(files.size() - shown) + " more";
    return text;
}

} // namespace

std::string StaysOnCard::leftOutNames() const
{
    return firstNames(leftOut);
}

std::string StaysOnCard::notCopiedNames() const
{
    return firstNames(notCopied);
}

std::string StaysOnCard::uncheckedNames() const
{
    return firstNames(unchecked);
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

std::string StaysOnCard::notCopiedLine(std::int64_t count, const std::string& names)
{
    if (count <= 0) return {};
    return std::to_string(count) + (count == 1 ? " new file not copied stays" : " new files not copied stay") +
           " only on this card: " + names;
}

std::string StaysOnCard::uncheckedLine(std::int64_t count, const std::string& names)
{
    if (count <= 0) return {};
    return std::to_string(count) +
           (count == 1 ? " file the run did not check against your drives stays"
                       : " files the run did not check against your drives stay") +
           " on this card: " + names;
}

std::string StaysOnCard::line(std::int64_t leftOut, const std::string& leftOutNames, std::int64_t count,
                              const std::string& kindsText, std::int64_t notCopied, const std::string& notCopiedNames,
                              std::int64_t unchecked, const std::string& uncheckedNames)
{
    std::string text;
    for (const std::string& part : {notCopiedLine(notCopied, notCopiedNames), uncheckedLine(unchecked, uncheckedNames),
                                    leftOutLine(leftOut, leftOutNames), line(count, kindsText)})
        if (!part.empty()) text += (text.empty() ? "" : ". ") + part;
    return text;
}

std::string StaysOnCard::line() const
{
    return line(static_cast<std::int64_t>(leftOut.size()), leftOutNames(), static_cast<std::int64_t>(files.size()),
                kindsText(), static_cast<std::int64_t>(notCopied.size()), notCopiedNames(),
                static_cast<std::int64_t>(unchecked.size()), uncheckedNames());
}

} // namespace vesk
