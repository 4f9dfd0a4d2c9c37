/*
 * Picks the camera folder name each card file takes at a library root. The constructor sorts the
 * placed files into Siblings entries keyed by camera name and the folders above the camera level,
 * and records each file's entry. Each at call maps a file to its entry. chosen keeps one answer
 * per root and entry, which choose works out by listing the day folder's subfolders and counting
 * the members found in each by the quick look. A file with no entry gets the naming rule's name.
 */
#include "core/engine/CameraFolders.h"

#include "core/engine/DestinationChecker.h"
#include "core/platform/FileSystem.h"

#include <unordered_set>

namespace vesk {

namespace {

// The NUL separator keeps group and day apart, so "a" with "bc" and "ab" with "c" give different
// keys.
std::string siblingsKey(const std::string& group, const std::string& above) {
    std::string key = group;
    key.push_back('\0');
    key += above;
    return key;
}

} // namespace

CameraFolders::CameraFolders(PathTemplate pathTemplate, const std::vector<ScannedFile>& placedFiles,
                             std::optional<CameraProfile> sessionCamera)
    : pathBuilder_(std::move(pathTemplate)), sessionCamera_(std::move(sessionCamera)) {
    groupOf_.reserve(placedFiles.size());
    siblingsOf_.resize(placedFiles.size());
    // Once any file has no place around the camera level, the files after it are no longer
    // grouped: their siblingsOf_ stays empty and at gives their camera name.
    bool oneCameraLevel = true;
    for (std::size_t i = 0; i < placedFiles.size(); ++i) {
        const ScannedFile& f = placedFiles[i];
        groupOf_.push_back(DestinationPathBuilder::cameraName(f, sessionCamera_));
        if (!oneCameraLevel) continue; // the naming rule alone places every file
        auto around = pathBuilder_.aroundCamera(f, groupOf_.back());
        if (!around) {
            oneCameraLevel = false;
            continue;
        }
        // try_emplace returns the existing entry's index, or stores siblings_.size(), the index
        // the push_back below then fills.
        const auto [it, added] = siblingsByKey_.try_emplace(siblingsKey(groupOf_.back(), around->above.native()),
                                                            siblings_.size());
        if (added) siblings_.push_back({groupOf_.back(), around->above.native(), {}});
        siblings_[it->second].members.push_back({f, std::move(around->below)});
        siblingsOf_[i] = it->second;
    }
}

std::string CameraFolders::at(const ScannedFile& file, const std::filesystem::path& root) {
    std::string group = DestinationPathBuilder::cameraName(file, sessionCamera_);
    const auto around = pathBuilder_.aroundCamera(file, group);
    if (!around) return group;
    // A day none of the group's files has: nothing of theirs to join there.
    const auto it = siblingsByKey_.find(siblingsKey(group, around->above.native()));
    if (it == siblingsByKey_.end()) return group;
    return chosen(it->second, root);
}

std::string CameraFolders::at(std::size_t placedIndex, const std::filesystem::path& root) {
    // Throws std::out_of_range for an index beyond the files given at construction.
    const auto& siblings = siblingsOf_.at(placedIndex);
    return siblings ? chosen(*siblings, root) : groupOf_[placedIndex];
}

const std::string& CameraFolders::chosen(std::size_t index, const std::filesystem::path& root) {
    // A root's slots are sized on its first question, one per Siblings entry. Each slot stays
    // empty until asked, so choose runs at most once per root and entry.
    auto& atRoot = chosen_[root.native()];
    if (atRoot.empty()) atRoot.resize(siblings_.size());
    auto& folder = atRoot[index];
    if (!folder) folder = choose(siblings_[index], root);
    return *folder;
}

std::string CameraFolders::choose(const Siblings& siblings, const std::filesystem::path& root) const {
    const std::string& group = siblings.group;
    const std::string& above = siblings.above;
    const std::string own = DestinationPathBuilder::cleanFolderName(group);
    std::vector<fs::WalkEntry> folders;
    try {
        folders = fs::listDirectory(root / above, true);
    } catch (const std::exception&) {
        return group; // no day folder yet (or none to read): nothing of the group is there
    }
    std::string best;
    std::size_t bestCount = 0;
    for (const auto& entry : folders) {
        if (!entry.isDirectory) continue;
        const std::string name = entry.path.filename().native();
        // Only a folder the path rule can name again holds the group's place.
        if (DestinationPathBuilder::cleanFolderName(name) != name) continue;
        // Each folder below it listed once, and held open while its names are looked at: only
        // names there are looked at, each by its name alone.
        struct Listed {
            std::unordered_set<std::string> names;
            fs::UniqueFd folder;
        };
        // Members sharing the same folders below the camera level list and open that folder only
        // once.
        std::unordered_map<std::string, Listed> listed;
        std::size_t count = 0;
        for (const Member& m : siblings.members) {
            const std::filesystem::path folder = entry.path / m.below;
            auto [it, added] = listed.try_emplace(folder.native());
            if (added) {
                try {
                    for (const auto& e : fs::listDirectory(folder, false))
                        it->second.names.insert(e.path.filename().native());
                } catch (const std::exception&) {
                    // Nothing of the group there to count.
                }
                // Only a folder with names is held open; otherwise the name lookup below already
                // skips every member.
                if (!it->second.names.empty()) it->second.folder = fs::openFolder(folder);
            }
            if (!it->second.names.contains(m.file.fileName)) continue;
            // With the folder held open each name is looked up relative to it; without it, by its
            // full path.
            const auto facts = it->second.folder ? fs::statAt(it->second.folder.get(), m.file.fileName.c_str())
                                                 : fs::stat(folder / m.file.fileName);
            if (facts && DestinationChecker::matches(m.file, *facts)) ++count;
        }
        if (count == 0) continue;
        // Most matches wins. On a tie the naming rule's own name wins, else the smaller name
        // unless best is already own: with B then A holding 2 each and own C, A replaces B.
        if (count > bestCount || (count == bestCount && (name == own || (best != own && name < best)))) {
            best = name;
            bestCount = count;
        }
    }
    // No folder holds any member, so the group keeps the naming rule's name.
    return bestCount == 0 ? group : best;
}

} // namespace vesk
