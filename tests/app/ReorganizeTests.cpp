// The re-organise workflow over the real scanner and ReorganizeEngine: collecting and removing
// folders, overlapping scans, the run across drives, files already in place, cancellation before
// the first file, and the model going away during a run.
#include "WorkflowFixture.h"
#include "app/model/IndexWorker.h"

#include "app/screens/organize/OrganizeTexts.h"

#include "core/engine/FileHashing.h"
#include "core/engine/ChunkPipeline.h"
#include "core/platform/IoFaults.h"

#include <atomic>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace stdfs = std::filesystem;

const PathTemplate kYearCamera({PathComponent::year, PathComponent::camera});

struct ReorgFixture {
    FakeServices fakes;
    std::unique_ptr<AppState> model = fakes.makeModel();
    stdfs::path base = makeFolder("reorg");
    std::vector<std::vector<stdfs::path>> indexRequests;
    ReorgFixture()
    {
        model->probe().autoIndexSpy = [this](const std::vector<stdfs::path>& roots) { indexRequests.push_back(roots); };
    }

    Destination library(const stdfs::path& folder)
    {
        requestLayout(*model, kYearCamera);
        const Destination d = addLibraryAt(fakes, *model, folder);
        model->reorganize().chooseLibrary(d.id);
        return d;
    }
    bool waitScans() { return waitUntil([&] { return !model->reorganize().scanning(); }); }
    bool waitPlan() { return waitUntil([&] { return model->reorganize().plan().has_value(); }); }
    bool waitRun() { return waitUntil([&] { return !model->reorganize().running(); }); }
};

std::vector<std::string> names(const std::vector<ScannedFile>& files)
{
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.fileName);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Reorganize, CollectsFoldersAndDropsTheFilesOfRemovedOnes)
{
    ReorgFixture f;
    f.library(f.base / "Lib");
    writeMedia(f.base / "x/a/A1.JPG", "a1");
    writeMedia(f.base / "x/a/sub/A2.JPG", "a2");
    writeMedia(f.base / "x/ab/B1.JPG", "b1");
    writeFile(f.base / "x/file.txt", "not a folder");

    // Both scans run side by side; the flag stays on until the last has returned.
    std::vector<std::size_t> filesWhenScanEnded;
    QObject::connect(&f.model->reorganize(), &ReorganizeJob::changed, [&](ReorganizeJob::Changes what) {
        if ((what & ReorganizeJob::Change::scanning) && !f.model->reorganize().scanning())
            filesWhenScanEnded.push_back(f.model->reorganize().scannedFiles().size());
    });
    f.model->probe().hold("reorgScan");
    f.model->reorganize().addFolders({f.base / "x/a"});
    f.model->reorganize().addFolders({f.base / "x/ab", f.base / "x/file.txt", f.base / "x/missing"});
    EXPECT_TRUE(f.model->reorganize().scanning());
    f.model->probe().release("reorgScan");
    ASSERT_TRUE(f.waitScans());
    EXPECT_EQ(filesWhenScanEnded, std::vector<std::size_t>{3});
    EXPECT_EQ(f.model->reorganize().sourceFolders(), (std::vector<stdfs::path>{f.base / "x/a", f.base / "x/ab"}));
    ASSERT_TRUE(f.waitPlan());
    EXPECT_EQ(f.model->reorganize().plan()->fileCount, 3);

    // A folder already listed, or only a file, starts nothing.
    int folderSignals = 0;
    QObject::connect(&f.model->reorganize(), &ReorganizeJob::changed, [&](ReorganizeJob::Changes what) {
        if (what & ReorganizeJob::Change::folders) ++folderSignals;
    });
    f.model->reorganize().addFolders({f.base / "x/a", f.base / "x/file.txt"});
    f.fakes.folderChooser->answers = {{QString::fromStdString((f.base / "x/ab").string())}};
    f.model->reorganize().chooseFolders();
    EXPECT_EQ(folderSignals, 0);
    EXPECT_FALSE(f.model->reorganize().scanning());
    EXPECT_TRUE(f.fakes.folderChooser->requests.back().multiple);
    EXPECT_EQ(f.fakes.folderChooser->requests.back().acceptLabel, "Choose Folders");

    // Removing "x/a" takes its subfolder's files too, not those of "x/ab".
    f.model->reorganize().removeFolder(f.base / "x/a");
    EXPECT_EQ(names(f.model->reorganize().scannedFiles()), std::vector<std::string>{"B1.JPG"});

    // A folder removed while its scan runs never adds its files.
    f.model->probe().hold("reorgScan");
    f.model->reorganize().addFolders({f.base / "x/a"});
    f.model->reorganize().removeFolder(f.base / "x/a");
    f.model->probe().release("reorgScan");
    ASSERT_TRUE(f.waitScans());
    EXPECT_EQ(names(f.model->reorganize().scannedFiles()), std::vector<std::string>{"B1.JPG"});
}

