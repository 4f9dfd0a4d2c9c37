// The texts of a re-organise and an in-place re-layout: summaries and titles in each way a run can
// end, the status lines of a running job, and the refusal met on a library being re-laid out.
#include "core/records/ReorganizeReport.h"

#include "core/base/FileSize.h"
#include "core/records/JobStatus.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ReorganizeReport, SummaryAndTitleOfEachEnd)
{
    // The expected texts build the size from formatFileSize itself, so they hold whatever that
    // formatting gives for 5000 bytes.
    const std::string size = formatFileSize(5000);
    struct Case {
        std::int64_t inPlace, failed;
        bool cancelled;
        std::string summary, title;
    };
    // The rows show the order of the parts: a cancel prefix, then the in-place count, then the
    // FAILED count. A count of zero leaves its part out. The title is chosen with cancel ahead of
    // failure, and failure ahead of completion; the last row has both and gets the cancelled
    // title.
    const Case cases[] = {
        {0, 0, false, "Re-organized 7 files (" + size + ")", "Re-organize complete"},
        {3, 0, false, "Re-organized 7 files (" + size + "), 3 already in place", "Re-organize complete"},
        {0, 2, false, "Re-organized 7 files (" + size + "), 2 FAILED", "Re-organize finished with errors"},
        {3, 2, true, "Cancelled \u2014 Re-organized 7 files (" + size + "), 3 already in place, 2 FAILED",
         "Re-organize cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        // Every row uses the same 7 files and 5000 bytes, so only the three varied inputs can
        // change the text.
        EXPECT_EQ(ReorganizeReport::summaryLine(7, 5000, c.inPlace, c.failed, c.cancelled), c.summary);
        EXPECT_EQ(ReorganizeReport::noticeTitle(c.cancelled, c.failed), c.title);
    }
    EXPECT_EQ(ReorganizeReport::cancelledStatus(), "Re-organize cancelled");
    // Counts are plain digits, however large.
    EXPECT_EQ(ReorganizeReport::summaryLine(9944, 5000, 1200, 0, false),
              "Re-organized 9944 files (" + size + "), 1200 already in place");
}

TEST(ReorganizeReport, RelayoutMessageTitleStatusAndBlock)
{
    const std::string size = formatFileSize(10);
    EXPECT_EQ(ReorganizeReport::relayoutMessage(2, 10, 0), "Re-organized 2 files (" + size + ") to the new layout");
    EXPECT_EQ(ReorganizeReport::relayoutMessage(2, 10, 1), "Re-organized 2 files (" + size + ") to the new layout, 1 FAILED");
    // The optional fourth argument counts duplicate copies removed. Its part comes before the
    // FAILED part.
    EXPECT_EQ(ReorganizeReport::relayoutMessage(2, 10, 1, 127),
              "Re-organized 2 files (" + size + ") to the new layout, 127 duplicate copies removed, 1 FAILED");
    // The title is chosen by the failure count alone: zero gives the success title.
    EXPECT_EQ(ReorganizeReport::relayoutNoticeTitle(0), "Library re-organized");
    EXPECT_EQ(ReorganizeReport::relayoutNoticeTitle(1), "Re-organize finished with errors");

    EXPECT_EQ(JobStatus::starting(), "Starting\u2026");
    EXPECT_EQ(JobStatus::file(3, 120, "IMG_0003.JPG"), "[3/120] IMG_0003.JPG");
    // Read against its output, the call shows library 1 of 2 and file 2 of 2, ahead of the file
    // name.
    EXPECT_EQ(ReorganizeReport::relayoutStatus(1, 2, 2, 2, "B.JPG"), "Library 1/2 \u00B7 [2/2] B.JPG");

    EXPECT_EQ(ReorganizeReport::relayoutBlock("Photos"), "Photos is being re-organized. Try again when it is done.");
}

} // namespace
} // namespace vesk
