// What runs left unproven of a card's files: which scanned files a record describes, how the index
// keeps the records per card, and the review needing such a file whatever its copy's name, size
// and time say.
#include "core/engine/NeededFiles.h"
#include "core/platform/FileSystem.h"
#include "core/records/DestinationPathBuilder.h"
#include "core/records/UnprovenCardFile.h"
#include "core/store/ImportDatabase.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vesk {
namespace {

// This time in Unix seconds is used as the capture time of every card file; the cases shift the
// modification time relative to it.
constexpr double kShot = 1'781'265'600.0;

ScannedFile cardFile(const std::filesystem::path& card, const std::string& name, std::int64_t size, double modified)
{
    ScannedFile f{card / "DCIM/100TEST" / name, name, size, MediaType::photo, dates::fromUnixSeconds(kShot),
                  std::nullopt, std::nullopt, dates::fromUnixSeconds(modified)};
    return f;
}

TEST(UnprovenCardFile, ARecordDescribesTheFileAtItsPathWithItsSizeAndTime)
{
    const std::filesystem::path card = "/media/u/CARD";
    // The record stores the path relative to the card, the size, and the modification time cast to
    // whole seconds.
    const auto record = *UnprovenCardFile::of(cardFile(card, "A.JPG", 10, kShot), card);
    EXPECT_EQ(record, (UnprovenCardFile{"DCIM/100TEST/A.JPG", 10, static_cast<std::int64_t>(kShot)}));
    // of gives nothing for a file that is not under the given card root.
    EXPECT_FALSE(UnprovenCardFile::of(cardFile("/media/u/OTHER", "A.JPG", 10, kShot), card));
    // Every case is matched against the record for A.JPG, 10 bytes, kShot. As the cases show,
    // shifts of whole zone offsets up to 26 h are accepted, while 2 s, 27 h, another size or
    // another name are not.
    struct Case {
        const char* what;
        ScannedFile file;
        bool described;
    } cases[] = {
        {"the same", cardFile(card, "A.JPG", 10, kShot), true},
        {"the card mounted elsewhere", cardFile("/run/media/u/CARD", "A.JPG", 10, kShot), true},
        {"read after a zone change (FAT)", cardFile(card, "A.JPG", 10, kShot + 5.5 * 3600), true},
        {"the widest zone gap", cardFile(card, "A.JPG", 10, kShot - 26 * 3600), true},
        {"another size", cardFile(card, "A.JPG", 11, kShot), false},
        {"another time", cardFile(card, "A.JPG", 10, kShot + 2), false},
        {"further than any zone", cardFile(card, "A.JPG", 10, kShot + 27 * 3600), false},
        {"another name", cardFile(card, "B.JPG", 10, kShot), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stripping the name, 100TEST and DCIM gives the root the file was made under, such as
        // /run/media/u/CARD, so the match goes by the card-relative path.
        const auto root = c.file.sourceURL.parent_path().parent_path().parent_path();
        EXPECT_EQ(UnprovenCardFile::among({c.file}, root, {record}).size(), c.described ? 1u : 0u);
    }
}

TEST(UnprovenCardFile, TheIndexKeepsThemPerCardUntilCleared)
{
    const test::TempDir dir;
    {
        ImportDatabase db(dir.path() / "imports.db");
        db.noteUnprovenCardFiles("card-a", {{"DCIM/A.JPG", 1, 100}, {"DCIM/B.JPG", 2, 200}});
        db.noteUnprovenCardFiles("card-b", {{"DCIM/A.JPG", 3, 300}});
        // Recording the same path again replaces its size and time instead of adding a second
        // record.
        db.noteUnprovenCardFiles("card-a", {{"DCIM/A.JPG", 5, 500}}); // the path recorded again
    }
    // The first database closed at the end of the scope, so this checks that the records persist.
    ImportDatabase db(dir.path() / "imports.db"); // a relaunch
    EXPECT_EQ(db.unprovenCardFiles("card-a"),
              (std::vector<UnprovenCardFile>{{"DCIM/A.JPG", 5, 500}, {"DCIM/B.JPG", 2, 200}}));
    // Clearing removes only the records given; card-b's record with the same path stays.
    db.clearUnprovenCardFiles("card-a", {{"DCIM/A.JPG", 5, 500}});
    EXPECT_EQ(db.unprovenCardFiles("card-a"), (std::vector<UnprovenCardFile>{{"DCIM/B.JPG", 2, 200}}));
    EXPECT_EQ(db.unprovenCardFiles("card-b"), (std::vector<UnprovenCardFile>{{"DCIM/A.JPG", 3, 300}}));
    EXPECT_TRUE(db.unprovenCardFiles("card-c").empty());
}

// The library holds a photo of the card file's name, size and time: the quick look takes it for
// the card file's copy, unless a run left that card file unproven, on this card.
TEST(UnprovenCardFile, TheReviewNeedsAFileARunLeftUnprovenWhateverItsCopysFactsSay)
{
    // UTC fixes the local-time values used by the layout and the file dates.
    const test::ScopedTimeZone zone("UTC");
    const test::TempDir dir;
    const auto card = dir.path() / "CARD";
    const auto root = dir.path() / "Library";
    const PathTemplate layout = PathTemplate::defaultTemplate();
    std::vector<ScannedFile> files;
    for (const char* name : {"A.JPG", "B.JPG"}) {
        test::writeFile(card / "DCIM/100TEST" / name, "card");
        files.push_back(cardFile(card, name, 4, kShot));
        const auto place = DestinationPathBuilder(layout).path(
            files.back(), DestinationPathBuilder::cameraName(files.back(), std::nullopt), root);
        // Each library file has different content but the same size (4 bytes) and its modification
        // time set to the capture date, so only its name, size and time match the card file.
        test::writeFile(place, "else");
        fs::setModificationTime(place, files.back().captureDate);
    }
    ImportDatabase db(ImportDatabase::InMemory{});
    // Before any record exists, the quick look accepts both library files as copies.
    EXPECT_TRUE(NeededFiles::check(files, std::nullopt, {root}, layout, &db, NeededFiles::Card{"card", card}).empty());
    db.noteUnprovenCardFiles("card", {*UnprovenCardFile::of(files[1], card)});
    // After the record, only B.JPG is needed, identified by its id.
    EXPECT_EQ(NeededFiles::check(files, std::nullopt, {root}, layout, &db, NeededFiles::Card{"card", card}),
              std::set<std::string>{files[1].id()});
    // The same folder under another card id finds no records, so records go by card id, not by
    // folder.
    EXPECT_TRUE(NeededFiles::check(files, std::nullopt, {root}, layout, &db, NeededFiles::Card{"other", card}).empty());
}

} // namespace
} // namespace vesk
