// Which scanned files the import review offers, from one "some library lacks it" answer per file.
#include "core/engine/NeededFiles.h"
#include "core/platform/FileSystem.h"
#include "core/records/CameraName.h"
#include "core/records/DestinationPathBuilder.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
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

// A card's group is imported under the camera name read from it; later its earliest photos are
// deleted on the card and it is scanned again. The group's name comes from its first photo that
// names a model, and a file already in the library at its day under another camera folder of the
// group counts as there by content: the review offers what it offered before (nothing, or only
// the file whose content the library lacks).
TEST(NeededFiles, DeletingACardsEarliestPhotosOffersNoneOfTheFilesAlreadyImported)
{
    const test::ScopedTimeZone zone("UTC");
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> models; // per photo, in card order
        std::size_t deleted;                             // earliest photos deleted before the re-scan
        std::set<std::string> stillNeeded;               // names the library lacks by content
    };
    const std::vector<Case> cases = {
        {"earliest names no model", {std::nullopt, "SR6", std::nullopt, "SR6"}, 0, {}},
        {"earliest without a model deleted", {"SR6", std::nullopt, "SR6", "SR6"}, 1, {}},
        {"two bodies of one make", {"EOS R5", "EOS R6", "EOS R5", "EOS R6"}, 1, {}},
        {"two bodies, all of the first deleted", {"EOS R5", "EOS R6", "EOS R6"}, 1, {}},
        {"no photo names a model", {std::nullopt, std::nullopt, std::nullopt}, 1, {}},
        {"another photo of the name under the other folder", {"EOS R5", "EOS R6", "EOS R6"}, 1, {"IMG_2.JPG"}},
    };
    const PathTemplate layout = PathTemplate::defaultTemplate();
    const DestinationPathBuilder builder(layout);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir;
        const auto root = dir.path() / "Library";
        std::map<std::filesystem::path, std::optional<std::string>> modelOf;
        std::vector<ScannedFile> card;
        for (std::size_t k = 0; k < c.models.size(); ++k) {
            const std::string name = "IMG_" + std::to_string(k) + ".JPG";
            const auto at = dir.path() / "card" / name;
            test::writeFile(at, test::randomBytes(64, static_cast<unsigned>(k + 1)));
            modelOf[at] = c.models[k];
            card.push_back({at, name, 64, MediaType::photo, dates::fromUnixSeconds(1'781'265'600.0 + 60 * double(k)),
                            "canon", std::nullopt, std::nullopt});
        }
        card.push_back({dir.path() / "card/CLIP.MP4", "CLIP.MP4", 5, MediaType::video,
                        dates::fromUnixSeconds(1'781'265'600.0 + 3600), "canon", std::nullopt, std::nullopt});
        test::writeFile(card.back().sourceURL, "clip!");
        const auto readModel = [&](const std::filesystem::path& f) {
            const auto it = modelOf.find(f);
            return it == modelOf.end() ? std::nullopt : it->second;
        };
        // Named as the scan names them: the group's model, else the profile's name.
        const auto named = [&](std::vector<ScannedFile> files) {
            const std::string camera = cameraName::ofGroup(files, readModel).value_or("Canon");
            for (auto& f : files) f.cameraName = camera;
            return files;
        };
        // The first import: every file at its place, dated as the import dates it.
        for (const auto& f : named(card)) {
            const auto place = builder.path(f, *f.cameraName, root);
            test::writeFile(place, test::readFile(f.sourceURL));
            fs::setModificationTime(place, f.captureDate);
            if (c.stillNeeded.contains(f.fileName)) // a different photo of that name and size
                test::writeFile(place, test::randomBytes(64, 99));
        }
        std::vector<ScannedFile> rescanned(card.begin() + static_cast<std::ptrdiff_t>(c.deleted), card.end());
        rescanned = named(rescanned);
        std::set<std::string> expected;
        for (const auto& f : rescanned)
            if (c.stillNeeded.contains(f.fileName)) expected.insert(f.id());
        EXPECT_EQ(NeededFiles::check(rescanned, std::nullopt, {root}, layout), expected);
    }
}

} // namespace
} // namespace vesk
