/*
 * Computes SHA-256 digests of files and records the state a digest belongs to, for a library's
 * index. Every digest goes through sha256(fd), which streams the file through ChunkPipeline into
 * one Sha256 accumulator; the path variants only open and check the descriptor first. FileIdentity
 * captures device, inode, size and nanosecond modification and change times from a stat.
 * digestRecord builds an index row either from the path's facts now or from an identity captured
 * when the content was read.
 */
#include "core/engine/FileHashing.h"

#include "core/base/Cancellation.h"
#include "core/engine/ChunkPipeline.h"
#include "core/platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace vesk::Hashing {

FileIdentity FileIdentity::of(const struct ::stat& st) {
    // Whole seconds and nanoseconds folded into one count: tv_sec 2 and tv_nsec 5 give 2000000005.
    auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return {st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

std::optional<FileIdentity> identityOf(int fd) {
    struct ::stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FileIdentity::of(st);
}

std::optional<FileIdentity> identityAt(const std::filesystem::path& path) {
    struct ::stat st {};
    // lstat judges the link itself, so a symbolic link, even to a regular file, gives none.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity::of(st);
}

std::string sha256(int fd, std::stop_token stop, PauseController* control) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 hash;
    // Reading on this thread overlaps with hashing on the consumer's.
    ChunkPipeline::run(fd, {{[&](std::span<const std::byte> chunk) { hash.update(chunk); }, {}}}, {},
                       std::move(stop), 2, -1, control);
    return hash.finish();
}

std::string sha256(const std::filesystem::path& file, std::stop_token stop) {
    const fs::UniqueFd fd = fs::openForReading(file);
    return sha256(fd.get(), std::move(stop));
}

std::string sha256FromMedium(const std::filesystem::path& file, bool syncFirst, std::stop_token stop) {
    const fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throw std::system_error(errno, std::generic_category(), "open " + file.string());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw std::system_error(errno, std::generic_category(), "stat " + file.string());
    // Checked on the descriptor already open, so the test applies to the very file being read, not
    // to whatever the path names later.
    if (!S_ISREG(st.st_mode)) throw std::system_error(EINVAL, std::generic_category(), "not a regular file: " + file.string());
    if (syncFirst) fs::fsyncFd(fd.get());
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    return sha256(fd.get(), std::move(stop));
}

std::optional<std::string> sha256IfReadable(const std::filesystem::path& file, std::stop_token stop) {
    try {
        return sha256(file, std::move(stop));
    } catch (const Cancelled&) {
        // Caught before std::exception so a stop ends the caller's work instead of counting as
        // unreadable content.
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<FileDigest> digestRecord(const std::filesystem::path& root, std::string relPath, std::string digest,
                                       std::optional<std::int64_t> expectedSize) {
    const auto facts = fs::stat(IndexedFile::urlOf(root.native(), relPath));
    if (!facts || !facts->isRegular || !facts->modificationTime) return std::nullopt;
    // A size other than the one written or read means the file changed since, so its facts would
    // not describe that content.
    if (expectedSize && facts->size != *expectedSize) return std::nullopt;
    return FileDigest{std::move(relPath),
                      facts->size,
                      dates::toUnixNanos(*facts->modificationTime),
                      static_cast<std::int64_t>(facts->inode),
                      std::move(digest),
                      facts->changeTime ? dates::toUnixNanos(*facts->changeTime) : 0};
}

// Takes nothing from the path now; the row describes the state identity captured.
FileDigest digestRecord(std::string relPath, std::string digest, const FileIdentity& identity) {
    return FileDigest{std::move(relPath), identity.size, identity.modifiedNs, static_cast<std::int64_t>(identity.inode),
                      std::move(digest), identity.changedNs};
}

} // namespace vesk::Hashing
