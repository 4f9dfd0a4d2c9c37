/*
 * Turns scanned card files into records of their path below the card's root, their size and their
 * whole-second modification time, and matches stored records back to a later scan. `among` indexes
 * the records by path, rebuilds a record for each scanned file through the same `of`, and keeps
 * the ids of the files that some record `describes`, so a record only matches a file built and
 * compared the same way.
 */
#include "core/records/UnprovenCardFile.h"

#include <chrono>
#include <unordered_map>

namespace vesk {

std::optional<UnprovenCardFile> UnprovenCardFile::of(const ScannedFile& file, const std::filesystem::path& cardRoot)
{
    // Without a root no file can be placed below it, so none gets a record.
    if (cardRoot.empty()) return std::nullopt;
    // Both sides are normalised first so that dot parts do not spoil the match:
    // /media/CARD/DCIM/./100/IMG.JPG under /media/CARD gives DCIM/100/IMG.JPG.
    const std::filesystem::path rel = file.sourceURL.lexically_normal().lexically_relative(cardRoot.lexically_normal());
    // An empty result (no relation between the paths), "." (the root itself) or a leading ".."
    // (outside the root) gives no record.
    if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
    UnprovenCardFile record;
    record.path = rel.generic_string();
    record.size = file.fileSize;
    // A file without a time keeps 0; floor rounds down, so half a second before the epoch gives
    // -1, not 0.
    if (file.modificationTime)
        record.modified = std::chrono::floor<std::chrono::seconds>(file.modificationTime->time_since_epoch()).count();
    return record;
}

std::vector<UnprovenCardFile> UnprovenCardFile::of(const std::vector<ScannedFile>& files,
                                                   const std::filesystem::path& cardRoot)
{
    std::vector<UnprovenCardFile> records;
    records.reserve(files.size());
    for (const auto& f : files)
        if (auto record = of(f, cardRoot)) records.push_back(std::move(*record));
    return records;
}

bool UnprovenCardFile::describes(const UnprovenCardFile& file) const
{
    if (path != file.path || size != file.size) return false;
    constexpr std::int64_t quarterHour = 15 * 60;
    constexpr std::int64_t widestZoneGap = 26 * 60 * 60;
    const std::int64_t apart = modified > file.modified ? modified - file.modified : file.modified - modified;
    // Worked through: 18000 s apart is 20 quarter hours and matches, 3601 s does not, 27 hours is
    // past the widest gap, and equal times (0 apart) match.
    return apart <= widestZoneGap && apart % quarterHour == 0;
}

std::set<std::string> UnprovenCardFile::among(const std::vector<ScannedFile>& files,
                                              const std::filesystem::path& cardRoot,
                                              const std::vector<UnprovenCardFile>& records)
{
    std::set<std::string> ids;
    if (records.empty()) return ids;
    // Several records may share a path; each is tried against the file.
    std::unordered_multimap<std::string, const UnprovenCardFile*> byPath;
    byPath.reserve(records.size());
    for (const auto& r : records) byPath.emplace(r.path, &r);
    for (const auto& f : files) {
        const auto record = of(f, cardRoot);
        if (!record) continue;
        const auto [first, last] = byPath.equal_range(record->path);
        for (auto it = first; it != last; ++it)
            if (it->second->describes(*record)) {
                ids.insert(f.id());
                break;
            }
    }
    return ids;
}

} // namespace vesk
