#pragma once
// SHA-256 of files as 64 lower-case hexadecimal characters, read in chunks of 4 MiB through the
// chunk pipeline, so reading the next chunk overlaps with hashing the last one.

#include "core/base/Hashing.h"
#include "core/records/ImportRecords.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include <sys/types.h>

struct stat;

namespace vesk {
class PauseController;
}

namespace vesk::Hashing {

// One state of a file: its volume, inode, size, modification and change time. A file rewritten,
// replaced or given other times since has another (a change time cannot be set back).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // nanoseconds since 1970
    std::int64_t changedNs = 0;

    static FileIdentity of(const struct ::stat& st);
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of an open file; none when fstat fails.
std::optional<FileIdentity> identityOf(int fd);
// The identity of the regular file at path, never through a symbolic link; none for anything else.
std::optional<FileIdentity> identityAt(const std::filesystem::path& path);

// The digest text of a whole file. Throws std::system_error when the file cannot be opened (the
// error unchanged) or a read fails part-way; Cancelled when stop is requested between chunks.
std::string sha256(const std::filesystem::path& file, std::stop_token stop = {});
// The digest of a whole file, or none when it cannot be opened or read (Cancelled still throws):
// for comparisons where an unreadable file simply counts as different content.
std::optional<std::string> sha256IfReadable(const std::filesystem::path& file, std::stop_token stop = {});
// The digest of a regular file as its drive holds it, not as memory caches it: with syncFirst
// the file is fsynced first (pages not yet written cannot be dropped), then its cached pages are
// dropped and it is read. Opened without blocking and never through a symbolic link, so a FIFO,
// a device or a link is refused (std::system_error) instead of waited on or followed. Throws
// std::system_error when it cannot be opened, synced or read, Cancelled between chunks.
std::string sha256FromMedium(const std::filesystem::path& file, bool syncFirst, std::stop_token stop = {});
// The same for an open file, from its current offset to its end; a pause of control holds it
// between chunks (and its cancel ends it like a stop).
std::string sha256(int fd, std::stop_token stop = {}, PauseController* control = nullptr);

// A digest for the index of the library at root: the file at relPath (below root, "/"-joined),
// whose content a job just wrote or read in full, with the facts it has now. None when it is no
// longer a regular file there, or when expectedSize is given and the file no longer has it.
// With an empty digest: the file's facts alone, as a move records them.
std::optional<FileDigest> digestRecord(const std::filesystem::path& root, std::string relPath, std::string digest,
                                       std::optional<std::int64_t> expectedSize = std::nullopt);
// The same for the file whose content was read (or written) in the state identity names, whatever
// stands at its path now.
FileDigest digestRecord(std::string relPath, std::string digest, const FileIdentity& identity);

} // namespace vesk::Hashing
