#pragma once
// The one source of thumbnails (320 pixels), large photo previews (3000 pixels) and video
// durations for every screen. Three count-limited memory caches (images keyed by the file's path,
// size and modification time, durations by its path), a JPEG disk cache for thumbnails, and bounded thread pools, so no request gets a thread of its
// own: utility (decodes and disk reads, the newest request first), user-initiated (previews, the
// newest first) and low priority (disk writes and the trim).

#include "app/media/MediaDecoder.h"
#include "app/media/MemoryCache.h"
#include "app/media/ThumbnailDiskCache.h"
#include "core/records/ScannedFile.h"

#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QImage>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>
#include <optional>

namespace vesk {

// How a loader is made; tests point the disk cache at their own folder and fake the decoder.
struct ThumbnailLoaderOptions {
    // The disk cache folder; empty turns the disk cache off.
    std::filesystem::path diskCacheFolder = ThumbnailDiskCache::defaultFolder().value_or(std::filesystem::path());
    std::shared_ptr<MediaDecoder> decoder = std::make_shared<LibraryMediaDecoder>();
    int utilityThreads = 0;        // 0: from the processor count, 2 to 4
    int userInitiatedThreads = 1; // the viewer shows one preview at a time
    int lowPriorityThreads = 1;
    bool trimAtStart = true;       // the trim runs once, when the loader is made
};

class ThumbnailLoader {
public:
    static constexpr std::size_t kThumbnailCount = 600;
    static constexpr std::size_t kPreviewCount = 6;
    static constexpr std::size_t kDurationCount = 2000;

    using Options = ThumbnailLoaderOptions;

    ThumbnailLoader() : ThumbnailLoader(Options()) {}
    explicit ThumbnailLoader(Options options);
    // Waits for the work already queued (a disk write in flight completes).
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // The loader of the process, made on first use; stopped when the application object goes.
    static ThumbnailLoader& shared();
    // Drops the requests not started yet (their futures end cancelled) and waits for the others.
    void stop();

    // The file's thumbnail; a null image for sidecars and files that cannot be read. A failure is
    // not cached, so a later request tries again.
    QFuture<QImage> thumbnail(const ScannedFile& file);
    // A large preview of a photo or RAW; a null image for other media and on failure. Cancelling
    // the future drops the decode while it is still queued.
    QFuture<QImage> preview(const ScannedFile& file);
    // The clip's duration in seconds; none when unknown or not positive. A failure is remembered
    // (as 0) until its entry is evicted.
    QFuture<std::optional<double>> videoDuration(const std::filesystem::path& file);

    // Empties the thumbnail and preview caches (a card was ejected); durations stay.
    void clearImageCaches();

    // Waits until every queued and running task of the loader has finished.
    void waitForIdle();
    // Preview decodes queued or running (a cancelled one counts until its task has dropped it).
    int previewsInFlight() const { return previewsInFlight_.load(); }

    MemoryCache<QImage>& thumbnailCache() { return thumbnails_; }
    MemoryCache<QImage>& previewCache() { return previews_; }
    MemoryCache<double>& durationCache() { return durations_; }

    // The memory cache key of a file known by its path only: its path text.
    static QString keyOf(const std::filesystem::path& file);
    // The key of a scanned file: its path with the size and modification time the scan read, so
    // another file at that path (a card swapped at the same mount point) is not served this one's
    // picture. A record without a modification time is keyed by its path.
    static QString keyOf(const ScannedFile& file);
    // The request for a file known only by its path and media type (a calendar or viewer item):
    // size unknown, no capture date.
    static ScannedFile requestFor(const std::filesystem::path& file, MediaType mediaType);

private:
    // Higher runs first: a newer request overtakes older queued ones.
    int nextPriority();
    // Takes queued preview decodes whose future was cancelled out of the pool.
    void dropCancelledPreviews();

    struct QueuedPreview {
        std::shared_ptr<QPromise<QImage>> promise;
        QRunnable* task = nullptr; // owned by the pool while queued
    };

    std::shared_ptr<MediaDecoder> decoder_;
    MemoryCache<QImage> thumbnails_{kThumbnailCount};
    MemoryCache<QImage> previews_{kPreviewCount};
    MemoryCache<double> durations_{kDurationCount};
    ThumbnailDiskCache disk_;
    std::atomic<int> sequence_{0};
    std::atomic<int> previewsInFlight_{0};
    std::mutex queuedMutex_;
    std::vector<std::shared_ptr<QueuedPreview>> queuedPreviews_;
    // Declared last: destroyed first, so every task finishes while the caches still exist.
    QThreadPool lowPriority_;
    QThreadPool userInitiated_;
    QThreadPool utility_;
};

} // namespace vesk
