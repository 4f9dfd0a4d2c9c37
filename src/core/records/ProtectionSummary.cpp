#include "core/records/ProtectionSummary.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace vesk {

namespace {

// Name, size and capture time: what makes two files one photo where a digest does not decide.
struct FileKey {
    std::string_view name;
    std::int64_t size = 0;
    std::int64_t captured = 0;
    bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& k) const noexcept
    {
        std::size_t h = std::hash<std::string_view>{}(k.name);
        h ^= std::hash<std::int64_t>{}(k.size) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<std::int64_t>{}(k.captured) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

// The drives that hold something: the first one met, and whether another one does too.
struct Holders {
    std::size_t firstDrive = 0; // 0: none yet
    bool onTwoDrives = false;

    void add(std::size_t drive)
    {
        if (firstDrive == 0) firstDrive = drive;
        else if (firstDrive != drive) onTwoDrives = true;
    }
    bool besides(std::size_t drive) const { return onTwoDrives || (firstDrive != 0 && firstDrive != drive); }
};

// The holders of one name, size and capture time: every file with them, and those without a digest
// (the only ones a file with a digest may be matched with by name).
struct KeyHolders {
    Holders any;
    Holders withoutDigest;
};

// One file as counted: its drive and the holders it is looked up in.
struct Counted {
    std::size_t drive = 0;
    const KeyHolders* key = nullptr;   // none without a capture time
    const Holders* digest = nullptr;   // none without a digest
};

} // namespace

std::optional<ProtectionSummary> ProtectionSummary::of(const std::vector<Library>& libraries)
{
    std::size_t files = 0;
    for (const auto& library : libraries) files += library.files.size();
    if (files == 0) return std::nullopt;

    // Drives that hold files, numbered from 1 as met; a library without a drive is one of its own.
    std::unordered_map<std::string_view, std::size_t> namedDrives;
    std::size_t drives = 0;
    std::unordered_map<FileKey, KeyHolders, FileKeyHash> keys;
    std::unordered_map<std::string_view, Holders> digests;
    keys.reserve(files);
    std::vector<Counted> counted;
    counted.reserve(files);
    for (const auto& library : libraries) {
        if (library.files.empty()) continue; // holds nothing: never compared
        std::size_t drive = drives + 1; // a drive of its own, unless a library before lay on it
        if (!library.drive.empty()) drive = namedDrives.try_emplace(library.drive, drive).first->second;
        drives = std::max(drives, drive);
        for (const auto& f : library.files) {
            Counted c{drive};
            if (f.captured) {
                KeyHolders& k = keys[FileKey{f.name, f.size, *f.captured}];
                k.any.add(drive);
                if (!f.digest) k.withoutDigest.add(drive);
                c.key = &k; // elements of an unordered_map stay where they are
            }
            if (f.digest) {
                Holders& d = digests[*f.digest];
                d.add(drive);
                c.digest = &d;
            }
            counted.push_back(c);
        }
    }

    ProtectionSummary summary;
    summary.totalFiles = static_cast<std::int64_t>(files);
    for (const Counted& c : counted) {
        // Where both files carry a digest it decides; else name, size and capture time.
        const bool held = c.digest ? c.digest->besides(c.drive) || (c.key && c.key->withoutDigest.besides(c.drive))
                                   : c.key && c.key->any.besides(c.drive);
        if (!held) ++summary.atRiskFiles;
    }
    summary.singleLibrary = drives < 2;
    return summary;
}

} // namespace vesk
