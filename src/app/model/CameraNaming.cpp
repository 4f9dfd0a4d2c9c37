/*
 * Groups the scanned files no camera profile knows, edits the card's files for hand and automatic
 * naming, and builds a profile from a typed camera name. Card files are never edited in place:
 * each edit copies the Context's list, changes the copy and hands it back through
 * replaceCardFiles. Model-name reads run as a low-pool job whose result is posted back and applied
 * only if the card's scan number is unchanged. Changes go out through changes_ as groups or
 * typedName marks.
 */
#include "app/model/CameraNaming.h"

#include "core/base/Unicode.h"
#include "core/media/CameraMetadata.h"
#include "core/platform/FileSystem.h"
#include "core/records/CameraName.h"

#include <QPointer>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace vesk {

namespace {

// Extensions too common to tell a camera apart; they are left out of a new profile's signature
// extensions, compared after lowering case.
constexpr std::string_view commonExtensions[] = {"jpg", "jpeg", "png", "heic", "heif", "mp4", "mov", "xmp"};

} // namespace

CameraNaming::CameraNaming(Context& context, JobRunner& jobs, QObject* parent)
    : QObject(parent), context_(context), jobs_(jobs)
{
}

void CameraNaming::filesChanged()
{
    // Groups are computed on demand in unknownCameraGroups, so only the mark is needed here.
    changes_.mark(Change::groups);
}

void CameraNaming::typeUnknownCameraName(std::string name)
{
    unknownCameraName_ = std::move(name);
    changes_.mark(Change::typedName);
}

std::vector<CameraNaming::UnknownCameraGroup> CameraNaming::unknownCameraGroups() const
{
    std::vector<UnknownCameraGroup> groups;
    // Maps a pattern prefix to its group's position, so files sharing a prefix land in one group
    // whose sample is the first such file; three files with prefix "DSC_" give one group of count
    // 3.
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
    if (!context_.cardRecognised()) add(context_.cardFiles());
    add(context_.otherScannedFiles());
    // Stable, so groups with equal counts keep the order their first file was met in.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const UnknownCameraGroup& a, const UnknownCameraGroup& b) { return a.count > b.count; });
    return groups;
}

void CameraNaming::overrideCamera(const ScannedFile& file, const std::optional<CameraProfile>& profile)
{
    const std::vector<ScannedFile>& current = context_.cardFiles();
    const auto it = std::find_if(current.begin(), current.end(), [&](const ScannedFile& f) { return f.id() == file.id(); });
    // A file not among the card's (matched by id) leaves everything unchanged.
    if (it == current.end()) return;
    std::vector<ScannedFile> files = current;
    ScannedFile& changed = files[static_cast<std::size_t>(it - current.begin())];
    changed.cameraID = profile ? std::optional<std::string>(profile->id) : std::nullopt;
    changed.cameraName = profile ? std::optional<std::string>(profile->displayName) : std::nullopt;
    context_.replaceCardFiles(std::move(files));
}

void CameraNaming::reidentifyScannedFiles()
{
    // Built from the profiles as they are now, so newly added profiles take part.
    const CameraIdentifier identifier(context_.cameraProfiles());
    std::vector<ScannedFile> files = context_.cardFiles();
    identifier.reidentify(files);
    context_.replaceCardFiles(std::move(files));
}

void CameraNaming::resolveCameraModels()
{
    std::set<std::string> known;
    for (const auto& p : context_.customProfiles()) known.insert(p.id);
    std::map<std::string, std::vector<ScannedFile>> groups;
    // Only ids no user-named profile covers need a model name; the map gathers each id's files.
    for (const auto& f : context_.cardFiles())
        if (f.cameraID && !known.count(*f.cameraID)) groups[*f.cameraID].push_back(f);
    // With nothing to resolve no job is started.
    if (groups.empty()) return;

    const std::uint64_t scan = context_.cardScan();
    QPointer<CameraNaming> self(this);
    jobs_.start(JobRunner::Pool::low, "cameraModels", [self, scan, groups = std::move(groups)](std::stop_token stop) {
        std::map<std::string, std::string> names;
        for (const auto& [id, files] : groups) {
            // A stop between groups ends the job with nothing posted.
            if (stop.stop_requested()) return;
            // Its first photo or RAW file that names a model: a group keeps its name when the
            // card's earliest photos, which may name none, are deleted.
            std::optional<std::string> name = cameraName::ofGroup(files, CameraMetadata::model, stop);
            if (!name) continue;
            names[id] = std::move(*name);
        }
        // No names found: nothing is posted and no file changes.
        if (names.empty()) return;
        postTo(self, [self, scan, names = std::move(names)] {
            // Only for the scan that asked: a newer scan's files are not renamed by an older result.
            if (self->context_.cardScan() != scan) return;
            std::vector<ScannedFile> files = self->context_.cardFiles();
            // Every card file carrying a resolved id is renamed, not only the ones that were
            // grouped.
            for (auto& f : files)
                if (f.cameraID)
                    if (auto n = names.find(*f.cameraID); n != names.end()) f.cameraName = n->second;
            self->context_.replaceCardFiles(std::move(files));
        });
    });
}

std::optional<CameraProfile> CameraNaming::resolveCamera(const MountedCards::Card& source, const std::vector<ScannedFile>& needed)
{
    // A matched card keeps the typed name untouched.
    if (source.match) return source.match->profile;
    const std::optional<std::string> name = cameraName::fromTyped(unknownCameraName_);
    if (!name) return std::nullopt;

    // Marks made below, including the typedName mark from clearing the name, are gathered into
    // this batch.
    auto batch = changes_.batch();
    std::set<std::string> extensions;
    for (const auto& f : needed) {
        // Lowered before the lookup: "A.JPG" gives "jpg" and is skipped, "B.CR3" gives "cr3" and
        // is kept.
        const std::string ext = unicode::toLower(fs::pathExtension(std::string_view(f.fileName)));
        if (std::find(std::begin(commonExtensions), std::end(commonExtensions), ext) == std::end(commonExtensions))
            extensions.insert(ext);
    }
    CameraProfile profile;
    // The id follows the lowered name: "My Cam" gives "custom-my cam".
    profile.id = "custom-" + unicode::toLower(*name);
    profile.displayName = *name;
    profile.volumeNameHints = {source.volume.name};
    profile.dcimFolderHints = CameraIdentifier::dcimSubfolderNames(source.volume.url);
    profile.signatureExtensions.assign(extensions.begin(), extensions.end());
    profile.exactPrefixMatch = false;

    context_.addCameraProfile(profile);
    // Cleared only after the profile is stored, so the next unknown card starts with an empty
    // name.
    typeUnknownCameraName({});
    return profile;
}

} // namespace vesk
