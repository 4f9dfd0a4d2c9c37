#pragma once
// Files existing media into a library's layout: every media file of the source folders goes to the
// place the path template gives it under the library root, by a rename when the originals are to
// go and the file lies on the library's drive, otherwise by a verified copy (followed by removal
// of the original when asked). A file already at its place, or whose identical content is there,
// stays where it is; a different file at that place is never replaced, the newcomer takes the
// first free name. With originals removed, the folders left empty are pruned afterwards.
// An original is removed only once the bytes at its place have been read from their drive and
// its own bytes, read again from its drive, match them: neither a copy still in memory nor a
// misread of the original can stand in for the file.

#include "core/media/CameraIdentifier.h"
#include "core/records/DestinationPathBuilder.h"
#include "core/records/PathTemplate.h"
#include "core/records/ReorganizeRecords.h"
#include "core/records/ScannedFile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

class ReorganizeEngine {
public:
    using Plan = ReorganizePlan;
    using Result = ReorganizeResult;

    // Reported before each file.
    struct Progress {
        std::int64_t index = 0;          // among all files of all folders, from 1
        std::int64_t count = 0;
        std::string currentFile;
        std::int64_t bytesProcessed = 0; // sizes of the earlier files, whatever their outcome
        std::int64_t totalBytes = 0;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    ReorganizeEngine(PathTemplate pathTemplate, CameraIdentifier identifier);

    // The source folders are libraries laid out by this template (a re-layout): a file whose path
    // matches it keeps the camera its folders name under it (none without a camera level), one
    // that matches only the engine's own template the camera its folders name under that; camera
    // identification by name applies where no folder names one.
    void setSourceLayout(PathTemplate layout) { sourceLayout_ = std::move(layout); }
    // The files a confirmed plan counted (path and size): a run then places only these, and
    // leaves any other file it finds where it is, counted as left for the next plan.
    void confirmFiles(std::map<std::filesystem::path, std::int64_t> files) { confirmed_ = std::move(files); }

    // Hands the library's index what a run learns as it goes instead of in its result: the
    // digests of the files it placed and the moves it made, after every batchFiles files and at
    // its end, each once. The handler stores a batch before the next file is placed, so a run
    // killed part-way loses the index facts of at most one batch.
    using RecordHandler = std::function<void(std::vector<FileDigest> digests, std::vector<FileMove> moves)>;
    static constexpr int kRecordBatchFiles = 32;
    void setRecordHandler(RecordHandler handler, int batchFiles = kRecordBatchFiles) {
        recordHandler_ = std::move(handler);
        recordBatchFiles_ = std::max(1, batchFiles);
    }

    const PathTemplate& pathTemplate() const { return pathTemplate_; }
    const DestinationPathBuilder& pathBuilder() const { return pathBuilder_; }
    const CameraIdentifier& identifier() const { return identifier_; }

    // Counts what a run would do with files. Changes nothing and never fails.
    Plan plan(const std::vector<ScannedFile>& files, const std::filesystem::path& libraryRoot) const;
    // Scans each folder as the run does and adds up the plans; free space is read once. A scan's
    // failure (sourceNotReadable, Cancelled) is thrown.
    Plan plan(const std::vector<std::filesystem::path>& sourceFolders, const std::filesystem::path& libraryRoot,
              std::stop_token stop = {}) const;
    Plan plan(const std::filesystem::path& sourceFolder, const std::filesystem::path& libraryRoot,
              std::stop_token stop = {}) const;

    // Scans every folder first, then places the files one by one. Originals that a crash left
    // aside in a folder go back (and what the crash left of their renames goes) before the folder
    // is scanned. Throws, before any file is placed, destinationNotWritable(libraryRoot) or a
    // scan's failure (also Cancelled during the scans); before anything at all is written,
    // writesRefused (WriteRefusal) for a library root, or a folder whose originals would go, on a
    // drive that takes no writes. A folder there only copied from is read as it is. After that a cancellation returns the
    // result so far, and per-file failures go into the result.
    Result run(const std::vector<std::filesystem::path>& sourceFolders, const std::filesystem::path& libraryRoot,
               bool deleteOriginals, const ProgressHandler& onProgress = {}, std::stop_token stop = {}) const;
    Result run(const std::filesystem::path& sourceFolder, const std::filesystem::path& libraryRoot,
               bool deleteOriginals, const ProgressHandler& onProgress = {}, std::stop_token stop = {}) const;

    // Where file belongs under libraryRoot. The runs and plans place a sidecar by its photo
    // (RiderPlacement): they ask this for the sidecar as its photo places it.
    std::filesystem::path targetURL(const ScannedFile& file, const std::filesystem::path& libraryRoot) const;

    // Removes the folders below folder (never folder itself) that hold nothing, deepest first.
    // System clutter (".DS_Store", "._*" files) alone does not keep a folder and goes with it; any
    // other entry, hidden ones included, keeps it. Hidden folders are neither entered nor removed.
    // Originals that a crash left aside while their removal was checked go back under their own
    // names (or the first free ones beside them) in every folder looked at, folder itself included,
    // once what a crash left of a rename there (reservations, markers) is cleared.
    // Failures are ignored.
    static void removeEmptyDirectories(const std::filesystem::path& folder);

    // Whether name is one of the hidden names an original goes aside under while its removal is
    // checked, or the record of such an original's whole name: this engine's own files.
    static bool isAsideName(std::string_view name);

private:
    struct RunState;
    // Where file belongs below the library root.
    std::filesystem::path relativeTarget(const ScannedFile& file) const;
    // The media files below folder, as the runs and plans see them.
    std::vector<ScannedFile> scanFolder(const std::filesystem::path& folder, std::stop_token stop,
                                        std::vector<std::filesystem::path>* unlisted = nullptr) const;
    // Puts file where the path rule places placement (the file itself, or a sidecar as its photo).
    void relocate(const ScannedFile& file, const ScannedFile& placement, RunState& state) const;
    // Puts file at destination; false when the name was taken meanwhile (nothing changed then).
    static bool place(const ScannedFile& file, const std::filesystem::path& destination, RunState& state);

    PathTemplate pathTemplate_;
    DestinationPathBuilder pathBuilder_;
    CameraIdentifier identifier_;
    std::optional<PathTemplate> sourceLayout_;
    std::optional<std::map<std::filesystem::path, std::int64_t>> confirmed_;
    RecordHandler recordHandler_;
    int recordBatchFiles_ = kRecordBatchFiles;
};

} // namespace vesk
