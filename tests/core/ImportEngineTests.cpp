// The import engine: copies into several libraries, presence by content, free names, the
// session and its records, pause and cancel, failures of single files, crashes.
#include "core/store/ImportDatabase.h"
#include "core/engine/ImportEngine.h"
#include "core/engine/NeededFiles.h"
#include "core/engine/ChunkPipeline.h"
#include "core/engine/FileHashing.h"
#include "core/base/Json.h"
#include "core/engine/PauseController.h"
#include "core/engine/VerifiedCopy.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vesk;
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

namespace {

constexpr std::int64_t MiB4 = 4194304;


std::string digestOf(const std::string& bytes) { return Hashing::sha256(std::as_bytes(std::span(bytes.data(), bytes.size()))); }

// 2026-06-12 10:00:00 UTC plus a few seconds per file.
Date captured(int n) { return dates::fromUnixSeconds(1781258400.0 + n); }

struct Row {
    std::vector<std::string> destinations;
    std::optional<std::string> cameraID;
};

class ImportEngineTest : public ::testing::Test {
protected:
    ImportEngineTest() : card(dir.path() / "CARD" / "DCIM" / "100CANON"), lib1(dir.path() / "Lib1"), lib2(dir.path() / "Lib2") {
        stdfs::create_directories(card);
        stdfs::create_directories(lib1);
        stdfs::create_directories(lib2);
        db = std::make_unique<ImportDatabase>(dir.path() / "imports.db");
    }

    ScannedFile cardFile(const std::string& name, const std::string& bytes, int n,
                         std::optional<std::string> cameraName = std::nullopt,
                         std::optional<std::string> cameraID = std::nullopt) {
        test::writeFile(card / name, bytes);
        return ScannedFile{card / name, name, static_cast<std::int64_t>(bytes.size()), MediaType::photo, captured(n),
                           std::move(cameraID), std::move(cameraName), std::nullopt};
    }

    // Where the default layout puts a file captured on 2026-06-12.
    stdfs::path placed(const stdfs::path& root, const std::string& camera, const std::string& name) const {
        return root / "2026" / "06-June" / "12" / camera / name;
    }

    // The clock stands still unless a test moves it: history writes come by count only.
    ImportEngine engine(bool verify = true) { return ImportEngine(*db, PathTemplate::defaultTemplate(), verify, stillClock); }

    std::map<std::string, Row> importedRows(const char* database = "imports.db") {
        sqlite::Database raw(dir.path() / database);
        return raw.read([](sqlite::Connection& c) {
            std::map<std::string, Row> rows;
            auto s = c.query("SELECT file_name, destinations, camera_id FROM imported_file");
            while (s.step()) {
                Row r;
                for (const auto& d : json::parse(s.row().text("destinations"))) r.destinations.push_back(d.get<std::string>());
                r.cameraID = s.row().optionalText("camera_id");
                rows[s.row().text("file_name")] = r;
            }
            return rows;
        });
    }

    ImportSessionRecord lastSession() {
        auto sessions = db->recentSessions(1);
        EXPECT_EQ(sessions.size(), 1u);
        return sessions.empty() ? ImportSessionRecord{} : sessions.front();
    }

    // Every file below root, hidden ones included (a temporary left behind would show here).
    static std::vector<std::string> allFiles(const stdfs::path& root) { return test::listFilesRecursive(root); }

    test::ScopedTimeZone utc{"UTC"};
    ManualClock stillClock{captured(0)};
    test::TempDir dir{test::TempDir::InMemory{}};
    stdfs::path card, lib1, lib2;
    std::unique_ptr<ImportDatabase> db;
    CameraProfile canon{"canon-r", "Canon R", {}, {}, {}, {}, {}, false};
};

} // namespace

TEST_F(ImportEngineTest, ImportsIntoTwoLibrariesWithVerifiedDatedCopies) {
    const std::vector<std::string> contents = {test::randomBytes(MiB4 + 5, 1), test::randomBytes(1000, 2), test::randomBytes(7, 3)};
    const std::vector<ScannedFile> files = {
        cardFile("IMG_0001.JPG", contents[0], 1),
        cardFile("IMG_0002.CR3", contents[1], 2, "EOS R5", "canon-r5"),
        cardFile("MVI_0003.MP4", contents[2], 3),
    };
    std::vector<ImportEngine::Progress> progress;
    std::vector<std::string> completed;
    const auto summary = engine().run(files, canon, {lib1, lib2}, nullptr,
                                      [&](const ImportEngine::Progress& p) { progress.push_back(p); },
                                      [&](const ScannedFile& f) { completed.push_back(f.fileName); });

    ASSERT_EQ(summary.results.size(), 3u);
    EXPECT_EQ(summary.copied().size(), 3u);
    EXPECT_EQ(summary.totalBytesCopied(), MiB4 + 5 + 1000 + 7);
    const auto rows = importedRows();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& r = summary.results[i];
        const std::string camera = files[i].cameraName.value_or("Canon R");
        const std::vector<std::string> expected = {placed(lib1, camera, files[i].fileName).string(),
                                                   placed(lib2, camera, files[i].fileName).string()};
        EXPECT_EQ(r.destinationPaths, expected);
        EXPECT_TRUE(r.verified);
        EXPECT_FALSE(r.skipped);
        EXPECT_FALSE(r.error);
        for (const auto& p : expected) {
            EXPECT_EQ(Hashing::sha256(p), digestOf(contents[i])) << p;
            EXPECT_EQ(fs::stat(p)->modificationTime, files[i].captureDate) << p;
        }
        EXPECT_EQ(rows.at(files[i].fileName).destinations, expected);
    }
    EXPECT_EQ(rows.at("IMG_0001.JPG").cameraID, "canon-r");  // the card's camera
    EXPECT_EQ(rows.at("IMG_0002.CR3").cameraID, "canon-r5"); // the file's own
    EXPECT_EQ(completed, (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.CR3", "MVI_0003.MP4"}));
    EXPECT_EQ(allFiles(lib1).size(), 3u); // nothing else, no temporary files

    const auto session = lastSession();
    EXPECT_EQ(session.id, summary.sessionID);
    EXPECT_EQ(session.status, "completed");
    EXPECT_EQ(session.fileCount, 3);
    EXPECT_EQ(session.totalBytes, MiB4 + 1012);
    EXPECT_EQ(session.cameraID, "canon-r");
    EXPECT_EQ(session.sourcePath, card.string());
    EXPECT_TRUE(session.finishedAt);

    // Before each file, then after each chunk of its first read.
    const std::int64_t total = MiB4 + 1012;
    const std::vector<ImportEngine::Progress> expectedProgress = {
        {1, 3, "IMG_0001.JPG", 0, total},           {1, 3, "IMG_0001.JPG", MiB4, total},
        {1, 3, "IMG_0001.JPG", MiB4 + 5, total},    {2, 3, "IMG_0002.CR3", MiB4 + 5, total},
        {2, 3, "IMG_0002.CR3", MiB4 + 1005, total}, {3, 3, "MVI_0003.MP4", MiB4 + 1005, total},
        {3, 3, "MVI_0003.MP4", total, total},
    };
    EXPECT_EQ(progress, expectedProgress);

    // Each library's index knows the copies by their digests once it finds them.
    for (const auto& library : {lib1, lib2}) {
        ASSERT_TRUE(test::indexLibrary(*db, library));
        const auto indexed = db->indexedFiles(library.string());
        ASSERT_EQ(indexed.size(), 3u);
        for (const auto& f : indexed) EXPECT_EQ(f.sha256, Hashing::sha256(f.url())) << f.relPath;
    }
}

TEST_F(ImportEngineTest, EdgeSizesReportTheirChunks) {
    const std::vector<ScannedFile> files = {cardFile("E.JPG", "", 1), cardFile("F.JPG", test::randomBytes(MiB4, 4), 2),
                                            cardFile("G.JPG", test::randomBytes(MiB4 + 1, 5), 3)};
    std::vector<std::pair<std::int64_t, std::int64_t>> seen; // file index, bytes
    const auto summary = engine().run(files, std::nullopt, {lib1}, nullptr,
                                      [&](const ImportEngine::Progress& p) { seen.emplace_back(p.fileIndex, p.bytesCopied); });
    EXPECT_EQ(summary.copied().size(), 3u);
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
        {1, 0}, {2, 0}, {2, MiB4}, {3, MiB4}, {3, 2 * MiB4}, {3, 2 * MiB4 + 1}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(test::readFile(placed(lib1, "Unknown_Camera", "E.JPG")), "");
    EXPECT_EQ(fs::stat(placed(lib1, "Unknown_Camera", "G.JPG"))->size, MiB4 + 1);
}

TEST_F(ImportEngineTest, ReimportSkipsAndDifferentContentGetsAFreeName) {
    const std::vector<ScannedFile> files = {cardFile("A.JPG", "alpha", 1), cardFile("B.JPG", "bravo", 2)};
    engine().run(files, canon, {lib1, lib2});
    const auto a1 = placed(lib1, "Canon R", "A.JPG");
    fs::setModificationTime(a1, captured(100)); // dates of present files are set again

    const auto again = engine().run(files, canon, {lib1, lib2});
    ASSERT_EQ(again.skipped().size(), 2u);
    EXPECT_TRUE(again.copied().empty());
    EXPECT_EQ(again.results[0].destinationPaths, (std::vector<std::string>{a1.string(), placed(lib2, "Canon R", "A.JPG").string()}));
    EXPECT_EQ(fs::stat(a1)->modificationTime, captured(1));
    EXPECT_EQ(allFiles(lib1).size(), 2u); // no "(2)" copies
    EXPECT_EQ(lastSession().fileCount, 0);
    EXPECT_EQ(lastSession().status, "completed");

    // Different content under the name in Lib1 (a file, and a folder of that name in Lib2 counts as
    // different too): the new copies go under the first free names, the old entries stay.
    const auto c1 = placed(lib1, "Canon R", "C.JPG");
    const auto c2 = placed(lib2, "Canon R", "C.JPG");
    test::writeFile(c1, "an older, different C");
    test::writeFile(stdfs::path(c1).replace_filename("C (2).JPG"), "also taken");
    stdfs::create_directories(c2);
    const auto clash = engine().run({cardFile("C.JPG", "charlie", 3)}, canon, {lib1, lib2});
    ASSERT_EQ(clash.copied().size(), 1u);
    const std::vector<std::string> expected = {stdfs::path(c1).replace_filename("C (3).JPG").string(),
                                               stdfs::path(c2).replace_filename("C (2).JPG").string()};
    EXPECT_EQ(clash.results[0].destinationPaths, expected);
    EXPECT_EQ(test::readFile(c1), "an older, different C");
    for (const auto& p : expected) EXPECT_EQ(test::readFile(p), "charlie");
    EXPECT_EQ(importedRows().at("C.JPG").destinations, expected);

    // A link at the name is no copy, even to the same content: the file goes under a free name.
    const auto e = cardFile("E.JPG", "echo", 5);
    test::writeFile(dir.path() / "elsewhere" / "E.JPG", "echo");
    stdfs::create_directories(placed(lib1, "Canon R", ""));
    stdfs::create_symlink(dir.path() / "elsewhere" / "E.JPG", placed(lib1, "Canon R", "E.JPG"));
    const auto linked = engine().run({e}, canon, {lib1});
    EXPECT_EQ(linked.results[0].destinationPaths, std::vector<std::string>{placed(lib1, "Canon R", "E (2).JPG").string()});
    EXPECT_NE(fs::stat(dir.path() / "elsewhere" / "E.JPG")->modificationTime, captured(5));

    // One root already holding the content and one without: the fresh copy comes first.
    const auto d = cardFile("D.JPG", "delta", 4);
    test::writeFile(placed(lib1, "Canon R", "D.JPG"), "delta");
    const auto mixed = engine().run({d}, canon, {lib1, lib2});
    EXPECT_EQ(mixed.results[0].destinationPaths,
              (std::vector<std::string>{placed(lib2, "Canon R", "D.JPG").string(), placed(lib1, "Canon R", "D.JPG").string()}));
    EXPECT_FALSE(mixed.results[0].skipped);
}

// A group imported under one camera name and imported again under another (the card's sample
// photo was deleted since, or two bodies of one make share the card): a card file whose content is
// at its day under the other camera folder counts as there, proved by its content read in the run,
// and no copy piles up. A file of that name and size with other content there is no proof: the
// card file is copied to its own place, once per library.
TEST_F(ImportEngineTest, AFileAlreadyUnderAnotherCameraFolderOfItsDayCountsAsThere) {
    const std::vector<ScannedFile> first = {cardFile("A.JPG", "alpha", 1, "EOS_R5"), cardFile("B.JPG", "bravo", 2, "EOS_R5")};
    engine().run(first, std::nullopt, {lib1, lib2});
    test::writeFile(placed(lib2, "EOS_R5", "B.JPG"), "BRAVO"); // same size, other content
    const std::vector<ScannedFile> again = {cardFile("A.JPG", "alpha", 1, "EOS_R6"), cardFile("B.JPG", "bravo", 2, "EOS_R6")};
    const auto summary = engine().run(again, std::nullopt, {lib1, lib2});
    ASSERT_EQ(summary.results.size(), 2u);
    EXPECT_FALSE(summary.results[0].error);
    EXPECT_TRUE(summary.results[0].skipped);
    EXPECT_EQ(summary.results[0].destinationPaths,
              (std::vector<std::string>{placed(lib1, "EOS_R5", "A.JPG").string(), placed(lib2, "EOS_R5", "A.JPG").string()}));
    EXPECT_FALSE(summary.results[1].error);
    // Its group is under EOS_R5 there: the copy goes beside the other file of that name.
    EXPECT_EQ(summary.results[1].destinationPaths,
              (std::vector<std::string>{placed(lib1, "EOS_R5", "B.JPG").string(), placed(lib2, "EOS_R5", "B (2).JPG").string()}));
    EXPECT_EQ(test::readFile(placed(lib2, "EOS_R5", "B (2).JPG")), "bravo");
    EXPECT_EQ(test::readFile(placed(lib2, "EOS_R5", "B.JPG")), "BRAVO");
    EXPECT_EQ(allFiles(lib1), (std::vector<std::string>{"2026/06-June/12/EOS_R5/A.JPG", "2026/06-June/12/EOS_R5/B.JPG"}));
    EXPECT_EQ(allFiles(lib2).size(), 3u);
    EXPECT_EQ(lastSession().fileCount, 1);
}

TEST_F(ImportEngineTest, EmptyListsAndUnwritableRoots) {
    bool called = false;
    auto none = engine().run({}, std::nullopt, {lib1}, nullptr, [&](const auto&) { called = true; },
                             [&](const auto&) { called = true; });
    EXPECT_TRUE(none.results.empty());
    EXPECT_FALSE(called);
    EXPECT_EQ(lastSession().sourcePath, "unknown");
    EXPECT_EQ(lastSession().status, "completed");

    // No roots: every file is read and hashed, skipped, and recorded without destinations.
    const auto noRoots = engine().run({cardFile("A.JPG", "alpha", 1)}, std::nullopt, {});
    ASSERT_EQ(noRoots.skipped().size(), 1u);
    EXPECT_TRUE(noRoots.results[0].destinationPaths.empty());
    EXPECT_TRUE(importedRows().at("A.JPG").destinations.empty());
    EXPECT_TRUE(db->isImported(digestOf("alpha")));

    // A root that is missing (an unmounted drive) or not a folder: nothing written, not even a session.
    const auto sessionsBefore = db->recentSessions(10).size();
    test::writeFile(dir.path() / "plain-file", "x");
    for (const auto& bad : {dir.path() / "Unmounted", dir.path() / "plain-file"}) {
        try {
            engine().run({cardFile("B.JPG", "bravo", 2)}, std::nullopt, {lib1, bad});
            FAIL();
        } catch (const VeskError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write to destination: " + bad.string());
        }
    }
    EXPECT_EQ(db->recentSessions(10).size(), sessionsBefore);
    EXPECT_TRUE(allFiles(lib1).empty());
}

TEST_F(ImportEngineTest, HistoryIsWrittenInBatchesOf256) {
    std::vector<ScannedFile> files;
    for (int i = 0; i < 300; ++i) files.push_back(cardFile("F" + std::to_string(i) + ".JPG", "content " + std::to_string(i), i % 50));
    std::vector<std::int64_t> countAtCompletion;
    engine(false).run(files, std::nullopt, {lib1}, nullptr, {},
                      [&](const ScannedFile&) { countAtCompletion.push_back(db->importedCount()); });
    EXPECT_EQ(countAtCompletion[254], 0);
    EXPECT_EQ(countAtCompletion[255], 256);
    EXPECT_EQ(countAtCompletion[299], 256);
    EXPECT_EQ(db->importedCount(), 300);
}

TEST_F(ImportEngineTest, CancelMidFileLeavesNothingOfThatFile) {
    const std::vector<ScannedFile> files = {cardFile("A.MP4", test::randomBytes(2 * MiB4, 1), 1),
                                            cardFile("B.MP4", test::randomBytes(3 * MiB4, 2), 2),
                                            cardFile("C.MP4", test::randomBytes(MiB4, 3), 3)};
    std::stop_source stop;
    std::vector<std::string> completed;
    const auto summary = engine().run(
        files, std::nullopt, {lib1, lib2}, nullptr,
        [&](const ImportEngine::Progress& p) {
            if (p.fileIndex == 2 && p.bytesCopied > 2 * MiB4) stop.request_stop(); // one chunk of B is written
        },
        [&](const ScannedFile& f) { completed.push_back(f.fileName); }, stop.get_token());
    ASSERT_EQ(summary.results.size(), 1u);
    EXPECT_EQ(completed, std::vector<std::string>{"A.MP4"});
    for (const auto& lib : {lib1, lib2})
        EXPECT_EQ(allFiles(lib), std::vector<std::string>{"2026/06-June/12/Unknown_Camera/A.MP4"});
    EXPECT_EQ(lastSession().status, "cancelled");
    EXPECT_EQ(lastSession().fileCount, 1);
    EXPECT_EQ(importedRows().size(), 1u);
}

TEST_F(ImportEngineTest, PauseFinishesTheFileWritesPendingRecordsAndCancelStopsTheWait) {
    const std::vector<ScannedFile> files = {cardFile("A.JPG", "alpha", 1), cardFile("B.JPG", "bravo", 2)};
    PauseController control;
    auto running = std::async(std::launch::async, [&] {
        return engine().run(files, std::nullopt, {lib1}, &control, {}, [&](const ScannedFile&) { control.pause(); });
    });
    // While paused, the first file's record is in the history and the second file is not started.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (db->importedCount() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(db->importedCount(), 1);
    EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(allFiles(lib1), std::vector<std::string>{"2026/06-June/12/Unknown_Camera/A.JPG"});

    control.cancel();
    ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
    const auto summary = running.get();
    EXPECT_EQ(summary.results.size(), 1u);
    EXPECT_EQ(lastSession().status, "cancelled");
    EXPECT_EQ(allFiles(lib1).size(), 1u);
}

TEST_F(ImportEngineTest, FailedFilesKeepTheirTextLeaveNothingAndTheRunGoesOn) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<io::ScopedFault>()> arm;
        std::string text; // after "<file> to <path>"
    };
    const Case cases[] = {
        // The copy is read back through the cache, after its fsync: the second read is the source's.
        {"read error mid-source",
         [] {
             auto fault = std::make_unique<io::ScopedFault>(io::Op::read, 2, EIO);
             io::Faults::failDirectReads(EINVAL);
             return fault;
         },
         "Failed to copy A.JPG to {}: Input/output error"},
        {"disk full", [] { return std::make_unique<io::ScopedFault>(io::Op::write, 2, ENOSPC); },
         "Failed to copy A.JPG to {}: No space left on device"},
        {"bit flipped on the way to the medium",
         [] { return std::make_unique<io::ScopedFault>(io::ScopedFault::Corrupt{}, io::Op::write, 1); },
         "Checksum mismatch for A.JPG at {}"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const stdfs::path lib = dir.path() / ("Faults" + std::to_string(n++));
        stdfs::create_directories(lib);
        const std::vector<ScannedFile> files = {cardFile("A.JPG", test::randomBytes(2 * MiB4 + 9, 7), 1),
                                                cardFile("B.JPG", "bravo", 2)};
        ImportEngine::Summary summary;
        {
            const auto fault = c.arm();
            summary = engine().run(files, std::nullopt, {lib});
        }
        ASSERT_EQ(summary.results.size(), 2u);
        std::string expected = c.text;
        expected.replace(expected.find("{}"), 2, placed(lib, "Unknown_Camera", "A.JPG").string());
        EXPECT_EQ(summary.results[0].error, expected);
        EXPECT_FALSE(summary.results[0].verified);
        EXPECT_TRUE(summary.results[0].destinationPaths.empty());
        EXPECT_EQ(summary.copied().size(), 1u);
        EXPECT_EQ(allFiles(lib), std::vector<std::string>{"2026/06-June/12/Unknown_Camera/B.JPG"});
        EXPECT_EQ(lastSession().status, "completed_with_errors");
        EXPECT_EQ(importedRows().count("A.JPG"), 0u);
    }
}

TEST_F(ImportEngineTest, FullDiskInAPrivateMountFailsTheFileOnly) {
    const auto a = cardFile("A.MOV", test::randomBytes(3 * MiB4, 8), 1);
    const auto b = cardFile("B.JPG", "bravo", 2);
    const auto small = dir.path() / "Small";
    stdfs::create_directories(small);
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(small, false, "size=1m")) return 90;
        ImportDatabase childDb(dir.path() / "child.db");
        const auto summary = ImportEngine(childDb, PathTemplate::defaultTemplate(), true).run({a, b}, std::nullopt, {small});
        const auto target = placed(small, "Unknown_Camera", "A.MOV").string();
        if (summary.results.size() != 2) return 91;
        if (summary.results[0].error != "Failed to copy A.MOV to " + target + ": No space left on device") {
            std::fprintf(stderr, "error: %s\n", summary.results[0].error.value_or("none").c_str());
            return 92;
        }
        if (test::listFilesRecursive(small) != std::vector<std::string>{"2026/06-June/12/Unknown_Camera/B.JPG"}) return 93;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ImportEngineTest, ALibraryDriveThatGoesAwayFailsTheRestInsteadOfFillingItsMountPoint) {
    const auto a = cardFile("A.JPG", "alpha", 1);
    const auto b = cardFile("B.JPG", "bravo", 2);
    const auto drive = dir.path() / "Drive";
    stdfs::create_directories(drive);
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(drive, false, "size=1m")) return 90;
        ImportDatabase childDb(dir.path() / "child.db");
        const auto summary = ImportEngine(childDb, PathTemplate::defaultTemplate(), true)
                                 .run({a, b}, std::nullopt, {drive}, nullptr, {},
                                      [&](const ScannedFile&) { ::umount2(drive.c_str(), MNT_DETACH); });
        if (summary.results.size() != 2 || summary.copied().size() != 1) return 91;
        if (summary.results[1].error != "Cannot write to destination: " + drive.string()) return 92;
        if (!test::listNames(drive).empty()) return 93; // nothing written under the bare mount point
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ImportEngineTest, CancelDuringTheCopyUnderAFreeNameEndsTheRunCancelled) {
    // The source is a named pipe, so the test decides when the second read of the file sees data.
    const auto pipe = card / "A.JPG";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string content = "the new alpha";
    const ScannedFile a{pipe, "A.JPG", static_cast<std::int64_t>(content.size()), MediaType::photo, captured(1), {}, {}, {}};
    const ScannedFile b = cardFile("B.JPG", "bravo", 2);
    test::writeFile(placed(lib1, "Unknown_Camera", "A.JPG"), "an older alpha"); // a clash in Lib1 only
    std::stop_source stop;
    auto feeder = std::async(std::launch::async, [&] {
        for (int pass = 0; pass < 2; ++pass) {
            const int fd = ::open(pipe.c_str(), O_WRONLY); // waits for the engine to open the source
            if (pass == 1) stop.request_stop(); // while the copy under the free name is being read
            if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) return false;
            ::close(fd);
        }
        return true;
    });
    const auto summary = engine().run({a, b}, std::nullopt, {lib2, lib1}, nullptr, {}, {}, stop.get_token());
    EXPECT_TRUE(feeder.get());
    EXPECT_TRUE(summary.results.empty());
    EXPECT_EQ(lastSession().status, "cancelled");
    EXPECT_TRUE(allFiles(lib2).empty()); // the fresh copy is not published either
    EXPECT_EQ(allFiles(lib1), std::vector<std::string>{"2026/06-June/12/Unknown_Camera/A.JPG"});
    EXPECT_EQ(test::readFile(placed(lib1, "Unknown_Camera", "A.JPG")), "an older alpha");
}

TEST_F(ImportEngineTest, AFailureAfterTheSessionOpenedStillClosesIt) {
    {
        sqlite::Database raw(dir.path() / "imports.db");
        raw.write([](sqlite::Connection& c) {
            c.executeScript("CREATE TRIGGER refuse BEFORE INSERT ON imported_file "
                            "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
        });
    }
    EXPECT_THROW(engine().run({cardFile("A.JPG", "alpha", 1)}, std::nullopt, {lib1}), DatabaseError);
    const auto session = lastSession();
    EXPECT_EQ(session.status, "completed_with_errors");
    EXPECT_TRUE(session.finishedAt);
}

TEST_F(ImportEngineTest, ARunEndedByAFailureStillRecordsTheFilesItCopied) {
    // A callback that throws ends the run, but the copies already made keep their history records,
    // and the closed session agrees with them.
    const std::vector<ScannedFile> files = {cardFile("A.JPG", "alpha", 1), cardFile("B.JPG", "bravo", 2),
                                            cardFile("C.JPG", "charlie", 3)};
    EXPECT_THROW(engine().run(files, std::nullopt, {lib1}, nullptr, {},
                              [](const ScannedFile& f) {
                                  if (f.fileName == "B.JPG") throw std::runtime_error("the screen went away");
                              }),
                 std::runtime_error);
    const auto rows = importedRows();
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.count("A.JPG") + rows.count("B.JPG"), 2u);
    EXPECT_EQ(lastSession().fileCount, 2);
    EXPECT_TRUE(lastSession().finishedAt);
}

TEST_F(ImportEngineTest, KilledMidCopyLeavesNoTruncatedFileAndARerunUsesTheRealName) {
    const std::string content = test::randomBytes(6 * MiB4, 9);
    const auto file = cardFile("BIG.MOV", content, 1);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ImportDatabase childDb(dir.path() / "child.db");
        ImportEngine(childDb, PathTemplate::defaultTemplate(), true)
            .run({file}, std::nullopt, {lib1}, nullptr, [&](const ImportEngine::Progress& p) {
                if (p.bytesCopied >= 2 * MiB4) {
                    (void)!::write(ready[1], "x", 1); // part of the file is on its way to the disk
                    ::pause();                        // until killed
                }
            });
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto target = placed(lib1, "Unknown_Camera", "BIG.MOV");
    EXPECT_FALSE(stdfs::exists(target));
    const auto left = test::listNames(target.parent_path());
    ASSERT_EQ(left.size(), 1u); // only the hidden temporary file
    EXPECT_EQ(left[0].front(), '.');

    const auto summary = engine().run({file}, std::nullopt, {lib1});
    ASSERT_EQ(summary.copied().size(), 1u);
    EXPECT_EQ(summary.results[0].destinationPaths, std::vector<std::string>{target.string()});
    EXPECT_EQ(test::listNames(target.parent_path()), std::vector<std::string>{"BIG.MOV"}); // stale temporary removed
    EXPECT_EQ(Hashing::sha256(target), digestOf(content));
}

TEST_F(ImportEngineTest, ACancelAfterTheFileIsWrittenFinishesThatFileThenStops) {
    const std::vector<ScannedFile> files = {cardFile("A.JPG", "alpha", 1), cardFile("B.JPG", "bravo", 2)};
    std::stop_source stop;
    std::vector<std::string> completed;
    ImportEngine::Summary summary;
    {
        // The first fsync is that of A's copy: its bytes are all written, the read-back is next.
        io::Faults::onNth(io::Op::fsync, 1, [&] { stop.request_stop(); });
        summary = engine().run(files, std::nullopt, {lib1}, nullptr, {},
                               [&](const ScannedFile& f) { completed.push_back(f.fileName); }, stop.get_token());
        io::Faults::reset();
    }
    ASSERT_EQ(summary.results.size(), 1u);
    EXPECT_EQ(summary.copied().size(), 1u);
    EXPECT_EQ(completed, std::vector<std::string>{"A.JPG"});
    EXPECT_EQ(allFiles(lib1), std::vector<std::string>{"2026/06-June/12/Unknown_Camera/A.JPG"});
    EXPECT_EQ(importedRows().count("A.JPG"), 1u);
    EXPECT_EQ(lastSession().status, "cancelled");
    EXPECT_EQ(lastSession().fileCount, 1);
}

TEST_F(ImportEngineTest, ReimportingAfterANameClashFindsTheCopyUnderItsFreeName) {
    const auto folder = placed(lib1, "Unknown_Camera", "");
    test::writeFile(folder / "C.JPG", "an older, different C");
    test::writeFile(folder / "C (2).JPG", "another one");
    const auto c = cardFile("C.JPG", "charlie", 3);
    const auto first = engine().run({c}, std::nullopt, {lib1, lib2});
    ASSERT_EQ(first.results[0].destinationPaths[1], (folder / "C (3).JPG").string());

    // Again and again: present under "C (3).JPG", dated anew, recorded, no further copy.
    fs::setModificationTime(folder / "C (3).JPG", captured(100));
    for (int run = 0; run < 2; ++run) {
        const auto again = engine().run({c}, std::nullopt, {lib1, lib2});
        ASSERT_EQ(again.skipped().size(), 1u);
        EXPECT_EQ(again.results[0].destinationPaths,
                  (std::vector<std::string>{(folder / "C (3).JPG").string(), placed(lib2, "Unknown_Camera", "C.JPG").string()}));
        EXPECT_EQ(test::listNames(folder), (std::vector<std::string>{"C (2).JPG", "C (3).JPG", "C.JPG"}));
        EXPECT_EQ(lastSession().fileCount, 0);
    }
    EXPECT_EQ(fs::stat(folder / "C (3).JPG")->modificationTime, captured(3));
    EXPECT_EQ(importedRows().at("C.JPG").destinations,
              (std::vector<std::string>{(folder / "C (3).JPG").string(), placed(lib2, "Unknown_Camera", "C.JPG").string()}));

    // The same size with other bytes is other content: a new copy under the next free name. Names
    // of another form ("C(2).JPG", "C (02).JPG") are never taken for earlier free names.
    test::writeFile(folder / "C(4).JPG", "charlie");
    test::writeFile(folder / "C (04).JPG", "charlie");
    const auto changed = cardFile("C.JPG", "charliE", 3);
    const auto other = engine().run({changed}, std::nullopt, {lib1});
    EXPECT_EQ(other.copied().size(), 1u);
    EXPECT_EQ(other.results[0].destinationPaths, std::vector<std::string>{(folder / "C (4).JPG").string()});
}

// A copy already at the place that cannot be read proves nothing: the file fails there, named,
// and no further copy is made beside it.
TEST_F(ImportEngineTest, ACopyAlreadyThereThatCannotBeReadFailsTheFileThere) {
    const auto file = cardFile("A.JPG", test::randomBytes(300000, 3), 1);
    engine().run({file}, std::nullopt, {lib1});
    const auto at = placed(lib1, "Unknown_Camera", "A.JPG");
    // A re-import reads the card file, then the library's copy: its last read is the copy's.
    io::Faults::failNth(io::Op::read, 1L << 40, EIO);
    ASSERT_EQ(engine().run({file}, std::nullopt, {lib1}).skipped().size(), 1u);
    const long reads = io::Faults::calls(io::Op::read);
    ImportEngine::Summary summary;
    {
        io::ScopedFault unreadable(io::Op::read, reads, EIO);
        summary = engine().run({file}, std::nullopt, {lib1});
    }
    ASSERT_EQ(summary.results.size(), 1u);
    const auto& result = summary.results[0];
    EXPECT_EQ(result.error, "Failed to copy A.JPG to " + at.string() +
                                ": the copy already there cannot be read to confirm it (Input/output error)");
    EXPECT_FALSE(result.verified);
    EXPECT_TRUE(result.destinationPaths.empty());
    EXPECT_EQ(test::listNames(at.parent_path()), std::vector<std::string>{"A.JPG"});
    EXPECT_EQ(lastSession().status, "completed_with_errors");
}

TEST_F(ImportEngineTest, PendingRecordsAreWrittenAtLeastEveryHalfSecondWithTheSessionsCounts) {
    ManualClock clock(captured(0));
    const std::vector<ScannedFile> files = {cardFile("A.JPG", "alpha", 1), cardFile("B.JPG", "bravo", 2),
                                            cardFile("C.JPG", "charlie", 3), cardFile("D.JPG", "delta", 4)};
    std::vector<std::int64_t> recorded;
    std::vector<ImportSessionRecord> sessions;
    std::int64_t lastIndex = 0;
    ImportEngine(*db, PathTemplate::defaultTemplate(), true, clock)
        .run(files, std::nullopt, {lib1}, nullptr,
             [&](const ImportEngine::Progress& p) {
                 if (p.fileIndex == lastIndex) return;
                 lastIndex = p.fileIndex;
                 if (p.fileIndex == 2) clock.advance(499ms); // not yet
                 if (p.fileIndex == 3) clock.advance(1ms);   // half a second since the run began
             },
             [&](const ScannedFile&) {
                 recorded.push_back(db->importedCount());
                 sessions.push_back(lastSession());
             });
    // Written as C begins, half a second after the run began.
    EXPECT_EQ(recorded, (std::vector<std::int64_t>{0, 0, 2, 2}));
    EXPECT_EQ(sessions[2].status, "running");
    EXPECT_EQ(sessions[2].fileCount, 2); // a killed run leaves these behind
    EXPECT_EQ(sessions[2].totalBytes, 5 + 5);
    EXPECT_FALSE(sessions[2].finishedAt);
    EXPECT_EQ(db->importedCount(), 4);
    EXPECT_EQ(lastSession().status, "completed");
    EXPECT_EQ(lastSession().fileCount, 4);

    // A long file does not hold back the records of the files before it.
    const std::vector<ScannedFile> more = {cardFile("E.JPG", "echo", 5), cardFile("F.MOV", test::randomBytes(2 * MiB4, 6), 6)};
    std::vector<std::int64_t> duringF;
    ImportEngine(*db, PathTemplate::defaultTemplate(), true, clock)
        .run(more, std::nullopt, {lib1}, nullptr, [&](const ImportEngine::Progress& p) {
            if (p.currentFile != "F.MOV") return;
            duringF.push_back(db->importedCount());
            if (p.bytesCopied == 4 + MiB4) clock.advance(500ms); // F's first chunk is copied
        });
    EXPECT_EQ(duringF, (std::vector<std::int64_t>{4, 4, 5}));
}

TEST_F(ImportEngineTest, AFileIsCompleteBeforeAnythingOfTheNextOneIsSeen) {
    // Big enough for the next file's copy to start while this one is read back.
    const std::vector<ScannedFile> files = {cardFile("A.MP4", test::randomBytes(MiB4 + 11, 1), 1),
                                            cardFile("B.MP4", test::randomBytes(2 * MiB4, 2), 2),
                                            cardFile("C.MP4", test::randomBytes(100, 3), 3)};
    std::vector<std::string> events;
    const auto summary = engine().run(
        files, std::nullopt, {lib1, lib2}, nullptr,
        [&](const ImportEngine::Progress& p) {
            events.push_back("progress " + p.currentFile + " " + std::to_string(p.bytesCopied));
        },
        [&](const ScannedFile& f) {
            events.push_back("complete " + f.fileName);
            // No later file is under its name yet (its copy may be on its way under a hidden one).
            for (const auto& lib : {lib1, lib2}) {
                const auto all = allFiles(lib);
                const auto named = std::count_if(all.begin(), all.end(), [](const std::string& p) {
                    return !stdfs::path(p).filename().native().starts_with(".");
                });
                EXPECT_EQ(named, std::count_if(events.begin(), events.end(),
                                               [](const std::string& e) { return e.starts_with("complete"); }))
                    << f.fileName;
            }
        });
    ASSERT_EQ(summary.copied().size(), 3u);
    const std::int64_t a = MiB4 + 11, b = 2 * MiB4;
    const std::vector<std::string> expected = {
        "progress A.MP4 0",
        "progress A.MP4 " + std::to_string(MiB4),
        "progress A.MP4 " + std::to_string(a),
        "complete A.MP4",
        "progress B.MP4 " + std::to_string(a),
        "progress B.MP4 " + std::to_string(a + MiB4),
        "progress B.MP4 " + std::to_string(a + b),
        "complete B.MP4",
        "progress C.MP4 " + std::to_string(a + b),
        "progress C.MP4 " + std::to_string(a + b + 100),
        "complete C.MP4",
    };
    EXPECT_EQ(events, expected);
    for (const auto& lib : {lib1, lib2}) EXPECT_TRUE(test::hiddenEntriesBelow(lib).empty());
    EXPECT_EQ(ChunkPipeline::idleBufferBytes(), 0u); // copy buffers are not kept after the run
    for (std::size_t i = 0; i < files.size(); ++i)
        for (const auto& p : summary.results[i].destinationPaths)
            EXPECT_EQ(Hashing::sha256(p), Hashing::sha256(files[i].sourceURL)) << p;
}

TEST_F(ImportEngineTest, AFullInodeTableIsReportedWithItsCause) {
    const auto a = cardFile("A.JPG", "alpha", 1);
    const auto small = dir.path() / "Small";
    stdfs::create_directories(small);
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(small, false, "nr_inodes=16")) return 90;
        const auto folder = placed(small, "Unknown_Camera", "");
        stdfs::create_directories(folder);
        for (int i = 0;; ++i) { // use up the inodes
            const fs::Path filler = small / ("filler" + std::to_string(i));
            const int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd < 0) break;
            ::close(fd);
            if (i > 100) return 91;
        }
        ImportDatabase childDb(dir.path() / "child.db");
        const auto summary = ImportEngine(childDb, PathTemplate::defaultTemplate(), true).run({a}, std::nullopt, {small});
        const auto target = (folder / "A.JPG").string();
        if (summary.results.size() != 1) return 92;
        if (summary.results[0].error != "Failed to copy A.JPG to " + target + ": No space left on device") return 93;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ImportEngineTest, ASourceThatChangesWhileItIsCopiedIsNeitherPublishedNorRecorded) {
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "verified" : "fast copy");
        for (const auto& lib : {lib1, lib2}) stdfs::remove_all(lib), stdfs::create_directories(lib);
        // A is cut short while it is read; the reader of C (copied on its own, so that its read
        // is the first) ends before C does.
        const std::vector<ScannedFile> files = {cardFile("A.MOV", test::randomBytes(2 * MiB4 + 5, 1), 1),
                                                cardFile("B.JPG", "bravo", 2), cardFile("C.JPG", "charlie", 3)};
        const auto summary = engine(verify).run({files[0], files[1]}, std::nullopt, {lib1, lib2}, nullptr,
                                                [&](const ImportEngine::Progress& p) {
            if (p.currentFile == "A.MOV" && p.bytesCopied == MiB4) { ASSERT_EQ(::truncate(files[0].sourceURL.c_str(), 1000), 0); }
        });
        ASSERT_EQ(summary.results.size(), 2u);
        EXPECT_EQ(summary.results[0].error, "Source changed while it was copied: A.MOV");
        EXPECT_TRUE(summary.results[0].destinationPaths.empty());
        EXPECT_EQ(summary.copied().size(), 1u);
        EXPECT_EQ(lastSession().fileCount, 1);
        io::Faults::endNth(io::Op::read, 1);
        const auto c = engine(verify).run({files[2]}, std::nullopt, {lib1, lib2});
        io::Faults::reset();
        ASSERT_EQ(c.results.size(), 1u);
        EXPECT_EQ(c.results[0].error, "Source changed while it was copied: C.JPG");
        for (const auto& lib : {lib1, lib2})
            EXPECT_EQ(allFiles(lib), std::vector<std::string>{"2026/06-June/12/Unknown_Camera/B.JPG"});
        EXPECT_EQ(importedRows().count("A.MOV"), 0u);
        EXPECT_EQ(importedRows().count("C.JPG"), 0u);
        EXPECT_EQ(lastSession().fileCount, 0);
    }
}

TEST_F(ImportEngineTest, AFileThatIsNoLongerTheScannedOneIsRefusedBeforeAnythingIsWrittenForIt) {
    // Recorded as a scan records them: with the size and modification time read then.
    auto scanned = [&](const std::string& name, const std::string& bytes, Date capture) {
        ScannedFile f = cardFile(name, bytes, 1);
        f.captureDate = capture;
        f.modificationTime = fs::stat(f.sourceURL)->modificationTime;
        return f;
    };
    const Date nextDay = captured(86400);
    const std::vector<ScannedFile> files = {scanned("SAME.JPG", "alpha", captured(1)),
                                            scanned("TOUCHED.JPG", "bravo", nextDay),
                                            scanned("GROWN.JPG", "charlie", nextDay)};
    // Another card at the same place: the same names, other files (one of the same size).
    test::writeFile(files[1].sourceURL, "BRAVO");
    fs::setModificationTime(files[1].sourceURL, *files[1].modificationTime + 2s);
    test::writeFile(files[2].sourceURL, "charlie, longer");
    fs::setModificationTime(files[2].sourceURL, *files[2].modificationTime);

    const auto summary = engine().run(files, std::nullopt, {lib1, lib2});
    ASSERT_EQ(summary.results.size(), 3u);
    EXPECT_FALSE(summary.results[0].error);
    EXPECT_EQ(summary.results[1].error, "Source changed since the scan: TOUCHED.JPG");
    EXPECT_EQ(summary.results[2].error, "Source changed since the scan: GROWN.JPG");
    EXPECT_EQ(summary.failed().size(), 2u);
    for (const auto& lib : {lib1, lib2}) {
        EXPECT_EQ(allFiles(lib), std::vector<std::string>{"2026/06-June/12/Unknown_Camera/SAME.JPG"});
        EXPECT_FALSE(stdfs::exists(lib / "2026/06-June/13")); // no folder made for a refused file
    }
    EXPECT_EQ(importedRows().size(), 1u);
    EXPECT_EQ(lastSession().status, "completed_with_errors");
}

