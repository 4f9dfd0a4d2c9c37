#include "core/engine/LibraryIndexer.h"
#include "core/base/CalendarDay.h"

#include "core/base/VeskError.h"
#include "core/engine/FileHashing.h"
#include "core/engine/ReorganizeEngine.h"
#include "core/records/ProtectionSummary.h"
#include "core/store/ImportDatabase.h"
#include "core/store/Sqlite.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "MediaFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <set>
#include <tuple>

namespace vesk {
namespace {

namespace stdfs = std::filesystem;
using Times = std::map<std::string, Date>;

// A fixed folder time with a sub-millisecond fraction, as a file system keeps it.
const Date kSettled = *dates::localDateTime(2025, 1, 2, 3, 4, 5) + std::chrono::nanoseconds(123'456'789);
const Date kSettledMillis = *dates::localDateTime(2025, 1, 2, 3, 4, 5) + std::chrono::milliseconds(123);

const char* const kDayFolder = "2026/06-June/12/Sony_A7C";

Date wholeMillisOf(Date d) { return dates::fromUnixMillis(dates::toUnixMillisFloor(d)); }

// Counts folder listings for the scope.
class ListingCounter {
public:
    ListingCounter() { io::Faults::failNth(io::Op::list, LONG_MAX, 0); }
    ~ListingCounter() { io::Faults::reset(); }
    long count() const { return io::Faults::calls(io::Op::list); }
};

class LibraryIndexerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& r = lib();
        test::writeFile(r / kDayFolder / "DSC01234.JPG", std::string(10, 'j'));
        test::writeFile(r / kDayFolder / "DSC01234.ARW", std::string(20, 'r'));
        test::writeFile(r / kDayFolder / "DSC01234.xmp", "<x>");
        test::writeFile(r / kDayFolder / "C0001.MP4", std::string(40, 'v'));
        test::writeFile(r / kDayFolder / "notes.txt", "no media");
        test::writeFile(r / kDayFolder / "README", "no extension");
        test::writeFile(r / kDayFolder / ".DSC9.JPG", "hidden");
        test::writeFile(r / ".vesk/library.json", "{}");
        test::writeFile(r / "2026/.cache/X.JPG", "hidden folder");
        test::writeFile(r / "Old.photoslibrary/IMG_9.JPG", std::string(5, 'p'));
        test::writeFile(r / "loose.JPG", std::string(7, 'l'));
        stdfs::create_symlink(r / "loose.JPG", r / "link.JPG");
        // Taken late in the evening: in UTC this is already the next day.
        const Date evening = *dates::localDateTime(2024, 3, 5, 23, 30, 0);
        fs::setModificationTime(r / "loose.JPG", evening);
        fs::setModificationTime(r / "Old.photoslibrary/IMG_9.JPG", evening);
        settle();
    }

    const stdfs::path& lib() const { return dir_.path(); }

    // Every folder gets the same past time, so any later change moves a folder's time.
    void settle() {
        for (const auto& e : stdfs::recursive_directory_iterator(lib()))
            if (e.is_directory() && !e.is_symlink()) fs::setModificationTime(e.path(), kSettled);
        fs::setModificationTime(lib(), kSettled);
    }

    LibraryIndexer::Result run(const Times& prior = {}, const std::vector<IndexedFile>& priorFiles = {},
                               std::stop_token stop = {}) {
        return LibraryIndexer().index(lib(), PathTemplate::defaultTemplate(), prior, priorFiles, stop);
    }

    static std::vector<std::string> relPaths(const LibraryIndexer::Result& r) {
        std::vector<std::string> out;
        for (const auto& f : r.files) out.push_back(f.relPath);
        return out;
    }

    // The same index, whatever the order of files: a run that takes a folder over puts the folder's
    // own files before those of its subfolders, a listing interleaves them by name.
    static void expectSameIndex(const LibraryIndexer::Result& a, const LibraryIndexer::Result& b) {
        auto sortedFiles = [](std::vector<IndexedFile> files) {
            std::sort(files.begin(), files.end(), [](const auto& x, const auto& y) { return x.relPath < y.relPath; });
            return files;
        };
        EXPECT_EQ(a.complete, b.complete);
        EXPECT_EQ(sortedFiles(a.files), sortedFiles(b.files));
        EXPECT_EQ(a.days, b.days);
        EXPECT_EQ(a.dirMTimes, b.dirMTimes);
    }

    static std::vector<std::string> folders(const LibraryIndexer::Result& r) {
        std::vector<std::string> out;
        for (const auto& [rel, time] : r.dirMTimes) out.push_back(rel);
        return out;
    }

    test::ScopedTimeZone zone_{"America/Los_Angeles"};
    test::TempDir dir_;
};

const std::vector<std::string> kAllFiles = {
    "2026/06-June/12/Sony_A7C/C0001.MP4", "2026/06-June/12/Sony_A7C/DSC01234.ARW",
    "2026/06-June/12/Sony_A7C/DSC01234.JPG", "2026/06-June/12/Sony_A7C/DSC01234.xmp",
    "Old.photoslibrary/IMG_9.JPG", "loose.JPG"};
const std::vector<std::string> kAllFolders = {"",           "2026", "2026/06-June", "2026/06-June/12",
                                              kDayFolder, "Old.photoslibrary"};

TEST_F(LibraryIndexerTest, FirstRunIndexesMediaByDay) {
    // The root is given through a link: records carry the text as given.
    test::TempDir other;
    const auto link = other.path() / "library";
    stdfs::create_directory_symlink(lib(), link);
    const auto result = LibraryIndexer().index(link, PathTemplate::defaultTemplate(), {}, {});

    EXPECT_TRUE(result.complete);
    EXPECT_EQ(relPaths(result), kAllFiles);
    EXPECT_EQ(folders(result), kAllFolders);
    for (const auto& [rel, time] : result.dirMTimes) EXPECT_EQ(time, kSettledMillis) << rel;

    const Date june12 = *dates::calendarDay(2026, 6, 12);
    const Date march5 = *dates::calendarDay(2024, 3, 5);
    EXPECT_EQ(result.days, (std::vector<DayStat>{DayStat(march5, 2, 12, 2), DayStat(june12, 4, 73, 2)}));
    for (const auto& f : result.files) {
        EXPECT_EQ(f.libraryRoot, link.string());
        EXPECT_EQ(f.day, f.relPath.starts_with("2026/") ? june12 : march5) << f.relPath;
        EXPECT_FALSE(f.sha256);
        EXPECT_FALSE(f.cameraID);
    }
    EXPECT_EQ(result.files[1].size, 20);
    ASSERT_EQ(result.filesByDay.size(), 2u);
    EXPECT_EQ(result.filesByDay.at(march5),
              (std::vector<stdfs::path>{link / "Old.photoslibrary/IMG_9.JPG", link / "loose.JPG"}));
    EXPECT_EQ(result.filesByDay.at(june12).front(), link / kDayFolder / "C0001.MP4");
}

