/*
 * Drives ThumbnailLoader with a fake decoder that counts, fails or blocks calls, and sometimes
 * with the real decoder. The tests cover three in-memory caches: thumbnails, previews and
 * durations. Only thumbnails also go to the disk cache, keyed by path, size and modification time.
 * Failed images are retried, but a failed duration is remembered. Each cache has a count limit. A
 * cancelled queued preview is dropped, and queued work runs newest first. The loader copes with an
 * unusable cache folder and with bad media, and it can trim the disk cache at start. waitForIdle
 * is called before inspecting the disk so that background writes and trims have finished.
 */
#include "app/media/ThumbnailLoader.h"

#include "MediaSamples.h"

#include "core/platform/FileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace vesk {
namespace VESK_UNITY_ID {
namespace {

using namespace samples;
using namespace std::chrono_literals;

// Decodes nothing: counts calls, fails the paths it is told to, and can hold a path until released.
class FakeDecoder final : public MediaDecoder {
public:
    // Records the call first, then returns a green 320×213 image, or a null image if the path is
    // marked as failing.
    QImage thumbnail(const std::filesystem::path& file, MediaType) override {
        enter("thumbnail", file);
        std::lock_guard lock(mutex_);
        return failing_.count(file) ? QImage() : solidImage({320, 213}, QColor(10, 200, 10));
    }
    // Same pattern, with a larger blue 1200×800 image so previews are told apart from thumbnails.
    QImage preview(const std::filesystem::path& file, MediaType) override {
        enter("preview", file);
        std::lock_guard lock(mutex_);
        return failing_.count(file) ? QImage() : solidImage({1200, 800}, QColor(10, 10, 200));
    }
    // Every decodable clip reports 12.5 seconds.
    std::optional<double> videoDuration(const std::filesystem::path& file) override {
        enter("duration", file);
        std::lock_guard lock(mutex_);
        if (failing_.count(file)) return std::nullopt;
        return 12.5;
    }

    // on=false removes the path from the failing set, so later calls succeed.
    void fail(const std::filesystem::path& file, bool on = true) {
        std::lock_guard lock(mutex_);
        if (on) failing_.insert(file);
        else failing_.erase(file);
    }
    // Only one path can be held; a new call replaces the earlier one.
    void hold(const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        held_ = file;
    }
    // Waits (boundedly) until the held path's call has started.
    bool waitUntilHeld() {
        // Returns false if 30 seconds pass without the held call starting.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return holding_; });
    }
    // Clearing held_ satisfies the predicate the blocked enter() waits on, and notify_all wakes
    // it.
    void release() {
        std::lock_guard lock(mutex_);
        held_.reset();
        changed_.notify_all();
    }
    // Counts are keyed "kind:path". operator[] inserts a zero, so a path never called reads 0.
    int calls(const std::string& kind, const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        return counts_[kind + ":" + file.string()];
    }
    // A copy of the file names in call order, across all kinds.
    std::vector<std::string> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    // Holds the mutex while counting. For the held path it sets holding_, wakes waitUntilHeld,
    // then waits up to 30 seconds for release. This keeps one loader worker thread busy so later
    // requests stay queued.
    void enter(const std::string& kind, const std::filesystem::path& file) {
        std::unique_lock lock(mutex_);
        ++counts_[kind + ":" + file.string()];
        order_.push_back(file.filename());
        if (held_ && *held_ == file) {
            holding_ = true;
            changed_.notify_all();
            // wait_for releases the mutex while waiting, which lets release() and the query
            // methods run meanwhile.
            changed_.wait_for(lock, 30s, [&] { return !held_; });
            holding_ = false;
        }
    }

    // Guards every field below. changed_ signals both ways: holding_ becoming true, and held_
    // being cleared.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::filesystem::path> failing_;
    std::optional<std::filesystem::path> held_;
    bool holding_ = false;
    std::map<std::string, int> counts_;
    std::vector<std::string> order_;
};

// Leaves fileSize and modificationTime unset; the test at the same-path case fills them itself.
ScannedFile scanned(const std::filesystem::path& file, MediaType type = MediaType::photo) {
    ScannedFile f;
    f.sourceURL = file;
    f.fileName = file.filename();
    f.mediaType = type;
    return f;
}

// Blocks the calling thread until the loader's future finishes.
template <typename T>
T await(QFuture<T> future) {
    future.waitForFinished();
    return future.result();
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The error_code overload turns a missing or blocked folder into an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) files.push_back(entry.path());
    return files;
}

class ThumbnailLoaderTest : public ::testing::Test {
protected:
    std::filesystem::path media = freshFolder("media");
    std::filesystem::path cacheFolder = freshFolder("cache") / "Vesk" / "thumbnails";
    std::shared_ptr<FakeDecoder> fake = std::make_shared<FakeDecoder>();

