#pragma once
// The scan of a camera card or a folder into ScannedFile records: list the media files, build
// each record (size, type, camera, capture date) in a small pool of workers, return them sorted
// by capture date.

#include "core/media/CameraIdentifier.h"
#include "core/records/ScannedFile.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vesk {

class FileScanner {
public:
    // Sent after each built file, on the thread that called scan().
    struct Progress {
        int filesFound = 0;      // files built so far in this scan, this one included
        std::string currentFile; // the file name of the file just built
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    explicit FileScanner(CameraIdentifier identifier) : identifier_(std::move(identifier)) {}

    const CameraIdentifier& identifier() const { return identifier_; }

    // The media files below sourceURL, sorted by capture date (stable: equal dates keep the order
    // in which they were built). With preferDCIM, a "DCIM" folder directly in the source is scanned
    // instead of the whole source, together with the camera video folders beside it; where a link
    // leads to them elsewhere on the card, they are read at their real place. Hidden entries,
    // package contents and symbolic links are passed by; includeExtensions (lower case)
    // narrows the media extensions when not empty. Throws VeskError::sourceNotReadable with the
    // scan root's path when it cannot be listed, and Cancelled when stop is requested while files
    // remain to be built (whatever was built is dropped).
    // Folders below the root that could not be listed are passed over; when unreadableFolders is
    // given it receives them (with passedBy, also those outside the folders scanned), so a
    // caller never calls a source with such folders fully imported.
    // When passedBy is given it receives, sorted, every regular file anywhere below sourceURL that
    // the scan did not build, whatever its kind, hidden or not, bar camera housekeeping
    // (isCardHousekeeping) and the application's own files (temporary copies, name reservations
    // and their markers, originals set aside, a library's settings folder where a library lies on
    // the card): what StaysOnCard works out what stays on the card
    // from. Links are not followed: a file counts once, at its real place. Listing them costs
    // one more walk of the folders the scan does not read, run beside the workers that build the
    // records.
    std::vector<ScannedFile> scan(const std::filesystem::path& sourceURL,
                                  const std::vector<std::string>& includeExtensions, bool preferDCIM,
                                  const ProgressHandler& onProgress = {}, std::stop_token stop = {},
                                  std::vector<std::filesystem::path>* unreadableFolders = nullptr,
                                  std::vector<std::filesystem::path>* passedBy = nullptr) const;

    // The number of concurrent workers: the usable processor count, at least 2 and at most 4.
    static int poolWidth(unsigned activeProcessors);
    static unsigned activeProcessorCount();

    // Folders beside DCIM in which cameras keep their video clips; scanned with the DCIM preference.
    static const std::vector<std::filesystem::path>& cameraVideoFolders();

private:
    // The record of a media file; none for a name reservation (an empty file a publish holds).
    std::optional<ScannedFile> process(const std::filesystem::path& file) const;

    CameraIdentifier identifier_;
};

} // namespace vesk
