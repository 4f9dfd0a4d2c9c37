// One-way backup of a library to further drives: plan, copies, conflicts, faults and cancellation.
#include "core/engine/MirrorEngine.h"
#include "core/engine/ChunkPipeline.h"
#include "core/engine/FileHashing.h"
#include "core/engine/PauseController.h"
#include "core/engine/VerifiedCopy.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "core/records/MirrorReport.h"
#include "core/records/ProtectionSummary.h"
#include "core/store/ImportDatabase.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include <thread>

using namespace vesk;
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

namespace {

class MirrorEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = dir.path() / "Library";
        a = dir.path() / "BackupA";
        b = dir.path() / "BackupB";
        stdfs::create_directories(a);
        stdfs::create_directories(b);
        // Five media files (sizes 3 + 4 + 5 + 6 + 7), plus what a backup must leave out.
        test::writeFile(source / "2024/06/01/IMG_0001.JPG", "one");
        test::writeFile(source / "2024/06/01/IMG_0001.cr3", "four");
        test::writeFile(source / "2024/06/02/clip.MP4", "five!");
        test::writeFile(source / "2024/06/02/clip.xmp", "sixsix");
        test::writeFile(source / "top.heic", "seven77");
        test::writeFile(source / "notes.txt", "not media");
        test::writeFile(source / "README", "no extension");
        test::writeFile(source / ".hidden.jpg", "hidden");
        test::writeFile(source / ".vesk/thumb.jpg", "hidden folder");
        test::writeFile(source / "Old.photoslibrary/pic.jpg", "inside a package");
        stdfs::create_symlink(source / "top.heic", source / "link.heic");
        stdfs::create_directories(dir.path() / "Elsewhere");
        test::writeFile(dir.path() / "Elsewhere/far.jpg", "far");
        stdfs::create_directory_symlink(dir.path() / "Elsewhere", source / "linked");
        fs::setModificationTime(source / "top.heic", dates::fromUnixSeconds(1'600'000'000));
    }

    test::TempDir dir;
    stdfs::path source, a, b;
};

const std::vector<std::string> kMirrored = {"2024/06/01/IMG_0001.JPG", "2024/06/01/IMG_0001.cr3",
                                            "2024/06/02/clip.MP4", "2024/06/02/clip.xmp", "top.heic"};

} // namespace

TEST_F(MirrorEngineTest, PlanCountsWhatEachTargetLacks) {
    test::writeFile(a / "top.heic", "other content, other size"); // another file there: a conflict
    test::writeFile(a / "2024/06/02/clip.MP4", "55555");         // its size, content unknown: to check
    const auto missing = dir.path() / "Unplugged";

    const MirrorEngine::Plan plan = MirrorEngine(true).plan(source, {a, b, missing});
    EXPECT_EQ(plan.sourceFileCount, 5);
    EXPECT_EQ(plan.sourceTotalBytes, 25);
    ASSERT_EQ(plan.targets.size(), 3u);
    EXPECT_EQ(plan.targets[0].targetRoot, a);
    EXPECT_EQ(plan.targets[0].filesToCopy, 3);
    EXPECT_EQ(plan.targets[0].bytesToCopy, 3 + 4 + 6);
    EXPECT_EQ(plan.targets[0].conflicts, std::vector<std::string>{"top.heic"});
    EXPECT_EQ(plan.targets[0].filesToCheck, 1);
    EXPECT_EQ(plan.targets[0].bytesToCheck, 5);
    EXPECT_GT(plan.targets[0].availableBytes, 0);
    EXPECT_TRUE(plan.targets[0].fits());
    EXPECT_EQ(plan.targets[1].filesToCopy, 5);
    EXPECT_EQ(plan.targets[1].bytesToCopy, 25);
    EXPECT_EQ(plan.targets[2].filesToCopy, 5); // a missing root lacks everything and has no space
    EXPECT_EQ(plan.targets[2].availableBytes, 0);
    EXPECT_FALSE(plan.targets[2].fits());
    EXPECT_FALSE(plan.nothingToCopy());
    EXPECT_TRUE(test::listFilesRecursive(b).empty()) << "a plan writes nothing";
    EXPECT_FALSE(stdfs::exists(missing));

    EXPECT_TRUE(MirrorEngine(true).plan(source, {}).nothingToCopy());
    EXPECT_TRUE(MirrorEngine::Plan{}.nothingToCopy());
    MirrorEngine::TargetPlan full{a, 1, 100, 100};
    EXPECT_TRUE(full.fits());
    full.availableBytes = 99;
    EXPECT_FALSE(full.fits());
}

// A volume that reports no size at all (0 total, like fusefat; procfs does the same) has unknown
// free space: its plan fits, so the run goes ahead and a full drive fails where it fills.
TEST_F(MirrorEngineTest, AVolumeReportingNoSizeHasUnknownFreeSpaceAndFits) {
    const auto capacity = fs::volumeCapacity("/proc");
    if (!capacity || capacity->totalBytes != 0) GTEST_SKIP() << "/proc reports a size here";
    const MirrorEngine::Plan plan = MirrorEngine(true).plan(source, {"/proc", a});
    ASSERT_EQ(plan.targets.size(), 2u);
    EXPECT_FALSE(plan.targets[0].spaceKnown);
    EXPECT_EQ(plan.targets[0].bytesToCopy, 25);
    EXPECT_TRUE(plan.targets[0].fits());
    EXPECT_TRUE(plan.targets[1].spaceKnown);
    // A root that cannot be read at all still has no room.
    EXPECT_TRUE(MirrorEngine(true).plan(source, {dir.path() / "Unplugged"}).targets[0].spaceKnown);
}

// Whether a folder holds anything a backup would copy: hidden entries and other files do not count.
TEST_F(MirrorEngineTest, HoldsMediaLooksForAnyMediaFileBelowAFolder) {
    EXPECT_TRUE(MirrorEngine::holdsMedia(source));
    EXPECT_FALSE(MirrorEngine::holdsMedia(a));
    test::writeFile(a / "notes.txt", "text");
    test::writeFile(a / ".vesk/thumb.jpg", "hidden folder");
    test::writeFile(a / "deep/.hidden.jpg", "hidden");
    EXPECT_FALSE(MirrorEngine::holdsMedia(a));
    test::writeFile(a / "deep/er/IMG_1.JPG", "photo");
    EXPECT_TRUE(MirrorEngine::holdsMedia(a));
    EXPECT_FALSE(MirrorEngine::holdsMedia(dir.path() / "Unplugged"));
}

TEST_F(MirrorEngineTest, MissingOrNonFolderSourceAndUnwritableTargetsFailBeforeAnything) {
    for (const auto& bad : {dir.path() / "nope", source / "top.heic"}) {
        try {
            MirrorEngine(true).plan(bad, {a});
            ADD_FAILURE() << bad;
        } catch (const VeskError& e) {
            EXPECT_EQ(e.kind(), VeskError::Kind::sourceNotReadable);
            EXPECT_EQ(e.file(), bad.string());
        }
        EXPECT_THROW(MirrorEngine(true).run(bad, {a}), VeskError);
    }
    const auto missing = dir.path() / "Unplugged";
    try {
        MirrorEngine(true).run(source, {a, missing, source / "top.heic"});
        ADD_FAILURE();
    } catch (const VeskError& e) {
        EXPECT_EQ(e.what(), "Cannot write to destination: " + missing.string());
    }
    EXPECT_TRUE(test::listFilesRecursive(a).empty());
}

TEST_F(MirrorEngineTest, CopiesOnlyWhatIsMissingAndNeverTouchesWhatIsThere) {
    test::writeFile(a / "2024/06/01/IMG_0001.JPG", "ONE");              // same size, other content
    test::writeFile(a / "2024/06/02/clip.MP4", "a longer clip");        // other size
    test::writeFile(b / "2024/06/02/clip.MP4", "five!");
    test::writeFile(a / "top.heic", "seven77");
    test::writeFile(b / "top.heic", "seven77");

    std::vector<MirrorEngine::Progress> reports;
    const auto result = MirrorEngine(true).run(source, {a, b}, nullptr,
                                               [&](const MirrorEngine::Progress& p) { reports.push_back(p); });

    EXPECT_EQ(result.copied, 2 + 3);
    EXPECT_EQ(result.filesCopied, 2); // IMG_0001.JPG and IMG_0001.cr3, each once; clip.xmp is a sidecar
    EXPECT_EQ(result.bytesCopied, (4 + 6) + (3 + 4 + 6));
    EXPECT_EQ(result.skipped, 3); // clip on B, top on both
    EXPECT_EQ(result.conflicts, (std::vector<std::string>{"2024/06/01/IMG_0001.JPG on BackupA",
                                                          "2024/06/02/clip.MP4 on BackupA"}));
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(test::readFile(a / "2024/06/01/IMG_0001.JPG"), "ONE");
    EXPECT_EQ(test::readFile(a / "2024/06/02/clip.MP4"), "a longer clip");
    EXPECT_EQ(test::listFilesRecursive(b), kMirrored);
    for (const auto& rel : kMirrored) EXPECT_EQ(test::readFile(b / rel), test::readFile(source / rel)) << rel;
    EXPECT_TRUE(test::hiddenEntriesBelow(a).empty());
    EXPECT_TRUE(test::hiddenEntriesBelow(b).empty());
    EXPECT_EQ(ChunkPipeline::idleBufferBytes(), 0u); // copy buffers are not kept after the run

    // One report per file that some target lacks (top.heic and clip.MP4 are everywhere).
    ASSERT_EQ(reports.size(), 3u);
    const std::vector<MirrorEngine::Progress> expected = {
        {1, 3, "IMG_0001.JPG", 0, 3 + 4 + 6},
        {2, 3, "IMG_0001.cr3", 3, 13},
        {3, 3, "clip.xmp", 7, 13},
    };
    EXPECT_EQ(reports, expected);

    // A second run, given the digests the first one took, finds everything else in place unread,
    // and its plan names the two conflicts: those files have no copy on A.
    MirrorEngine engine(true);
    engine.setKnownDigests(result.digests);
    const auto again = engine.run(source, {a, b});
    EXPECT_EQ(again.copied, 0);
    EXPECT_EQ(again.skipped, 8);
    EXPECT_EQ(again.conflicts.size(), 2u);
    EXPECT_TRUE(again.digests.empty()) << "nothing read again";
    const auto plan = engine.plan(source, {a, b});
    EXPECT_EQ(plan.targets.at(0).conflicts, (std::vector<std::string>{"2024/06/01/IMG_0001.JPG", "2024/06/02/clip.MP4"}));
    EXPECT_EQ(plan.targets.at(0).filesToCheck + plan.targets.at(1).filesToCheck, 0);
    EXPECT_EQ(plan.targets.at(0).filesToCopy + plan.targets.at(1).filesToCopy, 0);
    EXPECT_FALSE(plan.nothingToCopy());
}

