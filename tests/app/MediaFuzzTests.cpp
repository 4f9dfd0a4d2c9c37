// Seeded mutations of small valid media files fed through the thumbnail loader: every request
// must end, with an image or none, within a generous deadline and without a crash (the ASan
// build also catches memory errors in the decoding libraries). VESK_FUZZ_ITERATIONS sets the
// number of mutations per format (default 200). A failing input is kept and named.

#include "app/media/ThumbnailLoader.h"

#include "MediaSamples.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

namespace vesk {
namespace VESK_UNITY_ID {
namespace {

using namespace samples;

// Reads the number of mutations per seed. Unset, non-numeric, zero or negative text gives 200,
// since atoi returns 0 for text it cannot read.
int iterations() {
    const char* text = std::getenv("VESK_FUZZ_ITERATIONS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 200;
}

// Reads the whole file as raw bytes. A missing file gives an empty string, which the size
// assertion in the test then catches.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Applies one to eight random edits to a copy. Every choice draws from the one generator, so the
// same generator seed always yields the same mutated input.
std::string mutate(std::string bytes, std::mt19937& random) {
    // Gives an index below n, or 0 when n is 0, so the modulo never divides by zero.
    auto pick = [&](std::size_t n) { return n == 0 ? std::size_t(0) : std::size_t(random() % n); };
    const int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        switch (random() % 5) {
        case 0: bytes[pick(bytes.size())] = char(random()); break;            // a byte changed
        case 1: bytes[pick(bytes.size())] ^= char(1 << (random() % 8)); break; // a bit flipped
        // Keeps between 1 byte and the full length, so this edit never empties the string.
        case 2: bytes.resize(pick(bytes.size()) + 1); break;                   // cut short
        case 3: {                                                              // a run repeated
            const std::size_t at = pick(bytes.size());
            // The repeated run is 1 to 64 bytes, clamped to the bytes left: from position 10 of
            // 12, at most 2 are copied.
            const std::size_t len = std::min<std::size_t>(1 + pick(64), bytes.size() - at);
            bytes.insert(at, bytes.substr(at, len));
            break;
        }
        default: {                                                             // a size field made huge
            const std::size_t at = pick(bytes.size());
            // Up to four bytes become 0xFF; fewer are changed near the end.
            for (std::size_t i = at; i < std::min(bytes.size(), at + 4); ++i) bytes[i] = char(0xFF);
            break;
        }
        }
    }
    return bytes;
}

struct Seed {
    std::string name;
    MediaType type;
    std::string bytes;
};

class MediaFuzz : public ::testing::Test {
protected:
    // Writes one valid sample of each kind the decoder treats specially: JPEG with orientation and
    // EXIF thumbnail, PNG, HEIC with a thumbnail, DNG with orientation 8, and a rotated MP4. The
    // MOV comes from the committed fixtures.
    static std::vector<Seed> seeds(const std::filesystem::path& dir) {
        QImage picture(480, 320, QImage::Format_RGB32);
        picture.fill(QColor(20, 120, 220));
        QPainter(&picture).fillRect(0, 0, 240, 320, QColor(220, 60, 20));
        writeJpeg(dir / "seed.jpg", picture, 6, solidImage({320, 240}, Qt::green));
        writePng(dir / "seed.png", picture);
        writeHeic(dir / "seed.heic", picture, 320);
        writeDng(dir / "seed.dng", picture, 8, {96, 64});
        // Eight frames whose red rises by 30 per frame, to at most 210, so every frame differs.
        writeClip(dir / "seed.mp4", {64, 48}, 8, 10, [](int i) { return solidImage({64, 48}, QColor(i * 30, 0, 0)); }, 90);
        std::vector<Seed> list = {
            {"jpg", MediaType::photo, readBytes(dir / "seed.jpg")},
            {"png", MediaType::photo, readBytes(dir / "seed.png")},
            {"heic", MediaType::photo, readBytes(dir / "seed.heic")},
            {"mp4", MediaType::video, readBytes(dir / "seed.mp4")},
            {"mov", MediaType::video, readBytes(std::filesystem::path(VESK_FIXTURES_DIR) / "media/common.mov")},
            {"dng", MediaType::rawPhoto, readBytes(dir / "seed.dng")},
        };
        return list;
    }
};

TEST_F(MediaFuzz, MutatedMediaNeverCrashesOrHangsTheLoader) {
    const auto dir = freshFolder("fuzz");
    ThumbnailLoader::Options options;
    // A single loader serves every case; its image caches are cleared after each case below.
    options.diskCacheFolder.clear();
    options.trimAtStart = false;
    ThumbnailLoader loader(options);
    const int count = iterations();
    for (const Seed& seed : seeds(dir)) {
        ASSERT_GT(seed.bytes.size(), 100u) << seed.name;
        for (int i = 0; i < count; ++i) {
            // Seeded from the seed's name and the case number, so the same build reproduces a
            // failing case. std::hash values are not fixed across standard libraries.
            std::mt19937 random(std::uint32_t(std::hash<std::string>{}(seed.name)) + std::uint32_t(i));
            const auto file = dir / ("case-" + std::to_string(i) + "." + seed.name);
            {
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                const std::string bytes = mutate(seed.bytes, random);
                out.write(bytes.data(), std::streamsize(bytes.size()));
            }
            // Every request on a worker; the test waits for all of them, boundedly.
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            // Asks for a thumbnail, a preview and, for clips, the duration, then sets the flag
            // under the mutex so the waiting predicate sees it.
            std::thread worker([&] {
                const ScannedFile scanned{file, file.filename(), 0, seed.type, {}, {}, {}};
                QFuture<QImage> thumb = loader.thumbnail(scanned);
                QFuture<QImage> preview = loader.preview(scanned);
                thumb.waitForFinished();
                preview.waitForFinished();
                if (seed.type == MediaType::video) loader.videoDuration(file).waitForFinished();
                std::lock_guard lock(mutex);
                finished = true;
                done.notify_all();
            });
            std::unique_lock lock(mutex);
            // Waits at most 60 s. The predicate covers spurious wakeups and a notify sent before
            // the wait began.
            const bool inTime = done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; });
            lock.unlock();
            // A join would block for ever, and destroying a joinable std::thread calls
            // std::terminate, so the process ends at once.
            if (!inTime) {
                ADD_FAILURE() << "no answer within 60 s for " << file << " (seed " << seed.name << ", case " << i << ")";
                std::_Exit(1); // a hung decoder thread cannot be joined
            }
            // Reached only after the worker finished, so join returns promptly. The case file is
            // then removed and the caches cleared before the next case.
            worker.join();
            std::filesystem::remove(file);
            loader.clearImageCaches();
        }
    }
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk
