#pragma once
// A sidecar rides with its photo: the file of the same name in the same folder that is not itself
// a sidecar ("IMG_1.xmp" or "IMG_1.JPG.xmp" beside "IMG_1.JPG", "C0001.THM" beside a clip). Of
// several photos of one name the RAW file leads (the file an XMP describes), else the first. The
// sidecar is filed where that photo is, so an editor finds it there: for the path rule it takes the
// photo's capture date and camera, and beside a copy of the photo under a free name it takes that
// name. Its bytes stay its own, and so do the dates its copy gets. A sidecar without a photo is
// placed by its own date and camera.

#include "core/base/Date.h"
#include "core/records/ScannedFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesk {

class RiderPlacement {
public:
    RiderPlacement() = default;
    explicit RiderPlacement(const std::vector<ScannedFile>& files) { add(files); }

    // Learns the photos among files (every file that is not a sidecar). Of several photos of one
    // name the one that leads places the sidecars: a RAW file, else the first learnt.
    void add(const std::vector<ScannedFile>& files);
    void add(const ScannedFile& file);

    // Whether a photo of a name leads over the one found before it: a RAW file over any other
    // photo or clip, any of those over a sidecar; otherwise the first stays.
    static bool leadsOver(const ScannedFile& candidate, const ScannedFile& current);

    // The name that pairs a sidecar with its photo: the source folder and the file name without its
    // extension; a sidecar named after its photo's whole name ("IMG_1.JPG.xmp") loses both.
    static std::string stem(const ScannedFile& file);

    // A sidecar's name beside a copy of its photo: the copy's stem in place of the photo's
    // ("IMG_1.XMP" beside "IMG_1 (2).NEF" is "IMG_1 (2).XMP"); its own name beside a copy under the
    // photo's own name, or when it does not start with the photo's stem.
    static std::string nameBeside(const std::string& photoName, const std::string& photoCopyName,
                                  const std::string& riderName);

    // Whether file is a sidecar whose photo is known.
    bool rides(const ScannedFile& file) const;
    // file as the path rule sees it: a riding sidecar with its photo's capture date and camera,
    // any other file as it is.
    ScannedFile placed(const ScannedFile& file) const;
    std::vector<ScannedFile> placed(const std::vector<ScannedFile>& files) const;

    // The chosen files, each followed by the sidecars of all that ride with it and are not chosen
    // themselves: a rider goes right after the chosen file of its stem that leads, so a run that stops
    // early never leaves a photo copied without its sidecar queued far behind it.
    // Linear in both lists.
    static std::vector<ScannedFile> withRiders(const std::vector<ScannedFile>& chosen, const std::vector<ScannedFile>& all);

    // The positions of files in the order a run copies them: each sidecar whose photo is among
    // them right after the first photo of its name, whatever their order in the list (a sidecar
    // is named after its photo's copy, known only once the photo is in); the rest in list order.
    // The photo is the one of its name that leads (leadsOver).
    static std::vector<std::size_t> photosFirst(const std::vector<ScannedFile>& files);

private:
    struct Photo {
        MediaType mediaType = MediaType::photo;
        Date captureDate{};
        std::optional<std::string> cameraID;
        std::optional<std::string> cameraName;
    };
    const Photo* photoOf(const ScannedFile& file) const;

    std::unordered_map<std::string, Photo> photos_; // by stem
};

// The sidecars of a card's files bucketed by the stem they ride on, made once per scan, so the
// riders of any selection are found in time linear in the selection (a review asks on every tick).
class RiderIndex {
public:
    RiderIndex() = default;
    explicit RiderIndex(const std::vector<ScannedFile>& all);

    // The chosen files (positions in the list the index was made from), each followed by the
    // sidecars that ride with it and are not chosen themselves, as RiderPlacement::withRiders.
    std::vector<std::size_t> withRiders(const std::vector<std::size_t>& chosen) const;
    std::size_t size() const { return stemOf_.size(); }

private:
    std::vector<std::uint32_t> stemOf_;              // per file: the number of its stem
    std::vector<std::uint8_t> rank_;                  // per file: how it leads among its stem's files
    std::vector<std::vector<std::uint32_t>> riders_; // per stem number: its sidecars, in list order
};

} // namespace vesk
