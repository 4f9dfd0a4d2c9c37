// Filing folders into a library's layout: plan, copy, copy-and-remove, move, collisions, the
// same file under two names, pruning, faults and cancellation.
#include "core/base/Cancellation.h"
#include "core/engine/FileScanner.h"
#include "core/engine/ReorganizeEngine.h"
#include "core/engine/ChunkPipeline.h"
#include "core/engine/FileHashing.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "core/store/ImportDatabase.h"
#include "MediaFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;
namespace stdfs = std::filesystem;

namespace {

// Capture dates of these test files come from their modification time (they carry no EXIF).
const Date kMay2023 = dates::fromUnixSeconds(1'683'374'400);  // 2023-05-06 12:00 UTC
const Date kJune2024 = dates::fromUnixSeconds(1'717'243'200); // 2024-06-01 12:00 UTC

void writeMedia(const stdfs::path& file, const std::string& bytes, Date date = kMay2023) {
    test::writeFile(file, bytes);
    fs::setModificationTime(file, date);
}

// Files dated seconds apart are scanned in that order.
Date may2023(int second) { return kMay2023 + std::chrono::seconds(second); }

ino_t inodeOf(const stdfs::path& file) { return fs::stat(file)->inode; }

// The FUSE drivers the drive tests run on (the application writes through no FUSE FAT driver).
struct FuseDriver {
    test::FuseDrive::Driver driver;
    const char* name;
};
constexpr FuseDriver kFuseDrivers[] = {{test::FuseDrive::Driver::exfat, "exFAT"}};

// Runs body once on each FUSE driver and expects it to return 0; returns the names of the drivers
// that could not be mounted here (body returned test::kMountUnavailable).
std::string onEachFuseDriver(const std::function<int(test::FuseDrive::Driver)>& body) {
    std::string unavailable;
    for (const auto& fuse : kFuseDrivers) {
        SCOPED_TRACE(fuse.name);
        const int code = body(fuse.driver);
        if (code == test::kMountUnavailable) unavailable += std::string(" ") + fuse.name;
        else EXPECT_EQ(code, 0);
    }
    return unavailable;
}

// Runs body(card, library) in a private mount namespace on fresh folders, the card on a FUSE drive
// of driver (none: on the local drive); returns its code, or test::kMountUnavailable.
int withFuseCard(std::optional<test::FuseDrive::Driver> driver,
                 const std::function<int(const stdfs::path&, const stdfs::path&)>& body) {
    const test::TempDir fresh;
    const stdfs::path card = fresh.path() / "Card", library = fresh.path() / "Library";
    stdfs::create_directories(card);
    stdfs::create_directories(library);
    return test::runInPrivateMountNamespace([&] {
        std::optional<test::FuseDrive> drive;
        if (driver && !drive.emplace(card, *driver).mounted()) return test::kMountUnavailable;
        return body(card, library);
    });
}

class ReorganizeEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        stdfs::create_directories(library);
        stdfs::create_directories(card);
    }

    ReorganizeEngine engine() const {
        return ReorganizeEngine(PathTemplate({PathComponent::year, PathComponent::camera}), CameraIdentifier({}));
    }
    std::vector<ScannedFile> scan(const stdfs::path& folder) const {
        return FileScanner(CameraIdentifier({})).scan(folder, {}, false);
    }

    test::ScopedTimeZone utc{"UTC"};
    test::TempDir dir;
    stdfs::path library = dir.path() / "Library";
    stdfs::path card = dir.path() / "Card";
    stdfs::path unknown2023 = library / "2023/Unknown_Camera";
};

} // namespace

TEST_F(ReorganizeEngineTest, PlanComparesSizesAtEachLibraryPath) {
    writeMedia(card / "DCIM/100/A.JPG", "aaaa");             // nothing at its place
    writeMedia(card / "DCIM/100/B.JPG", "bbbb");             // same size there, other content
    writeMedia(card / "C.JPG", "cccccccccc");                // another size there; outside DCIM
    writeMedia(card / "DCIM/100/notes.txt", "not media");
    writeMedia(unknown2023 / "B.JPG", "BBBB");
    writeMedia(unknown2023 / "C.JPG", "C");
    writeMedia(unknown2023 / "D.JPG", "dd");                 // in the library, at its place

    std::vector<ScannedFile> files = scan(card);
    const auto inLibrary = scan(library);
    files.insert(files.end(), inLibrary.begin(), inLibrary.end());

    const ReorganizeEngine::Plan plan = engine().plan(files, library);
    EXPECT_EQ(plan.fileCount, 6);
    EXPECT_EQ(plan.totalBytes, 4 + 4 + 10 + 4 + 1 + 2);
    EXPECT_EQ(plan.toRelocate, 1);
    EXPECT_EQ(plan.collisions, 1);
    EXPECT_EQ(plan.alreadyInPlace, 4); // B, and the three library files themselves
    EXPECT_EQ(plan.largestFileBytes, 10);
    EXPECT_GT(plan.availableBytes, 0);
    EXPECT_TRUE(plan.fits());
    EXPECT_FALSE(plan.nothingToDo());

    auto byFolders = engine().plan(std::vector<stdfs::path>{card, library}, library);
    byFolders.availableBytes = plan.availableBytes; // free space moves on its own
    EXPECT_EQ(byFolders, plan);
    const auto none = engine().plan(std::vector<stdfs::path>{}, library);
    EXPECT_EQ(none, ReorganizeEngine::Plan{.availableBytes = none.availableBytes});
    EXPECT_TRUE(none.nothingToDo());
    EXPECT_TRUE((ReorganizeEngine::Plan{.availableBytes = 10, .largestFileBytes = 10}.fits()));
    EXPECT_FALSE((ReorganizeEngine::Plan{.availableBytes = 9, .largestFileBytes = 10}.fits()));
    EXPECT_THROW(engine().plan(dir.path() / "nope", library), VeskError);
}