TEST_F(ImportEngineTest, AFileOnAnotherFileSystemMountedOverTheScannedCardIsRefused) {
    // The same names, sizes and times, other bytes.
    ScannedFile file = cardFile("A.JPG", "alpha", 1);
    file.modificationTime = fs::stat(file.sourceURL)->modificationTime;
    const dev_t scanned = fs::stat(card)->device;
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(dir.path() / "CARD", false)) return 90;
        test::writeFile(file.sourceURL, "ALPHA");
        fs::setModificationTime(file.sourceURL, *file.modificationTime);
        ImportDatabase childDb(dir.path() / "child.db");
        ImportEngine engine(childDb, PathTemplate::defaultTemplate(), true);
        engine.setScannedDevice(scanned);
        const auto summary = engine.run({file}, std::nullopt, {lib1});
        if (summary.results.size() != 1 || summary.results[0].error != "Source changed since the scan: A.JPG") return 91;
        if (!allFiles(lib1).empty() || !importedRows("child.db").empty()) return 92;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ImportEngineTest, AFullLibraryFailsTheFileThereOnlyAndTheOtherLibraryHoldsItRecordsAndCountsIt) {
    const auto a = cardFile("A.MOV", test::randomBytes(3 * MiB4, 8), 1);
    const auto b = cardFile("B.JPG", "bravo", 2);
    const auto small = dir.path() / "Small";
    stdfs::create_directories(small);
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(small, false, "size=1m")) return 90;
        ImportDatabase childDb(dir.path() / "child.db");
        const auto summary = ImportEngine(childDb, PathTemplate::defaultTemplate(), true).run({a, b}, std::nullopt, {small, lib2});
        if (summary.results.size() != 2) return 91;
        const auto& r = summary.results[0];
        const std::string error = "Failed to copy A.MOV to " + placed(small, "Unknown_Camera", "A.MOV").string() +
                                  ": No space left on device";
        if (r.error != error) {
            std::fprintf(stderr, "error: %s\n", r.error.value_or("none").c_str());
            return 92;
        }
        if (r.failedDestinations != std::vector<ImportEngine::FileResult::DestinationFailure>{{small, error}}) return 93;
        if (r.destinationPaths != std::vector<std::string>{placed(lib2, "Unknown_Camera", "A.MOV").string()}) return 94;
        if (!r.verified || r.skipped || summary.copied().size() != 2 || summary.failed().size() != 1) return 95;
        if (test::readFile(placed(lib2, "Unknown_Camera", "A.MOV")) != test::readFile(a.sourceURL)) return 96;
        if (test::listFilesRecursive(small) != std::vector<std::string>{"2026/06-June/12/Unknown_Camera/B.JPG"}) return 97;
        const auto session = childDb.recentSessions(1).at(0);
        if (session.fileCount != 2 || session.totalBytes != 3 * MiB4 + 5 || session.status != "completed_with_errors") return 98;
        if (!childDb.isImported(Hashing::sha256(a.sourceURL))) return 99;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ImportEngineTest, ASourceThatCannotBeReadFailsTheFileAtEachLibraryNamingThatLibrarysOwnCopy) {
    using Failure = ImportEngine::FileResult::DestinationFailure;
    for (const bool secondBlocked : {false, true}) {
        SCOPED_TRACE(secondBlocked ? "the second library failed first" : "both libraries fine");
        for (const auto& lib : {lib1, lib2}) stdfs::remove_all(lib), stdfs::create_directories(lib);
        const auto file = cardFile("A.JPG", test::randomBytes(2 * MiB4 + 9, 7), 1);
        const auto at1 = placed(lib1, "Unknown_Camera", "A.JPG");
        const auto at2 = placed(lib2, "Unknown_Camera", "A.JPG");
        if (secondBlocked) test::writeFile(at2.parent_path(), "a file where the camera folder goes");
        ImportEngine::Summary summary;
        {
            // Fast copy: every read is the source's.
            io::ScopedFault readError(io::Op::read, 2, EIO);
            summary = engine(false).run({file}, std::nullopt, {lib1, lib2});
        }
        ASSERT_EQ(summary.results.size(), 1u);
        const std::vector<Failure> expected = {
            {lib1, "Failed to copy A.JPG to " + at1.string() + ": Input/output error"},
            {lib2, secondBlocked ? "Cannot create folder " + at2.parent_path().string() + ": Not a directory"
                                 : "Failed to copy A.JPG to " + at2.string() + ": Input/output error"}};
        EXPECT_EQ(summary.results[0].failedDestinations, expected);
        EXPECT_TRUE(summary.results[0].destinationPaths.empty());
        EXPECT_FALSE(summary.results[0].verified);
        EXPECT_TRUE(allFiles(lib1).empty());
    }
}

// A card driver that answers one read wrongly (fusefat does when two reads of one file
// overlap): the copy and its read-back agree on the wrong bytes, and only a second reading of the
// card tells. Read twice, the file fails with nothing of it kept, and the next run copies it.
TEST_F(ImportEngineTest, ACardAnsweringOneReadWronglyIsCaughtByASecondReading) {
    using Failure = ImportEngine::FileResult::DestinationFailure;
    for (const bool verify : {true, false})
        for (const bool readTwice : {false, true}) {
            SCOPED_TRACE(std::string(verify ? "verified" : "fast") + (readTwice ? ", read twice" : ", read once"));
            stdfs::remove_all(lib1), stdfs::create_directories(lib1);
            const std::string bytes = test::randomBytes(5000, 3);
            const auto file = cardFile("A.JPG", bytes, 1);
            const auto at = placed(lib1, "Unknown_Camera", "A.JPG");
            const auto importOnce = [&] {
                ImportEngine e = engine(verify);
                e.setSourceReadTwice(readTwice);
                return e.run({file}, std::nullopt, {lib1});
            };
            ImportEngine::Summary summary;
            {
                // The run's first read is the card's.
                io::ScopedFault wrong(io::ScopedFault::Corrupt{}, io::Op::read, 1);
                summary = importOnce();
            }
            ASSERT_EQ(summary.results.size(), 1u);
            if (!readTwice) {
                // Unchecked, the wrong answer passes as the file.
                EXPECT_EQ(summary.results[0].destinationPaths, std::vector<std::string>{at.string()});
                EXPECT_NE(test::readFile(at), bytes);
                continue;
            }
            const std::vector<Failure> expected = {
                {lib1, "Failed to copy A.JPG to " + at.string() +
                           ": A.JPG read differently a second time (its drive's driver can hand wrong bytes to two "
                           "reads at once); no copy of it was kept"}};
            EXPECT_EQ(summary.results[0].failedDestinations, expected);
            EXPECT_TRUE(summary.results[0].destinationPaths.empty());
            EXPECT_FALSE(summary.results[0].verified);
            EXPECT_TRUE(allFiles(lib1).empty()) << "nothing of it kept, no temporary either";
            summary = importOnce();
            ASSERT_EQ(summary.results.size(), 1u);
            EXPECT_EQ(summary.results[0].destinationPaths, std::vector<std::string>{at.string()});
            EXPECT_EQ(test::readFile(at), bytes);
        }
}

TEST_F(ImportEngineTest, ALongNameThatClashesGetsAFreeNameThatFits) {
    // 253 bytes: 124 two-byte characters and "x", then ".JPG". "stem (2).JPG" would be 257.
    std::string stem;
    for (int i = 0; i < 124; ++i) stem += "\u00E9";
    stem += "x";
    const std::string name = stem + ".JPG";
    ASSERT_EQ(name.size(), 253u);
    test::writeFile(placed(lib1, "Unknown_Camera", name), "an older, different file");
    const auto file = cardFile(name, "the new one", 1);
    for (int run = 0; run < 2; ++run) {
        const auto summary = engine().run({file}, std::nullopt, {lib1});
        ASSERT_EQ(summary.results.size(), 1u);
        ASSERT_FALSE(summary.results[0].error) << *summary.results[0].error;
        EXPECT_EQ(summary.results[0].skipped, run == 1); // the second time it is found under its free name
        ASSERT_EQ(summary.results[0].destinationPaths.size(), 1u);
        const std::string freeName = stdfs::path(summary.results[0].destinationPaths[0]).filename().native();
        // Cut at a character boundary (123 whole characters), the number and extension kept.
        EXPECT_EQ(freeName, stem.substr(0, 246) + " (2).JPG");
        EXPECT_LE(freeName.size(), 255u);
        EXPECT_EQ(test::readFile(summary.results[0].destinationPaths[0]), "the new one");
    }
    EXPECT_EQ(test::listNames(placed(lib1, "Unknown_Camera", "")).size(), 2u);
}

// A stop asked for on the last chunk's progress finishes a file of one chunk, read back as it was
// written; a longer file's read-back is still under way then, and the stop ends it: not counted.
TEST_F(ImportEngineTest, AStopAskedForOnTheLastChunksProgressEndsOnlyAReadBackUnderWay) {
    for (const std::int64_t size : {std::int64_t{1000}, 2 * MiB4 + 3}) {
        SCOPED_TRACE(size);
        const bool finished = size < MiB4;
        for (const auto& lib : {lib1, lib2}) stdfs::remove_all(lib), stdfs::create_directories(lib);
        const std::vector<ScannedFile> files = {cardFile("A.MOV", test::randomBytes(static_cast<std::size_t>(size), 4), 1),
                                                cardFile("B.JPG", "bravo", 2)};
        std::stop_source stop;
        std::vector<std::string> completed;
        const auto summary = engine().run(
            files, std::nullopt, {lib1}, nullptr,
            [&](const ImportEngine::Progress& p) { if (p.fileIndex == 1 && p.bytesCopied == size) stop.request_stop(); },
            [&](const ScannedFile& f) { completed.push_back(f.fileName); }, stop.get_token());
        ASSERT_EQ(summary.results.size(), finished ? 1u : 0u);
        EXPECT_EQ(summary.copied().size(), finished ? 1u : 0u);
        EXPECT_EQ(completed, finished ? std::vector<std::string>{"A.MOV"} : std::vector<std::string>{});
        EXPECT_EQ(allFiles(lib1), finished ? std::vector<std::string>{"2026/06-June/12/Unknown_Camera/A.MOV"}
                                           : std::vector<std::string>{});
        EXPECT_EQ(lastSession().status, "cancelled");
        EXPECT_EQ(lastSession().fileCount, finished ? 1 : 0);
    }
}

// A pause holds the copy under way between chunks, its read-back included: while paused no read
// or write goes on but the one each of the copy's threads was in, nothing is published and the run
// waits; resumed, the file completes and verifies; cancelled, or stopped or cancelled during the
// read-back without a pause, it is not counted, its temporary goes and the session is cancelled.
// The read-backs are held at the seam until the copy's fsync, where all of them are still to come.
TEST_F(ImportEngineTest, APauseHoldsTheCopyAndItsReadBackAndACancelEndsThem) {
    const std::vector<ScannedFile> files = {cardFile("A.MOV", test::randomBytes(4 * MiB4 + 5, 1), 1)};
    enum class At { copy, readBack };
    enum class Then { resume, cancel, stop, cancelUnpaused };
    struct Case {
        At at;
        Then then;
    };
    for (const Case c : {Case{At::copy, Then::resume}, Case{At::copy, Then::cancel}, Case{At::readBack, Then::resume},
                         Case{At::readBack, Then::cancel}, Case{At::readBack, Then::stop},
                         Case{At::readBack, Then::cancelUnpaused}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.at)) + " " + std::to_string(static_cast<int>(c.then)));
        stdfs::remove_all(lib1), stdfs::create_directories(lib1);
        PauseController control;
        std::stop_source stop;
        const bool pauses = c.then == Then::resume || c.then == Then::cancel;
        std::optional<test::HeldReadBacks> held;
        if (c.at == At::readBack) held.emplace();
        std::atomic<long> callsAtAct = -1;
        std::promise<void> acted;
        auto act = [&] {
            if (pauses) control.pause();
            else if (c.then == Then::stop) stop.request_stop();
            else control.cancel();
            callsAtAct = io::Faults::calls(io::Op::read) + io::Faults::calls(io::Op::write);
            if (held) held->release();
            acted.set_value();
        };
        // During the copy: as its second chunk is written, from the writing thread itself.
        if (c.at == At::copy) io::Faults::onNth(io::Op::write, 2, act);
        else io::Faults::onNth(io::Op::fsync, 1, act);
        auto running = std::async(std::launch::async, [&] {
            return engine().run(files, std::nullopt, {lib1}, &control, {}, {}, stop.get_token());
        });
        acted.get_future().wait();
        if (pauses) {
            EXPECT_EQ(running.wait_for(300ms), std::future_status::timeout) << "the run went on while paused";
            EXPECT_LE(io::Faults::calls(io::Op::read) + io::Faults::calls(io::Op::write) - callsAtAct, 2);
            for (const auto& name : allFiles(lib1)) EXPECT_EQ(name.find("A.MOV"), std::string::npos) << name;
            c.then == Then::resume ? control.resume() : control.cancel();
        }
        const auto summary = running.get();
        held.reset();
        io::Faults::reset();
        EXPECT_TRUE(test::hiddenEntriesBelow(lib1).empty());
        if (c.then == Then::resume) {
            ASSERT_EQ(summary.copied().size(), 1u);
            EXPECT_EQ(Hashing::sha256(summary.results[0].destinationPaths.at(0)), Hashing::sha256(files[0].sourceURL));
            EXPECT_EQ(lastSession().status, "completed");
        } else {
            EXPECT_TRUE(summary.results.empty());
            EXPECT_TRUE(allFiles(lib1).empty());
            EXPECT_EQ(lastSession().fileCount, 0);
            EXPECT_EQ(lastSession().status, "cancelled");
        }
    }
}

