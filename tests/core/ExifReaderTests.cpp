// Capture dates: the embedded date of stills, the file-date fallbacks, hostile files.
#include "core/media/ExifReader.h"
#include "core/platform/FileSystem.h"
#include "MediaFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;

namespace {

// Set as a file's modification time, it is also its creation date (the earlier of the two).
const Date kFileDate = dates::fromUnixSeconds(1546300800); // 2019-01-01 00:00:00 UTC

void ageFile(const std::filesystem::path& file) { fs::setModificationTime(file, kFileDate); }

Date local(int y, int m, int d, int h, int mi, int s) {
    auto date = dates::localDateTime(y, m, d, h, mi, s);
    if (!date) throw std::runtime_error("bad test date");
    return *date;
}

} // namespace

TEST(ExifReader, OriginalDateIsLocalWallClockWhereverItIsRead) {
    test::TempDir dir;
    const auto file = dir.path() / "IMG_0001.JPG";
    test::writeJpeg(file, {.dateTimeOriginal = "2024:06:01 10:15:00"});

    Date berlin, newYork;
    {
        test::ScopedTimeZone tz("Europe/Berlin");
        berlin = ExifReader::captureDate(file);
        EXPECT_EQ(berlin, local(2024, 6, 1, 10, 15, 0));
    }
    {
        test::ScopedTimeZone tz("America/New_York");
        newYork = ExifReader::captureDate(file);
        const auto f = dates::localFields(newYork);
        EXPECT_EQ(std::tuple(f.year, f.month, f.day, f.hour, f.minute, f.second), std::tuple(2024, 6, 1, 10, 15, 0));
    }
    EXPECT_EQ(newYork - berlin, std::chrono::hours(6));
}

TEST(ExifReader, ChoosesTheDateTextBeforeParsingIt) {
    test::ScopedTimeZone tz("UTC");
    struct Case {
        const char* name;
        test::ExifFields fields;
        std::optional<Date> expected; // none: the file date
    };
    const Case cases[] = {
        {"both", {.dateTimeOriginal = "2024:06:01 10:15:00", .dateTime = "2020:01:02 03:04:05"}, local(2024, 6, 1, 10, 15, 0)},
        {"tiff only", {.dateTime = "2020:01:02 03:04:05"}, local(2020, 1, 2, 3, 4, 5)},
        // A DateTimeOriginal that is there but does not parse never falls back to the TIFF date.
        {"blank original", {.dateTimeOriginal = "    :  :     :  :  ", .dateTime = "2020:01:02 03:04:05"}, {}},
        {"empty original", {.dateTimeOriginal = "", .dateTime = "2020:01:02 03:04:05"}, {}},
        {"zero original", {.dateTimeOriginal = "0000:00:00 00:00:00", .dateTime = "2020:01:02 03:04:05"}, {}},
        // Impossible fields are rejected, not rolled over into March.
        {"february 30", {.dateTimeOriginal = "2024:02:30 10:00:00"}, {}},
        {"no dates", {.make = "ACME"}, {}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const auto file = dir.path() / (std::string(c.name) + ".jpg");
        test::writeJpeg(file, c.fields);
        ageFile(file);
        EXPECT_EQ(ExifReader::captureDate(file), c.expected.value_or(kFileDate)) << c.name;
    }
}

TEST(ExifReader, ParsesOnlyTheExactFixedFormat) {
    test::ScopedTimeZone tz("UTC");
    EXPECT_EQ(ExifReader::parseDateText("2024:02:29 23:59:59"), local(2024, 2, 29, 23, 59, 59));
    EXPECT_EQ(ExifReader::parseDateText("1900:01:01 00:00:00"), local(1900, 1, 1, 0, 0, 0));
    for (const char* bad : {"2023:02:29 12:00:00", "2024:13:01 12:00:00", "2024:06:01 24:00:00",
                            "2024:06:01 12:60:00", "2024-06-01 10:15:00", "2024:06:01 10:15:00 ",
                            "2024:06:01 10:15", "2024:6:01 10:15:00", "+024:06:01 10:15:00",
                            "0001:01:01 00:00:00", "9999:12:31 23:59:59", // beyond what a Date holds
                            "\xd9\xa2" "024:06:01 10:15:00"})
        EXPECT_FALSE(ExifReader::parseDateText(bad)) << bad;
}

TEST(ExifReader, VideosAndOtherFilesUseTheFileDates) {
    test::TempDir dir;
    const auto clip = dir.path() / "C0001.MP4";
    std::filesystem::copy_file(std::filesystem::path(VESK_FIXTURES_DIR) / "media/common.mov", clip);
    // The extension decides: a video is never parsed for image metadata.
    const auto fakeClip = dir.path() / "clip.mov";
    test::writeJpeg(fakeClip, {.dateTimeOriginal = "2024:06:01 10:15:00"});
    const auto text = dir.path() / "notes.txt";
    test::writeFile(text, "hello");
    for (const auto& file : {clip, fakeClip, text}) {
        ageFile(file);
        EXPECT_EQ(ExifReader::captureDate(file), kFileDate) << file;
    }
}

TEST(ExifReader, ReadsMetadataThatLiesFarIntoTheFile) {
    test::ScopedTimeZone tz("UTC");
    // Three 64 KiB application segments between the start marker and the EXIF segment.
    const std::string jpeg = test::jpegWithExif({.dateTimeOriginal = "2024:06:01 10:15:00"});
    std::string padded = jpeg.substr(0, 2);
    for (int i = 0; i < 3; ++i) padded += std::string("\xff\xef\xff\xff", 4) + std::string(65533, '\0');
    padded += jpeg.substr(2);
    test::TempDir dir;
    test::writeFile(dir.path() / "big.jpg", padded);
    ageFile(dir.path() / "big.jpg");
    EXPECT_EQ(ExifReader::captureDate(dir.path() / "big.jpg"), local(2024, 6, 1, 10, 15, 0));
}

TEST(ExifReader, MissingFileGivesNow) {
    const ManualClock clock(dates::fromUnixSeconds(1700000000));
    EXPECT_EQ(ExifReader::captureDate("/nonexistent/vesk/IMG_0001.JPG", clock), clock.now());
}

TEST(ExifReader, HostileFilesGiveTheFileDateWithoutCrashingOrBlocking) {
    test::TempDir dir;
    const std::string jpeg = test::jpegWithExif({.dateTimeOriginal = "2024:06:01 10:15:00", .make = "ACME"});
    std::string heicHeader("\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00" "mif1heic" "\xff\xff\xff\xff" "meta", 28);
    std::string tiffLoop("II*\x00\x08\x00\x00\x00\x01\x00\x0f\x01\x02\x00\xff\xff\xff\x7f\x08\x00\x00\x00\x08\x00\x00\x00", 26);
    const std::pair<const char*, std::string> files[] = {
        {"truncated.jpg", jpeg.substr(0, 40)},
        {"empty.jpg", ""},
        {"garbage.cr3", std::string(4096, '\x5a')},
        {"box.heic", heicHeader},
        {"loop.dng", tiffLoop},
        {"not-a-jpeg.jpg", "plain text, no image"},
    };
    for (const auto& [name, bytes] : files) {
        const auto file = dir.path() / name;
        test::writeFile(file, bytes);
        ageFile(file);
        EXPECT_EQ(ExifReader::captureDate(file), kFileDate) << name;
    }
    // A FIFO named like a photo would block a reader forever; it is never opened.
    const auto fifo = dir.path() / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const auto facts = fs::stat(fifo);
    ASSERT_TRUE(facts);
    EXPECT_EQ(ExifReader::captureDate(fifo), facts->creationDate());
}
