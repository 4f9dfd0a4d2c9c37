/*
 * Gives decoders read access to a regular file through positioned reads on a descriptor it owns,
 * both as a read-only QIODevice and as whole-range byte reads. The constructor opens the device
 * only after the descriptor proves to be a regular file, and it records the size once. readData
 * and readRange read at explicit offsets, so neither moves a shared file position and the two can
 * be mixed freely.
 */
#include "app/media/MediaFile.h"

#include "core/platform/IoFaults.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace vesk {

MediaFile::MediaFile(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer; the regular-file
    // check below then rejects such a file.
    fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    fd_ = std::move(fd);
    size_ = st.st_size;
    QIODevice::open(QIODevice::ReadOnly);
}

MediaFile::~MediaFile() { QIODevice::close(); }

qint64 MediaFile::readData(char* data, qint64 maxSize) {
    const qint64 offset = pos();
    // Clamps the read to the bytes left before the recorded size. At offset 90 of a 100-byte file,
    // a 64-byte request reads 10; at or past the end it reads nothing and returns 0.
    const qint64 want = std::min(maxSize, std::max<qint64>(0, size_ - offset));
    if (want <= 0) return 0;
    for (;;) {
        const ssize_t n = io::pread(fd_.get(), data, std::size_t(want), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        return n;
    }
}

std::optional<QByteArray> MediaFile::readRange(qint64 offset, qint64 bytes) {
    if (!fd_) return std::nullopt;
    QByteArray buffer(bytes, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < bytes) {
        const ssize_t n = io::pread(fd_.get(), buffer.data() + filled, std::size_t(bytes - filled),
                                    off_t(offset + filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break; // shorter than it was
        filled += n;
    }
    buffer.truncate(filled);
    return buffer;
}

std::optional<QByteArray> MediaFile::head(qint64 bytes) { return readRange(0, std::min(bytes, size_)); }

std::optional<QByteArray> MediaFile::readWhole(qint64 maxBytes) {
    if (size_ > maxBytes) return std::nullopt;
    return readRange(0, size_);
}

} // namespace vesk
