#pragma once
// The files on a card that an import leaves there alone, so the card is never called safe to pull
// while one is there: the new files the run did not copy (left unticked, or ticked but not reached
// before a cancel or a failure ended it), the files the review took for already there that the run
// did not reach to prove there, and every
// other file no import takes, whatever its kind (a RAW kind outside the media table, a sidecar-type
// file whose photo or video is not on the card, a file outside the folders a card scan reads).
// Camera housekeeping is never listed, nor a thumbnail or proxy whose clip is in a library.

#include "core/records/ScannedFile.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

struct StaysOnCard {
    // The kind of a file without an extension.
    static constexpr std::string_view kNoExtension = "no extension";

    // One kind of file that stays: its upper-case extension (kNoExtension for none) and how many files of it.
    struct Kind {
        std::string label;
        std::int64_t count = 0;
        friend bool operator==(const Kind&, const Kind&) = default;
    };

    std::vector<std::filesystem::path> files;   // sorted: files no import of the card takes
    std::vector<std::filesystem::path> leftOut; // sorted: new files the user left unticked
    std::vector<std::filesystem::path> notCopied; // sorted: new files the run was to copy but did not reach
    // sorted: files the review found in the libraries by size and time that the run was to prove
    // there by content but did not reach: likely there, but nothing read them.
    std::vector<std::filesystem::path> unchecked;

    // What stays on a card after a run, worked out from its scan: the scanned files, the regular
    // files the scan passed by (camera housekeeping left out), the ids of the scanned files some
    // library of the run lacks (needed) and of those a library of the run holds after it (taken;
    // before the run, the ticked files and their riders), and of those the run was to copy (asked; none before
    // the run), of which those it was only to prove there (proving). A needed file not taken is
    // unchecked when it was only to be proven, not copied when it was asked for, else left out; a file
    // neither needed nor taken is in a library already. Sidecars riding with a left-out photo, and
    // thumbnails (.THM) and proxies (.LRV, .LRF) of a left-out clip, go with it and are not named on
    // their own; those of a clip in a library do not stay, taken or not. A clip is matched by the camera's own
    // numbering: GoPro's GL010001 to GX010001 or GH010001, a 360 camera's LRV_<date>_<time>_01_<n>
    // to VID_<date>_<time>_00_<n>, any other by the same name in the same folder.
    static StaysOnCard of(const std::vector<ScannedFile>& scanned, const std::vector<std::filesystem::path>& passedBy,
                          const std::set<std::string>& needed, const std::set<std::string>& taken,
                          const std::set<std::string>& asked = {}, const std::set<std::string>& proving = {});
    // The same with one flag per scanned file for needed, taken, asked and proving (a review asks
    // on every tick); an empty asked means none was asked for, an empty proving none to prove.
    static StaysOnCard ofFlags(const std::vector<ScannedFile>& scanned, const std::vector<std::filesystem::path>& passedBy,
                               const std::vector<bool>& needed, const std::vector<bool>& taken,
                               const std::vector<bool>& asked = {}, const std::vector<bool>& proving = {});

    // The scanned files `of` takes for copies in every library already, found there by the quick
    // look of the review (size and time): not needed and not taken, and for a sidecar, every photo
    // of its name on the card is such a file too. Positions in scanned, in order. A run reads these
    // again, card file and library copies, so that only content proves them there.
    static std::vector<std::size_t> inLibraries(const std::vector<ScannedFile>& scanned,
                                                const std::set<std::string>& needed, const std::set<std::string>& taken);

    bool empty() const { return files.empty() && leftOut.empty() && notCopied.empty() && unchecked.empty(); }
    std::int64_t count() const
    {
        return static_cast<std::int64_t>(files.size() + leftOut.size() + notCopied.size() + unchecked.size());
    }
    // Of files: most first, equal counts by label.
    std::vector<Kind> kinds() const;
    // Of files: "CR2 ×10, INSP ×2"; empty when none stay.
    std::string kindsText() const;
    // The names of the left-out files, the first five of them: "IMG_0202.JPG, IMG_0203.JPG and 4 more".
    std::string leftOutNames() const;
    // The same of the files not copied.
    std::string notCopiedNames() const;
    // The same of the files the run did not check.
    std::string uncheckedNames() const;

    // "12 files stay only on this card: CR2 ×10, INSP ×2" ("1 file stays …" for one); empty for 0.
    static std::string line(std::int64_t count, const std::string& kindsText);
    // "1 new file you left out stays only on this card: IMG_0202.JPG" ("2 new files … stay …"); empty for 0.
    static std::string leftOutLine(std::int64_t count, const std::string& names);
    // "2 new files not copied stay only on this card: IMG_0202.JPG, IMG_0203.JPG" ("1 new file … stays …"); empty for 0.
    static std::string notCopiedLine(std::int64_t count, const std::string& names);
    // "26 files the run did not check against your drives stay on this card: IMG_0301.JPG …"
    // ("1 file … stays …"); empty for 0. Likely on the drives already, but not proven there.
    static std::string uncheckedLine(std::int64_t count, const std::string& names);
    // Those of the above that are not empty, files not copied first, then those not checked, then
    // left-out files, then the files no import takes, joined by ". ".
    static std::string line(std::int64_t leftOut, const std::string& leftOutNames, std::int64_t count,
                            const std::string& kindsText, std::int64_t notCopied = 0,
                            const std::string& notCopiedNames = {}, std::int64_t unchecked = 0,
                            const std::string& uncheckedNames = {});
    std::string line() const;

    friend bool operator==(const StaysOnCard&, const StaysOnCard&) = default;
};

} // namespace vesk