TEST(Reorganize, AcrossDrivesFilesLandInTheLayoutAndSourcesGo)
{
    std::string why;
    if (!privateMounts(why)) GTEST_SKIP() << "no private mount namespace: " << why;
    ReorgFixture f;
    ASSERT_TRUE(mountTmpfs(f.base / "driveA", "4m")) << std::strerror(errno);
    ASSERT_TRUE(mountTmpfs(f.base / "driveB", "4m")) << std::strerror(errno);
    const Destination lib = f.library(f.base / "driveB/Lib");
    writeMedia(f.base / "driveA/old/dump/A.JPG", "aaa");
    writeMedia(f.base / "driveA/old/dump/deeper/B.JPG", "bb", kMay2023 + std::chrono::seconds(1));
    f.model->reorganize().addFolders({f.base / "driveA/old"});
    ASSERT_TRUE(f.waitScans());
    ASSERT_TRUE(f.waitPlan());
    EXPECT_EQ(f.model->reorganize().plan()->toRelocate, 2);

    f.model->reorganize().run();
    EXPECT_EQ(f.model->reorganize().status(), "Starting\u2026");
    ASSERT_TRUE(f.waitRun());
    EXPECT_EQ(readFile(lib.url() / "2023/Unknown_Camera/A.JPG"), "aaa");
    EXPECT_EQ(readFile(lib.url() / "2023/Unknown_Camera/B.JPG"), "bb");
    EXPECT_FALSE(stdfs::exists(f.base / "driveA/old/dump")) << "emptied folders go";
    EXPECT_TRUE(stdfs::exists(f.base / "driveA/old"));
    ASSERT_TRUE(f.model->reorganize().result());
    EXPECT_EQ(f.model->reorganize().result()->relocated, 2);
    EXPECT_EQ(f.model->reorganize().fraction(), 1.0);
    EXPECT_EQ(f.model->reorganize().status(), "[2/2] B.JPG");
    ASSERT_EQ(f.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(f.fakes.notifier->notices[0].title, "Re-organize complete");
    EXPECT_EQ(f.fakes.notifier->notices[0].body.toStdString(), "Re-organized 2 files (" + formatFileSize(5) + ")");
    EXPECT_EQ(f.model->reorganize().sourceFolders().size(), 1u) << "the folder list stays for another run";
    EXPECT_EQ(f.indexRequests, std::vector<std::vector<stdfs::path>>{{lib.url()}}) << "the calendar finds the moved files";
    // Known by their content: the copies were read back before the originals went.
    EXPECT_TRUE(waitUntil([&] {
        const auto files = f.model->database()->indexedFiles(lib.path);
        return files.size() == 2 && std::all_of(files.begin(), files.end(), [](const IndexedFile& file) {
                   return file.sha256 == Hashing::sha256(file.url());
               });
    }));
    ::umount((f.base / "driveA").c_str());
    ::umount((f.base / "driveB").c_str());
}

TEST(Reorganize, ACancelMidCopyAcrossDrivesKeepsTheSourceAndLeavesNoPartialCopy)
{
    std::string why;
    if (!privateMounts(why)) GTEST_SKIP() << "no private mount namespace: " << why;
    ReorgFixture f;
    ASSERT_TRUE(mountTmpfs(f.base / "driveA", "32m")) << std::strerror(errno);
    ASSERT_TRUE(mountTmpfs(f.base / "driveB", "32m")) << std::strerror(errno);
    const Destination lib = f.library(f.base / "driveB/Lib");
    f.model->reorganize().chooseDeleteOriginals(true);
    // Three chunks, so the cancel lands with the copy partly written.
    const std::string big(2 * ChunkPipeline::chunkSize + 123, 'x');
    const stdfs::path a = f.base / "driveA/old/A.JPG";
    const stdfs::path b = f.base / "driveA/old/B.JPG";
    writeMedia(a, big);
    writeMedia(b, "bb", kMay2023 + std::chrono::seconds(1));
    f.model->reorganize().addFolders({f.base / "driveA/old"});
    ASSERT_TRUE(f.waitScans());
    ASSERT_TRUE(f.waitPlan());

    // Cancel through the run's handle the moment the first chunk of the first copy is written.
    f.model->probe().hold("reorganize");
    f.model->reorganize().run();
    ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting("reorganize"); }));
    const JobHandle run = f.model->reorganize().task();
    io::Faults::onNth(io::Op::write, 1, [run] { run->cancel(); });
    f.model->probe().release("reorganize");
    ASSERT_TRUE(f.waitRun());
    io::Faults::reset();

    EXPECT_EQ(readFile(a), big) << "the file being copied stays where it was";
    EXPECT_EQ(readFile(b), "bb");
    std::vector<std::string> inLibrary;
    for (auto it = stdfs::recursive_directory_iterator(lib.url()); it != stdfs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".vesk") it.disable_recursion_pending();
        else if (it->is_regular_file()) inLibrary.push_back(it->path().lexically_relative(lib.url()).string());
    }
    EXPECT_EQ(inLibrary, std::vector<std::string>{}) << "no partial copy, no hidden temporary file";
    ASSERT_TRUE(f.model->reorganize().lastOutcome());
    EXPECT_TRUE(f.model->reorganize().lastOutcome()->cancelled);
    ASSERT_TRUE(f.model->reorganize().result());
    EXPECT_EQ(f.model->reorganize().result()->relocated, 0);
    EXPECT_EQ(f.model->reorganize().result()->deletedOriginals, 0);
    EXPECT_FALSE(f.model->reorganize().error());
    ASSERT_EQ(f.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(f.fakes.notifier->notices[0].title, "Re-organize cancelled");
    EXPECT_EQ(f.fakes.notifier->notices[0].body.toStdString(),
              "Cancelled \u2014 Re-organized 0 files (" + formatFileSize(0) + ")");
    EXPECT_EQ(f.model->reorganize().sourceFolders().size(), 1u);
    ::umount((f.base / "driveA").c_str());
    ::umount((f.base / "driveB").c_str());
}

