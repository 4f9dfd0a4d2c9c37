#pragma once
// The copy that reads a source once, hashes it and writes it to any number of destinations.
//
// No copy is ever written under its real name: each is written to a hidden temporary file in its
// destination's folder (exclusive create, locked while it is written), fsynced, optionally read
// back from the medium, and only then published with a rename that never replaces anything.
// A failure or cancellation removes the temporary files; a crash leaves at most a hidden
// temporary file, which the next engine to list that folder removes.

#include "core/base/Date.h"
#include "core/base/Hashing.h"
#include "core/platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {
class PauseController;
}

namespace vesk::VerifiedCopy {

using ByteCallback = std::function<void(std::int64_t)>;

// One copy written and fsynced under a temporary name beside its destination, not yet visible
// under a real name. Removed when dropped unless published.
class StagedCopy {
public:
    StagedCopy(StagedCopy&&) noexcept;
    StagedCopy& operator=(StagedCopy&&) noexcept;
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;
    ~StagedCopy() { discard(); }

    // Creates the temporary file in destination's folder; throws std::system_error.
    static StagedCopy create(const fs::Path& destination);

    const fs::Path& destination() const { return destination_; }
    const fs::Path& temporaryPath() const { return temporary_; }
    int fd() const { return fd_.get(); }
    bool isPublished() const { return published_; }
    // Published by a rename over a reservation of its name (fs::renameNoReplace): the drive's
    // driver may yet write into it when its folder is written (fusefat), so it holds its content
    // only once read back by its name after the last write there (readBackPublished).
    bool publishedOverReservation() const { return overReservation_; }

    // Reads the copy back from the medium (directly where the file system allows it, else through
    // the cache with its pages dropped first) and returns its digest text. A pause of control
    // holds it between chunks. Throws std::system_error or Cancelled.
    std::string readBackDigest(std::stop_token stop = {}, PauseController* control = nullptr) const;

    // Sets the copy's modification time (it keeps it when published).
    void applyDate(Date date) const;

    // Moves the copy to target unless something exists there; false when the name is taken
    // (the copy stays staged). syncFolder makes the new name durable at once; without it the
    // caller fsyncs target's folder itself. Throws std::system_error.
    bool publish(const fs::Path& target, bool syncFolder = true);

    // The same where a file stands at target that replaceable (given its facts) says may go, as
    // a copy this application wrote that failed its check: the copy takes its place
    // (fs::renameReplacing). False, the copy still staged, when something else is there.
    bool publishReplacing(const fs::Path& target, const std::function<bool(const struct ::stat&)>& replaceable,
                          bool syncFolder = true);

    // Removes the temporary file (nothing once published). Never throws.
    void discard() noexcept;

private:
    // Publishes through rename and, once renamed, lets the temporary go; false: a file stands there.
    bool published(const fs::Path& target, bool syncFolder, const std::function<fs::RenameOutcome()>& rename);
    StagedCopy(fs::Path destination, fs::Path temporary, fs::UniqueFd fd)
        : destination_(std::move(destination)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}

    fs::Path destination_;
    fs::Path temporary_;
    fs::UniqueFd fd_; // holds the lock that tells a live copy from a crashed one
    bool published_ = false;
    bool overReservation_ = false;
};

struct Staged {
    std::string digest; // of the source
    std::int64_t bytes = 0; // read from the source
    std::int64_t sourceModifiedNs = 0; // the source's modification time as opened, ns since 1970
    dev_t sourceDevice = 0;            // the device of the source as opened
    ino_t sourceInode = 0;             // and its inode
    std::vector<StagedCopy> copies; // in destination order
    std::vector<std::string> readBackDigests; // with readBack: each copy's digest as read back
};

// The SHA-256 of a file's first bytes, computed before its copy begins.
struct HashedPrefix {
    Hashing::Sha256 hash;   // fed with the first `bytes` bytes
    std::int64_t bytes = 0; // whole chunks, or the whole file
    dev_t device = 0;       // the file it was read from
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // modification time, nanoseconds since 1970
};

// Hashes the beginning of a file on a worker thread while the caller does other work (reading
// it into the page cache on the way), so that a later stage() of the file only copies those
// bytes. Reads at most `limit` bytes and stops early when finish() is called. Only regular files
// are read; a failure just ends the look-ahead (the copy then meets the failure itself).
class HashAhead {
public:
    HashAhead(const fs::Path& file, std::int64_t limit);
    ~HashAhead();
    HashAhead(const HashAhead&) = delete;
    HashAhead& operator=(const HashAhead&) = delete;

    const fs::Path& file() const;
    // Stops reading after the current chunk (early), or lets it read up to its limit first
    // (atLimit), waits, and hands over what was hashed (none when nothing was).
    enum class Stop { early, atLimit };
    std::optional<HashedPrefix> finish(Stop how = Stop::early);

