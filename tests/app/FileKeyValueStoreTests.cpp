// The file-backed key-value store: values across instances, external replacements reported once
// each, our own writes never reported, an undecodable file kept aside.
#include "app/services/FileKeyValueStore.h"

#include "core/base/AtomicFile.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace VESK_UNITY_ID {
using namespace vesk;
namespace stdfs = std::filesystem;

namespace {

class StoreFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    stdfs::path folder = stdfs::path(dir.path().toStdString()) / "Vesk";
    stdfs::path file = folder / FileKeyValueStore::kFileName;
};

} // namespace

TEST_F(StoreFixture, TextAndDataValuesSurviveAndKeepTheirKind)
{
    const QByteArray bytes("{\"a\":1}\0\xff", 9);
    {
        FileKeyValueStore store(file);
        store.setString("vesk.appearance", "dark");
        store.setData("vesk.pathTemplate", bytes);
        store.setData("gone", "x");
        store.setString("gone", "now a text"); // a key holds one kind of value
        EXPECT_TRUE(store.synchronize());
    }
    FileKeyValueStore again(file);
    EXPECT_EQ(again.string("vesk.appearance"), QString("dark"));
    EXPECT_EQ(again.data("vesk.pathTemplate"), bytes);
    EXPECT_EQ(again.string("vesk.pathTemplate"), std::nullopt);
    EXPECT_EQ(again.data("gone"), std::nullopt);
    EXPECT_EQ(again.string("gone"), QString("now a text"));
    EXPECT_EQ(again.string("missing"), std::nullopt);
}

TEST_F(StoreFixture, EachExternalReplaceIsReportedOnceAndOwnWritesNever)
{
    FileKeyValueStore store(file);
    store.setString("vesk.appearance", "light");
    ASSERT_TRUE(store.synchronize()); // creates the folder and the file, then watches both
    QSignalSpy changed(&store, &KeyValueStore::changedExternally);

    // Another session replaces the file (write and rename, as every writer here does).
    files::writeAtomically(file, R"({"strings":{"vesk.appearance":"dark"}})");
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(store.string("vesk.appearance"), QString("dark"));

    // Our own push in between: no report of its own.
    store.setString("vesk.appearance", "system");
    ASSERT_TRUE(store.synchronize());

    files::writeAtomically(file, R"({"strings":{"vesk.appearance":"light"},"data":{"k":"AAE="}})");
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(store.string("vesk.appearance"), QString("light"));
    EXPECT_EQ(store.data("k"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(StoreFixture, UndecodableFileIsKeptAsideAndTheStoreStartsEmpty)
{
    for (const char* bad : {"{not json", R"({"data":{"k":"not base64!"}})", R"({"strings":{"k":5}})", "[]"}) {
        stdfs::remove_all(folder);
        files::writeAtomically(file, bad);
        ManualClock clock(dates::fromUnixSeconds(1'700'000'000));
        FileKeyValueStore store(file, clock);
        EXPECT_EQ(store.string("k"), std::nullopt) << bad;
        store.setString("k", "v");
        ASSERT_TRUE(store.synchronize());
        const auto aside = files::readWhole(folder / "preferences-sync.json.unreadable-1700000000");
        ASSERT_TRUE(aside) << bad;
        EXPECT_EQ(*aside, bad);
    }
}
} // namespace VESK_UNITY_ID
