// Capture dates: the embedded date of stills, the file-date fallbacks, hostile files.
#include "core/media/ExifReader.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "MediaFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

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
        // A leap second is not rolled over into the next minute (here: the next day).
        {"second 60", {.dateTimeOriginal = "2024:06:30 23:59:60"}, {}},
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
                            "2024:06:01 12:60:00", "2024:06:30 23:59:60", "2024-06-01 10:15:00", "2024:06:01 10:15:00 ",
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
    // Application segments of about 64 KiB between the start marker and the EXIF segment; with
    // two, the EXIF segment starts just past, or exactly at the end of, the part read first.
    const std::string jpeg = test::jpegWithExif({.dateTimeOriginal = "2024:06:01 10:15:00"});
    test::TempDir dir;
    for (const auto& [segments, length] : {std::pair{1, 0xffff}, {2, 0xffff}, {2, 0xfffd}, {3, 0xffff}}) {
        std::string padded = jpeg.substr(0, 2);
        for (int i = 0; i < segments; ++i) {
            padded += {'\xff', '\xef', static_cast<char>(length >> 8), static_cast<char>(length & 0xff)};
            padded += std::string(static_cast<std::size_t>(length) - 2, '\0');
        }
        padded += jpeg.substr(2);
        const auto file = dir.path() / ("padded-" + std::to_string(segments) + "-" + std::to_string(length) + ".jpg");
        test::writeFile(file, padded);
        ageFile(file);
        EXPECT_EQ(ExifReader::captureDate(file), local(2024, 6, 1, 10, 15, 0)) << file.filename();
    }
}

namespace {

// A little-endian TIFF (as RAW files are) whose only directory, with Make and DateTime, starts at
// offset `at`.
std::string tiffWithDirectoryAt(std::uint32_t at) {
    std::string t("II*\0", 4);
    const auto u16 = [&t](unsigned v) { t += static_cast<char>(v & 0xff); t += static_cast<char>(v >> 8); };
    const auto u32 = [&u16](std::uint32_t v) { u16(v & 0xffff); u16(v >> 16); };
    u32(at);
    t.resize(at, '\0');
    u16(2);
    u16(0x010f); u16(2); u32(5); u32(at + 30);  // Make
    u16(0x0132); u16(2); u32(20); u32(at + 36); // DateTime
    u32(0);
    t += std::string("ACME\0\0", 6);
    t += std::string("2024:06:01 10:15:00\0", 20);
    return t;
}

// A little-endian TIFF laid out as DNG files often are: the first directory (Make, Model and,
// when given, DateTime) right after the header, its EXIF directory with DateTimeOriginal at `exifAt`.
std::string tiffWithExifDirectoryAt(std::uint32_t exifAt, const char* dateTime) {
    std::string t("II*\0", 4);
    const auto u16 = [&t](unsigned v) { t += static_cast<char>(v & 0xff); t += static_cast<char>(v >> 8); };
    const auto u32 = [&u16](std::uint32_t v) { u16(v & 0xffff); u16(v >> 16); };
    const unsigned count = dateTime ? 4 : 3;
    const std::uint32_t data = 8 + 2 + count * 12 + 4; // the values follow the directory
    u32(8);
    u16(count);
    u16(0x010f); u16(2); u32(5); u32(data);       // Make "ACME"
    u16(0x0110); u16(2); u32(5); u32(data + 6);   // Model "X100"
    if (dateTime) { u16(0x0132); u16(2); u32(20); u32(data + 12); } // DateTime
    u16(0x8769); u16(4); u32(1); u32(exifAt);     // the EXIF directory
    u32(0);
    t += std::string("ACME\0\0X100\0\0", 12);
    if (dateTime) t += std::string(dateTime, 19) + '\0';
    t.resize(exifAt, '\0');
    u16(1);
    u16(0x9003); u16(2); u32(20); u32(exifAt + 18); // DateTimeOriginal
    u32(0);
    t += std::string("2024:06:01 10:15:00\0", 20);
    return t;
}

} // namespace

TEST(ExifReader, FindsTheOriginalDateBeyondTheHeadWhenTheHeadHoldsOtherTags) {
    test::ScopedTimeZone tz("UTC");
    test::TempDir dir;
    for (const char* dateTime : {static_cast<const char*>(nullptr), "2020:02:02 02:02:02"}) {
        const auto raw = dir.path() / (dateTime ? "dated.dng" : "plain.dng");
        test::writeFile(raw, tiffWithExifDirectoryAt(300 * 1024 + 8, dateTime));
        ageFile(raw);
        EXPECT_EQ(ExifReader::captureDate(raw), local(2024, 6, 1, 10, 15, 0)) << raw.filename();
    }
}

TEST(ExifReader, RawFilesAreReadNeverMappedSoAFailingMediumFailsOnlyThatFile) {
    test::ScopedTimeZone tz("UTC");
    test::TempDir dir;
    const auto raw = dir.path() / "IMG_0001.DNG";
    test::writeFile(raw, tiffWithDirectoryAt(200 * 1024)); // past the first read
    ageFile(raw);
    EXPECT_EQ(ExifReader::captureDate(raw), local(2024, 6, 1, 10, 15, 0));
    // The medium fails after the head was read (a card pulled meanwhile): a read error for this
    // file, which then has its file date, where a mapped file would have killed the process.
    io::ScopedFault fault(io::Op::read, 2, EIO, 1000);
    EXPECT_EQ(ExifReader::captureDate(raw), kFileDate);
    EXPECT_GE(io::Faults::calls(io::Op::read), 2);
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
