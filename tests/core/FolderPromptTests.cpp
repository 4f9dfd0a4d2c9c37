// What the folder panel says for each place that asks for a folder.
#include "core/records/FolderPrompt.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Each place builds its prompt from its own factory, and the comparison covers title and accept
// label together. A name passed in, such as a user or card name, appears inside the title.
TEST(FolderPrompt, TitleAndAcceptLabelOfEachPlace)
{
    struct Case {
        FolderPrompt prompt;
        FolderPrompt expected;
    };
    const Case cases[] = {
        {FolderPrompt::libraryFolder("ana"), {"Choose a library folder on a drive (e.g. /media/ana/Backup/Photos)", "Use as Library"}},
        {FolderPrompt::cardAccess("EOS_DIGITAL"),
         {"Select your camera card \u201CEOS_DIGITAL\u201D so Vesk can read it.", "Grant Access"}},
        {FolderPrompt::reorganizeFolders(),
         {"Choose one or more existing folders to re-file into your library layout", "Choose Folders"}},
    };
    // Streaming the expected title labels which place failed.
    for (const Case& c : cases) EXPECT_EQ(c.prompt, c.expected) << c.expected.title;
    // homeDriveName takes no argument and returns a fixed label.
    EXPECT_EQ(FolderPrompt::homeDriveName(), "This computer");
}

} // namespace
} // namespace vesk
