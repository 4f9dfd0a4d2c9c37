/*
 * Joins a root and a relative path, trims a folder to its index key, and tests whether a moment's
 * calendar day lies within an event.
 */
#include "core/records/ImportRecords.h"
#include "core/base/CalendarDay.h"

namespace vesk {

std::filesystem::path IndexedFile::urlOf(std::string_view libraryRoot, std::string_view relPath) {
    while (!relPath.empty() && relPath.front() == '/') relPath.remove_prefix(1);
    std::filesystem::path url(libraryRoot);
    if (!relPath.empty()) url /= std::filesystem::path(relPath);
    return url;
}

std::string IndexedFile::rootKey(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return std::string(folder);
}

bool LibraryEvent::covers(Date moment) const {
    const Date day = dates::calendarDayOf(moment);
    return day >= startDate && day <= endDate;
}

} // namespace vesk