TEST_F(ImportEngineTest, WithFilesInFlightReportsKeepTheirOrderAndPauseAndCancelActBetweenFiles) {
    enum class Then { pauseAndResume, cancel };
    for (const Then then : {Then::pauseAndResume, Then::cancel}) {
        SCOPED_TRACE(then == Then::cancel ? "cancel" : "pause");
        stdfs::remove_all(lib1), stdfs::create_directories(lib1);
        const std::vector<ScannedFile> files = {cardFile("A.MOV", test::randomBytes(2 * MiB4 + 3, 1), 1),
                                                cardFile("B.MOV", test::randomBytes(MiB4 + 7, 2), 2),
                                                cardFile("C.JPG", test::randomBytes(1000, 3), 3),
                                                cardFile("D.JPG", test::randomBytes(2000, 4), 4)};
        // A's fsync waits until B's copy has begun: both are in flight at once.
        io::Faults::onNth(io::Op::fsync, 1, [&] {
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (test::hiddenEntriesBelow(lib1).size() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
        });
        std::mutex mutex;
        std::vector<std::string> events;
        std::size_t inFlightAtA = 0, namedAtA = 0;
        PauseController control;
        auto running = std::async(std::launch::async, [&] {
            return engine().run(
                files, std::nullopt, {lib1}, &control,
                [&](const ImportEngine::Progress& p) {
                    std::lock_guard lock(mutex);
                    events.push_back(p.currentFile + " " + std::to_string(p.bytesCopied));
                },
                [&](const ScannedFile& f) {
                    std::lock_guard lock(mutex);
                    events.push_back("complete " + f.fileName);
                    if (f.fileName != "A.MOV") return;
                    inFlightAtA = test::hiddenEntriesBelow(lib1).size();
                    // Named files from one listing of their own: a copy that starts meanwhile adds
                    // only a hidden entry.
                    namedAtA = 0;
                    for (const auto& entry : allFiles(lib1)) {
                        bool hidden = false;
                        for (const auto& part : stdfs::path(entry)) hidden = hidden || part.native().starts_with('.');
                        namedAtA += hidden ? 0 : 1;
                    }
                    then == Then::cancel ? control.cancel() : control.pause();
                });
        });
        const std::int64_t a = 2 * MiB4 + 3, b = MiB4 + 7;
        const std::vector<std::string> aEvents = {"A.MOV 0", "A.MOV " + std::to_string(MiB4),
                                                  "A.MOV " + std::to_string(2 * MiB4), "A.MOV " + std::to_string(a),
                                                  "complete A.MOV"};
        if (then == Then::pauseAndResume) {
            // While paused, A is recorded and B's copy, made ahead, is gone: nothing of B exists.
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (db->importedCount() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
            EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);
            EXPECT_EQ(allFiles(lib1), std::vector<std::string>{"2026/06-June/12/Unknown_Camera/A.MOV"});
            {
                std::lock_guard lock(mutex);
                EXPECT_EQ(events, aEvents);
            }
            control.resume();
        }
        ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
        const auto summary = running.get();
        io::Faults::reset();
        EXPECT_GE(inFlightAtA, 1u); // B's copy was on its way when A was reported complete
        EXPECT_EQ(namedAtA, 1u);    // but only A was under its name
        EXPECT_TRUE(test::hiddenEntriesBelow(lib1).empty());
        if (then == Then::cancel) {
            EXPECT_EQ(events, aEvents);
            ASSERT_EQ(summary.results.size(), 1u);
            EXPECT_EQ(allFiles(lib1), std::vector<std::string>{"2026/06-June/12/Unknown_Camera/A.MOV"});
            EXPECT_EQ(lastSession().status, "cancelled");
            EXPECT_EQ(lastSession().fileCount, 1);
            continue;
        }
        std::vector<std::string> expected = aEvents;
        for (const std::string& e : {"B.MOV " + std::to_string(a), "B.MOV " + std::to_string(a + MiB4),
                                     "B.MOV " + std::to_string(a + b), std::string("complete B.MOV"),
                                     "C.JPG " + std::to_string(a + b), "C.JPG " + std::to_string(a + b + 1000),
                                     std::string("complete C.JPG"), "D.JPG " + std::to_string(a + b + 1000),
                                     "D.JPG " + std::to_string(a + b + 3000), std::string("complete D.JPG")})
            expected.push_back(e);
        EXPECT_EQ(events, expected);
        ASSERT_EQ(summary.copied().size(), 4u);
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(Hashing::sha256(summary.results[i].destinationPaths.at(0)), Hashing::sha256(files[i].sourceURL));
        EXPECT_EQ(lastSession().status, "completed");
    }
}

TEST_F(ImportEngineTest, ACopyWhoseFolderCannotBeSyncedIsNeitherReportedDoneNorRecorded) {
    // One library and two: the copies' fsyncs come first, then each library's folder sync fails.
    for (const std::vector<stdfs::path>& roots : {std::vector{lib1}, std::vector{lib1, lib2}}) {
        SCOPED_TRACE(roots.size());
        for (const auto& lib : {lib1, lib2}) stdfs::remove_all(lib), stdfs::create_directories(lib);
        const auto file = cardFile("A.JPG", "alpha", 1);
        std::vector<std::string> completed;
        ImportEngine::Summary summary;
        {
            io::ScopedFault folderSyncs(io::Op::fsync, static_cast<long>(roots.size()) + 1, EIO,
                                        static_cast<long>(roots.size()));
            summary = engine().run({file}, std::nullopt, roots, nullptr, {},
                                   [&](const ScannedFile& f) { completed.push_back(f.fileName); });
        }
        ASSERT_EQ(summary.results.size(), 1u);
        const auto& r = summary.results[0];
        EXPECT_TRUE(completed.empty());
        EXPECT_FALSE(r.verified);
        EXPECT_TRUE(r.destinationPaths.empty());
        ASSERT_EQ(r.failedDestinations.size(), roots.size());
        for (std::size_t i = 0; i < roots.size(); ++i) {
            EXPECT_EQ(r.failedDestinations[i].root, roots[i]);
            EXPECT_NE(r.failedDestinations[i].error.find("Input/output error"), std::string::npos)
                << r.failedDestinations[i].error;
        }
        EXPECT_FALSE(db->isImported(digestOf("alpha")));
        EXPECT_EQ(lastSession().fileCount, 0);
    }
}

// "Already there" holds only for the copy the run read, as it was read: one that another program
// deletes, replaces or rewrites before the file is counted is proved again, and the card file goes
// in at the name when it is free, else beside what now stands there. The index never takes the
// card's digest for other bytes.
TEST_F(ImportEngineTest, ACopyChangedAfterItWasReadIsProvedAgainBeforeItCounts) {
    const std::string content = "the card's alpha";
    const std::string other = "someone's other!";
    ASSERT_EQ(content.size(), other.size());
    auto rewrite = [&](const stdfs::path& p) {
        const int fd = ::open(p.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
        ::close(fd);
    };
    struct Case {
        const char* name;
        std::function<void(const stdfs::path&)> change;
        bool nameFree; // the card file goes in at its name again
    };
    const Case cases[] = {
        {"deleted", [](const stdfs::path& p) { stdfs::remove(p); }, true},
        {"replaced",
         [&](const stdfs::path& p) {
             test::writeFile(p.string() + ".new", other);
             stdfs::rename(p.string() + ".new", p);
         },
         false},
        {"rewritten in place", rewrite, false},
        {"rewritten, time set back",
         [&](const stdfs::path& p) {
             const Date was = *fs::stat(p)->modificationTime;
             rewrite(p);
             fs::setModificationTime(p, was);
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "A" + std::to_string(++n) + ".JPG";
        const auto file = cardFile(name, content, 1);
        ASSERT_EQ(engine().run({file}, std::nullopt, {lib1}).copied().size(), 1u);
        const auto place = placed(lib1, "Unknown_Camera", name);

        auto again = engine();
        again.setBeforeCount([&](const ScannedFile&) { c.change(place); });
        const auto summary = again.run({file}, std::nullopt, {lib1});
        ASSERT_EQ(summary.results.size(), 1u);
        const auto& result = summary.results[0];
        EXPECT_FALSE(result.error) << *result.error;
        EXPECT_FALSE(result.skipped);
        const auto where = c.nameFree ? place : ImportEngine::candidatePath(place, 2);
        EXPECT_EQ(result.destinationPaths, std::vector<std::string>{where.string()});
        EXPECT_EQ(test::readFile(where), content);
        if (!c.nameFree) {
            EXPECT_EQ(test::readFile(place), other);
        }
        EXPECT_EQ(lastSession().fileCount, 1);
    }
    // Every digest the index keeps is the one of the file at its path, also after a rewrite that
    // kept size, time and inode (its change time differs).
    ASSERT_TRUE(test::indexLibrary(*db, lib1));
    for (const auto& f : db->indexedFiles(lib1.string()))
        if (f.sha256) {
            EXPECT_EQ(*f.sha256, Hashing::sha256(f.url())) << f.relPath;
        }
}

// A library folder that leads onto the card is no place for its copies: through a link to the
// card's own folder the card file would be its own copy, through a link to another folder of the
// card the copies would be written onto it. The file fails at that library, nothing is written
// on the card, and the other library still gets it. The card is known by its folder or, where it
// is a volume of its own, by its device.
TEST_F(ImportEngineTest, ALibraryFolderThatLeadsOntoTheCardFailsTheFileThere) {
    const auto cardRoot = dir.path() / "CARD";
    const auto lib3 = dir.path() / "Lib3";
    // Returns what went wrong, empty when nothing did.
    auto check = [&](bool byFolder) -> std::string {
        const auto a = cardFile("A.JPG", "alpha", 1);
        stdfs::create_directories(cardRoot / "EMPTY");
        stdfs::create_directories(lib3);
        for (const auto& [lib, target] : {std::pair{lib1, card}, std::pair{lib2, cardRoot / "EMPTY"}}) {
            const auto link = placed(lib, "Unknown_Camera", "").parent_path();
            stdfs::create_directories(link.parent_path());
            stdfs::create_directory_symlink(target, link);
        }
        ImportDatabase childDb(dir.path() / (byFolder ? "folder.db" : "device.db"));
        ImportEngine engine(childDb, PathTemplate::defaultTemplate(), true);
        if (byFolder) engine.setCardRoot(cardRoot);
        else engine.setScannedDevice(fs::stat(card)->device);
        const auto summary = engine.run({a}, std::nullopt, {lib1, lib2, lib3});
        if (summary.results.size() != 1) return "no result";
        const auto& r = summary.results[0];
        const std::string expected = "Failed to copy A.JPG to " + placed(lib1, "Unknown_Camera", "A.JPG").string() +
                                     ": the library's folder lies on the card; Failed to copy A.JPG to " +
                                     placed(lib2, "Unknown_Camera", "A.JPG").string() +
                                     ": the library's folder lies on the card";
        if (r.error != expected) return "error: " + r.error.value_or("none");
        if (r.destinationPaths != std::vector<std::string>{placed(lib3, "Unknown_Camera", "A.JPG").string()})
            return "paths";
        if (!test::listNames(cardRoot / "EMPTY").empty()) return "written on the card";
        if (test::listNames(card) != std::vector<std::string>{"A.JPG"}) return "card folder changed";
        return "";
    };
    EXPECT_EQ(check(true), "");
    for (const auto& lib : {lib1, lib2, lib3}) stdfs::remove_all(lib / "2026");
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(cardRoot, false)) return 90;
        stdfs::create_directories(card);
        const std::string problem = check(false);
        if (problem.empty()) return 0;
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 91;
    });
    EXPECT_EQ(code, 0);
}

// Two camera bodies, one file number: the library holds the other body's IMG_0002.NEF, so the
// card's goes in as "IMG_0002 (2).NEF" and its sidecar beside it as "IMG_0002 (2).XMP", wherever
// the list has the sidecar (its time before, after or equal to its photo's; the photo last, as the
// photos the review took for present go).
TEST_F(ImportEngineTest, ASidecarFollowsItsPhotosFreeNameWhateverTheListOrder) {
    struct Case {
        const char* name;
        int sidecarTime; // seconds after the photo
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"sidecar later, listed after its photo", 5, {"IMG_0002.NEF", "IMG_0002.XMP"}},
        {"sidecar earlier, listed before its photo", -5, {"IMG_0002.XMP", "IMG_0002.NEF"}},
        {"equal times, the sidecar listed first", 0, {"IMG_0002.XMP", "IMG_0002.NEF"}},
        {"the photo last, after another file", -5, {"IMG_0002.XMP", "IMG_0003.JPG", "IMG_0002.NEF"}},
    };
    const auto folder = placed(lib1, "Unknown_Camera", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(lib1 / "2026");
        test::writeFile(folder / "IMG_0002.NEF", "other body's raw");
        std::map<std::string, ScannedFile> onCard{{"IMG_0002.NEF", cardFile("IMG_0002.NEF", "this card's raw", 10)},
                                                  {"IMG_0002.XMP", cardFile("IMG_0002.XMP", "<xmp/>", 10 + c.sidecarTime)},
                                                  {"IMG_0003.JPG", cardFile("IMG_0003.JPG", "jpeg", 12)}};
        onCard.at("IMG_0002.XMP").mediaType = MediaType::sidecar;
        onCard.at("IMG_0002.NEF").mediaType = MediaType::rawPhoto;
        std::vector<ScannedFile> files;
        for (const auto& name : c.order) files.push_back(onCard.at(name));

        const auto summary = engine().run(files, std::nullopt, {lib1});
        EXPECT_EQ(summary.copied().size(), files.size());
        std::string done; // the results' order
        for (const auto& r : summary.results) done += r.file.fileName + " ";
        EXPECT_NE(done.find("IMG_0002.NEF IMG_0002.XMP "), std::string::npos) << done; // right after its photo
        const auto contents = [&](const char* name) {
            return stdfs::exists(folder / name) ? test::readFile(folder / name) : std::string("(none)");
        };
        EXPECT_EQ(contents("IMG_0002 (2).NEF"), "this card's raw");
        EXPECT_EQ(contents("IMG_0002 (2).XMP"), "<xmp/>");
        EXPECT_EQ(contents("IMG_0002.XMP"), "(none)");
    }
}

