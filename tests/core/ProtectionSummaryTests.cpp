// Backup coverage counted per file: a file is protected only by the same file on another drive:
// the same digest where both rows carry one, else (for rows that never had one) the same name,
// size and capture time to the second; libraries of one drive are one copy; an offline library's stored files count and
// protect like any other.
#include "core/records/ProtectionSummary.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using File = ProtectionSummary::File;
using Library = ProtectionSummary::Library;

// Capture times: seconds of one day.
constexpr std::int64_t kMorning = 1'709'280'000;

File file(const std::string& name, std::int64_t size, std::int64_t captured) { return {name, size, captured, {}}; }

File withDigest(File f, const std::string& digest)
{
    f.digest = digest;
    return f;
}

TEST(ProtectionSummary, CountsFilesMatchedOnAnotherDrive)
{
    const auto img1 = file("IMG_1.JPG", 100, kMorning);
    const auto img2 = file("IMG_2.JPG", 200, kMorning + 60);
    struct Case {
        const char* what;
        std::vector<Library> libraries;
        std::optional<ProtectionSummary> expected;
    } cases[] = {
        {"nothing indexed", {Library{"a", {}}, Library{"b", {}}}, std::nullopt},
        {"one file of a shared day on one drive", {Library{"a", {img1, img2}}, Library{"b", {img1}}},
         ProtectionSummary{3, 1, false}},
        {"every file on two drives", {Library{"a", {img1, img2}}, Library{"b", {img2, img1}}},
         ProtectionSummary{4, 0, false}},
        {"one library", {Library{"a", {img1, img2}}}, ProtectionSummary{2, 2, true}},
        {"two libraries on one drive are one copy", {Library{"a", {img1}}, Library{"a", {img1}}},
         ProtectionSummary{2, 2, true}},
        {"a drive of its own without a drive text", {Library{"", {img1}}, Library{"", {img1}}},
         ProtectionSummary{2, 0, false}},
        // Same name and time, but the other size is another photo; and the other way round.
        {"name, size and capture time must all match",
         {Library{"a", {img1, file("IMG_3.JPG", 5, kMorning), file("IMG_4.JPG", 7, kMorning), file("IMG_5.JPG", 7, kMorning)}},
          Library{"b", {img1, file("IMG_3.JPG", 6, kMorning), file("IMG_4.JPG", 7, kMorning + 1), file("IMG_6.JPG", 7, kMorning)}}},
         ProtectionSummary{8, 6, false}},
        {"a third library on the first drive adds no copy",
         {Library{"a", {img1}}, Library{"b", {img1}}, Library{"a", {img2}}}, ProtectionSummary{3, 1, false}},
        {"a row without a capture time matches nothing by name",
         {Library{"a", {File{"IMG_1.JPG", 100, std::nullopt, {}}}}, Library{"b", {File{"IMG_1.JPG", 100, std::nullopt, {}}}}},
         ProtectionSummary{2, 2, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(ProtectionSummary::of(c.libraries), c.expected) << c.what;
}

// Two bodies of one model number their files alike, and uncompressed RAW files of one model have
// one size: two such photos of one day are two photos, each on one drive.
TEST(ProtectionSummary, TheDigestDecidesWhereBothFilesCarryOne)
{
    const File bodyA = withDigest(file("DSC00001.ARW", 24'000'000, kMorning), std::string(64, 'a'));
    const File bodyB = withDigest(file("DSC00001.ARW", 24'000'000, kMorning + 3600), std::string(64, 'b'));
    const File bodyBSameSecond = withDigest(file("DSC00001.ARW", 24'000'000, kMorning), std::string(64, 'b'));
    const File bodyANoDigest = file("DSC00001.ARW", 24'000'000, kMorning);
    const File bodyARenamed = withDigest(file("A_DSC00001.ARW", 24'000'000, kMorning), std::string(64, 'a'));
    File bodyADropped = bodyANoDigest; // read once, then seen to change
    bodyADropped.dropped = true;
    File bodyAPending = bodyA; // written, its digest stored, never read back
    bodyAPending.dropped = true;
    struct Case {
        const char* what;
        std::vector<Library> libraries;
        std::int64_t atRisk;
    } cases[] = {
        {"two bodies, same name, size and day", {Library{"a", {bodyA}}, Library{"b", {bodyB}}}, 2},
        {"two bodies, even in the same second", {Library{"a", {bodyA}}, Library{"b", {bodyBSameSecond}}}, 2},
        {"the same file on two drives", {Library{"a", {bodyA}}, Library{"b", {bodyA}}}, 0},
        {"the same content under another name", {Library{"a", {bodyA}}, Library{"b", {bodyARenamed}}}, 0},
        {"a row without a digest falls back to name, size and time",
         {Library{"a", {bodyA}}, Library{"b", {bodyANoDigest}}}, 0},
        {"two bodies without digests, different times",
         {Library{"a", {file("DSC00001.ARW", 9, kMorning)}}, Library{"b", {file("DSC00001.ARW", 9, kMorning + 5)}}}, 2},
        // A dropped digest vouches for nothing, on either side, whatever name, size and time say.
        {"a dropped digest is never replaced by name, size and time",
         {Library{"a", {bodyADropped}}, Library{"b", {bodyA}}}, 2},
        {"a dropped digest beside a row never read", {Library{"a", {bodyADropped}}, Library{"b", {bodyANoDigest}}}, 2},
        {"a copy never read back, whatever digest it carries", {Library{"a", {bodyAPending}}, Library{"b", {bodyA}}}, 2},
        // A digest-less row on a third drive protects both by name; the digests keep them apart.
        {"a third drive without a digest",
         {Library{"a", {bodyA}}, Library{"b", {bodyBSameSecond}}, Library{"c", {bodyANoDigest}}}, 0},
    };
    for (const auto& c : cases) {
        const auto summary = ProtectionSummary::of(c.libraries);
        ASSERT_TRUE(summary) << c.what;
        EXPECT_EQ(summary->atRiskFiles, c.atRisk) << c.what;
    }
}

// FAT keeps times in two-second steps: a copy there may lie a second off its original, never two.
TEST(ProtectionSummary, NameSizeAndTimeMatchWithinTheCoarserDrivesStep)
{
    const auto onDrive = [](const char* drive, std::int64_t captured, int step) {
        return Library{drive, {file("IMG_1.JPG", 100, captured)}, step};
    };
    struct Case {
        const char* what;
        std::vector<Library> libraries;
        std::int64_t atRisk;
    } cases[] = {
        {"a second apart, both exact", {onDrive("a", kMorning + 1, 1), onDrive("b", kMorning, 1)}, 2},
        {"a second apart, one on FAT", {onDrive("a", kMorning + 1, 1), onDrive("b", kMorning, 2)}, 0},
        {"a second apart the other way", {onDrive("a", kMorning, 1), onDrive("b", kMorning + 1, 2)}, 0},
        {"two seconds apart on FAT", {onDrive("a", kMorning + 2, 1), onDrive("b", kMorning, 2)}, 2},
        // Sorted beside each other with a digest-bearing file between them.
        {"a file between them of the same name and size",
         {Library{"a", {file("IMG_1.JPG", 100, kMorning + 1)}, 1},
          Library{"b", {withDigest(file("IMG_1.JPG", 100, kMorning + 1), "d"), file("IMG_1.JPG", 100, kMorning + 2)}, 2}},
         0},
    };
    for (const auto& c : cases) {
        const auto summary = ProtectionSummary::of(c.libraries);
        ASSERT_TRUE(summary) << c.what;
        EXPECT_EQ(summary->atRiskFiles, c.atRisk) << c.what;
    }
}

} // namespace
} // namespace vesk
