// Byte counts in the file style: unit edges, rounding into the next unit, the locale's separator.
#include "core/base/FileSize.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace vesk;

// Every row is checked under both en_US and de_DE; the expected text differs only in the decimal
// mark, so units, rounding and trimming must not depend on the locale.
TEST(FileSize, TableOfUnitEdges) {
    struct Case {
        std::int64_t bytes;
        const char* en;
        const char* de;
    };
    // The rows sit on rounding edges: 999'500 bytes rounds to 1000 KB and must show as 1 MB. MB
    // keeps one decimal, so 999'950'000 rounds up to 1 GB. GB and above keep two decimals, with
    // trailing zeros dropped.
    const Case cases[] = {
        {0, "Zero KB", "Zero KB"},
        {1, "1 byte", "1 byte"},
        {2, "2 bytes", "2 bytes"},
        {999, "999 bytes", "999 bytes"},
        {1000, "1 KB", "1 KB"},
        {1499, "1 KB", "1 KB"},
        {1500, "2 KB", "2 KB"},
        {999'499, "999 KB", "999 KB"},
        {999'500, "1 MB", "1 MB"},           // never "1000 KB"
        {1'000'000, "1 MB", "1 MB"},
        {1'250'000, "1.3 MB", "1,3 MB"},
        {3'040'000, "3 MB", "3 MB"},         // "3.0" trimmed
        {999'949'999, "999.9 MB", "999,9 MB"},
        {999'950'000, "1 GB", "1 GB"},       // never "1000 MB"
        {2'500'000'000, "2.5 GB", "2,5 GB"}, // "2.50" trimmed
        {2'345'678'901, "2.35 GB", "2,35 GB"},
        {999'995'000'000, "1 TB", "1 TB"},
        {1'234'567'890'123'456, "1.23 PB", "1,23 PB"},
        {INT64_MAX, "9.22 EB", "9,22 EB"},
        {-1500, "-2 KB", "-2 KB"},
    };
    for (const auto& c : cases) {
        // Streaming c.bytes names the failing row, since both checks run in one loop.
        EXPECT_EQ(formatFileSize(c.bytes, "en_US"), c.en) << c.bytes;
        EXPECT_EQ(formatFileSize(c.bytes, "de_DE"), c.de) << c.bytes;
    }
}

// en_US groups thousands with commas and de_DE with dots. The minus sign stays in front, and three
// digits or fewer get no separator, as -999 shows.
TEST(FileSize, CountsGroupDigitsByTheLocale) {
    struct Case {
        std::int64_t count;
        const char* en;
        const char* de;
    };
    const Case cases[] = {
        {0, "0", "0"},
        {999, "999", "999"},
        {1000, "1,000", "1.000"},
        {9944, "9,944", "9.944"},
        {11'183, "11,183", "11.183"},
        {1'234'567, "1,234,567", "1.234.567"},
        {-1234, "-1,234", "-1.234"},
        {-999, "-999", "-999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatCount(c.count, "en_US"), c.en) << c.count;
        EXPECT_EQ(formatCount(c.count, "de_DE"), c.de) << c.count;
    }
}
