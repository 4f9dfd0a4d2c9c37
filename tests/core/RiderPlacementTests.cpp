// Sidecars filed with their photos: which photo a sidecar rides with, and the four ways a file is
// placed in a library (import, needed check, re-organise, re-layout) putting a sidecar beside it.
#include "core/engine/DestinationChecker.h"
#include "core/engine/FileScanner.h"
#include "core/engine/ImportEngine.h"
#include "core/engine/ReorganizeEngine.h"
#include "core/platform/FileSystem.h"
#include "core/store/ImportDatabase.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace vesk {
namespace {

namespace stdfs = std::filesystem;

const Date k1998 = dates::fromUnixSeconds(912513600);   // 1998-12-01 12:00 UTC
const Date kLater = dates::fromUnixSeconds(1796472000); // 2026-12-05 12:00 UTC

void writeMedia(const stdfs::path& file, const std::string& bytes, Date date)
{
    test::writeFile(file, bytes);
    fs::setModificationTime(file, date);
}

// A card holding a photo taken in 1998 with its sidecar saved years later, and a sidecar whose
// photo is not there. The files carry no embedded dates: their file dates are their capture dates.
class RiderPaths : public ::testing::Test {
public:
    RiderPaths()
    {
        writeMedia(card / "sony-d700.jpg", "photo-bytes", k1998);
        writeMedia(card / "sony-d700.xmp", "<rider/>", kLater);
        writeMedia(card / "orphan.xmp", "<orphan/>", kLater);
        stdfs::create_directories(lib);
    }

    std::vector<ScannedFile> scan(const stdfs::path& folder) const
    {
        return FileScanner(CameraIdentifier({})).scan(folder, {}, false);
    }
    // The card's files as an import sees them: the photo named by its camera model (as the
    // camera naming does), the sidecars by nobody.
    std::vector<ScannedFile> cardFiles() const
    {
        std::vector<ScannedFile> files = scan(card);
        for (auto& f : files)
            if (f.fileName == "sony-d700.jpg") f.cameraName = "Sony D700";
        return files;
    }
    // The sidecars below the library, as relative paths.
    std::set<std::string> sidecarsInLibrary() const
    {
        std::set<std::string> out;
        for (const auto& p : test::listFilesRecursive(lib))
            if (p.ends_with(".xmp")) out.insert(p);
        return out;
    }