    struct State; // internal

private:
    std::shared_ptr<State> state_;
};

// A failure of stage() at one destination (its temporary file, a write, the fsync or the read
// back): which one, and the failure itself. Its text is the failure's own.
class DestinationError final : public std::exception {
public:
    DestinationError(std::size_t index, std::exception_ptr cause);
    std::size_t index() const { return index_; } // in the destination list
    const std::exception_ptr& cause() const { return cause_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::size_t index_;
    std::exception_ptr cause_;
    std::string text_;
};

// Reads the source once, hashes it and writes it to a staged copy for every destination (the
// list may be empty: the source is still read and hashed). onBytes gets the running total after
// every chunk has reached every copy. Throws: the source's open error unchanged;
// DestinationError for a failure at one destination, whose cause is destinationNotWritable
// (destination) when a temporary file cannot be created there for want of access, the system
// error itself for other causes (a full disk or inode table: "No space left on device"), or a
// write, fsync or read-back error; Cancelled (checked before every read, write and read-back of
// a chunk, and, for a copy read back on a thread of its own, once more when it is done); a read error; sourceChanged(file name) when the source does not read as exactly
// the size it had when opened, or its size, modification or change time differ after the read.
// Nothing is left behind on a throw. A prefix hashed ahead from this same, unchanged file is taken over instead of
// hashing those bytes again; the digest then comes partly from that earlier read, so a prefix is
// only for copies that are read back (a source that reads differently the second time then fails
// the check instead of passing it).
// With readBack every copy is also read back from the medium as it is written (each chunk once it
// has been written back and its cached pages dropped, the last one after the fsync; directly where
// the file system allows it; for a file of a chunk or more on a thread of its own that trails the
// writer, so the source's reads never wait for it), and its digest is in readBackDigests; a
// failure to read it back is thrown like a write error.
// onWritten is called once (from any of the copy's threads) when every byte of a regular source
// has been read and written to every copy: only the fsync and the last read-backs remain. It is
// not called for an empty source, one that is no regular file, or an empty destination list.
// A stop, or a cancel of control, ends the copy between chunks wherever it is, its read-backs
// included; a pause of control holds every read, write and read-back between chunks until it is
// resumed. A file of less than a chunk is read back as it is written, and is done once written.
Staged stage(const fs::Path& from, const std::vector<fs::Path>& to, const ByteCallback& onBytes = {},
             std::stop_token stop = {}, std::optional<HashedPrefix> prefix = std::nullopt, bool readBack = false,
             const std::function<void()>& onWritten = {}, PauseController* control = nullptr);

// The digest of the published copy at path as its drive holds it now, read like a staged copy's
// read-back (directly where the drive allows it, else through the cache with its pages dropped).
// A pause of control holds it between chunks. Throws std::system_error or Cancelled.
std::string readBackPublished(const fs::Path& path, std::stop_token stop = {}, PauseController* control = nullptr);

// Reads the source of staged once more, through one open file: throws sourceChanged(file name)
// when it no longer has the size and time it had while it was copied, and std::runtime_error
// naming it when it does not read as it did then. For a source on a drive whose driver may hand
// wrong bytes to a read that overlaps another read of the same file
// (DriveFacts::overlappingReadsMayErr): a copy and its read-back both hold what was read, so only
// a second reading of the source tells a wrong one. A pause of control holds it between chunks;
// throws Cancelled on a stop.
void readSourceAgain(const fs::Path& from, const Staged& staged, std::stop_token stop = {},
                     PauseController* control = nullptr);

// Reads back every staged copy, all at once; for each, its digest or the error of the read.
struct ReadBack {
    std::string digest;
    std::exception_ptr error;
};
std::vector<ReadBack> readBack(const std::vector<StagedCopy>& copies, std::stop_token stop = {});

// Copies from to every destination (written, fsynced, published; not read back) and returns the
// source's digest. A destination whose name is taken meanwhile is never replaced: its copy is
// removed and destinationNotWritable(destination) thrown after the copies before it were published.
std::string stream(const fs::Path& from, const std::vector<fs::Path>& to, const ByteCallback& onBytes = {},
                   std::stop_token stop = {});

// Copies from to one destination, reads the copy back from the medium, and publishes it only when
// it matches. A mismatch throws verificationFailed(from's file name, to); a failure to read back
// is thrown unchanged; either way no copy remains. Returns the source's digest.
std::string copyAndVerify(const fs::Path& from, const fs::Path& to, const ByteCallback& onBytes = {},
                          std::stop_token stop = {});

// Starts reading the beginning of file into memory in the background, so that copying it later
// begins without waiting for the medium. Never throws.
void prefetch(const fs::Path& file);

// Removes the temporary files that copies cut short by a crash left in folder, and the name
// reservations such a crash left (fs::removeIfStaleReservation). Files still being written by a
// live copy are left alone. Never throws. Engines call this (or the one-entry form below, for the
// entries of a listing they make anyway) for every folder they list, before they look at what it holds.
// Returns whether a marker the drive broke is left there, as clearReservationMarkers does.
bool removeStaleTemporaries(const fs::Path& folder);
// Removes entry when it is such a leftover temporary file (its name has the form, it is a regular
// file and no live copy holds it), or a reservation's stale marker (with the reservation where it
// is provably ours); returns whether it did. Never throws.
bool removeIfStaleTemporary(const fs::Path& entry);
// The same for the entry name inside an open folder, for walkers that list by descriptor.
bool removeIfStaleTemporaryAt(int folderFd, std::string_view name);

// At the end of a run that published into folder over reservations: removes the name
// reservations' markers there that no live publish holds and that are intact (with the
// reservations they prove ours, as removeIfStaleReservation does). Returns whether an entry whose
// marker the drive broke is left there: a hidden entry named like one but cut short, or one under a
// marker's name whose content is no record a run writes. Such an entry is left alone (removing a
// broken entry may take more with it); the drive should be checked. Never throws.
bool clearReservationMarkers(const fs::Path& folder);

// Whether name has the form of this module's temporary files.
bool isTemporaryName(std::string_view name);

} // namespace vesk::VerifiedCopy
