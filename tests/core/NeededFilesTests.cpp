// Which scanned files the import review offers, from one "some library lacks it" answer per file.
#include "core/engine/NeededFiles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vesk {
namespace {

ScannedFile file(const std::string& name, MediaType type)
{
    return ScannedFile{"/card/DCIM/" + name, name, 1, type, Date{}, std::nullopt, std::nullopt, std::nullopt};
}

TEST(NeededFiles, ASidecarIsOfferedOnlyWhenItsPhotoIsAlreadyEverywhere)
{
    const std::vector<ScannedFile> files{
        file("A.ARW", MediaType::rawPhoto), file("A.XMP", MediaType::sidecar), // photo there, sidecar missing
        file("B.ARW", MediaType::rawPhoto), file("B.XMP", MediaType::sidecar), // both missing: it rides
        file("C.MP4", MediaType::video),                                      // there
        file("D.XMP", MediaType::sidecar),                                    // no photo on the card
        file("E.JPG", MediaType::photo), file("E.JPG.xmp", MediaType::sidecar), // photo there, sidecar too
    };
    const std::vector<bool> missing{false, true, true, true, false, true, false, false};
    EXPECT_EQ(NeededFiles::fromAnswers(files, missing),
              (std::set<std::string>{"/card/DCIM/A.XMP", "/card/DCIM/B.ARW"}));
    EXPECT_TRUE(NeededFiles::fromAnswers({}, {}).empty());
}

} // namespace
} // namespace vesk