    test::ScopedTimeZone utc{"UTC"};
    test::TempDir dir;
    stdfs::path card = dir.path() / "card";
    stdfs::path lib = dir.path() / "lib";
    const CameraProfile canon{"canon", "Canon", {}, {}, {}, {}, {}, false};
};

TEST_F(RiderPaths, ASidecarLandsBesideItsPhotoAndOneWithoutAPhotoByItsOwnDate)
{
    struct Row {
        const char* path;
        std::string riderCamera;  // the photo's camera folder
        std::string orphanCamera; // the orphan's own
        // Does the path's work; returns where the sidecars are (or, for the check, where it finds them).
        std::function<std::set<std::string>(RiderPaths&)> act;
    };
    const Row rows[] = {
        {"import", "Sony D700", "Canon",
         [](RiderPaths& t) {
             ImportDatabase db(t.dir.path() / "imports.db");
             ImportEngine(db, PathTemplate::defaultTemplate(), true).run(t.cardFiles(), t.canon, {t.lib});
             return t.sidecarsInLibrary();
         }},
        {"import of the sidecars alone, the photo being in every library already", "Sony D700", "Canon",
         [](RiderPaths& t) {
             const std::vector<ScannedFile> card = t.cardFiles();
             std::vector<ScannedFile> sidecars;
             for (const auto& f : card)
                 if (f.mediaType == MediaType::sidecar) sidecars.push_back(f);
             ImportDatabase db(t.dir.path() / "imports.db");
             ImportEngine engine(db, PathTemplate::defaultTemplate(), true);
             engine.setCardFiles(card);
             engine.run(sidecars, t.canon, {t.lib});
             return t.sidecarsInLibrary();
         }},
        {"needed check", "Sony D700", "Canon",
         [](RiderPaths& t) {
             // Earlier copies of all three at the places an import gives them.
             writeMedia(t.lib / "1998/12-December/01/Sony D700/sony-d700.jpg", "photo-bytes", k1998);
             writeMedia(t.lib / "1998/12-December/01/Sony D700/sony-d700.xmp", "<rider/>", kLater);
             writeMedia(t.lib / "2026/12-December/05/Canon/orphan.xmp", "<orphan/>", kLater);
             const std::vector<ScannedFile> files = t.cardFiles();
             std::vector<const ScannedFile*> asked;
             for (const auto& f : files) asked.push_back(&f);
             const std::vector<bool> needed =
                 DestinationChecker(PathTemplate::defaultTemplate()).needsImport(asked, t.canon, {t.lib});
             std::set<std::string> found;
             for (std::size_t i = 0; i < files.size(); ++i) {
                 if (files[i].mediaType != MediaType::sidecar) {
                     EXPECT_FALSE(needed[i]) << files[i].fileName;
                 } else if (!needed[i]) {
                     found.insert(files[i].fileName == "orphan.xmp" ? "2026/12-December/05/Canon/orphan.xmp"
                                                                    : "1998/12-December/01/Sony D700/sony-d700.xmp");
                 }
             }
             return found;
         }},
        {"re-organise", "Unknown_Camera", "Unknown_Camera",
         [](RiderPaths& t) {
             ReorganizeEngine(PathTemplate::defaultTemplate(), CameraIdentifier({})).run(t.card, t.lib, false);
             return t.sidecarsInLibrary();
         }},
        {"re-layout", "Unknown_Camera", "Unknown_Camera",
         [](RiderPaths& t) {
             // A library in another layout, laid out anew in place.
             for (const char* name : {"sony-d700.jpg", "sony-d700.xmp", "orphan.xmp"}) {
                 const auto date = fs::stat(t.card / name)->modificationTime;
                 writeMedia(t.lib / "Misc" / name, test::readFile(t.card / name), *date);
             }
             ReorganizeEngine(PathTemplate::defaultTemplate(), CameraIdentifier({})).run(t.lib, t.lib, true);
             return t.sidecarsInLibrary();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        RiderPaths& t = *this;
        stdfs::remove_all(lib);
        stdfs::create_directories(lib);
        const std::string rider = "1998/12-December/01/" + row.riderCamera + "/sony-d700.xmp";
        const std::string orphan = "2026/12-December/05/" + row.orphanCamera + "/orphan.xmp";
        EXPECT_EQ(row.act(t), (std::set<std::string>{rider, orphan}));
        // Name and bytes stay the sidecar's own.
        for (const auto& [place, bytes] : {std::pair{rider, "<rider/>"}, std::pair{orphan, "<orphan/>"}}) {
            if (stdfs::exists(lib / place)) {
                EXPECT_EQ(test::readFile(lib / place), bytes);
            }
        }
    }
}

TEST(RiderPlacement, ASidecarTakesTheDateAndCameraOfThePhotoOfItsNameInItsFolder)
{
    auto file = [](const char* path, MediaType type, int day, std::optional<std::string> camera = std::nullopt) {
        const stdfs::path p(path);
        return ScannedFile{p, p.filename().native(), 1, type, dates::fromUnixSeconds(86400.0 * day), std::nullopt, camera, std::nullopt};
    };
    const RiderPlacement riders({
        file("/card/A/IMG_1.JPG", MediaType::photo, 1, "Sony D700"),
        file("/card/A/IMG_1.CR3", MediaType::rawPhoto, 2, "Other"), // a RAW file of the name places, listed first or not
        file("/card/A/C0001.MP4", MediaType::video, 3),
        file("/card/A/IMG_9.xmp", MediaType::sidecar, 4), // sidecars are never photos
    });
    struct Case {
        ScannedFile sidecar;
        bool rides;
        int day;
        std::optional<std::string> camera;
    };
    const Case cases[] = {
        {file("/card/A/IMG_1.xmp", MediaType::sidecar, 9, "Canon"), true, 2, "Other"},
        {file("/card/A/IMG_1.JPG.xmp", MediaType::sidecar, 9), true, 2, "Other"}, // named after the whole name
        {file("/card/A/C0001.THM", MediaType::sidecar, 9, "Canon"), true, 3, std::nullopt}, // the clip's camera: none
        {file("/card/B/IMG_1.xmp", MediaType::sidecar, 9), false, 9, std::nullopt},      // another folder
        {file("/card/A/IMG_10.xmp", MediaType::sidecar, 9), false, 9, std::nullopt},     // no photo of its name
        {file("/card/A/IMG_9.xmp.xmp", MediaType::sidecar, 9), false, 9, std::nullopt},  // after a sidecar
        {file("/card/A/IMG_1.JPG", MediaType::photo, 9), false, 9, std::nullopt},        // a photo is its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sidecar.sourceURL.native());
        EXPECT_EQ(riders.rides(c.sidecar), c.rides);
        const ScannedFile placed = riders.placed(c.sidecar);
        EXPECT_EQ(placed.captureDate, dates::fromUnixSeconds(86400.0 * c.day));
        EXPECT_EQ(placed.cameraName, c.rides ? c.camera : c.sidecar.cameraName);
        // Only what the path rule reads of the date and camera changes.
        EXPECT_EQ(placed.sourceURL, c.sidecar.sourceURL);
        EXPECT_EQ(placed.fileName, c.sidecar.fileName);
        EXPECT_EQ(placed.mediaType, c.sidecar.mediaType);
    }
}

// A rider follows the chosen file of its stem that leads (a RAW file, else the first), once; a
// chosen sidecar keeps its own place. The index made once per card answers as the list form.
TEST(RiderPlacement, RidersFollowTheChosenFileOfTheirStemThatLeads)
{
    auto file = [](const char* path, MediaType type) {
        const stdfs::path p(path);
        return ScannedFile{p, p.filename().native(), 1, type, Date{}, std::nullopt, std::nullopt, std::nullopt};
    };
    const std::vector<ScannedFile> all = {
        file("/card/A/IMG_1.JPG", MediaType::photo),      file("/card/A/IMG_1.XMP", MediaType::sidecar),
        file("/card/A/IMG_1.JPG.xmp", MediaType::sidecar), file("/card/A/IMG_1.CR3", MediaType::rawPhoto),
        file("/card/A/IMG_2.JPG", MediaType::photo),      file("/card/A/IMG_2.XMP", MediaType::sidecar),
        file("/card/A/C0001.MP4", MediaType::video),      file("/card/A/C0001.THM", MediaType::sidecar),
        file("/card/A/IMG_3.xmp", MediaType::sidecar),    file("/card/B/IMG_2.xmp", MediaType::sidecar),
    };
    const std::vector<std::size_t> chosen = {4, 3, 0, 1, 6};
    const std::vector<std::size_t> expected = {4, 5, 3, 2, 0, 1, 6, 7};
    std::vector<ScannedFile> chosenFiles, expectedFiles;
    for (std::size_t i : chosen) chosenFiles.push_back(all[i]);
    for (std::size_t i : expected) expectedFiles.push_back(all[i]);
    EXPECT_EQ(RiderPlacement::withRiders(chosenFiles, all), expectedFiles);
    EXPECT_EQ(RiderIndex(all).withRiders(chosen), expected);
    EXPECT_TRUE(RiderIndex(all).withRiders({}).empty());
    // The JPEG chosen before the RAW file: the sidecars go with the RAW file.
    EXPECT_EQ(RiderIndex(all).withRiders({0, 4, 3}), (std::vector<std::size_t>{0, 4, 5, 3, 1, 2}));
    EXPECT_EQ(RiderPlacement::withRiders({all[0], all[4], all[3]}, all),
              (std::vector<ScannedFile>{all[0], all[4], all[5], all[3], all[1], all[2]}));
    EXPECT_EQ(RiderPlacement::photosFirst({all[1], all[0], all[3]}), (std::vector<std::size_t>{1, 2, 0}));
}

} // namespace
} // namespace vesk
