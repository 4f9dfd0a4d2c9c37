// One rule for "is this copy the same file", asked by Home's protection count, the back-up plan
// and the import review. Each case builds a library and a backup on real folders with the real
// walk and the index's own writes, then asks all three: a file whose digest was dropped (by a
// walk, a plan's look, a failed read-back) is never matched by name, size and time; a file never
// read still is.
#include "core/records/CopyMatch.h"

#include "TestSupport.h"
#include "core/base/Date.h"
#include "core/engine/FileHashing.h"
#include "core/engine/LibraryIndexer.h"
#include "core/engine/MirrorEngine.h"
#include "core/engine/NeededFiles.h"
#include "core/platform/FileSystem.h"
#include "core/platform/VolumeIdentity.h"
#include "core/records/ProtectionSummary.h"
#include "core/store/ImportDatabase.h"

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

namespace stdfs = std::filesystem;

constexpr std::int64_t kCopyRuleShot = 1'717'236'000; // 2024-06-01 10:00:00 UTC
const std::string kCopyRulePhoto = "IMG_0001.JPG";
// Read and equal on both drives in every case: a walk takes a zone move only from most files.
const std::vector<std::string> kCopyRuleOthers = {"IMG_0002.JPG", "IMG_0003.JPG"};

enum class PlanSays { inSync, conflict, toCheck };

class CopyMatchAcrossHomePlanAndReview {
public:
    explicit CopyMatchAcrossHomePlanAndReview(std::optional<DriveFacts> drive) : drive_(drive) {
        lib_ = dir_.path() / "Lib";
        bak_ = dir_.path() / "Bak";
        for (const auto& root : {lib_, bak_}) {
            put(root, kCopyRulePhoto, bytes('a'), kCopyRuleShot);
            for (const auto& other : kCopyRuleOthers) put(root, other, bytes('o'), kCopyRuleShot);
        }
    }

    static std::string bytes(char c) { return std::string(64, c); }

    void put(const stdfs::path& root, const std::string& rel, const std::string& content, std::int64_t at) {
        test::writeFile(root / rel, content); // in place where it exists: same inode, new change time
        fs::setModificationTime(root / rel, dates::fromUnixSeconds(at));
    }
    void shiftTimes(const stdfs::path& root, std::int64_t seconds) {
        for (const auto& rel : test::listFilesRecursive(root))
            fs::setModificationTime(root / rel, dates::fromUnixSeconds(kCopyRuleShot + seconds));
    }

    // The walk as Refresh Index makes it: every file looked at.
    void walk(const stdfs::path& root) {
        const std::string key = root.string();
        LibraryIndexer indexer;
        indexer.drive = drive_;
        indexer.priorZone = db_.libraryZone(key);
        indexer.lookAtEveryFile = true;
        const LibraryIndexer::StoredFiles stored{
            [&](const std::vector<std::string>& folders) { return db_.indexedFilesIn(key, folders); },
            [&](const std::vector<Date>& days) { return db_.indexedFilesOn(key, days); }};
        const auto sights = db_.jobSights(key);
        auto result = indexer.update(root, PathTemplate::defaultTemplate(), db_.directoryMTimes(key), stored);
        ASSERT_TRUE(result.complete);
        result.scope.sightsRead = sights;
        if (!result.unchanged) db_.replaceIndex(key, result.files, result.dirMTimes, result.days, result.scope);
    }
    // A job reads the file and records its digest.
    void read(const stdfs::path& root, const std::string& rel) {
        db_.recordDigests(root.string(), {*Hashing::digestRecord(root, rel, Hashing::sha256(root / rel))});
    }
    void readAll() {
        for (const auto& root : {lib_, bak_}) {
            read(root, kCopyRulePhoto);
            for (const auto& other : kCopyRuleOthers) read(root, other);
        }
    }

    // What a copy that failed its read-back leaves in the backup's index.
    void dropBackupDigest() { db_.dropDigests(bak_.string(), {kCopyRulePhoto}); }

    // Home: the files at risk, every library on a drive of its own.
    std::int64_t atRisk() {
        const int step = drive_ ? drive_->timeStepSeconds : 1;
        return ProtectionSummary::of({{"library", db_.protectionFiles(lib_.string()), step},
                                      {"backup", db_.protectionFiles(bak_.string()), step}})
            ->atRiskFiles;
    }
    // The back-up plan's word on the photo; what it saw reaches the indexes, as the app records it.
    MirrorPlan::TargetPlan planLine() {
        MirrorEngine engine(true);
        engine.setKnownDigests([this](const stdfs::path& root) { return db_.knownDigests(root.string()); });
        auto plan = engine.plan(lib_, {bak_});
        for (const auto& [root, seen] : plan.seen) db_.recordDigests(root, seen);
        return plan.targets.at(0);
    }
    PlanSays plan() {
        const auto target = planLine();
        EXPECT_EQ(target.filesToCopy, 0);
        EXPECT_LE(target.filesToCheck + static_cast<std::int64_t>(target.conflicts.size()), 1) << "only the photo";
        if (!target.conflicts.empty()) return PlanSays::conflict;
        return target.filesToCheck > 0 ? PlanSays::toCheck : PlanSays::inSync;
    }
    // The import review: whether the card's photo (the library's content, captured at `shot`) is
    // still needed in the library.
    bool reviewNeeds(std::int64_t shot = kCopyRuleShot) {
        const ScannedFile card{dir_.path() / "Card" / kCopyRulePhoto, kCopyRulePhoto, 64, MediaType::photo, dates::fromUnixSeconds(shot),
                               std::nullopt, std::nullopt, std::nullopt};
        return !NeededFiles::check({card}, std::nullopt, {lib_}, PathTemplate{}, &db_).empty();
    }

