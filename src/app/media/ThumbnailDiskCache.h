#pragma once
// Thumbnails kept across launches as small JPEG files, named by the SHA-256 of the media file's
// path, size and modification time, so a changed file misses. A read renews the cache file's
// modification time; the trim deletes the least recently written or read files first. Every
// failure is silent and only costs a new decode. Safe to use from several threads at once.

#include <QImage>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace vesk {

class ThumbnailDiskCache {
public:
    static constexpr std::int64_t kBudgetBytes = 500'000'000;
    static constexpr int kJpegQuality = 80;

    // folder none turns the cache off. The folder is created on first use.
    explicit ThumbnailDiskCache(std::optional<std::filesystem::path> folder);

    // The caches folder of the user (QStandardPaths::GenericCacheLocation) + "/Vesk/thumbnails";
    // none when the system reports no caches folder.
    static std::optional<std::filesystem::path> defaultFolder();

    // The modification time as seconds since 1970 in its shortest round-trip decimal form,
    // always with a fractional part ("1700000000.0", "1700000000.5").
    static std::string modificationTimeText(std::int64_t seconds, long nanoseconds);
    // "<path>|<size>|<mtime>" from the file's current size and modification time; none when
    // they cannot be read.
    static std::optional<std::string> keyText(const std::filesystem::path& mediaFile);
    // The SHA-256 of keyText as 64 lower-case hexadecimal digits; none when keyText is none.
    static std::optional<std::string> key(const std::filesystem::path& mediaFile);

    // The thumbnail stored under key, whose file gets the current time as its modification time;
    // a null image when there is none, it lacks the JPEG end marker or cannot be decoded.
    QImage load(const std::string& key);
    // Stores image under key: written to "<key>.jpg.tmp-<random>" beside it, then renamed over
    // "<key>.jpg". Not synced: a file lost or cut short by a crash is a miss and is written again.
    void write(const QImage& image, const std::string& key);
    // When the folder holds more than budget bytes in its visible regular files, deletes them
    // oldest modification first until at most 8/10 of the budget remain.
    void trim(std::int64_t budget = kBudgetBytes);

    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    std::filesystem::path fileFor(const std::string& key) const;

private:
    void ensureFolder();

    std::optional<std::filesystem::path> folder_;
    std::once_flag created_;
};

} // namespace vesk