    // Points the disk cache into a fresh folder. It uses the fake decoder unless the real one is
    // asked for, and turns off trimming at start so no test but the last has files deleted behind
    // it.
    ThumbnailLoader::Options options(bool realDecoder = false) {
        ThumbnailLoader::Options o;
        o.diskCacheFolder = cacheFolder;
        if (!realDecoder) o.decoder = fake;
        o.trimAtStart = false;
        return o;
    }
    std::filesystem::path touch(const std::string& name) {
        const auto file = media / name;
        // Writes the name as the content so each file is non-empty and files differ in size.
        std::ofstream(file) << name;
        return file;
    }
};

TEST_F(ThumbnailLoaderTest, ASecondRequestIsAMemoryHitWithoutDecodeOrDisk) {
    ThumbnailLoader loader(options());
    const auto file = touch("a.jpg");
    const QImage first = await(loader.thumbnail(scanned(file)));
    ASSERT_FALSE(first.isNull());
    loader.waitForIdle(); // the disk write is done, so the folder can be removed under nobody
    std::filesystem::remove_all(cacheFolder); // a disk read would now miss
    // The future is already finished, and the same cacheKey shows the very QImage from memory was
    // returned, with no second decode.
    QFuture<QImage> second = loader.thumbnail(scanned(file));
    EXPECT_TRUE(second.isFinished()); // answered at once
    EXPECT_EQ(second.result().cacheKey(), first.cacheKey());
    EXPECT_EQ(fake->calls("thumbnail", file), 1);
}

TEST_F(ThumbnailLoaderTest, AnotherFileAtTheSamePathIsNotServedTheFirstOnesPicture) {
    // Two cards of one make mount at one path and number their files alike: a scanned file is
    // known by its path, size and modification time.
    ThumbnailLoader loader(options());
    const auto file = touch("IMG_0001.JPG");
    auto scannedNow = [&] {
        ScannedFile f = scanned(file);
        const auto facts = fs::stat(file);
        f.fileSize = facts->size;
        f.modificationTime = facts->modificationTime;
        return f;
    };
    const ScannedFile first = scannedNow();
    await(loader.thumbnail(first));
    await(loader.preview(first));
    loader.waitForIdle();

    // The new content changes the size (12 to 22 bytes) and the time moves 2 seconds. Either
    // change alone changes the key, so both images are decoded again.
    std::ofstream(file) << "the other card's photo";
    fs::setModificationTime(file, *first.modificationTime + 2s);
    const ScannedFile second = scannedNow();
    await(loader.thumbnail(second));
    await(loader.preview(second));
    EXPECT_EQ(fake->calls("thumbnail", file), 2);
    EXPECT_EQ(fake->calls("preview", file), 2);
    EXPECT_TRUE(loader.thumbnail(second).isFinished()); // and that one is kept in turn
    EXPECT_EQ(fake->calls("thumbnail", file), 2);
}

TEST_F(ThumbnailLoaderTest, ThumbnailsAreKeptOnDiskAcrossLoadersAndEachReadRenewsTheFile) {
    const auto file = media / "IMG_1.jpg";
    ASSERT_TRUE(writeJpeg(file, solidImage({600, 400}, QColor(200, 40, 40))));
    const auto key = ThumbnailDiskCache::key(file);
    ASSERT_TRUE(key);
    {
        ThumbnailLoader first(options(/*realDecoder=*/true));
        // The real decoder scales 600×400 to fit 304×203, keeping the 3:2 shape.
        ASSERT_EQ(await(first.thumbnail(scanned(file))).size(), QSize(304, 203));
        first.waitForIdle(); // the disk write is done
    }
    // Exactly one file, named by the key, is left after the first loader is destroyed.
    ASSERT_EQ(filesIn(cacheFolder), std::vector<std::filesystem::path>{cacheFolder / (*key + ".jpg")});
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (cacheFolder / (*key + ".jpg")).c_str(), old, 0), 0);

    // The source becomes undecodable with the same size and time: only the disk can serve it.
    struct stat before {};
    ::stat(file.c_str(), &before);
    {
        // Opening in|out does not truncate, so the size stays the same while 64 zero bytes wreck
        // the JPEG header.
        std::fstream overwrite(file, std::ios::in | std::ios::out | std::ios::binary);
        overwrite << std::string(64, '\0');
    }
    // Restores the original access and modification times, so the key still matches the cached
    // file.
    const timespec keep[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), keep, 0), 0);

    ThumbnailLoader second(options(true));
    const QImage served = await(second.thumbnail(scanned(file)));
    ASSERT_EQ(served.size(), QSize(304, 203));
    EXPECT_TRUE(near(centreColour(served), QColor(200, 40, 40)));
    struct stat renewed {};
    ::stat((cacheFolder / (*key + ".jpg")).c_str(), &renewed);
    // The disk hit renewed the backdated cache file.
    EXPECT_GT(renewed.st_mtim.tv_sec, 1'000'000'000);

    // A touched source has a new key: it misses, and (decodable again) adds a second file.
    ASSERT_TRUE(writeJpeg(file, solidImage({600, 400}, QColor(40, 40, 200))));
    // Empties the memory caches so the next request has to go to disk or the decoder.
    second.clearImageCaches();
    EXPECT_TRUE(near(centreColour(await(second.thumbnail(scanned(file)))), QColor(40, 40, 200)));
    second.waitForIdle();
    // The old key's file stays, and the new key adds a second one.
    EXPECT_EQ(filesIn(cacheFolder).size(), 2u);
}