// A run that files into a library forgets the folder times its index stored before its first
// write there: a kill part-way, on a drive whose folder times a move leaves alone, cannot leave a
// walk that reuses the moved-from folders' rows.
TEST(Reorganize, TheLibrarysFolderTimesAreForgottenBeforeTheFirstWrite)
{
    ReorgFixture f;
    const Destination lib = f.library(f.base / "Lib");
    writeMedia(lib.url() / "2023/Unknown_Camera/A.JPG", "a");
    IndexWorker walks;
    ASSERT_EQ(walks.indexRoot(*f.model->database(), {lib.url(), [] { return kYearCamera; }, {}}, walks.request(lib.url()), {}),
              std::nullopt);
    ASSERT_FALSE(f.model->database()->directoryMTimes(lib.path).empty());
    writeMedia(f.base / "old/B.JPG", "bb");
    f.model->reorganize().addFolders({f.base / "old"});
    ASSERT_TRUE(f.waitScans());
    ASSERT_TRUE(f.waitPlan());
    // Whichever comes first of a copy's write and a publish's rename or link.
    std::atomic<int> storedAtFirstWrite = -1;
    for (const io::Op op : {io::Op::write, io::Op::renameNoReplace, io::Op::link, io::Op::rename})
        io::Faults::onNth(op, 1, [&] {
            int none = -1;
            storedAtFirstWrite.compare_exchange_strong(
                none, static_cast<int>(f.model->database()->directoryMTimes(lib.path).size()));
        });
    f.model->reorganize().run();
    ASSERT_TRUE(f.waitRun());
    io::Faults::reset();
    EXPECT_EQ(storedAtFirstWrite, 0);
    EXPECT_EQ(readFile(lib.url() / "2023/Unknown_Camera/B.JPG"), "bb");
}

