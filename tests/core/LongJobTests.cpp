// What the system is told while a long job holds the computer awake.
#include "core/records/LongJob.h"

#include <gtest/gtest.h>

#include <utility>

namespace vesk {
namespace {

TEST(LongJob, KeepAwakeReasons)
{
    const std::pair<LongJob, const char*> cases[] = {
        {LongJob::import, "Importing media to your drives"},
        {LongJob::mirror, "Backing up your library"},
    };
    for (const auto& [job, reason] : cases) EXPECT_EQ(keepAwakeReason(job), reason) << reason;
}

} // namespace
} // namespace vesk
