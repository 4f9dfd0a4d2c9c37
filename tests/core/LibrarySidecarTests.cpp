// The library sidecar: its form, defaults, strict reading of files from foreign drives, and
// writing that never creates a missing library root.
#include "core/store/LibrarySidecar.h"
#include "core/base/CalendarDay.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;

namespace {

const ManualClock kClock(dates::fromUnixSeconds(1781265600));
const char* kAside = "library.json.unreadable-1781265600";

LibrarySidecar sample() {
    LibrarySidecar s;
    s.libraryName = "Archive";
    s.yearRange = YearRange{2019, 2021};
    s.pathTemplate = PathTemplate({PathComponent::fullDate, PathComponent::camera});
    s.customProfiles.push_back(CameraProfile{"user.x100", "My X100", {}, {}, {}, {"DSCF"}, {}, true});
    s.events.push_back({"Iceland", dates::fromSecondsSince2001(86400), dates::fromSecondsSince2001(6 * 86400),
                        "#3A7BD5"});
    s.events.push_back({"Wedding", *dates::calendarDay(2026, 6, 12), *dates::calendarDay(2026, 6, 12), "#ff0000"});
    return s;
}

} // namespace

TEST(LibrarySidecar, WriteCreatesTheFolderAndReadsBackEqualByteForByte) {
    test::TempDir root;
    EXPECT_FALSE(LibrarySidecar::read(root.path(), kClock));
    EXPECT_EQ(LibrarySidecar::url(root.path()), root.path() / ".vesk" / "library.json");

    for (const auto& s : {sample(), LibrarySidecar{}}) {
        EXPECT_TRUE(s.write(root.path()));
        const std::string text = test::readFile(root.path() / ".vesk" / "library.json");
        EXPECT_EQ(LibrarySidecar::read(root.path(), kClock), s);
        // The same content again leaves the file as it is.
        struct stat before {}, after {};
        ASSERT_EQ(::stat((root.path() / ".vesk" / "library.json").c_str(), &before), 0);
        EXPECT_FALSE(s.write(root.path()));
        ASSERT_EQ(::stat((root.path() / ".vesk" / "library.json").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(test::readFile(root.path() / ".vesk" / "library.json"), text);
        EXPECT_EQ(text, json::dumpPretty(Json::parse(text)));
        EXPECT_EQ(Json::parse(text).contains("yearRange"), s.yearRange.has_value());
    }
    EXPECT_EQ(test::listFilesRecursive(root.path()), std::vector<std::string>{".vesk/library.json"});

    const Json written = sample().toJson();
    EXPECT_EQ(written["events"][0]["startDate"], 86400.0);
    EXPECT_EQ(written["events"][0]["endDate"], 6 * 86400.0);
    EXPECT_EQ(written["schemaVersion"], 1);
    EXPECT_EQ(written["yearRange"], Json::parse("[2019,2021]"));
    EXPECT_FALSE(written.contains("libraryId"));

    // The library's identity goes along when it has one; one that is no UUID reads as none.
    LibrarySidecar identified = sample();
    identified.libraryId = Uuid::parse("0F8B4C52-5D3A-4E0B-9C1A-2B6E7D8F9A10");
    EXPECT_EQ(identified.toJson()["libraryId"], "0F8B4C52-5D3A-4E0B-9C1A-2B6E7D8F9A10");
    EXPECT_EQ(LibrarySidecar::fromJson(identified.toJson()), identified);
    EXPECT_FALSE(LibrarySidecar::fromJson(Json::parse(R"({"libraryId": "not-an-id"})")).libraryId);
    EXPECT_THROW(LibrarySidecar::fromJson(Json::parse(R"({"libraryId": 7})")), JsonDecodeError);
}

// Event days are calendar days, written as midnight UTC of their date. Earlier versions wrote
// the local midnight of their own zone; read in that zone (east of UTC+12 too) or in any zone
// within twelve hours of UTC, such a day is still its date.
TEST(LibrarySidecar, EventDaysReadAsTheirDatesWhateverZoneWroteThem) {
    test::TempDir root;
    struct Case {
        const char* writer;
        const char* reader;
        int month, first, last;
    };
    for (const Case& c : {Case{"America/Los_Angeles", "America/New_York", 6, 12, 14},
                          Case{"Asia/Kolkata", "America/New_York", 6, 12, 14},
                          Case{"Pacific/Auckland", "America/New_York", 6, 12, 14},
                          Case{"Pacific/Auckland", "Pacific/Auckland", 1, 14, 20},
                          Case{"Pacific/Chatham", "Pacific/Chatham", 1, 14, 20},
                          Case{"Pacific/Kiritimati", "Pacific/Kiritimati", 6, 12, 14}}) {
        LibrarySidecar written;
        {
            test::ScopedTimeZone tz(c.writer);
            written.events.push_back({c.writer, *dates::localStartOfDay(2026, c.month, c.first),
                                      *dates::localStartOfDay(2026, c.month, c.last), "#000000"});
        }
        written.write(root.path());
        test::ScopedTimeZone reader(c.reader);
        const auto read = LibrarySidecar::read(root.path(), kClock);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->events, (std::vector<LibrarySidecar::Event>{{c.writer, *dates::calendarDay(2026, c.month, c.first),
                                                                     *dates::calendarDay(2026, c.month, c.last), "#000000"}}))
            << c.writer << " read in " << c.reader;
        // Written now, the days read as their dates in any zone.
        read->write(root.path());
        test::ScopedTimeZone elsewhere("Pacific/Kiritimati");
        EXPECT_EQ(LibrarySidecar::read(root.path(), kClock), read) << c.writer;
    }
}

TEST(LibrarySidecar, EmptyObjectReadsWithDefaultsAndSchemaVersionIsNotInterpreted) {
    test::TempDir root;
    test::writeFile(root.path() / ".vesk" / "library.json", "{}");
    EXPECT_EQ(LibrarySidecar::read(root.path(), kClock), LibrarySidecar{});
    EXPECT_EQ(LibrarySidecar{}.pathTemplate, PathTemplate::defaultTemplate());

    test::writeFile(root.path() / ".vesk" / "library.json",
                    R"({"schemaVersion": 2, "libraryName": "Old", "events": null, "future": {"x": 1}})");
    auto read = LibrarySidecar::read(root.path(), kClock);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->schemaVersion, 2);
    EXPECT_EQ(read->libraryName, "Old");
}

