// Camera naming of scanned files: per-file overrides, groups of files no profile knows,
// re-identification, and the camera-model look-up after a scan. Naming a camera is the registry's.
#include "app/model/AppState.h"
#include "core/media/CameraMetadata.h"
#include "core/records/CameraName.h"

#include <QPointer>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace vesk {

void AppState::overrideCamera(const ScannedFile& file, const std::optional<CameraProfile>& profile)
{
    assertGuiThread();
    const auto it = std::find_if(scannedFiles_.begin(), scannedFiles_.end(),
                                 [&](const ScannedFile& f) { return f.id() == file.id(); });
    if (it == scannedFiles_.end()) return;
    const auto index = static_cast<std::size_t>(it - scannedFiles_.begin());
    mutateScannedFiles([&](std::vector<ScannedFile>& files) {
        files[index].cameraID = profile ? std::optional<std::string>(profile->id) : std::nullopt;
        files[index].cameraName = profile ? std::optional<std::string>(profile->displayName) : std::nullopt;
    });
}

std::vector<AppState::UnknownCameraGroup> AppState::unknownCameraGroups() const
{
    std::vector<UnknownCameraGroup> groups;
    std::unordered_map<std::string, std::size_t> index;
    auto add = [&](const std::vector<ScannedFile>& files) {
        for (const auto& f : files) {
            if (f.cameraID) continue;
            CameraPattern pattern = CameraPattern::of(f.sourceURL);
            auto [it, inserted] = index.try_emplace(pattern.prefix, groups.size());
            if (inserted) groups.push_back(UnknownCameraGroup{std::move(pattern), f, 0});
            ++groups[it->second].count;
        }
    };
    // A recognised card files every file without a camera of its own under the card's camera
    // (as the import does), so none of them is unrecognised.
    const auto card = selectedSource();
    if (!card || !card->match) add(scannedFiles_);
    add(reorganize_->scannedFiles());
    std::stable_sort(groups.begin(), groups.end(),
                     [](const UnknownCameraGroup& a, const UnknownCameraGroup& b) { return a.count > b.count; });
    return groups;
}

void AppState::reidentifyScannedFiles()
{
    assertGuiThread();
    const CameraIdentifier identifier(registry_->allCameraProfiles());
    std::vector<ScannedFile> files = scannedFiles_;
    identifier.reidentify(files);
    setScannedFiles(std::move(files));
}

void AppState::resolveCameraModels()
{
    assertGuiThread();
    std::set<std::string> known;
    for (const auto& p : registry_->config().customProfiles) known.insert(p.id);
    std::map<std::string, std::vector<ScannedFile>> groups;
    for (const auto& f : scannedFiles_)
        if (f.cameraID && !known.count(*f.cameraID)) groups[*f.cameraID].push_back(f);
    if (groups.empty()) return;

    const std::uint64_t generation = scanGeneration_.current();
    QPointer<AppState> self(this);
    jobs_.start(JobRunner::Pool::low, "cameraModels", [self, generation, groups = std::move(groups)](std::stop_token stop) {
        std::map<std::string, std::string> names;
        for (const auto& [id, files] : groups) {
            if (stop.stop_requested()) return;
            const auto still = std::find_if(files.begin(), files.end(), [](const ScannedFile& f) {
                return f.mediaType == MediaType::photo || f.mediaType == MediaType::rawPhoto;
            });
            const ScannedFile& sample = still != files.end() ? *still : files.front();
            const std::optional<std::string> model = CameraMetadata::model(sample.sourceURL);
            if (!model) continue;
            std::string name = *model;
            std::replace(name.begin(), name.end(), ' ', '_');
            // A model text read from a file becomes a folder name: cleaned like a typed name.
            names[id] = cameraName::fromRead(name);
        }
        if (names.empty()) return;
        postTo(self, [self, generation, names = std::move(names)] {
            // Only for the scan that asked: a newer scan's files are not renamed by an older result.
            if (!self->scanGeneration_.isCurrent(generation)) return;
            self->mutateScannedFiles([&](std::vector<ScannedFile>& files) {
                for (auto& f : files)
                    if (f.cameraID)
                        if (auto n = names.find(*f.cameraID); n != names.end()) f.cameraName = n->second;
            });
        });
    });
}

} // namespace vesk
