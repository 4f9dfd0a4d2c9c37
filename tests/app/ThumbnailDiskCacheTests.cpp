/*
 * Checks the thumbnail disk cache from its key to its trimming. A key is the SHA-256 hex digest of
 * "path|size|modification time", so any change to the file gives a new key. A thumbnail written as
 * a JPEG reads back, and each read renews the file's modification time. Truncated or undecodable
 * files, failed writes, and a folder that is blocked or absent all give a quiet miss. Trimming
 * deletes the oldest files until four-fifths of the byte budget remain.
 */
#include "app/media/ThumbnailDiskCache.h"

#include "MediaSamples.h"
#include "core/base/Hashing.h"
#include "core/platform/IoFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>

namespace vesk {
namespace VESK_UNITY_ID {
namespace {

using namespace samples;

// Sets the access and modification times to the same value. The ASSERT inside this void helper
// returns only from the helper, so a failure here shows up as its own test failure.
void setModificationTime(const std::filesystem::path& file, std::time_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The stat result is not checked, so if the file is missing the zero-initialised struct gives a
// time of zero.
timespec modificationTime(const std::filesystem::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mtim;
}

// Sorted so the tests can compare against a fixed expected list whatever order the directory is
// read in. Hidden files and subfolders are listed too.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The fraction drops trailing zeros but never disappears: 0 ns gives ".0", 250,000,000 ns gives
// ".25", and negative seconds keep their sign.
TEST(ThumbnailDiskCache, ModificationTimeTextAlwaysHasAFractionalPart) {
    const struct {
        std::int64_t seconds;
        long nanoseconds;
        const char* text;
    } cases[] = {
        {1'700'000'000, 0, "1700000000.0"}, // plain to_chars would write 1.7e+09
        {1'700'000'000, 500'000'000, "1700000000.5"},
        {1'700'000'000, 250'000'000, "1700000000.25"},
        {0, 0, "0.0"},
        {-1, 0, "-1.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThumbnailDiskCache::modificationTimeText(c.seconds, c.nanoseconds), c.text) << c.text;
}

TEST(ThumbnailDiskCache, KeyIsTheDigestOfPathSizeAndModificationTime) {
    const auto dir = freshFolder("key");
    const auto file = dir / "IMG_0001.JPG";
    std::ofstream(file) << std::string(4096, 'x');
    setModificationTime(file, 1'700'000'000);
    // For this file the key text is the full path, then "|4096|1700000000.0".
    const std::string text = file.string() + "|4096|1700000000.0";
    EXPECT_EQ(ThumbnailDiskCache::keyText(file), text);
    const auto key = ThumbnailDiskCache::key(file);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, Hashing::sha256(std::as_bytes(std::span(text.data(), text.size()))));
    // 64 characters are the hex form of a 32-byte SHA-256 digest.
    EXPECT_EQ(key->size(), 64u);

    // Only the nanoseconds change here, yet the text and the key both change.
    setModificationTime(file, 1'700'000'000, 500'000'000);
    EXPECT_EQ(ThumbnailDiskCache::keyText(file), file.string() + "|4096|1700000000.5");
    EXPECT_NE(ThumbnailDiskCache::key(file), key); // a touched file misses
    EXPECT_FALSE(ThumbnailDiskCache::key(dir / "missing.jpg"));
}

class DiskCacheFiles : public ::testing::Test {
protected:
    // Two levels below the fresh folder do not exist yet, so the first write has to create them
    // before the listing below can succeed.
    std::filesystem::path folder = freshFolder("thumbs") / "Vesk" / "thumbnails";
    ThumbnailDiskCache cache{folder};
    const std::string key = std::string(64, 'a');
    QImage image = solidImage({320, 213}, QColor(30, 120, 200));
};

TEST_F(DiskCacheFiles, AWrittenThumbnailReadsBackAndEachReadRenewsItsTime) {
    cache.write(image, key);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{key + ".jpg"}); // no temporary file left
    // Backdating the file lets the check after load show that the read renewed the time to within
    // the last hour.
    setModificationTime(cache.fileFor(key), 1'000'000'000);
    const QImage read = cache.load(key);
    ASSERT_EQ(read.size(), image.size());
    EXPECT_TRUE(near(centreColour(read), QColor(30, 120, 200), 12));
    EXPECT_GT(modificationTime(cache.fileFor(key)).tv_sec, std::time(nullptr) - 3600);
    EXPECT_TRUE(cache.load(std::string(64, 'b')).isNull());
}

TEST_F(DiskCacheFiles, CutShortOrUndecodableFilesMiss) {
    cache.write(image, key);
    const auto file = cache.fileFor(key);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 2); // no FF D9 at the end
    EXPECT_TRUE(cache.load(key).isNull());
    {
        // The garbage ends with the right JPEG trailer, so the trailer alone is not enough for a
        // hit.
        std::ofstream garbage(file, std::ios::binary | std::ios::trunc);
        garbage << std::string(100, '\x55') << "\xFF\xD9";
    }
    EXPECT_TRUE(cache.load(key).isNull());
}

TEST_F(DiskCacheFiles, AFailedWriteLeavesNoFile) {
    {
        // The first write call fails with ENOSPC. Neither the target file nor a temporary file may
        // remain afterwards.
        io::ScopedFault fault(io::Op::write, 1, ENOSPC);
        cache.write(image, key);
    }
    EXPECT_TRUE(namesIn(folder).empty());
    // A file where the folder should be: writes and reads fail quietly.
    const auto blocked = freshFolder("blocked") / "thumbnails";
    std::ofstream(blocked) << "not a folder";
    ThumbnailDiskCache unusable(blocked);
    unusable.write(image, key);
    EXPECT_TRUE(unusable.load(key).isNull());
    // Trim on the blocked path must not touch the file that stands in the folder's place.
    unusable.trim(1);
    EXPECT_TRUE(std::filesystem::is_regular_file(blocked));
    // With no folder the cache is off: writes are dropped and loads miss.
    ThumbnailDiskCache off(std::nullopt);
    off.write(image, key);
    EXPECT_TRUE(off.load(key).isNull());
}

TEST_F(DiskCacheFiles, TrimDeletesTheOldestUntilFourFifthsOfTheBudgetRemain) {
    // Sparse files: their sizes count, not their blocks.
    auto sparse = [&](const std::filesystem::path& file, std::uintmax_t size, std::time_t time) {
        std::ofstream(file).close();
        std::filesystem::resize_file(file, size);
        setModificationTime(file, time);
    };
    // Trim counts and deletes only plain, non-hidden files directly in the folder.
    std::filesystem::create_directories(folder / "sub");
    sparse(folder / "sub" / "inner.jpg", 300'000'000, 1); // not counted, not deleted
    sparse(folder / ".hidden.jpg", 300'000'000, 1);       // not counted, not deleted
    sparse(folder / "a.jpg", 99'999'998, 10);
    sparse(folder / "b.jpg", 1, 20);
    sparse(folder / "c.jpg", 100'000'000, 30);
    sparse(folder / "d.jpg", 100'000'000, 40);
    sparse(folder / "e.jpg", 100'000'000, 50);
    sparse(folder / "f.jpg", 100'000'000, 60);

    // 99,999,998 + 1 + 4 × 100,000,000 = 499,999,999, which is not over the budget, so nothing is
    // deleted.
    cache.trim(500'000'000); // 499,999,999 in total: within the budget
    EXPECT_EQ(namesIn(folder).size(), 8u);

    std::filesystem::resize_file(folder / "a.jpg", 100'000'000);
    setModificationTime(folder / "a.jpg", 10);
    // The target is 400,000,000. Deleting a (time 10) leaves 400,000,001, still over. Deleting b
    // (time 20) reaches 400,000,000 exactly, so c to f stay.
    cache.trim(500'000'000); // 500,000,001: a and b go, leaving exactly 400,000,000
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{".hidden.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "sub"}));
    EXPECT_TRUE(std::filesystem::exists(folder / "sub" / "inner.jpg"));
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk
