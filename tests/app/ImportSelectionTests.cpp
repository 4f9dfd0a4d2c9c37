// Card scan and import selection: needed files against the ticked libraries, the user's ticks,
// the review's order, and scans that are superseded, cancelled or fail.
#include "CardWorkflow.h"

#include "app/design/TokenLabel.h"
#include "app/screens/import/DestinationsFooter.h"
#include "app/screens/import/GroupedFileGrid.h"
#include "app/screens/import/ImportButton.h"
#include "app/screens/import/ImportTab.h"
#include "core/platform/IoFaults.h"

#include <cerrno>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

using Kind = CardImport::Phase::Kind;

void expectSelectionInvariant(const AppState& m)
{
    for (const auto& id : m.cardImport().selectedIDs()) {
        EXPECT_TRUE(m.cardImport().neededIDs().count(id)) << id;
    }
    // A sidecar is needed on its own only while no photo of its name is: otherwise it rides along.
    for (const auto& f : m.cardImport().scannedFiles()) {
        if (f.mediaType != MediaType::sidecar || !m.cardImport().neededIDs().count(f.id())) continue;
        for (const auto& photo : m.cardImport().scannedFiles())
            if (photo.mediaType != MediaType::sidecar && photo.sourceURL.stem() == f.sourceURL.stem()) {
                EXPECT_FALSE(m.cardImport().neededIDs().count(photo.id())) << f.fileName;
            }
    }
}

TEST(ImportSelection, AMissingSidecarIsANewFileOfItsOwnWhenItsPhotoIsPresent)
{
    CardWorkflow w;
    w.mount("CARD", true,
            {{"A.ARW", "a"}, {"A.XMP", "<a/>"}, {"B.ARW", "b"}, {"B.XMP", "<b/>"}, {"C.ARW", "c"}, {"C.XMP", "<c/>"},
             {"D.XMP", "<d/>"}});
    const auto lib = w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    // A: the photo is there, its sidecar is not. B: both are there. C: neither. D: no photo at all.
    for (const char* name : {"A.ARW", "B.ARW", "B.XMP"}) w.placeCopy(w.scanned(name), lib);
    w.model->cardImport().recomputeNeeded();
    w.settleNeeded();
    expectSelectionInvariant(*w.model);
    EXPECT_EQ(w.names(w.model->cardImport().neededIDs()), (std::set<std::string>{"A.XMP", "C.ARW"}));
    EXPECT_EQ(w.names(w.model->cardImport().selectedIDs()), (std::set<std::string>{"A.XMP", "C.ARW"}));
    // A.XMP is listed beside its photo; C.XMP rides with C.ARW and is not listed.
    std::set<std::string> listed;
    const auto groups = w.model->cardImport().displayGroups();
    for (const auto& g : groups->days)
        for (std::size_t i : g.files) listed.insert((*groups->files)[i].fileName);
    EXPECT_EQ(listed, (std::set<std::string>{"A.ARW", "A.XMP", "B.ARW", "C.ARW"}));

    // The review counts the present photos, not the new sidecar, as already there.
    ImportTab tab(*w.model);
    const QString rest = tab.findChild<TokenLabel*>("summaryRest")->text();
    EXPECT_EQ(tab.findChild<TokenLabel*>("summaryBold")->text(), "2 of 2 new");
    EXPECT_TRUE(rest.endsWith(" · 2 already on your drives")) << rest.toStdString();
}

TEST(ImportSelection, NeededFilesFollowTheTickedLibrariesAndKeepTheUsersTicks)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}, {"C.ARW", "cccc"}, {"C.XMP", "<x/>"}});
    const auto one = w.addLibrary("One");
    const auto two = w.addLibrary("Two");
    w.model->cardImport().chooseLibraries({w.libraryID(one)});
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    ASSERT_EQ(w.model->cardImport().scannedFiles().size(), 4u);
    w.placeCopy(w.scanned("A.JPG"), one);
    w.model->cardImport().recomputeNeeded();
    w.settleNeeded();
    expectSelectionInvariant(*w.model);
    EXPECT_EQ(w.names(w.model->cardImport().neededIDs()), (std::set<std::string>{"B.JPG", "C.ARW"}));
    EXPECT_EQ(w.names(w.model->cardImport().selectedIDs()), (std::set<std::string>{"B.JPG", "C.ARW"}));
    EXPECT_EQ(w.model->cardImport().displayFiles().size(), 3u);
    std::size_t inGrid = 0;
    for (const auto& g : w.model->cardImport().displayGroups()->days) inGrid += g.files.size();
    EXPECT_EQ(inGrid, 3u);

    w.model->cardImport().toggleSelection(w.scanned("B.JPG"));
    w.model->cardImport().toggleSelection(w.scanned("A.JPG")); // not needed: nothing happens
    EXPECT_EQ(w.names(w.model->cardImport().selectedIDs()), (std::set<std::string>{"C.ARW"}));

    // The second library lacks A: A becomes needed and ticked, B keeps its untick.
    w.model->cardImport().tickLibrary(w.libraryID(two), true);
    w.settleNeeded();
    expectSelectionInvariant(*w.model);
    EXPECT_EQ(w.names(w.model->cardImport().neededIDs()), (std::set<std::string>{"A.JPG", "B.JPG", "C.ARW"}));
    EXPECT_EQ(w.names(w.model->cardImport().selectedIDs()), (std::set<std::string>{"A.JPG", "C.ARW"}));
    std::vector<std::string> toImport;
    for (const auto& f : w.model->cardImport().filesToImport()) toImport.push_back(f.fileName);
    EXPECT_EQ(toImport.size(), 2u);

    // Unticking it again makes A unneeded and unticked; no library at all: nothing needed.
    w.model->cardImport().chooseLibraries({w.libraryID(one)});
    w.settleNeeded();
    EXPECT_EQ(w.names(w.model->cardImport().selectedIDs()), (std::set<std::string>{"C.ARW"}));
    w.model->cardImport().chooseLibraries({});
    EXPECT_TRUE(w.model->cardImport().neededIDs().empty());
    EXPECT_TRUE(w.model->cardImport().selectedIDs().empty());
    EXPECT_EQ(w.model->cardImport().displayFiles().size(), 3u); // the grid still shows every file
}

// The needed-file check runs on the job runtime; an answer for an older library set that lands
// after a newer request is dropped, and the footer offers no import until the newest answered.
TEST(ImportSelection, AnOlderNeededCheckNeverOverwritesANewerOne)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}});
    const auto one = w.addLibrary("One");
    const auto two = w.addLibrary("Two");
    w.model->cardImport().chooseLibraries({w.libraryID(one), w.libraryID(two)});
    w.model->cardImport().refreshSources();
    w.scanAndWait();
    w.placeCopy(w.scanned("A.JPG"), one);
    w.placeCopy(w.scanned("A.JPG"), two);
    w.placeCopy(w.scanned("B.JPG"), two);
    std::vector<std::set<std::string>> published;
    QObject::connect(&w.model->cardImport(), &CardImport::changed, w.model.get(), [&](CardImport::Changes what) {
        if (what & CardImport::Change::needed && !w.model->cardImport().neededChecking())
            published.push_back(w.names(w.model->cardImport().neededIDs()));
    });

    // The older request (library two only: nothing needed) has its answer on the way to the GUI
    // thread when the newer one (library one only: B needed) is asked for.
    w.model->cardImport().chooseLibraries({w.libraryID(two)});
    EXPECT_TRUE(w.model->cardImport().neededChecking());
    ASSERT_TRUE(w.model->cardImport().neededTask());
    w.model->cardImport().neededTask()->waitFinished();
    w.model->probe().hold("neededCheck");
    w.model->cardImport().chooseLibraries({w.libraryID(one)});
    ASSERT_TRUE(waitUntil([&] { return w.model->probe().isHeldWaiting("neededCheck"); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(published.empty()) << "the older answer was published";
    EXPECT_TRUE(w.model->cardImport().neededChecking());

    // Until the newest answer is in, the footer offers no import.
    DestinationsFooter footer(*w.model);
    EXPECT_FALSE(footer.findChild<ImportButton*>("importButton")->isEnabled());
    w.model->cardImport().runImport();
    EXPECT_EQ(w.model->cardImport().phase().kind, Kind::readyToImport);

    w.model->probe().release("neededCheck");
    w.settleNeeded();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.back(), std::set<std::string>{"B.JPG"});
    EXPECT_EQ(w.names(w.model->cardImport().selectedIDs()), std::set<std::string>{"B.JPG"});
    EXPECT_TRUE(footer.findChild<ImportButton*>("importButton")->isEnabled());
}

TEST(ImportSelection, ANewScanSupersedesTheRunningOne)
{
    CardWorkflow w;
    const auto first = w.mount("FIRST", true, {{"F1.JPG", "1"}, {"F2.JPG", "2"}});
    const auto second = w.mount("SECOND", true, {{"S1.JPG", "1"}});
    w.model->cardImport().refreshSources();
    w.model->probe().hold("scan");
    w.model->cardImport().chooseSource(first.string());
    w.model->cardImport().scan();
    ASSERT_TRUE(waitUntil([&] { return w.model->probe().isHeldWaiting("scan"); }));
    w.model->cardImport().chooseSource(second.string());
    w.model->cardImport().scan();
    w.model->probe().release("scan");
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::readyToImport; }));
    w.model->probe().joinJobs();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.model->cardImport().scannedFiles().size(), 1u);
    EXPECT_EQ(w.model->cardImport().scannedFiles()[0].fileName, "S1.JPG");
    EXPECT_FALSE(w.model->cardImport().scanFound());
    EXPECT_EQ(w.model->cardImport().phase().kind, Kind::readyToImport);
}

TEST(ImportSelection, ACancelledScanIsIdleAndAFailedOneKeepsItsProgressText)
{
    CardWorkflow w;
    const auto card = w.mount("CARD", true, {{"A.JPG", "a"}});
    w.model->cardImport().refreshSources();
    w.model->probe().hold("scan");
    w.model->cardImport().scan();
    ASSERT_TRUE(waitUntil([&] { return w.model->probe().isHeldWaiting("scan"); }));
    w.model->cardImport().cancelScan();
    w.model->probe().release("scan");
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::idle; }));
    EXPECT_FALSE(w.model->cardImport().scanFound());
    EXPECT_FALSE(importErrorText(w.model->cardImport()));
    EXPECT_TRUE(w.model->cardImport().scannedFiles().empty());

    // The card cannot be listed.
    w.model->cardImport().seedRun({.scanFound = 7});
    io::ScopedFault unreadable(io::Op::list, 1, EACCES, 1000);
    w.model->cardImport().scan();
    ASSERT_TRUE(waitUntil([&] { return w.model->cardImport().phase().kind == Kind::idle; }));
    w.model->probe().joinJobs();
    QCoreApplication::processEvents();
    EXPECT_EQ(ImportTexts::scanProgress(w.model->cardImport().scanFound()), "Scanning 7 files\u2026");
    EXPECT_EQ(importErrorText(w.model->cardImport()), std::optional<std::string>("Cannot read source: " + (card / "DCIM").string()));
}

TEST(ImportSelection, DaysAreNewestFirstWithNeededFilesFirstWithinASecond)
{
    CardWorkflow w;
    w.mount("CARD");
    auto file = [](const std::string& name, Date captured, MediaType type = MediaType::photo) {
        return ScannedFile{"/card/" + name, name, 1, type, captured, std::nullopt, std::nullopt, std::nullopt};
    };
    const Date d1 = *dates::localDateTime(2025, 6, 1, 10);
    const Date d2 = *dates::localDateTime(2025, 6, 2, 10);
    w.model->cardImport().seedFiles({file("OLD.JPG", d1), file("SAME1.JPG", d2), file("SAME2.JPG", d2),
                              file("SAME2.XMP", d2, MediaType::sidecar), file("LATE.JPG", d2 + std::chrono::hours(1))});
    w.model->cardImport().seedNeeded({"/card/SAME2.JPG"}, {});
    const auto& groups = *w.model->cardImport().displayGroups();
    ASSERT_EQ(groups.days.size(), 2u);
    EXPECT_EQ(groups.days[0].id, *dates::localStartOfDay(2025, 6, 2));
    std::vector<std::string> day2;
    for (std::size_t i = 0; i < groups.days[0].files.size(); ++i) day2.push_back(groups.file(groups.days[0], i).fileName);
    EXPECT_EQ(day2, (std::vector<std::string>{"LATE.JPG", "SAME2.JPG", "SAME1.JPG"}));
    ASSERT_EQ(groups.days[1].files.size(), 1u);
}

