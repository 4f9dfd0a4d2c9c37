/*
 * Keeps thumbnails as JPEG files in one folder, each named by a hash of the media file's path,
 * size and modification time. load checks that the cache file is regular, touches its modification
 * time, reads it whole and decodes it within size limits. write encodes into memory, writes a
 * randomly named temporary file and renames it into place. trim deletes the oldest-touched files
 * once the folder exceeds a byte budget. All three create the folder lazily through a once flag
 * and give up quietly on failure.
 */
#include "app/media/ThumbnailDiskCache.h"

#include "app/media/DecodeLimits.h"
#include "app/media/DetachedCopy.h"
#include "app/media/MediaFile.h"
#include "core/base/Hashing.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// Cache files are a few tens of KiB; anything far larger is no file of ours.
constexpr qint64 kMaxCacheFileBytes = 16 * 1024 * 1024;
// The largest side accepted from a cache file's header; a file reporting a larger side is treated
// as a miss.
constexpr int kMaxCachedSide = 4096;

// Compares by seconds, then by nanoseconds, which the oldest-first trim order needs.
bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

} // namespace

ThumbnailDiskCache::ThumbnailDiskCache(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

std::optional<std::filesystem::path> ThumbnailDiskCache::defaultFolder() {
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (caches.isEmpty()) return std::nullopt;
    return std::filesystem::path(QFile::encodeName(caches).toStdString()) / "Vesk" / "thumbnails";
}

std::string ThumbnailDiskCache::modificationTimeText(std::int64_t seconds, long nanoseconds) {
    // Fixed notation with the shortest round-trip digits: 1700000000 s and 500000000 ns give
    // 1700000000.5, while whole seconds print without a point and get ".0" appended below.
    const double value = double(seconds) + double(nanoseconds) / 1e9;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::optional<std::string> ThumbnailDiskCache::keyText(const std::filesystem::path& mediaFile) {
    struct stat st {};
    // stat follows symlinks, so the key pairs the link's path with the target's size and time.
    if (::stat(mediaFile.c_str(), &st) != 0) return std::nullopt;
    return mediaFile.native() + "|" + std::to_string(std::int64_t(st.st_size)) + "|"
         + modificationTimeText(std::int64_t(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
}

std::optional<std::string> ThumbnailDiskCache::key(const std::filesystem::path& mediaFile) {
    const auto text = keyText(mediaFile);
    if (!text) return std::nullopt;
    // Hashing gives a fixed-length file name whatever characters or length the path has.
    return Hashing::sha256(std::as_bytes(std::span(text->data(), text->size())));
}

std::filesystem::path ThumbnailDiskCache::fileFor(const std::string& key) const {
    return folder_ ? *folder_ / (key + ".jpg") : std::filesystem::path();
}

void ThumbnailDiskCache::ensureFolder() {
    std::call_once(created_, [this] {
        std::error_code ignored; // it exists already, or cannot be made: reads miss, writes fail
        if (folder_) std::filesystem::create_directories(*folder_, ignored);
    });
}

QImage ThumbnailDiskCache::load(const std::string& key) {
    if (!folder_) return {};
    ensureFolder();
    const std::filesystem::path file = fileFor(key);
    struct stat st {};
    // lstat rejects symlinks and other non-regular entries before the time is touched or the file
    // is opened.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // The least-recently-used mark; an error is ignored.
    const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, file.c_str(), now, AT_SYMLINK_NOFOLLOW);

    MediaFile cached(file);
    if (!cached.isOpen()) return {};
    // readWhole refuses anything beyond kMaxCacheFileBytes, so a stray large file is a miss rather
    // than a large allocation.
    const auto bytes = cached.readWhole(kMaxCacheFileBytes);
    // A file cut short (by a crash, a full disk, a concurrent trim) lacks the end marker.
    if (!bytes || bytes->size() < 4 || !bytes->endsWith("\xFF\xD9")) return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer, "jpeg");
    reader.setAllocationLimit(decode::kAllocationLimitMB);
    const QSize size = reader.size();
    // Checked from the header alone: an empty size or a side over kMaxCachedSide means no decode
    // is attempted.
    if (size.isEmpty() || size.width() > kMaxCachedSide || size.height() > kMaxCachedSide) return {};
    return detachedCopy(reader.read());
}

void ThumbnailDiskCache::write(const QImage& image, const std::string& key) {
    if (!folder_ || image.isNull()) return;
    ensureFolder();
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        if (!buffer.open(QIODevice::WriteOnly)) return;
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(kJpegQuality);
        // RGB32 carries no alpha channel, which is the form handed to the JPEG writer.
        if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return;
    }
    const std::filesystem::path target = fileFor(key);
    // Not hidden: a leftover of a crashed write is an ordinary file the trim removes in time.
    const std::filesystem::path temporary =
        target.string() + ".tmp-" + QString::number(QRandomGenerator::global()->generate64(), 16).toStdString();
    try {
        fs::UniqueFd fd = fs::createExclusive(temporary, 0644);
        const bool written = io::writeAll(fd.get(), encoded.constData(), std::size_t(encoded.size()));
        // release passes the descriptor to close so that a failed close is seen. rename then swaps
        // the target in one step, so a reader finds the old file or the new one, never a partial
        // write.
        const bool closed = ::close(fd.release()) == 0;
        if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) ::unlink(temporary.c_str());
    } catch (const std::system_error&) {
        // The folder is missing or unwritable: no thumbnail is kept this time.
    }
}

void ThumbnailDiskCache::trim(std::int64_t budget) {
    if (!folder_) return;
    ensureFolder();
    struct Entry {
        std::filesystem::path path;
        std::int64_t size;
        timespec modified;
    };
    std::vector<Entry> entries;
    try {
        for (const auto& item : fs::listDirectory(*folder_, /*skipHidden=*/true)) {
            struct stat st {};
            if (::lstat(item.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            entries.push_back({item.path, std::int64_t(st.st_size), st.st_mtim});
        }
    } catch (const std::system_error&) {
        return;
    }
    std::int64_t total = 0;
    for (const auto& e : entries) total += e.size;
    if (total <= budget) return;
    // Oldest modification first. Because load touches the times, files read recently sort late and
    // survive; stable_sort keeps the listing order among equal times.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return earlier(a.modified, b.modified); });
    // Trimming below the budget leaves room for later writes: a 500,000,000-byte budget trims down
    // to 400,000,000 bytes.
    const std::int64_t target = budget * 8 / 10;
    for (const auto& e : entries) {
        if (total <= target) break;
        ::unlink(e.path.c_str());
        total -= e.size; // also when the deletion failed, so one stuck file cannot stall the trim
    }
}

} // namespace vesk
