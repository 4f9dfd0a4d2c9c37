// Camera naming of scanned files: names typed for unknown cameras, overrides, groups, removal.
#include "CardWorkflow.h"

#include "core/records/DestinationPathBuilder.h"
#include "core/store/LibrarySidecar.h"

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

// Every file sits in one card folder with size 1 and an empty date. The name ends the source path,
// so the camera pattern is read from it.
ScannedFile file(const std::string& name, MediaType type = MediaType::photo)
{
    return ScannedFile{"/card/DCIM/100/" + name, name, 1, type, Date{}, std::nullopt, std::nullopt, std::nullopt};
}

TEST(Cameras, NamingAPatternStoresOneCleanedCameraAndRenamesItsFiles)
{
    struct Case {
        std::string typed;
        std::string prefix;
        std::optional<std::string> displayName; // none: nothing changes
        std::string id;
    };
    // Typed names are trimmed of spaces, tabs and the em space, and a slash becomes an underscore.
    // A name that is blank or ".." after trimming changes nothing. The id joins "custom-", the
    // lower-cased name and the lower-cased prefix: "Fuji_X100" with QQF gives
    // custom-fuji_x100-qqf.
    const Case cases[] = {
        {"  Fuji X100 ", "QQF", "Fuji_X100", "custom-fuji_x100-qqf"},
        {"\tGoPro\u2003", "QQG", "GoPro", "custom-gopro-qqg"},
        {"a/b", "QQF", "a_b", "custom-a_b-qqf"}, // names the QQF pattern again: replaces the first
        {"   ", "QQF", std::nullopt, ""},
        {"..", "QQF", std::nullopt, ""},
        {"  ../../x  ", "QQ", ".._.._x", "custom-.._.._x-qq"},
    };
    CardWorkflow w;
    const auto library = w.addLibrary("Lib");
    w.model->cardImport().seedFiles({file("QQF0001.JPG"), file("QQF0002.JPG"), file("QQG0001.MP4", MediaType::video),
                              file("QQ00001.JPG")});
    for (const auto& c : cases) {
        // Taken by value, so the comparison below sees the list as it was before this assignment.
        const auto before = w.model->registry().config().customProfiles;
        w.model->registry().assignCamera(c.typed, CameraPattern{c.prefix});
        const auto& after = w.model->registry().config().customProfiles;
        if (!c.displayName) {
            EXPECT_EQ(after, before) << c.typed;
            continue;
        }
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.back().displayName, *c.displayName);
        EXPECT_EQ(after.back().id, c.id);
        EXPECT_EQ(after.back().filenamePrefixes, std::vector<std::string>{c.prefix});
        EXPECT_TRUE(after.back().exactPrefixMatch);
        // Only files matching this case's prefix are checked; the others keep the names of earlier
        // cases.
        for (const auto& f : w.model->cardImport().scannedFiles()) {
            if (CameraPattern::of(f.sourceURL).prefix == c.prefix) {
                EXPECT_EQ(f.cameraName, c.displayName) << f.fileName;
            }
        }
    }
    // One camera per pattern: QQF was named twice, the second name stays.
    const auto& profiles = w.model->registry().config().customProfiles;
    // The second QQF name removed Fuji and was appended after GoPro, which moved to the front; the
    // third profile is the ".._.._x" camera.
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].displayName, "GoPro");
    EXPECT_EQ(profiles[1].displayName, "a_b");

    // The typed "../../x" stays one folder inside the library.
    const ScannedFile& dsc = w.scanned("QQ00001.JPG");
    // ".._.._x" is one folder name that merely starts with dots. Normalising and taking the path
    // relative to the library must not climb out through a ".." part.
    const auto placed = DestinationPathBuilder(w.model->registry().config().pathTemplate).path(dsc, *dsc.cameraName, library);
    const auto relative = placed.lexically_normal().lexically_relative(library);
    EXPECT_FALSE(relative.empty());
    EXPECT_NE(*relative.begin(), "..");
    for (const auto& part : relative) EXPECT_NE(part, "..");
}

TEST(Cameras, GroupsNamesOverridesAndRemoval)
{
    CardWorkflow w;
    w.addLibrary("Lib");
    // The groups are the card's and the re-organise's: a change of either is told.
    int groupChanges = 0;
    // Only changes whose flags include groups are counted.
    QObject::connect(&w.model->cameraNaming(), &CameraNaming::changed, [&](CameraNaming::Changes what) {
        if (what & CameraNaming::Change::groups) ++groupChanges;
    });
    w.model->cardImport().seedFiles({file("ABC_1.JPG"), file("ABC_2.JPG"), file("ZZ1.JPG")});
    EXPECT_EQ(groupChanges, 1);
    w.model->reorganize().seed({.files = {file("ABC_3.JPG")}});
    // At least one more, since seeding the re-organise may tell more than once.
    EXPECT_GE(groupChanges, 2);
    // ABC_ counts the two card files and the one re-organise file; its sample is the first card
    // file.
    auto groups = w.model->cameraNaming().unknownCameraGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].pattern.prefix, "ABC_");
    EXPECT_EQ(groups[0].count, 3);
    EXPECT_EQ(groups[0].sample.fileName, "ABC_1.JPG");

    // Override and clear one file's camera; a file no longer scanned changes nothing.
    const CameraProfile builtIn = CameraProfile::builtIn().front();
    const int beforeOverride = groupChanges;
    w.model->cameraNaming().overrideCamera(w.scanned("ZZ1.JPG"), builtIn);
    EXPECT_EQ(w.scanned("ZZ1.JPG").cameraName, builtIn.displayName);
    EXPECT_EQ(groupChanges, beforeOverride + 1);
    w.model->cameraNaming().overrideCamera(file("GONE.JPG"), builtIn);
    // Passing no profile clears the override, so the file has no camera id again.
    w.model->cameraNaming().overrideCamera(w.scanned("ZZ1.JPG"), std::nullopt);
    EXPECT_FALSE(w.scanned("ZZ1.JPG").cameraID);

    // A user camera named like a built-in one is listed once.
    w.model->registry().assignCamera(builtIn.displayName, CameraPattern{"ABC_"});
    const auto names = w.model->registry().existingCameraNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), builtIn.displayName), 1);
    EXPECT_EQ(w.model->reorganize().scannedFiles()[0].cameraName, builtIn.displayName);

    // Removing it saves, rewrites the sidecars, pushes the preferences and re-identifies.
    const std::string id = w.model->registry().config().customProfiles.back().id;
    // Pending writes finish first so the counter baseline is not raced. The store is emptied so
    // the later lookup proves the removal pushed the preferences.
    w.model->registry().waitForSidecarWrites();
    const auto writesBefore = w.model->registry().sidecarWritesDone();
    w.fakes.keyValueStore->datas.clear();
    EXPECT_TRUE(w.model->registry().removeCustomCamera(id));
    // The id is already gone, so a second removal reports false.
    EXPECT_FALSE(w.model->registry().removeCustomCamera(id));
    for (const auto& p : w.model->registry().config().customProfiles) EXPECT_NE(p.id, id);
    EXPECT_FALSE(w.scanned("ABC_1.JPG").cameraID);
    EXPECT_TRUE(w.fakes.keyValueStore->datas.contains("vesk.customProfiles"));
    w.model->registry().waitForSidecarWrites();
    EXPECT_GT(w.model->registry().sidecarWritesDone(), writesBefore);
    // Reloading from disk proves the removal was saved, not only held in memory.
    for (const auto& p : AppConfig::load(AppConfig::defaultURL(), SystemClock::shared()).customProfiles)
        EXPECT_NE(p.id, id);
}

TEST(Cameras, NamesFromASidecarOrTypedNeverPlaceFilesOutsideTheLibrary)
{
    CardWorkflow w;
    const auto card = w.mount("CARD", true, {{"ABC0001.JPG", "abc"}, {"QQX0001.JPG", "qqx"}});
    const auto library = makeFolder("Lib");
    LibrarySidecar sidecar;
    CameraProfile carried;
    carried.id = "custom-ab";
    carried.displayName = "a/b";
    carried.filenamePrefixes = {"ABC"};
    carried.exactPrefixMatch = true;
    sidecar.customProfiles = {carried};
    // The sidecar is in place before the library is added, so its profile, named "a/b", is carried
    // into the registry then.
    writeFile(library / ".vesk" / "library.json", sidecar.toJson().dump());
    EXPECT_EQ(w.addLibrary("Lib"), library);
    const auto& profiles = w.model->registry().config().customProfiles;
    ASSERT_TRUE(std::any_of(profiles.begin(), profiles.end(), [](const CameraProfile& p) { return p.id == "custom-ab"; }));
    // The carried name lost its slash on the way in.
    for (const auto& p : profiles) EXPECT_EQ(p.displayName.find('/'), std::string::npos) << p.displayName;

    w.model->cardImport().refreshSources();
    w.scanAndWait();
    // Named after the scan: the QQX file's camera name changes in place.
    w.model->registry().assignCamera("  ../../x  ", CameraPattern{"QQX"});
    EXPECT_EQ(w.scanned("QQX0001.JPG").cameraName, ".._.._x");
    w.settleNeeded(); // the renamed files' places are checked again
    w.model->cardImport().runImport();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == CardImport::Phase::Kind::finished; }));
    // Both card files were copied: ABC0001 under the carried camera, QQX0001 under the typed one.
    EXPECT_TRUE(w.model->cardImport().phase().summary.starts_with("Copied 2 files (")) << w.model->cardImport().phase().summary;

    // Every copy is below the library; no copy anywhere else in the test's folder.
    std::vector<std::filesystem::path> copies;
    // The whole temporary folder is searched, so a copy placed outside the library would also be
    // counted; exactly two means none escaped.
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::temp_directory_path()))
        if (e.is_regular_file() && e.path().extension() == ".JPG" && !e.path().string().starts_with(card.string()))
            copies.push_back(e.path());
    ASSERT_EQ(copies.size(), 2u);
    for (const auto& c : copies) {
        // Each copy's path relative to the library must be non-empty and have no part that climbs
        // out.
        const auto relative = c.lexically_normal().lexically_relative(library);
        ASSERT_FALSE(relative.empty()) << c;
        for (const auto& part : relative) EXPECT_NE(part, "..") << c;
    }
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