TEST(LibraryIndexer, FolderNamesWinOverTheEmbeddedCaptureDate) {
    test::ScopedTimeZone zone("America/Los_Angeles");
    test::TempDir dir;
    const test::ExifFields late{.dateTimeOriginal = "2025:12:31 23:45:00"};
    test::writeJpeg(dir.path() / "exif.JPG", late);
    test::writeJpeg(dir.path() / "2026/06-June/12/Cam/exif.JPG", late);
    // A copy's modification time is its capture time; the folders give only the day.
    const timespec copied[2] = {{1'781'280'123, 600'000'000}, {1'781'280'123, 600'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "2026/06-June/12/Cam/exif.JPG").c_str(), copied, 0), 0);
    const auto result = LibraryIndexer().index(dir.path(), PathTemplate::defaultTemplate(), {}, {});
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files[0].relPath, "2026/06-June/12/Cam/exif.JPG");
    EXPECT_EQ(result.files[0].day, *dates::calendarDay(2026, 6, 12));
    EXPECT_EQ(result.files[1].day, *dates::calendarDay(2025, 12, 31));
    // Capture times to the second: the modification time where the folders give the day, else
    // the embedded one.
    EXPECT_EQ(result.files[0].captured, dates::fromUnixSeconds(1'781'280'123));
    EXPECT_EQ(result.files[1].captured, dates::localDateTime(2025, 12, 31, 23, 45, 0));
    // Same name on two days: each day counts its own shot.
    EXPECT_EQ(result.days.size(), 2u);
}

// In a layout with no day folder a sidecar is dated by the photo of its stem beside it, not by
// when it was written; one without a photo keeps its own date.
TEST(LibraryIndexer, ASidecarWithoutDayFoldersTakesItsPhotosDate) {
    test::ScopedTimeZone zone("UTC");
    test::TempDir dir;
    const stdfs::path cam = dir.path() / "Sony";
    test::writeJpeg(cam / "IMG_1.JPG", {.dateTimeOriginal = "2025:12:31 23:45:00"});
    test::writeJpeg(cam / "IMG_2.jpg", {.dateTimeOriginal = "2019:03:04 05:06:07"});
    test::writeFile(cam / "IMG_1.xmp", "<x/>");     // written today
    test::writeFile(cam / "IMG_1.JPG.xmp", "<x/>"); // named after the photo's whole name
    test::writeFile(cam / "IMG_2.XMP", "<x/>");     // before its photo in name order
    test::writeFile(cam / "ORPHAN.xmp", "<x/>");
    fs::setModificationTime(cam / "ORPHAN.xmp", *dates::localDateTime(2020, 5, 5, 10, 0, 0));
    test::writeFile(dir.path() / "Other/IMG_1.xmp", "<x/>"); // its photo is in another folder
    fs::setModificationTime(dir.path() / "Other/IMG_1.xmp", *dates::localDateTime(2021, 7, 8, 9, 0, 0));
    const auto result = LibraryIndexer().index(dir.path(), PathTemplate(std::vector<PathComponent>{PathComponent::camera}), {}, {});
    std::map<std::string, std::pair<Date, std::optional<Date>>> byPath;
    for (const auto& f : result.files) byPath[f.relPath] = {f.day, f.captured};
    const auto photo1 = byPath.at("Sony/IMG_1.JPG");
    EXPECT_EQ(photo1.first, *dates::calendarDay(2025, 12, 31));
    EXPECT_EQ(byPath.at("Sony/IMG_1.xmp"), photo1);
    EXPECT_EQ(byPath.at("Sony/IMG_1.JPG.xmp"), photo1);
    EXPECT_EQ(byPath.at("Sony/IMG_2.XMP"), byPath.at("Sony/IMG_2.jpg"));
    EXPECT_EQ(byPath.at("Sony/IMG_2.XMP").first, *dates::calendarDay(2019, 3, 4));
    EXPECT_EQ(byPath.at("Sony/ORPHAN.xmp").first, *dates::calendarDay(2020, 5, 5));
    EXPECT_EQ(byPath.at("Other/IMG_1.xmp").first, *dates::calendarDay(2021, 7, 8));
}

// A capture day is the date the folders name, or the date of the embedded wall-clock time: walks
// in other zones, over changed folders or from scratch, keep every file on that date, once.
TEST(LibraryIndexer, DaysAreTheSameDatesWhateverZoneTheWalkRunsIn) {
    test::TempDir dir;
    const stdfs::path dayFolder = dir.path() / "2023/01-January/02/Cam";
    const stdfs::path phone = dir.path() / "Phone";
    const std::string key = dir.path().string();
    ImportDatabase db(ImportDatabase::inMemory);
    {
        test::ScopedTimeZone zone("Asia/Kolkata");
        test::writeJpeg(dayFolder / "IMG_00001.JPG", {.dateTimeOriginal = "2023:01:02 09:00:00"});
        // An import gives a copy its capture time.
        fs::setModificationTime(dayFolder / "IMG_00001.JPG", *dates::localDateTime(2023, 1, 2, 9, 0, 0));
        test::writeJpeg(phone / "IMG_0002.JPG", {.dateTimeOriginal = "2021:04:11 08:00:00"});
        ASSERT_TRUE(test::indexLibrary(db, dir.path()));
    }
    const std::vector<DayStat> expected{DayStat(*dates::calendarDay(2021, 4, 11), 1, 0, 1),
                                        DayStat(*dates::calendarDay(2023, 1, 2), 1, 0, 1)};
    auto days = [](std::vector<DayStat> stats) {
        for (auto& d : stats) d.totalBytes = 0;
        return stats;
    };
    EXPECT_EQ(days(db.dayIndex(key)), expected);
    for (const char* zone : {"America/New_York", "Pacific/Tongatapu"}) {
        test::ScopedTimeZone tz(zone);
        // Both folders change, so both are listed and their files dated again in this zone.
        test::writeFile(dayFolder / (std::string(zone).substr(0, 3) + ".txt"), "x");
        test::writeFile(phone / (std::string(zone).substr(0, 3) + ".txt"), "x");
        ASSERT_TRUE(test::indexLibrary(db, dir.path()));
        EXPECT_EQ(days(db.dayIndex(key)), expected) << zone;
        EXPECT_EQ(days(db.dayIndexAllLibraries()), expected) << zone;
        ImportDatabase fresh(ImportDatabase::inMemory);
        ASSERT_TRUE(test::indexLibrary(fresh, dir.path()));
        EXPECT_EQ(days(fresh.dayIndex(key)), expected) << zone;
    }
}

TEST(LibraryIndexer, RootMustBeAnExistingFolder) {
    test::TempDir dir;
    test::writeFile(dir.path() / "file.JPG", "x");
    for (const auto& root : {dir.path() / "missing", dir.path() / "file.JPG"}) {
        try {
            LibraryIndexer().index(root, PathTemplate::defaultTemplate(), {}, {});
            ADD_FAILURE() << root;
        } catch (const VeskError& e) {
            EXPECT_EQ(e.kind(), VeskError::Kind::sourceNotReadable);
            EXPECT_EQ(std::string(e.what()), "Cannot read source: " + root.string());
        }
    }
}

TEST(LibraryIndexer, EmptyLibraryRecordsOnlyTheRoot) {
    test::TempDir dir;
    fs::setModificationTime(dir.path(), kSettled);
    const auto result = LibraryIndexer().index(dir.path(), PathTemplate::defaultTemplate(), {}, {});
    EXPECT_TRUE(result.complete);
    EXPECT_TRUE(result.files.empty());
    EXPECT_TRUE(result.days.empty());
    EXPECT_TRUE(result.filesByDay.empty());
    EXPECT_EQ(result.dirMTimes, (Times{{"", kSettledMillis}}));
}

TEST_F(LibraryIndexerTest, UnchangedFoldersAreTakenOverWithoutListing) {
    const auto first = run();
    // Rewritten in place: no entry added, so the folder's time stays and the old record is kept.
    test::writeFile(lib() / kDayFolder / "DSC01234.ARW", std::string(999, 'r'));
    ListingCounter listings;
    const auto second = run(first.dirMTimes, first.files);
    EXPECT_EQ(listings.count(), 0);
    expectSameIndex(second, first);
    EXPECT_EQ(relPaths(second).front(), "loose.JPG");
}

TEST_F(LibraryIndexerTest, OnlyChangedFoldersAreListedAgain) {
    auto first = run();
    // Records taken over keep every field, also ones the indexer never fills.
    first.files[0].sha256 = "abc";
    test::writeFile(lib() / kDayFolder / "DSC05555.JPG", std::string(100, 'n'));
    ListingCounter listings;
    const auto second = run(first.dirMTimes, first.files);
    EXPECT_EQ(listings.count(), 1);
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(second.files.size(), 7u);
    EXPECT_FALSE(second.files[0].sha256) << "a listed folder is indexed afresh";
    EXPECT_EQ(second.days[1], DayStat(*dates::calendarDay(2026, 6, 12), 5, 173, 3));
    // Changed a moment ago: its time does not vouch for the listing yet.
    EXPECT_EQ(second.dirMTimes.at(kDayFolder), LibraryIndexer::listAgainTime());
    EXPECT_EQ(second.dirMTimes.at("2026"), first.dirMTimes.at("2026"));
}

TEST_F(LibraryIndexerTest, RemovedFolderDisappears) {
    const auto first = run();
    stdfs::remove_all(lib() / kDayFolder);
    const auto second = run(first.dirMTimes, first.files);
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(relPaths(second), (std::vector<std::string>{"loose.JPG", "Old.photoslibrary/IMG_9.JPG"}));
    EXPECT_EQ(second.dirMTimes.count(kDayFolder), 0u);
    EXPECT_EQ(second.days.size(), 1u);
}

TEST_F(LibraryIndexerTest, FolderTimesCompareInWholeMilliseconds) {
    const auto first = run();
    // Only whole milliseconds count: a different sub-millisecond part is still the same time.
    Times prior = first.dirMTimes;
    prior[""] = kSettledMillis + std::chrono::microseconds(999);
    {
        ListingCounter listings;
        expectSameIndex(run(prior, first.files), first);
        EXPECT_EQ(listings.count(), 0);
    }
    // One millisecond off is a change.
    prior["2026/06-June"] += std::chrono::milliseconds(1);
    ListingCounter listings;
    expectSameIndex(run(prior, first.files), first);
    EXPECT_EQ(listings.count(), 1);
}

TEST_F(LibraryIndexerTest, FailedListingIsNotRecordedAndMarksTheResultIncomplete) {
    const auto first = run();
    // Listings go root, 2026, 2026/06-June, 2026/06-June/12, Sony_A7C, Old.photoslibrary.
    io::ScopedFault fault(io::Op::list, 5, EIO);
    const auto result = run();
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(relPaths(result), (std::vector<std::string>{"Old.photoslibrary/IMG_9.JPG", "loose.JPG"}));
    // Neither the folder nor the folders above it count as read, so a later run lists them again.
    EXPECT_EQ(folders(result), (std::vector<std::string>{"Old.photoslibrary"}));
    io::Faults::reset();
    expectSameIndex(run(result.dirMTimes, result.files), first);
}

// A file whose facts cannot be read (a damaged inode) is left out, alone: the rest of the walk is
// stored, a file deleted meanwhile drops out, and the next walk tries the file again.
TEST_F(LibraryIndexerTest, UnreadableFileIsLeftOutAloneAndTriedAgain) {
    const std::string root = lib().string();
    const std::string folder = kDayFolder;
    ImportDatabase db(ImportDatabase::inMemory);
    ASSERT_TRUE(test::indexLibrary(db, lib()));
    auto storedPaths = [&] {
        std::vector<std::string> out;
        for (const auto& f : db.protectionFiles(root)) out.push_back(f.name);
        std::sort(out.begin(), out.end());
        return out;
    };
    ASSERT_EQ(storedPaths().size(), kAllFiles.size());

    stdfs::remove(lib() / kDayFolder / "DSC01234.ARW"); // deleted by hand
    const Date later = kSettled + std::chrono::hours(1);
    fs::setModificationTime(lib() / kDayFolder, later);
    fs::setModificationTime(lib() / "Old.photoslibrary", later);
    {
        io::Faults::failStatOf("C0001.MP4", EUCLEAN);
        const LibraryIndexer::StoredFiles stored{
            [&](const std::vector<std::string>& folders) { return db.indexedFilesIn(root, folders); },
            [&](const std::vector<Date>& days) { return db.indexedFilesOn(root, days); }};
        const auto result = LibraryIndexer().update(lib(), PathTemplate::defaultTemplate(), db.directoryMTimes(root), stored);
        io::Faults::reset();
        EXPECT_TRUE(result.complete);
        EXPECT_EQ(result.unreadable, (std::vector<std::string>{folder + "/C0001.MP4"}));
        EXPECT_EQ(result.dirMTimes.at(folder), LibraryIndexer::listAgainTime());
        EXPECT_EQ(result.dirMTimes.at("Old.photoslibrary"), wholeMillisOf(later));
        db.replaceIndex(root, result.files, result.dirMTimes, result.days, result.scope);
    }
    // Neither the deleted file nor the unreadable one counts as a copy any more.
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{"DSC01234.JPG", "DSC01234.xmp", "IMG_9.JPG", "loose.JPG"}));

    // Readable again: found by the next walk, although its folder's time did not move.
    const LibraryIndexer::StoredFiles stored{
        [&](const std::vector<std::string>& folders) { return db.indexedFilesIn(root, folders); },
        [&](const std::vector<Date>& days) { return db.indexedFilesOn(root, days); }};
    const auto again = LibraryIndexer().update(lib(), PathTemplate::defaultTemplate(), db.directoryMTimes(root), stored);
    EXPECT_TRUE(again.unreadable.empty());
    db.replaceIndex(root, again.files, again.dirMTimes, again.days, again.scope);
    EXPECT_EQ(storedPaths(),
              (std::vector<std::string>{"C0001.MP4", "DSC01234.JPG", "DSC01234.xmp", "IMG_9.JPG", "loose.JPG"}));
    EXPECT_EQ(db.directoryMTimes(root).at(folder), wholeMillisOf(later));
}

// On a drive whose folders keep their time when names in them change (FUSE FAT), no folder is
// taken over by its time: a file moved out of an unchanged-looking folder counts once.
TEST_F(LibraryIndexerTest, OnADriveThatKeepsNoFolderTimesEveryFolderIsListed) {
    const DriveFacts fuseFat = DriveFacts::ofType("fuse.fusefat");
    ASSERT_FALSE(fuseFat.keepsFolderTimes);
    const auto first = run();
    // Moved to another day's folder; the driver leaves the old folder's time as it was.
    stdfs::create_directories(lib() / "2026/06-June/13/Sony_A7C");
    stdfs::rename(lib() / kDayFolder / "C0001.MP4", lib() / "2026/06-June/13/Sony_A7C/C0001.MP4");
    settle();
    const auto fresh = run();
    const std::string moved = std::string(kDayFolder) + "/C0001.MP4";
    for (const bool keeps : {true, false}) {
        LibraryIndexer indexer;
        indexer.drive = keeps ? DriveFacts{} : fuseFat;
        const auto result = indexer.index(lib(), PathTemplate::defaultTemplate(), first.dirMTimes, first.files);
        EXPECT_EQ(result.drive, *indexer.drive);
        const auto paths = relPaths(result);
        // Trusting the kept times leaves the moved file where it was.
        EXPECT_EQ(std::find(paths.begin(), paths.end(), moved) != paths.end(), keeps);
        if (!keeps) expectSameIndex(result, fresh);
    }
}

TEST_F(LibraryIndexerTest, FileAddedInTheInstantOfTheListingIsFoundNextTime) {
    const auto folder = lib() / kDayFolder;
    test::writeFile(folder / "A.JPG", "a");
    const Date listedAt = *fs::stat(folder)->modificationTime;
    const auto first = run();
    EXPECT_TRUE(first.complete);
    EXPECT_EQ(first.dirMTimes.at(kDayFolder), LibraryIndexer::listAgainTime());
    EXPECT_EQ(first.dirMTimes.at("2026/06-June/12"), kSettledMillis);

    // Added right after the listing, within the file system's time step: the folder keeps its time.
    test::writeFile(folder / "B.JPG", "b");
    fs::setModificationTime(folder, listedAt);
    ListingCounter listings;
    const auto second = run(first.dirMTimes, first.files);
    EXPECT_EQ(listings.count(), 1);
    const auto paths = relPaths(second);
    EXPECT_NE(std::find(paths.begin(), paths.end(), std::string(kDayFolder) + "/B.JPG"), paths.end());
}

// A folder this user may not list (a root-owned lost+found) is left out and the index is still
// complete; any other listing failure leaves the result incomplete.
TEST_F(LibraryIndexerTest, RefusedFolderIsStoredAroundOtherFailuresAreNot) {
    test::writeFile(lib() / "lost+found/#1234.JPG", "x");
    settle();
    LibraryIndexer::Result refusedRun;
    struct Case {
        int error;
        bool complete;
    };
    for (const Case c : {Case{EACCES, true}, Case{EPERM, true}, Case{EIO, false}, Case{ENOENT, false}}) {
        SCOPED_TRACE(c.error);
        // Listings go root, 2026, 06-June, 12, Sony_A7C, Old.photoslibrary, lost+found.
        io::ScopedFault fault(io::Op::list, 7, c.error);
        const auto result = run();
        EXPECT_EQ(result.complete, c.complete);
        EXPECT_EQ(relPaths(result), kAllFiles);
        if (!c.complete) continue;
        EXPECT_EQ(result.refused, (std::vector<std::string>{"lost+found"}));
        EXPECT_EQ(result.dirMTimes.at("lost+found"), LibraryIndexer::listAgainTime());
        EXPECT_EQ(result.dirMTimes.at(""), kSettledMillis);
        refusedRun = result;
    }
    // The root itself is never stored around.
    {
        io::ScopedFault fault(io::Op::list, 1, EACCES);
        EXPECT_FALSE(run().complete);
    }

    // Run after run the refused folder is tried once and nothing else changes.
    io::ScopedFault refused(io::Op::list, 1, EACCES, 1000);
    bool loaded = false;
    const LibraryIndexer::StoredFiles stored{[&](const auto&) {
                                                 loaded = true;
                                                 return refusedRun.files;
                                             },
                                             [&](const auto&) {
                                                 loaded = true;
                                                 return refusedRun.files;
                                             }};
    const auto again = LibraryIndexer().update(lib(), PathTemplate::defaultTemplate(), refusedRun.dirMTimes, stored);
    EXPECT_EQ(io::Faults::calls(io::Op::list), 1);
    EXPECT_TRUE(again.complete);
    EXPECT_TRUE(again.unchanged);
    EXPECT_FALSE(loaded);
    // Readable again (no longer refused): listed, its file indexed.
    io::Faults::reset();
    const auto readable = run(refusedRun.dirMTimes, refusedRun.files);
    EXPECT_TRUE(readable.refused.empty());
    EXPECT_EQ(readable.files.size(), kAllFiles.size() + 1);
}

// Stored run after run through partial writes, the index equals a fresh one; an unchanged run
// lists nothing, reads no file rows and writes nothing.
TEST_F(LibraryIndexerTest, IncrementalStoreMatchesAFreshIndex) {
    const std::string root = lib().string();
    int loads = 0;
    std::size_t rowsRead = 0;
    auto update = [&](ImportDatabase& db) {
        const LibraryIndexer::StoredFiles stored{[&](const std::vector<std::string>& folders) {
                                                     ++loads;
                                                     auto files = db.indexedFilesIn(root, folders);
                                                     rowsRead += files.size();
                                                     return files;
                                                 },
                                                 [&](const std::vector<Date>& days) {
                                                     ++loads;
                                                     auto files = db.indexedFilesOn(root, days);
                                                     rowsRead += files.size();
                                                     return files;
                                                 }};
        auto result = LibraryIndexer().update(lib(), PathTemplate::defaultTemplate(), db.directoryMTimes(root), stored);
        EXPECT_TRUE(result.complete);
        if (!result.unchanged) db.replaceIndex(root, result.files, result.dirMTimes, result.days, result.scope);
        return result;
    };
    auto stored = [&](ImportDatabase& db) {
        auto files = db.indexedFiles(root);
        std::sort(files.begin(), files.end(), [](auto& x, auto& y) { return x.relPath < y.relPath; });
        return std::tuple(files, db.directoryMTimes(root), db.dayIndex(root));
    };

    ImportDatabase db(ImportDatabase::inMemory);
    EXPECT_TRUE(update(db).scope.whole);
    EXPECT_EQ(loads, 0) << "no prior folder times: nothing to read";
    {
        ListingCounter listings;
        const auto unchanged = update(db);
        EXPECT_TRUE(unchanged.unchanged);
        EXPECT_EQ(listings.count(), 0);
        EXPECT_EQ(loads, 0);
        EXPECT_TRUE(unchanged.files.empty());
        // Stored by mistake, it would still change nothing.
        db.replaceIndex(root, unchanged.files, unchanged.dirMTimes, unchanged.days, unchanged.scope);
        EXPECT_EQ(db.indexedFiles(root).size(), kAllFiles.size());
    }

    // A new day folder, a removed folder; the rest stays as it was.
    stdfs::remove_all(lib() / "Old.photoslibrary");
    test::writeFile(lib() / "2026/06-June/13/Cam/X.JPG", "xx");
    const Date later = kSettled + std::chrono::hours(1);
    for (const char* folder : {"", "2026/06-June", "2026/06-June/13", "2026/06-June/13/Cam"})
        fs::setModificationTime(lib() / folder, later);
    ListingCounter listings;
    const auto changed = update(db);
    EXPECT_EQ(listings.count(), 4);
    EXPECT_EQ(loads, 2);
    // The root's and the removed folder's old files, then those of their days: never the day folder's.
    EXPECT_EQ(rowsRead, 4u);
    EXPECT_FALSE(changed.scope.whole);
    EXPECT_EQ(changed.scope.folders, (std::vector<std::string>{"", "2026/06-June", "2026/06-June/13",
                                                               "2026/06-June/13/Cam", "Old.photoslibrary"}));
    EXPECT_EQ(changed.scope.days,
              (std::vector<Date>{*dates::calendarDay(2024, 3, 5), *dates::calendarDay(2026, 6, 13)}));

    ImportDatabase fresh(ImportDatabase::inMemory);
    update(fresh);
    EXPECT_EQ(stored(db), stored(fresh));
    EXPECT_EQ(std::get<2>(stored(db)).size(), 3u);
}

// Libraries of many folders have their folders looked up ahead of the walk; what it finds must be
// what a folder-by-folder walk finds.
TEST(LibraryIndexer, ManyFoldersUnchangedAndChanged) {
    test::ScopedTimeZone zone("UTC");
    test::TempDir dir;
    const auto& root = dir.path();
    for (int i = 0; i < 600; ++i) test::writeFile(root / "2026/06-June/12" / std::to_string(i) / "A.JPG", "a");
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (e.is_directory()) fs::setModificationTime(e.path(), kSettled);
    fs::setModificationTime(root, kSettled);
    const auto first = LibraryIndexer().index(root, PathTemplate::defaultTemplate(), {}, {});
    ASSERT_EQ(first.files.size(), 600u);
    {
        ListingCounter listings;
        const auto same = LibraryIndexer().index(root, PathTemplate::defaultTemplate(), first.dirMTimes, first.files);
        EXPECT_EQ(listings.count(), 0);
        EXPECT_TRUE(same.unchanged);
        EXPECT_EQ(same.files.size(), 600u);
    }
    const auto day = root / "2026/06-June/12";
    test::writeFile(day / "300/B.JPG", "b");
    stdfs::remove_all(day / "10");
    const Date later = kSettled + std::chrono::hours(1);
    fs::setModificationTime(day / "300", later);
    fs::setModificationTime(day, later);
    ListingCounter listings;
    const auto changed = LibraryIndexer().index(root, PathTemplate::defaultTemplate(), first.dirMTimes, first.files);
    EXPECT_EQ(listings.count(), 2) << "the day folder and the one with a new file";
    EXPECT_TRUE(changed.complete);
    EXPECT_EQ(changed.files.size(), 600u);
    EXPECT_EQ(changed.dirMTimes.count("2026/06-June/12/10"), 0u);
}

// Large libraries are read ahead on worker threads: the result must still be the walk's, in walk
// order, with every folder listed once; a folder that cannot be read still marks the run
// incomplete, and a new day folder deep in the library is found by the next run.
TEST(LibraryIndexer, FoldersReadAheadGiveTheWalksResult) {
    test::ScopedTimeZone zone("UTC");
    test::TempDir dir;
    const auto& root = dir.path();
    std::vector<std::string> expected;
    std::size_t folderCount = 1; // the root
    for (const char* month : {"01-January", "02-February", "03-March"}) {
        const std::string monthRel = std::string("2026/") + month;
        folderCount += 1;
        for (int d = 10; d < 30; ++d) {
            folderCount += 3; // the day and its two camera folders
            for (const char* camera : {"A", "B"})
                for (const char* name : {"X1.ARW", "X1.JPG", "X2.JPG"}) {
                    const std::string rel = monthRel + "/" + std::to_string(d) + "/" + camera + "/" + name;
                    test::writeFile(root / rel, "x");
                    expected.push_back(rel);
                }
        }
    }
    folderCount += 1; // 2026
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (e.is_directory()) fs::setModificationTime(e.path(), kSettled);
    fs::setModificationTime(root, kSettled);

    LibraryIndexer::Result first;
    {
        ListingCounter listings;
        first = LibraryIndexer().index(root, PathTemplate::defaultTemplate(), {}, {});
        EXPECT_EQ(listings.count(), static_cast<long>(folderCount));
    }
    EXPECT_TRUE(first.complete);
    std::vector<std::string> paths;
    for (const auto& f : first.files) paths.push_back(f.relPath);
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(first.dirMTimes.size(), folderCount);
    EXPECT_EQ(first.days.size(), 60u);

    // The update's files carry no root: the store writes them under the root it is given.
    const auto updated = LibraryIndexer().update(root, PathTemplate::defaultTemplate(), {}, {});
    ASSERT_EQ(updated.files.size(), expected.size());
    EXPECT_EQ(updated.files.front().libraryRoot, "");
    EXPECT_EQ(updated.days, first.days);

    {
        // Every listing past the first few fails: the folders read ahead fail too.
        io::ScopedFault fault(io::Op::list, 40, EIO, 1000);
        const auto failed = LibraryIndexer().index(root, PathTemplate::defaultTemplate(), {}, {});
        EXPECT_FALSE(failed.complete);
        EXPECT_LT(failed.files.size(), expected.size());
    }

    test::writeFile(root / "2026/03-March/30/A/NEW.JPG", "n");
    const Date later = kSettled + std::chrono::hours(1);
    for (const char* folder : {"2026/03-March/30/A", "2026/03-March/30", "2026/03-March"})
        fs::setModificationTime(root / folder, later);
    const auto again = LibraryIndexer().index(root, PathTemplate::defaultTemplate(), first.dirMTimes, first.files);
    EXPECT_TRUE(again.complete);
    EXPECT_EQ(again.files.size(), expected.size() + 1);
    EXPECT_EQ(again.files.back().relPath, "2026/03-March/30/A/NEW.JPG");
}

TEST_F(LibraryIndexerTest, KnownSubfolderGoneUnderAKeptTimeListsTheFolderAgain) {
    const auto first = run();
    // A copy tool removed a folder and put its parent's time back.
    stdfs::remove_all(lib() / "Old.photoslibrary");
    fs::setModificationTime(lib(), kSettled);
    ListingCounter listings;
    const auto second = run(first.dirMTimes, first.files);
    EXPECT_EQ(listings.count(), 1);
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(relPaths(second),
              (std::vector<std::string>{kAllFiles[0], kAllFiles[1], kAllFiles[2], kAllFiles[3], "loose.JPG"}));
}

TEST_F(LibraryIndexerTest, KnownSubfoldersNeverLeadOutOfTheLibrary) {
    test::TempDir outside;
    test::writeFile(outside.path() / "secret.JPG", "x");
    Times prior = {{"", kSettled}, {"..", kSettled}, {outside.path().string(), kSettled}};
    const auto result = run(prior, {});
    EXPECT_TRUE(result.complete);
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(folders(result), (std::vector<std::string>{""}));
}

TEST_F(LibraryIndexerTest, CancelledRunReturnsWhatItHasWithoutError) {
    std::stop_source source;
    source.request_stop();
    const auto result = run({}, {}, source.get_token());
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(result.files.empty());
    EXPECT_TRUE(result.dirMTimes.empty());
}

TEST_F(LibraryIndexerTest, ANameReservationACrashLeftIsNoPhotoButAnEmptyFileIs) {
    test::leaveCrashedReservation(lib() / kDayFolder / "DSC01235.JPG");
    test::writeFile(lib() / kDayFolder / "DSC01236.JPG", "");
    std::vector<std::string> expected = kAllFiles;
    expected.insert(expected.begin() + 4, "2026/06-June/12/Sony_A7C/DSC01236.JPG");
    EXPECT_EQ(relPaths(run()), expected);
}

std::optional<std::string> storedDigest(ImportDatabase& db, const stdfs::path& root, const std::string& rel) {
    for (const auto& f : db.indexedFiles(root.string()))
        if (f.relPath == rel) return f.sha256;
    return std::nullopt;
}

// A digest a job recorded is kept by every walk while the file's size, modification time and
// inode stay, also when its folder is listed again for a neighbour; any change drops it.
TEST_F(LibraryIndexerTest, AWalkKeepsADigestWhileItsFileIsUnchanged) {
    const std::string rel = std::string(kDayFolder) + "/DSC01234.JPG";
    const stdfs::path file = lib() / rel;
    const std::string digest = Hashing::sha256(file);
    const Date later = kSettled + std::chrono::hours(1);
    struct Case {
        const char* what;
        std::function<void()> change;
        bool kept;
    } cases[] = {
        {"a neighbour added", [&] { test::writeFile(lib() / kDayFolder / "DSC09999.JPG", "n"); }, true},
        {"another size", [&] { test::writeFile(file, std::string(11, 'j')); }, false},
        {"another modification time", [&] { fs::setModificationTime(file, later + std::chrono::seconds(5)); }, false},
        {"replaced by a copy of its facts",
         [&] {
             const auto facts = fs::stat(file);
             const stdfs::path other = lib() / "copy.tmp";
             test::writeFile(other, std::string(10, 'k'));
             stdfs::remove(file);
             stdfs::rename(other, file);
             fs::setModificationTime(file, *facts->modificationTime);
         },
         false},
    };
    for (const auto& c : cases) {
        test::writeFile(file, std::string(10, 'j'));
        fs::setModificationTime(file, kSettled);
        stdfs::remove(lib() / kDayFolder / "DSC09999.JPG");
        settle();
        ImportDatabase db(ImportDatabase::inMemory);
        ASSERT_TRUE(test::indexLibrary(db, lib()));
        db.recordDigests(lib().string(), {*Hashing::digestRecord(lib(), rel, digest)});
        ASSERT_TRUE(test::indexLibrary(db, lib()));
        ASSERT_EQ(storedDigest(db, lib(), rel), digest) << c.what;

        c.change();
        fs::setModificationTime(lib() / kDayFolder, later); // the folder is listed again
        ASSERT_TRUE(test::indexLibrary(db, lib()));
        EXPECT_EQ(storedDigest(db, lib(), rel), c.kept ? std::optional(digest) : std::nullopt) << c.what;
    }
}

// A file rewritten in place leaves its folder's time alone: the automatic walk keeps its row, a
// refresh that looks at every file sees it (a same-size edit with its time put back, a grown file
// with its old time or a new one) and drops its digest, and rewrites nothing else.
TEST_F(LibraryIndexerTest, AFileEditedInPlaceIsSeenByARefreshThatLooksAtEveryFile) {
    const std::string rel = std::string(kDayFolder) + "/DSC01234.JPG";
    const stdfs::path file = lib() / rel;
    const std::string key = lib().string();
    const auto walk = [&](ImportDatabase& db, bool everyFile) {
        LibraryIndexer indexer;
        indexer.lookAtEveryFile = everyFile;
        const LibraryIndexer::StoredFiles stored{
            [&](const std::vector<std::string>& folders) { return db.indexedFilesIn(key, folders); },
            [&](const std::vector<Date>& days) { return db.indexedFilesOn(key, days); }};
        auto result = indexer.update(lib(), PathTemplate::defaultTemplate(), db.directoryMTimes(key), stored);
        EXPECT_TRUE(result.complete);
        if (!result.unchanged) db.replaceIndex(key, result.files, result.dirMTimes, result.days, result.scope);
        return result;
    };
    const auto row = [&](ImportDatabase& db) {
        for (const auto& f : db.indexedFiles(key))
            if (f.relPath == rel) return f;
        return IndexedFile{};
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool timeKept;
    } cases[] = {
        {"the same size, its time put back", std::string(10, 'e'), true},
        {"grown, its time put back", std::string(738, 'g'), true},
        {"grown, a new time", std::string(738, 'g'), false},
    };
    for (const auto& c : cases) {
        test::writeFile(file, std::string(10, 'j'));
        fs::setModificationTime(file, kSettled);
        settle();
        ImportDatabase db(ImportDatabase::inMemory);
        ASSERT_TRUE(walk(db, false).complete);
        db.recordDigests(key, {*Hashing::digestRecord(lib(), rel, Hashing::sha256(file))});
        ASSERT_TRUE(row(db).sha256) << c.what;
        EXPECT_TRUE(walk(db, true).unchanged) << c.what << ": nothing changed yet";

        test::writeFile(file, c.bytes);
        fs::setModificationTime(file, c.timeKept ? kSettled : kSettled + std::chrono::hours(2));
        settle();
        walk(db, false);
        EXPECT_EQ(row(db).size, 10) << c.what << ": the automatic walk takes the folder over";
        const auto refresh = walk(db, true);
        EXPECT_EQ(refresh.scope.folders, std::vector<std::string>{kDayFolder}) << c.what;
        EXPECT_EQ(row(db).size, static_cast<std::int64_t>(c.bytes.size())) << c.what;
        EXPECT_FALSE(row(db).sha256) << c.what;
        EXPECT_EQ(db.indexedFiles(key).size(), kAllFiles.size()) << c.what;
    }
}

// The time a FAT drive's driver gives a file once the machine runs in another zone: the
// wall-clock time the drive keeps, converted back through each zone's standard offset (the
// drivers leave summer time out).
Date readInZone(Date t, const char* from, const char* to) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
    std::int32_t was = 0, now = 0;
    {
        test::ScopedTimeZone zone{from};
        was = ZoneOffsets::current().standardOffsetAt(seconds);
    }
    {
        test::ScopedTimeZone zone{to};
        now = ZoneOffsets::current().standardOffsetAt(seconds);
    }
    return t + std::chrono::seconds(was - now);
}