// Of a JPEG and a RAW file of one name, the sidecar describes the RAW file and goes beside the RAW
// file's copy, whatever the list order and whichever of the two takes a free name beside another
// camera's photo. The session counts the sidecar apart from the files.
TEST_F(ImportEngineTest, ASidecarFollowsTheRawFileOfItsNameAndIsCountedApart) {
    struct Case {
        const char* name;
        const char* otherBodys; // the photo of this name another camera left in the library
        std::vector<std::string> order;
        const char* raw;     // where the card's RAW file lands
        const char* sidecar; // and its sidecar
    };
    const Case cases[] = {
        {"the RAW file under a free name", "IMG_0002.NEF", {"IMG_0002.JPG", "IMG_0002.NEF", "IMG_0002.XMP"},
         "IMG_0002 (2).NEF", "IMG_0002 (2).XMP"},
        {"the JPEG under a free name", "IMG_0002.JPG", {"IMG_0002.JPG", "IMG_0002.NEF", "IMG_0002.XMP"},
         "IMG_0002.NEF", "IMG_0002.XMP"},
        {"the sidecar listed first", "IMG_0002.NEF", {"IMG_0002.XMP", "IMG_0002.JPG", "IMG_0002.NEF"},
         "IMG_0002 (2).NEF", "IMG_0002 (2).XMP"},
        {"the RAW file listed first", "IMG_0002.JPG", {"IMG_0002.NEF", "IMG_0002.XMP", "IMG_0002.JPG"},
         "IMG_0002.NEF", "IMG_0002.XMP"},
    };
    const auto folder = placed(lib1, "Unknown_Camera", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(lib1 / "2026");
        test::writeFile(folder / c.otherBodys, "another camera's photo");
        std::map<std::string, ScannedFile> onCard{{"IMG_0002.JPG", cardFile("IMG_0002.JPG", "card jpeg", 10)},
                                                  {"IMG_0002.NEF", cardFile("IMG_0002.NEF", "card raw", 10)},
                                                  {"IMG_0002.XMP", cardFile("IMG_0002.XMP", "<xmp/>", 11)}};
        onCard.at("IMG_0002.NEF").mediaType = MediaType::rawPhoto;
        onCard.at("IMG_0002.XMP").mediaType = MediaType::sidecar;
        std::vector<ScannedFile> files;
        for (const auto& name : c.order) files.push_back(onCard.at(name));

        const auto summary = engine().run(files, std::nullopt, {lib1});
        EXPECT_EQ(summary.copied().size(), 3u);
        std::string done;
        for (const auto& r : summary.results) done += r.file.fileName + " ";
        EXPECT_NE(done.find("IMG_0002.NEF IMG_0002.XMP "), std::string::npos) << done;
        EXPECT_EQ(test::readFile(folder / c.raw), "card raw");
        EXPECT_EQ(test::readFile(folder / c.sidecar), "<xmp/>");
        EXPECT_EQ(test::listNames(folder).size(), 4u); // the other camera's photo, and the card's three
        const auto session = lastSession();
        EXPECT_EQ(session.fileCount, 2);
        EXPECT_EQ(session.sidecarCount, 1);
        EXPECT_EQ(session.totalBytes, 9 + 8 + 6);
    }
}

// A library place that is the card by device and inode, whatever its path: a library root that is
// a bind mount of a card folder (of a card volume, or of a card that is a folder of the library's
// own file system), or a library copy that is the card file under another name (a hard link). The
// file fails at that library, the other library gets it, and the card is left as it was: nothing
// written on it, its file not re-dated.
TEST_F(ImportEngineTest, ALibraryPlaceThatIsTheCardByDeviceAndInodeFailsTheFileThere) {
    const auto cardRoot = dir.path() / "CARD";
    const auto lib3 = dir.path() / "Lib3";
    struct Case {
        const char* name;
        bool cardVolume;  // the card is a volume of its own, else a folder of the libraries' file system
        bool bindLibrary; // Lib3 is a bind mount of the card's folder LIB
        bool hardLink;    // Lib3's place holds the card file under a link of its own
    };
    const Case cases[] = {
        {"library root bind-mounted from a card volume", true, true, false},
        {"library root bind-mounted from a card folder on the library's file system", false, true, false},
        {"library copy hard-linked to the card file", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& folder : {lib1 / "2026", lib3, cardRoot / "LIB"}) stdfs::remove_all(folder);
        const int code = test::runInPrivateMountNamespace([&]() -> int {
            auto fail = [](const std::string& why) {
                std::fprintf(stderr, "%s\n", why.c_str());
                return 91;
            };
            if (c.cardVolume && !test::mountTmpfs(cardRoot, false)) return 90;
            stdfs::create_directories(card);
            stdfs::create_directories(cardRoot / "LIB");
            stdfs::create_directories(lib3);
            const auto a = cardFile("A.JPG", "alpha", 1);
            const Date cardTime = *fs::stat(a.sourceURL)->modificationTime;
            if (c.bindLibrary && ::mount((cardRoot / "LIB").c_str(), lib3.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return fail(std::string("bind: ") + std::strerror(errno));
            const auto place = placed(lib3, "Unknown_Camera", "A.JPG");
            if (c.hardLink) {
                stdfs::create_directories(place.parent_path());
                stdfs::create_hard_link(a.sourceURL, place);
            }
            ImportDatabase childDb(dir.path() / "child.db");
            ImportEngine engine(childDb, PathTemplate::defaultTemplate(), true);
            engine.setScannedDevice(fs::stat(card)->device);
            engine.setCardRoot(cardRoot);
            const auto summary = engine.run({a}, std::nullopt, {lib3, lib1});
            if (summary.results.size() != 1) return fail("no result");
            const auto& r = summary.results[0];
            const std::string expected = "Failed to copy A.JPG to " + place.string() + ": the library's folder lies on the card";
            if (r.error != expected) return fail("error: " + r.error.value_or("none"));
            if (r.destinationPaths != std::vector<std::string>{placed(lib1, "Unknown_Camera", "A.JPG").string()})
                return fail("paths");
            if (allFiles(cardRoot) != std::vector<std::string>{"DCIM/100CANON/A.JPG"}) return fail("written on the card");
            if (fs::stat(a.sourceURL)->modificationTime != cardTime) return fail("the card file was re-dated");
            return 0;
        });
        EXPECT_EQ(code, 0);
    }
}

// A RAW that goes in under a free name takes its sidecar along under that name: the sidecar is
// proved there by content, not by the older photo's sidecar under the bare name.
TEST_F(ImportEngineTest, ASidecarGoesBesideItsPhotoUnderThePhotosFreeName) {
    const auto folder = placed(lib1, "Unknown_Camera", "");
    test::writeFile(folder / "IMG_0002.NEF", "an older raw");
    test::writeFile(folder / "IMG_0002.XMP", "<xmp/>");
    const auto raw = cardFile("IMG_0002.NEF", "the newer raw", 1);
    auto xmp = cardFile("IMG_0002.XMP", "<xmp/>", 1);
    xmp.mediaType = MediaType::sidecar;

    const auto first = engine().run({raw, xmp}, std::nullopt, {lib1, lib2});
    ASSERT_EQ(first.results.size(), 2u);
    EXPECT_EQ(first.copied().size(), 2u);
    EXPECT_EQ(first.results[0].destinationPaths,
              (std::vector<std::string>{placed(lib2, "Unknown_Camera", "IMG_0002.NEF").string(),
                                        (folder / "IMG_0002 (2).NEF").string()}));
    EXPECT_EQ(first.results[1].destinationPaths,
              (std::vector<std::string>{placed(lib2, "Unknown_Camera", "IMG_0002.XMP").string(),
                                        (folder / "IMG_0002 (2).XMP").string()}));
    EXPECT_EQ(test::readFile(folder / "IMG_0002 (2).XMP"), "<xmp/>");

    // Again: both are there, under the free name.
    const auto again = engine().run({raw, xmp}, std::nullopt, {lib1, lib2});
    EXPECT_EQ(again.skipped().size(), 2u);
    EXPECT_EQ(again.results[1].destinationPaths,
              (std::vector<std::string>{(folder / "IMG_0002 (2).XMP").string(),
                                        placed(lib2, "Unknown_Camera", "IMG_0002.XMP").string()}));
    EXPECT_EQ(test::listNames(folder),
              (std::vector<std::string>{"IMG_0002 (2).NEF", "IMG_0002 (2).XMP", "IMG_0002.NEF", "IMG_0002.XMP"}));
}

// On a drive that publishes over reservations (a FUSE driver) an import counts a copy, records it in History and records its
// digest only once it reads back by its name as it was verified after the run's last write into
// its folder (a folder the list comes back to later included); one that differs fails the file
// there by name and is neither counted nor recorded there, while an ordinary library of the same run
// holds, records and counts the file. Copies go one at a time and leave none of the run's hidden
// files.
TEST_F(ImportEngineTest, ACopyOnAFuseLibraryCountsOnlyOnceItReadsBackByItsNameAfterItsFolderIsDone) {
    const stdfs::path library = dir.path() / "FatLibrary";
    stdfs::create_directories(library);
    // Nine folders of thirty files each, then thirty more into the first folder.
    std::vector<ScannedFile> files;
    for (int k = 0; k < 300; ++k) {
        const int day = k < 270 ? k / 30 : 0;
        files.push_back(cardFile("IMG_" + std::to_string(1000 + k) + ".JPG",
                                 test::randomBytes(3000 + 7 * static_cast<std::size_t>(k), k + 1), day * 86400 + k));
    }
    const int code = test::runInPrivateMountNamespace([&] {
        test::FuseDrive drive(library, test::FuseDrive::Driver::exfat);
        if (!drive.mounted()) return test::kMountUnavailable;
        ImportDatabase database(dir.path() / "fat.db");
        ImportEngine engine(database, PathTemplate::defaultTemplate(), true, stillClock);
        // Just before the run writes into the first folder again, the copy of its first file (long
        // verified, its folder's first thirty files done) gets its opening bytes overwritten on the
        // drive, as the driver does with folder entries.
        stdfs::path damaged;
        bool sideBySide = false; // another file's copy was on its way as one was counted
        engine.setBeforeCount([&](const ScannedFile& file) {
            if (file.fileName.ends_with("5.JPG")) {
                std::size_t staged = 0;
                for (const auto& hidden : test::hiddenEntriesBelow(library))
                    staged += VerifiedCopy::isTemporaryName(stdfs::path(hidden).filename().string()) ? 1 : 0;
                sideBySide = sideBySide || staged > 1;
            }
            if (file.fileName != "IMG_1270.JPG") return;
            for (const auto& rel : test::listFilesRecursive(library))
                if (stdfs::path(rel).filename() == "IMG_1000.JPG") damaged = library / rel;
            const fs::UniqueFd fd(::open(damaged.c_str(), O_WRONLY | O_CLOEXEC));
            if (!fd || ::pwrite(fd.get(), "\xe5.", 2, 0) != 2) std::abort();
        });
        const auto summary = engine.run(files, std::nullopt, {library, lib1});
        if (summary.results.size() != files.size() || damaged.empty() || sideBySide) return 11;
        // The damaged copy fails by name. The driver itself damages a few copies the same way, and
        // on a busy machine it can fail a file outright: each such file is named too. The ordinary
        // library holds every file.
        const std::string changed = "The copy changed after it was written: ";
        std::set<std::string> failed;
        std::int64_t counted = 0; // on the FUSE library
        for (const auto& r : summary.results) {
            if (r.skipped || r.destinationPaths.empty() || !r.destinationPaths.back().starts_with(lib1.native())) return 12;
            if (!r.error) {
                if (r.destinationPaths.size() != 2) return 12;
                ++counted;
                continue;
            }
            if (r.destinationPaths.size() != 1 || r.failedDestinations.size() != 1 ||
                r.failedDestinations[0].root != library)
                return 12;
            if (r.error->starts_with(changed)) {
                const stdfs::path copy = r.error->substr(changed.size());
                if (copy.filename() != r.file.fileName || !copy.native().starts_with(library.native())) return 12;
            } else {
                std::fprintf(stderr, "failed otherwise: %s\n", r.error->c_str());
            }
            failed.insert(r.file.fileName);
        }
        const auto damagedResult = std::find_if(summary.results.begin(), summary.results.end(),
                                                [](const auto& r) { return r.file.fileName == "IMG_1000.JPG"; });
        if (damagedResult->error != changed + damaged.string()) return 13;
        // History names the FUSE library's copies that count, and no other; so does its index.
        const auto rows = importedRows("fat.db");
        if (rows.size() != files.size()) return 14;
        for (const auto& r : summary.results)
            if (rows.at(r.file.fileName).destinations != r.destinationPaths) return 14;
        const auto session = database.recentSessions(1);
        if (session.size() != 1 || session[0].fileCount != 300 || session[0].status != "completed_with_errors")
            return 15;
        const DigestTable digests = database.knownDigests(library.string());
        if (static_cast<std::int64_t>(digests.size()) != counted) return 16;
        const auto knownAt = [&](const stdfs::path& copy, std::int64_t size) -> std::optional<std::string> {
            const std::string rel = copy.lexically_relative(library).generic_string();
            const auto now = Hashing::digestRecord(library, rel, {}, size);
            return now ? digests.find(rel, *now, false) : std::nullopt;
        };
        if (knownAt(damaged, damagedResult->file.fileSize)) return 16;
        for (const auto& r : summary.results)
            if (!r.error && knownAt(r.destinationPaths[0], r.file.fileSize) != digestOf(test::readFile(r.file.sourceURL)))
                return 16;
        // None of the run's hidden files stays (a folder the driver damaged may show a broken
        // entry of its own).
        for (const auto& hidden : test::hiddenEntriesBelow(library)) {
            const std::string name = stdfs::path(hidden).filename().string();
            if (VerifiedCopy::isTemporaryName(name) || fs::isReservationMarkerName(name)) return 17;
        }
        // Every copy counted holds its card file's bytes, also once the drive was replugged; every
        // other one was failed.
        if (!drive.replug()) return 18;
        for (const auto& r : summary.results)
            if (!r.error && test::readFile(r.destinationPaths[0]) != test::readFile(r.file.sourceURL)) return 19;
        for (const auto& rel : test::listFilesRecursive(library)) {
            const std::string name = stdfs::path(rel).filename().string();
            if (!fs::isHiddenName(name) && test::readFile(library / rel) != test::readFile(card / name) &&
                !failed.contains(name))
                return 19;
        }
        return 0;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
    EXPECT_EQ(code, 0);
}

// The copies of a folder on a FUSE library are read back once the run is done with it: the
// progress shows it as files checked of those to check, and a cancel among those read-backs counts,
// records and reports every file whose copy was read back before it, and no other.
TEST_F(ImportEngineTest, ReadBacksOnAFuseLibraryShowAndACancelAmongThemCountsTheFilesReadBack) {
    std::vector<ScannedFile> files; // twelve files into one folder
    for (int k = 0; k < 12; ++k)
        files.push_back(cardFile("IMG_" + std::to_string(1000 + k) + ".JPG",
                                 test::randomBytes(3000 + static_cast<std::size_t>(k), k + 1), k));
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        const test::TempDir fresh;
        const stdfs::path library = fresh.path() / "FatLibrary";
        stdfs::create_directories(library);
        const int code = test::runInPrivateMountNamespace([&] {
            test::FuseDrive drive(library, test::FuseDrive::Driver::exfat);
            if (!drive.mounted()) return test::kMountUnavailable;
            ImportDatabase database(fresh.path() / "fat.db");
            ImportEngine engine(database, PathTemplate::defaultTemplate(), true, stillClock);
            PauseController control;
            std::vector<std::pair<std::int64_t, std::int64_t>> checks; // checked, to check
            const auto summary = engine.run(files, std::nullopt, {library}, &control, [&](const ImportEngine::Progress& p) {
                if (p.filesToCheck == 0) return;
                checks.emplace_back(p.filesChecked, p.filesToCheck);
                if (cancel && p.filesChecked == 5) control.cancel();
            });
            // Shown from 0 of 12 up, one file at a time, to the cancel or the end.
            const std::int64_t upTo = cancel ? 5 : 12;
            if (checks.size() != static_cast<std::size_t>(upTo + 1)) return 11;
            for (std::int64_t k = 0; k <= upTo; ++k)
                if (checks[static_cast<std::size_t>(k)] != std::pair<std::int64_t, std::int64_t>{k, 12}) return 11;
            // The driver may damage a copy now and then: such a file fails by name and counts not.
            std::int64_t good = 0;
            for (const auto& r : summary.results) good += r.error ? 0 : 1;
            if (static_cast<std::int64_t>(summary.results.size()) != upTo) return 12;
            const auto session = database.recentSessions(1);
            if (session.size() != 1 || session[0].fileCount != good ||
                session[0].status != (cancel ? "cancelled" : good == 12 ? "completed" : "completed_with_errors"))
                return 13;
            if (static_cast<std::int64_t>(database.knownDigests(library.string()).size()) != good) return 14;
            sqlite::Database raw(fresh.path() / "fat.db");
            const auto rows = raw.read([](sqlite::Connection& c) {
                auto q = c.query("SELECT COUNT(*) AS n FROM imported_file");
                return q.step() ? q.row().integer("n") : -1;
            });
            return rows == good ? 0 : 15;
        });
        if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
        EXPECT_EQ(code, 0);
    }
}

// A cancel while copies on a FUSE library wait for their folder's end leaves those copies
// uncounted and unrecorded, whether it comes between files or as the last folder's copies are to be
// read back; the folders done before it count.
TEST_F(ImportEngineTest, ACancelBeforeAFuseFolderIsReadBackCountsNoneOfItsCopies) {
    std::vector<ScannedFile> files; // ten files on each of two days
    for (int k = 0; k < 20; ++k)
        files.push_back(cardFile("IMG_" + std::to_string(1000 + k) + ".JPG",
                                 test::randomBytes(2000 + static_cast<std::size_t>(k), k + 1), k / 10 * 86400 + k));
    for (const char* cancelAt : {"IMG_1015.JPG", "IMG_1019.JPG"}) {
        SCOPED_TRACE(cancelAt);
        const test::TempDir fresh;
        const stdfs::path library = fresh.path() / "FatLibrary";
        stdfs::create_directories(library);
        const int code = test::runInPrivateMountNamespace([&] {
            test::FuseDrive drive(library, test::FuseDrive::Driver::exfat);
            if (!drive.mounted()) return test::kMountUnavailable;
            ImportDatabase database(fresh.path() / "fat.db");
            ImportEngine engine(database, PathTemplate::defaultTemplate(), true, stillClock);
            PauseController control;
            engine.setBeforeCount([&](const ScannedFile& file) {
                if (file.fileName == cancelAt) control.cancel();
            });
            const auto summary = engine.run(files, std::nullopt, {library}, &control);
            if (summary.results.size() != 10) return 11;
            for (std::size_t k = 0; k < 10; ++k)
                if (summary.results[k].file.fileName != files[k].fileName || summary.results[k].error) return 11;
            const auto session = database.recentSessions(1);
            if (session.size() != 1 || session[0].fileCount != 10 || session[0].status != "cancelled") return 12;
            if (database.knownDigests(library.string()).size() != 10) return 13;
            sqlite::Database raw(fresh.path() / "fat.db");
            const auto rows = raw.read([](sqlite::Connection& c) {
                auto s = c.query("SELECT COUNT(*) AS n FROM imported_file");
                return s.step() ? s.row().integer("n") : -1;
            });
            return rows == 10 ? 0 : 14;
        });
        if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
        EXPECT_EQ(code, 0);
    }
}

// On a library drive that publishes over reservations the read-back of a folder's copies counts
// files, not the sidecars read back with them (the run's total counts no sidecar); and a cancel
// among those read-backs names every file whose copies were written but not read back.
TEST_F(ImportEngineTest, ReadBacksCountFilesNotSidecarsAndACancelNamesTheCopiesLeftUnread) {
    std::vector<ScannedFile> files;
    for (int k = 1; k <= 3; ++k) {
        files.push_back(cardFile("IMG_" + std::to_string(k) + ".JPG", test::randomBytes(2000, k), k));
        if (k == 3) break;
        ScannedFile xmp = cardFile("IMG_" + std::to_string(k) + ".XMP", "<x" + std::to_string(k) + "/>", k);
        xmp.mediaType = MediaType::sidecar;
        files.push_back(xmp);
    }
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        const test::TempDir fresh;
        const stdfs::path library = fresh.path() / "Lib";
        stdfs::create_directories(library);
        io::Faults::failNth(io::Op::renameNoReplace, 1, EINVAL, 1'000'000);
        io::Faults::failNth(io::Op::link, 1, EPERM, 1'000'000);
        PauseController control;
        std::vector<std::pair<std::int64_t, std::int64_t>> checks; // checked, to check
        const auto summary = engine().run(files, std::nullopt, {library}, &control, [&](const ImportEngine::Progress& p) {
            if (p.filesToCheck == 0) return;
            checks.emplace_back(p.filesChecked, p.filesToCheck);
            if (cancel) control.cancel();
        });
        io::Faults::reset();
        ASSERT_FALSE(checks.empty());
        for (const auto& [checked, toCheck] : checks) EXPECT_EQ(toCheck, 3);
        EXPECT_EQ(checks.back().first, cancel ? 0 : 3);
        std::vector<std::string> unread;
        for (const auto& f : summary.unread) unread.push_back(f.fileName);
        EXPECT_EQ(summary.results.size(), cancel ? 0u : files.size());
        const std::vector<std::string> all{"IMG_1.JPG", "IMG_1.XMP", "IMG_2.JPG", "IMG_2.XMP", "IMG_3.JPG"};
        EXPECT_EQ(unread, cancel ? all : std::vector<std::string>{});
    }
}

// A library drive that publishes over reservations and writes into a copy of a folder once the
// run writes there again: the copy it changed, and a copy found already there that it changed the
// same way, fail by name, are neither counted nor given a digest, and are kept as the
// application's own; the next import replaces them and counts them once read back.
TEST_F(ImportEngineTest, CopiesTheLibraryDriveChangedFailAndTheNextImportReplacesThem) {
    const auto a = cardFile("IMG_0001.JPG", test::randomBytes(3000, 1), 1);
    const auto b = cardFile("IMG_0002.JPG", test::randomBytes(3000, 2), 2);
    const auto c = cardFile("IMG_0003.JPG", test::randomBytes(3000, 3), 3);
    ASSERT_EQ(engine().run({b}, std::nullopt, {lib1}).copied().size(), 1u);
    const auto at = [&](const ScannedFile& f) { return placed(lib1, "Unknown_Camera", f.fileName); };
    const auto publishOverReservations = [] {
        io::Faults::failNth(io::Op::renameNoReplace, 1, EINVAL, 1'000'000);
        io::Faults::failNth(io::Op::link, 1, EPERM, 1'000'000);
    };
    const auto damage = [](const stdfs::path& file) {
        const fs::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd && ::pwrite(fd.get(), "\xe5.", 2, 0) == 2);
    };

    // A is published, B found there; as C is published the drive changes both. An entry of a
    // marker there was broken by the drive before: it stays, and its folder is named.
    const std::string cutMarker = fs::reservationMarkerName("X.JPG").substr(0, 14);
    test::writeFile(at(a).parent_path() / cutMarker, "X.JPG\n");
    publishOverReservations();
    io::Faults::onNth(io::Op::rename, 2, [&] {
        damage(at(a));
        damage(at(b));
    });
    auto summary = engine().run({a, b, c}, std::nullopt, {lib1});
    io::Faults::reset();
    ASSERT_EQ(summary.results.size(), 3u);
    EXPECT_EQ(summary.results[0].error, "The copy changed after it was written: " + at(a).string());
    EXPECT_EQ(summary.results[1].error, "The copy changed after it was written: " + at(b).string());
    EXPECT_FALSE(summary.results[2].error);
    EXPECT_EQ(summary.changedAfterWritten, 2);
    EXPECT_EQ(summary.damagedFolders, std::vector<std::string>{at(a).parent_path().string()});
    EXPECT_EQ(test::hiddenEntriesBelow(lib1), std::vector<std::string>{(at(a).parent_path() / cutMarker).string()});
    stdfs::remove(at(a).parent_path() / cutMarker); // the drive checked and repaired
    const auto failed = db->failedCopies(lib1.string());
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(lib1 / failed[0].relPath, at(a));
    EXPECT_EQ(failed[0].readSha256, Hashing::sha256(at(a)));
    for (const auto& f : db->indexedFiles(lib1.string())) EXPECT_NE(f.sha256, Hashing::sha256(at(b)));
    EXPECT_FALSE(db->knownDigests(lib1.string()).find(failed[1].relPath, {failed[1].relPath, 3000, failed[1].modified, failed[1].inode, {}, 0}, true));

    // The next import replaces both under their own names.
    publishOverReservations();
    summary = engine().run({a, b, c}, std::nullopt, {lib1});
    io::Faults::reset();
    EXPECT_EQ(summary.copied().size(), 2u);
    EXPECT_EQ(summary.skipped().size(), 1u);
    EXPECT_TRUE(summary.failed().empty());
    for (const auto* f : {&a, &b, &c}) EXPECT_EQ(test::readFile(at(*f)), test::readFile(f->sourceURL)) << f->fileName;
    EXPECT_EQ(test::listNames(at(a).parent_path()), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}));
    EXPECT_TRUE(db->failedCopies(lib1.string()).empty());
}