    stdfs::path lib_, bak_;

private:
    test::TempDir dir_;
    ImportDatabase db_{ImportDatabase::inMemory};
    std::optional<DriveFacts> drive_;
};

DriveFacts copyRuleFatDrive() { return DriveFacts{2, false, false, true}; }

TEST(CopyMatch, HomeThePlanAndTheReviewGiveOneAnswerForEachCopy) {
    const test::ScopedTimeZone utc("UTC0");
    using Setup = std::function<void(CopyMatchAcrossHomePlanAndReview&)>;
    struct Case {
        const char* what;
        std::optional<DriveFacts> drive;
        Setup setup;
        bool atRisk;
        PlanSays plan;
        bool reviewNeeds;
    };
    using F = CopyMatchAcrossHomePlanAndReview;
    const Case cases[] = {
        {"never read: name, size and capture time match", std::nullopt, [](F&) {}, false, PlanSays::inSync, false},
        {"read and equal", std::nullopt, [](F& f) { f.readAll(); }, false, PlanSays::inSync, false},
        {"read and different", std::nullopt,
         [](F& f) {
             f.put(f.bak_, kCopyRulePhoto, F::bytes('b'), kCopyRuleShot);
             f.walk(f.bak_);
             f.readAll();
         },
         true, PlanSays::conflict, false},
        {"library photo rewritten in place, time put back, then a walk", std::nullopt,
         [](F& f) {
             f.readAll();
             f.put(f.lib_, kCopyRulePhoto, F::bytes('c'), kCopyRuleShot);
             f.walk(f.lib_);
         },
         true, PlanSays::toCheck, true},
        {"library photo rewritten in place, then a plan looks at it", std::nullopt,
         [](F& f) {
             f.readAll();
             f.put(f.lib_, kCopyRulePhoto, F::bytes('c'), kCopyRuleShot);
             EXPECT_EQ(f.plan(), PlanSays::toCheck);
         },
         true, PlanSays::toCheck, true},
        {"the backup copy failed its read-back", std::nullopt,
         [](F& f) {
             f.readAll();
             f.dropBackupDigest();
         },
         true, PlanSays::toCheck, false},
        {"FAT backup copy rewritten at +1 h in one zone, then a plan looks at it", copyRuleFatDrive(),
         [](F& f) {
             f.readAll();
             f.put(f.bak_, kCopyRulePhoto, F::bytes('d'), kCopyRuleShot + 3600);
             EXPECT_EQ(f.plan(), PlanSays::toCheck);
         },
         true, PlanSays::toCheck, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        F f(c.drive);
        f.walk(f.lib_);
        f.walk(f.bak_);
        c.setup(f);
        // The photo and its only copy are both at risk, or neither is.
        EXPECT_EQ(f.atRisk(), c.atRisk ? 2 : 0);
        EXPECT_EQ(f.plan(), c.plan);
        EXPECT_EQ(f.atRisk(), c.atRisk ? 2 : 0) << "the plan's look changed Home";
        EXPECT_EQ(f.reviewNeeds(), c.reviewNeeds);
    }
}

// A FAT drive read in another zone reads every time moved by the zones' difference. Once the walk
// took that for a zone move, the digests stand again and all three agree; before it, the plan may
// read the shifted files again while Home keeps them (a file rewritten at exactly the shifted
// time cannot be told apart by its facts).
TEST(CopyMatch, AZoneMoveTheWalkAcceptedKeepsEveryCopy) {
    std::optional<test::ScopedTimeZone> zone;
    zone.emplace("UTC0");
    CopyMatchAcrossHomePlanAndReview f(copyRuleFatDrive());
    f.walk(f.lib_);
    f.walk(f.bak_);
    f.readAll();
    zone.reset();
    zone.emplace("EST5"); // five hours west: the drivers read every time five hours later
    constexpr std::int64_t kShift = 5 * 3600;
    f.shiftTimes(f.lib_, kShift);
    f.shiftTimes(f.bak_, kShift);

    EXPECT_EQ(f.planLine().filesToCheck, 3) << "before the walk the plan may read them again";
    EXPECT_EQ(f.atRisk(), 0);

    f.walk(f.lib_);
    f.walk(f.bak_);
    EXPECT_EQ(f.atRisk(), 0);
    EXPECT_EQ(f.plan(), PlanSays::inSync);
    EXPECT_FALSE(f.reviewNeeds(kCopyRuleShot + kShift)) << "the card's photo is read in the new zone too";
}

} // namespace
} // namespace vesk
