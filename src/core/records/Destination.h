#pragma once
// One library: a folder on an internal or external drive that media files are filed into.

#include "core/base/Json.h"
#include "core/base/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vesk {

// A closed span of whole years, both ends included.
struct YearRange {
    std::int64_t first = 0;
    std::int64_t last = 0;

    friend bool operator==(const YearRange&, const YearRange&) = default;

    // [first, last]
    Json toJson() const;
    // Two integers with first <= last; anything else throws JsonDecodeError.
    static YearRange fromJson(const Json& value);
};

struct Destination {
    Uuid id;
    std::string name;
    std::string path; // absolute path of the library root
    std::optional<YearRange> yearRange;

    friend bool operator==(const Destination&, const Destination&) = default;

    std::filesystem::path url() const { return path; }
    // An item exists at path and it is a directory (a symlink to one counts).
    bool isAvailable() const;
    // Free bytes on the volume that holds path; 0 when that cannot be read.
    std::int64_t availableBytes() const;

    // "id" (upper-case UUID), "name", "path", and "yearRange" only when present.
    Json toJson() const;
    // "id", "name" and "path" are required; other keys are ignored. Throws JsonDecodeError.
    static Destination fromJson(const Json& object);
};

// Why a folder is not added as a library: it is a configured library's folder (also when reached
// through another mount or a link), lies inside one, or holds one; or it lies on a mounted camera
// card, which is where photos come from.
struct LibraryOverlap {
    enum class Kind { same, inside, holds, onCard };
    Kind kind = Kind::same;
    std::string library; // the configured library's name; for onCard, the card's
    friend bool operator==(const LibraryOverlap&, const LibraryOverlap&) = default;
};

} // namespace vesk

template <>
struct std::hash<vesk::Destination> {
    std::size_t operator()(const vesk::Destination& d) const noexcept {
        std::size_t h = std::hash<vesk::Uuid>{}(d.id);
        const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>{}(d.name));
        mix(std::hash<std::string>{}(d.path));
        mix(d.yearRange ? 1 : 0);
        if (d.yearRange) {
            mix(std::hash<std::int64_t>{}(d.yearRange->first));
            mix(std::hash<std::int64_t>{}(d.yearRange->last));
        }
        return h;
    }
};
