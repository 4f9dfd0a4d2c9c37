/*
 * Pairs each sidecar with the photo or clip of the same folder and base name, using stem as the
 * key. RiderPlacement learns photos through add, keeping per stem the one that ranks highest, and
 * only then can rides and placed hand a sidecar that photo's date and camera. withRiders and
 * photosFirst order a copy queue so that each sidecar follows the photo of its stem that leads.
 * photosFirst builds a RiderIndex, which numbers the stems once and buckets the sidecars, so the
 * riders of any selection are found without rescanning the list.
 */
#include "core/records/RiderPlacement.h"

#include "core/platform/FileSystem.h"
#include "core/records/MediaType.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vesk {

void RiderPlacement::add(const std::vector<ScannedFile>& files)
{
    for (const auto& f : files) add(f);
}

namespace {

// How a file leads among the files of its name: a RAW file, then any other photo or clip, then a sidecar.
int leadRank(MediaType type)
{
    // RAW ranks 2, sidecar 0, and every other type 1; only comparisons between these ranks matter.
    return type == MediaType::rawPhoto ? 2 : type == MediaType::sidecar ? 0 : 1;
}

} // namespace

bool RiderPlacement::leadsOver(const ScannedFile& candidate, const ScannedFile& current)
{
    return leadRank(candidate.mediaType) > leadRank(current.mediaType);
}

void RiderPlacement::add(const ScannedFile& file)
{
    // Sidecars are never learnt, so photoOf only ever returns a non-sidecar's data.
    if (file.mediaType == MediaType::sidecar) return;
    const Photo photo{file.mediaType, file.captureDate, file.cameraID, file.cameraName};
    const auto [it, added] = photos_.try_emplace(stem(file), photo);
    // Strictly greater, so among equal ranks the first added keeps the stem: JPG then PNG keeps
    // the JPG, while JPG then a RAW file switches to the RAW.
    if (!added && leadRank(file.mediaType) > leadRank(it->second.mediaType)) it->second = photo;
}

std::string RiderPlacement::stem(const ScannedFile& file)
{
    const std::string name = file.sourceURL.filename().native();
    std::string base = fs::stem(name);
    if (file.mediaType == MediaType::sidecar) {
        const auto inner = mediaTypeFromExtension(fs::pathExtension(std::string_view(base)));
        // The inner extension is stripped only when it names a non-sidecar type: IMG_1.JPG.xmp
        // gives IMG_1.JPG, then IMG_1.
        if (inner && *inner != MediaType::sidecar) base = fs::stem(base);
    }
    // The folder stays in the key, so files of one name in different folders never pair.
    return (file.sourceURL.parent_path() / base).native();
}

std::string RiderPlacement::nameBeside(const std::string& photoName, const std::string& photoCopyName,
                                       const std::string& riderName)
{
    const std::string photoBase = fs::stem(photoName);
    // Example: photo IMG_1.NEF copied as IMG_1 (2).NEF with rider IMG_1.XMP gives photoBase IMG_1,
    // the remainder .XMP, and the result IMG_1 (2).XMP.
    if (photoCopyName == photoName || !riderName.starts_with(photoBase)) return riderName;
    return fs::stem(photoCopyName) + riderName.substr(photoBase.size());
}

const RiderPlacement::Photo* RiderPlacement::photoOf(const ScannedFile& file) const
{
    // Non-sidecars never ride, and an empty map returns before a stem is computed.
    if (file.mediaType != MediaType::sidecar || photos_.empty()) return nullptr;
    const auto it = photos_.find(stem(file));
    return it == photos_.end() ? nullptr : &it->second;
}

bool RiderPlacement::rides(const ScannedFile& file) const { return photoOf(file) != nullptr; }

ScannedFile RiderPlacement::placed(const ScannedFile& file) const
{
    // Only the date and the camera change; the sidecar's path, name and size stay its own.
    ScannedFile out = file;
    if (const Photo* photo = photoOf(file)) {
        out.captureDate = photo->captureDate;
        out.cameraID = photo->cameraID;
        out.cameraName = photo->cameraName;
    }
    return out;
}

std::vector<ScannedFile> RiderPlacement::placed(const std::vector<ScannedFile>& files) const
{
    std::vector<ScannedFile> out;
    out.reserve(files.size());
    for (const auto& f : files) out.push_back(placed(f));
    return out;
}

