// The path rule that places files in a library, and the presence check built on it.
#include "core/engine/DestinationChecker.h"
#include "core/records/DestinationPathBuilder.h"
#include "core/platform/FileSystem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace std::chrono_literals;
using PC = PathComponent;

namespace {

// Builds a card file captured at 2026-06-12 14:30:05 local time. Since the date is read in the
// zone the caller has set, the ScopedTimeZone must come before this call.
ScannedFile scanned(std::string fileName, MediaType type, std::int64_t size = 5,
                    std::optional<std::string> cameraName = std::nullopt) {
    ScannedFile f;
    f.sourceURL = "/media/card/DCIM/100/" + fileName;
    f.fileName = std::move(fileName);
    f.fileSize = size;
    f.mediaType = type;
    f.captureDate = *dates::localDateTime(2026, 6, 12, 14, 30, 5);
    f.cameraName = std::move(cameraName);
    return f;
}

// Only the display name varies. The id stays fixed.
CameraProfile camera(std::string displayName) {
    CameraProfile p;
    p.id = "session";
    p.displayName = std::move(displayName);
    return p;
}

} // namespace

TEST(DestinationPathBuilder, DefaultTemplateBuildsDatedCameraFolders) {
    test::ScopedTimeZone tz("Europe/Berlin");
    const DestinationPathBuilder builder(PathTemplate::defaultTemplate());
    // The default template gives year, then month number and name, then day, then camera, then the
    // file's own name.
    EXPECT_EQ(builder.path(scanned("DSC01234.ARW", MediaType::rawPhoto), "Sony", "/Volumes/Lib"),
              "/Volumes/Lib/2026/06-June/12/Sony/DSC01234.ARW");
    // The file's own name is never cleaned.
    EXPECT_EQ(builder.path(scanned("IMG:0001.JPG", MediaType::photo), "Sony", "/Volumes/Lib"),
              "/Volumes/Lib/2026/06-June/12/Sony/IMG:0001.JPG");
}

TEST(DestinationPathBuilder, HostileCameraNamesStayInsideTheirFolder) {
    test::ScopedTimeZone tz("UTC");
    const DestinationPathBuilder builder(PathTemplate({PC::year, PC::camera}));
    const std::filesystem::path root = "/lib";
    struct Row { std::string camera; std::string folder; };
    // Slashes, colons, backslashes, control characters and format characters each become "_". A
    // leading dot also becomes "_", so ".." gives "_." and "../../etc" gives "_._.._etc". Dots
    // further in or at the end stay.
    const Row rows[] = {
        {"Canon EOS R5", "Canon EOS R5"},          // blanks stay
        {"a/b:c\\d", "a_b_c_d"},
        {"/", "_"},
        {"//", "__"},
        {"tab\tname", "tab_name"},
        {"line\nbreak\r", "line_break_"},
        {"zero\u200Bwidth\u202Emark", "zero_width_mark"}, // format characters (Cf)
        {"caf\u00E9\u00A0X", "caf\u00E9\u00A0X"},        // letters and a no-break space stay
        {".", "_"},
        {"..", "_."},
        {"../../etc", "_._.._etc"},
        {".hidden", "_hidden"},
        {"..:", "_._"},
        {"a..b", "a..b"},
        {"Nikon.", "Nikon."},
    };
    for (const auto& r : rows) {
        const auto p = builder.path(scanned("x.jpg", MediaType::photo), r.camera, root);
        EXPECT_EQ(p, root / "2026" / r.folder / "x.jpg") << r.camera;
        // Exactly three levels below the root, none of them a way out.
        EXPECT_EQ(std::distance(p.begin(), p.end()), 5) << r.camera;
        // A path that lexical normalisation leaves unchanged holds no "." or ".." element.
        EXPECT_EQ(p.lexically_normal(), p) << r.camera;
    }
}

