#include "core/records/RiderPlacement.h"

#include "core/platform/FileSystem.h"
#include "core/records/MediaType.h"

#include <unordered_set>

namespace vesk {

void RiderPlacement::add(const std::vector<ScannedFile>& files)
{
    for (const auto& f : files) add(f);
}

void RiderPlacement::add(const ScannedFile& file)
{
    if (file.mediaType == MediaType::sidecar) return;
    photos_.try_emplace(stem(file), Photo{file.captureDate, file.cameraID, file.cameraName});
}

std::string RiderPlacement::stem(const ScannedFile& file)
{
    const std::string name = file.sourceURL.filename().native();
    std::string base = fs::stem(name);
    if (file.mediaType == MediaType::sidecar) {
        const auto inner = mediaTypeFromExtension(fs::pathExtension(std::string_view(base)));
        if (inner && *inner != MediaType::sidecar) base = fs::stem(base);
    }
    return (file.sourceURL.parent_path() / base).native();
}

const RiderPlacement::Photo* RiderPlacement::photoOf(const ScannedFile& file) const
{
    if (file.mediaType != MediaType::sidecar || photos_.empty()) return nullptr;
    const auto it = photos_.find(stem(file));
    return it == photos_.end() ? nullptr : &it->second;
}

bool RiderPlacement::rides(const ScannedFile& file) const { return photoOf(file) != nullptr; }

ScannedFile RiderPlacement::placed(const ScannedFile& file) const
{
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
    std::unordered_set<std::string> stems;
    std::unordered_set<std::string> listed;
    for (const auto& f : chosen) {
        stems.insert(stem(f));
        listed.insert(f.id());
    }
    // A sidecar that is itself chosen does not ride a second time.
    std::vector<ScannedFile> riders;
    for (const auto& f : all)
        if (f.mediaType == MediaType::sidecar && stems.count(stem(f)) && !listed.count(f.id())) riders.push_back(f);
    std::vector<ScannedFile> result;
    std::vector<bool> taken(riders.size(), false);
    for (const auto& f : chosen) {
        result.push_back(f);
        const std::string own = stem(f);
        for (std::size_t i = 0; i < riders.size(); ++i)
            if (!taken[i] && stem(riders[i]) == own) {
                result.push_back(riders[i]);
                taken[i] = true;
            }
    }
    return result;
}

} // namespace vesk
