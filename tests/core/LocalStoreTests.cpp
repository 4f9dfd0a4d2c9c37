// Bookmark store: lookups, the file form, S1 on unreadable files, and the one-time takeover from
// an older configuration file.
#include "core/store/LocalStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The id text is upper case so the key check in the first test can compare with this text as it
// stands; the legacy-config test spells the same id in lower case.
const Uuid kLib = *Uuid::parse("6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B");
// A fixed clock is passed to every load and migration, and its time in Unix seconds is the number
// in kStoreAside, so changing one means changing the other.
const ManualClock kStoreClock(dates::fromUnixSeconds(1781265600));
// This is the name an unreadable bookmarks.json is renamed to: the file name, ".unreadable-", then
// the clock's Unix seconds.
const char* kStoreAside = "bookmarks.json.unreadable-1781265600";

// Copies the characters without a terminator, so bytesOf("two") is three bytes.
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

} // namespace

// Setting nullopt removes an entry, a second set replaces the first, and the map key is the id's
// upper-case text.
TEST(LocalStore, LibraryBookmarksAreKeyedByUpperCaseIdAndRemovable) {
    LocalStore store;
    // Removing an absent bookmark must not insert an empty entry, which is checked by comparing
    // with a default-built store.
    store.setLibraryBookmark(std::nullopt, kLib);
    EXPECT_EQ(store, LocalStore{});
    store.setLibraryBookmark(bytesOf("one"), kLib);
    store.setLibraryBookmark(bytesOf("two"), kLib);
    EXPECT_EQ(store.libraryBookmark(kLib), bytesOf("two"));
    EXPECT_EQ(store.libraryBookmarks.begin()->first, "6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B");
    // A random id is absent, so the returned optional is empty and tests false.
    EXPECT_FALSE(store.libraryBookmark(Uuid::random()));
    store.setLibraryBookmark(std::nullopt, kLib);
    EXPECT_TRUE(store.libraryBookmarks.empty());
}

// Saving creates the missing "Support/deeper" folders, writes both keys even when empty, and
// writes the same bytes for the same store.
TEST(LocalStore, SavesBothKeysAlwaysAndLoadsBackEqual) {
    test::TempDir dir;
    const auto file = dir.path() / "Support" / "deeper" / "bookmarks.json";
    LocalStore{}.save(file);
    // The comparison is between parsed JSON, so whitespace and key order in the file do not
    // matter.
    EXPECT_EQ(Json::parse(test::readFile(file)), Json::parse(R"({"cardBookmarks":{},"libraryBookmarks":{}})"));

    LocalStore store;
    // These bytes include a zero and 0xfe/0xff, so the value cannot be stored as text; the file
    // holds their padded Base64, "AAEC/v8=".
    store.setLibraryBookmark(Bytes{0, 1, 2, 0xfe, 0xff}, kLib);
    store.cardBookmarks["Card-A"] = bytesOf("card a");
    store.cardBookmarks["card-a"] = bytesOf("another card"); // keys are case-sensitive
    store.save(file);
    const auto first = test::readFile(file);
    // The search includes the quotes, so the Base64 must be the whole JSON string and not part of
    // a longer one.
    EXPECT_NE(first.find("\"AAEC/v8=\""), std::string::npos);
    EXPECT_EQ(LocalStore::load(file, kStoreClock), store);
    // A second save of the same store must give byte-identical output, so the order of keys in the
    // written file is stable.
    store.save(file);
    EXPECT_EQ(test::readFile(file), first);
    // Only bookmarks.json remains, so saving leaves no temporary or aside file in the folder.
    EXPECT_EQ(test::listNames(file.parent_path()), std::vector<std::string>{"bookmarks.json"});
}

