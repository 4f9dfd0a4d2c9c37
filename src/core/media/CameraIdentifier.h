#pragma once
// Which camera made a card or a file, judged from names alone: the volume name, the folders in
// DCIM, the extensions met there, and a file's name and extension. No file is opened.

#include "core/records/CameraProfile.h"
#include "core/records/ScannedFile.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk {

// The leading letters and underscores of a file name (its last extension removed), upper-cased:
// DSC01234.ARW gives "DSC", IMG_1234.JPG.xmp gives "IMG_", 0001.jpg gives "". Files of cameras no
// profile claims are grouped by it.
struct CameraPattern {
    std::string prefix;

    static CameraPattern of(const std::filesystem::path& file);
    const std::string& id() const { return prefix; }
    friend bool operator==(const CameraPattern&, const CameraPattern&) = default;
};

class CameraIdentifier {
public:
    // Scored in this order; the earlier of equally scored profiles wins.
    explicit CameraIdentifier(std::vector<CameraProfile> profiles);

    const std::vector<CameraProfile>& profiles() const { return profiles_; }

    // The best profile for a mounted volume with a "DCIM" folder (volume name 2, a DCIM subfolder
    // hint 3, a signature extension among the sampled ones 2); none without "DCIM" or when every
    // profile scores 0. volumeName is the volume's label when the caller knows it (a listed
    // volume's name); else the mount point's last component stands for it.
    std::optional<CameraMatch> identify(const std::filesystem::path& volumeURL,
                                        const std::optional<std::string>& volumeName = std::nullopt) const;

    // The best profile for one file by its extension (2) and name prefix (3). Touches no file.
    std::optional<CameraProfile> identifyFile(const std::filesystem::path& file) const;
    // The same without copying the profile: a pointer into profiles(), null when none matched.
    const CameraProfile* identifyFileInPlace(const std::filesystem::path& file) const;
    // Sets each file's camera anew from its name (none when no profile matches), as after a
    // camera was named or removed.
    void reidentify(std::vector<ScannedFile>& files) const;

    // Names of the folders directly in the volume's "DCIM" (hidden ones skipped); empty when
    // there are none or it cannot be listed.
    static std::vector<std::string> dcimSubfolderNames(const std::filesystem::path& volumeURL);

    // Lower-cased extensions of the first `limit` entries that have one, below "DCIM" (or the
    // volume root when nothing is at "DCIM"); hidden entries skipped, packages walked.
    static std::set<std::string> sampleExtensions(const std::filesystem::path& volumeURL, std::size_t limit);

    friend bool operator==(const CameraIdentifier& a, const CameraIdentifier& b) { return a.profiles_ == b.profiles_; }

private:
    std::vector<CameraProfile> profiles_;
    // Per profile: its file-name prefixes upper-cased once, for the per-file test.
    std::vector<std::vector<std::u32string>> upperPrefixes_;
};

} // namespace vesk

template <>
struct std::hash<vesk::CameraPattern> {
    std::size_t operator()(const vesk::CameraPattern& p) const noexcept { return std::hash<std::string>{}(p.prefix); }
};
