#pragma once
// The import review's order of a card's files: which of them are listed, in what order, and under
// which capture day. Positions index the scanned files, so no file is copied.
#include "core/base/Date.h"
#include "core/records/ScannedFile.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace vesk {

struct ReviewDay {
    Date id{}; // local start of the day
    std::vector<std::size_t> files;
    friend bool operator==(const ReviewDay&, const ReviewDay&) = default;
};

struct ReviewOrder {
    // The listed files, new ones first, then by capture date. A sidecar rides with its photo and is
    // listed only when it is needed on its own (its photo is already everywhere).
    static std::vector<std::size_t> listed(const std::vector<ScannedFile>& files, const std::set<std::string>& needed);
    // The listed files by local capture day, newest day first and newest file first within a day.
    // A listed sidecar sits beside its photo: it takes the photo's capture date, as its copy takes
    // the photo's folder.
    static std::vector<ReviewDay> days(const std::vector<ScannedFile>& files, const std::set<std::string>& needed);
};

} // namespace vesk