// Each case expects an empty store, the original bytes renamed to kStoreAside, and that copy still
// intact after the next save writes a fresh bookmarks.json.
TEST(LocalStore, UndecodableFileGivesEmptyStoreAndIsKeptAsidePastTheNextSave) {
    // The third text has a good entry "a" beside the bad "b", yet the whole file is rejected. The
    // last two have an array where an object is expected.
    const char* bad[] = {
        "{\"cardBookmarks\": {\"c\": \"Zm9v",                                 // truncated
        R"({"libraryBookmarks": {"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B": 5}})", // not a text
        R"({"cardBookmarks": {"a": "Zm9v", "b": "Zm9v\nYmFy"}})",              // a line break
        R"({"cardBookmarks": ["Zm9v"]})",
        R"([])",
    };
    // Each case gets its own folder, because with the same clock every aside file gets the same
    // name.
    for (const char* text : bad) {
        test::TempDir dir;
        const auto file = dir.path() / "bookmarks.json";
        test::writeFile(file, text);
        EXPECT_EQ(LocalStore::load(file, kStoreClock), LocalStore{}) << text;
        // The aside file holds the exact bytes that were read, so the file was renamed, not
        // rewritten.
        EXPECT_EQ(test::readFile(dir.path() / kStoreAside), text);
        LocalStore{}.save(file);
        EXPECT_EQ(test::readFile(dir.path() / kStoreAside), text);
    }
    // Missing keys and nulls are fine; unknown keys are ignored.
    test::TempDir dir;
    test::writeFile(dir.path() / "bookmarks.json", R"({"cardBookmarks":null,"other":1})");
    EXPECT_EQ(LocalStore::load(dir.path() / "bookmarks.json", kStoreClock), LocalStore{});
    // No aside file is made here, since this text decodes.
    EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{"bookmarks.json"});
}

// The parent path "Support" is a regular file, so the folder cannot be created and save throws
// std::system_error.
TEST(LocalStore, SaveIntoAFileWhereTheFolderShouldBeThrows) {
    test::TempDir dir;
    test::writeFile(dir.path() / "Support", "a file");
    EXPECT_THROW(LocalStore{}.save(dir.path() / "Support" / "bookmarks.json"), std::system_error);
}

// With neither file present, migration returns an empty store and also writes it, so the next
// start finds a bookmark file.
TEST(LocalStore, FirstStartWithNeitherFileWritesAnEmptyStore) {
    test::TempDir dir;
    const auto local = dir.path() / "bookmarks.json";
    EXPECT_EQ(LocalStore::migrateFromLegacyConfigIfNeeded(dir.path() / "config.json", local, kStoreClock), LocalStore{});
    EXPECT_EQ(Json::parse(test::readFile(local)), Json::parse(R"({"cardBookmarks":{},"libraryBookmarks":{}})"));
}

TEST(LocalStore, TakesOverLegacyBookmarksOnceAndNeverChangesTheConfig) {
    test::TempDir dir;
    const auto config = dir.path() / "config.json";
    const auto local = dir.path() / "bookmarks.json";
    // Entries C, D and E and the card "broken" are skipped one by one while the others are kept.
    // The name, path and pathTemplate fields are not taken over. In a later test, an element of
    // the wrong JSON kind drops its whole list.
    const std::string legacy = R"({
      "destinations": [
        {"id": "6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b", "name": "A", "path": "/a", "bookmark": "Zm9v"},
        {"id": "not-a-uuid", "name": "B", "path": "/b", "bookmark": "YmFy"},
        {"id": "11111111-2222-4333-8444-555555555555", "name": "C", "path": "/c", "bookmark": 5},
        {"id": "22222222-2222-4333-8444-555555555555", "name": "D", "path": "/d", "bookmark": "Zm9v\nYmFy"},
        {"name": "E", "path": "/e", "bookmark": "Zm9v"}
      ],
      "cardBookmarks": {"EOS_DIGITAL|1234": "Y2FyZA==", "broken": "%%%%"},
      "pathTemplate": {"components": ["year"]}
    })";
    test::writeFile(config, legacy);

    LocalStore expected;
    expected.setLibraryBookmark(bytesOf("foo"), kLib); // lower-case UUID id taken in upper case
    // "not-a-uuid" is kept as written, as a key, which setLibraryBookmark cannot make because it
    // takes a Uuid.
    expected.libraryBookmarks["not-a-uuid"] = bytesOf("bar");
    expected.cardBookmarks["EOS_DIGITAL|1234"] = bytesOf("card");

    // bookmarks.json does not exist yet, so this call reads the config, takes the bookmarks over
    // and writes the file.
    EXPECT_EQ(LocalStore::migrateFromLegacyConfigIfNeeded(config, local, kStoreClock), expected);
    EXPECT_EQ(LocalStore::load(local, kStoreClock), expected);
    // The configuration file keeps its exact bytes.
    EXPECT_EQ(test::readFile(config), legacy);

    // A second start only reads the bookmark file, whatever the configuration now holds.
    const auto written = test::readFile(local);
    // This config holds a card bookmark that a new takeover would add. The unchanged result and
    // file show that once bookmarks.json exists, the config is not read.
    test::writeFile(config, R"({"cardBookmarks": {"other": "Zm9v"}})");
    EXPECT_EQ(LocalStore::migrateFromLegacyConfigIfNeeded(config, local, kStoreClock), expected);
    EXPECT_EQ(test::readFile(local), written);
}