TEST_F(ThumbnailLoaderTest, ClearingTheImageCachesFallsBackToDiskAndKeepsDurations) {
    ThumbnailLoader loader(options());
    const auto photo = touch("b.jpg");
    const auto clip = touch("c.mp4");
    await(loader.thumbnail(scanned(photo)));
    await(loader.preview(scanned(photo)));
    ASSERT_EQ(await(loader.videoDuration(clip)), 12.5);
    loader.waitForIdle();

    // Clears thumbnails and previews but not durations; the later duration request is answered
    // without a decoder call.
    loader.clearImageCaches();
    EXPECT_EQ(loader.thumbnailCache().size(), 0u);
    EXPECT_EQ(loader.previewCache().size(), 0u);
    EXPECT_FALSE(await(loader.thumbnail(scanned(photo))).isNull());
    EXPECT_EQ(fake->calls("thumbnail", photo), 1); // served from disk
    EXPECT_FALSE(await(loader.preview(scanned(photo))).isNull());
    EXPECT_EQ(fake->calls("preview", photo), 2); // previews never go to disk
    EXPECT_EQ(await(loader.videoDuration(clip)), 12.5);
    EXPECT_EQ(fake->calls("duration", clip), 1);
}

TEST_F(ThumbnailLoaderTest, FailuresAreRetriedButAFailedDurationIsRemembered) {
    ThumbnailLoader loader(options());
    const auto photo = touch("d.jpg");
    const auto clip = touch("e.mp4");
    fake->fail(photo);
    fake->fail(clip);
    // Null results are stored neither in memory nor on disk, so the second round below decodes
    // again.
    EXPECT_TRUE(await(loader.thumbnail(scanned(photo))).isNull());
    EXPECT_TRUE(await(loader.preview(scanned(photo))).isNull());
    EXPECT_FALSE(await(loader.videoDuration(clip)));
    loader.waitForIdle();
    EXPECT_TRUE(filesIn(cacheFolder).empty()); // nothing cached

    fake->fail(photo, false);
    fake->fail(clip, false);
    EXPECT_FALSE(await(loader.thumbnail(scanned(photo))).isNull());
    EXPECT_FALSE(await(loader.preview(scanned(photo))).isNull());
    EXPECT_EQ(fake->calls("thumbnail", photo), 2);
    // The failed duration was cached, so the decoder is not asked again even though the clip would
    // now succeed.
    EXPECT_FALSE(await(loader.videoDuration(clip))); // still none, without opening the file again
    EXPECT_EQ(fake->calls("duration", clip), 1);
}