TEST_F(ReorganizeEngineTest, CopyModePlacesFilesAndKeepsEverythingElse) {
    writeMedia(card / "sub/A.JPG", "alpha");
    writeMedia(card / "sub/B.JPG", "bravo", kJune2024);
    writeMedia(card / "sub/C.JPG", "same content", may2023(1)); // identical content at its place
    writeMedia(card / "sub/D.JPG", "new shot", may2023(2));     // same size, other content at its place
    test::writeFile(unknown2023 / "C.JPG", "same content");
    test::writeFile(unknown2023 / "D.JPG", "old shot");
    EXPECT_EQ(engine().plan(scan(card), library).alreadyInPlace, 2) << "the plan compares sizes only";

    std::vector<ReorganizeEngine::Progress> reports;
    const auto result = engine().run(card, library, false, [&](const auto& p) { reports.push_back(p); });

    EXPECT_EQ(result.relocated, 3);
    EXPECT_EQ(result.bytesRelocated, 5 + 5 + 8);
    EXPECT_EQ(result.alreadyInPlace, 1);
    EXPECT_EQ(result.deletedOriginals, 0);
    EXPECT_TRUE(result.failures.empty()) << result.failures.front();
    EXPECT_EQ(test::listFilesRecursive(library),
              (std::vector<std::string>{"2023/Unknown_Camera/A.JPG", "2023/Unknown_Camera/C.JPG",
                                        "2023/Unknown_Camera/D (2).JPG", "2023/Unknown_Camera/D.JPG",
                                        "2024/Unknown_Camera/B.JPG"}));
    EXPECT_EQ(test::readFile(unknown2023 / "D.JPG"), "old shot");
    EXPECT_EQ(test::readFile(unknown2023 / "D (2).JPG"), "new shot");
    EXPECT_EQ(test::readFile(library / "2024/Unknown_Camera/B.JPG"), "bravo");
    EXPECT_EQ(test::listFilesRecursive(card).size(), 4u) << "originals stay";
    // Placed and identical copies carry the capture date.
    EXPECT_EQ(fs::stat(unknown2023 / "C.JPG")->modificationTime, may2023(1));
    EXPECT_EQ(fs::stat(library / "2024/Unknown_Camera/B.JPG")->modificationTime, kJune2024);
    EXPECT_TRUE(test::hiddenEntriesBelow(library).empty());
    EXPECT_EQ(ChunkPipeline::idleBufferBytes(), 0u); // copy buffers are not kept after the run
    // What the run read is known by content, with the facts each file has: not the other shot.
    std::vector<std::string> digested;
    for (const auto& d : result.digests) {
        digested.push_back(d.relPath);
        EXPECT_EQ(std::optional(d), Hashing::digestRecord(library, d.relPath, Hashing::sha256(library / d.relPath)));
    }
    std::sort(digested.begin(), digested.end());
    EXPECT_EQ(digested, (std::vector<std::string>{"2023/Unknown_Camera/A.JPG", "2023/Unknown_Camera/C.JPG",
                                                  "2023/Unknown_Camera/D (2).JPG", "2024/Unknown_Camera/B.JPG"}));

    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].index, 1);
    EXPECT_EQ(reports[3].index, 4);
    EXPECT_EQ(reports[3].count, 4);
    EXPECT_EQ(reports[3].totalBytes, 5 + 5 + 12 + 8);
    EXPECT_EQ(reports[3].currentFile, "B.JPG");
    EXPECT_EQ(reports[3].bytesProcessed, 5 + 12 + 8);

    // Running again finds the files at their places by content.
    stdfs::remove(card / "sub/D.JPG");
    const auto again = engine().run(card, library, false);
    EXPECT_EQ(again.alreadyInPlace, 3);
    EXPECT_EQ(again.relocated, 0);
}

TEST_F(ReorganizeEngineTest, MoveModeOnOneDriveRenamesAndPrunesEmptiedFolders) {
    writeMedia(card / "a/A.JPG", "alpha");
    writeMedia(card / "b/deep/B.JPG", "bravo");
    writeMedia(card / "c/C.JPG", "charlie");
    test::writeFile(card / "a/.DS_Store", "clutter");
    test::writeFile(card / "b/deep/._B.JPG", "clutter");
    test::writeFile(card / "c/.keep", "the user's hidden file");
    stdfs::create_directories(card / ".hidden/empty");
    const ino_t inode = inodeOf(card / "a/A.JPG");

    const auto result = engine().run(card, library, true);
    EXPECT_EQ(result.relocated, 3);
    EXPECT_EQ(result.deletedOriginals, 3);
    EXPECT_EQ(result.bytesRelocated, 17);
    EXPECT_EQ(inodeOf(unknown2023 / "A.JPG"), inode) << "moved by a rename, not copied";
    EXPECT_EQ(test::listFilesRecursive(unknown2023).size(), 3u);
    // Clutter alone does not keep a folder; any other hidden entry does. The root stays.
    EXPECT_EQ(test::listNames(card), (std::vector<std::string>{".hidden", "c"}));
    EXPECT_EQ(test::listNames(card / "c"), std::vector<std::string>{".keep"});
    EXPECT_TRUE(stdfs::exists(card / ".hidden/empty"));
}

TEST_F(ReorganizeEngineTest, CopyVerifyDeleteAcrossDrives) {
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(card, false)) return 10;
        writeMedia(card / "DCIM/A.JPG", "alpha");
        writeMedia(card / "DCIM/B.JPG", "bravo", may2023(1));
        writeMedia(card / "DCIM/C.JPG", "same", may2023(2));
        test::writeFile(unknown2023 / "C.JPG", "same");
        ReorganizeEngine::Result result;
        {
            // A's copy is damaged on its way: it fails verification, and A stays on the card.
            io::ScopedFault flip(io::ScopedFault::Corrupt{}, io::Op::write, 1);
            result = engine().run(card, library, true);
        }
        if (result.relocated != 1 || result.alreadyInPlace != 1 || result.deletedOriginals != 2) return 11;
        const std::string mismatch = "A.JPG: Checksum mismatch for A.JPG at " + (unknown2023 / "A.JPG").string();
        if (result.failures != std::vector<std::string>{mismatch}) return 12;
        if (test::listFilesRecursive(card) != std::vector<std::string>{"DCIM/A.JPG"}) return 13;
        if (test::listFilesRecursive(library) !=
            std::vector<std::string>{"2023/Unknown_Camera/B.JPG", "2023/Unknown_Camera/C.JPG"})
            return 14;
        if (!test::hiddenEntriesBelow(library).empty()) return 15;
        // The next run finishes the job and prunes the card's emptied folder.
        result = engine().run(card, library, true);
        if (result.relocated != 1 || result.deletedOriginals != 1) return 16;
        if (!test::listNames(card).empty() || test::readFile(unknown2023 / "A.JPG") != "alpha") return 17;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ReorganizeEngineTest, ALibraryDriveThatGoesAwayKeepsTheOriginals) {
    writeMedia(card / "A.JPG", "alpha");
    writeMedia(card / "B.JPG", "bravo", may2023(1));
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(library, false, "size=1m")) return 10;
        const auto result = engine().run(card, library, true, [&](const ReorganizeEngine::Progress& p) {
            if (p.index == 2) ::umount2(library.c_str(), MNT_DETACH);
        });
        if (result.relocated != 1 || result.deletedOriginals != 1) return 11;
        if (result.failures != std::vector<std::string>{"B.JPG: Cannot write to destination: " + library.string()})
            return 12;
        if (test::readFile(card / "B.JPG") != "bravo") return 13;
        if (!test::listNames(library).empty()) return 14; // nothing written under the bare mount point
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ReorganizeEngineTest, UnlistableFoldersAreReportedNotSilentlySkipped) {
    writeMedia(card / "A.JPG", "alpha");
    writeMedia(card / "sub/B.JPG", "bravo");
    ReorganizeEngine::Result result;
    {
        // "sub", the first folder below the card, as the scan lists it (after the card and "sub"
        // were looked through for originals a crash left aside).
        io::ScopedFault fault(io::Op::list, 4, EIO);
        result = engine().run(card, library, true);
    }
    EXPECT_EQ(result.relocated, 1);
    EXPECT_EQ(result.failures, std::vector<std::string>{"sub: Cannot read source: " + (card / "sub").string()});
    EXPECT_EQ(test::readFile(card / "sub/B.JPG"), "bravo");
}

TEST_F(ReorganizeEngineTest, TheSameFileUnderTwoNamesIsInPlaceAndNeverDeleted) {
    writeMedia(card / "A.JPG", "alpha");
    writeMedia(card / "B.JPG", "bravo");
    stdfs::create_directories(unknown2023);
    stdfs::create_hard_link(card / "A.JPG", unknown2023 / "A.JPG");
    stdfs::create_symlink(card / "B.JPG", unknown2023 / "B.JPG");

    const auto result = engine().run(card, library, true);
    EXPECT_EQ(result.alreadyInPlace, 2);
    EXPECT_EQ(result.deletedOriginals, 0);
    EXPECT_EQ(result.relocated, 0);
    EXPECT_EQ(test::readFile(card / "A.JPG"), "alpha");
    EXPECT_EQ(test::readFile(unknown2023 / "B.JPG"), "bravo");
}

TEST_F(ReorganizeEngineTest, TwoFilesForOnePlace) {
    writeMedia(card / "one/IMG.JPG", "first");
    writeMedia(card / "two/IMG.JPG", "first", may2023(1)); // identical to the one placed before it
    writeMedia(card / "three/IMG.JPG", "another", may2023(2));
    const auto result = engine().run(card, library, true);
    EXPECT_EQ(result.relocated, 2);
    EXPECT_EQ(result.alreadyInPlace, 1);
    EXPECT_EQ(result.deletedOriginals, 3);
    EXPECT_EQ(test::readFile(unknown2023 / "IMG.JPG"), "first");
    EXPECT_EQ(test::readFile(unknown2023 / "IMG (2).JPG"), "another");
    EXPECT_TRUE(test::listNames(card).empty());
}

TEST_F(ReorganizeEngineTest, RelayingOutALibraryMovesOnlyWhatDoesNotMatch) {
    writeMedia(unknown2023 / "fits.JPG", "stays");
    writeMedia(library / "old/layout/moves.JPG", "moves");
    test::writeFile(library / ".vesk/library.json", "{}");
    stdfs::create_directories(library / ".vesk/empty");
    const ino_t staying = inodeOf(unknown2023 / "fits.JPG");

    const auto result = engine().run(library, library, true);
    EXPECT_EQ(result.alreadyInPlace, 1);
    EXPECT_EQ(result.relocated, 1);
    EXPECT_EQ(inodeOf(unknown2023 / "fits.JPG"), staying);
    EXPECT_EQ(test::listFilesRecursive(library),
              (std::vector<std::string>{".vesk/library.json", "2023/Unknown_Camera/fits.JPG",
                                        "2023/Unknown_Camera/moves.JPG"}));
    EXPECT_FALSE(stdfs::exists(library / "old"));
    EXPECT_TRUE(stdfs::exists(library / ".vesk/empty"));
}

// The digests the index knows go with the files a re-layout renames: after the moves and the walk
// that follows them, every file still has its digest, and none is read to keep it.
TEST_F(ReorganizeEngineTest, ARelayoutCarriesTheDigestsOfTheFilesItMoves) {
    writeMedia(unknown2023 / "fits.JPG", "stays");
    writeMedia(library / "old/layout/moves.JPG", "moves");
    writeMedia(library / "old/layout/edited.JPG", "edited");
    ImportDatabase db(ImportDatabase::inMemory);
    const std::string root = library.string();
    ASSERT_TRUE(test::indexLibrary(db, library));
    std::vector<FileDigest> known;
    for (const char* rel : {"2023/Unknown_Camera/fits.JPG", "old/layout/moves.JPG", "old/layout/edited.JPG"})
        known.push_back(*Hashing::digestRecord(library, rel, Hashing::sha256(library / rel)));
    db.recordDigests(root, known);
    // Rewritten in place after its digest was taken: same size, time set back.
    test::writeFile(library / "old/layout/edited.JPG", "EDITED");
    fs::setModificationTime(library / "old/layout/edited.JPG", kMay2023);
    ASSERT_EQ(inodeOf(library / "old/layout/edited.JPG"), static_cast<ino_t>(known[2].inode));
    ASSERT_NE(dates::toUnixNanos(*fs::stat(library / "old/layout/edited.JPG")->changeTime), known[2].changed);

    const auto result = engine().run(library, library, true);
    ASSERT_EQ(result.relocated, 2);
    EXPECT_TRUE(result.digests.empty()) << "nothing was read";
    db.recordDigests(root, result.digests, result.moves);
    ASSERT_TRUE(test::indexLibrary(db, library));
    std::map<std::string, std::optional<std::string>> digests;
    for (const auto& f : db.indexedFiles(root)) digests[f.relPath] = f.sha256;
    EXPECT_EQ(digests, (std::map<std::string, std::optional<std::string>>{
                           {"2023/Unknown_Camera/edited.JPG", std::nullopt},
                           {"2023/Unknown_Camera/fits.JPG", Hashing::sha256(unknown2023 / "fits.JPG")},
                           {"2023/Unknown_Camera/moves.JPG", Hashing::sha256(unknown2023 / "moves.JPG")}}));
}

