// Library records: JSON form, equality and hashing, presence and free space.
#include "core/records/Destination.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace vesk;

namespace {
// The literal is written in lower case and the tests expect toJson to write it in upper case, so
// parse must accept either case. The dereference assumes the parse succeeds.
const Uuid kId = *Uuid::parse("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");
} // namespace

TEST(Destination, JsonFormWritesUpperCaseIdAndYearRangeOnlyWhenPresent) {
    // With no year range, toJson leaves the yearRange key out altogether instead of writing null,
    // as the exact compact string below shows.
    Destination plain{kId, "Archive", "/media/me/Archive", std::nullopt};
    EXPECT_EQ(json::dumpCompact(plain.toJson()),
              R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","name":"Archive","path":"/media/me/Archive"})");
    Destination ranged = plain;
    ranged.yearRange = YearRange{2019, 2021};
    EXPECT_EQ(ranged.toJson()["yearRange"], Json::parse("[2019,2021]"));
    // Decoding what was encoded must give back an equal record. That holds only if equality also
    // compares the year range.
    for (const auto& d : {plain, ranged}) EXPECT_EQ(Destination::fromJson(d.toJson()), d);

    // Lower-case ids, null ranges and unknown keys (an older layout's "bookmark") read fine.
    auto read = Destination::fromJson(Json::parse(
        R"({"id":"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b","name":"Archive","path":"/media/me/Archive",
            "yearRange":null,"bookmark":"AAAA"})"));
    // A null yearRange decodes as absent, so this record equals the one built without a range.
    EXPECT_EQ(read, plain);
    // Equal first and last years make a valid range. Only a reversed pair is rejected, as the next
    // test shows.
    EXPECT_EQ(Destination::fromJson(Json::parse(
                  R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","name":"A","path":"/a","yearRange":[2020,2020]})"))
                  .yearRange,
              (YearRange{2020, 2020}));
}

TEST(Destination, DecodingFailsOnMissingOrWrongValues) {
    // Each text breaks one rule: a missing id, name or path; an id that does not parse; a name
    // that is not a string; a reversed, short, long, non-integer or object range; or a top level
    // that is not an object.
    const char* bad[] = {
        R"({"name":"A","path":"/a"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","path":"/a"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","name":"A"})",
        R"({"id":"not-a-uuid","name":"A","path":"/a"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","name":7,"path":"/a"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","name":"A","path":"/a","yearRange":[2021,2019]})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","name":"A","path":"/a","yearRange":[2019]})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","name":"A","path":"/a","yearRange":[2019,2021,2022]})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","name":"A","path":"/a","yearRange":[2019.0,2021]})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","name":"A","path":"/a","yearRange":{"first":2019}})",
        R"([])",
    };
    for (const char* text : bad) EXPECT_THROW(Destination::fromJson(Json::parse(text)), JsonDecodeError) << text;
}

TEST(Destination, EqualityAndHashTellAbsentRangeFromPresentOne) {
    Destination a{kId, "A", "/a", std::nullopt};
    Destination b = a;
    b.yearRange = YearRange{2020, 2021};
    Destination c = b;
    c.yearRange = YearRange{2020, 2022};
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    // The duplicates of a and b collapse. A size of three shows that hashing and equality both
    // separate no range from a range, and also separate ranges that differ only in their last
    // year.
    std::unordered_set<Destination> set{a, b, c, a, b};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.count(Destination{kId, "A", "/a", YearRange{2020, 2021}}));
}

TEST(Destination, AvailabilityAndFreeSpace) {
    test::TempDir dir;
    test::writeFile(dir.path() / "file", "x");
    Destination folder{kId, "A", dir.path().string(), std::nullopt};
    Destination file{kId, "A", (dir.path() / "file").string(), std::nullopt};
    Destination missing{kId, "A", (dir.path() / "gone").string(), std::nullopt};
    // Only an existing directory is available. A regular file or a missing path is not, and a
    // missing path reports zero free bytes.
    EXPECT_TRUE(folder.isAvailable());
    EXPECT_FALSE(file.isAvailable());
    EXPECT_FALSE(missing.isAvailable());
    EXPECT_GT(folder.availableBytes(), 0);
    EXPECT_EQ(missing.availableBytes(), 0);
    EXPECT_EQ(folder.url(), dir.path());
}
