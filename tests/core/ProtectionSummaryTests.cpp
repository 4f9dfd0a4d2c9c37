// Backup coverage counted per file: a file is protected only by a file of the same name, size and
// capture day on another drive; libraries of one drive are one copy; an offline library's stored
// files count and protect like any other.
#include "core/records/ProtectionSummary.h"

#include "core/base/Date.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

Date dayOf(int d) { return *dates::localStartOfDay(2024, 3, d); }

ProtectionSummary::File file(const std::string& name, std::int64_t size, int day) { return {name, size, dayOf(day)}; }

TEST(ProtectionSummary, CountsFilesMatchedOnAnotherDrive)
{
    using Library = ProtectionSummary::Library;
    const auto img1 = file("IMG_1.JPG", 100, 1);
    const auto img2 = file("IMG_2.JPG", 200, 1);
    struct Case {
        const char* what;
        std::vector<Library> libraries;
        std::optional<ProtectionSummary> expected;
    } cases[] = {
        {"nothing indexed", {Library{"a", {}}, Library{"b", {}}}, std::nullopt},
        // The day is shared, but IMG_2 is on one drive only.
        {"one file of a shared day on one drive", {Library{"a", {img1, img2}}, Library{"b", {img1}}},
         ProtectionSummary{3, 1, false}},
        {"every file on two drives", {Library{"a", {img1, img2}}, Library{"b", {img2, img1}}},
         ProtectionSummary{4, 0, false}},
        {"one library", {Library{"a", {img1, img2}}}, ProtectionSummary{2, 2, true}},
        {"two libraries on one drive are one copy", {Library{"a", {img1}}, Library{"a", {img1}}},
         ProtectionSummary{2, 2, true}},
        {"a drive of its own without a drive text", {Library{"", {img1}}, Library{"", {img1}}},
         ProtectionSummary{2, 0, false}},
        // Same name and day, but the other size is another photo.
        {"name, size and day must all match",
         {Library{"a", {img1, file("IMG_3.JPG", 5, 2), file("IMG_4.JPG", 7, 2), file("IMG_5.JPG", 7, 2)}},
          Library{"b", {img1, file("IMG_3.JPG", 6, 2), file("IMG_4.JPG", 7, 3), file("IMG_6.JPG", 7, 2)}}},
         ProtectionSummary{8, 6, false}},
        {"a third library on the first drive adds no copy",
         {Library{"a", {img1}}, Library{"b", {img1}}, Library{"a", {img2}}}, ProtectionSummary{3, 1, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(ProtectionSummary::of(c.libraries), c.expected) << c.what;
}

} // namespace
} // namespace vesk
