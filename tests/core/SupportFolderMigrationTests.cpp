// The one-time move of the support folder from its former name.
#include "core/store/SupportFolderMigration.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(SupportFolderMigration, MovesOnlyTheLegacyFolderAndNeverMerges) {
    struct Case { bool legacy; bool current; std::vector<std::string> after; };
    // Each case says whether the Pelorin and Vesk folders exist beforehand and lists every file
    // expected afterwards.
    const Case cases[] = {
        {true, false, {"Vesk/config.json"}},
        {true, true, {"Pelorin/config.json", "Vesk/current.json"}},
        {false, true, {"Vesk/current.json"}},
        {false, false, {}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh parent folder, so no case sees another's files.
        test::TempDir parent;
        if (c.legacy) test::writeFile(parent.path() / "Pelorin" / "config.json", "{}");
        if (c.current) test::writeFile(parent.path() / "Vesk" / "current.json", "{}");
        SupportFolderMigration::run(parent.path());
        EXPECT_EQ(test::listFilesRecursive(parent.path()), c.after) << c.legacy << c.current;
    }
}

TEST(SupportFolderMigration, AnyItemAtTheCurrentNameStopsTheMove) {
    test::TempDir parent;
    test::writeFile(parent.path() / "Pelorin" / "config.json", "{}");
    // A dangling symlink at Vesk: std::filesystem::exists follows the link and would report false,
    // yet the move still does not happen.
    std::filesystem::create_symlink(parent.path() / "nowhere", parent.path() / "Vesk");
    SupportFolderMigration::run(parent.path());
    EXPECT_TRUE(std::filesystem::is_symlink(parent.path() / "Vesk"));
    EXPECT_TRUE(std::filesystem::exists(parent.path() / "Pelorin" / "config.json"));
}