TEST(Reorganize, EverythingInPlaceAndACancelBeforeTheFirstFile)
{
    ReorgFixture f;
    const Destination lib = f.library(f.base / "Lib");
    writeMedia(lib.url() / "2023/Unknown_Camera/A.JPG", "a");
    writeMedia(lib.url() / "2023/Unknown_Camera/B.JPG", "b");
    // A folder inside the library is fine; only one holding the library is refused.
    f.model->reorganize().addFolders({lib.url() / "2023"});
    ASSERT_TRUE(f.waitScans());
    f.model->reorganize().run();
    // A second start while it runs changes nothing.
    const JobHandle running = f.model->reorganize().task();
    f.model->reorganize().run();
    EXPECT_EQ(f.model->reorganize().task(), running);
    ASSERT_TRUE(f.waitRun());
    ASSERT_EQ(f.fakes.notifier->notices.size(), 1u);
    EXPECT_EQ(f.fakes.notifier->notices[0].title, "Re-organize complete");
    EXPECT_EQ(f.fakes.notifier->notices[0].body.toStdString(),
              "Re-organized 0 files (" + formatFileSize(0) + "), 2 already in place");
    EXPECT_TRUE(f.indexRequests.empty()) << "nothing moved, nothing to index";

    ASSERT_TRUE(f.waitPlan());
    const auto plan = f.model->reorganize().plan();
    f.model->probe().hold("reorganize");
    f.model->reorganize().run();
    ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting("reorganize"); }));
    f.model->reorganize().task()->cancel();
    f.model->probe().release("reorganize");
    ASSERT_TRUE(f.waitRun());
    EXPECT_EQ(f.model->reorganize().status(), "Re-organize cancelled");
    EXPECT_FALSE(f.model->reorganize().error());
    EXPECT_TRUE(f.model->reorganize().lastOutcome()->cancelled);
    EXPECT_EQ(f.model->reorganize().sourceFolders().size(), 1u);
    EXPECT_EQ(f.model->reorganize().scannedFiles().size(), 2u);
    EXPECT_EQ(f.model->reorganize().plan(), plan);
}