TEST(LibrarySidecar, UndecodableFileReadsAsNoneAndIsKeptAsideByTheWriteThatReplacesIt) {
    const std::string event = R"("name": "E", "startDate": 100, "endDate": 200)";
    const std::string bad[] = {
        R"({"events": [{)" + event + "}]}",                                  // no colour
        R"({"events": [{)" + event + R"(, "colorHex": 7}]})",
        R"({"events": [{"name": "E", "startDate": "2024-01-01", "endDate": 200, "colorHex": "#000000"}]})",
        R"({"events": [{"name": "E", "startDate": 1e300, "endDate": 200, "colorHex": "#000000"}]})",
        R"({"events": [{"name": "E", "startDate": -1e11, "endDate": 200, "colorHex": "#000000"}]})",
        R"({"events": [{"name": "E", "startDate": 100, "endDate": 7e9, "colorHex": "#000000"}]})",
        R"({"yearRange": [2021, 2019]})",
        R"({"schemaVersion": 1.5})",
        R"({"libraryName": ["A"]})",
        R"({"pathTemplate": {"components": "year"}})",
        R"({"customProfiles": [{"displayName": "No id"}]})",
        R"({"libraryName": "trunc)",
        R"("just text")",
    };
    for (const auto& text : bad) {
        test::TempDir root;
        const auto file = root.path() / ".vesk" / "library.json";
        test::writeFile(file, text);
        // Reading writes nothing on the library's drive, however often it is read.
        EXPECT_FALSE(LibrarySidecar::read(root.path(), kClock)) << text;
        EXPECT_FALSE(LibrarySidecar::read(root.path(), kClock)) << text;
        EXPECT_EQ(test::listNames(root.path() / ".vesk"), std::vector<std::string>{"library.json"});
        sample().write(root.path(), kClock);
        EXPECT_EQ(test::readFile(root.path() / ".vesk" / kAside), text);
        EXPECT_EQ(LibrarySidecar::read(root.path(), kClock), sample());
    }
}

// A drive that answers one read with other bytes, as a busy FUSE FAT driver does: the sidecar is
// read again, so it reads as it is, and a write that replaces it sets nothing aside.
TEST(LibrarySidecar, AReadAnsweredWronglyOnceIsReadAgain) {
    test::TempDir root;
    sample().write(root.path(), kClock);
    io::Faults::corruptNth(io::Op::read, 1);
    EXPECT_EQ(LibrarySidecar::read(root.path(), kClock), sample());
    LibrarySidecar renamed = sample();
    renamed.libraryName = "Renamed";
    io::Faults::corruptNth(io::Op::read, 1);
    EXPECT_TRUE(renamed.write(root.path(), kClock));
    io::Faults::reset();
    EXPECT_EQ(test::listNames(root.path() / ".vesk"), std::vector<std::string>{"library.json"});
    EXPECT_EQ(LibrarySidecar::read(root.path(), kClock), renamed);
}