// A plan tells a same-size file at a source file's path apart by the digests both indexes hold
// for the files as they are: different ones are a conflict, equal ones a copy; where either is
// unknown (never taken, or taken before the file changed in place) the file is left to the run
// to check, and the plan is not done. The run reads each such file once, and its digests let the
// next plan decide them all.
TEST_F(MirrorEngineTest, APlanComparesSameSizeFilesByTheDigestsBothIndexesHold) {
    for (const auto& rel : kMirrored) test::writeFile(a / rel, test::readFile(source / rel));
    test::writeFile(a / "2024/06/01/IMG_0001.JPG", "ONE"); // another photo of the same size
    auto digestsOf = [](const stdfs::path& root) {
        std::vector<FileDigest> digests;
        for (const auto& rel : kMirrored) digests.push_back(*Hashing::digestRecord(root, rel, Hashing::sha256(root / rel)));
        return digests;
    };
    const DigestsByRoot both{{source.string(), digestsOf(source)}, {a.string(), digestsOf(a)}};
    auto planWith = [&](const DigestsByRoot& known) {
        MirrorEngine engine(true);
        engine.setKnownDigests(known);
        return engine.plan(source, {a}).targets.at(0);
    };
    auto onlyTargets = both;
    onlyTargets.erase(source.string());

    struct Case {
        const char* what;
        DigestsByRoot known;
        std::int64_t toCheck;
        std::vector<std::string> conflicts;
    };
    const Case cases[] = {
        {"no digests", {}, 5, {}},
        {"the target's only", onlyTargets, 5, {}},
        {"both", both, 0, {"2024/06/01/IMG_0001.JPG"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plan = planWith(c.known);
        EXPECT_EQ(plan.filesToCopy, 0);
        EXPECT_EQ(plan.filesToCheck, c.toCheck);
        EXPECT_EQ(plan.conflicts, c.conflicts);
        MirrorPlan whole{5, 25, {plan}};
        EXPECT_FALSE(whole.nothingToCopy());
    }
    EXPECT_EQ(planWith({}).bytesToCheck, 25);

    // The sidecar edited in place at its size: its known digest no longer stands, so it is to check.
    test::writeFile(source / "2024/06/02/clip.xmp", "SIXSIX");
    const auto edited = planWith(both);
    EXPECT_EQ(edited.filesToCheck, 1);
    EXPECT_EQ(edited.bytesToCheck, 6);

    // The run reads what is unknown, once, and records it under the identity it read.
    MirrorEngine engine(true);
    engine.setKnownDigests(both);
    const auto result = engine.run(source, {a});
    EXPECT_EQ(result.skipped, 3);
    EXPECT_EQ(result.conflicts, (std::vector<std::string>{"2024/06/01/IMG_0001.JPG on BackupA",
                                                          "2024/06/02/clip.xmp on BackupA"}));
    EXPECT_EQ(result.targetConflicts, (std::vector<std::vector<std::string>>{{"2024/06/01/IMG_0001.JPG",
                                                                              "2024/06/02/clip.xmp"}}));
    // First what the walk found otherwise than the index says (nothing read), then what was read.
    const auto& sourceDigests = result.digests.at(source.string());
    ASSERT_EQ(sourceDigests.size(), 2u);
    EXPECT_EQ(sourceDigests.front().relPath, "2024/06/02/clip.xmp");
    EXPECT_TRUE(sourceDigests.front().sha256.empty());
    EXPECT_EQ(sourceDigests.back(),
              *Hashing::digestRecord(source, "2024/06/02/clip.xmp", Hashing::sha256(source / "2024/06/02/clip.xmp")));
    EXPECT_FALSE(result.digests.contains(a.string())) << "the target's digest was known";

    // With what the run read, the next plan decides every file.
    DigestsByRoot after = both;
    for (const auto& [root, digests] : result.digests)
        after[root].insert(after[root].end(), digests.begin(), digests.end());
    const auto next = planWith(after);
    EXPECT_EQ(next.filesToCheck, 0);
    EXPECT_EQ(next.conflicts, (std::vector<std::string>{"2024/06/01/IMG_0001.JPG", "2024/06/02/clip.xmp"}));

    // Once the other files make way and are copied, the plan is done.
    stdfs::remove(a / "2024/06/01/IMG_0001.JPG");
    stdfs::remove(a / "2024/06/02/clip.xmp");
    const auto last = engine.run(source, {a});
    EXPECT_EQ(last.copied, 2);
    // Of the source files the copies read, only the one the index knew otherwise is recorded: the
    // photo's digest is what the index holds already.
    for (const auto& d : last.digests.at(source.string())) EXPECT_EQ(d.relPath, "2024/06/02/clip.xmp");
    EXPECT_EQ(last.digests.at(a.string()).size(), 2u);
    for (const auto& [root, digests] : last.digests)
        after[root].insert(after[root].end(), digests.begin(), digests.end());
    MirrorEngine done(true);
    done.setKnownDigests(after);
    EXPECT_TRUE(done.plan(source, {a}).nothingToCopy());
}

// A file at a source file's path is the source file already there only with the same content:
// where the target's index knows the digest of the file as it is now, that decides unread; any
// other file of the same size is read once, and its digest goes to the target's index.
TEST_F(MirrorEngineTest, AlreadyPresentMeansTheSameContent) {
    const std::string seven = Hashing::sha256(source / "top.heic");
    const std::string four = Hashing::sha256(source / "2024/06/01/IMG_0001.cr3");
    test::writeFile(a / "top.heic", "seven77");                // the same, its digest known only in capitals
    test::writeFile(a / "2024/06/02/clip.MP4", "FIVE!");       // damaged in place, digest unknown
    test::writeFile(a / "2024/06/01/IMG_0001.JPG", "one");     // its index says it holds other content
    test::writeFile(a / "2024/06/01/IMG_0001.cr3", "FOUR");    // its index says it holds the source's
    test::writeFile(a / "2024/06/02/clip.xmp", "SIXSIX");      // changed since its digest was taken
    auto known = [&](const char* rel, const std::string& digest) {
        return *Hashing::digestRecord(a, rel, digest);
    };
    FileDigest stale = known("2024/06/02/clip.xmp", Hashing::sha256(source / "2024/06/02/clip.xmp"));
    stale.modified -= 1'000'000'000;
    std::string capitals = seven; // not a digest as the indexes write them: unknown, so read
    std::transform(capitals.begin(), capitals.end(), capitals.begin(), [](unsigned char c) { return std::toupper(c); });
    MirrorEngine engine(true);
    engine.setKnownDigests({{a.string(),
                             {known("2024/06/01/IMG_0001.JPG", std::string(64, 'e')),
                              known("2024/06/01/IMG_0001.cr3", four), stale, known("top.heic", capitals)}}});

    const auto result = engine.run(source, {a});
    EXPECT_EQ(result.copied, 0);
    EXPECT_EQ(result.skipped, 2); // top.heic read, IMG_0001.cr3 by its index
    EXPECT_EQ(result.conflicts, (std::vector<std::string>{"2024/06/01/IMG_0001.JPG on BackupA",
                                                          "2024/06/02/clip.MP4 on BackupA",
                                                          "2024/06/02/clip.xmp on BackupA"}));
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(test::readFile(a / "2024/06/02/clip.MP4"), "FIVE!") << "never replaced";
    std::map<std::string, std::string> read;
    for (const auto& d : result.digests.at(a.string())) read[d.relPath] = d.sha256;
    EXPECT_EQ(read, (std::map<std::string, std::string>{
                        {"2024/06/02/clip.MP4", Hashing::sha256(a / "2024/06/02/clip.MP4")},
                        {"2024/06/02/clip.xmp", Hashing::sha256(a / "2024/06/02/clip.xmp")},
                        {"top.heic", seven}}));
}

// With a record handler the run hands over, in batches as it goes, what its result would hold:
// each root's digests, each once, under the facts they were taken with.
TEST_F(MirrorEngineTest, ARecordHandlerTakesTheDigestsInBatchesInsteadOfTheResult) {
    test::writeFile(a / "top.heic", "seven77"); // read on both sides, as in a first run
    test::writeFile(b / "top.heic", "seven77");
    const auto kept = MirrorEngine(true).run(source, {a});
    ASSERT_EQ(kept.copied, 4);

    MirrorEngine engine(true);
    DigestsByRoot handed;
    std::vector<std::size_t> batchSizes;
    engine.setRecordHandler([&](const std::string& root, std::vector<FileDigest> digests, std::vector<std::string>) {
        batchSizes.push_back(digests.size());
        handed[root].insert(handed[root].end(), digests.begin(), digests.end());
    }, 2);
    const auto result = engine.run(source, {b});
    EXPECT_EQ(result.copied, 4);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_TRUE(result.digests.empty()) << "handed over instead";
    EXPECT_TRUE(std::all_of(batchSizes.begin(), batchSizes.end(), [](std::size_t n) { return n == 1 || n == 2; }));

    // Copies finish beside the reads, so the two runs may learn them in another order.
    const auto paths = [](const std::vector<FileDigest>& digests) {
        std::multiset<std::string> out;
        for (const auto& d : digests) out.insert(d.relPath);
        return out;
    };
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(paths(handed.at(source.string())), paths(kept.digests.at(source.string())));
    EXPECT_EQ(paths(handed.at(b.string())), paths(kept.digests.at(a.string())));
    EXPECT_EQ(handed.at(b.string()).size(), 5u) << "four copies and the file read";
    for (const auto& [root, digests] : handed)
        for (const auto& d : digests)
            EXPECT_EQ(d, *Hashing::digestRecord(root, d.relPath, Hashing::sha256(stdfs::path(root) / d.relPath)))
                << root << " " << d.relPath;
}

TEST_F(MirrorEngineTest, CopiesKeepTheSourceModificationTime) {
    MirrorEngine(false).run(source, {a});
    EXPECT_EQ(fs::stat(a / "top.heic")->modificationTime, fs::stat(source / "top.heic")->modificationTime);
}

TEST_F(MirrorEngineTest, SourceThroughALinkIsResolvedAndLinksInsideAreNotFollowed) {
    const auto viaLink = dir.path() / "LibraryLink";
    stdfs::create_directory_symlink(source, viaLink);
    const auto result = MirrorEngine(true).run(viaLink, {a});
    EXPECT_EQ(result.copied, 5);
    EXPECT_EQ(test::listFilesRecursive(a), kMirrored);
    EXPECT_FALSE(stdfs::exists(a / "linked"));
    EXPECT_FALSE(stdfs::exists(a / "link.heic"));
    EXPECT_EQ(MirrorEngine(true).plan(viaLink, {b}).targets[0].filesToCopy, 5);
}

TEST_F(MirrorEngineTest, AnEmptyTargetListDoesNothing) {
    int reports = 0;
    const auto result = MirrorEngine(true).run(source, {}, nullptr, [&](const auto&) { ++reports; });
    EXPECT_EQ(result, MirrorEngine::Result{});
    EXPECT_EQ(reports, 0);
}

TEST_F(MirrorEngineTest, AVerificationMismatchRemovesTheCopy) {
    stdfs::remove_all(source);
    test::writeFile(source / "day/A.JPG", "alpha");
    test::writeFile(source / "day/B.JPG", "bravo");
    MirrorEngine::Result result;
    {
        io::ScopedFault flip(io::ScopedFault::Corrupt{}, io::Op::write, 1); // the first copy is damaged in flight
        result = MirrorEngine(true).run(source, {a});
    }
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(result.bytesCopied, 5);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0], "day/A.JPG: Checksum mismatch for day/A.JPG at " + a.string());
    EXPECT_EQ(test::listFilesRecursive(a), std::vector<std::string>{"day/B.JPG"});
    EXPECT_TRUE(test::hiddenEntriesBelow(a).empty());
    // The next run fills the gap.
    EXPECT_EQ(MirrorEngine(true).run(source, {a}).copied, 1);
    EXPECT_EQ(test::readFile(a / "day/A.JPG"), "alpha");
}

