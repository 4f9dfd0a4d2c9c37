#include "core/records/DigestTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vesk;

namespace {

const std::string kDigestTableA(64, 'a');
const std::string kDigestTableB(64, 'b');

// A file as a walk finds it, with the facts a row is compared by.
FileDigest digestTableSeen(const std::string& path, std::int64_t size, std::int64_t modified, std::int64_t inode = 7) {
    return FileDigest{path, size, modified, inode, {}, 0};
}

} // namespace

// A walk asks in the table's order with a cursor; the answers must be those asked without one,
// also for a path the table lacks, for a path asked out of order, and for a path held by two rows
// (a row and a digest a job recorded beside it) of which only one stands.
TEST(DigestTable, OutdatedAnswersAlikeWithAndWithoutTheWalksCursor) {
    struct Look {
        const char* path;
        std::int64_t size;
        bool outdated;
    };
    const struct {
        const char* name;
        std::vector<FileDigest> rows;
        std::vector<Look> looks;
    } cases[] = {
        {"one row a path, in order, a miss and a changed file",
         {{"a/1.jpg", 10, 100, 7, kDigestTableA, 0}, {"a/2.jpg", 20, 100, 7, kDigestTableA, 0}, {"b/3.jpg", 30, 100, 7, kDigestTableB, 0}},
         {{"a/1.jpg", 10, false}, {"a/15.jpg", 5, false}, {"a/2.jpg", 21, true}, {"b/3.jpg", 30, false}}},
        {"one row a path, out of order",
         {{"a/1.jpg", 10, 100, 7, kDigestTableA, 0}, {"a/2.jpg", 20, 100, 7, kDigestTableA, 0}, {"b/3.jpg", 30, 100, 7, kDigestTableB, 0}},
         {{"b/3.jpg", 31, true}, {"a/1.jpg", 10, false}, {"a/2.jpg", 20, false}, {"a/2.jpg", 22, true}}},
        {"a path with a standing row and an outdated one after it",
         {{"a/1.jpg", 10, 100, 7, kDigestTableA, 0}, {"a/2.jpg", 20, 100, 7, kDigestTableA, 0}, {"a/1.jpg", 11, 100, 7, kDigestTableB, 0}},
         {{"a/1.jpg", 10, true}, {"a/2.jpg", 20, false}}},
        {"a path whose first row is outdated, the later one standing",
         {{"a/1.jpg", 9, 100, 7, kDigestTableA, 0}, {"a/2.jpg", 20, 100, 7, kDigestTableA, 0}, {"a/1.jpg", 10, 100, 7, kDigestTableB, 0}},
         {{"a/1.jpg", 10, true}, {"a/2.jpg", 20, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DigestTable table(c.rows);
        std::size_t cursor = 0;
        for (const Look& look : c.looks) {
            SCOPED_TRACE(look.path);
            const FileDigest now = digestTableSeen(look.path, look.size, 100);
            EXPECT_EQ(table.outdated(look.path, now, true), look.outdated);
            EXPECT_EQ(table.outdated(look.path, now, true, &cursor), look.outdated);
        }
    }
}

// A digest is held only in the form an index writes it, 64 lower-case hexadecimal digits; any
// other text leaves the file's content unknown. One held reads back as it was written.
TEST(DigestTable, HoldsOnlyLowerCaseHexadecimalDigests) {
    const std::string every = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const struct {
        std::string sha256;
        bool held;
    } cases[] = {
        {every, true},
        {std::string(64, 'f'), true},
        {std::string(64, '0'), true},
        {"A" + every.substr(1), false},
        {every.substr(0, 63) + "g", false},
        {every.substr(0, 31) + "/" + every.substr(32), false},
        {every.substr(0, 40) + ":" + every.substr(41), false},
        {every.substr(0, 10) + std::string(1, '\xe9') + every.substr(11), false},
        {every.substr(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sha256);
        const DigestTable table({{"a/1.jpg", 10, 100, 7, c.sha256, 0}});
        const auto found = table.find("a/1.jpg", digestTableSeen("a/1.jpg", 10, 100), true);
        EXPECT_EQ(found.has_value(), c.held);
        if (found) {
            EXPECT_EQ(*found, c.sha256);
        }
    }
}