TEST(LibrarySidecar, AHugeSparseFileIsRenamedAsideNeverCopiedOntoTheDrive) {
    // 2 GiB that take no room: copying it aside would write 2 GiB onto the library's drive.
    test::TempDir root;
    const auto folder = root.path() / ".vesk";
    std::filesystem::create_directories(folder);
    const auto file = folder / "library.json";
    test::writeFile(file, "{");
    std::filesystem::resize_file(file, 2LL << 30);
    const auto before = fs::stat(file);
    io::Faults::failNth(io::Op::read, 1000000, EIO); // only counts the reads
    sample().write(root.path(), kClock);
    EXPECT_EQ(io::Faults::calls(io::Op::read), 0);
    io::Faults::reset();
    const auto aside = fs::stat(folder / kAside);
    ASSERT_TRUE(aside);
    EXPECT_TRUE(aside->sameFileAs(*before));
    EXPECT_EQ(aside->size, 2LL << 30);
    // Kept once: the next save finds a sound file and keeps nothing more.
    sample().write(root.path(), ManualClock(kClock.now() + std::chrono::seconds(5)));
    EXPECT_EQ(test::listNames(folder), (std::vector<std::string>{"library.json", kAside}));
}

TEST(LibrarySidecar, SymbolicLinksInItsFolderAreNeverFollowed) {
    // A link in ".vesk" could lead anywhere the user can read; following it would read, and
    // keeping it aside would copy, that file onto the library's drive.
    test::TempDir dir;
    const auto secret = dir.path() / "elsewhere" / "secret.json";
    test::writeFile(secret, R"({"libraryName": "Not this"})");
    const auto root = dir.path() / "Library";
    std::filesystem::create_directories(root / ".vesk");
    std::filesystem::create_symlink(secret, root / ".vesk" / "library.json");
    EXPECT_FALSE(LibrarySidecar::read(root, kClock));
    sample().write(root, kClock);
    EXPECT_EQ(LibrarySidecar::read(root, kClock), sample());
    EXPECT_TRUE(std::filesystem::is_symlink(root / ".vesk" / kAside)); // moved aside as the link it was
    EXPECT_EQ(std::filesystem::read_symlink(root / ".vesk" / kAside), secret);
    EXPECT_EQ(test::readFile(secret), R"({"libraryName": "Not this"})");
    EXPECT_EQ(test::listNames(root / ".vesk"), (std::vector<std::string>{"library.json", kAside}));

    // ".vesk" itself a link: neither read nor written through.
    const auto other = dir.path() / "Other";
    std::filesystem::create_directories(other);
    std::filesystem::create_symlink(secret.parent_path(), other / ".vesk");
    std::filesystem::copy_file(secret, secret.parent_path() / "library.json");
    EXPECT_FALSE(LibrarySidecar::read(other, kClock));
    EXPECT_THROW(sample().write(other, kClock), std::system_error);
    EXPECT_EQ(test::listNames(secret.parent_path()), (std::vector<std::string>{"library.json", "secret.json"}));
}

TEST(LibrarySidecar, OversizedFileIsNotRead) {
    test::TempDir root;
    std::string big = R"({"libraryName": ")" + std::string(LibrarySidecar::maxFileBytes, 'x') + "\"}";
    test::writeFile(root.path() / ".vesk" / "library.json", big);
    EXPECT_FALSE(LibrarySidecar::read(root.path(), kClock));
}

TEST(LibrarySidecar, WritingNeverCreatesAMissingRoot) {
    test::TempDir dir;
    const auto missing = dir.path() / "Unmounted" / "Library";
    try {
        sample().write(missing);
        FAIL() << "wrote below a missing root";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot write to destination: " + missing.string()), std::string::npos);
    }
    test::writeFile(dir.path() / "file", "x");
    EXPECT_THROW(sample().write(dir.path() / "file"), std::system_error);
    // ".vesk" taken by a file: the write fails rather than replacing it.
    test::writeFile(dir.path() / "lib" / ".vesk", "mine");
    EXPECT_THROW(sample().write(dir.path() / "lib"), std::system_error);
    EXPECT_EQ(test::listFilesRecursive(dir.path()), (std::vector<std::string>{"file", "lib/.vesk"}));
    EXPECT_EQ(test::listNames(dir.path()), (std::vector<std::string>{"file", "lib"}));
}