// A source driver that answers one read wrongly (fusefat does when two reads of one file
// overlap): the copy and its read-back agree on the wrong bytes, and only a second reading of the
// source tells. Read twice, the file fails with nothing of it kept, and the next run copies it.
TEST_F(MirrorEngineTest, ASourceAnsweringOneReadWronglyIsCaughtByASecondReading) {
    for (const bool verify : {true, false})
        for (const bool readTwice : {false, true}) {
            SCOPED_TRACE(std::string(verify ? "verified" : "fast") + (readTwice ? ", read twice" : ", read once"));
            stdfs::remove_all(source), stdfs::remove_all(a), stdfs::create_directories(a);
            test::writeFile(source / "day/A.JPG", "alpha");
            const auto backUp = [&] {
                MirrorEngine engine(verify);
                engine.setSourceReadTwice(readTwice);
                return engine.run(source, {a});
            };
            MirrorEngine::Result result;
            {
                // The run first reads the source's digest (its bytes, then its end); the third
                // read is the copy's.
                io::ScopedFault wrong(io::ScopedFault::Corrupt{}, io::Op::read, 3);
                result = backUp();
            }
            if (!readTwice) {
                // Unchecked, the wrong answer passes as the file.
                EXPECT_EQ(result.copied, 1);
                EXPECT_NE(test::readFile(a / "day/A.JPG"), "alpha");
                continue;
            }
            EXPECT_EQ(result.copied, 0);
            EXPECT_EQ(result.failures, std::vector<std::string>{
                                           "day/A.JPG: A.JPG read differently a second time (its drive's driver can "
                                           "hand wrong bytes to two reads at once); no copy of it was kept"});
            EXPECT_TRUE(test::listFilesRecursive(a).empty());
            EXPECT_TRUE(test::hiddenEntriesBelow(a).empty());
            EXPECT_EQ(backUp().copied, 1);
            EXPECT_EQ(test::readFile(a / "day/A.JPG"), "alpha");
        }
}

TEST_F(MirrorEngineTest, AWriteFailureLeavesNoFileAndTheRunGoesOn) {
    stdfs::remove_all(source);
    test::writeFile(source / "day/A.JPG", "alpha");
    test::writeFile(source / "day/B.JPG", "bravo");
    MirrorEngine::Result result;
    {
        io::ScopedFault fault(io::Op::write, 1, EIO);
        result = MirrorEngine(false).run(source, {a});
    }
    EXPECT_EQ(result.copied, 1);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_TRUE(result.failures[0].starts_with("day/A.JPG: ")) << result.failures[0];
    EXPECT_NE(result.failures[0].find(std::error_code(EIO, std::generic_category()).message()), std::string::npos);
    EXPECT_EQ(test::listFilesRecursive(a), std::vector<std::string>{"day/B.JPG"});
    EXPECT_TRUE(test::hiddenEntriesBelow(a).empty());
}

TEST_F(MirrorEngineTest, AFullDriveFailsOnlyItsOwnCopies) {
    stdfs::remove_all(source);
    test::writeFile(source / "big.mov", std::string(256 * 1024, 'v'));
    test::writeFile(source / "small.jpg", "tiny");
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(a, false, "size=64k")) return 10;
        const auto result = MirrorEngine(true).run(source, {a, b});
        if (result.copied != 3) return 11; // big.mov on B, small.jpg on both
        if (result.failures.size() != 1 || !result.failures[0].starts_with("big.mov: ")) return 12;
        if (stdfs::exists(a / "big.mov") || !test::hiddenEntriesBelow(a).empty()) return 13;
        if (test::readFile(b / "big.mov").size() != 256 * 1024) return 14;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(MirrorEngineTest, ABackupDriveThatGoesAwayFailsTheRestInsteadOfFillingItsMountPoint) {
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(a, false, "size=1m")) return 10;
        const auto result = MirrorEngine(true).run(source, {a, b}, nullptr, [&](const MirrorEngine::Progress& p) {
            if (p.index != 2) return;
            // The drive goes once the first file is on it (its copy may still be finishing).
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (!stdfs::exists(a / kMirrored[0]) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            ::umount2(a.c_str(), MNT_DETACH);
        });
        if (result.copied != 6) return 11; // the first file on both, the rest on B only
        if (result.failures.size() != 4) return 12;
        if (result.failures[0] != kMirrored[1] + ": Cannot write to destination: " + a.string()) return 13;
        if (!test::listNames(a).empty()) return 14; // nothing written under the bare mount point
        if (test::listFilesRecursive(b) != kMirrored) return 15;
        // Each target's own tally, so the report can name the drive that went away.
        using Tally = MirrorEngine::Result::TargetFailures;
        if (result.targetFailures != std::vector<Tally>{{4, "Cannot write to destination: " + a.string()}, {}}) return 16;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// A target folder that resolves outside the target (a link to another folder, a link onto a
// mounted card, a card mounted inside the target) is no place for a backup: its files fail on that
// target, nothing is written there, and a file already there counts as nothing backed up.
TEST_F(MirrorEngineTest, ATargetFolderThatLeadsOutsideTheTargetFailsItsFilesThere) {
    const auto outside = dir.path() / "Outside";
    struct Case {
        const char* name;
        bool mountCard; // a tmpfs stands for a mounted card at outside
        bool link;      // the target's 2024 is a link to outside, else outside is mounted there
    };
    const Case cases[] = {
        {"a link to a folder beside the target", false, true},
        {"a link onto a mounted card", true, true},
        {"a card mounted inside the target", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& folder : {a, b, outside}) {
            stdfs::remove_all(folder);
            stdfs::create_directories(folder);
        }
        const int code = test::runInPrivateMountNamespace([&]() -> int {
            auto fail = [](const std::string& why) {
                std::fprintf(stderr, "%s\n", why.c_str());
                return 11;
            };
            const auto there = c.link ? outside : a / "2024";
            if (!c.link) stdfs::create_directories(there);
            if (c.mountCard && !test::mountTmpfs(there, false)) return 10;
            if (c.link) stdfs::create_directory_symlink(outside, a / "2024");
            test::writeFile(there / "06/01/IMG_0001.JPG", "one"); // the very content, beyond the target
            const auto result = MirrorEngine(true).run(source, {a, b});
            std::vector<std::string> expected;
            for (const auto& rel : std::vector<std::string>(kMirrored.begin(), kMirrored.end() - 1))
                expected.push_back(rel + ": the folder " + (a / rel).parent_path().string() + " lies outside " +
                                   a.string());
            if (result.failures != expected) return fail(result.failures.empty() ? "no failure" : result.failures[0]);
            if (result.copied != 1 + 5 || result.skipped != 0) return fail("copied " + std::to_string(result.copied));
            if (test::listFilesRecursive(there) != std::vector<std::string>{"06/01/IMG_0001.JPG"})
                return fail("written beyond the target");
            if (test::listFilesRecursive(b) != kMirrored) return fail("the other target");
            return 0;
        });
        EXPECT_EQ(code, 0);
    }
}

TEST_F(MirrorEngineTest, UnlistableFoldersAreReportedNotSilentlySkipped) {
    {
        io::ScopedFault fault(io::Op::list, 1, EIO); // the root itself
        EXPECT_THROW(MirrorEngine(true).plan(source, {a}), VeskError);
    }
    // Everything that could be listed is on the target: the plan must still not say "in sync".
    test::writeFile(b / "top.heic", "seven77");
    {
        io::ScopedFault fault(io::Op::list, 2, EIO); // "2024", the first folder below the root
        const auto plan = MirrorEngine(true).plan(source, {b});
        EXPECT_EQ(plan.sourceFileCount, 1);
        EXPECT_EQ(plan.targets[0].filesToCopy, 0);
        EXPECT_EQ(plan.unreadableFolders, std::vector<std::string>{"2024"});
        EXPECT_FALSE(plan.nothingToCopy());
    }
    MirrorEngine::Plan noTargets;
    noTargets.unreadableFolders = {"x"};
    EXPECT_FALSE(noTargets.nothingToCopy()) << "also with no targets";
    MirrorEngine::Result result;
    {
        io::ScopedFault fault(io::Op::list, 2, EIO); // "2024", the first folder below the root
        result = MirrorEngine(true).run(source, {a});
    }
    EXPECT_EQ(result.copied, 1); // top.heic
    EXPECT_EQ(result.failures, std::vector<std::string>{"2024: Cannot read source: " + (source / "2024").string()});
}

TEST_F(MirrorEngineTest, PauseBlocksBetweenFilesUntilResumeOrCancel) {
    for (const bool resume : {true, false}) {
        stdfs::remove_all(a);
        stdfs::create_directories(a);
        PauseController control;
        std::promise<void> paused;
        auto run = std::async(std::launch::async, [&] {
            return MirrorEngine(true).run(source, {a}, &control, [&](const MirrorEngine::Progress& p) {
                if (p.index == 2) {
                    control.pause();
                    paused.set_value();
                }
            });
        });
        paused.get_future().wait();
        // Paused as the second file was reported: its copy does not begin, and a cancel leaves it
        // uncopied.
        EXPECT_EQ(run.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        resume ? control.resume() : control.cancel();
        const auto result = run.get();
        EXPECT_EQ(result.copied, resume ? 5 : 1) << resume;
        EXPECT_EQ(test::listFilesRecursive(a).size(), resume ? 5u : 1u);
        EXPECT_TRUE(test::hiddenEntriesBelow(a).empty());
    }
}

TEST_F(MirrorEngineTest, StopReturnsWhatWasDoneAlsoWhilePaused) {
    std::stop_source stop;
    const auto result = MirrorEngine(true).run(source, {a}, nullptr, [&](const MirrorEngine::Progress& p) {
        if (p.index == 3) stop.request_stop();
    }, stop.get_token());
    EXPECT_EQ(result.copied, 2); // the file under way is cut and leaves nothing
    EXPECT_EQ(test::listFilesRecursive(a).size(), 2u);
    EXPECT_TRUE(test::hiddenEntriesBelow(a).empty());

    PauseController control;
    std::stop_source stopWhilePaused;
    std::promise<void> paused;
    auto run = std::async(std::launch::async, [&] {
        return MirrorEngine(true).run(source, {b}, &control, [&](const MirrorEngine::Progress& p) {
            if (p.index == 1) {
                control.pause();
                paused.set_value();
            }
        }, stopWhilePaused.get_token());
    });
    paused.get_future().wait();
    stopWhilePaused.request_stop();
    EXPECT_EQ(run.get().copied, 0); // the file reported as the pause came never began
    EXPECT_TRUE(test::listFilesRecursive(b).empty());
}

// A cancel, or a stop as when quitting, ends the copy under way between chunks instead of writing
// and reading back the rest of a long file: what is written after it is bounded by the chunks the
// copy had in flight, whatever the file's size, and its temporary is removed.
TEST_F(MirrorEngineTest, ACancelOrStopEndsTheCopyUnderWayBetweenChunks) {
    stdfs::remove_all(source);
    constexpr long kChunks = 12;
    test::writeFile(source / "day/clip.MP4", test::randomBytes(kChunks * ChunkPipeline::chunkSize, 7));
    for (const bool viaControl : {true, false}) {
        SCOPED_TRACE(viaControl);
        stdfs::remove_all(a);
        stdfs::create_directories(a);
        PauseController control;
        std::stop_source stop;
        long writesAtCancel = 0;
        // The cancel comes as the copy's second chunk is written, from the writing thread itself,
        // so the count does not depend on how fast the drive is.
        io::Faults::onNth(io::Op::write, 2, [&] {
            writesAtCancel = io::Faults::calls(io::Op::write);
            if (viaControl) control.cancel();
            else stop.request_stop();
        });
        const auto result = MirrorEngine(true).run(source, {a}, &control, {}, stop.get_token());
        const long writes = io::Faults::calls(io::Op::write);
        io::Faults::reset();
        ASSERT_GT(writesAtCancel, 0);
        // The pipeline holds at most three chunks read ahead of the writer.
        EXPECT_LE(writes - writesAtCancel, 3) << "of " << kChunks;
        EXPECT_EQ(result.copied, 0);
        EXPECT_TRUE(result.failures.empty()) << result.failures.front();
        EXPECT_TRUE(test::listFilesRecursive(a).empty());
        EXPECT_TRUE(test::hiddenEntriesBelow(a).empty());
    }
}

// A pause holds the copy under way between chunks, its read-back included: while paused no read
// or write goes on but the one each of the copy's threads was in, nothing is published and the run
// waits; resumed, the copy completes and verifies; cancelled, or stopped or cancelled during the
// read-back without a pause, it is not counted and its temporary goes. The read-backs are held at
// the seam until the copy's fsync, where the whole read-back is still to come.
TEST_F(MirrorEngineTest, APauseHoldsTheCopyAndItsReadBackAndACancelEndsThem) {
    stdfs::remove_all(source);
    const auto file = source / "day/clip.MP4";
    test::writeFile(file, test::randomBytes(4 * ChunkPipeline::chunkSize + 5, 9));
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
        stdfs::remove_all(a);
        stdfs::create_directories(a);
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
        auto run = std::async(std::launch::async, [&] { return MirrorEngine(true).run(source, {a}, &control, {}, stop.get_token()); });
        acted.get_future().wait();
        if (pauses) {
            EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout) << "the run went on while paused";
            EXPECT_LE(io::Faults::calls(io::Op::read) + io::Faults::calls(io::Op::write) - callsAtAct, 2);
            EXPECT_FALSE(stdfs::exists(a / "day/clip.MP4"));
            c.then == Then::resume ? control.resume() : control.cancel();
        }
        const auto result = run.get();
        held.reset();
        io::Faults::reset();
        EXPECT_TRUE(result.failures.empty()) << result.failures.front();
        EXPECT_TRUE(test::hiddenEntriesBelow(a).empty());
        if (c.then == Then::resume) {
            EXPECT_EQ(result.copied, 1);
            EXPECT_EQ(Hashing::sha256(a / "day/clip.MP4"), Hashing::sha256(file));
        } else {
            EXPECT_EQ(result.copied, 0);
            EXPECT_TRUE(test::listFilesRecursive(a).empty());
        }
    }
}

