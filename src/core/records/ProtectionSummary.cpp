#include "core/records/ProtectionSummary.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace vesk {

namespace {

// What makes two files one photo for protection: name, size and capture day.
struct FileKey {
    std::string_view name;
    std::int64_t size = 0;
    Date::rep day = 0;
    bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& k) const noexcept
    {
        std::size_t h = std::hash<std::string_view>{}(k.name);
        h ^= std::hash<std::int64_t>{}(k.size) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<Date::rep>{}(k.day) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

// The drives that hold one key: the first, whether a second one does, and how many files.
struct Holders {
    std::size_t firstDrive = 0;
    bool onTwoDrives = false;
    std::int64_t files = 0;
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
    std::unordered_map<FileKey, Holders, FileKeyHash> holders;
    holders.reserve(files);
    for (const auto& library : libraries) {
        if (library.files.empty()) continue; // holds nothing: never compared
        std::size_t drive = drives + 1; // a drive of its own, unless a library before lay on it
        if (!library.drive.empty()) drive = namedDrives.try_emplace(library.drive, drive).first->second;
        drives = std::max(drives, drive);
        for (const auto& f : library.files) {
            Holders& h = holders.try_emplace(FileKey{f.name, f.size, f.day.time_since_epoch().count()},
                                             Holders{drive}).first->second;
            if (h.firstDrive != drive) h.onTwoDrives = true;
            ++h.files;
        }
    }

    ProtectionSummary summary;
    summary.totalFiles = static_cast<std::int64_t>(files);
    for (const auto& [key, h] : holders)
        if (!h.onTwoDrives) summary.atRiskFiles += h.files;
    summary.singleLibrary = drives < 2;
    return summary;
}

} // namespace vesk
