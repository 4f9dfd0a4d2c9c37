/*
 * Checks that DestinationChecker's batch needsImport gives, for each file pointer it is handed,
 * the same answer as the single-file needsImport, for every root list. It also checks where a
 * sidecar's copy is looked for. The fixture pins the time zone, builds card files captured at one
 * instant, and places copies through the checker's own path builder. The sidecar cases then fill a
 * library folder with named files, all dated at capture time, so only size and content can tell
 * the copies apart. Each case is asked with the files in both orders, and the answer must not
 * change.
 */
#include "core/platform/FileSystem.h"
#include "core/engine/DestinationChecker.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

namespace stdfs = std::filesystem;

// Offsets in seconds from the capture instant, so a copy's time can be set a known distance from
// it.
Date juneAt(int seconds) { return dates::fromUnixSeconds(1781265600.0 + seconds); } // 2026-06-12 12:00 UTC

class DestinationCheckerBatch : public ::testing::Test {
protected:
    // Fixes the zone the default template's dated folders are computed in.
    test::ScopedTimeZone zone{"UTC"};
    test::TempDir dir;
    DestinationChecker checker{PathTemplate::defaultTemplate()};
    stdfs::path lib = dir.path() / "Lib";

    // Each file comes from a card folder, is captured at juneAt(0), and gets the camera "Cam"
    // unless told otherwise.
    ScannedFile file(const std::string& name, MediaType type, std::int64_t size, std::optional<std::string> camera = "Cam")
    {
        return ScannedFile{dir.path() / "card" / name, name, size, type, juneAt(0), std::nullopt, std::move(camera), std::nullopt};
    }
    // Places a copy at the file's place under root with the given size and modification time.
    void place(const ScannedFile& f, const stdfs::path& root, std::int64_t size, Date mtime)
    {
        // Uses the same builder and camera-name rule the checker looks up with, so the copy lands
        // exactly where it is searched for.
        const stdfs::path p = checker.pathBuilder.path(f, DestinationPathBuilder::cameraName(f), root);
        test::writeFile(p, std::string(static_cast<std::size_t>(size), 'x'));
        fs::setModificationTime(p, mtime);
    }
};

TEST_F(DestinationCheckerBatch, GivesThePerFileAnswersForEveryKindOfCase)
{
    const stdfs::path lib2 = dir.path() / "Lib2";
    stdfs::create_directories(lib2);
    // PRESENT is in both libraries within two seconds, ABSENT is in neither, SIZE is one byte
    // larger, MTIME is five seconds off, NEAR is two seconds off either way, CLIP is an hour off
    // but is a video, OTHERCAM's folder is missing, and ONLYONE is in lib alone.
    std::vector<ScannedFile> files = {
        file("PRESENT.JPG", MediaType::photo, 10),
        file("ABSENT.JPG", MediaType::photo, 10),
        file("SIZE.JPG", MediaType::photo, 10),
        file("MTIME.CR2", MediaType::rawPhoto, 10),
        file("NEAR.CR2", MediaType::rawPhoto, 10),
        file("CLIP.MP4", MediaType::video, 10),
        file("OTHERCAM.JPG", MediaType::photo, 10, "Elsewhere"), // its folder does not exist
        file("ONLYONE.JPG", MediaType::photo, 10),               // in the first library only
    };
    place(files[0], lib, 10, juneAt(0));
    place(files[0], lib2, 10, juneAt(1));
    place(files[2], lib, 11, juneAt(0));
    place(files[3], lib, 10, juneAt(5));
    place(files[4], lib, 10, juneAt(-2));
    place(files[4], lib2, 10, juneAt(2));
    place(files[5], lib, 10, juneAt(3600)); // a clip's time does not matter
    place(files[5], lib2, 10, juneAt(-3600));
    place(files[7], lib, 10, juneAt(0));
    // A folder where a file was expected is no copy.
    stdfs::create_directories(checker.pathBuilder.path(files[1], "Cam", lib2));

    std::vector<const ScannedFile*> pointers;
    for (const auto& f : files) pointers.push_back(&f);
    // The root lists cover one root, both orders, no root at all, and a root that does not exist.
    for (const std::vector<stdfs::path>& roots :
         {std::vector<stdfs::path>{lib}, std::vector<stdfs::path>{lib, lib2}, std::vector<stdfs::path>{lib2, lib},
          std::vector<stdfs::path>{}, std::vector<stdfs::path>{dir.path() / "missing"}}) {
        // Answers are index-aligned with the pointers, so one answer can be compared per file.
        const std::vector<bool> batch = checker.needsImport(pointers, std::nullopt, roots);
        ASSERT_EQ(batch.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(batch[i], checker.needsImport(files[i], std::nullopt, roots))
                << files[i].fileName << " with " << roots.size() << " roots";
    }
    const std::vector<bool> both = checker.needsImport(pointers, std::nullopt, {lib, lib2});
    // A file needs import when any root lacks it. With both roots this gives false only for
    // PRESENT, NEAR and CLIP.
    EXPECT_EQ(both, (std::vector<bool>{false, true, true, true, false, false, true, true}));
}

// A regular file occupies the path where the date-and-camera folder should be. The batch answer
// must still be "needed" rather than an error.
TEST_F(DestinationCheckerBatch, AFileWhereTheFolderShouldBeAnswersForItsFiles)
{
    const ScannedFile f = file("A.JPG", MediaType::photo, 1);
    const stdfs::path folder = checker.pathBuilder.path(f, "Cam", lib).parent_path();
    test::writeFile(folder, "not a folder");
    EXPECT_EQ(checker.needsImport({&f}, std::nullopt, {lib}), std::vector<bool>{true});
}

// A sidecar's copy is looked for where the run puts it: beside the copy that is the card's photo,
// under the name it takes there ("IMG_0002 (2).XMP" beside "IMG_0002 (2).NEF" when another
// camera's photo holds "IMG_0002.NEF"). Where another camera's photo passes the quick look too,
// content tells which copy is the card's.
TEST_F(DestinationCheckerBatch, ASidecarIsLookedForBesideTheCopyThatIsTheCardsPhoto)
{
    // card and other are both 10 bytes, so they match on size and differ only in content.
    // otherBody is 12 bytes, and xmpBytes has the sidecar's size of 5.
    const std::string card = "card raw!!", other = "other raw!", otherBody = "other body's", xmpBytes = "<x/>!";
    struct Case {
        const char* name;
        const char* sidecar;
        std::vector<std::pair<const char*, std::string>> folder; // names and contents in the library's folder
        bool needed;
    };
    const Case cases[] = {
        {"beside the photo's copy under a free name", "IMG_0002.XMP",
         {{"IMG_0002.NEF", otherBody}, {"IMG_0002 (2).NEF", card}, {"IMG_0002 (2).XMP", xmpBytes}}, false},
        {"named after the photo's whole name", "IMG_0002.NEF.xmp",
         {{"IMG_0002.NEF", otherBody}, {"IMG_0002 (2).NEF", card}, {"IMG_0002 (2).NEF.xmp", xmpBytes}}, false},
        {"another camera's photo of the same size and time holds the photo's name", "IMG_0002.XMP",
         {{"IMG_0002.NEF", other}, {"IMG_0002 (2).NEF", card}, {"IMG_0002 (2).XMP", xmpBytes}}, false},
        {"that camera's sidecar beside it, none beside the card's photo", "IMG_0002.XMP",
         {{"IMG_0002.NEF", other}, {"IMG_0002 (2).NEF", card}, {"IMG_0002.XMP", xmpBytes}}, true},
        {"two photos of its name, size and time, neither of its content", "IMG_0002.XMP",
         {{"IMG_0002.NEF", other}, {"IMG_0002 (2).NEF", "other two!"}, {"IMG_0002.XMP", xmpBytes},
          {"IMG_0002 (2).XMP", xmpBytes}},
         true},
        {"a sidecar of its size beside another camera's photo is not its copy", "IMG_0002.XMP",
         {{"IMG_0002.NEF", otherBody}, {"IMG_0002 (2).NEF", card}, {"IMG_0002.XMP", xmpBytes}}, true},
        {"beside the photo under its own name", "IMG_0002.XMP", {{"IMG_0002.NEF", card}, {"IMG_0002.XMP", xmpBytes}}, false},
        {"an edited sidecar holds the name: the card's is beside it under a free name", "IMG_0002.XMP",
         {{"IMG_0002.NEF", card}, {"IMG_0002.XMP", "edited!!!"}, {"IMG_0002 (2).XMP", xmpBytes}}, false},
        {"without a copy of its photo, its own name", "IMG_0002.XMP", {{"IMG_0002.XMP", xmpBytes}}, false},
        {"nothing there", "IMG_0002.XMP", {}, true},
    };
    // Each case gets its own library root, so one case never sees another's files.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const stdfs::path root = dir.path() / ("Lib" + std::to_string(++n));
        const ScannedFile raw = file("IMG_0002.NEF", MediaType::rawPhoto, 10);
        // The card's photo really holds the card bytes, which lets content pick out the card's
        // copy from another camera's photo of equal size and time.
        test::writeFile(raw.sourceURL, card);
        const ScannedFile xmp = file(c.sidecar, MediaType::sidecar, 5);
        const stdfs::path folder = checker.pathBuilder.path(raw, "Cam", root).parent_path();
        stdfs::create_directories(folder);
        for (const auto& [name, bytes] : c.folder) {
            test::writeFile(folder / name, bytes);
            fs::setModificationTime(folder / name, juneAt(0));
        }
        // The sidecar is asked after its photo and then before it. The answer must be the same
        // both ways.
        EXPECT_EQ(checker.needsImport({&raw, &xmp}, std::nullopt, {root})[1], c.needed);
        EXPECT_EQ(checker.needsImport({&xmp, &raw}, std::nullopt, {root})[0], c.needed);
    }
}

// Of a JPEG and a RAW file of one name, the sidecar is looked for beside the RAW file's copy, where
// the run puts it, not beside the JPEG's.
TEST_F(DestinationCheckerBatch, ASidecarIsLookedForBesideTheRawFileOfItsName)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> folder;
        bool needed;
    };
    // In the first two cases the sidecar sits beside the wrong file: beside the JPEG rather than
    // the RAW file's free name, or beside the JPEG's free name rather than the RAW file. Only the
    // third case puts it beside the RAW copy that holds the card bytes.
    const Case cases[] = {
        {"beside the JPEG, not beside the RAW file's free name",
         {{"IMG_0002.JPG", "card jpeg"}, {"IMG_0002.XMP", "<x/>!"}, {"IMG_0002.NEF", "another camera's raw"},
          {"IMG_0002 (2).NEF", "card raw!!"}},
         true},
        {"beside the JPEG's free name, not beside the RAW file",
         {{"IMG_0002.JPG", "another camera's jpeg"}, {"IMG_0002 (2).JPG", "card jpeg"}, {"IMG_0002 (2).XMP", "<x/>!"},
          {"IMG_0002.NEF", "card raw!!"}},
         true},
        {"beside the RAW file's free name",
         {{"IMG_0002.JPG", "card jpeg"}, {"IMG_0002.NEF", "another camera's raw"}, {"IMG_0002 (2).NEF", "card raw!!"},
          {"IMG_0002 (2).XMP", "<x/>!"}},
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const stdfs::path root = dir.path() / ("Raw" + std::to_string(++n));
        const ScannedFile jpeg = file("IMG_0002.JPG", MediaType::photo, 9);
        const ScannedFile raw = file("IMG_0002.NEF", MediaType::rawPhoto, 10);
        const ScannedFile xmp = file("IMG_0002.XMP", MediaType::sidecar, 5);
        const stdfs::path folder = checker.pathBuilder.path(raw, "Cam", root).parent_path();
        stdfs::create_directories(folder);
        for (const auto& [name, bytes] : c.folder) {
            test::writeFile(folder / name, bytes);
            fs::setModificationTime(folder / name, juneAt(0));
        }
        // The sidecar is the last file in the first order and the first file in the reversed one.
        EXPECT_EQ(checker.needsImport({&jpeg, &raw, &xmp}, std::nullopt, {root})[2], c.needed);
        EXPECT_EQ(checker.needsImport({&xmp, &raw, &jpeg}, std::nullopt, {root})[0], c.needed);
    }
}

} // namespace
} // namespace vesk