// A first run over a backup whose digests are unknown reads both sides of every same-size file to
// compare them, on readers of its own. Paused, they begin no further file; cancelled, the files
// under way end at their next chunk and the run returns: what is read is bounded by the files under
// way when the pause came, whatever the run's size (each file here is 16 reads long).
TEST_F(MirrorEngineTest, APausedAndCancelledFirstRunReadsNoMoreThanTheFilesUnderWay) {
    stdfs::remove_all(source);
    constexpr int kFiles = 48;
    constexpr std::size_t kSize = 1 << 20;
    for (int k = 0; k < kFiles; ++k) {
        const std::string name = "day/IMG_" + std::to_string(1000 + k) + ".JPG";
        test::writeFile(source / name, test::randomBytes(kSize, k + 1));
        test::writeFile(a / name, test::randomBytes(kSize, k + 1000)); // another photo of that name
    }
    const long readsPerFile = static_cast<long>(kSize / 65536);
    const long readers = std::min<long>(7, std::max(2u, std::thread::hardware_concurrency()) - 1);
    for (const bool pauseFirst : {true, false}) {
        SCOPED_TRACE(pauseFirst);
        PauseController control;
        std::promise<void> held;
        io::Faults::onNth(io::Op::read, 1, [&] {
            if (pauseFirst) control.pause();
            else control.cancel();
            held.set_value();
        });
        auto run = std::async(std::launch::async, [&] { return MirrorEngine(true).run(source, {a}, &control); });
        held.get_future().wait();
        if (pauseFirst) control.cancel(); // cancel while paused
        const auto result = run.get();
        const long reads = io::Faults::calls(io::Op::read);
        io::Faults::reset();
        // Each reader and the run finish at most the file each is in.
        EXPECT_LE(reads, (readers + 2) * readsPerFile) << "of " << 2 * kFiles * readsPerFile;
        EXPECT_LT(static_cast<std::int64_t>(result.conflicts.size()), kFiles / 2);
        EXPECT_TRUE(result.failures.empty()) << result.failures.front();
    }
}

TEST_F(MirrorEngineTest, EachFolderIsSyncedOnceAfterItsFilesBeforeTheyCount) {
    stdfs::remove_all(source);
    test::writeFile(source / "day/A.JPG", "alpha");
    test::writeFile(source / "day/B.JPG", "bravo");
    test::writeFile(source / "night/C.JPG", "charlie");
    {
        io::ScopedFault counting(io::Op::fsync, 1000, EIO); // never reached: only counts
        EXPECT_EQ(MirrorEngine(true).run(source, {a}).copied, 3);
        EXPECT_EQ(io::Faults::calls(io::Op::fsync), 3 + 2) << "one per file and one per folder";
    }
    MirrorEngine::Result result;
    {
        io::ScopedFault fault(io::Op::fsync, 4, EIO); // "day", after the three copies
        result = MirrorEngine(false).run(source, {b});
    }
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(result.bytesCopied, 7);
    const std::string eio = std::error_code(EIO, std::generic_category()).message();
    EXPECT_EQ(result.failures, (std::vector<std::string>{"day/A.JPG: " + eio, "day/B.JPG: " + eio}));

    // Many folders on one drive share one sync of its file system.
    for (const char* day : {"d1", "d2", "d3", "d4"}) test::writeFile(source / day / "X.JPG", "x");
    stdfs::remove_all(b);
    stdfs::create_directories(b);
    io::ScopedFault counting(io::Op::fsync, 1000, EIO);
    EXPECT_EQ(MirrorEngine(false).run(source, {b}).copied, 7);
    EXPECT_EQ(io::Faults::calls(io::Op::fsync), 7 + 1);
}

TEST_F(MirrorEngineTest, TemporaryFilesOfACrashedCopyAreRemovedFromFoldersItCopiesInto) {
    const auto stale = a / "2024/06/01/.vesk-0123456789abcdef.part";
    test::writeFile(stale, "half a copy");
    EXPECT_EQ(MirrorEngine(true).run(source, {a}).copied, 5);
    EXPECT_FALSE(stdfs::exists(stale));
    EXPECT_TRUE(test::hiddenEntriesBelow(a).empty());

    // And from the target's folders that get no copy, also the target itself.
    test::writeFile(a / "2024/06/02/.vesk-00112233445566ff.part", std::string(4096, 'x'));
    test::writeFile(a / ".vesk-8899aabbccddeeff.part", "half");
    test::writeFile(a / "2024/06/02/.my-notes.part", "the user's");
    EXPECT_EQ(MirrorEngine(true).run(source, {a}).copied, 0);
    EXPECT_EQ(test::hiddenEntriesBelow(a), std::vector<std::string>{(a / "2024/06/02/.my-notes.part").string()});
}

TEST_F(MirrorEngineTest, ASourceThatShrinksWhileItIsCopiedIsNotBackedUp) {
    stdfs::remove_all(source);
    constexpr std::size_t MiB4 = 4194304;
    test::writeFile(source / "day/A.MOV", test::randomBytes(2 * MiB4 + 5));
    test::writeFile(source / "day/B.JPG", "bravo");
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify);
        MirrorEngine::Result result;
        result = MirrorEngine(verify).run(source, {a, b}, nullptr, [&](const MirrorEngine::Progress& p) {
            // Before A's second chunk is read, A is cut short (as a card file truncated meanwhile).
            if (p.currentFile == "A.MOV")
                io::Faults::onNth(io::Op::read, 2, [&] { stdfs::resize_file(source / "day/A.MOV", 100); });
            else
                io::Faults::reset();
        });
        io::Faults::reset();
        EXPECT_EQ(result.failures, (std::vector<std::string>{"day/A.MOV: Source changed while it was copied: A.MOV",
                                                              "day/A.MOV: Source changed while it was copied: A.MOV"}));
        for (const auto& target : {a, b}) {
            EXPECT_FALSE(stdfs::exists(target / "day/A.MOV"));
            EXPECT_TRUE(test::hiddenEntriesBelow(target).empty());
        }
        // The next plan still lacks A (now of its new size): nothing short passes as in sync.
        EXPECT_FALSE(MirrorEngine(verify).plan(source, {a, b}).nothingToCopy());
        test::writeFile(source / "day/A.MOV", test::randomBytes(2 * MiB4 + 5));
        for (const auto& target : {a, b}) stdfs::remove_all(target / "day");
    }
}