TEST_F(ThumbnailLoaderTest, SidecarsGetNothingAndClipsNoPreview) {
    ThumbnailLoader loader(options());
    const auto sidecar = touch("f.xmp");
    const auto clip = touch("g.mp4");
    // Sidecars get neither image, and video gets a thumbnail but no preview. None of these null
    // results reaches the decoder.
    EXPECT_TRUE(await(loader.thumbnail(scanned(sidecar, MediaType::sidecar))).isNull());
    EXPECT_TRUE(await(loader.preview(scanned(sidecar, MediaType::sidecar))).isNull());
    EXPECT_TRUE(await(loader.preview(scanned(clip, MediaType::video))).isNull());
    EXPECT_FALSE(await(loader.thumbnail(scanned(clip, MediaType::video))).isNull());
    EXPECT_EQ(fake->calls("thumbnail", sidecar) + fake->calls("preview", sidecar) + fake->calls("preview", clip), 0);
}

TEST_F(ThumbnailLoaderTest, CachesAreBoundedByCount) {
    ThumbnailLoader loader(options());
    // The count limits are 600 thumbnails, 6 previews and 2000 durations.
    EXPECT_EQ(loader.thumbnailCache().countLimit(), 600u);
    EXPECT_EQ(loader.previewCache().countLimit(), 6u);
    EXPECT_EQ(loader.durationCache().countLimit(), 2000u);
    std::vector<std::filesystem::path> photos;
    for (int i = 0; i < 7; ++i) photos.push_back(touch("p" + std::to_string(i) + ".jpg"));
    for (const auto& p : photos) await(loader.preview(scanned(p)));
    EXPECT_EQ(loader.previewCache().size(), 6u);
    // The seventh preview pushed out p0, the oldest, so p0 is decoded again while p6 is still in
    // memory.
    await(loader.preview(scanned(photos[0]))); // the oldest was evicted
    EXPECT_EQ(fake->calls("preview", photos[0]), 2);
    await(loader.preview(scanned(photos[6])));
    EXPECT_EQ(fake->calls("preview", photos[6]), 1);
}

TEST_F(ThumbnailLoaderTest, ACancelledQueuedPreviewIsNeverDecoded) {
    auto o = options();
    // A single user-initiated thread: once busy.jpg blocks it, every later preview waits in the
    // queue.
    o.userInitiatedThreads = 1;
    ThumbnailLoader loader(o);
    const auto busy = touch("busy.jpg");
    const auto wanted = touch("wanted.jpg");
    const auto abandoned = touch("abandoned.jpg");
    fake->hold(busy);
    QFuture<QImage> first = loader.preview(scanned(busy));
    ASSERT_TRUE(fake->waitUntilHeld());
    QFuture<QImage> dropped = loader.preview(scanned(abandoned));
    QFuture<QImage> kept = loader.preview(scanned(wanted));
    dropped.cancel(); // the viewer moved on
    // The next request takes the abandoned decode out of the queue at once.
    QFuture<QImage> next = loader.preview(scanned(touch("next.jpg")));
    EXPECT_TRUE(dropped.isFinished());
    EXPECT_EQ(loader.previewsInFlight(), 3); // busy (running), kept and next (queued)
    fake->release();
    EXPECT_FALSE(await(kept).isNull());
    EXPECT_FALSE(await(first).isNull());
    EXPECT_FALSE(await(next).isNull());
    loader.waitForIdle();
    EXPECT_TRUE(dropped.isCanceled());
    EXPECT_EQ(fake->calls("preview", abandoned), 0);
    // busy, wanted and next are cached; abandoned never ran.
    EXPECT_EQ(loader.previewCache().size(), 3u);
    EXPECT_EQ(loader.previewsInFlight(), 0);
}

TEST_F(ThumbnailLoaderTest, TheNewestQueuedRequestRunsFirst) {
    auto o = options();
    // Thumbnails run on the utility pool. With one thread, the three queued requests wait behind
    // busy.jpg.
    o.utilityThreads = 1;
    ThumbnailLoader loader(o);
    const auto busy = touch("busy.jpg");
    fake->hold(busy);
    QFuture<QImage> first = loader.thumbnail(scanned(busy));
    ASSERT_TRUE(fake->waitUntilHeld());
    std::vector<QFuture<QImage>> queued;
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) queued.push_back(loader.thumbnail(scanned(touch(name))));
    fake->release();
    loader.waitForIdle();
    // The queue runs last in, first out: 3, then 2, then 1.
    EXPECT_EQ(fake->order(), (std::vector<std::string>{"busy.jpg", "3.jpg", "2.jpg", "1.jpg"}));
}

