#pragma once
// The files on a card that an import leaves there alone: a sidecar-type file whose photo or video
// is not on the card, a camera photo, RAW or video kind outside the media table, and any such file
// outside the folders a card scan reads. A card holding one is never called safe to pull. Camera
// housekeeping (indexes, thumbnail databases, settings) is not listed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vesk {

struct StaysOnCard {
    // One kind of file that stays: its upper-case extension and how many files of it.
    struct Kind {
        std::string label;
        std::int64_t count = 0;
        friend bool operator==(const Kind&, const Kind&) = default;
    };

    std::vector<std::filesystem::path> files; // sorted

    bool empty() const { return files.empty(); }
    std::int64_t count() const { return static_cast<std::int64_t>(files.size()); }
    // Most files first, equal counts by label.
    std::vector<Kind> kinds() const;
    // "CR2 ×10, INSP ×2"; empty when nothing stays.
    std::string kindsText() const;

    // "12 files stay only on this card: CR2 ×10, INSP ×2" ("1 file stays …" for one); empty for 0.
    static std::string line(std::int64_t count, const std::string& kindsText);
    std::string line() const { return line(count(), kindsText()); }

    friend bool operator==(const StaysOnCard&, const StaysOnCard&) = default;
};

} // namespace vesk