// The plan counts what the folders and the library hold now: a backup that wrote into the
// library, a run that moved the originals out and a folder that went away each make it again; and
// the originals the confirmation counts are the ones the run removes, those already in place too.
TEST(Reorganize, ThePlanFollowsWritesRunsAndFoldersThatGo)
{
    ReorgFixture f;
    ReorganizeJob& job = f.model->reorganize();
    const auto planned = [&](auto check) { return waitUntil([&] { return job.plan() && check(*job.plan()); }); };
    const Destination lib = f.library(f.base / "Lib");
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) writeMedia(f.base / "old/dump" / name, name);
    writeMedia(lib.url() / "2023/Unknown_Camera/C.JPG", "C.JPG");
    job.addFolders({f.base / "old"});
    ASSERT_TRUE(planned([](const ReorganizePlan& p) { return p.toRelocate == 2; }));

    // A backup from another library puts A.JPG at its place in this one.
    const Destination other = addLibraryAt(f.fakes, *f.model, f.base / "Other");
    writeMedia(other.url() / "2023/Unknown_Camera/A.JPG", "A.JPG");
    f.model->backup().chooseSource(other.id);
    f.model->backup().chooseTargets({lib.id});
    f.model->backup().run();
    ASSERT_TRUE(waitUntil([&] { return !f.model->backup().running(); }));
    ASSERT_EQ(f.model->backup().lastOutcome()->copied, 1);
    ASSERT_TRUE(planned([](const ReorganizePlan& p) { return p.toRelocate == 1 && p.alreadyInPlace == 2; }))
        << "the plan still counts A.JPG as missing";

    const std::int64_t confirmed = OrganizeTexts::originalsRemoved(job.plan());
    job.chooseDeleteOriginals(true);
    job.run();
    ASSERT_TRUE(f.waitRun());
    ASSERT_TRUE(job.result());
    EXPECT_EQ(job.result()->deletedOriginals, confirmed);
    EXPECT_EQ(confirmed, 3);
    // The originals left the folder: nothing is left to plan.
    ASSERT_TRUE(planned([](const ReorganizePlan& p) { return p.fileCount == 0; })) << "the plan counts files that left";

    // A folder that goes (its drive pulled) stops counting, and counts again when it is back.
    writeMedia(f.base / "card/DCIM/D.JPG", "D.JPG");
    job.addFolders({f.base / "card"});
    ASSERT_TRUE(planned([](const ReorganizePlan& p) { return p.fileCount == 1; }));
    stdfs::rename(f.base / "card", f.base / "away");
    Q_EMIT f.fakes.volumeMonitor->unmounted();
    EXPECT_TRUE(planned([](const ReorganizePlan& p) { return p.fileCount == 0; }));
    EXPECT_FALSE(job.folderPresent(f.base / "card"));
    stdfs::rename(f.base / "away", f.base / "card");
    Q_EMIT f.fakes.volumeMonitor->mounted();
    EXPECT_TRUE(planned([](const ReorganizePlan& p) { return p.fileCount == 1; }));

    // Writes that come while the folder's scan still runs scan it again; each file counts once.
    f.model->probe().hold("reorgScan");
    writeMedia(f.base / "card/DCIM/E.JPG", "E.JPG");
    job.librariesWritten({f.base / "card"});
    job.librariesWritten({f.base / "card/DCIM"});
    f.model->probe().release("reorgScan");
    ASSERT_TRUE(f.waitScans());
    EXPECT_EQ(names(job.scannedFiles()), (std::vector<std::string>{"D.JPG", "E.JPG"}));
    EXPECT_TRUE(planned([](const ReorganizePlan& p) { return p.fileCount == 2; }));
}

// An unplugged drive leaves its mount folder, empty, on the computer's own disk: that folder is
// not the one that was listed, and nothing is planned or filed from it.
TEST(Reorganize, TheEmptyMountFolderOfAPulledDriveIsNoSource)
{
    std::string why;
    if (!privateMounts(why)) GTEST_SKIP() << "no private mount namespace: " << why;
    ReorgFixture f;
    ReorganizeJob& job = f.model->reorganize();
    f.library(f.base / "Lib");
    stdfs::create_directories(f.base / "cardfs");
    ASSERT_TRUE(mountTmpfs(f.base / "cardfs", "4m")) << std::strerror(errno);
    writeMedia(f.base / "cardfs/E.JPG", "E.JPG");
    job.addFolders({f.base / "cardfs"});
    ASSERT_TRUE(waitUntil([&] { return job.plan() && job.plan()->fileCount == 1; }));
    ASSERT_EQ(::umount((f.base / "cardfs").c_str()), 0) << std::strerror(errno);
    Q_EMIT f.fakes.volumeMonitor->unmounted();
    EXPECT_TRUE(waitUntil([&] { return !job.plan(); })) << "no folder left to plan";
    EXPECT_FALSE(job.folderPresent(f.base / "cardfs"));
    EXPECT_FALSE(job.checkStart());
}