// An import killed after it published copies into a folder of a library drive that publishes over
// reservations, before it read them back, leaves them recorded as its own (before the first was
// published), while the drive changed one of them. The next import counts those holding their card
// files and replaces the changed one at its place; a later import that writes nothing into the
// folder still clears an earlier run's intact marker there and names the folder of a broken one.
TEST_F(ImportEngineTest, CopiesAKilledImportNeverReadBackAreCountedOrReplacedByTheNextImport) {
    std::vector<ScannedFile> files;
    for (int k = 1; k <= 4; ++k)
        files.push_back(cardFile("IMG_000" + std::to_string(k) + ".JPG", test::randomBytes(3000, 10 + k), k));
    const auto at = [&](const ScannedFile& f) { return placed(lib1, "Unknown_Camera", f.fileName); };
    const auto asAFatLibrary = [&] {
        io::Faults::showAsFuse(lib1.string());
        io::Faults::failNth(io::Op::renameNoReplace, 1, EINVAL, 1'000'000);
        io::Faults::failNth(io::Op::link, 1, EPERM, 1'000'000);
    };

    // As the third copy is published the drive writes into the first, and the run is killed.
    struct Killed {};
    asAFatLibrary();
    io::Faults::onEach(io::Op::rename, [&] {
        if (stdfs::path(io::Faults::target()) != at(files[2])) return;
        const fs::UniqueFd fd(::open(at(files[0]).c_str(), O_WRONLY | O_CLOEXEC));
        struct stat before {}; // the driver writes below the file's times
        if (!fd || ::fstat(fd.get(), &before) != 0 || ::pwrite(fd.get(), "\xe5.", 2, 0) != 2) std::abort();
        const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        if (::futimens(fd.get(), times) != 0) std::abort();
        throw Killed{};
    });
    EXPECT_THROW(engine().run(files, std::nullopt, {lib1}), Killed);
    io::Faults::reset();
    std::vector<std::string> recorded;
    for (const auto& copy : db->failedCopies(lib1.string())) {
        EXPECT_TRUE(copy.pending) << copy.relPath;
        recorded.push_back((lib1 / copy.relPath).string());
    }
    EXPECT_EQ(recorded, (std::vector<std::string>{at(files[0]).string(), at(files[1]).string(), at(files[2]).string(),
                                                   at(files[3]).string()}));
    ASSERT_TRUE(test::readFile(at(files[0])) != test::readFile(files[0].sourceURL));
    ASSERT_TRUE(test::readFile(at(files[1])) == test::readFile(files[1].sourceURL));
    // The review takes none of them as already there, though no walk has found them yet.
    EXPECT_EQ(NeededFiles::check(files, std::nullopt, {lib1}, PathTemplate::defaultTemplate(), db.get()).size(), 4u);

    asAFatLibrary();
    auto summary = engine().run(files, std::nullopt, {lib1});
    io::Faults::reset();
    ASSERT_EQ(summary.results.size(), 4u);
    EXPECT_TRUE(summary.failed().empty());
    EXPECT_FALSE(summary.results[0].skipped) << "replaced";
    EXPECT_TRUE(summary.results[1].skipped) << "read, and counted";
    EXPECT_EQ(summary.copied().size(), 3u);
    for (const auto& f : files) EXPECT_TRUE(test::readFile(at(f)) == test::readFile(f.sourceURL)) << f.fileName;
    EXPECT_EQ(test::listNames(at(files[0]).parent_path()),
              (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"}));
    EXPECT_TRUE(db->failedCopies(lib1.string()).empty());
    const auto known = db->knownDigests(lib1.string());
    for (const auto& f : files) {
        const std::string rel = at(f).lexically_relative(lib1).generic_string();
        EXPECT_EQ(known.find(rel, *Hashing::digestRecord(lib1, rel, "", 3000), false), Hashing::sha256(f.sourceURL))
            << f.fileName;
    }

    const stdfs::path folder = at(files[0]).parent_path();
    test::leaveCrashedReservation(folder / "X.JPG");
    const std::string cutMarker = fs::reservationMarkerName("Y.JPG").substr(0, 13);
    test::writeFile(folder / cutMarker, "Y.JPG\n");
    summary = engine().run(files, std::nullopt, {lib1});
    EXPECT_EQ(summary.skipped().size(), 4u);
    EXPECT_EQ(summary.damagedFolders, std::vector<std::string>{folder.string()});
    EXPECT_EQ(test::hiddenEntriesBelow(lib1), std::vector<std::string>{(folder / cutMarker).string()});
    EXPECT_FALSE(stdfs::exists(folder / "X.JPG"));
}

// An import of two hundred card files into two day folders of a FUSE library, killed partway and run again, then once more after a replug. After each
// complete run and a replug every file the run counted (copied or already there) holds its card
// file's bytes, no second copy stands under a free name (a copy the killed run left is read, and
// replaced at its place when the drive changed it), every copy that differs was named by the run
// (and by the next one again, unless that one replaced it), no intact marker stays, and every
// entry of the run's own hidden files left lies in a folder it named as damaged.
TEST_F(ImportEngineTest, AKilledImportToAFuseLibraryEndsWithEveryCountedCopyItsCardFile) {
    const stdfs::path library = dir.path() / "FatLibrary";
    stdfs::create_directories(library);
    std::vector<ScannedFile> files;
    for (int k = 0; k < 200; ++k)
        files.push_back(cardFile("IMG_" + std::to_string(2000 + k) + ".JPG",
                                 test::randomBytes(2000 + 11 * static_cast<std::size_t>(k), 700 + k), (k < 100 ? 0 : 86400) + k));
    const int code = test::runInPrivateMountNamespace([&] {
        test::FuseDrive drive(library, test::FuseDrive::Driver::exfat);
        if (!drive.mounted()) return test::kMountUnavailable;
        const pid_t killed = ::fork();
        if (killed < 0) return 10;
        if (killed == 0) {
            ImportDatabase database(dir.path() / "fat.db");
            ImportEngine engine(database, PathTemplate::defaultTemplate(), true, stillClock);
            int seen = 0;
            engine.setBeforeCount([&](const ScannedFile&) {
                if (++seen == 120) ::raise(SIGKILL);
            });
            (void)engine.run(files, std::nullopt, {library});
            ::_exit(0);
        }
        int status = 0;
        if (::waitpid(killed, &status, 0) != killed || !WIFSIGNALED(status)) return 11;

        std::set<std::string> named;
        const auto runAndCheck = [&](const char* label) {
            ImportDatabase database(dir.path() / "fat.db");
            ImportEngine engine(database, PathTemplate::defaultTemplate(), true, stillClock);
            const auto summary = engine.run(files, std::nullopt, {library});
            if (summary.results.size() != files.size()) return 1;
            std::set<std::string> nowNamed;
            std::map<std::string, std::string> counted; // copy path -> card file name
            for (const auto& r : summary.results) {
                if (r.error) {
                    std::fprintf(stderr, "[%s] failed: %s: %s\n", label, r.file.fileName.c_str(), r.error->c_str());
                    nowNamed.insert(r.file.fileName);
                } else if (r.destinationPaths.size() == 1) {
                    counted[r.destinationPaths[0]] = r.file.fileName;
                } else {
                    return 1;
                }
            }
            for (const auto& folder : summary.damagedFolders) std::fprintf(stderr, "[%s] damaged folder: %s\n", label, folder.c_str());
            std::fprintf(stderr, "[%s] copied %zu, already there %zu, named %zu\n", label, summary.copied().size(),
                         summary.skipped().size(), nowNamed.size());
            // Every file named before was replaced or is named again.
            for (const auto& name : named)
                if (!nowNamed.contains(name) &&
                    std::none_of(counted.begin(), counted.end(), [&](const auto& c) { return c.second == name; }))
                    return 2;
            for (const auto& hidden : test::hiddenEntriesBelow(library)) {
                const stdfs::path at(hidden);
                if (!at.filename().string().starts_with(".vesk-")) continue;
                std::fprintf(stderr, "[%s] left: %s\n", label, hidden.c_str());
                if (test::isIntactReservationMarker(at)) return 3;
                const bool inDamaged = std::any_of(summary.damagedFolders.begin(), summary.damagedFolders.end(), [&](std::string f) {
                    while (f.size() > 1 && f.back() == '/') f.pop_back();
                    return stdfs::path(f) == at.parent_path();
                });
                if (!inDamaged) return 3;
            }
            if (!drive.unplug()) return 4;
            if (!drive.plug()) return 4;
            for (const auto& [copy, name] : counted)
                if (Hashing::sha256(stdfs::path(copy)) != Hashing::sha256(card / name)) {
                    std::fprintf(stderr, "[%s] counted but not its card file: %s\n", label, copy.c_str());
                    return 5;
                }
            for (const auto& rel : test::listFilesRecursive(library)) {
                const std::string name = stdfs::path(rel).filename().string();
                if (fs::isHiddenName(name)) continue;
                if (!stdfs::exists(card / name)) {
                    std::fprintf(stderr, "[%s] in the library only: %s\n", label, rel.c_str());
                    return 7;
                }
                if (!nowNamed.contains(name) && Hashing::sha256(library / rel) != Hashing::sha256(card / name)) {
                    std::fprintf(stderr, "[%s] differs, never named: %s\n", label, rel.c_str());
                    return 6;
                }
            }
            named = std::move(nowNamed);
            return 0;
        };
        if (const int failed = runAndCheck("after the kill")) return 20 + failed;
        if (const int failed = runAndCheck("after the replug")) return 30 + failed;
        return 0;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
    EXPECT_EQ(code, 0) << "(20 after the kill, 30 after the replug) + 1: results; 2: a named file neither replaced nor "
                          "named again; 3: an intact marker, or a hidden entry of the run's outside a damaged folder; 4: "
                          "replug; 5: a counted copy is not its card file; 6: a damaged copy not named; 7: a second "
                          "copy under a free name";
}

// A group's files go where the group already is in the library at their day, whatever the group
// is called now; a sidecar goes beside its photo's copy wherever that is. The review offers what
// the library lacks there, the run puts it there, and the review after it offers nothing.
TEST_F(ImportEngineTest, ANewFileJoinsItsGroupsFolderAndASidecarItsPhotosCopy) {
    struct CardFile {
        std::string name;
        std::string bytes;
        int n; // seconds after the day's first capture
    };
    struct Case {
        const char* what;
        std::string before;                 // the camera folder of the first import
        std::vector<CardFile> imported;     // the card then
        std::optional<std::string> now;     // the group's name at the second scan (none: no model)
        std::vector<CardFile> card;         // the card now
        std::set<std::string> needed;       // what the review offers
        std::vector<std::string> alsoRun;   // what the run copies besides
        std::map<std::string, std::string> placedAt; // each new copy: its folder below the day, its name
        std::map<std::string, std::string> libraryHas = {}; // changed in the library between the two
    };
    const std::string sanyo = "SANYO_Electric_Co.,Ltd._SR6", fuji = "FUJIFILM_FinePix40i", s40 = "Canon_PowerShot_S40";
    const std::vector<Case> cases = {
        {"earliest deleted, a new photo named after another body",
         sanyo,
         {{"IMG_1.JPG", "one", 1}, {"IMG_2.JPG", "two", 2}, {"IMG_3.JPG", "three", 3}, {"IMG_4.JPG", "four", 4}},
         "SONY_HDR-HC3",
         {{"IMG_4.JPG", "four", 4}, {"IMG_5.JPG", "five", 5}},
         {"IMG_5.JPG"},
         {},
         {{"IMG_5.JPG", sanyo + "/IMG_5.JPG"}}},
        {"earliest without a model deleted",
         fuji,
         {{"DSCF1.JPG", "one", 1}, {"DSCF2.JPG", "two", 2}, {"DSCF3.JPG", "three", 3}},
         std::nullopt,
         {{"DSCF2.JPG", "two", 2}, {"DSCF3.JPG", "three", 3}, {"DSCF4.JPG", "four", 4}},
         {"DSCF4.JPG"},
         {},
         {{"DSCF4.JPG", fuji + "/DSCF4.JPG"}}},
        {"an earlier photo added, a damaged copy copied again",
         s40,
         {{"IMG_10.JPG", "ten", 10}, {"IMG_11.JPG", "eleven", 11}, {"IMG_12.JPG", "twelve", 12}},
         "OLYMPUS_CORPORATION_C8080WZ",
         {{"IMG_09.JPG", "nine", 5}, {"IMG_10.JPG", "ten", 10}, {"IMG_11.JPG", "eleven", 11}, {"IMG_12.JPG", "twelve", 12}},
         {"IMG_09.JPG"},
         {"IMG_12.JPG"},
         {{"IMG_09.JPG", s40 + "/IMG_09.JPG"}, {"IMG_12.JPG", s40 + "/IMG_12 (2).JPG"}},
         {{s40 + "/IMG_12.JPG", "TWELVE"}}},
        {"a sidecar new on the card",
         "EOS_R5",
         {{"IMG_1.JPG", "one", 1}, {"IMG_1.XMP", "old", 1}, {"IMG_2.JPG", "two", 2}},
         "EOS_R6",
         {{"IMG_1.JPG", "one", 1}, {"IMG_1.XMP", "edited", 1}, {"IMG_2.JPG", "two", 2}},
         {"IMG_1.XMP"},
         {},
         {{"IMG_1.XMP", "EOS_R5/IMG_1 (2).XMP"}}},
        {"a sidecar new on the card, its photo apart from its group",
         "EOS_R5",
         {{"IMG_1.JPG", "one", 1}, {"IMG_1.XMP", "old", 1}},
         "EOS_R6",
         {{"IMG_1.JPG", "one", 1}, {"IMG_1.XMP", "edited", 1}, {"IMG_2.JPG", "two", 2}, {"IMG_3.JPG", "three", 3}},
         {"IMG_1.XMP"},
         {"IMG_1.JPG"},
         {{"IMG_1.XMP", "EOS_R5/IMG_1 (2).XMP"}},
         {{"EOS_R6/IMG_2.JPG", "two"}, {"EOS_R6/IMG_3.JPG", "three"}}},
    };
    const PathTemplate layout = PathTemplate::defaultTemplate();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        const stdfs::path lib = dir.path() / ("Placed" + std::to_string(k));
        stdfs::create_directories(lib);
        const auto scanned = [&](const std::vector<CardFile>& files, const std::optional<std::string>& camera) {
            std::vector<ScannedFile> out;
            for (const auto& f : files) {
                out.push_back(cardFile(f.name, f.bytes, f.n, camera));
                if (f.name.ends_with(".XMP")) out.back().mediaType = MediaType::sidecar;
            }
            return out;
        };
        auto first = engine();
        const auto firstCard = scanned(c.imported, c.before);
        first.setCardFiles(firstCard);
        first.run(firstCard, std::nullopt, {lib});
        const stdfs::path day = placed(lib, "", "");
        for (const auto& [rel, bytes] : c.libraryHas) {
            test::writeFile(day / rel, bytes);
            for (const auto& f : c.card) // dated as an import dates its copy
                if (stdfs::path(rel).filename() == f.name) fs::setModificationTime(day / rel, captured(f.n));
        }
        const std::vector<std::string> before = allFiles(lib);

        const std::vector<ScannedFile> card = scanned(c.card, c.now);
        std::set<std::string> offered;
        for (const auto& id : NeededFiles::check(card, std::nullopt, {lib}, layout))
            offered.insert(stdfs::path(id).filename().string());
        EXPECT_EQ(offered, c.needed);

        std::vector<ScannedFile> chosen;
        for (const auto& f : card)
            if (c.needed.contains(f.fileName) ||
                std::find(c.alsoRun.begin(), c.alsoRun.end(), f.fileName) != c.alsoRun.end())
                chosen.push_back(f);
        auto second = engine();
        second.setCardFiles(card);
        const auto summary = second.run(chosen, std::nullopt, {lib});
        EXPECT_TRUE(summary.failed().empty());
        std::vector<std::string> expected = before;
        for (const auto& [name, at] : c.placedAt) {
            SCOPED_TRACE(name);
            const auto source = std::find_if(c.card.begin(), c.card.end(), [&](const CardFile& f) { return f.name == name; });
            const bool there = stdfs::exists(day / at);
            EXPECT_TRUE(there) << at;
            if (there) EXPECT_EQ(test::readFile(day / at), source->bytes);
            expected.push_back((day / at).lexically_relative(lib).generic_string());
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(allFiles(lib), expected); // nothing anywhere else
        EXPECT_TRUE(NeededFiles::check(card, std::nullopt, {lib}, layout).empty());
    }
}
