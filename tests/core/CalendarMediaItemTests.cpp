/*
 * Checks how CalendarMediaItem::group turns a flat list of paths into tiles. Files that share a
 * stem (compared without case or accent differences) and a kind become one tile; sidecars and
 * unknown files drop out; tiles are sorted by primary file name. Each table case is turned into
 * expected items with toItem and compared whole, and groupCount on bare file names must give the
 * same count. A still is primary when one exists; otherwise the smallest path is, as with X.ARW
 * before X.DNG.
 */
#include "core/media/CalendarMediaItem.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {
namespace {

using Paths = std::vector<std::filesystem::path>;

// One expected tile in plain strings: the primary path, its kind, the optional paired raw and
// every member in input order.
struct Tile {
    std::string primary;
    MediaType type;
    std::optional<std::string> raw;
    std::vector<std::string> members;
};

struct GroupingCase {
    const char* name;
    std::vector<std::string> input;
    std::vector<Tile> expected;
};

// The raw is set only when the tile names one, so nullopt matches a tile without a raw.
CalendarMediaItem toItem(const Tile& t) {
    CalendarMediaItem item;
    item.primary = t.primary;
    item.mediaType = t.type;
    if (t.raw) item.raw = *t.raw;
    for (const auto& m : t.members) item.members.emplace_back(m);
    return item;
}

// One-letter kinds keep the case table readable.
const MediaType P = MediaType::photo;
const MediaType R = MediaType::rawPhoto;
const MediaType V = MediaType::video;

TEST(CalendarMediaItem, GroupsByStemAndKind) {
    const std::vector<GroupingCase> cases = {
        {"empty", {}, {}},
        {"sidecars and unknown files only", {"/d/a.xmp", "/d/b.txt", "/d/README", "/d/c.THM"}, {}},
        {"still with raw",
         {"/d/DSC01234.JPG", "/d/DSC01234.ARW"},
         {{"/d/DSC01234.JPG", P, "/d/DSC01234.ARW", {"/d/DSC01234.JPG", "/d/DSC01234.ARW"}}}},
        {"raw listed before its still keeps input order in members",
         {"/d/DSC1.ARW", "/d/DSC1.JPG"},
         {{"/d/DSC1.JPG", P, "/d/DSC1.ARW", {"/d/DSC1.ARW", "/d/DSC1.JPG"}}}},
        {"two stills: the smaller path is primary",
         {"/d/IMG_1.JPG", "/d/IMG_1.HEIC", "/d/IMG_1.ARW"},
         {{"/d/IMG_1.HEIC", P, "/d/IMG_1.ARW", {"/d/IMG_1.JPG", "/d/IMG_1.HEIC", "/d/IMG_1.ARW"}}}},
        {"raw alone", {"/d/X.DNG"}, {{"/d/X.DNG", R, std::nullopt, {"/d/X.DNG"}}}},
        {"two raws without a still",
         {"/d/X.DNG", "/d/X.ARW"},
         {{"/d/X.ARW", R, std::nullopt, {"/d/X.DNG", "/d/X.ARW"}}}},
        {"still without raw", {"/d/a.png"}, {{"/d/a.png", P, std::nullopt, {"/d/a.png"}}}},
        {"video and still of one name are two tiles",
         {"/d/CLIP.MOV", "/d/CLIP.JPG"},
         {{"/d/CLIP.JPG", P, std::nullopt, {"/d/CLIP.JPG"}}, {"/d/CLIP.MOV", V, std::nullopt, {"/d/CLIP.MOV"}}}},
        {"two videos of one name are one tile",
         {"/d/CLIP.MP4", "/d/CLIP.MOV"},
         {{"/d/CLIP.MOV", V, std::nullopt, {"/d/CLIP.MP4", "/d/CLIP.MOV"}}}},
        {"extensions in any case", {"/d/a.JPG", "/d/b.jpg", "/d/c.Jpg"},
         {{"/d/a.JPG", P, std::nullopt, {"/d/a.JPG"}},
          {"/d/b.jpg", P, std::nullopt, {"/d/b.jpg"}},
          {"/d/c.Jpg", P, std::nullopt, {"/d/c.Jpg"}}}},
        {"pairs across folders",
         {"/a/DSC1.JPG", "/b/DSC1.ARW"},
         {{"/a/DSC1.JPG", P, "/b/DSC1.ARW", {"/a/DSC1.JPG", "/b/DSC1.ARW"}}}},
        {"sidecars named after a still change nothing",
         {"/d/IMG_1.JPG", "/d/IMG_1.JPG.xmp", "/d/IMG_1.xmp"},
         {{"/d/IMG_1.JPG", P, std::nullopt, {"/d/IMG_1.JPG"}}}},
        {"stem case does not matter",
         {"/d/A.JPG", "/d/a.ARW", "/d/IMG_1.JPG", "/d/img_1.arw"},
         {{"/d/A.JPG", P, "/d/a.ARW", {"/d/A.JPG", "/d/a.ARW"}},
          {"/d/IMG_1.JPG", P, "/d/img_1.arw", {"/d/IMG_1.JPG", "/d/img_1.arw"}}}},
        {"only the last extension is removed",
         {"/d/a.b.jpg", "/d/a.b.nef", "/d/a.jpg"},
         {{"/d/a.b.jpg", P, "/d/a.b.nef", {"/d/a.b.jpg", "/d/a.b.nef"}}, {"/d/a.jpg", P, std::nullopt, {"/d/a.jpg"}}}},
        {"tiles sorted by primary file name, case-sensitive",
         {"/z/b.MOV", "/y/C.JPG", "/x/A.ARW"},
         {{"/x/A.ARW", R, std::nullopt, {"/x/A.ARW"}},
          {"/y/C.JPG", P, std::nullopt, {"/y/C.JPG"}},
          {"/z/b.MOV", V, std::nullopt, {"/z/b.MOV"}}}},
        {"digits compare as characters",
         {"/d/IMG_2.JPG", "/d/IMG_10.JPG"},
         {{"/d/IMG_10.JPG", P, std::nullopt, {"/d/IMG_10.JPG"}}, {"/d/IMG_2.JPG", P, std::nullopt, {"/d/IMG_2.JPG"}}}},
        {"equal file names keep the order of first appearance",
         {"/b/x.JPG", "/a/x.MOV", "/a/x.JPG"},
         {{"/a/x.JPG", P, std::nullopt, {"/b/x.JPG", "/a/x.JPG"}}, {"/a/x.MOV", V, std::nullopt, {"/a/x.MOV"}}}},
        {"composed and decomposed accents pair and upper-case accents fold",
         {"/d/caf\xc3\xa9.JPG", "/d/CAFE\xcc\x81.ARW"},
         {{"/d/caf\xc3\xa9.JPG", P, "/d/CAFE\xcc\x81.ARW", {"/d/caf\xc3\xa9.JPG", "/d/CAFE\xcc\x81.ARW"}}}},
        {"a name that is not UTF-8 still groups",
         {"/d/x\xff.JPG", "/d/X\xff.ARW", "/d/x\xfe.ARW"},
         {{"/d/x\xfe.ARW", R, std::nullopt, {"/d/x\xfe.ARW"}},
          {"/d/x\xff.JPG", P, "/d/X\xff.ARW", {"/d/x\xff.JPG", "/d/X\xff.ARW"}}}},
    };
    for (const auto& c : cases) {
        // Labels each failure with the case's name.
        SCOPED_TRACE(c.name);
        Paths input(c.input.begin(), c.input.end());
        std::vector<CalendarMediaItem> expected;
        for (const auto& t : c.expected) expected.push_back(toItem(t));
        EXPECT_EQ(CalendarMediaItem::group(input), expected);
        // The count alone, from the file names, as a day's shot count takes it.
        std::vector<std::string> names;
        // Only file names reach groupCount, so the count must not depend on folders; "pairs across
        // folders" still counts as one tile.
        for (const auto& path : input) names.push_back(path.filename().string());
        // The string_views point into names, which lives until the end of the loop body and so
        // outlives the call.
        EXPECT_EQ(CalendarMediaItem::groupCount(std::vector<std::string_view>(names.begin(), names.end())), expected.size());
    }
}

TEST(CalendarMediaItem, IdentityAndRawFlag) {
    // DSC1's still and raw form one tile, and DSC2's raw forms a second tile without a still.
    const auto tiles = CalendarMediaItem::group({"/d/DSC1.JPG", "/d/DSC1.ARW", "/d/DSC2.ARW"});
    ASSERT_EQ(tiles.size(), 2u);
    // A tile's id is its primary path.
    EXPECT_EQ(tiles[0].id(), "/d/DSC1.JPG");
    EXPECT_TRUE(tiles[0].hasRaw());
    EXPECT_FALSE(tiles[1].hasRaw());
    EXPECT_NE(tiles[0], tiles[1]);
}

TEST(CalendarMediaItem, ShotCountOfADay) {
    Paths day;
    for (int i = 0; i < 10; ++i) {
        day.emplace_back("/lib/DSC" + std::to_string(i) + ".JPG");
        day.emplace_back("/lib/DSC" + std::to_string(i) + ".ARW");
    }
    for (int i = 0; i < 3; ++i) day.emplace_back("/lib/C000" + std::to_string(i) + ".MP4");
    for (int i = 0; i < 5; ++i) day.emplace_back("/lib/DSC" + std::to_string(i) + ".xmp");
    ASSERT_EQ(day.size(), 28u);
    // 10 still-and-raw pairs give 10 tiles, the 3 clips give 3 and the 5 sidecars give none: 28
    // files make 13 tiles.
    EXPECT_EQ(CalendarMediaItem::group(day).size(), 13u);
}

} // namespace
} // namespace vesk
