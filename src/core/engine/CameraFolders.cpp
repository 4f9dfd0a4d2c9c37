#include "core/engine/CameraFolders.h"

#include "core/engine/DestinationChecker.h"
#include "core/platform/FileSystem.h"

#include <unordered_set>

namespace vesk {

CameraFolders::CameraFolders(PathTemplate pathTemplate, const std::vector<ScannedFile>& placedFiles,
                             std::optional<CameraProfile> sessionCamera)
    : pathBuilder_(std::move(pathTemplate)), sessionCamera_(std::move(sessionCamera)) {
    for (const auto& f : placedFiles) {
        std::string group = DestinationPathBuilder::cameraName(f, sessionCamera_);
        const auto around = pathBuilder_.aroundCamera(f, group);
        if (!around) return; // no one camera level: the naming rule alone places every file
        groups_[group].push_back({f, around->above.native(), around->below});
    }
}

std::string CameraFolders::at(const ScannedFile& file, const std::filesystem::path& root) {
    std::string group = DestinationPathBuilder::cameraName(file, sessionCamera_);
    const auto around = pathBuilder_.aroundCamera(file, group);
    if (!around || !groups_.contains(group)) return group;
    std::string key = root.native();
    key.push_back('\0');
    key += group;
    key.push_back('\0');
    key += around->above.native();
    if (const auto it = chosen_.find(key); it != chosen_.end()) return it->second;
    std::string folder = choose(group, around->above.native(), root);
    chosen_.emplace(std::move(key), folder);
    return folder;
}

std::string CameraFolders::choose(const std::string& group, const std::string& above,
                                  const std::filesystem::path& root) const {
    const std::string own = DestinationPathBuilder::cleanFolderName(group);
    std::vector<fs::WalkEntry> folders;
    try {
        folders = fs::listDirectory(root / above, true);
    } catch (const std::exception&) {
        return group; // no day folder yet (or none to read): nothing of the group is there
    }
    std::vector<const Member*> siblings;
    for (const auto& m : groups_.at(group))
        if (m.above == above) siblings.push_back(&m);
    std::string best;
    std::size_t bestCount = 0;
    for (const auto& entry : folders) {
        if (!entry.isDirectory) continue;
        const std::string name = entry.path.filename().native();
        // Only a folder the path rule can name again holds the group's place.
        if (DestinationPathBuilder::cleanFolderName(name) != name) continue;
        // Each folder below it listed once; only names there are looked at.
        std::unordered_map<std::string, std::unordered_set<std::string>> listed;
        std::size_t count = 0;
        for (const Member* m : siblings) {
            const std::filesystem::path folder = entry.path / m->below;
            auto [it, added] = listed.try_emplace(folder.native());
            if (added) {
                try {
                    for (const auto& e : fs::listDirectory(folder, false)) it->second.insert(e.path.filename().native());
                } catch (const std::exception&) {
                    // Nothing of the group there to count.
                }
            }
            if (!it->second.contains(m->file.fileName)) continue;
            const auto facts = fs::stat(folder / m->file.fileName);
            if (facts && DestinationChecker::matches(m->file, *facts)) ++count;
        }
        if (count == 0) continue;
        if (count > bestCount || (count == bestCount && (name == own || (best != own && name < best)))) {
            best = name;
            bestCount = count;
        }
    }
    return bestCount == 0 ? group : best;
}

} // namespace vesk