// A re-layout reads each file's camera from its folders where they are laid out by the library's
// layout (or already by the new one); the file's name tells it only where they name none.
TEST_F(ReorganizeEngineTest, ARelayoutKeepsTheCameraItsFoldersNameUnderTheLibrarysLayout) {
    const PathTemplate next({PathComponent::year, PathComponent::camera, PathComponent::monthNumberName});
    struct Case {
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        // The folder wins over a name that another camera's profile claims (DSCN: Nikon, IMG_: Canon).
        {"2023/05-May/06/NIKON_COOLPIX_P6000/DSCN0001.JPG", "2023/NIKON_COOLPIX_P6000/05-May/DSCN0001.JPG"},
        {"2023/05-May/06/Apple_iPhone_11_Pro_Max/IMG_0001.HEIC", "2023/Apple_iPhone_11_Pro_Max/05-May/IMG_0001.HEIC"},
        {"2023/05-May/06/Gen/0001.JPG", "2023/Gen/05-May/0001.JPG"},
        // A folder that names no camera: the name tells it, where it can.
        {"2023/05-May/06/Unknown_Camera/DSCN0002.JPG", "2023/Nikon/05-May/DSCN0002.JPG"},
        // Not laid out by the library's layout: no folder is taken for a camera.
        {"Old/Trips/2019/Paris/IMG_0002.JPG", "2023/Canon/05-May/IMG_0002.JPG"},
        {"Old/Trips/2019/Paris/0002.JPG", "2023/Unknown_Camera/05-May/0002.JPG"},
        {"2023/05-May/06/Gen/extra/0003.JPG", "2023/Unknown_Camera/05-May/0003.JPG"},
        {"2023/13-Smarch/06/Gen/0004.JPG", "2023/Unknown_Camera/05-May/0004.JPG"},
        // Already moved by a run that was stopped: it stays.
        {"2023/Gen/05-May/0005.JPG", "2023/Gen/05-May/0005.JPG"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        writeMedia(library / c.from, c.from);
        expected.push_back(c.to);
    }
    std::sort(expected.begin(), expected.end());

    ReorganizeEngine relayout(next, CameraIdentifier(CameraProfile::builtIn()));
    relayout.setSourceLayout(PathTemplate::defaultTemplate());
    const auto result = relayout.run(library, library, true);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(test::listFilesRecursive(library), expected);
    for (const Case& c : cases) EXPECT_EQ(test::readFile(library / c.to), c.from) << c.from;
}

// A file without an embedded date whose folders name its day under the library's layout (or, after
// a stopped run, already under the new one) keeps that day, whatever its own time says: a FAT drive
// may have shifted it by hours. Where its folders name no day, its time decides.
TEST_F(ReorganizeEngineTest, ARelayoutKeepsTheDayTheFoldersOfADatelessFileName) {
    const PathTemplate next({PathComponent::fullDate, PathComponent::camera});
    const auto relayout = [&](const stdfs::path& root) {
        // Taken on the 10th at 09:00; the drive shows 11 hours earlier, the 9th.
        const Date taken = *dates::localDateTime(2024, 3, 10, 9, 0, 0);
        const Date shifted = taken - std::chrono::hours(11);
        writeMedia(root / "2024/03-March/10/Sony_A7_IV/DSC00001.ARW", "one", shifted);
        writeMedia(root / "2024/03-March/10/Sony_A7_IV/DSC00002.ARW", "two", shifted);
        writeMedia(root / "2024/03-March/10/Sony_A7_IV/DSC00003.ARW", "three", taken);
        writeMedia(root / "2024-03-10/Sony_A7_IV/DSC00004.ARW", "four", shifted);
        writeMedia(root / "Old/DSC00005.ARW", "five", shifted);
        ReorganizeEngine engine(next, CameraIdentifier({}));
        engine.setSourceLayout(PathTemplate::defaultTemplate());
        const auto result = engine.run(root, root, true);
        if (!result.failures.empty()) return 11;
        const std::vector<std::string> expected = {
            "2024-03-09/Unknown_Camera/DSC00005.ARW", "2024-03-10/Sony_A7_IV/DSC00001.ARW",
            "2024-03-10/Sony_A7_IV/DSC00002.ARW", "2024-03-10/Sony_A7_IV/DSC00003.ARW",
            "2024-03-10/Sony_A7_IV/DSC00004.ARW"};
        if (test::listFilesRecursive(root) != expected) return 12;
        // One whose time names its folders' day keeps its time.
        const auto kept = fs::stat(root / "2024-03-10/Sony_A7_IV/DSC00003.ARW");
        if (!kept || !kept->modificationTime || std::chrono::abs(*kept->modificationTime - taken) > std::chrono::seconds(2))
            return 13;
        return 0;
    };
    {
        SCOPED_TRACE("local drive");
        const test::TempDir local;
        EXPECT_EQ(relayout(local.path()), 0);
    }
    {
        SCOPED_TRACE("in memory");
        const test::TempDir memory{test::TempDir::InMemory{}};
        EXPECT_EQ(relayout(memory.path()), 0);
    }
    const test::TempDir fresh;
    const stdfs::path stick = fresh.path() / "Stick";
    stdfs::create_directories(stick);
    const int code = test::runInPrivateMountNamespace([&] {
        // The child has one thread: its zone may change.
        ::setenv("TZ", "Asia/Kolkata", 1);
        dates::refreshZone();
        const test::FuseDrive drive(stick, test::FuseDrive::Driver::exfat);
        if (!drive.mounted()) return test::kMountUnavailable;
        return relayout(stick);
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
    EXPECT_EQ(code, 0) << "on a FUSE drive";
}

// Under a library layout without a camera level, the folder at the new layout's camera level is
// no camera: the file's name tells it, and the file moves.
TEST_F(ReorganizeEngineTest, ARelayoutFromALayoutWithoutCamerasTakesNoFolderForACamera) {
    struct Case {
        std::vector<PathComponent> from;
        std::vector<PathComponent> to;
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {{PathComponent::year, PathComponent::monthNumberName, PathComponent::day},
         {PathComponent::year, PathComponent::monthNumberName, PathComponent::camera},
         "2023/05-May/06/IMG_0001.JPG", "2023/05-May/Canon/IMG_0001.JPG"},
        {{PathComponent::year, PathComponent::mediaType},
         {PathComponent::year, PathComponent::camera},
         "2023/Photos/0001.JPG", "2023/Unknown_Camera/0001.JPG"},
    };
    for (const Case& c : cases) {
        const test::TempDir root;
        writeMedia(root.path() / c.file, c.file);
        ReorganizeEngine relayout(PathTemplate(c.to), CameraIdentifier(CameraProfile::builtIn()));
        relayout.setSourceLayout(PathTemplate(c.from));
        const auto result = relayout.run(root.path(), root.path(), true);
        EXPECT_TRUE(result.failures.empty()) << c.file;
        EXPECT_EQ(test::listFilesRecursive(root.path()), std::vector<std::string>{c.expected}) << c.file;
    }
}

TEST_F(ReorganizeEngineTest, AFailedCopyLeavesTheOriginalAndNoTemporaryFile) {
    writeMedia(card / "A.JPG", "alpha");
    writeMedia(card / "B.JPG", "bravo", may2023(1));
    ReorganizeEngine::Result result;
    {
        io::ScopedFault fault(io::Op::write, 1, EIO);
        result = engine().run(card, library, false);
    }
    EXPECT_EQ(result.relocated, 1);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_TRUE(result.failures[0].starts_with("A.JPG: ")) << result.failures[0];
    EXPECT_EQ(test::listNames(unknown2023), std::vector<std::string>{"B.JPG"});
    EXPECT_EQ(test::readFile(card / "A.JPG"), "alpha");
}

TEST_F(ReorganizeEngineTest, FailuresBeforeAnyFileIsTouched) {
    writeMedia(card / "A.JPG", "alpha");
    try {
        engine().run(card, dir.path() / "Unplugged", true);
        ADD_FAILURE();
    } catch (const VeskError& e) {
        EXPECT_EQ(e.what(), "Cannot write to destination: " + (dir.path() / "Unplugged").string());
    }
    // A folder that cannot be scanned stops the run before the folders scanned before it are used.
    EXPECT_THROW(engine().run(std::vector<stdfs::path>{card, dir.path() / "nope"}, library, true), VeskError);
    EXPECT_TRUE(stdfs::exists(card / "A.JPG"));
    EXPECT_TRUE(test::listFilesRecursive(library).empty());

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(engine().run(card, library, true, {}, stop.get_token()), Cancelled);
    EXPECT_TRUE(test::listFilesRecursive(library).empty());

    const auto nothing = engine().run(std::vector<stdfs::path>{}, library, true);
    EXPECT_EQ(nothing, ReorganizeEngine::Result{});
}

TEST_F(ReorganizeEngineTest, CancellationReturnsWhatWasDone) {
    writeMedia(card / "sub/A.JPG", "alpha");
    writeMedia(card / "sub/B.JPG", "bravo", may2023(1));
    writeMedia(card / "sub/C.JPG", "charlie", may2023(2));
    std::stop_source stop;
    const auto result = engine().run(card, library, true, [&](const ReorganizeEngine::Progress& p) {
        if (p.index == 2) stop.request_stop();
    }, stop.get_token());
    // The card and the library share a drive: B's move is a rename, which is not interrupted.
    EXPECT_EQ(result.relocated, 2);
    EXPECT_EQ(result.deletedOriginals, 2);
    EXPECT_TRUE(stdfs::exists(card / "sub/C.JPG"));
    EXPECT_EQ(test::listNames(unknown2023), (std::vector<std::string>{"A.JPG", "B.JPG"}));

    // In copy mode a cancelled copy is neither counted nor left behind.
    std::stop_source stopCopy;
    stdfs::remove_all(library);
    stdfs::create_directories(library);
    writeMedia(card / "sub/A.JPG", "alpha");
    const auto copied = engine().run(card, library, false, [&](const ReorganizeEngine::Progress& p) {
        if (p.index == 2) stopCopy.request_stop(); // stops C's copy before its first chunk
    }, stopCopy.get_token());
    EXPECT_EQ(copied.relocated, 1);
    EXPECT_TRUE(copied.failures.empty());
    EXPECT_EQ(test::listFilesRecursive(library).size(), 1u);
    EXPECT_TRUE(test::hiddenEntriesBelow(library).empty());
}

TEST_F(ReorganizeEngineTest, IdenticalContentCountsOnlyOnceTheLibraryCopyIsOnTheDrive) {
    writeMedia(card / "C.JPG", "same");
    test::writeFile(unknown2023 / "C.JPG", "same");
    ReorganizeEngine::Result result;
    {
        // The library's copy cannot be made durable: it is not trusted to replace the original.
        io::ScopedFault fault(io::Op::fsync, 1, EIO);
        result = engine().run(card, library, true);
    }
    EXPECT_EQ(result.alreadyInPlace, 0);
    EXPECT_EQ(result.relocated, 1);
    EXPECT_EQ(test::readFile(unknown2023 / "C.JPG"), "same");
    EXPECT_EQ(test::readFile(unknown2023 / "C (2).JPG"), "same");
}

TEST_F(ReorganizeEngineTest, AnythingButARegularFileAtTheLibraryPathIsOtherContent) {
    writeMedia(card / "A.JPG", "alpha");
    stdfs::create_directories(unknown2023);
    ASSERT_EQ(::mkfifo((unknown2023 / "A.JPG").c_str(), 0644), 0); // opening it to read would block
    const auto result = engine().run(card, library, true);
    EXPECT_EQ(result.relocated, 1);
    EXPECT_EQ(result.alreadyInPlace, 0);
    EXPECT_EQ(test::readFile(unknown2023 / "A (2).JPG"), "alpha");
    EXPECT_TRUE(fs::stat(unknown2023 / "A.JPG").has_value());
}

TEST_F(ReorganizeEngineTest, AnOriginalMisreadOnItsWayIsNeverDeleted) {
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(card, false)) return 10;
        writeMedia(card / "DCIM/A.JPG", "alpha");
        // The copy is written from a misread of the original, so the copy and the bytes it was
        // written from agree; only reading the original again shows the difference.
        const auto result = engine().run(card, library, true, [](const ReorganizeEngine::Progress& p) {
            if (p.index == 1) io::Faults::corruptNth(io::Op::read, 1);
        });
        io::Faults::reset();
        if (result.relocated != 0 || result.deletedOriginals != 0) return 11;
        const std::string mismatch = "A.JPG: Checksum mismatch for A.JPG at " + (unknown2023 / "A.JPG").string();
        if (result.failures != std::vector<std::string>{mismatch}) return 12;
        if (test::readFile(card / "DCIM/A.JPG") != "alpha") return 13;
        if (!test::listFilesRecursive(library).empty() || !test::hiddenEntriesBelow(library).empty()) return 14;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ReorganizeEngineTest, CopyModeSyncsEachLibraryFolderOnceBeforeItsFilesCount) {
    writeMedia(card / "A.JPG", "alpha");
    writeMedia(card / "B.JPG", "bravo", may2023(1));
    writeMedia(card / "C.JPG", "charlie", may2023(2));
    {
        io::ScopedFault counting(io::Op::fsync, 1000, EIO); // never reached: only counts
        EXPECT_EQ(engine().run(card, library, false).relocated, 3);
        EXPECT_EQ(io::Faults::calls(io::Op::fsync), 3 + 1) << "one per copy and one for their folder";
    }
    stdfs::remove_all(library);
    stdfs::create_directories(library);
    ReorganizeEngine::Result result;
    {
        io::ScopedFault fault(io::Op::fsync, 4, EIO); // the folder, after the three copies
        result = engine().run(card, library, false);
    }
    EXPECT_EQ(result.relocated, 0);
    EXPECT_EQ(result.failures.size(), 3u);
}

// The one rule for "same drive" that the engine and the screen share.
TEST_F(ReorganizeEngineTest, SameDriveMeansOneMountAndOneDevice) {
    stdfs::create_directories(library / "Sub");
    // A table that claims a mount at the library (a bind mount of the same device): the device
    // alone would call the card and the library one drive, but a rename between them fails.
    const stdfs::path proc = dir.path() / "proc";
    test::writeFile(proc / "self/mountinfo",
                    "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                    "2 1 8:1 /x " + library.string() + " rw - ext4 /dev/sda1 rw\n");
    struct Case {
        stdfs::path a, b;
        bool same;
    };
    for (const auto& c : std::vector<Case>{{card, library, false},
                                           {library / "Sub", library, true},
                                           {card, dir.path(), true},
                                           {card / "missing", card, false}})
        EXPECT_EQ(fs::sameDrive(c.a, c.b, proc), c.same) << c.a << " / " << c.b;
    EXPECT_FALSE(fs::sameDrive(card, card, dir.path() / "no-proc")) << "an unreadable table decides nothing";

    // The real table: one tree is one drive; a tmpfs mounted below the library is another.
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(library / "Sub", false)) return 10;
        if (!fs::sameDrive(card, library)) return 11;
        if (!fs::sameDrive(library / "Sub", library / "Sub")) return 12;
        if (fs::sameDrive(library, library / "Sub")) return 13;
        if (fs::sameDrive(card / "missing", library)) return 14;
        // The engine asks the same question: a move into the tmpfs is a verified copy.
        writeMedia(card / "A.JPG", "alpha");
        const auto result = ReorganizeEngine(PathTemplate({PathComponent::year}), CameraIdentifier({}))
                                .run(card, library / "Sub", true);
        if (result.relocated != 1 || result.deletedOriginals != 1 || !result.failures.empty()) return 15;
        if (test::readFile(library / "Sub/2023/A.JPG") != "alpha" || stdfs::exists(card / "A.JPG")) return 16;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ReorganizeEngineTest, IdenticalContentUnderAnEarlierFreeNameCountsAsInPlace) {
    for (const bool deleteOriginals : {false, true}) {
        SCOPED_TRACE(deleteOriginals);
        stdfs::remove_all(library);
        writeMedia(card / "DCIM/X.JPG", "the photo");
        test::writeFile(unknown2023 / "X.JPG", "another photo");
        test::writeFile(unknown2023 / "X (2).JPG", "the photo"); // placed there by an earlier run
        const auto result = engine().run(card, library, deleteOriginals);
        EXPECT_TRUE(result.failures.empty()) << result.failures.front();
        EXPECT_EQ(result.alreadyInPlace, 1);
        EXPECT_EQ(result.relocated, 0);
        EXPECT_EQ(result.deletedOriginals, deleteOriginals ? 1 : 0);
        EXPECT_EQ(test::listNames(unknown2023), (std::vector<std::string>{"X (2).JPG", "X.JPG"}));
        EXPECT_EQ(fs::stat(unknown2023 / "X (2).JPG")->modificationTime, kMay2023);
    }
}

TEST_F(ReorganizeEngineTest, ASourceThatShrinksWhileItIsCopiedIsNotPlaced) {
    constexpr std::size_t MiB4 = 4194304;
    writeMedia(card / "DCIM/A.MOV", test::randomBytes(2 * MiB4 + 5));
    const auto result = engine().run(card, library, false, [&](const ReorganizeEngine::Progress&) {
        io::Faults::onNth(io::Op::read, 2, [&] { stdfs::resize_file(card / "DCIM/A.MOV", 100); });
    });
    io::Faults::reset();
    EXPECT_EQ(result.failures, std::vector<std::string>{"A.MOV: Source changed while it was copied: A.MOV"});
    EXPECT_EQ(result.relocated, 0);
    EXPECT_TRUE(test::listFilesRecursive(library).empty());
    EXPECT_TRUE(test::hiddenEntriesBelow(library).empty());
}

TEST_F(ReorganizeEngineTest, AnOriginalThatChangesAfterItWasReadAgainIsKept) {
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(card, false)) return 10;
        writeMedia(card / "DCIM/A.JPG", "alpha");
        // The second fsync is that of the library folder as the copy is published: the original
        // has been read again by then, and is written to just before it would go.
        const auto result = engine().run(card, library, true, [&](const ReorganizeEngine::Progress&) {
            io::Faults::onNth(io::Op::fsync, 2, [&] { test::writeFile(card / "DCIM/A.JPG", "alpha, edited"); });
        });
        io::Faults::reset();
        if (result.deletedOriginals != 0) return 11;
        if (result.failures != std::vector<std::string>{"A.JPG: Source changed while it was copied: A.JPG"}) {
            for (const auto& f : result.failures) std::fprintf(stderr, "%s\n", f.c_str());
            std::fprintf(stderr, "del %ld rel %ld in %ld\n", (long)result.deletedOriginals, (long)result.relocated, (long)result.alreadyInPlace);
            for (const auto& f : test::listFilesRecursive(dir.path())) std::fprintf(stderr, "%s\n", f.c_str());
            return 12;
        }
        if (test::readFile(card / "DCIM/A.JPG") != "alpha, edited") return 13;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

namespace {

// Runs action once, before whichever comes first: the original's removal, or the renaming that
// is the nth no-replace rename of the run.
void beforeTheOriginalGoes(std::function<void()> action, long renameNth = 1) {
    auto once = std::make_shared<std::function<void()>>(std::move(action));
    auto run = [once] {
        if (*once) std::exchange(*once, nullptr)();
    };
    io::Faults::onNth(io::Op::unlink, 1, run);
    io::Faults::onNth(io::Op::renameNoReplace, renameNth, run);
}

} // namespace

TEST_F(ReorganizeEngineTest, OneFileThatTheDriveShowsAsTwoIsNeverDeleted) {
    // A case-insensitive FUSE drive may give "canon/A.JPG" and "Canon/A.JPG" two inode numbers:
    // they look like an original and its identical copy, but taking one name away takes the other
    // and giving it back brings the other back.
    writeMedia(card / "A.JPG", "alpha");
    writeMedia(unknown2023 / "A.JPG", "alpha");
    const stdfs::path elsewhere = dir.path() / "the-other-name";
    beforeTheOriginalGoes([&] {
        stdfs::rename(unknown2023 / "A.JPG", elsewhere);
        io::Faults::onNth(io::Op::renameNoReplace, 1, [&] { stdfs::rename(elsewhere, unknown2023 / "A.JPG"); });
    });
    const auto result = engine().run(card, library, true);
    io::Faults::reset();
    EXPECT_EQ(result.deletedOriginals, 0);
    EXPECT_EQ(result.alreadyInPlace, 1);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(test::readFile(card / "A.JPG"), "alpha");
    EXPECT_EQ(test::readFile(unknown2023 / "A.JPG"), "alpha");
    EXPECT_TRUE(test::hiddenEntriesBelow(card).empty());
}

TEST_F(ReorganizeEngineTest, AFileRenamedOverTheOriginalAtTheLastMomentIsKept) {
    for (const bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "after a verified copy" : "identical content in place");
        const test::TempDir fresh;
        const stdfs::path from = fresh.path() / "Card", to = fresh.path() / "Library";
        stdfs::create_directories(from);
        stdfs::create_directories(to);
        const int code = test::runInPrivateMountNamespace([&] {
            // Across drives the original is copied, and the copy's publish is the first rename.
            if (copied && !test::mountTmpfs(from, false)) return 10;
            writeMedia(from / "A.JPG", "alpha");
            if (!copied) writeMedia(to / "2023/Unknown_Camera/A.JPG", "alpha");
            beforeTheOriginalGoes(
                [&] {
                    test::writeFile(from / "edit.tmp", "alpha, edited");
                    stdfs::rename(from / "edit.tmp", from / "A.JPG");
                },
                copied ? 2 : 1);
            const auto result = engine().run(from, to, true);
            io::Faults::reset();
            if (result.deletedOriginals != 0) return 11;
            if (result.failures != std::vector<std::string>{"A.JPG: Source changed while it was copied: A.JPG"})
                return 12;
            if (test::readFile(from / "A.JPG") != "alpha, edited") return 13;
            if (test::readFile(to / "2023/Unknown_Camera/A.JPG") != "alpha") return 14;
            if (!test::hiddenEntriesBelow(from).empty()) return 15;
            return 0;
        });
        EXPECT_EQ(code, 0);
    }
}

TEST_F(ReorganizeEngineTest, OnACaseInsensitiveFuseDriveAFolderSpeltOtherwiseHoldsTheOnlyCopy) {
    const auto unavailable = onEachFuseDriver([&](test::FuseDrive::Driver driver) {
        const test::TempDir fresh;
        const stdfs::path library = fresh.path() / "Library", unknown2023 = library / "2023/Unknown_Camera";
        stdfs::create_directories(library);
        return test::runInPrivateMountNamespace([&] {
            const test::FuseDrive drive(library, driver);
            if (!drive.mounted()) return test::kMountUnavailable;
            // "unknown_camera" and "Unknown_Camera" are one folder there, with two inode numbers
            // for the file in it.
            writeMedia(library / "2023/unknown_camera/A.JPG", "alpha");
            writeMedia(library / "2023/unknown_camera/B.JPG", "bravo", may2023(1));
            // One that is not in place moves there by a rename over a reservation of its name.
            writeMedia(library / "old/C.JPG", "charlie", may2023(2));
            const auto result = engine().run(library, library, true);
            for (const auto& f : result.failures) std::fprintf(stderr, "%s\n", f.c_str());
            if (result.deletedOriginals != 1 || result.relocated != 1 || result.alreadyInPlace != 2 ||
                !result.failures.empty())
                return 11;
            if (test::readFile(unknown2023 / "A.JPG") != "alpha" || test::readFile(unknown2023 / "B.JPG") != "bravo" ||
                test::readFile(unknown2023 / "C.JPG") != "charlie" || stdfs::exists(library / "old"))
                return 12;
            if (!test::hiddenEntriesBelow(library).empty()) return 13;
            // Each keeps its date.
            if (fs::stat(unknown2023 / "A.JPG")->modificationTime != kMay2023 ||
                fs::stat(unknown2023 / "C.JPG")->modificationTime != may2023(2))
                return 14;
            return 0;
        });
    });
    if (!unavailable.empty()) GTEST_SKIP() << "no FUSE drive can be mounted here:" << unavailable;
}

TEST_F(ReorganizeEngineTest, OriginalsACrashLeftAsideComeBackWhenTheirFoldersArePruned) {
    test::writeFile(card / "sub/.vesk-aside-0123abcd-A.JPG", "alpha");
    test::writeFile(card / ".vesk-aside-89abcdef-B.JPG", "bravo");
    test::writeFile(card / ".vesk-aside-00000000-C.JPG", "charlie, first");
    test::writeFile(card / "C.JPG/notes.txt", "a folder took the name since");
    test::writeFile(card / ".vesk-aside-xyz-D.JPG", "not of that form");
    ReorganizeEngine::removeEmptyDirectories(card);
    EXPECT_EQ(test::readFile(card / "sub/A.JPG"), "alpha");
    EXPECT_EQ(test::readFile(card / "B.JPG"), "bravo");
    EXPECT_EQ(test::readFile(card / "C (2).JPG"), "charlie, first");
    EXPECT_EQ(test::hiddenEntriesBelow(card), std::vector<std::string>{(card / ".vesk-aside-xyz-D.JPG").string()});
}

TEST_F(ReorganizeEngineTest, ALongNameACrashLeftAsideWithoutARecordOfItIsNotFiledTwice) {
    // Its aside name cut it to 234 bytes, and nothing recorded the whole name: it comes back cut,
    // and its copy under the whole name is found.
    const std::string whole = std::string(240, 'n') + ".JPG", cut = std::string(230, 'n') + ".JPG";
    writeMedia(card / (".vesk-aside-0123abcd-" + cut), "alpha");
    writeMedia(unknown2023 / whole, "alpha");
    const auto result = engine().run(card, library, true);
    EXPECT_TRUE(result.failures.empty()) << result.failures.front();
    EXPECT_EQ(result.deletedOriginals, 1);
    EXPECT_EQ(test::listNames(unknown2023), std::vector<std::string>{whole});
    EXPECT_TRUE(test::listNames(card).empty());
}

TEST_F(ReorganizeEngineTest, AKillWhileAnOriginalGoesAsideOnAFuseDriveLeavesNothingForTheNextRunToFile) {
    // On that drive the original goes aside by a rename over a reservation of its aside name.
    const std::string longName = std::string(240, 'n') + ".JPG"; // its aside name keeps it cut
    struct Case {
        const char* what;
        io::Op killedAt;
        std::string name;
        bool removesNext; // the next run removes the original, or only files it
    };
    // (A long name never goes aside on those drives: it runs on the local drive, whose renames
    // need no reservation, and there the next run only files the original that came back.)
    const Case cases[] = {
        {"the aside name reserved, the original not yet renamed over it", io::Op::rename, "A.JPG", true},
        {"the original aside, checked, not yet removed", io::Op::unlink, "A.JPG", true},
        {"a long name aside, not yet removed", io::Op::unlink, longName, false},
    };
    const auto killedThenRun = [&](const Case& c, std::optional<test::FuseDrive::Driver> driver) {
        SCOPED_TRACE(c.what);
        return withFuseCard(driver, [&](const stdfs::path& from, const stdfs::path& to) {
            writeMedia(from / "sub" / c.name, "alpha");
            writeMedia(to / "2023/Unknown_Camera" / c.name, "alpha"); // its content is in the library
            const pid_t pid = ::fork();
            if (pid == 0) {
                io::Faults::onNth(c.killedAt, 1, [] { ::_exit(0); });
                engine().run(from, to, true);
                ::_exit(1);
            }
            int status = 0;
            if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 10;
            if (test::hiddenEntriesBelow(from).empty()) return 11; // the kill left something aside

            const auto result = engine().run(from, to, c.removesNext);
            for (const auto& f : result.failures) std::fprintf(stderr, "%s\n", f.c_str());
            if (!result.failures.empty() || result.deletedOriginals != int(c.removesNext) || result.alreadyInPlace != 1)
                return 12;
            // Back under its whole name (and removed, where the run removes it).
            const auto left = c.removesNext ? std::vector<std::string>{} : std::vector<std::string>{"sub/" + c.name};
            if (test::listFilesRecursive(from) != left || !test::hiddenEntriesBelow(from).empty()) return 13;
            if (test::listFilesRecursive(to) != std::vector<std::string>{"2023/Unknown_Camera/" + c.name}) return 14;
            return 0;
        });
    };
    const auto unavailable = onEachFuseDriver([&](test::FuseDrive::Driver driver) {
        for (const auto& c : cases)
            if (c.name != longName)
                if (const int code = killedThenRun(c, driver); code != 0) return code;
        return 0;
    });
    EXPECT_EQ(killedThenRun(cases[2], std::nullopt), 0);
    if (!unavailable.empty()) GTEST_SKIP() << "no FUSE drive can be mounted here:" << unavailable;
}

TEST_F(ReorganizeEngineTest, AnOriginalPutBackOnAFuseDriveKeepsItsDateAndGoesOnceItsCopyIsChecked) {
    const auto unavailable = onEachFuseDriver([&](test::FuseDrive::Driver driver) {
        return withFuseCard(driver, [&](const stdfs::path& from, const stdfs::path& to) {
            writeMedia(from / "A.JPG", "alpha");
            writeMedia(to / "2023/Unknown_Camera/A.JPG", "alpha");
            // The aside name cannot be removed: the original goes back.
            io::Faults::failNth(io::Op::unlink, 1, EIO);
            auto result = engine().run(from, to, true);
            io::Faults::reset();
            if (result.deletedOriginals != 0 || result.failures.size() != 1) return 11;
            if (test::readFile(from / "A.JPG") != "alpha" || !test::hiddenEntriesBelow(from).empty()) return 12;
            if (fs::stat(from / "A.JPG")->modificationTime != kMay2023) return 13;
            // Next time it goes aside unchanged and is removed.
            result = engine().run(from, to, true);
            for (const auto& f : result.failures) std::fprintf(stderr, "%s\n", f.c_str());
            if (result.deletedOriginals != 1 || !result.failures.empty() || stdfs::exists(from / "A.JPG")) return 14;
            return 0;
        });
    });
    if (!unavailable.empty()) GTEST_SKIP() << "no FUSE drive can be mounted here:" << unavailable;
}

TEST_F(ReorganizeEngineTest, OnAFuseDriveAnOriginalWithALongNameIsKeptAndReportedRunAfterRun) {
    // Such a drive renames only over a reservation, and a long name does not come back whole from
    // that: the original stays, beside its checked and dated copy, and each run says why; its
    // neighbour goes.
    const std::string longName = std::string(226, 'n') + ".JPG"; // 230 bytes
    const auto unavailable = onEachFuseDriver([&](test::FuseDrive::Driver driver) {
        return withFuseCard(driver, [&](const stdfs::path& from, const stdfs::path& to) {
            writeMedia(from / "DCIM" / longName, "alpha");
            writeMedia(from / "DCIM/B.JPG", "bravo", may2023(1));
            const std::vector<std::string> kept{
                longName + ": Cannot remove " + (from / "DCIM" / longName).string() +
                ": the name is too long for this drive to set it aside safely"};
            for (int run = 1; run <= 2; ++run) {
                const auto result = engine().run(from, to, true);
                if (result.failures != kept) {
                    for (const auto& f : result.failures) std::fprintf(stderr, "%s\n", f.c_str());
                    return 10 * run + 1;
                }
                // Filed once: the second run finds its copy in place.
                if (result.deletedOriginals != (run == 1 ? 1 : 0) || result.relocated != (run == 1 ? 1 : 0) ||
                    result.alreadyInPlace != (run == 1 ? 0 : 1))
                    return 10 * run + 2;
                if (test::listFilesRecursive(from) != std::vector<std::string>{"DCIM/" + longName} ||
                    test::readFile(from / "DCIM" / longName) != "alpha" ||
                    fs::stat(from / "DCIM" / longName)->modificationTime != kMay2023 ||
                    !test::hiddenEntriesBelow(from).empty())
                    return 10 * run + 3;
                if (test::listFilesRecursive(to) !=
                        std::vector<std::string>{"2023/Unknown_Camera/B.JPG", "2023/Unknown_Camera/" + longName} ||
                    test::readFile(to / "2023/Unknown_Camera" / longName) != "alpha" ||
                    fs::stat(to / "2023/Unknown_Camera" / longName)->modificationTime != kMay2023)
                    return 10 * run + 4;
            }
            return 0;
        });
    });
    if (!unavailable.empty()) GTEST_SKIP() << "no FUSE drive can be mounted here:" << unavailable;
}

TEST_F(ReorganizeEngineTest, APlanCountsAReservationACrashLeftInAFuseLibraryAsMissing) {
    const int code = test::runInPrivateMountNamespace([&] {
        const test::FuseDrive drive(library, test::FuseDrive::Driver::exfat);
        if (!drive.mounted()) return test::kMountUnavailable;
        writeMedia(card / "A.JPG", "alpha");
        test::leaveCrashedReservation(unknown2023 / "A.JPG");
        const auto plan = engine().plan(card, library);
        if (plan.toRelocate != 1 || plan.collisions != 0 || plan.alreadyInPlace != 0) return 11;
        if (!stdfs::exists(unknown2023 / fs::reservationMarkerName("A.JPG"))) return 12; // a plan removes nothing
        const auto result = engine().run(card, library, false);
        if (result.relocated != 1 || !result.failures.empty()) return 13;
        if (test::listNames(unknown2023) != std::vector<std::string>{"A.JPG"} ||
            test::readFile(unknown2023 / "A.JPG") != "alpha")
            return 14;
        return 0;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
    EXPECT_EQ(code, 0);
}

TEST_F(ReorganizeEngineTest, OnACaseInsensitiveFuseDriveAFileInPlaceUnderAnotherCaseStaysInPlaceRunAfterRun) {
    const auto unavailable = onEachFuseDriver([&](test::FuseDrive::Driver driver) {
        const test::TempDir fresh;
        const stdfs::path library = fresh.path() / "Library";
        stdfs::create_directories(library);
        return test::runInPrivateMountNamespace([&] {
            const test::FuseDrive drive(library, driver);
            if (!drive.mounted()) return test::kMountUnavailable;
            // Taken in May 2023 and written since: its place is 2023/Unknown_Camera, and its date
            // is not yet its capture date.
            const stdfs::path file = library / "2023/unknown_camera/A.JPG";
            test::writeJpeg(file, {.dateTimeOriginal = "2023:05:06 12:00:00"});
            fs::setModificationTime(file, kJune2024);
            const std::string bytes = test::readFile(file);
            for (int run = 1; run <= 2; ++run) {
                const auto result = engine().run(library, library, true);
                for (const auto& f : result.failures) std::fprintf(stderr, "%s\n", f.c_str());
                if (!result.failures.empty() || result.alreadyInPlace != 1 || result.deletedOriginals != 0)
                    return 10 + run;
            }
            if (test::readFile(library / "2023/Unknown_Camera/A.JPG") != bytes ||
                !test::hiddenEntriesBelow(library).empty())
                return 13;
            return 0;
        });
    });
    if (!unavailable.empty()) GTEST_SKIP() << "no FUSE drive can be mounted here:" << unavailable;
}

TEST_F(ReorganizeEngineTest, AnOriginalWithAsLongANameAsAFileMayHaveIsRemovedToo) {
    // Each one's identical content is at its place already, so each original goes aside to be
    // removed, under a name that must still fit 255 bytes.
    std::vector<std::string> names;
    for (const std::size_t length : {234u, 235u, 255u}) {
        names.push_back(std::string(length - 4, 'n') + ".JPG");
        writeMedia(card / names.back(), names.back());
        writeMedia(unknown2023 / names.back(), names.back());
    }
    const auto result = engine().run(card, library, true);
    EXPECT_TRUE(result.failures.empty()) << result.failures.front();
    EXPECT_EQ(result.deletedOriginals, 3);
    EXPECT_TRUE(test::listNames(card).empty());
    EXPECT_EQ(test::listNames(unknown2023).size(), 3u);
}
