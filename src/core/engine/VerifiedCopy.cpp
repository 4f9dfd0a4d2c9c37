#include "core/engine/VerifiedCopy.h"

#include "core/engine/ChunkPipeline.h"
#include "core/engine/FileHashing.h"
#include "core/engine/PauseController.h"
#include "core/engine/ReorganizeEngine.h"
#include "core/platform/FileDates.h"
#include "core/base/Cancellation.h"
#include "core/base/Uuid.h"
#include "core/base/VeskError.h"
#include "core/engine/WorkerPool.h"
#include "core/platform/IoFaults.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <span>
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

std::int64_t modifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

bool isTemporaryName(std::string_view name) { return fs::hasHexForm(name, kPrefix, kRandomDigits, kSuffix); }

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : destination_(std::move(other.destination_)), temporary_(std::exchange(other.temporary_, {})),
      fd_(std::move(other.fd_)), published_(other.published_), overReservation_(other.overReservation_) {}

StagedCopy& StagedCopy::operator=(StagedCopy&& other) noexcept {
    if (this != &other) {
        discard();
        destination_ = std::move(other.destination_);
        temporary_ = std::exchange(other.temporary_, {});
        fd_ = std::move(other.fd_);
        published_ = other.published_;
        overReservation_ = other.overReservation_;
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

void StagedCopy::applyDate(Date date) const { FileDates::apply(date, temporary_); }

bool StagedCopy::publish(const fs::Path& target, bool syncFolder) {
    return published(target, syncFolder, [&] { return fs::renameNoReplace(temporary_, target, &overReservation_); });
}

bool StagedCopy::publishReplacing(const fs::Path& target, const std::function<bool(const struct ::stat&)>& replaceable,
                                  bool syncFolder) {
    return published(target, syncFolder, [&] { return fs::renameReplacing(temporary_, target, replaceable); });
}

bool StagedCopy::published(const fs::Path& target, bool syncFolder, const std::function<fs::RenameOutcome()>& rename) {
    if (published_ || temporary_.empty()) throwErrno(EINVAL);
    fs::RenameOutcome outcome;
    try {
        outcome = rename();
    } catch (const std::system_error& e) {
        // Named after the file the user knows, not its hidden temporary name.
        throw std::system_error(e.code(), target.string());
    }
    switch (outcome) {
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
    // Closed before it goes: a FUSE driver keeps a file removed while open under a hidden name
    // of its own until it is closed, one more write into the folder.
    fd_.reset();
    if (!published_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

// ---- Hashing ahead

struct HashAhead::State {
    fs::Path file;
    std::int64_t limit = 0;
    std::mutex mutex;
    std::condition_variable done;
    bool stopAsked = false;
    bool finished = false;
    std::optional<HashedPrefix> prefix;

    void work() {
        std::optional<HashedPrefix> out;
        try {
            out = hash();
        } catch (...) {
            out.reset(); // the copy meets the failure itself
        }
        std::lock_guard lock(mutex);
        prefix = std::move(out);
        finished = true;
        done.notify_all();
    }

    bool stopping() {
        std::lock_guard lock(mutex);
        return stopAsked;
    }

    std::optional<HashedPrefix> hash() {
        // Only regular files: opening a named pipe, even without blocking, would meet its writer.
        if (const auto facts = fs::stat(file, true); !facts || !facts->isRegular) return std::nullopt;
        const fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) return std::nullopt;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        HashedPrefix p;
        p.device = st.st_dev;
        p.inode = st.st_ino;
        p.size = st.st_size;
        p.modifiedNs = modifiedNs(st);
        struct Lease {
            ChunkPipeline::Buffer buffer = ChunkPipeline::takeBuffer();
            ~Lease() { ChunkPipeline::giveBuffer(std::move(buffer)); }
        } lease;
        // Whole chunks, or the file's last bytes, so the copy's chunks line up with them.
        const std::int64_t end = std::min(limit, p.size);
        while (p.bytes < p.size && !stopping()) {
            const std::int64_t want = std::min<std::int64_t>(ChunkPipeline::chunkSize, p.size - p.bytes);
            if (p.bytes + want > end) break;
            std::int64_t got = 0;
            while (got < want) {
                // Past the I/O seam on purpose: a look-ahead has no failures of its own to test,
                // and must not shift the counts that tests use to aim their faults at the copy.
                ssize_t n;
                do n = ::pread(fd.get(), lease.buffer.get() + got, static_cast<std::size_t>(want - got),
                               static_cast<off_t>(p.bytes + got));
                while (n < 0 && errno == EINTR);
                if (n <= 0) return p.bytes > 0 ? std::optional(std::move(p)) : std::nullopt;
                got += n;
            }
            p.hash.update(std::span<const std::byte>(lease.buffer.get(), static_cast<std::size_t>(got)));
            p.bytes += got;
        }
        if (p.bytes == 0) return std::nullopt;
        return p;
    }
};

HashAhead::HashAhead(const fs::Path& file, std::int64_t limit) : state_(std::make_shared<State>()) {
    state_->file = file;
    state_->limit = limit;
    WorkerPool::shared().submit([state = state_] { state->work(); });
}

HashAhead::~HashAhead() { finish(); }

const fs::Path& HashAhead::file() const { return state_->file; }

std::optional<HashedPrefix> HashAhead::finish(Stop how) {
    std::unique_lock lock(state_->mutex);
    if (how == Stop::early) state_->stopAsked = true;
    state_->done.wait(lock, [&] { return state_->finished; });
    return std::exchange(state_->prefix, std::nullopt);
}

// ---- Staging

DestinationError::DestinationError(std::size_t index, std::exception_ptr cause)
    : index_(index), cause_(std::move(cause)), text_(errorDescription(cause_)) {}

namespace {

// A consumer of one destination whose failures name that destination. A consumer that only stops
// waiting because another one gave up (ECANCELED) stays as it is: it is nobody's failure.
ChunkPipeline::Consumer forDestination(ChunkPipeline::Consumer consumer, std::size_t index) {
    auto tag = [index](const std::function<void()>& work) {
        try {
            work();
        } catch (const Cancelled&) {
            throw; // a stop or cancel: nobody's failure either
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::operation_canceled) throw;
            throw DestinationError(index, std::current_exception());
        } catch (const std::exception&) {
            throw DestinationError(index, std::current_exception());
        }
    };
    auto take = std::move(consumer.take);
    auto finish = std::move(consumer.finish);
    if (take) consumer.take = [tag, take](std::span<const std::byte> chunk) { tag([&] { take(chunk); }); };
    if (finish) consumer.finish = [tag, finish] { tag(finish); };
    return consumer;
}

// The facts of an open source that must not change while it is copied.
bool sameSourceFacts(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Creation failures that mean the place cannot be written at all; any other cause (a full disk or
// inode table, an I/O error) is worth telling as it is.
bool isAccessFailure(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EEXIST:
    case ELOOP:
    case EISDIR: return true;
    default: return false;
    }
}

} // namespace

namespace {

// One staged copy being written and read back from the medium as it is written: each stretch is
// written back (waited for), its cached pages are dropped, and it is read and hashed. The read-back
// digest is only taken after the writer's fsync succeeded. Every stretch read answers to the job
// first: a pause holds it, a stop or cancel ends it.
struct ReadBackState {
    int fd = -1;     // the copy, as written
    fs::UniqueFd in; // the copy, opened again for the read-back
    std::stop_token stop;
    PauseController* control = nullptr;
    std::mutex mutex;
    std::condition_variable_any changed;
    off_t written = 0;
    bool synced = false;
    bool gaveUp = false;
    bool ended = false;       // the follower's loop is over (error tells whether it read all)
    std::exception_ptr error; // the follower's failure
    ChunkPipeline::Buffer buffer = ChunkPipeline::takeBuffer();
    Hashing::Sha256 hash;
    off_t checked = 0; // only the checking thread changes it
    // A direct read was refused: the rest is read through the cache once the copy is synced (a
    // FUSE driver may refuse to read what it has not flushed). Only the checking thread changes it.
    bool afterSync = false;

    ~ReadBackState() { ChunkPipeline::giveBuffer(std::move(buffer)); }

    // Waits until ready() or the run is given up; false when given up.
    bool waitFor(const std::function<bool()>& ready) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return gaveUp || ready(); });
        return !gaveUp;
    }
    void update(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
    void giveUp() {
        update([this] { gaveUp = true; });
    }

    bool isSynced() {
        std::lock_guard lock(mutex);
        return synced;
    }

    // Reads back the written bytes from checked to end; after a refused direct read only once the
    // copy is synced (checked then stays where the refusal came).
    void check(off_t end) {
        if (afterSync && !isSynced()) return;
        if (!direct) reopen();
        const off_t start = checked;
        if (::sync_file_range(fd, start, end - start,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            throwErrno(errno);
        // Written back and clean: dropped, the read below comes from the medium (and a direct read
        // leaves nothing in memory).
        ::posix_fadvise(in.get(), start, end - start, POSIX_FADV_DONTNEED);
        // A direct read goes from the medium to the buffer without the page cache's copy; it
        // takes whole blocks at block-aligned places: the buffer's aligned part, and steps of it.
        std::byte* const place = alignedPart();
        const auto step = static_cast<std::size_t>(ChunkPipeline::chunkSize - kDirectAlign);
        for (off_t at = start; at < end;) {
            betweenChunks(control, stop);
            const auto want = std::min(static_cast<std::size_t>(end - at), step);
            std::size_t got = 0;
            while (got < want) {
                const off_t offset = at + static_cast<off_t>(got);
                // The file's last piece is asked for in whole blocks; the read stops at its end.
                const std::size_t ask = direct ? std::min(step - got, roundUp(want - got)) : want - got;
                ssize_t n = direct ? io::pread(in.get(), place + got, ask, offset) : -1;
                if (n < 0 && direct) {
                    // Whatever refused the direct read (a place that is not aligned, a FUSE
                    // driver's EPERM): the rest goes through the cache, whose pages are dropped
                    // before each read, so it still comes from the medium; a real fault fails
                    // there too.
                    direct = false;
                    afterSync = true;
                    if (!isSynced()) {
                        checked = at;
                        return;
                    }
                    reopen();
                    ::posix_fadvise(in.get(), offset, end - offset, POSIX_FADV_DONTNEED);
                }
                if (n < 0) n = io::pread(in.get(), place + got, want - got, offset);
                if (n < 0) throwErrno(errno);
                if (n == 0) throwErrno(EIO); // the copy is shorter than what was written
                got += std::min(static_cast<std::size_t>(n), want - got);
            }
            hash.update(std::span<const std::byte>(place, want));
            at += static_cast<off_t>(want);
        }
        checked = end;
    }

    // Opens the copy for the read-back, directly where its file system allows it.
    void open(const fs::Path& copy) {
        path = copy;
        in = fs::UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECT));
        direct = static_cast<bool>(in);
        if (!in) in = fs::UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    }
    fs::Path path; // the copy's temporary name

    static constexpr std::size_t kDirectAlign = 4096;
    bool direct = false; // in is read directly (only the checking thread changes it)

    static std::size_t roundUp(std::size_t n) { return (n + kDirectAlign - 1) / kDirectAlign * kDirectAlign; }
    std::byte* alignedPart() const {
        const auto at = reinterpret_cast<std::uintptr_t>(buffer.get());
        return buffer.get() + (roundUp(at) - at);
    }
    // A read through the cache goes through the copy opened anew each time: a FUSE driver may
    // read wrongly, or not at all, through a descriptor opened for direct reads, opened before
    // what it reads was written, or one it has read from before (the FAT driver then gives
    // zeros for a stretch it has already read once).
    void reopen() {
        fs::UniqueFd plain(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!plain) throwErrno(errno);
        if (!sameInode(plain.get(), path) || !sameInode(fd, path)) throwErrno(ESTALE);
        in = std::move(plain);
    }

    // On a thread of its own: reads back whatever the writer has written, a chunk at a time, until
    // the copy is synced and all of it is read back, or the run is given up.
    void follow() {
        try {
            for (;;) {
                off_t end = 0;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, stop, [&] { return gaveUp || (written > checked && !afterSync) || synced; });
                    if (stop.stop_requested()) throw Cancelled();
                    if (gaveUp) throwErrno(ECANCELED);
                    if (written == checked) break; // synced, and all of it read back
                    end = std::min<off_t>(written, checked + static_cast<off_t>(ChunkPipeline::chunkSize));
                }
                check(end);
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            error = std::current_exception();
        }
        update([this] { ended = true; });
    }
};

// Two consumers for one staged copy: a writer and a checker. With follow, the checker's reads run
// on a thread of their own (started by the caller with ReadBackState::follow) that trails the
// writer at its own pace: the source's reads and the writes never wait for the read-back, and the
// checker consumer only waits for its end. Without it (a file of one chunk, which the pipeline
// runs inline) the checker reads each chunk back as soon as the writer has put it there.
std::vector<ChunkPipeline::Consumer> writerAndChecker(const StagedCopy& copy, std::string& digest,
                                                      const std::shared_ptr<ReadBackState>& shared, bool follow,
                                                      const std::stop_token& stop, PauseController* control) {
    shared->fd = copy.fd();
    shared->stop = stop;
    shared->control = control;
    shared->open(copy.temporaryPath());
    if (!shared->in) throwErrno(errno);
    if (!sameInode(shared->fd, copy.temporaryPath())) throwErrno(ESTALE);

    ChunkPipeline::Consumer writer{
        [shared](std::span<const std::byte> chunk) {
            try {
                betweenChunks(shared->control, shared->stop);
                std::exception_ptr failed;
                {
                    std::lock_guard lock(shared->mutex);
                    failed = shared->error;
                }
                if (failed) std::rethrow_exception(failed); // the read-back failed: no use writing on
                const off_t offset = shared->written; // only this thread changes it
                if (!io::writeAll(shared->fd, chunk.data(), chunk.size())) throwErrno(errno);
                ::sync_file_range(shared->fd, offset, static_cast<off_t>(chunk.size()), SYNC_FILE_RANGE_WRITE);
                shared->update([&] { shared->written = offset + static_cast<off_t>(chunk.size()); });
            } catch (...) {
                shared->giveUp();
                throw;
            }
        },
        [shared] {
            try {
                if (io::fsync(shared->fd) != 0) throwErrno(errno);
                shared->update([&] { shared->synced = true; });
            } catch (...) {
                shared->giveUp();
                throw;
            }
        },
        [shared] { shared->giveUp(); },
    };
    ChunkPipeline::Consumer checker{
        {},
        [shared, &digest, follow] {
            if (follow) {
                if (!shared->waitFor([&] { return shared->ended; })) throwErrno(ECANCELED);
                if (shared->error) std::rethrow_exception(shared->error);
            } else if (!shared->waitFor([&] { return shared->synced; })) {
                throwErrno(ECANCELED);
            } else if (shared->checked < shared->written) {
                shared->check(shared->written); // what waited for the sync
            }
            // Durable and read back: keep it from crowding the page cache.
            ::posix_fadvise(shared->fd, 0, 0, POSIX_FADV_DONTNEED);
            digest = shared->hash.finish();
        },
        [shared] { shared->giveUp(); },
    };
    if (!follow)
        checker.take = [shared](std::span<const std::byte> chunk) {
            const off_t end = shared->checked + static_cast<off_t>(chunk.size());
            if (!shared->waitFor([&] { return shared->written >= end; })) throwErrno(ECANCELED);
            shared->check(end);
        };
    return {std::move(writer), std::move(checker)};
}

// writer, telling onWritten once it and the writers sharing `remaining` have all written length
// bytes.
ChunkPipeline::Consumer announcingWhenWritten(ChunkPipeline::Consumer writer, std::int64_t length,
                                              std::shared_ptr<std::atomic<std::size_t>> remaining,
                                              const std::function<void()>& onWritten) {
    auto take = std::move(writer.take);
    writer.take = [take = std::move(take), length, remaining = std::move(remaining), &onWritten,
                   offset = std::int64_t(0)](std::span<const std::byte> chunk) mutable {
        take(chunk);
        offset += static_cast<std::int64_t>(chunk.size());
        if (offset == length && remaining->fetch_sub(1) == 1) onWritten();
    };
    return writer;
}

// The digest of the whole file at path, open as fd and fsynced, read back from the medium up to the
// size its drive reports, a chunk at a time with a stop checked before each. Throws
// std::system_error (ESTALE when path no longer leads to fd's file) or Cancelled.
std::string readBackWhole(int fd, const fs::Path& path, const std::stop_token& stop, PauseController* control) {
    ReadBackState state;
    state.fd = fd;
    state.stop = stop;
    state.control = control;
    state.open(path);
    if (!state.in) throwErrno(errno);
    if (!sameInode(fd, path)) throwErrno(ESTALE);
    struct stat st {};
    if (::fstat(state.in.get(), &st) != 0) throwErrno(errno);
    state.synced = true;
    state.written = st.st_size;
    while (state.checked < st.st_size) {
        state.check(std::min<off_t>(st.st_size, state.checked + static_cast<off_t>(ChunkPipeline::chunkSize)));
    }
    return state.hash.finish();
}

} // namespace

std::string StagedCopy::readBackDigest(std::stop_token stop, PauseController* control) const {
    // Read like the copies read back as they are written: directly where the file system allows
    // it, else through the cache with its pages dropped first. A read through the cache is not
    // enough on its own: when anyone opens the file meanwhile, the kernel drops its pages and asks
    // a FUSE driver for the same stretch twice, and the FAT driver answers the second time with
    // what follows that stretch on its medium.
    return readBackWhole(fd_.get(), temporary_, stop, control);
}

std::string readBackPublished(const fs::Path& path, std::stop_token stop, PauseController* control) {
    const fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throwErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throwErrno(errno);
    if (!S_ISREG(st.st_mode)) throwErrno(EINVAL);
    return readBackWhole(fd.get(), path, stop, control);
}

void readSourceAgain(const fs::Path& from, const Staged& staged, std::stop_token stop, PauseController* control) {
    const fs::UniqueFd fd = fs::openForReading(from);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throwErrno(errno);
    // The inode is not compared: a FUSE driver may number the file afresh for the second open.
    if (st.st_dev != staged.sourceDevice || st.st_size != staged.bytes || modifiedNs(st) != staged.sourceModifiedNs)
        throw VeskError::sourceChanged(from.filename().string());
    if (Hashing::sha256(fd.get(), stop, control) != staged.digest)
        throw std::runtime_error(from.filename().string() +
                                 " read differently a second time (its drive's driver can hand wrong bytes to two "
                                 "reads at once); no copy of it was kept");
}

Staged stage(const fs::Path& from, const std::vector<fs::Path>& to, const ByteCallback& onBytes,
             std::stop_token stop, std::optional<HashedPrefix> prefix, bool readBack,
             const std::function<void()>& onWritten, PauseController* control) {
    const fs::UniqueFd source = fs::openForReading(from);
    ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // The size at the open is what a copy must hold: a file that is cut short, grows or is
    // rewritten while it is read fails instead of passing as a complete copy.
    struct stat opened {};
    if (::fstat(source.get(), &opened) != 0) throwErrno(errno);
    const bool regular = S_ISREG(opened.st_mode);

    // A prefix counts only for the very file it was read from, unchanged since.
    if (prefix) {
        const bool same = regular && opened.st_dev == prefix->device && opened.st_ino == prefix->inode &&
                          opened.st_size == prefix->size && modifiedNs(opened) == prefix->modifiedNs;
        if (!same) prefix.reset();
    }

    Staged result;
    result.sourceModifiedNs = modifiedNs(opened);
    result.sourceDevice = opened.st_dev;
    result.sourceInode = opened.st_ino;
    result.copies.reserve(to.size());
    for (std::size_t k = 0; k < to.size(); ++k) {
        try {
            try {
                result.copies.push_back(StagedCopy::create(to[k]));
            } catch (const std::system_error& e) {
                if (isAccessFailure(e.code().value())) throw VeskError::destinationNotWritable(to[k].string());
                throw std::system_error(e.code()); // the cause alone: the temporary name means nothing to anyone
            }
        } catch (const std::exception&) {
            throw DestinationError(k, std::current_exception());
        }
    }

    Hashing::Sha256 hash = prefix ? std::move(prefix->hash) : Hashing::Sha256();
    const std::int64_t hashedAhead = prefix ? prefix->bytes : 0;
    std::vector<ChunkPipeline::Consumer> consumers;
    consumers.reserve(1 + 2 * to.size());
    // A file hashed ahead to its end needs no hashing here, only copying.
    if (!prefix || hashedAhead < prefix->size)
        consumers.push_back({[&, offset = std::int64_t(0)](std::span<const std::byte> chunk) mutable {
                                 if (offset >= hashedAhead) hash.update(chunk);
                                 offset += static_cast<std::int64_t>(chunk.size());
                             },
                             {}});
    if (readBack) result.readBackDigests.resize(result.copies.size());
    const std::int64_t length = regular ? static_cast<std::int64_t>(opened.st_size) : -1;
    const bool announce = onWritten && length > 0 && !result.copies.empty();
    const auto unwritten = std::make_shared<std::atomic<std::size_t>>(result.copies.size());
    auto writerOf = [&](ChunkPipeline::Consumer writer) {
        return announce ? announcingWhenWritten(std::move(writer), length, unwritten, onWritten) : writer;
    };
    // The read-backs that trail their writers on threads of their own (files the pipeline reads
    // on threads: of a chunk or more, or no regular file). They end before their copies can go,
    // and are given up, whatever happened, before they are waited for. Only such a copy's writes
    // and read-backs answer to a pause or stop themselves: a smaller one is a single chunk, held
    // before it is read and done once read.
    const bool follow = !(regular && length < static_cast<std::int64_t>(ChunkPipeline::chunkSize));
    std::vector<std::shared_ptr<ReadBackState>> readBacks;
    WorkerGroup followers;
    struct GiveUp {
        std::vector<std::shared_ptr<ReadBackState>>& readBacks;
        ~GiveUp() {
            for (const auto& r : readBacks) r->giveUp();
        }
    } giveUp{readBacks};
    for (std::size_t k = 0; k < result.copies.size(); ++k) {
        const int fd = result.copies[k].fd();
        if (readBack) {
            std::vector<ChunkPipeline::Consumer> pair;
            try {
                readBacks.push_back(std::make_shared<ReadBackState>());
                pair = writerAndChecker(result.copies[k], result.readBackDigests[k], readBacks.back(), follow,
                                        follow ? stop : std::stop_token(), follow ? control : nullptr);
            } catch (const std::exception&) {
                throw DestinationError(k, std::current_exception());
            }
            // readBacks keeps it until the follower has ended (and holds its buffer till then).
            if (follow) followers.run([r = readBacks.back().get()] { r->follow(); });
            pair.front() = writerOf(std::move(pair.front()));
            for (auto& c : pair) consumers.push_back(forDestination(std::move(c), k));
            continue;
        }
        consumers.push_back(forDestination(writerOf({
            [fd, offset = off_t(0), stop = follow ? stop : std::stop_token(),
             control = follow ? control : nullptr](std::span<const std::byte> chunk) mutable {
                betweenChunks(control, stop);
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
        }), k));
    }
    result.bytes = ChunkPipeline::run(source.get(), consumers, onBytes, stop, 3, length, control);
    // A copy read back on a thread of its own is done only now: a stop or cancel that came during
    // its read-back ends it, whether or not the read-back met it between chunks.
    if (readBack && follow && !result.copies.empty() && (stop.stop_requested() || (control && control->isCancelled())))
        throw Cancelled();
    if (regular) {
        // Exactly the size it had, nothing beyond it, and the same size and times now. The look
        // beyond the end goes past the I/O seam: it is no read of the copy's bytes.
        bool same = result.bytes == length;
        if (same) {
            std::byte beyond{};
            ssize_t n;
            do n = ::pread(source.get(), &beyond, 1, static_cast<off_t>(length));
            while (n < 0 && errno == EINTR);
            if (n < 0) throwErrno(errno);
            same = n == 0;
        }
        struct stat after {};
        if (::fstat(source.get(), &after) != 0) throwErrno(errno);
        if (!same || !sameSourceFacts(opened, after)) throw VeskError::sourceChanged(from.filename().string());
    }
    result.digest = hash.finish();
    // A copy read back as it was written may have been read through the cache, where a FUSE
    // driver can answer wrongly when something opens the copy meanwhile (see readBackDigest). One
    // that read back otherwise is read once more, whole, from the medium, now that it is synced
    // (directly where the drive allows it): a copy that truly differs differs again.
    for (std::size_t k = 0; k < result.readBackDigests.size(); ++k) {
        if (result.readBackDigests[k] == result.digest) continue;
        try {
            result.readBackDigests[k] = result.copies[k].readBackDigest(stop, control);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            throw DestinationError(k, std::current_exception());
        }
    }
    return result;
}

namespace {

// The failure itself for the one-call copies, which name no destination by index.
template <typename F>
auto unwrapped(F&& work) {
    try {
        return work();
    } catch (const DestinationError& e) {
        std::rethrow_exception(e.cause());
    }
}

} // namespace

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
    Staged staged = unwrapped([&] { return stage(from, to, onBytes, std::move(stop)); });
    for (auto& copy : staged.copies)
        if (!copy.publish(copy.destination())) throw VeskError::destinationNotWritable(copy.destination().string());
    return staged.digest;
}

std::string copyAndVerify(const fs::Path& from, const fs::Path& to, const ByteCallback& onBytes,
                          std::stop_token stop) {
    Staged staged = unwrapped([&] { return stage(from, {to}, onBytes, stop); });
    StagedCopy& copy = staged.copies.front();
    if (copy.readBackDigest(stop) != staged.digest)
        throw VeskError::verificationFailed(from.filename().string(), to.string());
    if (!copy.publish(to)) throw VeskError::destinationNotWritable(to.string());
    return staged.digest;
}

void prefetch(const fs::Path& file) {
    if (const auto facts = fs::stat(file, true); !facts || !facts->isRegular) return;
    const fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd) ::posix_fadvise(fd.get(), 0, 32 * 1024 * 1024, POSIX_FADV_WILLNEED);
}

