// The texts a backup run that returned is told with: the summary in each way a run can end, the
// notification title, and the line naming the library a failure was on.
#include "core/records/MirrorReport.h"

#include "core/base/FileSize.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(MirrorReport, SummaryTitleAndFailureLines)
{
    // The expected summaries embed whatever formatFileSize gives for 2048 bytes, so these cases do
    // not depend on that formatting.
    const std::string size = formatFileSize(2048);
    struct Case {
        std::int64_t conflicts, failed;
        bool cancelled;
        std::string summary, title;
    };
    // Every case keeps 3 mirrored files and 4 already present, varying only conflicts, failures
    // and cancellation: zero counts are left out, one conflict is singular, a failure outranks
    // conflicts in the title, and cancelling prefixes the summary and sets its own title.
    const Case cases[] = {
        {0, 0, false, "Mirrored 3 files (" + size + "), 4 already present", "Mirror complete"},
        {2, 0, false, "Mirrored 3 files (" + size + "), 4 already present, 2 conflicts", "Mirror finished with conflicts"},
        {2, 1, false, "Mirrored 3 files (" + size + "), 4 already present, 2 conflicts, 1 FAILED",
         "Mirror finished with errors"},
        {0, 1, false, "Mirrored 3 files (" + size + "), 4 already present, 1 FAILED", "Mirror finished with errors"},
        {1, 0, false, "Mirrored 3 files (" + size + "), 4 already present, 1 conflict", "Mirror finished with conflicts"},
        {2, 1, true, "Cancelled \u2014 Mirrored 3 files (" + size + "), 4 already present, 2 conflicts, 1 FAILED",
         "Backup cancelled"},
    };
    for (const Case& c : cases) {
        // Tracing the expected summary names the failing case in the output.
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(MirrorReport::summaryLine(3, 2048, 4, c.conflicts, c.failed, c.cancelled), c.summary);
        // noticeTitle takes cancelled, failed, conflicts in that order, unlike summaryLine.
        EXPECT_EQ(MirrorReport::noticeTitle(c.cancelled, c.failed, c.conflicts), c.title);
    }

    // True marks the source side, shown as "(source)" after the library name; an empty reason
    // drops the colon and message.
    EXPECT_EQ(MirrorReport::failureLine(273, "Backup B", false, "Cannot write to destination: full"),
              "273 failed on Backup B: Cannot write to destination: full");
    EXPECT_EQ(MirrorReport::failureLine(2, "Photos", true, "Permission denied"), "2 failed on Photos (source): Permission denied");
    EXPECT_EQ(MirrorReport::failureLine(1, "Photos", false, ""), "1 failed on Photos");
}

} // namespace
} // namespace vesk
