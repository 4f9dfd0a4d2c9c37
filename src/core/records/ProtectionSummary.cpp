#include "core/records/ProtectionSummary.h"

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

// The drives that hold one key: the first, and whether a second one does.
struct Holders {
    std::size_t firstDrive = 0;
    bool onTwoDrives = false;
};

} // namespace

std::optional<ProtectionSummary> ProtectionSummary::of(const std::vector<Library>& libraries)
{
    // Drives by their text; a library without one is a drive of its own.
    std::unordered_map<std::string, std::size_t> driveIds;
    std::vector<std::size_t> driveOf;
    std::size_t files = 0;
    for (const auto& library : libraries) {
        files += library.files.size();
        if (library.files.empty()) {
            driveOf.push_back(0); // holds nothing: never compared
            continue;
        }
        const std::size_t next = driveIds.size() + 1;
        if (library.drive.empty()) {
            driveOf.push_back(next);
            driveIds.emplace("\n" + std::to_string(next), next);
        } else {
            driveOf.push_back(driveIds.emplace(library.drive, next).first->second);
        }
    }
    if (files == 0) return std::nullopt;

    std::unordered_map<FileKey, Holders, FileKeyHash> holders;
    holders.reserve(files);
    std::vector<const Holders*> holderOf; // per file, in input order
    holderOf.reserve(files);
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        for (const auto& f : libraries[i].files) {
            const auto [it, added] =
                holders.try_emplace(FileKey{f.name, f.size, f.day.time_since_epoch().count()}, Holders{driveOf[i], false});
            if (!added && it->second.firstDrive != driveOf[i]) it->second.onTwoDrives = true;
            holderOf.push_back(&it->second);
        }
    }

    ProtectionSummary summary;
    summary.totalFiles = static_cast<std::int64_t>(files);
    for (const Holders* h : holderOf)
        if (!h->onTwoDrives) ++summary.atRiskFiles;
    summary.singleLibrary = driveIds.size() < 2;
    return summary;
}

} // namespace vesk