TEST(DestinationPathBuilder, AFolderNameLongerThan255BytesIsCutAtACharacterBoundary) {
    test::ScopedTimeZone tz("UTC");
    const DestinationPathBuilder builder(PathTemplate({PC::camera, PC::year}));
    const std::string a254(254, 'a');
    std::string kanji30;
    for (int i = 0; i < 30; ++i) kanji30 += "\u65E5"; // three bytes each
    struct Row { std::string camera; std::string folder; };
    // Names are cut to 255 bytes without splitting a UTF-8 character. With 200 "a" plus 30
    // three-byte kanji (290 bytes), 55 bytes remain after the letters, which fits 18 kanji (54
    // bytes), so the folder is 254 bytes. Cleaning comes before cutting, so a leading "\n" or "."
    // becomes "_" and the name still ends at 255 bytes.
    const Row rows[] = {
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(300, 'a'), std::string(255, 'a')},
        {std::string(253, 'a') + "\u00E9", std::string(253, 'a') + "\u00E9"}, // 255 bytes
        {a254 + "\u00E9", a254},                                               // 256: no half letter
        {a254 + "\u65E5", a254},
        {std::string(200, 'a') + kanji30, std::string(200, 'a') + kanji30.substr(0, 18 * 3)},
        {"\n" + std::string(300, 'a'), "_" + a254},                             // cleaned, then cut
        {"." + std::string(300, 'a'), "_" + a254},
    };
    for (const auto& r : rows) {
        const auto p = builder.path(scanned("x.jpg", MediaType::photo), r.camera, "/lib");
        EXPECT_EQ(p, std::filesystem::path("/lib") / r.folder / "2026" / "x.jpg") << r.camera.size();
    }
}

TEST(DestinationPathBuilder, EmptyLevelsAreSkippedAndLaterOnesMoveUp) {
    test::ScopedTimeZone tz("UTC");
    const DestinationPathBuilder builder(PathTemplate({PC::camera, PC::fileExtension, PC::mediaType, PC::day}));
    struct Row { const char* fileName; const char* camera; const char* expected; };
    // An empty camera name or a missing extension drops that level, and the levels after it move
    // up one place.
    const Row rows[] = {
        {"C0001.MP4", "FX3", "/lib/FX3/MP4/Videos/12/C0001.MP4"},
        {"C0001", "FX3", "/lib/FX3/Videos/12/C0001"},
        {"C0001.MP4", "", "/lib/MP4/Videos/12/C0001.MP4"},
        {"C0001", "", "/lib/Videos/12/C0001"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(builder.path(scanned(r.fileName, MediaType::video), r.camera, "/lib"), r.expected) << r.fileName;
    // An empty template puts the file directly under the root.
    EXPECT_EQ(DestinationPathBuilder(PathTemplate()).path(scanned("a.jpg", MediaType::photo), "X", "/lib"), "/lib/a.jpg");
}

// The file's own camera name is used even when it is empty. Only when it is absent does the
// session camera's display name apply, and without a session the name is "Unknown_Camera".
TEST(DestinationPathBuilder, CameraNameFallsBackToSessionCameraThenUnknown) {
    EXPECT_EQ(DestinationPathBuilder::cameraName(scanned("a.jpg", MediaType::photo, 1, "Z 8"), camera("Card cam")), "Z 8");
    EXPECT_EQ(DestinationPathBuilder::cameraName(scanned("a.jpg", MediaType::photo, 1, ""), camera("Card cam")), "");
    EXPECT_EQ(DestinationPathBuilder::cameraName(scanned("a.jpg", MediaType::photo), camera("Card cam")), "Card cam");
    EXPECT_EQ(DestinationPathBuilder::cameraName(scanned("a.jpg", MediaType::photo)), "Unknown_Camera");
}

class PresenceCheck : public ::testing::Test {
protected:
    test::ScopedTimeZone tz{"Europe/Berlin"};
    test::TempDir dir;
    DestinationChecker checker{PathTemplate::defaultTemplate()};

    // Puts a copy of file at its place under root with the given size and modification time.
    std::filesystem::path place(const ScannedFile& file, const std::filesystem::path& root, std::string_view cameraName,
                                std::int64_t size, Date modified) {
        // The copy is placed by the checker's own builder, so it sits exactly where isPresent
        // looks.
        const auto target = checker.pathBuilder.path(file, cameraName, root);
        test::writeFile(target, std::string(static_cast<std::size_t>(size), 'x'));
        fs::setModificationTime(target, modified);
        return target;
    }
};

// For stills the size must be equal and the modification time must lie within two seconds of
// capture. Exactly ±2 s counts, but 2 s plus 1 ms does not.
TEST_F(PresenceCheck, StillsNeedEqualSizeAndTimeWithinTwoSeconds) {
    const ScannedFile raw = scanned("DSC01234.ARW", MediaType::rawPhoto, 100, "Sony");
    struct Row { std::int64_t size; Date::duration offset; bool present; };
    const Row rows[] = {
        {100, 0s, true},
        {100, 2s, true},
        {100, -2s, true},
        {100, 1999ms, true},
        {100, 2500ms, false},
        {100, -2500ms, false},
        {100, 2s + 1ms, false},
        {100, 24h, false},
        {99, 0s, false},
        {101, 0s, false},
    };
    for (MediaType type : {MediaType::rawPhoto, MediaType::photo}) {
        ScannedFile file = raw;
        file.mediaType = type;
        for (const auto& r : rows) {
            // Every row gets a fresh root, so copies from earlier rows cannot answer.
            test::TempDir root;
            place(file, root.path(), "Sony", r.size, file.captureDate + r.offset);
            EXPECT_EQ(checker.isPresent(file, "Sony", root.path()), r.present)
                << toString(type) << " size " << r.size << " offset ms "
                << std::chrono::duration_cast<std::chrono::milliseconds>(r.offset).count();
        }
    }
}

TEST_F(PresenceCheck, VideosAndSidecarsNeedOnlyEqualSize) {
    for (MediaType type : {MediaType::video, MediaType::sidecar}) {
        const ScannedFile file = scanned("C0001.MP4", type, 64, "FX3");
        test::TempDir same, bigger;
        // Four hundred days off still counts, because only size is compared for these kinds.
        place(file, same.path(), "FX3", 64, file.captureDate - 24h * 400);
        place(file, bigger.path(), "FX3", 65, file.captureDate);
        EXPECT_TRUE(checker.isPresent(file, "FX3", same.path())) << toString(type);
        EXPECT_FALSE(checker.isPresent(file, "FX3", bigger.path())) << toString(type);
    }
}

// Only a regular file at the exact place counts. A missing root, a folder, or a symlink, even one
// pointing to a file, does not.
TEST_F(PresenceCheck, AnythingButARegularFileAtThePlaceIsNotPresent) {
    const ScannedFile file = scanned("C0001.MP4", MediaType::video, 0, "FX3");
    const auto target = checker.pathBuilder.path(file, "FX3", dir.path());
    EXPECT_FALSE(checker.isPresent(file, "FX3", dir.path()));                      // nothing there
    EXPECT_FALSE(checker.isPresent(file, "FX3", dir.path() / "unmounted-drive"));  // no root
    std::filesystem::create_directories(target);                                    // a folder
    EXPECT_FALSE(checker.isPresent(file, "FX3", dir.path()));
    std::filesystem::remove(target);
    test::writeFile(dir.path() / "elsewhere.mp4", "");
    std::filesystem::create_symlink(dir.path() / "elsewhere.mp4", target);         // a link
    EXPECT_FALSE(checker.isPresent(file, "FX3", dir.path()));
    // A copy kept under a free name beside the place is not found either.
    std::filesystem::remove(target);
    test::writeFile(target.parent_path() / "C0001 (2).MP4", "");
    EXPECT_FALSE(checker.isPresent(file, "FX3", dir.path()));
}

TEST_F(PresenceCheck, ACopyUnderAnEarlierFreeNameCountsWhenAnotherFileHoldsThePlace) {
    // The import filed the file as "IMG_0006 (n).JPG" because another file held its name.
    const ScannedFile still = scanned("IMG_0006.JPG", MediaType::photo, 50, "Canon");
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::int64_t>> files; // name, size (dated at capture)
        Date::duration offset; // of the free-name copies' time
        bool present;
    };
    // When another file holds the place, the checker tries " (2)", " (3)" and so on until a name
    // is missing. Any of these can be the copy if its size and time match. A gap stops the search,
    // names like "(02)" or "(2)" without a space are not tried, and a free place means no free
    // names are looked at.
    const Row rows[] = {
        {"under (3)", {{"IMG_0006.JPG", 10}, {"IMG_0006 (2).JPG", 20}, {"IMG_0006 (3).JPG", 50}}, 0s, true},
        {"time off by 3 s", {{"IMG_0006.JPG", 10}, {"IMG_0006 (2).JPG", 50}}, 3s, false},
        {"other sizes only", {{"IMG_0006.JPG", 10}, {"IMG_0006 (2).JPG", 49}}, 0s, false},
        {"a gap ends the run of names", {{"IMG_0006.JPG", 10}, {"IMG_0006 (3).JPG", 50}}, 0s, false},
        {"not another rule's name", {{"IMG_0006.JPG", 10}, {"IMG_0006 (02).JPG", 50}, {"IMG_0006(2).JPG", 50}}, 0s, false},
        {"the place is free", {{"IMG_0006 (2).JPG", 50}}, 0s, false},
    };
    for (const auto& r : rows) {
        test::TempDir root;
        const auto folder = checker.pathBuilder.path(still, "Canon", root.path()).parent_path();
        for (const auto& [name, size] : r.files) {
            test::writeFile(folder / name, std::string(static_cast<std::size_t>(size), 'x'));
            // The file that holds the place stays at capture time, and only the free-name copies
            // get the row's offset.
            fs::setModificationTime(folder / name, still.captureDate + (name == "IMG_0006.JPG" ? 0s : r.offset));
        }
        EXPECT_EQ(checker.isPresent(still, "Canon", root.path()), r.present) << r.what;
    }
}

TEST_F(PresenceCheck, NeedsImportWhenAnyRootLacksTheFile) {
    const ScannedFile file = scanned("C0001.MP4", MediaType::video, 8, "FX3");
    const std::filesystem::path a = dir.path() / "a", b = dir.path() / "b";
    place(file, a, "FX3", 8, file.captureDate);
    // With no roots nothing is needed.
    EXPECT_FALSE(checker.needsImport(file, std::nullopt, {}));
    EXPECT_FALSE(checker.needsImport(file, std::nullopt, {a}));
    EXPECT_TRUE(checker.needsImport(file, std::nullopt, {a, b}));
    EXPECT_TRUE(checker.needsImport(file, std::nullopt, {b, a}));
    place(file, b, "FX3", 8, file.captureDate);
    // Because the file's own name "FX3" wins over the session camera "Other", both roots are
    // searched under FX3 and hold the file.
    EXPECT_FALSE(checker.needsImport(file, camera("Other"), {a, b}));  // the file's own camera name wins
}

TEST_F(PresenceCheck, NeedsImportLooksUnderTheSessionCameraOrUnknownCamera) {
    // The file has no camera of its own, so the folder searched depends only on whether a session
    // camera is given.
    const ScannedFile file = scanned("C0001.MP4", MediaType::video, 8);
    const std::filesystem::path unknown = dir.path() / "unknown", session = dir.path() / "session";
    EXPECT_EQ(place(file, unknown, "Unknown_Camera", 8, file.captureDate).parent_path().filename(), "Unknown_Camera");
    place(file, session, "Card cam", 8, file.captureDate);
    EXPECT_FALSE(checker.needsImport(file, std::nullopt, {unknown}));
    EXPECT_TRUE(checker.needsImport(file, camera("Card cam"), {unknown}));
    EXPECT_FALSE(checker.needsImport(file, camera("Card cam"), {session}));
    EXPECT_TRUE(checker.needsImport(file, std::nullopt, {session}));
}
