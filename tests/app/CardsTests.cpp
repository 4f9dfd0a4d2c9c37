// Card detection, access and eject, and what a volume change sets off.
#include "CardWorkflow.h"

#include "core/platform/IoFaults.h"
#include "core/store/FolderBookmark.h"

#include <cerrno>

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using Kind = CardImport::Phase::Kind;

TEST(Cards, OnlyVolumesWithDcimAreCardsAndSelectionFollowsThem)
{
    CardWorkflow w;
    const auto a = w.mount("A_CARD");
    w.mount("PHOTOS_DISK", false);
    const auto b = w.mount("B_CARD");
    w.model->cardImport().refreshSources();
    ASSERT_EQ(w.model->cardImport().sources().size(), 2u);
    EXPECT_EQ(w.model->cardImport().sources()[0].volume.url, a);
    EXPECT_EQ(w.model->cardImport().sources()[1].volume.url, b);
    EXPECT_FALSE(w.model->cardImport().sources()[0].needsAccess);
    EXPECT_EQ(w.model->cardImport().selectedSourceID(), a.string());

    w.model->cardImport().chooseSource(b.string());
    w.model->cardImport().refreshSources();
    EXPECT_EQ(w.model->cardImport().selectedSourceID(), b.string()); // a present selection stays

    w.unmount(b);
    w.model->cardImport().refreshSources();
    EXPECT_EQ(w.model->cardImport().selectedSourceID(), a.string());
    w.unmount(a);
    w.model->cardImport().refreshSources();
    EXPECT_TRUE(w.model->cardImport().sources().empty());
    EXPECT_FALSE(w.model->cardImport().selectedSourceID());
}

TEST(Cards, AnUnreadableCardNeedsAccessUnlessItsBookmarkRestoresIt)
{
    CardWorkflow w;
    const auto card = w.mount("NO_NAME");
    {
        io::ScopedFault unreadable(io::Op::list, 1, EACCES, 2);
        w.model->cardImport().refreshSources();
    }
    ASSERT_EQ(w.model->cardImport().sources().size(), 1u);
    EXPECT_TRUE(w.model->cardImport().sources()[0].needsAccess);
    EXPECT_FALSE(w.model->cardImport().sources()[0].match);

    // With a stored bookmark (no UUID: stored under the name) the second look succeeds.
    w.model->local.cardBookmarks["NO_NAME"] = FolderBookmark::make(card, w.model->volumes())->toBytes();
    {
        io::ScopedFault unreadableOnce(io::Op::list, 1, EACCES, 1);
        w.model->cardImport().refreshSources();
    }
    EXPECT_FALSE(w.model->cardImport().sources()[0].needsAccess);
    EXPECT_EQ(w.model->cardImport().accessedFolders(), std::vector<std::filesystem::path>{card});
}

TEST(Cards, GrantingAccessStoresABookmarkOnlyForTheCardOrItsMountFolder)
{
    struct Case {
        const char* chosen; // relative to the card
        bool stored;
        bool scanned;
    };
    const Case cases[] = {{".", true, true}, {"..", true, true}, {"DCIM", false, false}, {"", false, false}};
    int n = 0;
    for (const auto& c : cases) {
        CardWorkflow w; // the bookmark store persists between models: one card name per case
        const auto card = w.mount("CARD" + std::to_string(++n), true, {{"A.JPG", "a"}});
        w.model->cardImport().refreshSources();
        const auto source = w.model->cardImport().sources().at(0);
        w.fakes.folderChooser->answers.push_back(
            c.chosen[0] ? QStringList{QString::fromStdString((card / c.chosen).lexically_normal().string())}
                        : QStringList{});
        w.model->cardImport().grantCardAccess(source);
        ASSERT_EQ(w.fakes.folderChooser->requests.size(), 1u);
        EXPECT_EQ(w.fakes.folderChooser->requests[0].title,
                  QString::fromUtf8("Select your camera card \u201C%1\u201D so Vesk can read it.").arg(
                      QString::fromStdString(source.volume.name)));
        EXPECT_EQ(w.fakes.folderChooser->requests[0].acceptLabel, "Grant Access");
        EXPECT_EQ(w.model->local.cardBookmarks.count(source.volume.name), c.stored ? 1u : 0u) << c.chosen;
        EXPECT_EQ(w.model->cardImport().phase().kind, c.scanned ? Kind::scanning : Kind::idle) << c.chosen;
        waitUntil([&] { return w.model->cardImport().phase().kind != Kind::scanning; });
    }
}