bool removeIfStaleTemporaryAt(int folderFd, std::string_view name) {
    if (fs::isReservationMarkerName(name)) return fs::removeIfStaleReservation(folderFd, name);
    if (!isTemporaryName(name)) return false;
    const std::string entry(name);
    return fs::lockAbandonedAt(folderFd, entry.c_str()) && ::unlinkat(folderFd, entry.c_str(), 0) == 0;
}

bool removeIfStaleTemporary(const fs::Path& entry) {
    const std::string name = entry.filename().native();
    if (!isTemporaryName(name) && !fs::isReservationMarkerName(name)) return false;
    const fs::Path parent = entry.parent_path().empty() ? fs::Path(".") : entry.parent_path();
    const fs::UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder && removeIfStaleTemporaryAt(folder.get(), entry.filename().native());
}

namespace {

// Goes through folder's hidden entries of this module's own: stale temporaries go too when asked,
// intact markers no live publish holds go with the reservations they prove ours, and an entry whose
// marker the drive broke (a name cut short, or a marker's name over content no run writes) is left
// alone. Returns whether such a broken one is there. Another module's hidden files (a re-organise's
// aside names) are passed by.
bool clearOwnLeftoversIn(const fs::Path& folder, bool temporariesToo) {
    std::vector<fs::NamedEntry> entries;
    try {
        entries = fs::listNames(folder, false);
    } catch (const std::exception&) {
        return false;
    }
    // Listed by name alone: a folder of photos makes no path for each of them, and is opened
    // once, when a name of ours is found.
    fs::UniqueFd dir;
    bool broken = false;
    for (const auto& entry : entries) {
        if (entry.isDirectory) continue;
        const std::string& name = entry.name;
        // Markers share the temporaries' prefix.
        if (!name.starts_with(kPrefix)) continue;
        if (!dir) dir = fs::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) return false;
        if (isTemporaryName(name)) {
            if (temporariesToo) removeIfStaleTemporaryAt(dir.get(), name);
        } else if (ReorganizeEngine::isAsideName(name)) {
            continue;
        } else if (!fs::isReservationMarkerName(name)) {
            broken = true; // its name cut short
        } else if (!fs::removeIfStaleReservation(dir.get(), name)) {
            // Kept, though no live publish holds it: it holds no record a run writes.
            if (fs::lockAbandonedAt(dir.get(), name.c_str())) broken = true;
        }
    }
    return broken;
}

} // namespace

bool clearReservationMarkers(const fs::Path& folder) { return clearOwnLeftoversIn(folder, false); }

bool removeStaleTemporaries(const fs::Path& folder) { return clearOwnLeftoversIn(folder, true); }

} // namespace vesk::VerifiedCopy