TEST_F(MirrorEngineTest, AnEmptyNameReservationACrashLeftIsNoCopy) {
    {
        // A publish on a drive without no-replace renames or hard links died after reserving the
        // name: an empty file under it, and its marker beside it.
        io::Faults::failNth(io::Op::renameNoReplace, 1, EINVAL, 1'000'000);
        io::Faults::failNth(io::Op::link, 1, EPERM, 1'000'000);
        io::Faults::onNth(io::Op::rename, 1, [] { throw std::runtime_error("crash"); });
        EXPECT_THROW(VerifiedCopy::copyAndVerify(source / "top.heic", a / "top.heic"), std::runtime_error);
        io::Faults::reset();
        ASSERT_EQ(test::readFile(a / "top.heic"), "");
    }
    test::writeFile(b / "top.heic", ""); // a user's own empty file
    const auto result = MirrorEngine(true).run(source, {a, b});
    EXPECT_EQ(result.conflicts, std::vector<std::string>{"top.heic on BackupB"});
    EXPECT_EQ(test::listFilesRecursive(a), kMirrored);
    EXPECT_EQ(test::readFile(a / "top.heic"), "seven77");
    EXPECT_EQ(test::readFile(b / "top.heic"), "");
    EXPECT_TRUE(test::hiddenEntriesBelow(a).empty());
}