std::vector<ScannedFile> RiderPlacement::withRiders(const std::vector<ScannedFile>& chosen, const std::vector<ScannedFile>& all)
{
    std::unordered_set<std::string_view> listed;
    listed.reserve(chosen.size());
    // The chosen ids let a sidecar that is already chosen be skipped as a rider.
    for (const auto& f : chosen) listed.insert(f.id());
    // The sidecars by the stem they ride on, in list order; a chosen sidecar does not ride again.
    std::unordered_map<std::string, std::vector<const ScannedFile*>> riders;
    // Every chosen stem gets an entry, even without riders, so riders.at below always finds one.
    // Only sidecars of a chosen stem are collected.
    for (const auto& f : chosen) riders.try_emplace(stem(f));
    for (const auto& f : all)
        if (f.mediaType == MediaType::sidecar && !listed.contains(f.id()))
            if (auto it = riders.find(stem(f)); it != riders.end()) it->second.push_back(&f);
    // The chosen file of each stem that leads takes its riders.
    std::unordered_map<std::string, const ScannedFile*> leader;
    for (const auto& f : chosen) {
        const auto [it, added] = leader.try_emplace(stem(f), &f);
        // leadsOver is strict, so the first chosen file of equal rank stays leader.
        if (!added && leadsOver(f, *it->second)) it->second = &f;
    }
    std::vector<ScannedFile> result;
    result.reserve(chosen.size());
    for (const auto& f : chosen) {
        result.push_back(f);
        const std::string s = stem(f);
        // Only the leader takes the riders; another chosen photo of the same stem adds none.
        if (leader.at(s) != &f) continue;
        for (const ScannedFile* rider : riders.at(s)) result.push_back(*rider);
    }
    return result;
}

std::vector<std::size_t> RiderPlacement::photosFirst(const std::vector<ScannedFile>& files)
{
    std::vector<std::string> stems;
    stems.reserve(files.size());
    std::unordered_set<std::string_view> photoStems;
    for (const auto& f : files) stems.push_back(stem(f));
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].mediaType != MediaType::sidecar) photoStems.insert(stems[i]);
    // The sidecars with a photo in the list ride with it; every other file stands on its own.
    std::vector<std::size_t> own;
    own.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].mediaType != MediaType::sidecar || !photoStems.contains(stems[i])) own.push_back(i);
    // No sidecar was held back for a listed photo, so list order stands and no index is built.
    if (own.size() == files.size()) return own;
    // The held-back sidecars are not in own, so RiderIndex re-inserts each one right after the
    // leader of its stem.
    return RiderIndex(files).withRiders(own);
}

RiderIndex::RiderIndex(const std::vector<ScannedFile>& all)
{
    std::unordered_map<std::string, std::uint32_t> numbers;
    numbers.reserve(all.size());
    stemOf_.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ScannedFile& f = all[i];
        // Stems are numbered in first-seen order, and each new number opens an empty rider bucket.
        const auto [it, added] = numbers.try_emplace(RiderPlacement::stem(f), static_cast<std::uint32_t>(riders_.size()));
        if (added) riders_.emplace_back();
        stemOf_.push_back(it->second);
        rank_.push_back(static_cast<std::uint8_t>(leadRank(f.mediaType)));
        // Only sidecars enter the buckets, in list order.
        if (f.mediaType == MediaType::sidecar) riders_[it->second].push_back(static_cast<std::uint32_t>(i));
    }
}

std::vector<std::size_t> RiderIndex::withRiders(const std::vector<std::size_t>& chosen) const
{
    std::vector<bool> listed(stemOf_.size(), false);
    // Each chosen position must be below size(); listed keeps chosen sidecars from being added a
    // second time.
    for (std::size_t i : chosen) listed[i] = true;
    // The chosen file of each stem that leads takes its riders (the first of equal rank).
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> leader(riders_.size(), none);
    for (std::size_t i : chosen) {
        std::size_t& l = leader[stemOf_[i]];
        // A sidecar, of rank 0, leads only when nothing else of its stem is chosen before it.
        if (l == none || rank_[i] > rank_[l]) l = i;
    }
    std::vector<std::size_t> result;
    result.reserve(chosen.size());
    for (std::size_t i : chosen) {
        result.push_back(i);
        const std::uint32_t s = stemOf_[i];
        if (leader[s] != i) continue;
        leader[s] = none; // a file chosen twice takes them once
        for (std::uint32_t rider : riders_[s])
            if (!listed[rider]) result.push_back(rider);
    }
    return result;
}

} // namespace vesk