TEST(Cards, EjectRetriesOnceAndShowsOnlyTheSecondFailure)
{
    CardWorkflow w;
    const auto card = w.mount("CARD");
    w.model->cardImport().refreshSources();
    w.model->cardImport().seedPhase(CardImport::Phase::finished("done"));
    w.ejector().answers = {QString("busy"), std::nullopt};
    w.model->cardImport().eject(w.model->cardImport().sources()[0]);
    EXPECT_EQ(w.model->cardImport().phase().kind, Kind::idle);
    EXPECT_FALSE(w.model->cardImport().error());
    EXPECT_TRUE(w.ejector().requests.empty()); // waits 0.4 s first
    w.fakes.timers->advance(400ms);
    ASSERT_EQ(w.ejector().requests.size(), 1u);
    EXPECT_EQ(w.ejector().requests[0], QString::fromStdString(card.string()));
    w.fakes.timers->advance(1000ms);
    EXPECT_EQ(w.ejector().requests.size(), 2u);
    EXPECT_FALSE(w.model->cardImport().error());

    w.ejector().answers = {QString("first"), QString("target is busy")};
    w.model->cardImport().eject(w.model->cardImport().sources()[0]);
    w.fakes.timers->advance(1400ms);
    EXPECT_EQ(w.ejector().requests.size(), 4u);
    EXPECT_EQ(w.model->cardImport().error(), std::optional<std::string>("Eject failed: target is busy"));
}

TEST(Cards, TheCardARunningImportReadsIsNotEjected)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}});
    w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.model->probe().hold("import");
    w.model->cardImport().runImport();
    ASSERT_EQ(w.model->cardImport().phase().kind, Kind::importing);
    w.model->cardImport().eject(w.model->cardImport().sources()[0]);
    EXPECT_EQ(w.model->cardImport().error(), std::optional<std::string>("Cancel the import before ejecting this card."));
    EXPECT_EQ(w.model->cardImport().scannedFiles().size(), 1u);
    EXPECT_EQ(w.fakes.timers->pending(), 1); // only the icon timer
    w.model->probe().release("import");
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::finished; }));
}

TEST(Cards, LibrariesComingOnlineAreIndexedOnceTogether)
{
    CardWorkflow w;
    const auto one = w.addLibrary("One");
    const auto two = w.addLibrary("Two");
    std::vector<std::vector<std::filesystem::path>> requests;
    w.model->probe().autoIndexSpy = [&](const std::vector<std::filesystem::path>& roots) { requests.push_back(roots); };
    std::filesystem::rename(one, one.string() + ".away");
    std::filesystem::rename(two, two.string() + ".away");
    w.model->handleVolumeChange();
    EXPECT_TRUE(requests.empty());
    std::filesystem::rename(one.string() + ".away", one);
    std::filesystem::rename(two.string() + ".away", two);
    w.model->cardImport().seedPhase(CardImport::Phase::finished("x"));
    w.model->handleVolumeChange();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::vector<std::filesystem::path>{one, two}));
    EXPECT_EQ(w.model->cardImport().phase().kind, Kind::idle); // a finished import is dismissed
    w.model->handleVolumeChange();
    EXPECT_EQ(requests.size(), 1u);
}

} // namespace
} // namespace vesk::test