TEST_F(MirrorEngineTest, AReservationACrashLeftOnAFuseLibraryIsNeverBackedUpAsAPhoto) {
    const stdfs::path drive = dir.path() / "FatLibrary";
    stdfs::create_directories(drive);
    const int code = test::runInPrivateMountNamespace([&] {
        const test::FuseDrive library(drive, test::FuseDrive::Driver::exfat);
        if (!library.mounted()) return test::kMountUnavailable;
        test::writeFile(drive / "2024/B.JPG", "bravo");
        test::writeFile(drive / "2024/Empty.JPG", ""); // a user's own empty photo is one
        // An import died while it published A.JPG there; a backup runs before the next import.
        test::leaveCrashedReservation(drive / "2024/A.JPG");
        const auto plan = MirrorEngine(true).plan(drive, {a});
        if (plan.sourceFileCount != 2 || plan.targets[0].filesToCopy != 2) return 11;
        auto result = MirrorEngine(true).run(drive, {a});
        if (result.copied != 2 || !result.failures.empty() || stdfs::exists(a / "2024/A.JPG")) return 12;
        // The next import clears the folder it copies into and publishes A.JPG; the next backup
        // copies it.
        test::writeFile(dir.path() / "A.JPG", "alpha");
        VerifiedCopy::removeStaleTemporaries(drive / "2024");
        VerifiedCopy::copyAndVerify(dir.path() / "A.JPG", drive / "2024/A.JPG");
        result = MirrorEngine(true).run(drive, {a});
        if (result.copied != 1 || !result.conflicts.empty() || !result.failures.empty()) return 13;
        if (test::readFile(a / "2024/A.JPG") != "alpha" || test::readFile(a / "2024/Empty.JPG") != "") return 14;
        if (!test::hiddenEntriesBelow(a).empty() || !test::hiddenEntriesBelow(drive).empty()) return 15;
        return 0;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
    EXPECT_EQ(code, 0);
}

// An exFAT drive keeps times in two-second steps and its FUSE driver numbers files anew at each
// mount. The digests of what the run wrote and read decide, so a complete backup reads fully
// protected in any zone, also once the drive was replugged and another backup wrote into the same
// folder.
TEST_F(MirrorEngineTest, ACompleteBackupToAFuseDriveReadsFullyProtected) {
  for (const char* zone : {"Asia/Kolkata", "America/New_York"}) {
    SCOPED_TRACE(zone);
    const stdfs::path drive = dir.path() / "FatBackup";
    stdfs::create_directories(drive);
    const int code = test::runInPrivateMountNamespace([&] {
        // The child has one thread: its zone may change.
        ::setenv("TZ", zone, 1);
        dates::refreshZone();
        test::FuseDrive backup(drive, test::FuseDrive::Driver::exfat);
        if (!backup.mounted()) return test::kMountUnavailable;
        stdfs::remove_all(source / "Old.photoslibrary"); // indexed, never backed up
        stdfs::remove(source / "2024/06/01/IMG_0002.JPG");
        for (const auto& rel : kMirrored) fs::setModificationTime(source / rel, dates::fromUnixSeconds(1'717'236'003));
        ImportDatabase db(ImportDatabase::inMemory);
        // Backs up, stores the digests and indexes both sides; then 20 + n: n files at risk, or 30
        // + n: n of the stick's files without a digest.
        auto backUp = [&](std::int64_t copies, std::int64_t files) {
            const auto result = MirrorEngine(true).run(source, {drive});
            if (result.copied != copies || !result.failures.empty()) return 11;
            for (const auto& [root, digests] : result.digests) db.recordDigests(root, digests);
            // The FUSE driver leaves a folder's time as it was when a file is added: the stick is
            // listed whole, each row keeping its digest only as the file it was taken from.
            db.replaceDirectoryMTimes(drive.string(), {});
            if (!test::indexLibrary(db, source) || !test::indexLibrary(db, drive)) return 12;
            const auto stick = db.protectionFiles(drive.string());
            const auto summary = ProtectionSummary::of({{"library", db.protectionFiles(source.string()), 1}, {"stick", stick, 2}});
            if (!summary || summary->totalFiles != 2 * files) return 13;
            if (summary->atRiskFiles > 0) return 20 + static_cast<int>(std::min<std::int64_t>(summary->atRiskFiles, 9));
            const auto bare = std::count_if(stick.begin(), stick.end(), [](const auto& f) { return !f.digest; });
            return bare == 0 ? 0 : 30 + static_cast<int>(std::min<std::int64_t>(bare, 9));
        };
        if (const int failed = backUp(5, 5)) return failed;
        if (!backup.replug()) return 14;
        test::writeFile(source / "2024/06/01/IMG_0002.JPG", "two");
        fs::setModificationTime(source / "2024/06/01/IMG_0002.JPG", dates::fromUnixSeconds(1'717'236'005));
        if (const int failed = backUp(1, 6)) return 40 + failed;
        return 0;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
    EXPECT_EQ(code, 0) << "(40 after the replug +) 20 + n: n files at risk; 30 + n: n copies without a digest";
  }
}

// On a FAT drive a file is told by its path, size and time alone. A copy that takes the place of
// a deleted other photo of the same path, size and time: the plan after the run knows it by the
// digest the run wrote (one row per path, holding what the run saw last), never as another file
// standing at the path; and a plan that found a file otherwise than its row says tells the index,
// which then no longer vouches for its old digest.
TEST_F(MirrorEngineTest, ThePlanAfterARunKnowsACopyThatReplacedAnotherFileOfItsSizeAndTime) {
    const stdfs::path drive = dir.path() / "FatBackup";
    stdfs::create_directories(drive);
    const int code = test::runInPrivateMountNamespace([&] {
        test::FuseDrive backup(drive, test::FuseDrive::Driver::exfat);
        if (!backup.mounted()) return test::kMountUnavailable;
        stdfs::remove_all(source / "Old.photoslibrary");
        const Date taken = dates::fromUnixSeconds(1'717'236'004); // even: a FAT drive holds it
        for (const auto& rel : kMirrored) fs::setModificationTime(source / rel, taken);
        ImportDatabase db(ImportDatabase::inMemory);
        MirrorEngine engine(true);
        engine.setKnownDigests([&](const stdfs::path& root) { return db.knownDigests(root.string()); });
        // The drive holds another photo at top.heic's path, of its size and time, indexed with
        // its digest.
        test::writeFile(drive / "top.heic", "SEVEN77");
        fs::setModificationTime(drive / "top.heic", taken);
        if (!test::indexLibrary(db, source) || !test::indexLibrary(db, drive)) return 11;
        const std::string other = Hashing::sha256(drive / "top.heic");
        db.recordDigests(drive.string(), {*Hashing::digestRecord(drive, "top.heic", other)});
        // The source's photo was never read: by its name, size and time it is the one there, as
        // Home counts it too (the run still reads both before it skips one).
        auto plan = engine.plan(source, {drive});
        if (plan.targets[0].filesToCopy != 4 || plan.targets[0].filesToCheck != 0) return 12;

        // The other photo deleted, no walk since: the run copies top.heic to its path.
        stdfs::remove(drive / "top.heic");
        const auto result = engine.run(source, {drive});
        if (result.copied != 5 || !result.conflicts.empty() || !result.failures.empty()) return 13;
        for (const auto& [root, digests] : result.digests) db.recordDigests(root, digests);
        plan = engine.plan(source, {drive});
        if (!plan.targets[0].conflicts.empty()) return 14;
        if (!plan.nothingToCopy() || plan.targets[0].filesToCheck != 0) return 15;
        for (const auto& f : db.protectionFiles(drive.string()))
            if (f.name == "top.heic" && f.digest != Hashing::sha256(source / "top.heic")) return 16;
        return 0;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
    EXPECT_EQ(code, 0) << "14: the copy called another file; 16: Home's row keeps the deleted file's digest";
}

// A plan notes for each index the files it found otherwise than their rows say (a file edited in
// place, one that grew), and nothing for files found as their rows say.
TEST_F(MirrorEngineTest, APlanNotesForTheIndexesWhatItFoundOtherwiseThanTheirRowsSay) {
    ImportDatabase db(ImportDatabase::inMemory);
    MirrorEngine engine(true);
    engine.setKnownDigests([&](const stdfs::path& root) { return db.knownDigests(root.string()); });
    stdfs::remove_all(source / "Old.photoslibrary");
    const auto first = engine.run(source, {a});
    ASSERT_EQ(first.copied, 5);
    for (const auto& [root, digests] : first.digests) db.recordDigests(root, digests);
    ASSERT_TRUE(test::indexLibrary(db, source));
    ASSERT_TRUE(test::indexLibrary(db, a));
    auto plan = engine.plan(source, {a});
    EXPECT_TRUE(plan.seen.empty());
    EXPECT_TRUE(plan.nothingToCopy());

    const auto time = fs::stat(a / "top.heic")->modificationTime;
    test::writeFile(a / "top.heic", "SEVEN77"); // the same size, its time put back
    fs::setModificationTime(a / "top.heic", *time);
    test::writeFile(source / "2024/06/01/IMG_0001.JPG", "one grown");
    plan = engine.plan(source, {a});
    ASSERT_EQ(plan.seen.size(), 2u);
    ASSERT_EQ(plan.seen[a.string()].size(), 1u);
    EXPECT_EQ(plan.seen[a.string()][0].relPath, "top.heic");
    EXPECT_TRUE(plan.seen[a.string()][0].sha256.empty());
    ASSERT_EQ(plan.seen[source.string()].size(), 1u);
    EXPECT_EQ(plan.seen[source.string()][0].relPath, "2024/06/01/IMG_0001.JPG");
    EXPECT_EQ(plan.seen[source.string()][0].size, 9);
    EXPECT_EQ(plan.targets[0].filesToCheck, 1);
    EXPECT_EQ(plan.targets[0].conflicts, std::vector<std::string>{"2024/06/01/IMG_0001.JPG"});

    // The run notes the same, then what it read: the index names the edited copy's content.
    const auto result = engine.run(source, {a});
    EXPECT_EQ(result.conflicts.size(), 2u);
    for (const auto& [root, digests] : result.digests) db.recordDigests(root, digests);
    for (const auto& f : db.protectionFiles(a.string()))
        if (f.name == "top.heic") EXPECT_EQ(f.digest, Hashing::sha256(a / "top.heic"));
    for (const auto& f : db.protectionFiles(source.string()))
        if (f.name == "IMG_0001.JPG") EXPECT_EQ(f.size, 9);
    EXPECT_TRUE(engine.plan(source, {a}).seen.empty()) << "the rows now say what is there";
}

// On a drive that publishes over reservations (a FUSE driver) a copy counts, and its digest is recorded, only once it reads back by its
// name as it was verified after the run's last write into its folder; one that differs fails by
// name and is never counted. Copies go one at a time and leave none of the run's hidden files.
TEST_F(MirrorEngineTest, ACopyOnAFuseDriveCountsOnlyOnceItReadsBackByItsNameAfterItsFolderIsDone) {
    const stdfs::path drive = dir.path() / "FatBackup";
    stdfs::create_directories(drive);
    for (int k = 0; k < 300; ++k)
        test::writeFile(source / ("2024/07/" + std::to_string(k % 10 + 10)) / ("IMG_" + std::to_string(k) + ".JPG"),
                        test::randomBytes(3000 + 7 * static_cast<std::size_t>(k), k + 1));
    const int code = test::runInPrivateMountNamespace([&] {
        test::FuseDrive backup(drive, test::FuseDrive::Driver::exfat);
        if (!backup.mounted()) return test::kMountUnavailable;
        // Just before the run publishes the folder's second copy, the first one's opening bytes are
        // overwritten on the drive, as the driver does with folder entries.
        const stdfs::path damaged = drive / "2024/06/01/IMG_0001.JPG";
        io::Faults::onNth(io::Op::rename, 2, [&] {
            const fs::UniqueFd fd(::open(damaged.c_str(), O_WRONLY | O_CLOEXEC));
            if (!fd || ::pwrite(fd.get(), "\xe5.", 2, 0) != 2) std::abort();
        });
        const auto result = MirrorEngine(true).run(source, {drive});
        io::Faults::reset();
        // The driver itself damages a few copies this way: each that differs is failed by name. On a
        // busy machine the driver can also fail a file outright; that file is named too.
        const std::string changed = ": The copy changed after it was written: ";
        std::set<std::string> failed;
        bool damagedNamed = false;
        for (const auto& failure : result.failures) {
            const auto at = failure.find(": ");
            if (at == std::string::npos || !stdfs::is_regular_file(source / failure.substr(0, at))) return 11;
            const std::string rel = failure.substr(0, at);
            if (failure.compare(at, changed.size(), changed) == 0) {
                if (failure.substr(at + changed.size()) != (drive / rel).string()) return 11;
                if (rel == "2024/06/01/IMG_0001.JPG") damagedNamed = true;
            } else {
                std::fprintf(stderr, "failed otherwise: %s\n", failure.c_str());
            }
            failed.insert(rel);
        }
        if (!damagedNamed) return 12;
        // One target: each copy counted is a file counted, but for the sidecar clip.xmp.
        if (result.copied + static_cast<std::int64_t>(failed.size()) != 305 ||
            result.filesCopied != result.copied - (failed.contains("2024/06/02/clip.xmp") ? 0 : 1))
            return 13;
        // Recorded for the index only as confirmed.
        const auto digests = result.digests.find(drive.string());
        if (digests == result.digests.end() || static_cast<std::int64_t>(digests->second.size()) != result.copied) return 14;
        for (const auto& d : digests->second)
            if (failed.contains(d.relPath)) return 15;
        // None of the run's hidden files stays (a folder the driver damaged may show a broken
        // entry of its own).
        for (const auto& hidden : test::hiddenEntriesBelow(drive)) {
            const std::string name = stdfs::path(hidden).filename().string();
            if (VerifiedCopy::isTemporaryName(name) || fs::isReservationMarkerName(name)) return 16;
        }
        // Every copy counted holds its source's bytes, also once the drive was replugged; every
        // other one was failed.
        if (!backup.replug()) return 17;
        for (const auto& d : digests->second)
            if (test::readFile(drive / d.relPath) != test::readFile(source / d.relPath)) return 18;
        for (const auto& rel : test::listFilesRecursive(drive))
            if (!fs::isHiddenName(stdfs::path(rel).filename().string()) &&
                test::readFile(drive / rel) != test::readFile(source / rel) && !failed.contains(rel))
                return 19;
        return 0;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
    EXPECT_EQ(code, 0);
}

TEST_F(MirrorEngineTest, APlanLeavesAReservationACrashLeftOnATargetToTheRun) {
    test::leaveCrashedReservation(a / "top.heic");
    const auto before = test::listNames(a);
    const auto plan = MirrorEngine(true).plan(source, {a});
    EXPECT_EQ(plan.targets[0].filesToCopy, 5) << "a reservation is no copy";
    EXPECT_EQ(test::listNames(a), before) << "a plan writes nothing";

    const auto result = MirrorEngine(true).run(source, {a});
    EXPECT_EQ(result.copied, 5);
    EXPECT_EQ(test::readFile(a / "top.heic"), "seven77");
    EXPECT_TRUE(test::hiddenEntriesBelow(a).empty());
}

// A drive that publishes over reservations and writes into a copy of a folder once the run writes
// there again. The copy it changed, and a file found already there that it changed the same way,
// are named, never counted nor given a digest, and kept in the index as the application's own:
// the next plan counts them as lacking (no conflict), the next run replaces them, and a user's file
// put at such a path stays a conflict.
TEST_F(MirrorEngineTest, CopiesTheDriveChangedAreReplacedByTheNextRunUnlessAUsersFileTookTheirPlace) {
    const stdfs::path lib = dir.path() / "Lib", fat = dir.path() / "Stick";
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG", "D.JPG"})
        test::writeFile(lib / "day" / name, test::randomBytes(3000, static_cast<unsigned>(name[0])));
    stdfs::create_directories(fat / "day");
    stdfs::copy_file(lib / "day/B.JPG", fat / "day/B.JPG"); // an earlier run's copy
    ImportDatabase db(ImportDatabase::inMemory);
    const auto publishOverReservations = [] {
        io::Faults::failNth(io::Op::renameNoReplace, 1, EINVAL, 1'000'000);
        io::Faults::failNth(io::Op::link, 1, EPERM, 1'000'000);
    };
    const auto keep = [&](const MirrorEngine::Result& r) {
        for (const auto& [root, paths] : r.failedCopiesGone) db.clearFailedCopies(root, paths);
        for (const auto& [root, copies] : r.failedCopies) db.recordFailedCopies(root, copies);
        for (const auto& [root, digests] : r.digests) db.recordDigests(root, digests);
    };
    const auto engine = [&] {
        MirrorEngine e(true);
        e.setKnownDigests([&](const stdfs::path& root) { return db.knownDigests(root.string()); });
        e.setFailedCopies([&](const stdfs::path& root) { return db.failedCopies(root.string()); });
        return e;
    };
    // As the run publishes `name` into the folder, the drive writes into the copies of A and B
    // there (once A's own publish, on another copy's thread, has come).
    std::atomic<bool> damaged = false;
    const auto damageAsPublished = [&](std::string name) {
        damaged = false;
        io::Faults::onEach(io::Op::rename, [&, name] {
            if (stdfs::path(io::Faults::target()).filename() != name || damaged.exchange(true)) return;
            const auto until = std::chrono::steady_clock::now() + 60s;
            std::error_code ec; // A's reservation is empty until A is renamed over it
            while (stdfs::file_size(fat / "day/A.JPG", ec) != 3000 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            for (const char* copy : {"day/A.JPG", "day/B.JPG"}) {
                const fs::UniqueFd fd(::open((fat / copy).c_str(), O_WRONLY | O_CLOEXEC));
                if (!fd || ::pwrite(fd.get(), "\xe5.", 2, 0) != 2) std::abort();
            }
        });
    };

    // A is published, B found there; as C is published the drive changes both.
    publishOverReservations();
    damageAsPublished("C.JPG");
    auto result = engine().run(lib, {fat});
    io::Faults::reset();
    EXPECT_EQ(result.copied, 2); // C and D
    EXPECT_EQ(result.skipped, 0);
    std::sort(result.failures.begin(), result.failures.end());
    EXPECT_EQ(result.failures, (std::vector<std::string>{
                                   "day/A.JPG: The copy changed after it was written: " + (fat / "day/A.JPG").string(),
                                   "day/B.JPG: The copy changed after it was written: " + (fat / "day/B.JPG").string()}));
    EXPECT_EQ(result.targetFailures[0].changedAfterWritten, 2);
    ASSERT_EQ(result.failedCopies[fat.string()].size(), 2u);
    for (const auto& d : result.digests[fat.string()]) EXPECT_TRUE(d.relPath == "day/C.JPG" || d.relPath == "day/D.JPG");
    keep(result);
    const auto kept = db.failedCopies(fat.string());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].relPath, "day/A.JPG");
    EXPECT_EQ(kept[0].readSha256, Hashing::sha256(fat / "day/A.JPG"));
    EXPECT_EQ(kept[0].size, 3000);
    EXPECT_TRUE(test::hiddenEntriesBelow(fat).empty());

    // The next plan: both lacking, nothing to check, no conflict; the run replaces both.
    auto plan = engine().plan(lib, {fat});
    EXPECT_EQ(plan.targets[0].filesToCopy, 2);
    EXPECT_EQ(plan.targets[0].filesToCheck, 0);
    EXPECT_TRUE(plan.targets[0].conflicts.empty());
    publishOverReservations();
    result = engine().run(lib, {fat});
    io::Faults::reset();
    EXPECT_EQ(result.copied, 2);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(result.conflicts.empty());
    keep(result);
    EXPECT_TRUE(db.failedCopies(fat.string()).empty());
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG", "D.JPG"})
        EXPECT_EQ(test::readFile(fat / "day" / name), test::readFile(lib / "day" / name)) << name;
    plan = engine().plan(lib, {fat});
    EXPECT_EQ(plan.targets[0].filesToCopy, 0);
    EXPECT_TRUE(plan.targets[0].conflicts.empty());

    // Damaged again, found there as new files are written beside them; then the user puts a file
    // of the same size in B's place before the next run.
    db.recordFailedCopies(fat.string(), {{"day/A.JPG", 3000, 0, 0, "", 0}}); // an old record, no longer A
    publishOverReservations();
    test::writeFile(lib / "day/0.JPG", "zero");
    test::writeFile(lib / "day/Z.JPG", "zed");
    damageAsPublished("Z.JPG");
    result = engine().run(lib, {fat});
    io::Faults::reset();
    ASSERT_EQ(result.failedCopies[fat.string()].size(), 2u);
    keep(result);
    const std::string users = test::randomBytes(3000, 99);
    test::writeFile(fat / "day/B.JPG", users);
    fs::setModificationTime(fat / "day/B.JPG", dates::fromUnixSeconds(1'500'000'000));
    plan = engine().plan(lib, {fat});
    EXPECT_EQ(plan.targets[0].filesToCopy, 1);
    result = engine().run(lib, {fat});
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(result.conflicts, std::vector<std::string>{"day/B.JPG on Stick"});
    EXPECT_EQ(test::readFile(fat / "day/A.JPG"), test::readFile(lib / "day/A.JPG"));
    EXPECT_EQ(test::readFile(fat / "day/B.JPG"), users);
    keep(result);
    EXPECT_TRUE(db.failedCopies(fat.string()).empty()) << "the user's file is no copy of ours";
}

// A run keeps none of the markers of its reservations once a folder is read back, and clears those
// an earlier run left; a marker whose entry the drive broke (its name cut short, or its record) is
// left alone, and its folder is named.
TEST_F(MirrorEngineTest, ARunLeavesNoIntactMarkerAndNamesTheFolderOfABrokenOne) {
    const stdfs::path lib = dir.path() / "Lib", fat = dir.path() / "Stick";
    test::writeFile(lib / "day/A.JPG", "alpha");
    test::writeFile(lib / "day/B.JPG", "bravo");
    test::writeFile(lib / "other/C.JPG", "charlie");
    stdfs::create_directories(fat / "day");
    test::leaveCrashedReservation(fat / "day/B.JPG");
    const std::string cutName = fs::reservationMarkerName("X.JPG").substr(0, 14);
    const std::string cutRecord = fs::reservationMarkerName("Y.JPG");
    test::writeFile(fat / "day" / cutName, "X.JPG\nmoved 1 2 3\n");
    test::writeFile(fat / "day" / cutRecord, "Y.JPG\nmoved 1");
    io::Faults::failNth(io::Op::renameNoReplace, 1, EINVAL, 1'000'000);
    io::Faults::failNth(io::Op::link, 1, EPERM, 1'000'000);
    const auto result = MirrorEngine(true).run(lib, {fat});
    io::Faults::reset();
    EXPECT_EQ(result.copied, 3);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.targetFailures[0].damagedFolders, std::vector<std::string>{"day/"});
    EXPECT_EQ(test::readFile(fat / "day/B.JPG"), "bravo");
    auto hidden = test::hiddenEntriesBelow(fat);
    std::sort(hidden.begin(), hidden.end());
    std::vector<std::string> broken = {(fat / "day" / cutName).string(), (fat / "day" / cutRecord).string()};
    std::sort(broken.begin(), broken.end());
    EXPECT_EQ(hidden, broken);
    const std::string advice = MirrorReport::damagedDriveLine(0, "Stick", {"day/"});
    EXPECT_NE(advice.find("day/, so the drive may be damaged"), std::string::npos);
    // A repair may drop what it finds broken: the check it suggests is read-only, after a copy.
    EXPECT_NE(advice.find("copy its files off before any repair"), std::string::npos) << advice;
    EXPECT_NE(advice.find("fsck.fat -n"), std::string::npos) << advice;
}

// A run killed after it published copies into a folder of a drive that publishes over
// reservations, before it read them back, leaves them recorded as its own (before the first was
// published), while the drive changed one of them. The next plan counts them as to check, never
// lacking nor a conflict; the next run counts those holding their source's content, replaces the
// changed one, and leaves a user's file that took one's place as a conflict, its record gone.
TEST_F(MirrorEngineTest, CopiesAKilledRunNeverReadBackAreCountedOrReplacedByTheNextRun) {
    const stdfs::path lib = dir.path() / "Lib", fat = dir.path() / "Stick";
    const std::vector<std::string> names = {"A.JPG", "B.JPG", "C.JPG", "D.JPG", "E.JPG"};
    for (const auto& name : names) test::writeFile(lib / "day" / name, test::randomBytes(3000, static_cast<unsigned>(name[0])));
    stdfs::create_directories(fat);
    ImportDatabase db(ImportDatabase::inMemory);
    const auto engine = [&] {
        MirrorEngine e(true);
        e.setKnownDigests([&](const stdfs::path& root) { return db.knownDigests(root.string()); });
        e.setFailedCopies([&](const stdfs::path& root) { return db.failedCopies(root.string()); });
        e.setPendingCopyRecord([&](const stdfs::path& root, std::vector<FailedCopy> copies) {
            db.recordFailedCopies(root.string(), copies);
        });
        return e;
    };
    const auto asAFatStick = [&] {
        io::Faults::showAsFuse(fat.string());
        io::Faults::failNth(io::Op::renameNoReplace, 1, EINVAL, 1'000'000);
        io::Faults::failNth(io::Op::link, 1, EPERM, 1'000'000);
    };

    // As D is published the drive writes into A's copy, and the run is killed: nothing it would
    // tell the index at its end gets there.
    asAFatStick();
    std::stop_source kill;
    io::Faults::onEach(io::Op::rename, [&] {
        if (stdfs::path(io::Faults::target()).filename() != "D.JPG" || kill.stop_requested()) return;
        const fs::UniqueFd fd(::open((fat / "day/A.JPG").c_str(), O_WRONLY | O_CLOEXEC));
        struct stat before {}; // the driver writes below the file's times
        if (!fd || ::fstat(fd.get(), &before) != 0 || ::pwrite(fd.get(), "\xe5.", 2, 0) != 2) std::abort();
        const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        if (::futimens(fd.get(), times) != 0) std::abort();
        kill.request_stop();
    });
    auto result = engine().run(lib, {fat}, nullptr, {}, kill.get_token());
    io::Faults::reset();
    ASSERT_TRUE(kill.stop_requested());
    EXPECT_EQ(result.copied, 0) << "none was read back";
    std::vector<std::string> recorded;
    for (const auto& copy : db.failedCopies(fat.string())) {
        EXPECT_TRUE(copy.pending) << copy.relPath;
        recorded.push_back(copy.relPath);
    }
    EXPECT_EQ(recorded, (std::vector<std::string>{"day/A.JPG", "day/B.JPG", "day/C.JPG", "day/D.JPG", "day/E.JPG"}));
    ASSERT_NE(test::readFile(fat / "day/A.JPG"), test::readFile(lib / "day/A.JPG"));
    const std::string users = test::randomBytes(3000, 99);
    test::writeFile(fat / "day/C.JPG", users);
    fs::setModificationTime(fat / "day/C.JPG", dates::fromUnixSeconds(1'500'000'000));

    asAFatStick();
    auto plan = engine().plan(lib, {fat});
    io::Faults::reset();
    EXPECT_EQ(plan.targets[0].filesToCopy, 1); // E
    EXPECT_EQ(plan.targets[0].filesToCheck + static_cast<std::int64_t>(plan.targets[0].conflicts.size()), 4);
    for (const auto& conflict : plan.targets[0].conflicts) EXPECT_EQ(conflict, "day/C.JPG");

    asAFatStick();
    result = engine().run(lib, {fat});
    io::Faults::reset();
    EXPECT_EQ(result.copied, 2);  // A replaced, E
    EXPECT_EQ(result.skipped, 2); // B and D, read back
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.conflicts, std::vector<std::string>{"day/C.JPG on Stick"});
    for (const auto& [root, paths] : result.failedCopiesGone) db.clearFailedCopies(root, paths);
    for (const auto& [root, copies] : result.failedCopies) db.recordFailedCopies(root, copies);
    for (const auto& [root, digests] : result.digests) db.recordDigests(root, digests);
    EXPECT_TRUE(db.failedCopies(fat.string()).empty());
    for (const auto& name : names)
        EXPECT_TRUE(test::readFile(fat / "day" / name) == (name == "C.JPG" ? users : test::readFile(lib / "day" / name))) << name;
    EXPECT_TRUE(test::hiddenEntriesBelow(fat).empty());
    plan = engine().plan(lib, {fat});
    EXPECT_EQ(plan.targets[0].filesToCopy, 0);
    EXPECT_EQ(plan.targets[0].filesToCheck, 0);
    EXPECT_EQ(plan.targets[0].conflicts, std::vector<std::string>{"day/C.JPG"});
}

// A backup onto a drive that publishes over reservations, killed right after the index took the
// read-back of its first folder: those copies lost their pending records in that very write, and
// the copies never read back keep theirs. Home's count, the next plan and the import review then
// say the same of every file: the first folder's are safe, the others' are to check.
TEST_F(MirrorEngineTest, AKilledBackupLeavesHomeThePlanAndTheReviewOfOneMindAboutItsCopies) {
    const stdfs::path lib = dir.path() / "Lib", fat = dir.path() / "Stick";
    const std::vector<std::string> names = {"2024/06/01/A.JPG", "2024/06/01/B.JPG", "2024/06/02/C.JPG",
                                            "2024/06/02/D.JPG"};
    for (const auto& name : names) test::writeFile(lib / name, test::randomBytes(3000, static_cast<unsigned>(name.size() + name[11])));
    stdfs::create_directories(fat);
    ImportDatabase db(ImportDatabase::inMemory);
    ASSERT_TRUE(test::indexLibrary(db, lib));
    const auto engine = [&] {
        MirrorEngine e(true);
        e.setKnownDigests([&](const stdfs::path& root) { return db.knownDigests(root.string()); });
        e.setFailedCopies([&](const stdfs::path& root) { return db.failedCopies(root.string()); });
        e.setPendingCopyRecord([&](const stdfs::path& root, std::vector<FailedCopy> copies) {
            db.recordFailedCopies(root.string(), copies);
        });
        return e;
    };
    const auto asAFatStick = [&] {
        io::Faults::showAsFuse(fat.string());
        io::Faults::failNth(io::Op::renameNoReplace, 1, EINVAL, 1'000'000);
        io::Faults::failNth(io::Op::link, 1, EPERM, 1'000'000);
    };

    // Each file's digests are stored as they come; the process dies once B's read-back is stored,
    // and nothing after that reaches the index.
    std::stop_source kill;
    MirrorEngine run = engine();
    run.setRecordHandler(
        [&](const std::string& root, std::vector<FileDigest> digests, std::vector<std::string> settled) {
            if (kill.stop_requested()) return;
            db.recordDigests(root, digests, {}, settled);
            for (const auto& d : digests)
                if (root == fat.string() && d.relPath == names[1]) kill.request_stop();
        },
        1);
    asAFatStick();
    (void)run.run(lib, {fat}, nullptr, {}, kill.get_token());
    io::Faults::reset();
    ASSERT_TRUE(kill.stop_requested());
    ASSERT_TRUE(test::indexLibrary(db, lib));
    ASSERT_TRUE(test::indexLibrary(db, fat));

    // The review takes the paths it names as to check.
    std::set<std::string> toCheck;
    for (const auto& path : db.droppedDigestPaths(fat.string())) toCheck.insert(path);
    EXPECT_FALSE(toCheck.contains(names[0]) || toCheck.contains(names[1])) << "read back and recorded";
    // Home: each of the library's files is protected when the stick holds its copy.
    std::int64_t onStick = 0; // copies the stick holds of the files not read back
    for (std::size_t k = 2; k < names.size(); ++k) {
        if (stdfs::exists(fat / names[k])) {
            ++onStick;
            EXPECT_TRUE(toCheck.contains(names[k])) << names[k] << " was never read back";
        }
    }
    const auto home = ProtectionSummary::of({{"library", db.protectionFiles(lib.string()), 1},
                                             {"stick", db.protectionFiles(fat.string()), 1}});
    ASSERT_TRUE(home);
    EXPECT_EQ(home->totalFiles, 4 + 2 + onStick);
    EXPECT_EQ(home->atRiskFiles, 2 + onStick) << "C and D, on both drives, and nothing else";
    asAFatStick();
    const auto plan = engine().plan(lib, {fat});
    io::Faults::reset();
    EXPECT_EQ(plan.targets[0].filesToCopy + plan.targets[0].filesToCheck, 2) << "C and D";
    EXPECT_EQ(plan.targets[0].filesToCopy, 2 - onStick);
    EXPECT_TRUE(plan.targets[0].conflicts.empty());
}

// A drive that publishes normally gets no record of copies to come.
TEST_F(MirrorEngineTest, ARunRecordsNoPendingCopyWhereTheDrivePublishesNormally) {
    std::vector<std::string> recorded;
    MirrorEngine engine(true);
    engine.setPendingCopyRecord([&](const stdfs::path&, std::vector<FailedCopy> copies) {
        for (const auto& copy : copies) recorded.push_back(copy.relPath);
    });
    EXPECT_EQ(engine.run(source, {a}).copied, 5);
    EXPECT_TRUE(recorded.empty());
}

// A later run clears the intact markers earlier runs left in the folders it visits, also where it
// writes nothing, and names such a folder holding a broken one, which it leaves alone.
TEST_F(MirrorEngineTest, ARunNamesTheFolderOfABrokenMarkerItWritesNothingInto) {
    const stdfs::path lib = dir.path() / "Lib", fat = dir.path() / "Stick";
    test::writeFile(lib / "day/A.JPG", "alpha");
    test::writeFile(lib / "other/B.JPG", "bravo");
    test::writeFile(fat / "day/A.JPG", "alpha");
    test::leaveCrashedReservation(fat / "day/X.JPG");
    const std::string cutName = fs::reservationMarkerName("Y.JPG").substr(0, 13);
    test::writeFile(fat / "day" / cutName, "Y.JPG\nmoved 1 2 3\n");
    for (const bool fuse : {false, true}) {
        SCOPED_TRACE(fuse ? "shown as FUSE" : "a plain drive");
        if (fuse) {
            stdfs::remove_all(fat / "other");
            test::leaveCrashedReservation(fat / "day/X.JPG");
            io::Faults::showAsFuse(fat.string());
        }
        const auto result = MirrorEngine(true).run(lib, {fat});
        io::Faults::reset();
        EXPECT_EQ(result.copied, 1);
        EXPECT_EQ(result.skipped, 1);
        EXPECT_EQ(result.targetFailures[0].damagedFolders, std::vector<std::string>{"day/"});
        EXPECT_EQ(test::hiddenEntriesBelow(fat), std::vector<std::string>{(fat / "day" / cutName).string()});
        EXPECT_FALSE(stdfs::exists(fat / "day/X.JPG")) << "the reservation goes with its marker";
    }
}

// A backup of a few hundred small files onto a FUSE stick, killed partway (its copies recorded as
// its own in the index on disk) and run again, then once more after a replug. Whatever the drive
// damages, after each complete run and a replug every copy the run counted holds its source's
// bytes, no conflict stands (every file on the stick is a copy a run wrote), every other file that
// differs was named by the run (and by the next one again, unless that one replaced it), no intact
// marker stays, and every entry of the run's own hidden files left lies in a folder the run named
// as damaged.
TEST_F(MirrorEngineTest, AKilledBackupToAFuseStickEndsWithEveryCountedCopyItsSource) {
    const stdfs::path drive = dir.path() / "FatStick";
    stdfs::create_directories(drive);
    stdfs::remove_all(source);
    constexpr int kFiles = 240;
    for (int k = 0; k < kFiles; ++k)
        test::writeFile(source / ("2024/08/0" + std::to_string(k % 3 + 1)) / ("IMG_" + std::to_string(1000 + k) + ".JPG"),
                        test::randomBytes(2000 + 13 * static_cast<std::size_t>(k), 500 + k));
    const int code = test::runInPrivateMountNamespace([&] {
        test::FuseDrive stick(drive, test::FuseDrive::Driver::exfat);
        if (!stick.mounted()) return test::kMountUnavailable;

        const stdfs::path index = dir.path() / "backup.db";
        const auto engineOf = [](ImportDatabase& db) {
            MirrorEngine e(true);
            e.setKnownDigests([&db](const stdfs::path& root) { return db.knownDigests(root.string()); });
            e.setFailedCopies([&db](const stdfs::path& root) { return db.failedCopies(root.string()); });
            e.setPendingCopyRecord([&db](const stdfs::path& root, std::vector<FailedCopy> copies) {
                db.recordFailedCopies(root.string(), copies);
            });
            return e;
        };
        // The first run is killed as it reaches the middle file, copies under way on other threads.
        const pid_t killed = ::fork();
        if (killed < 0) return 10;
        if (killed == 0) {
            ImportDatabase db(index);
            (void)engineOf(db).run(source, {drive}, nullptr, [](const MirrorEngine::Progress& p) {
                if (p.index == kFiles / 2) ::raise(SIGKILL);
            });
            ::_exit(0);
        }
        int status = 0;
        if (::waitpid(killed, &status, 0) != killed || !WIFSIGNALED(status)) return 11;

        ImportDatabase db(index);
        const auto engine = [&] { return engineOf(db); };
        // Runs, keeps what the run tells the index, replugs the stick and checks it. `named` holds
        // the files the previous run named; it then holds those this one named.
        std::set<std::string> named;
        const auto runAndCheck = [&](const char* label) {
            const auto result = engine().run(source, {drive});
            for (const auto& [root, paths] : result.failedCopiesGone) db.clearFailedCopies(root, paths);
            for (const auto& [root, copies] : result.failedCopies) db.recordFailedCopies(root, copies);
            for (const auto& [root, digests] : result.digests) db.recordDigests(root, digests);
            std::set<std::string> nowNamed;
            for (const auto& failure : result.failures) {
                std::fprintf(stderr, "[%s] failed: %s\n", label, failure.c_str());
                nowNamed.insert(failure.substr(0, failure.find(": ")));
            }
            for (const auto& conflict : result.conflicts) {
                std::fprintf(stderr, "[%s] conflict: %s\n", label, conflict.c_str());
                nowNamed.insert(conflict.substr(0, conflict.rfind(" on ")));
            }
            const auto& damagedFolders = result.targetFailures.at(0).damagedFolders;
            for (const auto& folder : damagedFolders) std::fprintf(stderr, "[%s] damaged folder: %s\n", label, folder.c_str());
            std::fprintf(stderr, "[%s] copied %lld, already there %lld, named %zu\n", label,
                         static_cast<long long>(result.copied), static_cast<long long>(result.skipped), nowNamed.size());
            // Every file the run named earlier was replaced or is named again.
            for (const auto& rel : named)
                if (!nowNamed.contains(rel) && Hashing::sha256(drive / rel) != Hashing::sha256(source / rel)) return 1;
            if (result.copied + result.skipped + static_cast<std::int64_t>(nowNamed.size()) != kFiles) return 2;
            if (!result.conflicts.empty()) return 8;
            // No intact marker, and no entry of the run's own hidden files outside a folder named
            // as damaged.
            for (const auto& hidden : test::hiddenEntriesBelow(drive)) {
                const stdfs::path at(hidden);
                if (!at.filename().string().starts_with(".vesk-")) continue;
                std::string folder = at.parent_path().lexically_relative(drive).generic_string();
                folder = folder == "." ? "" : folder + "/";
                std::fprintf(stderr, "[%s] left: %s\n", label, hidden.c_str());
                if (test::isIntactReservationMarker(at)) return 3;
                if (std::find(damagedFolders.begin(), damagedFolders.end(), folder) == damagedFolders.end()) return 3;
            }
            if (!stick.unplug()) return 4;
            if (!stick.plug()) return 4;
            // Every copy counted holds its source's bytes, as its recorded digest says; every file
            // that differs from its source was named.
            const auto digests = result.digests.find(drive.string());
            std::int64_t counted = 0;
            if (digests != result.digests.end())
                for (const auto& d : digests->second) {
                    if (d.sha256.empty() || nowNamed.contains(d.relPath)) continue; // a conflict's read
                    ++counted;
                    const std::string wanted = Hashing::sha256(source / d.relPath);
                    if (d.sha256 != wanted || Hashing::sha256(drive / d.relPath) != wanted) {
                        std::fprintf(stderr, "[%s] counted but not its source: %s\n", label, d.relPath.c_str());
                        return 5;
                    }
                }
            // Copies whose digests the index already knew are not read again.
            if (counted < result.copied || counted > result.copied + result.skipped) return 6;
            for (const auto& rel : test::listFilesRecursive(source))
                if (!nowNamed.contains(rel) && (!stdfs::exists(drive / rel) || Hashing::sha256(drive / rel) != Hashing::sha256(source / rel))) {
                    std::fprintf(stderr, "[%s] differs, never named: %s\n", label, rel.c_str());
                    return 7;
                }
            for (const auto& rel : test::listFilesRecursive(drive))
                if (!stdfs::exists(source / rel)) std::fprintf(stderr, "[%s] on the stick only: %s\n", label, rel.c_str());
            named = std::move(nowNamed);
            return 0;
        };
        if (const int failed = runAndCheck("after the kill")) return 20 + failed;
        if (const int failed = runAndCheck("after the replug")) return 30 + failed;
        return 0;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE drive can be mounted here";
    EXPECT_EQ(code, 0) << "(20 after the kill, 30 after the replug) + 1: a named file neither replaced nor named "
                          "again; 2: files unaccounted for; 3: an intact marker, or a hidden entry of the run's outside a "
                          "damaged folder; 4: replug; 5: a counted copy is not its source; 6: counts and digests "
                          "disagree; 7: a damaged file not named; 8: a conflict";
}