// The end of a scan (the posted completion that stores the files, the folders it could not read,
// the end of the progress count and the review phase, and starts the needed-file check) is one
// publication, and the review grid lays itself out once for it. Counted: every changed() sent after
// scan() returned while the phase is no longer scanning, until the needed-file check (held) is let
// go; the progress counts sent while scanning and the needed answer, its own publication, are not.
// A tick and a needed answer that leaves every tile in its place only repaint tiles.
TEST(ImportSelection, AScanEndIsOnePublicationAndOneGridLayout)
{
    CardWorkflow w;
    const auto lib = w.addLibrary("Lib");
    w.mount("CARD", true, {{"A.JPG", "aaaa"}, {"B.JPG", "bbbb"}, {"C.ARW", "cccc"}, {"C.XMP", "<x/>"}});
    w.model->cardImport().chooseLibraries({w.libraryID(lib)});
    w.model->cardImport().refreshSources();
    GroupedFileGrid grid(*w.model);
    std::vector<CardImport::Changes> sent;
    QObject::connect(&w.model->cardImport(), &CardImport::changed, [&](CardImport::Changes what) { sent.push_back(what); });

    w.model->probe().hold("neededCheck");
    w.model->cardImport().scan();
    EXPECT_EQ(sent.size(), 1u); // the start of the scan
    sent.clear();
    const int buildsAtStart = grid.layoutBuilds();
    std::vector<CardImport::Changes> atEnd;
    QObject::connect(&w.model->cardImport(), &CardImport::changed, [&](CardImport::Changes what) {
        if (w.model->cardImport().phase().kind != Kind::scanning) atEnd.push_back(what);
    });
    ASSERT_TRUE(waitUntil([&] { return w.model->probe().isHeldWaiting("neededCheck"); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(w.model->cardImport().phase().kind, Kind::readyToImport);
    using C = CardImport::Change;
    ASSERT_EQ(atEnd.size(), 1u);
    EXPECT_EQ(atEnd[0], C::files | C::phase | C::progress | C::needed);
    EXPECT_EQ(grid.layoutBuilds(), buildsAtStart + 1);

    // The answer (every file is new, the sidecar rides with its photo) moves no tile.
    w.model->probe().release("neededCheck");
    w.settleNeeded();
    EXPECT_EQ(atEnd.size(), 2u);
    EXPECT_EQ(w.names(w.model->cardImport().neededIDs()), (std::set<std::string>{"A.JPG", "B.JPG", "C.ARW"}));
    EXPECT_EQ(grid.layoutBuilds(), buildsAtStart + 1);
    w.model->cardImport().toggleSelection(w.scanned("A.JPG"));
    EXPECT_EQ(grid.layoutBuilds(), buildsAtStart + 1);

    // A sidecar needed on its own (its photo is there now) is a tile more: laid out again.
    w.placeCopy(w.scanned("C.ARW"), lib);
    w.model->cardImport().recomputeNeeded();
    w.settleNeeded();
    EXPECT_EQ(w.names(w.model->cardImport().neededIDs()), (std::set<std::string>{"A.JPG", "B.JPG", "C.XMP"}));
    EXPECT_EQ(grid.layoutBuilds(), buildsAtStart + 2);
}

// The scan's end event comes after the change that publishes the review: a listener that reads
// the model on the event finds the ready state, and has heard it.
TEST(ImportSelection, TheScanEndEventFollowsTheChangeThatPublishesIt)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.JPG", "aaaa"}});
    w.model->cardImport().refreshSources();
    bool heardReady = false;
    std::vector<bool> atEvent;
    QObject::connect(&w.model->cardImport(), &CardImport::changed, [&](CardImport::Changes what) {
        if ((what & CardImport::Change::phase) && w.model->cardImport().phase().kind == Kind::readyToImport)
            heardReady = true;
    });
    QObject::connect(&w.model->cardImport(), &CardImport::scanFinished, [&] { atEvent.push_back(heardReady); });
    w.scanAndWait();
    EXPECT_EQ(atEvent, std::vector<bool>{true});
}

// Needed files come first within a capture second: a needed change that reorders a day is laid
// out again, one that moves no tile is not.
TEST(ImportSelection, TheGridIsLaidOutAgainOnlyWhenANeededChangeMovesATile)
{
    CardWorkflow w;
    w.mount("CARD");
    auto file = [](const std::string& name, Date captured) {
        return ScannedFile{"/card/" + name, name, 1, MediaType::photo, captured, std::nullopt, std::nullopt, std::nullopt};
    };
    const Date day = *dates::localDateTime(2025, 6, 2, 10);
    w.model->cardImport().seedFiles({file("SAME1.JPG", day), file("SAME2.JPG", day), file("LATE.JPG", day + std::chrono::hours(1))});
    GroupedFileGrid grid(*w.model);
    const int builds = grid.layoutBuilds();
    w.model->cardImport().seedNeeded({"/card/LATE.JPG"}, {});
    EXPECT_EQ(grid.layoutBuilds(), builds);
    w.model->cardImport().seedNeeded({"/card/SAME2.JPG"}, {});
    EXPECT_EQ(grid.layoutBuilds(), builds + 1);
    ASSERT_EQ(grid.fileAt({0, 1})->fileName, "SAME2.JPG");
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