TEST(LocalStore, OneWrongElementDropsThatWholeKindOfLegacyBookmark) {
    struct Case { const char* config; std::size_t libraries; std::size_t cards; };
    // {libraries, cards} per case: a 7 among destinations drops every library bookmark but not the
    // cards. A card value 1 drops every card bookmark while library "A" is kept. Wrong container
    // kinds, a top-level array or truncated text give 0 and 0.
    const Case cases[] = {
        {R"({"destinations": [{"id": "A", "bookmark": "Zm9v"}, 7], "cardBookmarks": {"c": "Zm9v"}})", 0, 1},
        {R"({"destinations": [{"id": "A", "bookmark": "Zm9v"}], "cardBookmarks": {"c": "Zm9v", "d": 1}})", 1, 0},
        {R"({"destinations": {"id": "A"}, "cardBookmarks": "Zm9v"})", 0, 0},
        {R"([{"id": "A", "bookmark": "Zm9v"}])", 0, 0},
        {R"({"destinations": [{"id": "A", "bookmark": "Zm9v"})", 0, 0}, // truncated
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::writeFile(dir.path() / "config.json", c.config);
        const auto store =
            LocalStore::migrateFromLegacyConfigIfNeeded(dir.path() / "config.json", dir.path() / "bookmarks.json", kStoreClock);
        EXPECT_EQ(store.libraryBookmarks.size(), c.libraries) << c.config;
        EXPECT_EQ(store.cardBookmarks.size(), c.cards) << c.config;
        // Whatever was taken, even nothing, was written to bookmarks.json.
        EXPECT_EQ(LocalStore::load(dir.path() / "bookmarks.json", kStoreClock), store);
    }
}

TEST(LocalStore, CorruptBookmarkFileIsNeitherReplacedNorFilledFromTheConfig) {
    test::TempDir dir;
    const auto config = dir.path() / "config.json";
    const auto local = dir.path() / "bookmarks.json";
    test::writeFile(config, R"({"cardBookmarks": {"c": "Zm9v"}})");
    test::writeFile(local, "{\"cardBookmarks\":");
    // bookmarks.json exists, so its load is used. Unreadable, it becomes an empty store and the
    // config's card "c" is not taken.
    EXPECT_EQ(LocalStore::migrateFromLegacyConfigIfNeeded(config, local, kStoreClock), LocalStore{});
    EXPECT_EQ(test::readFile(dir.path() / kStoreAside), "{\"cardBookmarks\":"); // renamed aside
    EXPECT_EQ(test::readFile(config), R"({"cardBookmarks": {"c": "Zm9v"}})");
    // An empty store takes its place, so no later start takes the older bookmarks over either.
    EXPECT_EQ(LocalStore::load(local, kStoreClock), LocalStore{});
    // If no bookmark file had been written, this call would take "c" from the config. The empty
    // result proves an empty store was saved in place of the corrupt file.
    EXPECT_EQ(LocalStore::migrateFromLegacyConfigIfNeeded(config, local, kStoreClock), LocalStore{});
}
