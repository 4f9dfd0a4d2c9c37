// Camera model texts from still and video metadata.
#include "core/media/CameraMetadata.h"
#include "MediaFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;

namespace {
// VESK_FIXTURES_DIR is the fixtures root set at build time.
std::filesystem::path mediaFixture(const char* name) { return std::filesystem::path(VESK_FIXTURES_DIR) / "media" / name; }
} // namespace

TEST(CameraMetadata, CombinesMakeAndModel) {
    using O = std::optional<std::string>;
    struct Case { O make, model, expected; };
    // A model that already contains the make, in any letter case, is used alone; otherwise the
    // result is make, a space, then model. Empty texts count as absent.
    const Case cases[] = {
        {"ACME", "ACME X100", "ACME X100"},
        {"ACME", "acme x100", "acme x100"},  // contained in another letter case: the model alone
        {"ACME", "X100", "ACME X100"},
        {"ACME", std::nullopt, "ACME"},
        {"", "X100", "X100"},
        {std::nullopt, std::nullopt, std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraMetadata::combine(c.make, c.model), c.expected) << c.make.value_or("-") << "/" << c.model.value_or("-");
}

TEST(CameraMetadata, StillsTrimTheTiffTexts) {
    test::TempDir dir;
    struct Case { const char* name; test::ExifFields fields; std::optional<std::string> expected; };
    const Case cases[] = {
        {"trimmed.jpg", {.make = "ACME  ", .model = " \tacme x100 "}, "acme x100"},
        {"separate.arw", {.make = "ACME", .model = "X100"}, "ACME X100"},   // a RAW is read like a still
        {"make-only.JPG", {.make = "ACME"}, "ACME"},
        {"line-break.jpg", {.model = "X100\n"}, "X100\n"},                 // only blanks and tabs go
        {"none.jpg", {.dateTimeOriginal = "2024:06:01 10:15:00"}, std::nullopt},
    };
    for (const auto& c : cases) {
        test::writeJpeg(dir.path() / c.name, c.fields);
        EXPECT_EQ(CameraMetadata::model(dir.path() / c.name), c.expected) << c.name;
    }
}

TEST(CameraMetadata, VideosPreferTheCommonModelThenTheQuickTimeKeys) {
    struct Case { const char* fixture; std::optional<std::string> expected; };
    // Each fixture sets a different mix of common and QuickTime make and model keys.
    const Case cases[] = {
        {"common.mov", "ACME X100"},
        {"quicktime.mov", "Vendor Cam 7"},
        {"common-make-quicktime-pair.mp4", "Vendor Cam 7"},   // the QuickTime make replaces the common one
        {"common-make-quicktime-model.mp4", "Common Cam 7"},
        {"both-models.mov", "ACME X100"},                     // a common model settles it
        {"blank-model.mov", "ACME"},                          // even a blank one: QuickTime is not read
        {"plain.mp4", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CameraMetadata::model(mediaFixture(c.fixture)), c.expected) << c.fixture;
}

TEST(CameraMetadata, SidecarsAndOtherFilesAreNotOpened) {
    test::TempDir dir;
    // Real metadata inside, but the extension says sidecar or no media.
    for (const char* name : {"IMG_0001.JPG.xmp", "IMG_0001.THM", "IMG_0001.CR2", "notes.txt", "noextension"}) {
        test::writeJpeg(dir.path() / name, {.make = "ACME", .model = "X100"});
        EXPECT_EQ(CameraMetadata::model(dir.path() / name), std::nullopt) << name;
    }
}

TEST(CameraMetadata, HostileFilesGiveNone) {
    test::TempDir dir;
    const std::string mov = test::readFile(mediaFixture("common.mov"));
    // A truncated file, an empty file, repeated filler bytes and a JPEG cut to 30 bytes must each
    // give none rather than an error.
    const std::pair<const char*, std::string> files[] = {
        {"truncated.mov", mov.substr(0, mov.size() / 2)},
        {"empty.mp4", ""},
        {"garbage.mp4", std::string(4096, '\x5a')},
        {"garbage.cr3", std::string(4096, '\x5a')},
        {"truncated.jpg", test::jpegWithExif({.make = "ACME", .model = "X100"}).substr(0, 30)},
    };
    for (const auto& [name, bytes] : files) {
        test::writeFile(dir.path() / name, bytes);
        EXPECT_EQ(CameraMetadata::model(dir.path() / name), std::nullopt) << name;
    }
    // A missing file also gives none.
    EXPECT_EQ(CameraMetadata::model(dir.path() / "missing.mov"), std::nullopt);
}

TEST(CameraMetadata, ListsNamedLikeClipsOpenNoOtherFile) {
    test::TempDir dir;
    // Opening a FIFO for reading blocks until a writer appears, so a reader that followed a list
    // into it would hang.
    const auto fifo = dir.path() / "pipe.ts";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A playlist and a concat list named as videos, each pointing at the FIFO.
    const std::pair<const char*, std::string> files[] = {
        {"playlist.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + fifo.string() + "\n#EXT-X-ENDLIST\n"},
        {"concat.mov", "ffconcat version 1.0\nfile pipe.ts\n"},
    };
    for (const auto& [name, bytes] : files) {
        test::writeFile(dir.path() / name, bytes);
        // Reading on another thread turns a hang into a timeout instead of a stuck test; the path
        // is captured by value.
        auto result = std::async(std::launch::async, [&, file = dir.path() / name] { return CameraMetadata::model(file); });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked reader go before failing.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << name << " opened the FIFO it names";
        }
        // get waits for the thread in both outcomes, so the check runs only after it has finished.
        EXPECT_EQ(result.get(), std::nullopt) << name;
    }
}
