#pragma once
// Copies scanned files into one or more libraries at once and records the run as one import
// session. Each file is read from the card once while its SHA-256 is computed, written to every
// library that lacks it and (with verify) read back from the medium before it appears under its
// real name. A library holding the same content under that name keeps it; one holding different
// content gets the new copy under the first free name, unless an earlier import already put the
// same content under one of those free names ("stem (n).ext"): then that copy counts. Nothing
// that existed is ever replaced. A failure at one library fails the file there only: the others
// hold, record and count it. A stop or cancel ends the copy under way between chunks, its
// read-back included (a file of one chunk is finished once read), leaving nothing of it; a pause
// holds it between chunks until resumed.
//
// Several files are copied at once: the next file's copy starts as soon as every byte of the one
// before it is written, so a file's read-back and fsync overlap the next ones' copies. What can be
// seen stays in list order on the calling thread: a file's progress is reported only after the
// file before it completed, and its copies appear under their names, are recorded and reported
// complete only then. A copy that runs ahead of the reports is dropped, leaving nothing, when the
// run stops or pauses before reaching its file (it starts again after a pause).
//
// A library drive that publishes over reservations of names (fs::renameNoReplace; FUSE FAT drivers)
// takes one file's copies at a time, and its driver may yet write a folder's entries into a copy
// published there: such a copy holds its file only once it reads back by its name, as it was
// verified, after the run's last write into its folder. Until then its file waits (with the files
// after it) to be counted, recorded and reported complete; a copy that differs fails the file
// there ("The copy changed after it was written"), and a stop leaves the waiting files uncounted.

#include "core/base/Date.h"
#include "core/engine/FileHashing.h"
#include "core/records/CameraProfile.h"
#include "core/records/DestinationPathBuilder.h"
#include "core/records/ImportSummary.h"
#include "core/records/PathTemplate.h"
#include "core/records/RiderPlacement.h"
#include "core/records/ScannedFile.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vesk {

class ImportDatabase;
class PauseController;

class ImportEngine {
public:
    // Reported before each file and after every chunk of the file's first read; and while copies
    // on a library drive that publishes over reservations are read back by their names, before
    // that and after each file whose copies are all read back.
    struct Progress {
        std::int64_t fileIndex = 0;   // from 1
        std::int64_t fileCount = 0;
        std::string currentFile;
        std::int64_t bytesCopied = 0; // sizes of the files before this one plus this one's bytes read
        std::int64_t totalBytes = 0;
        // During such a read-back: the files of it whose copies are read back, of those it reads
        // (0 of 0 outside one); sidecars are read back too, but not counted.
        std::int64_t filesChecked = 0;
        std::int64_t filesToCheck = 0;
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    using FileResult = ImportFileResult;
    using Summary = ImportSummary;

    // Pending history records are written after this many files, and at least this often, so a
    // killed run leaves little unrecorded.
    static constexpr std::size_t batchSize = 256;
    static constexpr std::chrono::milliseconds batchInterval{500};
    // At most this many files are copied at once, and together they hold at most this many
    // chunk buffers of the copy pipeline (the first of them may always go on).
    static constexpr std::size_t maxFilesInFlight = 4;
    static constexpr std::size_t bufferBudget = 16;

    ImportEngine(ImportDatabase& database, PathTemplate pathTemplate, bool verify,
                 const Clock& clock = SystemClock::shared());

    // Imports files, in list order, into every root; a sidecar whose photo is in the list comes
    // right after that photo (so do its result and reports). Returns the summary also when cancelled
    // (through control or stop). A file whose record carries the modification time of its scan
    // fails with sourceChangedSinceScan, before anything is written for it, when its size or
    // modification time is no longer the scanned one. Throws destinationNotWritable for a root that is not a writable
    // folder, VeskError::writesRefused for one on a drive that takes no writes (WriteRefusal;
    // both before anything is written), and the database's errors; a failure of one file is kept in its
    // result and the run goes on.
    Summary run(const std::vector<ScannedFile>& files, const std::optional<CameraProfile>& camera,
                const std::vector<std::filesystem::path>& destinationRoots, PauseController* control = nullptr,
                const std::function<void(const Progress&)>& onProgress = {},
                const std::function<void(const ScannedFile&)>& onFileComplete = {}, std::stop_token stop = {});

