// What the system is told while a long job holds the computer awake.
#include "core/records/LongJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace vesk {
namespace {

// The exact text passed as the keep-awake reason for each LongJob value.
TEST(LongJob, KeepAwakeReasons)
{
    const std::pair<LongJob, const char*> cases[] = {
        {LongJob::import, "Importing media to your drives"},
        {LongJob::mirror, "Backing up your library"},
    };
    // Streaming the reason labels a failure with the case it came from.
    for (const auto& [job, reason] : cases) EXPECT_EQ(keepAwakeReason(job), reason) << reason;
}

TEST(LongJob, ProgressWords)
{
    // Below 2 seconds, as well as zero and NaN, the text is "almost done". 59.4 rounds to 59s, but
    // 59.5 rounds to 60 and shows as 1 min. 90 s is 1.5 min, shown as 2. 3570 s is 59.5 min, which
    // rounds to 60, so it reads 1h like 3599. 5400 s is 1h 30m.
    const std::pair<double, const char*> timesLeft[] = {
        {1.99, "almost done"},          {0, "almost done"},          {std::nan(""), "almost done"},
        {2, "about 2s left"},           {59.4, "about 59s left"},    {59.5, "about 1 min left"},
        {90, "about 2 min left"},       {3570, "about 1h left"},     {3599, "about 1h left"},
        {3600, "about 1h left"},        {5400, "about 1h 30m left"}, {7200, "about 2h left"},
    };
    for (const auto& [seconds, text] : timesLeft) EXPECT_EQ(timeLeftText(seconds), text) << seconds;
    EXPECT_EQ(speedText(2'000'000), "2 MB/s");
    // Zero speed is written as the word "Zero", not "0".
    EXPECT_EQ(speedText(0), "Zero KB/s");
}

} // namespace
} // namespace vesk