TEST(Reorganize, NamingACameraRecomputesThePlanWithTheNewFolder)
{
    ReorgFixture f;
    const Destination lib = f.library(f.base / "Lib");
    writeMedia(f.base / "src/QQX0001.JPG", "a");
    writeMedia(lib.url() / "2023/Zed_Cam/QQX0001.JPG", "a");
    f.model->reorganize().addFolders({f.base / "src"});
    ASSERT_TRUE(f.waitScans());
    ASSERT_TRUE(f.waitPlan());
    EXPECT_EQ(f.model->reorganize().plan()->toRelocate, 1) << "unnamed, the file goes to Unknown_Camera";

    // Named, the file's place is the folder that already holds it.
    f.model->registry().assignCamera("Zed Cam", CameraPattern::of(f.base / "src/QQX0001.JPG"));
    ASSERT_TRUE(waitUntil([&] { return f.model->reorganize().plan() && f.model->reorganize().plan()->alreadyInPlace == 1; }));
    EXPECT_EQ(f.model->reorganize().plan()->toRelocate, 0);
}

// The plan follows the layout and the chosen library's record without the screen asking again.
TEST(Reorganize, ChangingTheLayoutOrTheLibraryRecomputesThePlan)
{
    ReorgFixture f;
    const Destination lib = f.library(f.base / "Lib");
    writeMedia(f.base / "src/A.JPG", "a");
    writeMedia(lib.url() / "2023/Unknown_Camera/A.JPG", "a");
    f.model->reorganize().addFolders({f.base / "src"});
    ASSERT_TRUE(f.waitScans());
    ASSERT_TRUE(f.waitPlan());
    EXPECT_EQ(f.model->reorganize().plan()->alreadyInPlace, 1);

    // Nothing indexed yet, but the library holds a file: the change waits for the answer; kept
    // where they are, the files' places move.
    requestLayout(*f.model, PathTemplate({PathComponent::year, PathComponent::monthNumber}));
    ASSERT_TRUE(f.model->layoutChange().pending());
    f.model->layoutChange().confirm(false);
    ASSERT_TRUE(waitUntil([&] { return f.model->reorganize().plan() && f.model->reorganize().plan()->toRelocate == 1; }));
    EXPECT_EQ(f.model->reorganize().plan()->alreadyInPlace, 0);

    // The library goes: no plan is left standing for it.
    f.model->registry().removeDestination(lib);
    EXPECT_FALSE(f.model->reorganize().plan());
    EXPECT_FALSE(f.model->reorganize().library());
}

TEST(Reorganize, RefusedWithoutFoldersOrAMountedLibrary)
{
    ReorgFixture f;
    int refusals = 0;
    QObject::connect(&f.model->reorganize(), &ReorganizeJob::changed, [&](ReorganizeJob::Changes what) {
        if ((what & ReorganizeJob::Change::error) && f.model->reorganize().error()) ++refusals;
    });
    f.model->reorganize().run();
    EXPECT_EQ(shown(f.model->reorganize().error()), "Choose at least one source folder and an available library.");
    const Destination lib = f.library(f.base / "Lib");
    writeMedia(f.base / "src/A.JPG", "a");
    f.model->reorganize().addFolders({f.base / "src"});
    ASSERT_TRUE(f.waitScans());
    stdfs::remove_all(lib.url());
    f.model->reorganize().recomputePlan();
    EXPECT_FALSE(f.model->reorganize().plan());
    f.model->reorganize().run();
    EXPECT_EQ(shown(f.model->reorganize().error()), "Choose at least one source folder and an available library.");
    EXPECT_EQ(refusals, 2);
    EXPECT_FALSE(f.model->reorganize().running());
}

