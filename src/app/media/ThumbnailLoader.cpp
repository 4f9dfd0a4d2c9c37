/*
 * Serves thumbnails, previews and video durations as futures, answering at once from in-memory
 * caches and otherwise running the work on one of three thread pools. Thumbnail tasks check the
 * disk cache before calling the decoder and write new results back on the idle-priority pool.
 * Preview tasks run on the user-initiated pool and are listed while queued, so requests abandoned
 * before they start can be taken back. Every task gets a rising priority from a shared counter,
 * and stop drops queued work and then waits for the rest.
 */
#include "app/media/ThumbnailLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <QRunnable>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>

namespace vesk {

namespace {

// A future already finished with value, used for answers found in a cache.
template <typename T>
QFuture<T> readyFuture(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

} // namespace

// An empty diskCacheFolder gives the disk cache no folder, which turns it off.
ThumbnailLoader::ThumbnailLoader(Options options)
    : decoder_(std::move(options.decoder)), disk_(options.diskCacheFolder.empty() ? std::nullopt
                                             : std::optional<std::filesystem::path>(options.diskCacheFolder)) {
    // Without an explicit count, half the ideal thread count, kept within 2 to 4: 12 cores give 6,
    // clamped to 4, and 2 cores give 1, raised to 2.
    const int utility = options.utilityThreads > 0
                            ? options.utilityThreads
                            : std::clamp(QThread::idealThreadCount() / 2, 2, 4);
    utility_.setMaxThreadCount(utility);
    userInitiated_.setMaxThreadCount(std::max(1, options.userInitiatedThreads));
    lowPriority_.setMaxThreadCount(std::max(1, options.lowPriorityThreads));
    utility_.setThreadPriority(QThread::LowPriority);
    userInitiated_.setThreadPriority(QThread::NormalPriority);
    lowPriority_.setThreadPriority(QThread::IdlePriority);
    // The startup trim runs on the idle-priority pool, behind nothing but other low-priority work.
    if (options.trimAtStart) lowPriority_.start([this] { disk_.trim(ThumbnailDiskCache::kBudgetBytes); });
}

ThumbnailLoader::~ThumbnailLoader() { waitForIdle(); }

ThumbnailLoader& ThumbnailLoader::shared() {
    // Function-local statics build one loader on the first call, and the lambda below registers
    // the post routine only once.
    static ThumbnailLoader loader;
    // A decode still running when the application object goes would use Qt's image plugins while
    // they are torn down: the application's end drops the queued requests and waits for the rest.
    static const bool stopsWithTheApplication = [] {
        qAddPostRoutine([] { loader.stop(); });
        return true;
    }();
    (void)stopsWithTheApplication;
    return loader;
}

QString ThumbnailLoader::keyOf(const std::filesystem::path& file) { return QFile::decodeName(file.c_str()); }

QString ThumbnailLoader::keyOf(const ScannedFile& file)
{
    // A file without a modification time is keyed by its path alone.
    QString key = keyOf(file.sourceURL);
    if (!file.modificationTime) return key;
    // NUL separators join path, size and nanoseconds, so a change in either size or time gives a
    // new key and misses the memory caches.
    const auto modified = std::chrono::duration_cast<std::chrono::nanoseconds>(file.modificationTime->time_since_epoch());
    // NUL never occurs in a path, so no path can spell another file's key.
    return key + QChar(u'\0') + QString::number(file.fileSize) + QChar(u'\0') + QString::number(modified.count());
}

ScannedFile ThumbnailLoader::requestFor(const std::filesystem::path& file, MediaType mediaType)
{
    ScannedFile request;
    request.sourceURL = file;
    request.fileName = file.filename().string();
    request.fileSize = 0;
    request.mediaType = mediaType;
    request.captureDate = Date::min();
    return request;
}

int ThumbnailLoader::nextPriority() {
    // Wraps back to 0 after two billion requests; the order is only a preference.
    return sequence_.fetch_add(1, std::memory_order_relaxed) & INT_MAX;
}

QFuture<QImage> ThumbnailLoader::thumbnail(const ScannedFile& file) {
    const QString key = keyOf(file);
    if (auto hit = thumbnails_.value(key)) return readyFuture(std::move(*hit));
    // Sidecar files are never decoded; they get a null image at once.
    if (file.mediaType == MediaType::sidecar) return readyFuture(QImage());

    auto promise = std::make_shared<QPromise<QImage>>();
    promise->start();
    QFuture<QImage> future = promise->future();
    const std::filesystem::path path = file.sourceURL;
    const MediaType type = file.mediaType;
    utility_.start(
        [this, promise, key, path, type] {
            // The disk key comes from a fresh stat of the file, independent of the memory key
            // built from the request.
            const std::optional<std::string> diskKey = ThumbnailDiskCache::key(path);
            if (diskKey) {
                QImage cached = disk_.load(*diskKey);
                if (!cached.isNull()) {
                    thumbnails_.insert(key, cached);
                    promise->addResult(std::move(cached));
                    promise->finish();
                    return;
                }
            }
            QImage image = decoder_->thumbnail(path, type);
            if (!image.isNull()) {
                thumbnails_.insert(key, image);
                if (diskKey)
                    lowPriority_.start([this, image, diskKey] { disk_.write(image, *diskKey); });
            }
            promise->addResult(std::move(image));
            promise->finish();
        },
        nextPriority());
    return future;
}

QFuture<QImage> ThumbnailLoader::preview(const ScannedFile& file) {
    const QString key = keyOf(file);
    if (auto hit = previews_.value(key)) return readyFuture(std::move(*hit));
    // Only photo and RAW photo files have previews; every other type gets a null image at once.
    if (file.mediaType != MediaType::photo && file.mediaType != MediaType::rawPhoto) return readyFuture(QImage());

    auto promise = std::make_shared<QPromise<QImage>>();
    promise->start();
    QFuture<QImage> future = promise->future();
    const std::filesystem::path path = file.sourceURL;
    const MediaType type = file.mediaType;
    // Queued decodes whose requester gave up leave the queue now, so they hold no place in it.
    dropCancelledPreviews();
    // Counted before queuing. Each path, whether dropped from the queue, cancelled at start or
    // decoded, decrements it exactly once.
    ++previewsInFlight_;
    auto entry = std::make_shared<QueuedPreview>();
    entry->promise = promise;
    QRunnable* task = QRunnable::create([this, promise, key, path, type, entry] {
        {
            std::lock_guard lock(queuedMutex_);
            // Once running, the task removes its own entry, so the queued list holds only tasks
            // the pool has not started.
            std::erase_if(queuedPreviews_, [&](const auto& e) { return e == entry; });
        }
        // Nobody waits for it any more (the viewer moved on): the decode is dropped.
        if (promise->isCanceled()) {
            promise->finish();
            --previewsInFlight_;
            return;
        }
        QImage image = decoder_->preview(path, type);
        if (!image.isNull()) previews_.insert(key, image);
        promise->addResult(std::move(image));
        promise->finish();
        --previewsInFlight_;
    });
    // The pool deletes the task after it ran; one taken back from the queue is deleted here.
    entry->task = task;
    {
        std::lock_guard lock(queuedMutex_);
        queuedPreviews_.push_back(entry);
    }
    userInitiated_.start(task, nextPriority());
    return future;
}

void ThumbnailLoader::dropCancelledPreviews() {
    std::vector<std::shared_ptr<QueuedPreview>> dropped;
    {
        std::lock_guard lock(queuedMutex_);
        for (auto it = queuedPreviews_.begin(); it != queuedPreviews_.end();) {
            // Only a cancelled task still waiting in the pool is taken back. One that has already
            // started fails tryTake and ends through its own cancellation check.
            if ((*it)->promise->isCanceled() && userInitiated_.tryTake((*it)->task)) {
                dropped.push_back(*it);
                it = queuedPreviews_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& entry : dropped) {
        // Finished without a result, and outside the lock, so a waiter sees a completed future
        // holding no image.
        entry->promise->finish();
        delete entry->task;
        --previewsInFlight_;
    }
}

QFuture<std::optional<double>> ThumbnailLoader::videoDuration(const std::filesystem::path& file) {
    const QString key = keyOf(file);
    // A cached 0 records an earlier failure and is answered as none without asking the decoder
    // again.
    if (auto hit = durations_.value(key))
        return readyFuture(*hit > 0 ? std::optional<double>(*hit) : std::nullopt);

    auto promise = std::make_shared<QPromise<std::optional<double>>>();
    promise->start();
    QFuture<std::optional<double>> future = promise->future();
    utility_.start(
        [this, promise, key, file] {
            const std::optional<double> seconds = decoder_->videoDuration(file);
            // A failure is remembered as 0 until the entry is evicted.
            durations_.insert(key, seconds.value_or(0.0));
            promise->addResult(seconds);
            promise->finish();
        },
        nextPriority());
    return future;
}

// Durations stay cached; only the two image caches are emptied.
void ThumbnailLoader::clearImageCaches() {
    thumbnails_.clear();
    previews_.clear();
}

void ThumbnailLoader::stop() {
    // Clearing first removes queued tasks, so the waits that follow cover only tasks already
    // running.
    utility_.clear();
    userInitiated_.clear();
    lowPriority_.clear();
    waitForIdle();
}

void ThumbnailLoader::waitForIdle() {
    // Utility is waited for before lowPriority because utility tasks can still queue disk writes
    // onto lowPriority while they finish.
    utility_.waitForDone();
    userInitiated_.waitForDone();
    lowPriority_.waitForDone();
}

} // namespace vesk
