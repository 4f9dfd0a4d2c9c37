/*
 * Picks the camera profile that best fits a mounted card or a single file, judged from names only.
 * For a volume, identify puts the volume name and the DCIM subfolder names into search form,
 * samples extensions, and scores each profile with points for a name hint, a subfolder hint and
 * one signature extension. For a file, identifyFileInPlace scores extension and name prefix
 * against upperPrefixes_, which the constructor fills index for index with profiles_. In both, the
 * first profile with the strictly highest positive score wins. reidentify rewrites each scanned
 * file's camera fields from the per-file result.
 */
#include "core/media/CameraIdentifier.h"

#include "core/base/Unicode.h"
#include "core/platform/FileSystem.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace vesk {

namespace {

// Only entries that have an extension count toward this cap; once it is reached, the visitor stops
// the walk.
constexpr std::size_t kExtensionSampleLimit = 200;

// Upper-cased and composed, so the hint search ignores case and canonically equivalent spellings.
std::string searchForm(std::string_view text) { return unicode::toNfc(unicode::toUpper(text)); }

// Some non-empty hint, in search form, occurs in one of the texts (already in search form).
bool someHintOccurs(const std::vector<std::string>& hints, const std::vector<std::string>& texts) {
    for (const auto& hint : hints) {
        // An empty needle would occur in every text and score every profile, so empty hints are
        // skipped here and again after conversion.
        if (hint.empty()) continue;
        const std::string needle = searchForm(hint);
        if (needle.empty()) continue;
        for (const auto& text : texts)
            if (text.find(needle) != std::string::npos) return true;
    }
    return false;
}

bool isDirectoryFollowingLinks(const std::filesystem::path& path) {
    // Links are followed, so a DCIM that links to a folder still counts.
    const auto facts = fs::stat(path, /*followLinks=*/true);
    return facts && facts->isDirectory;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

CameraPattern CameraPattern::of(const std::filesystem::path& file) {
    // Decoded to code points so letters beyond ASCII count as letters; "IMG_1234.JPG.xmp" loses
    // ".xmp", and the scan stops at '1', giving "IMG_".
    const std::u32string name = unicode::decodeUtf8(fs::stem(file.filename().native()));
    std::size_t end = 0;
    while (end < name.size() && (name[end] == U'_' || unicode::isLetter(name[end]))) ++end;
    return CameraPattern{unicode::toUpper(unicode::encodeUtf8(std::u32string_view(name).substr(0, end)))};
}

CameraIdentifier::CameraIdentifier(std::vector<CameraProfile> profiles) : profiles_(std::move(profiles)) {
    // One prefix list per profile, in profile order, so index i in identifyFileInPlace refers to
    // profiles_[i].
    upperPrefixes_.reserve(profiles_.size());
    for (const auto& profile : profiles_) {
        std::vector<std::u32string> upper;
        for (const auto& prefix : profile.filenamePrefixes)
            upper.push_back(unicode::decodeUtf8(unicode::toUpper(prefix)));
        upperPrefixes_.push_back(std::move(upper));
    }
}

std::vector<std::string> CameraIdentifier::dcimSubfolderNames(const std::filesystem::path& volumeURL) {
    std::vector<std::string> names;
    try {
        // Only entries typed as folders are kept, so a link to a folder is not listed; a listing
        // failure throws and yields an empty list.
        for (const auto& entry : fs::listDirectory(volumeURL / "DCIM", /*skipHidden=*/true))
            if (entry.isDirectory) names.push_back(entry.path.filename().native());
    } catch (const std::system_error&) {
        return {};
    }
    return names;
}

std::set<std::string> CameraIdentifier::sampleExtensions(const std::filesystem::path& volumeURL, std::size_t limit) {
    const auto dcim = volumeURL / "DCIM";
    // Anything at DCIM, reached through links, becomes the walk's root.
    const auto root = fs::stat(dcim, /*followLinks=*/true) ? dcim : volumeURL;
    std::set<std::string> found;
    std::size_t counted = 0;
    fs::WalkOptions options;
    options.skipPackages = false; // package contents are sampled too
    fs::walk(root, [&](const fs::WalkEntry& entry) {
        // Returning false ends the whole walk, not just the current folder.
        if (counted >= limit) return false;
        // Lowered here and lowered again on the profile side, so matching ignores case.
        std::string extension = unicode::toLower(fs::pathExtension(entry.path));
        if (!extension.empty()) {
            found.insert(std::move(extension));
            ++counted;
        }
        return true;
    }, options);
    return found;
}

std::optional<CameraMatch> CameraIdentifier::identify(const std::filesystem::path& volumeURL,
                                                      const std::optional<std::string>& volumeName) const {
    // A volume without a DCIM folder is never matched.
    if (!isDirectoryFollowingLinks(volumeURL / "DCIM")) return std::nullopt;
    std::string name;
    if (volumeName) {
        name = *volumeName;
    } else {
        std::filesystem::path last = volumeURL.filename();
        if (last.empty()) last = volumeURL.parent_path().filename(); // "/media/u/CARD/"
        name = last.native();
    }
    // A one-element list, so someHintOccurs serves the name and the subfolders alike.
    const std::vector<std::string> names{searchForm(name)};
    std::vector<std::string> subfolders = dcimSubfolderNames(volumeURL);
    for (auto& folder : subfolders) folder = searchForm(folder);
    const std::set<std::string> extensions = sampleExtensions(volumeURL, kExtensionSampleLimit);

    std::optional<CameraMatch> best;
    for (const auto& profile : profiles_) {
        int score = 0;
        if (someHintOccurs(profile.volumeNameHints, names)) score += 2;
        if (someHintOccurs(profile.dcimFolderHints, subfolders)) score += 3;
        // The break makes several signature extensions count only once, so a profile scores at
        // most 2 + 3 + 2 = 7.
        for (const auto& extension : profile.signatureExtensions) {
            if (extensions.count(unicode::toLower(extension))) {
                score += 2;
                break;
            }
        }
        // A strict comparison keeps the earlier profile on ties, and a score of 0 never becomes
        // best.
        if (score > 0 && (!best || score > best->score)) best = CameraMatch{profile, score};
    }
    return best;
}

std::optional<CameraProfile> CameraIdentifier::identifyFile(const std::filesystem::path& file) const {
    const CameraProfile* best = identifyFileInPlace(file);
    if (!best) return std::nullopt;
    return *best;
}

const CameraProfile* CameraIdentifier::identifyFileInPlace(const std::filesystem::path& file) const {
    const std::string fileName = file.filename().native();
    const std::string extension = unicode::toLower(fs::pathExtension(std::string_view(fileName)));
    // Upper-cased before decoding, so the prefix test compares code points against prefixes
    // upper-cased the same way.
    const std::u32string stem = unicode::decodeUtf8(unicode::toUpper(fs::stem(fileName)));
    const CameraPattern pattern = CameraPattern::of(file);

    const CameraProfile* best = nullptr;
    int bestScore = 0;
    for (std::size_t i = 0; i < profiles_.size(); ++i) {
        const CameraProfile& profile = profiles_[i];
        // Stored entries are compared as they are: only lower-case extensions can match.
        int score = contains(profile.signatureExtensions, extension) ? 2 : 0;
        if (profile.exactPrefixMatch) {
            // pattern.prefix is upper-cased, so only stored prefixes written in upper case can
            // match here.
            if (contains(profile.filenamePrefixes, pattern.prefix)) score += 3;
        } else {
            // The prefix must be followed by a number character: DSC matches DSC01234, not DSCF1234.
            for (const auto& prefix : upperPrefixes_[i]) {
                // A character must follow the prefix: prefix "DSC" needs a stem of at least four
                // characters.
                if (prefix.empty() || stem.size() <= prefix.size()) continue;
                if (stem.compare(0, prefix.size(), prefix) != 0) continue;
                if (unicode::numericValue(stem[prefix.size()])) {
                    score += 3;
                    break;
                }
            }
        }
        // The score is kept beside the pointer, with the same tie rule as identify.
        if (score > 0 && (!best || score > bestScore)) {
            best = &profile;
            bestScore = score;
        }
    }
    return best;
}

void CameraIdentifier::reidentify(std::vector<ScannedFile>& files) const {
    for (auto& f : files) {
        if (const CameraProfile* p = identifyFileInPlace(f.sourceURL)) {
            f.cameraID = p->id;
            f.cameraName = p->displayName;
        } else {
            // Cleared when nothing matches, so a removed profile's camera does not linger on the
            // file.
            f.cameraID.reset();
            f.cameraName.reset();
        }
    }
}

} // namespace vesk