// A FAT drive read under another zone reads every time moved by the difference of the two zones'
// standard offsets at that time: its files keep their digests and capture times, so another
// drive's copies still protect them, while a file whose time moved otherwise is changed.
TEST(LibraryIndexer, AZoneShiftOfAFatDrivesTimesKeepsItsDigestsAndCaptureTimes) {
    test::ScopedTimeZone zone{"America/New_York"};
    test::TempDir stick, home;
    using namespace std::chrono_literals;
    const DriveFacts fat = DriveFacts::ofType("fuse.fusefat");
    ASSERT_TRUE(fat.timesFollowZone);
    const Date may = *dates::localDateTime(2023, 5, 6, 12, 0, 0);
    const Date january = *dates::localDateTime(2023, 1, 6, 12, 0, 0);
    struct Case {
        const char* name;
        Date shot;
        std::optional<std::chrono::seconds> moved; // beyond the zone's move; none: left where it was
        bool kept;
    };
    const Case cases[] = {
        {"DSC00001.JPG", may, 0s, true},      {"DSC00002.JPG", may, 0s, true}, {"DSC00003.JPG", may, 0s, true},
        {"DSC00004.JPG", may, 0s, true},      {"DSC00005.JPG", may, 0s, true}, {"DSC00009.JPG", may, 0s, true},
        {"DSC00010.JPG", may, 0s, true},
        {"DSC00006.JPG", january, 0s, true},  // both zones' other season: moved alike
        {"DSC00007.JPG", may, 300s, false},   // re-dated on the drive
        {"DSC00008.JPG", may, std::nullopt, false}, // not moved with the rest
    };
    const std::string folder = "2023/05-May/06/Sony_A7C/";
    const auto timeOf = [&](std::size_t i) { return cases[i].shot + std::chrono::seconds(2 * i); };
    ImportDatabase db(ImportDatabase::inMemory);
    for (const auto* root : {&stick, &home})
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            test::writeFile(root->path() / folder / cases[i].name, std::string(100 + i, 'p'));
            fs::setModificationTime(root->path() / folder / cases[i].name, timeOf(i));
        }
    ASSERT_TRUE(test::indexLibrary(db, stick.path(), fat));
    ASSERT_TRUE(test::indexLibrary(db, home.path()));
    std::vector<FileDigest> digests;
    for (const auto& c : cases)
        digests.push_back(*Hashing::digestRecord(stick.path(), folder + c.name, Hashing::sha256(stick.path() / folder / c.name)));
    db.recordDigests(stick.path().string(), digests);
    const auto atRisk = [&] {
        // The home copies carry no digest: name, size and capture time decide.
        const auto summary = ProtectionSummary::of({{"stick", db.protectionFiles(stick.path().string()), 2},
                                                    {"home", db.protectionFiles(home.path().string()), 1}});
        return summary ? summary->atRiskFiles : -1;
    };
    ASSERT_EQ(atRisk(), 0);

    // The machine taken to Auckland: the stick's driver reads its times there.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Date read = readInZone(timeOf(i), "America/New_York", "Pacific/Auckland");
        fs::setModificationTime(stick.path() / folder / cases[i].name, cases[i].moved ? read + *cases[i].moved : timeOf(i));
    }
    test::ScopedTimeZone auckland{"Pacific/Auckland"};
    ASSERT_TRUE(test::indexLibrary(db, stick.path(), fat));
    for (const auto& c : cases)
        EXPECT_EQ(storedDigest(db, stick.path(), folder + c.name).has_value(), c.kept) << c.name;
    // The re-dated file is at risk on the stick, and its home copy with it; so is the one left
    // at the time of its home copy: its digest was dropped, so its time vouches for nothing.
    EXPECT_EQ(atRisk(), 4);
    // Read again in the same zone, nothing changes.
    ASSERT_TRUE(test::indexLibrary(db, stick.path(), fat));
    EXPECT_EQ(atRisk(), 4);
    for (const auto& c : cases)
        EXPECT_EQ(storedDigest(db, stick.path(), folder + c.name).has_value(), c.kept) << c.name << ", read again";
}

