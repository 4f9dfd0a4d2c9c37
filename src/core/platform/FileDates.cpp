#include "core/platform/FileDates.h"

#include "core/platform/FileSystem.h"

namespace vesk::FileDates {

void apply(Date date, const std::filesystem::path& path) {
    try {
        fs::setModificationTime(path, date);
    } catch (const std::exception&) {
        // The copy keeps the dates it has.
    }
}

void copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto facts = fs::stat(from, true);
    if (!facts || !facts->modificationTime) return; // a time Date cannot hold is not copied
    apply(*facts->modificationTime, to);
}

} // namespace vesk::FileDates
