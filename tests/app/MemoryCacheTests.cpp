/*
 * Tests MemoryCache<int> as an LRU store. The first test traces eviction, replacement, removal and
 * clearing on a single thread. The second test has four threads share one cache and checks that
 * its size stays within the limit.
 */
#include "app/media/MemoryCache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vesk {
namespace VESK_UNITY_ID {
namespace {

TEST(MemoryCache, EvictsTheLeastRecentlyUsedBeyondItsLimit) {
    MemoryCache<int> cache(3);
    cache.insert("a", 1);
    cache.insert("b", 2);
    cache.insert("c", 3);
    ASSERT_EQ(cache.value("a"), 1); // "a" is now the most recent
    cache.insert("d", 4);           // evicts "b"
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.value("b"));
    EXPECT_EQ(cache.value("a"), 1);
    EXPECT_EQ(cache.value("c"), 3);
    EXPECT_EQ(cache.value("d"), 4);

    cache.insert("c", 30); // a replacement adds no entry
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.value("c"), 30);

    cache.remove("a");
    EXPECT_FALSE(cache.value("a"));
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
}

TEST(MemoryCache, StaysWithinItsLimitUnderConcurrentUse) {
    MemoryCache<int> cache(50);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                // Keys run over 120 values, more than the limit of 50, so eviction keeps
                // happening; for example, t=1 and i=2 give key "15".
                const QString key = QString::number((i * 7 + t) % 120);
                cache.insert(key, i);
                (void)cache.value(QString::number(i % 120));
                // This fires when i is 0, 97, 194 and so on, mixing removals in with inserts.
                if (i % 97 == 0) cache.remove(key);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_LE(cache.size(), 50u);
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk
