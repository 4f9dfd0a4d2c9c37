#include "core/engine/VerifiedCopy.h"

#include "core/engine/ChunkPipeline.h"
#include "core/platform/FileDates.h"
#include "core/base/Hashing.h"
#include "core/base/Uuid.h"
#include "core/base/VeskError.h"
#include "core/engine/WorkerPool.h"
#include "core/platform/IoFaults.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vesk::VerifiedCopy {
namespace {

constexpr std::string_view kPrefix = ".vesk-";
constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kRandomDigits = 16;

std::string temporaryName() {
    const auto bytes = Uuid::random().bytes();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(kPrefix);
    for (std::size_t i = 0; i < kRandomDigits / 2; ++i) {
        name.push_back(kHex[bytes[i] >> 4]);
        name.push_back(kHex[bytes[i] & 0xf]);
    }
    name += kSuffix;
    return name;
}

[[noreturn]] void throwErrno(int error) { throw std::system_error(error, std::generic_category()); }

bool sameInode(int fd, const fs::Path& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool isTemporaryName(std::string_view name) {
    if (name.size() != kPrefix.size() + kRandomDigits + kSuffix.size()) return false;
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    for (char c : name.substr(kPrefix.size(), kRandomDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : destination_(std::move(other.destination_)), temporary_(std::exchange(other.temporary_, {})),
      fd_(std::move(other.fd_)), published_(other.published_) {}

StagedCopy& StagedCopy::operator=(StagedCopy&& other) noexcept {
    if (this != &other) {
        discard();
        destination_ = std::move(other.destination_);
        temporary_ = std::exchange(other.temporary_, {});
        fd_ = std::move(other.fd_);
        published_ = other.published_;
    }
    return *this;
}

StagedCopy StagedCopy::create(const fs::Path& destination) {
    fs::Path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::Path temporary = folder / temporaryName();
        fs::UniqueFd fd;
        try {
            fd = fs::createExclusive(temporary);
        } catch (const std::system_error& e) {
            if (e.code().value() == EEXIST) continue;
            throw;
        }
        // The lock marks the file as being written; a file system without locks only loses the
        // clean-up of crashed copies.
        ::flock(fd.get(), LOCK_EX);
        struct stat st {};
        if (::fstat(fd.get(), &st) == 0 && st.st_nlink == 0) continue; // taken for a crashed copy's
        return StagedCopy(destination, std::move(temporary), std::move(fd));
    }
    throwErrno(EEXIST);
}

std::string StagedCopy::readBackDigest(std::stop_token stop) const {
    const fs::UniqueFd in(::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) throwErrno(errno);
    if (!sameInode(fd_.get(), temporary_)) throwErrno(ESTALE);
    // The copy was fsynced, so its pages are clean and can be dropped: the hash then reads what
    // the medium holds, not what is still in memory.
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_DONTNEED);
    return Hashing::sha256(in.get(), std::move(stop));
}

void StagedCopy::applyDate(Date date) const { FileDates::apply(date, temporary_); }

bool StagedCopy::publish(const fs::Path& target, bool syncFolder) {
    if (published_ || temporary_.empty()) throwErrno(EINVAL);
    switch (fs::renameNoReplace(temporary_, target)) {
    case fs::RenameOutcome::targetExists: return false;
    case fs::RenameOutcome::crossDevice: throwErrno(EXDEV);
    case fs::RenameOutcome::renamed: break;
    }
    published_ = true;
    temporary_.clear();
    fd_.reset();
    if (syncFolder) fs::fsyncDirectory(target.parent_path().empty() ? fs::Path(".") : target.parent_path());
    return true;
}

void StagedCopy::discard() noexcept {
    if (!published_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    fd_.reset();
}

Staged stage(const fs::Path& from, const std::vector<fs::Path>& to, const ByteCallback& onBytes,
             std::stop_token stop) {
    const fs::UniqueFd source = fs::openForReading(from);
    ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    Staged result;
    result.copies.reserve(to.size());
    for (const auto& destination : to) {
        try {
            result.copies.push_back(StagedCopy::create(destination));
        } catch (const std::system_error&) {
            throw VeskError::destinationNotWritable(destination.string());
        }
    }

    Hashing::Sha256 hash;
    std::vector<ChunkPipeline::Consumer> consumers;
    consumers.reserve(1 + to.size());
    consumers.push_back({[&](std::span<const std::byte> chunk) { hash.update(chunk); }, {}});
    for (const auto& copy : result.copies) {
        const int fd = copy.fd();
        consumers.push_back({
            [fd, offset = off_t(0)](std::span<const std::byte> chunk) mutable {
                if (!io::writeAll(fd, chunk.data(), chunk.size())) throwErrno(errno);
                // Start writing this chunk to the disk now, so the fsync at the end has little
                // left to wait for. Only a hint: errors surface at the fsync.
                ::sync_file_range(fd, offset, static_cast<off_t>(chunk.size()), SYNC_FILE_RANGE_WRITE);
                offset += static_cast<off_t>(chunk.size());
            },
            [fd] {
                if (io::fsync(fd) != 0) throwErrno(errno);
                // Written and durable: keep it from crowding the page cache.
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            },
        });
    }
    ChunkPipeline::run(source.get(), consumers, onBytes, std::move(stop));
    result.digest = hash.finish();
    return result;
}

std::vector<ReadBack> readBack(const std::vector<StagedCopy>& copies, std::stop_token stop) {
    std::vector<ReadBack> results(copies.size());
    auto one = [&](std::size_t i) {
        try {
            results[i].digest = copies[i].readBackDigest(stop);
        } catch (...) {
            results[i].error = std::current_exception();
        }
    };
    if (copies.size() == 1) {
        one(0);
        return results;
    }
    if (copies.empty()) return results;
    WorkerGroup group;
    for (std::size_t i = 1; i < copies.size(); ++i) group.run([&one, i] { one(i); });
    one(0);
    group.wait();
    return results;
}

std::string stream(const fs::Path& from, const std::vector<fs::Path>& to, const ByteCallback& onBytes,
                   std::stop_token stop) {
    Staged staged = stage(from, to, onBytes, std::move(stop));
    for (auto& copy : staged.copies)
        if (!copy.publish(copy.destination())) throw VeskError::destinationNotWritable(copy.destination().string());
    return staged.digest;
}

std::string copyAndVerify(const fs::Path& from, const fs::Path& to, const ByteCallback& onBytes,
                          std::stop_token stop) {
    Staged staged = stage(from, {to}, onBytes, stop);
    StagedCopy& copy = staged.copies.front();
    if (copy.readBackDigest(stop) != staged.digest)
        throw VeskError::verificationFailed(from.filename().string(), to.string());
    if (!copy.publish(to)) throw VeskError::destinationNotWritable(to.string());
    return staged.digest;
}

void prefetch(const fs::Path& file) {
    const fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd) ::posix_fadvise(fd.get(), 0, 32 * 1024 * 1024, POSIX_FADV_WILLNEED);
}

void removeStaleTemporaries(const fs::Path& folder) {
    std::vector<fs::WalkEntry> entries;
    try {
        entries = fs::listDirectory(folder, false);
    } catch (const std::exception&) {
        return;
    }
    for (const auto& entry : entries) {
        if (entry.isDirectory || !isTemporaryName(entry.path.filename().native())) continue;
        const fs::UniqueFd fd(::open(entry.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) continue;
        // A live copy holds its lock for as long as its file exists.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (sameInode(fd.get(), entry.path)) ::unlink(entry.path.c_str());
    }
}

} // namespace vesk::VerifiedCopy