TEST(Reorganize, ModelDestroyedDuringARunStopsItAndAppliesNothingLate)
{
    FakeServices fakes;
    stdfs::path source;
    {
        auto model = fakes.makeModel();
        const stdfs::path base = makeFolder("reorg-gone");
        fakes.folderChooser->answers = {{QString::fromStdString((base / "Lib").string())}};
        stdfs::create_directories(base / "Lib");
        ASSERT_TRUE(model->registry().addLibrary());
        model->reorganize().chooseLibrary(model->registry().config().destinations.back().id);
        source = base / "src/A.JPG";
        writeMedia(source, "a");
        model->reorganize().addFolders({base / "src"});
        model->probe().hold("reorganize");
        model->reorganize().run();
        ASSERT_TRUE(waitUntil([&] { return model->probe().isHeldWaiting("reorganize"); }));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(fakes.notifier->notices.empty());
    EXPECT_TRUE(stdfs::exists(source));
}

// A run files only what the confirmed plan counted: a photo that arrived while the box was open
// stays in its folder for the next plan, and the result says so.
TEST(Reorganize, ARunRemovesOnlyTheOriginalsOfThePlanItConfirmed)
{
    ReorgFixture f;
    f.library(f.base / "Lib");
    writeMedia(f.base / "dump/A.JPG", "a");
    writeMedia(f.base / "dump/B.JPG", "bb");
    ReorganizeJob& job = f.model->reorganize();
    job.chooseDeleteOriginals(true);
    job.addFolders({f.base / "dump"});
    ASSERT_TRUE(f.waitScans());
    ASSERT_TRUE(f.waitPlan());
    ASSERT_EQ(job.plan()->toRelocate, 2);

    writeMedia(f.base / "dump/C.JPG", "ccc");
    job.run();
    ASSERT_TRUE(f.waitRun());
    ASSERT_TRUE(job.result());
    EXPECT_EQ(job.result()->relocated, 2);
    EXPECT_EQ(job.result()->deletedOriginals, 2);
    EXPECT_EQ(job.result()->leftForNextPlan, 1);
    EXPECT_EQ(readFile(f.base / "dump/C.JPG"), "ccc");
    EXPECT_FALSE(stdfs::exists(f.base / "dump/A.JPG"));
    EXPECT_TRUE(OrganizeTexts::resultDetails(*job.result())
                    .contains(QString("1 arrived after the plan was confirmed \u2014 left in place for the next plan")));
    ASSERT_TRUE(waitUntil([&] { return job.plan() && job.plan()->toRelocate == 1; })) << "the next plan counts it";
}

// A folder inside another library: the run takes that library's photo out, so the library is held
// with the chosen one (its backup plan claims nothing meanwhile) and indexed when the run ends.
TEST(Reorganize, AFolderInsideAnotherLibraryHoldsThatLibraryAndIndexesItAtTheEnd)
{
    ReorgFixture f;
    ReorganizeJob& job = f.model->reorganize();
    f.library(f.base / "Lib");
    const Destination other = addLibraryAt(f.fakes, *f.model, f.base / "Other");
    const Destination third = addLibraryAt(f.fakes, *f.model, f.base / "Third");
    writeMedia(other.url() / "dump/A.JPG", "A.JPG");
    f.model->autoIndex({other.url()});
    ASSERT_TRUE(waitUntil([&] { return f.model->registry().indexedFileCount(other.id) == 1; }));
    f.model->backup().chooseSource(other.id);
    f.model->backup().chooseTargets({third.id});
    ASSERT_TRUE(waitUntil([&] { return f.model->backup().plan().has_value(); }));

    job.addFolders({other.url() / "dump"});
    ASSERT_TRUE(f.waitPlan());
    f.model->probe().hold("reorganize");
    job.run();
    ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting("reorganize"); }));
    EXPECT_FALSE(f.model->backup().plan()) << "the plan claims a library a run takes files out of";
    ASSERT_TRUE(f.model->backup().planState().problem);
    EXPECT_EQ(BackupTexts::problem(*f.model->backup().planState().problem),
              "“Other” is being written by a re-organize — the plan is worked out again when it ends");

    f.indexRequests.clear();
    f.model->probe().release("reorganize");
    ASSERT_TRUE(f.waitRun());
    ASSERT_EQ(job.result()->deletedOriginals, 1);
    ASSERT_FALSE(stdfs::exists(other.url() / "dump/A.JPG"));
    ASSERT_EQ(f.indexRequests.size(), 1u);
    EXPECT_NE(std::find(f.indexRequests[0].begin(), f.indexRequests[0].end(), other.url()), f.indexRequests[0].end())
        << "the library the photo left is not indexed";
    EXPECT_TRUE(waitUntil([&] { return f.model->registry().indexedFileCount(other.id) == 0; }))
        << "the index still counts the photo that left";
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