    // The first free name beside a taken one: "stem (n).ext" for n = 2...999, then
    // "stem-<UUID>.ext" (not tested). The stem is shortened (at a character boundary) where the
    // name would not fit the 255 bytes a file name may have.
    static std::filesystem::path nextAvailablePath(const std::filesystem::path& taken);
    // The nth candidate of that rule (2...999).
    static std::filesystem::path candidatePath(const std::filesystem::path& taken, int n);
    // Which candidate of that rule name is for the taken name (2...999), if any.
    static std::optional<int> candidateNumber(std::string_view takenName, std::string_view name);
    // Identical content (size, then SHA-256) already under one of the free names beside taken, the
    // lowest number first: an earlier copy made because taken held something else. Leftover
    // temporary copies seen in the folder are removed.
    static std::optional<std::filesystem::path> presentUnderFreeName(const std::filesystem::path& taken,
                                                                     std::int64_t size, const std::string& digest);

    // A sidecar of the run goes where its photo goes (RiderPlacement). The photo is looked for in
    // the run's list and among these files (the whole card): a sidecar imported without its photo,
    // which every library holds already, still joins its copy there. A file's camera folder in a
    // library is where the files of its group on the card already are there (CameraFolders).
    void setCardFiles(const std::vector<ScannedFile>& files) {
        cardPhotos_ = RiderPlacement(files);
        cardFiles_ = files;
    }

    // The device (st_dev) of the volume the files were scanned on: a file that opens on another
    // device (another file system mounted at the card's place) is not the scanned one and fails
    // with sourceChangedSinceScan. Without it any device is taken.
    void setScannedDevice(dev_t device) { scannedDevice_ = device; }
    // The card's own folder (its volume's root) as scanned. A library place that lies on the card
    // (inside this folder, or on the scanned device while its library is not) fails the file
    // there: a copy on the card itself protects nothing.
    void setCardRoot(std::filesystem::path root) { cardRoot_ = std::move(root); }
    // The card's drive may hand wrong bytes to overlapping reads of one file
    // (DriveFacts::overlappingReadsMayErr): each file is read a second time once copied, and one
    // that reads differently fails at every library with nothing of it kept.
    void setSourceReadTwice(bool on) { sourceReadTwice_ = on; }

    // Called on the run's thread once the run's session is open, before any file is touched.
    void setOnSessionStarted(std::function<void(std::int64_t sessionID)> hook) { sessionStarted_ = std::move(hook); }

    // Test seam: called on the run's thread once a file's copies are written and the copies
    // already at its places read, just before the file is counted.
    void setBeforeCount(std::function<void(const ScannedFile&)> hook) { beforeCount_ = std::move(hook); }

    ImportDatabase& database() const { return *database_; }
    const DestinationPathBuilder& pathBuilder() const { return pathBuilder_; }
    bool verify() const { return verify_; }

private:
    struct RunState;
    struct Staged;
    struct FileJob;
    struct CopyOutcome {
        std::vector<std::string> paths;
        std::vector<std::optional<Hashing::FileIdentity>> identities; // per path: the file counted there
        std::vector<std::optional<std::string>> placeByRoot;       // per root: the path it holds the file under
        std::string digest;
        bool wroteNewCopy = false;
        std::vector<std::string> written; // of paths, the copies written now
        std::vector<FileResult::DestinationFailure> failures; // roots where the file failed
        // Of paths, the copies published over a reservation of their names: they hold the file
        // only once read back by their names after the run's last write into their folders.
        // A copy found already there waits the same way where the run writes into its folder later.
        struct Unconfirmed {
            std::size_t root;
            std::string path;
            bool found = false; // already there, not written by the run
        };
        std::vector<Unconfirmed> unconfirmed;
    };
    // Writes and checks the file's copies without giving them their names (on a worker thread),
    // at the places the path rule gives placement (the file itself, or a sidecar as its photo)
    // under each root's camera folder (cameraNames, per root).
    Staged stageCopies(const ScannedFile& file, const ScannedFile& placement, const std::vector<std::string>& cameraNames,
                       const std::vector<std::filesystem::path>& roots,
                       const std::function<void(std::int64_t)>& onBytes, std::stop_token stop, RunState& state,
                       const std::function<void()>& onWritten) const;
    // Gives the staged copies their names (on the run's thread, in list order). places gives, per
    // root, another place for the file there (a sidecar beside its photo's copy, wherever that
    // copy is and under whatever free name); empty where it keeps its own.
    CopyOutcome publishCopies(Staged& staged, const ScannedFile& file,
                              const std::vector<std::filesystem::path>& roots, RunState& state,
                              const std::vector<std::string>& places, std::stop_token stop) const;

    ImportDatabase* database_;
    DestinationPathBuilder pathBuilder_;
    RiderPlacement cardPhotos_;
    std::vector<ScannedFile> cardFiles_;
    bool verify_;
    std::optional<dev_t> scannedDevice_;
    std::optional<std::filesystem::path> cardRoot_;
    bool sourceReadTwice_ = false;
    std::function<void(const ScannedFile&)> beforeCount_;
    std::function<void(std::int64_t)> sessionStarted_;
    const Clock* clock_;
};

} // namespace vesk