// Files rewritten in place at their size with their times moved by a whole hour (a camera's clock
// fixed, the file times set from the new dates) are changed files: no digest stays with them
// unless the zone the drive is read in changed by exactly that move, on a drive whose times follow
// the zone, with the zone the rows were read in known.
TEST(LibraryIndexer, TimesMovedLikeAZoneShiftKeepNoDigestUnlessTheZoneChanged) {
    using namespace std::chrono_literals;
    const DriveFacts fat = DriveFacts::ofType("fuse.fusefat"), exfat = DriveFacts::ofType("fuse.exfat");
    struct Case {
        const char* what;
        const char* later; // the zone of the second walk; the first is New York's
        bool clockFixed;   // new contents of the same size, times moved by clockMove
        bool zoneKnown;    // the first walk's zone stored
        DriveFacts drive;
        std::int64_t kept;
        std::chrono::hours clockMove = 0h;
    } cases[] = {
        {"the zone changed", "Pacific/Auckland", false, true, fat, 30},
        {"a camera clock fixed, same zone", "America/New_York", true, true, fat, 0, 1h},
        // Back by the hour the zones' summer times differ by that day: still a clock fixed.
        {"a camera clock fixed after a zone change", "Pacific/Auckland", true, true, fat, 0, -1h},
        {"a zone change with no zone stored", "Pacific/Auckland", false, false, fat, 0},
        {"exFAT, whose times do not follow the zone", "Pacific/Auckland", false, true, exfat, 0},
    };
    for (const auto& c : cases) {
        test::ScopedTimeZone zone{"America/New_York"};
        test::TempDir stick;
        const std::string folder = "2024/03-March/02/Canon/";
        const Date shot = *dates::localDateTime(2024, 3, 2, 9, 0, 0);
        std::vector<std::string> names;
        for (int i = 0; i < 30; ++i) {
            names.push_back(folder + "IMG_" + std::to_string(1000 + i) + ".JPG");
            test::writeFile(stick.path() / names.back(), std::string(200 + i, 'a'));
            fs::setModificationTime(stick.path() / names.back(), shot + std::chrono::seconds(4 * i));
        }
        ImportDatabase db(ImportDatabase::inMemory);
        ASSERT_TRUE(test::indexLibrary(db, stick.path(), c.drive)) << c.what;
        std::vector<FileDigest> digests;
        for (const auto& name : names)
            digests.push_back(*Hashing::digestRecord(stick.path(), name, Hashing::sha256(stick.path() / name)));
        db.recordDigests(stick.path().string(), digests);

        // Moved as the zone change moves them, or rewritten and moved by the clock's hour.
        for (int i = 0; i < 30; ++i) {
            const stdfs::path file = stick.path() / names[static_cast<std::size_t>(i)];
            const Date was = readInZone(shot + std::chrono::seconds(4 * i), "America/New_York", c.later);
            if (c.clockFixed) test::writeFile(file, std::string(200 + i, 'b'));
            fs::setModificationTime(file, was + c.clockMove);
        }
        test::ScopedTimeZone later{c.later};
        const std::string key = stick.path().string();
        LibraryIndexer indexer;
        indexer.drive = c.drive;
        if (c.zoneKnown) indexer.priorZone = db.libraryZone(key);
        ASSERT_EQ(indexer.priorZone.has_value(), c.zoneKnown) << c.what;
        const LibraryIndexer::StoredFiles stored{
            [&](const std::vector<std::string>& folders) { return db.indexedFilesIn(key, folders); },
            [&](const std::vector<Date>& days) { return db.indexedFilesOn(key, days); }};
        const auto result = indexer.update(stick.path(), PathTemplate::defaultTemplate(), db.directoryMTimes(key), stored);
        ASSERT_TRUE(result.complete) << c.what;
        db.replaceIndex(key, result.files, result.dirMTimes, result.days, result.scope);
        std::int64_t kept = 0;
        for (const auto& name : names) kept += storedDigest(db, stick.path(), name).has_value() ? 1 : 0;
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

// Whether a FAT drive's times move when the application's zone changes is its driver's: the
// kernel's driver converts through its own offset (the kernel's zone, or the mount's
// time_offset=), so its times stay; a FUSE daemon keeps the zone it started in, or started anew in
// the new one; exFAT keeps each time's offset. Over each, with 5 % of the files rewritten at the
// other reading (where the drive moved: at their old times; where not: moved by the zones'
// difference), a walk keeps every unchanged file's digest and drops every rewritten one's, and
// the protection count equals a brute-force count by content, whether or not a plan looked at
// the files before the walk.
TEST(LibraryIndexer, AZoneChangeDropsNoDigestOfAnUnchangedFileOnAnyDriver) {
    using namespace std::chrono_literals;
    struct Drive {
        const char* what;
        DriveFacts facts;
        bool moves; // its times read moved once the application runs in the new zone
    };
    DriveFacts kernelUtc{2, false, true}, kernelOffset{2, false, true};
    kernelUtc.fixedZoneMinutes = 0;
    kernelOffset.fixedZoneMinutes = 120;
    const Drive drives[] = {
        {"the kernel's FAT, its zone UTC", kernelUtc, false},
        {"the kernel's FAT, time_offset=120", kernelOffset, false},
        {"fusefat serving in the old zone", DriveFacts::ofType("fuse.fusefat"), false},
        {"fusefat serving in the new zone", DriveFacts::ofType("fuse.fusefat"), true},
        {"exFAT", DriveFacts::ofType("exfat"), false},
    };
    const std::pair<const char*, const char*> moves[] = {
        {"America/New_York", "Pacific/Auckland"}, {"Europe/London", "Europe/Berlin"}, {"Asia/Kolkata", "America/Los_Angeles"}};
    constexpr int kFiles = 40;
    const auto isRewritten = [](int i) { return i % 20 == 7; }; // 2 of 40
    for (const auto& drive : drives)
        for (const auto& [from, to] : moves)
            for (const bool planFirst : {false, true}) {
                SCOPED_TRACE(std::string(drive.what) + ", " + from + " to " + to + (planFirst ? ", a plan first" : ""));
                std::optional<test::ScopedTimeZone> zone;
                zone.emplace(from);
                test::TempDir stick, home;
                const std::string key = stick.path().string();
                const Date shot = *dates::localDateTime(2023, 5, 6, 12, 0, 0);
                std::vector<std::string> names;
                for (int i = 0; i < kFiles; ++i) {
                    names.push_back("2023/05-May/06/Sony_A7C/DSC" + std::to_string(10000 + i) + ".JPG");
                    for (const auto* root : {&stick, &home}) {
                        test::writeFile(root->path() / names.back(), std::string(100 + i, static_cast<char>('a' + i % 26)));
                        fs::setModificationTime(root->path() / names.back(), shot + std::chrono::seconds(2 * i));
                    }
                }
                ImportDatabase db(ImportDatabase::inMemory);
                const auto readAll = [&](const stdfs::path& root, bool read) {
                    std::vector<FileDigest> seen;
                    for (const auto& name : names)
                        seen.push_back(*Hashing::digestRecord(root, name, read ? Hashing::sha256(root / name) : ""));
                    db.recordDigests(root.string(), seen);
                };
                ASSERT_TRUE(test::indexLibrary(db, stick.path(), drive.facts));
                ASSERT_TRUE(test::indexLibrary(db, home.path()));
                readAll(stick.path(), true);
                readAll(home.path(), true);

                // The move: what the stick's driver reads now, and a few files rewritten at the other reading.
                for (int i = 0; i < kFiles; ++i) {
                    const stdfs::path file = stick.path() / names[static_cast<std::size_t>(i)];
                    const Date was = fs::stat(file)->modificationTime.value();
                    const Date shifted = readInZone(was, from, to);
                    if (isRewritten(i)) test::writeFile(file, std::string(100 + i, 'Z'));
                    fs::setModificationTime(file, drive.moves != isRewritten(i) ? shifted : was);
                }
                // A rewrite by another program replaces the file's entry: its folder's time moves.
                fs::setModificationTime(stick.path() / "2023/05-May/06/Sony_A7C", SystemClock::shared().now());
                zone.reset();
                zone.emplace(to);
                if (planFirst) {
                    // A plan's look at every file before any walk: it decides nothing.
                    const DigestTable known = db.knownDigests(key);
                    for (const auto& name : names) {
                        const FileDigest facts = *Hashing::digestRecord(stick.path(), name, "");
                        if (const auto given = known.find(name, facts, false))
                            EXPECT_EQ(*given, Hashing::sha256(stick.path() / name)) << name << " given a stale digest";
                    }
                    readAll(stick.path(), false);
                }
                ASSERT_TRUE(test::indexLibrary(db, stick.path(), drive.facts));

                std::int64_t keptUnchanged = 0, keptRewritten = 0, sameAsHome = 0;
                for (int i = 0; i < kFiles; ++i) {
                    const std::string& name = names[static_cast<std::size_t>(i)];
                    const bool kept = storedDigest(db, stick.path(), name).has_value();
                    (isRewritten(i) ? keptRewritten : keptUnchanged) += kept ? 1 : 0;
                    sameAsHome += Hashing::sha256(stick.path() / name) == Hashing::sha256(home.path() / name) ? 1 : 0;
                }
                EXPECT_EQ(keptUnchanged, kFiles - 2);
                EXPECT_EQ(keptRewritten, 0);
                const auto summary = ProtectionSummary::of({{"stick", db.protectionFiles(key), 2},
                                                            {"home", db.protectionFiles(home.path().string()), 1}});
                ASSERT_TRUE(summary);
                EXPECT_EQ(summary->totalFiles - summary->atRiskFiles, 2 * sameAsHome);
                // Read again in the same zone, nothing changes.
                ASSERT_TRUE(test::indexLibrary(db, stick.path(), drive.facts));
                std::int64_t keptAgain = 0;
                for (const auto& name : names) keptAgain += storedDigest(db, stick.path(), name).has_value() ? 1 : 0;
                EXPECT_EQ(keptAgain, kFiles - 2);
            }
}

// The digest of each of a library's files as it is now, by path below the root.
std::map<std::string, std::string> contentDigests(const stdfs::path& root) {
    std::map<std::string, std::string> digests;
    for (const auto& rel : test::listFilesRecursive(root)) digests[rel] = Hashing::sha256(root / rel);
    return digests;
}

// A layout change of a FAT library killed after its first batch of moves was stored: the next
// launch's walk keeps the digest of every file the job did not touch and of every move stored,
// loses at most those of the batch in flight, and leaves no digest at a path that no longer holds
// its file. Also when the rows were read in another zone than the one the change runs in.
TEST(LibraryIndexer, ALayoutChangeKilledAfterItsFirstBatchLosesNoOtherDigestOnAFatDrive) {
    struct Killed {}; // not an error the engine handles: the process ends there
    const DriveFacts fat = DriveFacts::ofType("fuse.fusefat");
    ASSERT_EQ(fat.timeStepSeconds, 2);
    ASSERT_FALSE(fat.stableInodes);
    struct Case {
        const char* what;
        const char* walkedIn; // the zone of the last walk
        const char* changedIn; // the zone the change and the next launch run in
    } cases[] = {
        {"one zone", "Europe/London", "Europe/London"},
        {"rows read before a move from London to Berlin", "Europe/London", "Europe/Berlin"},
    };
    constexpr int kFiles = 12, kBatch = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<test::ScopedTimeZone> zone;
        zone.emplace(c.walkedIn);
        test::TempDir dir;
        const stdfs::path lib = dir.path() / "Stick";
        const std::string key = lib.string();
        const Date shot = *dates::localDateTime(2023, 5, 6, 12, 0, 0);
        std::vector<std::string> names;
        for (int i = 0; i < kFiles; ++i) {
            names.push_back("2023/05-May/06/Sony_A7C/DSC" + std::to_string(10000 + i) + ".JPG");
            test::writeFile(lib / names.back(), std::string(100 + i, static_cast<char>('a' + i)));
            fs::setModificationTime(lib / names.back(), shot + std::chrono::seconds(2 * i));
        }
        ImportDatabase db(dir.path() / "imports.db");
        ASSERT_TRUE(test::indexLibrary(db, lib, fat));
        std::vector<FileDigest> digests;
        for (const auto& name : names) digests.push_back(*Hashing::digestRecord(lib, name, Hashing::sha256(lib / name)));
        db.recordDigests(key, digests);

        if (std::string(c.walkedIn) != c.changedIn) {
            // The stick's driver reads every time moved once the machine runs in the other zone.
            for (const auto& name : names)
                fs::setModificationTime(lib / name, readInZone(fs::stat(lib / name)->modificationTime.value(), c.walkedIn,
                                                               c.changedIn));
            zone.reset();
            zone.emplace(c.changedIn);
        }
        // As the layout change does it: folder times forgotten, each batch stored as it is made.
        db.replaceDirectoryMTimes(key, {});
        ReorganizeEngine engine(PathTemplate({PathComponent::fullDate, PathComponent::camera}), CameraIdentifier({}));
        engine.setSourceLayout(PathTemplate::defaultTemplate());
        int batches = 0;
        engine.setRecordHandler(
            [&](std::vector<FileDigest> found, std::vector<FileMove> moves) {
                if (++batches > 1) throw Killed{};
                db.recordDigests(key, found, moves);
            },
            kBatch);
        EXPECT_THROW(engine.run(lib, lib, true), Killed);
        ASSERT_EQ(batches, 2);

        // Until the next walk every file keeps one row, and none is left where its file was.
        const auto onDisk = contentDigests(lib);
        ASSERT_EQ(onDisk.size(), static_cast<std::size_t>(kFiles));
        EXPECT_EQ(db.indexedFiles(key).size(), static_cast<std::size_t>(kFiles));
        const auto digestRows = [&] {
            sqlite::Database raw(dir.path() / "imports.db");
            return raw.read([&](sqlite::Connection& conn) {
                std::vector<std::pair<std::string, std::string>> rows;
                auto s = conn.query("SELECT rel_path, sha256 FROM file WHERE sha256 IS NOT NULL\n"
                                    "UNION ALL SELECT rel_path, sha256 FROM file_digest");
                while (s.step()) rows.emplace_back(s.row().text("rel_path"), s.row().text("sha256"));
                return rows;
            });
        };
        std::set<std::string> movedWithDigest;
        for (const auto& [path, sha256] : digestRows()) {
            const bool before = std::count(names.begin(), names.end(), path) > 0;
            if (!onDisk.contains(path) && !before) ADD_FAILURE() << "a digest at " << path << ", where no file ever was";
            if (onDisk.contains(path)) EXPECT_EQ(sha256, onDisk.at(path)) << path;
            if (onDisk.contains(path) && !before) movedWithDigest.insert(path);
        }
        EXPECT_EQ(movedWithDigest.size(), static_cast<std::size_t>(kBatch)) << "the first batch's moves took their digests";
        for (const auto& [path, sha256] : digestRows())
            for (const auto& moved : movedWithDigest)
                if (path != moved && stdfs::path(path).filename() == stdfs::path(moved).filename())
                    ADD_FAILURE() << "a digest left behind at " << path;

        // The next launch.
        ASSERT_TRUE(test::indexLibrary(db, lib, fat));
        std::set<std::string> withDigest;
        for (const auto& [path, sha256] : digestRows()) {
            EXPECT_TRUE(onDisk.contains(path)) << "a digest left at " << path;
            if (onDisk.contains(path)) EXPECT_EQ(sha256, onDisk.at(path)) << path;
            withDigest.insert(path);
        }
        EXPECT_EQ(withDigest.size(), static_cast<std::size_t>(kFiles - kBatch)) << "only the batch in flight lost its digests";
        EXPECT_EQ(db.indexedFiles(key).size(), static_cast<std::size_t>(kFiles));
    }
}

// A layout change carries what the index records of each file to its new path: the records of
// copies of the application's own (failed, or never read back, beside a digest a killed run
// stored), the dropped marks and the digests. At the new paths those copies are still to check,
// for Home and for the next run, and nothing stays at an old path. On every kind of drive.
TEST(LibraryIndexer, ALayoutChangeTakesTheRecordsOfTheApplicationsOwnCopiesAlong) {
    for (const char* type : {"ext4", "exfat"}) {
        SCOPED_TRACE(type);
        const DriveFacts drive = DriveFacts::ofType(type);
        test::TempDir dir;
        const stdfs::path lib = dir.path() / "Lib";
        const std::string key = lib.string();
        const Date shot = *dates::localDateTime(2023, 5, 6, 12, 0, 0);
        std::vector<std::string> names;
        for (int i = 0; i < 6; ++i) {
            names.push_back("2023/05-May/06/Sony_A7C/DSC" + std::to_string(10000 + i) + ".JPG");
            test::writeFile(lib / names.back(), std::string(100 + i, static_cast<char>('a' + i)));
            fs::setModificationTime(lib / names.back(), shot + std::chrono::seconds(2 * i));
        }
        ImportDatabase db(dir.path() / "imports.db");
        ASSERT_TRUE(test::indexLibrary(db, lib, drive));
        std::map<std::string, std::string> content; // by file name
        std::vector<FileDigest> digests;
        for (const auto& name : names) {
            content[stdfs::path(name).filename().string()] = Hashing::sha256(lib / name);
            digests.push_back(*Hashing::digestRecord(lib, name, content[stdfs::path(name).filename().string()]));
        }
        db.recordDigests(key, digests);
        // Two copies failed their check; a third was never read back, its digest stored all the same.
        std::vector<FailedCopy> own;
        for (int i = 0; i < 3; ++i) {
            const auto facts = fs::stat(lib / names[static_cast<std::size_t>(i)]).value();
            own.push_back({names[static_cast<std::size_t>(i)], facts.size, dates::toUnixNanos(*facts.modificationTime),
                           i == 2 ? 0 : static_cast<std::int64_t>(facts.inode), "", 1'700'000'000, i == 2});
        }
        db.recordFailedCopies(key, own);

        ReorganizeEngine engine(PathTemplate({PathComponent::fullDate, PathComponent::camera}), CameraIdentifier({}));
        engine.setSourceLayout(PathTemplate::defaultTemplate());
        engine.setRecordHandler([&](std::vector<FileDigest> found, std::vector<FileMove> moves) {
            db.recordDigests(key, found, moves);
        }, 1);
        const auto result = engine.run(lib, lib, true);
        ASSERT_TRUE(result.failures.empty());
        ASSERT_EQ(result.relocated, 6);
        ASSERT_TRUE(test::indexLibrary(db, lib, drive));

        std::map<std::string, std::string> movedTo; // file name -> its new path
        for (const auto& rel : test::listFilesRecursive(lib))
            if (rel.ends_with(".JPG")) movedTo[stdfs::path(rel).filename().string()] = rel;
        ASSERT_EQ(movedTo.size(), 6u);
        std::vector<std::string> expected;
        for (int i = 0; i < 3; ++i) expected.push_back(movedTo.at(stdfs::path(names[static_cast<std::size_t>(i)]).filename().string()));
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> recorded;
        for (const auto& copy : db.failedCopies(key)) {
            recorded.push_back(copy.relPath);
            EXPECT_TRUE(db.isOwnFailedCopy(key, *Hashing::digestRecord(lib, copy.relPath, {}), drive.stableInodes))
                << copy.relPath << " is still the copy recorded";
        }
        EXPECT_EQ(recorded, expected) << "each record at its file's new path, none at an old one";
        auto dropped = db.droppedDigestPaths(key);
        std::sort(dropped.begin(), dropped.end());
        EXPECT_EQ(dropped, expected);
        for (const auto& f : db.indexedFiles(key))
            EXPECT_EQ(std::count(names.begin(), names.end(), f.relPath), 0) << "a row left at " << f.relPath;

        // Home: a backup holds every file's content; the three copies of the application's own
        // are at risk, on both drives, the others protected by their digests.
        std::vector<ProtectionSummary::File> backup;
        for (const auto& f : db.protectionFiles(key)) {
            EXPECT_EQ(f.dropped, recorded.end() != std::find(recorded.begin(), recorded.end(), movedTo.at(f.name)))
                << f.name;
            backup.push_back({f.name, f.size, f.captured, content.at(f.name)});
        }
        const auto home = ProtectionSummary::of({{"library", db.protectionFiles(key), drive.timeStepSeconds},
                                                 {"backup", backup, 1}});
        ASSERT_TRUE(home);
        EXPECT_EQ(home->totalFiles, 12);
        EXPECT_EQ(home->atRiskFiles, 6);
    }
}

// What a FAT library's index holds for its files through camera clocks fixed and undone, jobs
// that read or only look at the files, and moves of zone, one file's move cancelled by a clock
// fix (its time then reads as its row has it, its bytes rewritten): counted against the files'
// own digests after every step, no digest a job is given is ever stale, nor any a row holds once
// no zone move is in doubt (a job's look leaves the rows alone until a walk decides), and a file
// read under the facts it has keeps its digest.
TEST(LibraryIndexer, NoDigestOfAFatLibraryGoesStaleThroughClockFixesRunsAndZoneMoves) {
    enum class Step { fixClock, undo, run, look, walk, moveZone, cancelMove };
    using enum Step;
    const DriveFacts fat = DriveFacts::ofType("fuse.fusefat");
    struct Case {
        const char* what;
        const char* from;
        const char* to; // the zone moveZone moves to
        std::vector<Step> steps;
        std::int64_t digestsKept;
    } cases[] = {
        {"clock fixed, read by a run, undone", "Europe/London", "", {fixClock, run, undo, walk}, 0},
        {"clock fixed, read by a run", "Europe/London", "", {fixClock, run, walk}, 6},
        {"clock fixed, looked at", "Europe/London", "", {fixClock, look, walk, run, undo, look}, 0},
        {"clock fixed, read, walked, undone", "Europe/London", "", {fixClock, run, walk, undo, walk}, 0},
        {"London to Berlin", "Europe/London", "Europe/Berlin", {moveZone, look, walk}, 6},
        {"London to Berlin, read before the walk", "Europe/London", "Europe/Berlin", {moveZone, run, walk}, 6},
        {"London to Berlin, cancelled", "Europe/London", "Europe/Berlin", {moveZone, cancelMove, walk}, 5},
        {"New York to Chicago, cancelled, looked at", "America/New_York", "America/Chicago",
         {moveZone, cancelMove, look, walk}, 5},
        {"Kolkata to Kathmandu, cancelled, read", "Asia/Kolkata", "Asia/Kathmandu", {moveZone, cancelMove, run, walk}, 6},
    };
    constexpr int kFiles = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<test::ScopedTimeZone> zone;
        zone.emplace(c.from);
        test::TempDir stick;
        const std::string key = stick.path().string();
        const Date shot = *dates::localDateTime(2023, 5, 6, 12, 0, 0);
        std::vector<std::string> names;
        std::vector<Date> firstTimes;
        for (int i = 0; i < kFiles; ++i) {
            names.push_back("2023/05-May/06/Sony_A7C/DSC" + std::to_string(10000 + i) + ".JPG");
            firstTimes.push_back(shot + std::chrono::seconds(2 * i));
        }
        const auto write = [&](char fill, const std::vector<Date>& times) {
            for (int i = 0; i < kFiles; ++i) {
                const auto at = static_cast<std::size_t>(i);
                test::writeFile(stick.path() / names[at], std::string(100 + i, static_cast<char>(fill + i)));
                fs::setModificationTime(stick.path() / names[at], times[at]);
            }
        };
        const auto timesNow = [&] {
            std::vector<Date> times;
            for (const auto& name : names) times.push_back(fs::stat(stick.path() / name)->modificationTime.value());
            return times;
        };
        const auto jobSaw = [&](bool read) {
            std::vector<FileDigest> seen;
            for (const auto& name : names)
                seen.push_back(*Hashing::digestRecord(stick.path(), name, read ? Hashing::sha256(stick.path() / name) : ""));
            return seen;
        };
        write('a', firstTimes);
        ImportDatabase db(ImportDatabase::inMemory);
        ASSERT_TRUE(test::indexLibrary(db, stick.path(), fat));
        db.recordDigests(key, jobSaw(true));
        const auto firstReading = timesNow();

        bool zoneInDoubt = false;
        for (std::size_t n = 0; n < c.steps.size(); ++n) {
            const std::vector<Date> before = timesNow();
            std::vector<Date> moved = before;
            switch (c.steps[n]) {
            case fixClock:
                for (auto& t : moved) t += std::chrono::hours(1);
                write('A', moved);
                break;
            case undo: write('a', firstReading); break;
            case run: db.recordDigests(key, jobSaw(true)); break;
            case look: db.recordDigests(key, jobSaw(false)); break;
            case walk:
                ASSERT_TRUE(test::indexLibrary(db, stick.path(), fat));
                zoneInDoubt = false;
                break;
            case moveZone:
                for (std::size_t i = 0; i < moved.size(); ++i) {
                    moved[i] = readInZone(before[i], c.from, c.to);
                    fs::setModificationTime(stick.path() / names[i], moved[i]);
                }
                zone.reset();
                zone.emplace(c.to);
                zoneInDoubt = true;
                break;
            case cancelMove:
                test::writeFile(stick.path() / names[0], std::string(100, 'K'));
                fs::setModificationTime(stick.path() / names[0], firstReading[0]);
                break;
            }
            // Brute force: every digest a job is given for a file as it finds it, and once the
            // index has seen the files every digest its rows hold, is the file's own.
            const bool seen = c.steps[n] == walk || (!zoneInDoubt && (c.steps[n] == look || c.steps[n] == run));
            const DigestTable known = db.knownDigests(key);
            std::int64_t stale = 0;
            for (const auto& row : db.indexedFiles(key)) {
                const std::string now = Hashing::sha256(stick.path() / row.relPath);
                if (seen && row.sha256 && *row.sha256 != now) ++stale;
                const FileDigest facts = *Hashing::digestRecord(stick.path(), row.relPath, "");
                if (const auto given = known.find(row.relPath, facts, false); given && *given != now) ++stale;
            }
            EXPECT_EQ(stale, 0) << "after step " << n + 1;
        }
        std::int64_t kept = 0;
        for (const auto& row : db.indexedFiles(key)) kept += row.sha256 ? 1 : 0;
        EXPECT_EQ(kept, c.digestsKept);
    }
}

// Two bodies' files of one name, size and second are two photos once the index holds their digests.
TEST(LibraryIndexer, FilesOfOneNameSizeAndSecondWithOtherContentAreAtRiskOnceDigested) {
    test::ScopedTimeZone zone{"Europe/Berlin"};
    test::TempDir a, b;
    const std::string rel = "2026/06-June/12/Sony_A7C/DSC00001.ARW";
    const Date shot = *dates::localDateTime(2026, 6, 12, 10, 0, 3);
    for (const auto* root : {&a, &b}) {
        test::writeFile(root->path() / rel, root == &a ? std::string(64, 'a') : std::string(64, 'b'));
        fs::setModificationTime(root->path() / rel, shot);
    }
    ImportDatabase db(ImportDatabase::inMemory);
    auto atRisk = [&] {
        const auto summary = ProtectionSummary::of({{"drive-a", db.protectionFiles(a.path().string())},
                                                    {"drive-b", db.protectionFiles(b.path().string())}});
        return summary ? summary->atRiskFiles : -1;
    };
    for (const auto* root : {&a, &b}) ASSERT_TRUE(test::indexLibrary(db, root->path()));
    EXPECT_EQ(atRisk(), 0) << "by name, size and time alone they look like one photo";
    for (const auto* root : {&a, &b}) {
        const auto record = Hashing::digestRecord(root->path(), rel, Hashing::sha256(root->path() / rel));
        db.recordDigests(root->path().string(), {*record});
        ASSERT_TRUE(test::indexLibrary(db, root->path()));
    }
    EXPECT_EQ(atRisk(), 2);
}

} // namespace
} // namespace vesk