TEST_F(ThumbnailLoaderTest, AnUnusableCacheFolderStillGivesThumbnails) {
    std::filesystem::create_directories(cacheFolder.parent_path());
    // A regular file where the cache folder should be means disk writes and reads fail. Decoding
    // still works.
    std::ofstream(cacheFolder) << "a file in the folder's place";
    ThumbnailLoader loader(options(true));
    const auto file = media / "h.png";
    ASSERT_TRUE(writePng(file, solidImage({480, 320}, Qt::yellow)));
    EXPECT_EQ(await(loader.thumbnail(scanned(file))).size(), QSize(304, 203));
    loader.waitForIdle();
    // The loader does not replace or delete the blocking file.
    EXPECT_TRUE(std::filesystem::is_regular_file(cacheFolder));
}

TEST_F(ThumbnailLoaderTest, BadMediaGivesNoneAndCachesNothing) {
    ThumbnailLoader loader(options(true));
    std::ofstream(media / "zero.jpg").close();
    // A DNG cut to 2100 bytes, a zero-byte JPEG and an MP4 with only an ftyp header then junk all
    // fail to decode.
    ASSERT_TRUE(writeDng(media / "cut.ARW", solidImage({600, 400}, Qt::red), 1, {96, 64}));
    std::filesystem::resize_file(media / "cut.ARW", 2100); // into the preview, before the sensor data
    {
        std::ofstream clip(media / "bad.mp4", std::ios::binary);
        clip << std::string("\0\0\0\x18" "ftypmp42", 12) << std::string(300, '\x7f');
    }
    EXPECT_TRUE(await(loader.thumbnail(scanned(media / "zero.jpg"))).isNull());
    EXPECT_TRUE(await(loader.thumbnail(scanned(media / "cut.ARW", MediaType::rawPhoto))).isNull());
    EXPECT_TRUE(await(loader.preview(scanned(media / "cut.ARW", MediaType::rawPhoto))).isNull());
    EXPECT_TRUE(await(loader.thumbnail(scanned(media / "bad.mp4", MediaType::video))).isNull());
    EXPECT_FALSE(await(loader.videoDuration(media / "bad.mp4")));
    loader.waitForIdle();
    // Failed results leave no memory entries and no disk files.
    EXPECT_EQ(loader.thumbnailCache().size(), 0u);
    EXPECT_TRUE(filesIn(cacheFolder).empty());

    // A valid clip in the failed one's place: the remembered failure stands until evicted.
    std::filesystem::copy_file(std::filesystem::path(VESK_FIXTURES_DIR) / "media/plain.mp4", media / "bad.mp4",
                               std::filesystem::copy_options::overwrite_existing);
    // The remembered failure is keyed by path, so the now valid clip still reports no duration.
    EXPECT_FALSE(await(loader.videoDuration(media / "bad.mp4")));
    // The fixture clip lasts 1.0 second.
    EXPECT_EQ(await(loader.videoDuration(std::filesystem::path(VESK_FIXTURES_DIR) / "media/plain.mp4")), 1.0);
}

TEST_F(ThumbnailLoaderTest, TheFirstLoaderTrimsTheDiskCache) {
    // Six files of 100,000,000 bytes, 600,000,000 in all.
    std::filesystem::create_directories(cacheFolder);
    for (int i = 0; i < 6; ++i) {
        const auto file = cacheFolder / (std::to_string(i) + ".jpg");
        std::ofstream(file).close();
        std::filesystem::resize_file(file, 100'000'000);
    }
    auto o = options();
    o.trimAtStart = true;
    // With trimAtStart on, constructing the loader starts a trim. waitForIdle waits for it, and it
    // deletes two of the six files.
    ThumbnailLoader loader(o);
    loader.waitForIdle();
    EXPECT_EQ(filesIn(cacheFolder).size(), 4u);
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk
