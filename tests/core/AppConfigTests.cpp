// The configuration file: its form, defaults, S1 on unreadable files and failed saves.
#include "core/store/AppConfig.h"
#include "core/store/SupportFolder.h"
#include "core/base/AtomicFile.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/mount.h>

using namespace vesk;

namespace {

// A fixed clock makes the aside file's name predictable: kAside carries the same seconds value the
// clock holds.
const ManualClock kClock(dates::fromUnixSeconds(1781265600));
const char* kAside = "config.json.unreadable-1781265600";

// The sample covers a destination without a year range and one with a range and a non-ASCII name,
// plus a custom profile and a non-default path template, so round trips exercise every optional
// field.
AppConfig sampleConfig() {
    AppConfig config;
    config.destinations.push_back({*Uuid::parse("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b"), "Main", "/srv/photos",
                                   std::nullopt});
    config.destinations.push_back({*Uuid::parse("11111111-2222-4333-8444-555555555555"), "Archive 2019–2021",
                                   "/media/me/Archive", YearRange{2019, 2021}});
    config.customProfiles.push_back(CameraProfile{"user.x100", "My X100", {}, {}, {}, {}, {}, false});
    config.pathTemplate = PathTemplate({PathComponent::yearMonth, PathComponent::camera, PathComponent::mediaType});
    return config;
}

} // namespace

TEST(AppConfig, DefaultLocationIsInTheSupportFolder) {
    EXPECT_EQ(AppConfig::defaultURL(), support::folder() / "config.json");
    EXPECT_EQ(AppConfig{}.pathTemplate, PathTemplate::defaultTemplate());
}

TEST(AppConfig, RoundTripIsEqualSortedAndByteIdentical) {
    test::TempDir dir;
    // None of these folders exist yet, so save must create the whole chain.
    const auto file = dir.path() / "Support" / "Vesk" / "config.json"; // folders created on save
    const AppConfig config = sampleConfig();
    config.save(file);
    const std::string text = test::readFile(file);
    EXPECT_EQ(AppConfig::load(file, kClock), config);

    // Pretty-printed, keys sorted at every level; the year range only where there is one.
    const auto custom = text.find("\"customProfiles\"");
    const auto libs = text.find("\"destinations\"");
    const auto layout = text.find("\"pathTemplate\"");
    // The top-level keys must appear in alphabetical order.
    EXPECT_LT(custom, libs);
    EXPECT_LT(libs, layout);
    EXPECT_NE(text.find("\n  \""), std::string::npos);
    // The saved text must equal what dumpPretty makes from its own parse, so the written form is
    // canonical.
    EXPECT_EQ(text, json::dumpPretty(Json::parse(text)));
    const Json written = Json::parse(text);
    EXPECT_FALSE(written["destinations"][0].contains("yearRange"));
    EXPECT_EQ(written["destinations"][1]["yearRange"], Json::parse("[2019,2021]"));
    // The id is written in upper case even though it was parsed from lower case.
    EXPECT_EQ(written["destinations"][0]["id"], "6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B");

    // Saving the same configuration again must give identical bytes and leave no temporary file
    // beside the result.
    config.save(file);
    EXPECT_EQ(test::readFile(file), text);
    EXPECT_EQ(test::listNames(file.parent_path()), std::vector<std::string>{"config.json"});
}

TEST(AppConfig, MissingEmptyAndNullGiveTheEmptyConfiguration) {
    test::TempDir dir;
    const auto file = dir.path() / "config.json";
    // A missing file gives the empty configuration, and the final check shows no aside copy is
    // made for it.
    EXPECT_EQ(AppConfig::load(file, kClock), AppConfig{});
    for (const char* text : {"{}", R"({"destinations": null, "customProfiles": null, "pathTemplate": null})"}) {
        test::writeFile(file, text);
        EXPECT_EQ(AppConfig::load(file, kClock), AppConfig{}) << text;
    }
    EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(AppConfig, OlderLayoutLoadsAllLibrariesAndIsSavedWithoutBookmarks) {
    test::TempDir dir;
    const auto file = dir.path() / "config.json";
    test::writeFile(file, R"({
      "destinations": [
        {"id": "6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B", "name": "Main", "path": "/srv/photos", "bookmark": "Zm9v"},
        {"id": "11111111-2222-4333-8444-555555555555", "name": "B", "path": "/b", "bookmark": "YmFy"}
      ],
      "cardBookmarks": {"card": "Zm9v"}
    })");
    const AppConfig config = AppConfig::load(file, kClock);
    ASSERT_EQ(config.destinations.size(), 2u);
    EXPECT_EQ(config.destinations[1].path, "/b");
    config.save(file);
    const Json written = Json::parse(test::readFile(file));
    // Only the three current keys remain: the bookmark fields of the older layout are dropped on
    // save.
    EXPECT_EQ(written.size(), 3u);
    EXPECT_FALSE(written.contains("cardBookmarks"));
    EXPECT_FALSE(written["destinations"][0].contains("bookmark"));
}

TEST(AppConfig, UndecodableFileGivesDefaultsAndIsKeptAsidePastTheNextSave) {
    const std::string good = json::dumpPretty(sampleConfig().toJson());
    // The bad inputs are a truncated file, a reversed year range, destinations given as an object,
    // a destination without a path, a profile with only an id, a template naming "week", a
    // template given as an array, and a top-level array.
    const std::string bad[] = {
        good.substr(0, good.size() / 2), // truncated
        R"({"destinations": [{"id": "6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B", "name": "A", "path": "/a", "yearRange": [2021, 2019]}]})",
        R"({"destinations": {"id": "6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B"}})",
        R"({"destinations": [{"id": "6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B", "name": "A", "path": "/a"},
                             {"id": "11111111-2222-4333-8444-555555555555", "name": "B"}]})",
        R"({"customProfiles": [{"id": "user.x"}]})",
        R"({"pathTemplate": {"components": ["year", "week"]}})",
        R"({"pathTemplate": ["year"]})",
        R"([])",
    };
    for (const auto& text : bad) {
        test::TempDir dir;
        const auto file = dir.path() / "config.json";
        test::writeFile(file, text);
        EXPECT_EQ(AppConfig::load(file, kClock), AppConfig{}) << text;
        // The load leaves the unreadable text under the aside name.
        EXPECT_EQ(test::readFile(dir.path() / kAside), text);
        sampleConfig().save(file);
        // The next save writes config.json but must not overwrite the aside copy.
        EXPECT_EQ(test::readFile(dir.path() / kAside), text);
        EXPECT_EQ(AppConfig::load(file, kClock), sampleConfig());
    }
}

TEST(AppConfig, OversizedFileIsNotReadButRenamedAsideAndGivesDefaults) {
    // A valid configuration in a 2 GiB sparse file: refused unread, and kept aside by a rename
    // (a copy would read it all and write 2 GiB into the support folder).
    test::TempDir dir;
    const auto file = dir.path() / "config.json";
    test::writeFile(file, json::dumpPretty(sampleConfig().toJson()));
    std::filesystem::resize_file(file, 2LL << 30);
    const auto before = fs::stat(file);
    // Failing only the millionth read means no read ever fails here; the fault hook just counts
    // the calls.
    io::Faults::failNth(io::Op::read, 1000000, EIO); // only counts the reads
    EXPECT_EQ(AppConfig::load(file, kClock), AppConfig{});
    EXPECT_LT(io::Faults::calls(io::Op::read), 10); // never read through
    io::Faults::reset();
    const auto aside = fs::stat(dir.path() / kAside);
    ASSERT_TRUE(aside);
    // The aside file is the same file as before, which proves it was renamed and not copied.
    EXPECT_TRUE(aside->sameFileAs(*before));
    EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{kAside});
}

TEST(AppConfig, ASymbolicLinkIsSavedThroughAndStaysALink) {
    // The configuration kept in a dotfiles folder, linked from the support folder.
    test::TempDir dir;
    const auto target = dir.path() / "dotfiles" / "vesk-config.json";
    test::writeFile(target, "{}");
    const auto file = dir.path() / "support" / "config.json";
    std::filesystem::create_directories(file.parent_path());
    // The relative link target is resolved from the link's own folder.
    std::filesystem::create_symlink("../dotfiles/vesk-config.json", file);
    sampleConfig().save(file);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(AppConfig::load(file, kClock), sampleConfig());
    // No temporary file is left beside the target, and the link's folder holds only the link.
    EXPECT_EQ(test::listNames(target.parent_path()), std::vector<std::string>{"vesk-config.json"});
    EXPECT_EQ(test::listNames(file.parent_path()), std::vector<std::string>{"config.json"});
}

TEST(AppConfig, SaveWhereAFileBlocksTheFolderThrowsAndWritesNothing) {
    test::TempDir dir;
    test::writeFile(dir.path() / "Vesk", "not a folder");
    const AppConfig config = sampleConfig();
    EXPECT_THROW(config.save(dir.path() / "Vesk" / "config.json"), std::system_error);
    // A failed save leaves the in-memory configuration unchanged, and the blocking file keeps its
    // content.
    EXPECT_EQ(config, sampleConfig());
    EXPECT_EQ(test::readFile(dir.path() / "Vesk"), "not a folder");
}

TEST(AppConfig, SaveOnAReadOnlyDriveThrowsAndKeepsTheOldFile) {
    test::TempDir dir;
    const auto folder = dir.path() / "Vesk";
    std::filesystem::create_directories(folder);
    // The tmpfs mount happens in a private namespace so it never reaches the host. Each return
    // code names the step that failed, and 0 means every check passed.
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(folder, false)) return 10;
        // An empty configuration is saved first so there is an old file to keep.
        AppConfig{}.save(folder / "config.json");
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 11;
        const AppConfig config = sampleConfig();
        try {
            config.save(folder / "config.json");
            return 12;
        } catch (const std::system_error&) {
        }
        if (!(config == sampleConfig())) return 13;
        // The old file must still load as the empty configuration after the failed save.
        if (AppConfig::load(folder / "config.json", kClock) != AppConfig{}) return 14;
        // The failed save must leave no temporary file in the read-only folder.
        if (test::listNames(folder) != std::vector<std::string>{"config.json"}) return 15;
        return 0;
    });
    EXPECT_EQ(code, 0);
}
