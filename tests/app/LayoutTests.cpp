// Changing the folder layout: at once or after confirmation, the in-place re-layout over the real
// ReorganizeEngine with its status, message, failure count and re-index, and the guards that keep
// jobs off a library whose files are being moved.
#include "WorkflowFixture.h"

#include "app/screens/settings/SettingsTab.h"
#include "core/store/LibrarySidecar.h"

#include <QAbstractButton>

namespace vesk::test {
namespace {

namespace stdfs = std::filesystem;

const PathTemplate kYearCamera({PathComponent::year, PathComponent::camera});
const PathTemplate kYearMonth({PathComponent::year, PathComponent::monthNumber});

struct LayoutFixture {
    FakeServices fakes;
    std::unique_ptr<AppState> model = fakes.makeModel();
    stdfs::path base = makeFolder("layout");
    std::vector<std::vector<stdfs::path>> indexed;

    LayoutFixture()
    {
        model->layoutChange().request(kYearCamera); // nothing indexed yet: applied at once
        model->probe().autoIndexSpy = [this](const std::vector<stdfs::path>& roots) { indexed.push_back(roots); };
    }
    // A populated library holding two files in the year/camera layout.
    Destination library(const std::string& name)
    {
        const Destination d = addLibraryAt(fakes, *model, base / name);
        writeMedia(d.url() / "2023/Unknown_Camera/A.JPG", "aaaa");
        writeMedia(d.url() / "2023/Unknown_Camera/B.JPG", "bbbbbb", kMay2023 + std::chrono::seconds(1));
        markPopulated(*model, d, 2);
        return d;
    }
    bool waitRelayout() { return waitUntil([&] { return !model->layoutChange().running() && model->layoutChange().message(); }); }
};

TEST(Layout, ConfirmedChangeMovesTheFilesAndSavesTheTemplateEverywhere)
{
    LayoutFixture f;
    ASSERT_EQ(f.model->registry().config().pathTemplate, kYearCamera);
    const Destination lib = f.library("Lib");

    f.model->layoutChange().request(kYearMonth);
    ASSERT_TRUE(f.model->layoutChange().pending());
    EXPECT_EQ(f.model->layoutChange().pending()->affected, std::vector<Destination>{lib});
    EXPECT_EQ(f.model->registry().config().pathTemplate, kYearCamera) << "nothing is saved before the answer";

    // The sheet's Cancel changes nothing.
    f.model->layoutChange().withdraw();
    EXPECT_EQ(f.model->registry().config().pathTemplate, kYearCamera);

    std::vector<std::string> statuses;
    QObject::connect(&f.model->layoutChange(), &LayoutChange::changed, [&](LayoutChange::Changes what) {
        if (what & LayoutChange::Change::progress) statuses.push_back(f.model->layoutChange().status());
    });
    f.model->layoutChange().request(kYearMonth);
    f.model->layoutChange().confirm(true);
    EXPECT_TRUE(f.model->layoutChange().running());
    ASSERT_TRUE(f.waitRelayout());

    EXPECT_EQ(readFile(lib.url() / "2023/05/A.JPG"), "aaaa");
    EXPECT_EQ(readFile(lib.url() / "2023/05/B.JPG"), "bbbbbb");
    EXPECT_FALSE(stdfs::exists(lib.url() / "2023/Unknown_Camera"));
    EXPECT_EQ(f.model->layoutChange().message(), "Re-organized 2 files (" + formatFileSize(10) + ") to the new layout");
    EXPECT_EQ(f.model->layoutChange().failureCount(), 0);
    EXPECT_EQ(f.model->layoutChange().fraction(), 1.0);
    EXPECT_EQ(noticeTitles(*f.fakes.notifier), std::vector<std::string>{"Library re-organized"});
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Starting\u2026");
    EXPECT_EQ(statuses.back(), "Library 1/1 \u00B7 [2/2] B.JPG");
    EXPECT_EQ(f.indexed, std::vector<std::vector<stdfs::path>>{{lib.url()}}) << "the moved library is indexed again";
    // The calendar and viewer find the moved files at their new paths.
    auto indexedPaths = [&] {
        std::vector<std::string> out;
        for (const auto& file : f.model->database()->indexedFiles(lib.path)) out.push_back(file.relPath);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> moved{"2023/05/A.JPG", "2023/05/B.JPG"};
    EXPECT_TRUE(waitUntil([&] { return !f.model->calendar().backgroundIndexing() && indexedPaths() == moved; }));

    EXPECT_EQ(AppConfig::load(AppConfig::defaultURL()).pathTemplate, kYearMonth);
    f.model->registry().waitForSidecarWrites();
    const auto sidecar = LibrarySidecar::read(lib.url());
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->pathTemplate, kYearMonth);
}

TEST(Layout, ARelayoutKeepsCameraFoldersNoNameTellsAndFilesSidecarsWithTheirPhotos)
{
    LayoutFixture f;
    const Destination lib = addLibraryAt(f.fakes, *f.model, f.base / "Lib");
    // Imported from a card named by its label: no file name tells the camera. The sidecar was
    // saved long after its photo was taken.
    writeMedia(lib.url() / "2023/Canon/A.JPG", "aaaa");
    writeMedia(lib.url() / "2023/Canon/A.xmp", "<x/>", dates::fromUnixSeconds(1796472000)); // December 2026
    writeMedia(lib.url() / "2023/Unknown_Camera/B.JPG", "bb");
    markPopulated(*f.model, lib, 3);

    f.model->layoutChange().request(PathTemplate({PathComponent::year, PathComponent::monthNumber, PathComponent::camera}));
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(f.waitRelayout());

    std::vector<std::string> files;
    for (const auto& e : stdfs::recursive_directory_iterator(lib.url()))
        if (e.is_regular_file() && e.path().parent_path().filename() != ".vesk")
            files.push_back(e.path().lexically_relative(lib.url()).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"2023/05/Canon/A.JPG", "2023/05/Canon/A.xmp", "2023/05/Unknown_Camera/B.JPG"}));
    EXPECT_EQ(f.model->layoutChange().failureCount(), 0);
}

TEST(Layout, NewImportsOnlySavesWithoutMovingAnything)
{
    LayoutFixture f;
    const Destination lib = f.library("Lib");
    f.model->layoutChange().request(kYearMonth);
    f.model->layoutChange().confirm(false);
    EXPECT_EQ(f.model->registry().config().pathTemplate, kYearMonth);
    EXPECT_FALSE(f.model->layoutChange().pending());
    EXPECT_FALSE(f.model->layoutChange().running());
    EXPECT_FALSE(f.model->layoutChange().message());
    EXPECT_TRUE(stdfs::exists(lib.url() / "2023/Unknown_Camera/A.JPG"));
    EXPECT_EQ(AppConfig::load(AppConfig::defaultURL()).pathTemplate, kYearMonth);
}

TEST(Layout, UnpluggedLibraryIsSkippedAndAFailingOneCountsOnce)
{
    LayoutFixture f;
    const Destination good = f.library("Good");
    const Destination unplugged = f.library("Unplugged");
    const Destination failing = f.library("Failing");
    stdfs::remove_all(unplugged.url());

    std::vector<std::string> statuses;
    QObject::connect(&f.model->layoutChange(), &LayoutChange::changed, [&](LayoutChange::Changes what) {
        if (what & LayoutChange::Change::progress) statuses.push_back(f.model->layoutChange().status());
    });
    f.model->probe().hold("relayout");
    f.model->layoutChange().request(kYearMonth);
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting("relayout"); }));
    // Its folder turns into a file after the confirmation: its run throws.
    stdfs::rename(failing.url(), f.base / "moved-away");
    writeFile(failing.url(), "not a folder");
    f.model->probe().release("relayout");
    ASSERT_TRUE(f.waitRelayout());

    EXPECT_TRUE(stdfs::exists(good.url() / "2023/05/A.JPG"));
    EXPECT_EQ(f.model->layoutChange().message(), "Re-organized 2 files (" + formatFileSize(10) + ") to the new layout, 1 FAILED");
    EXPECT_EQ(f.model->layoutChange().failureCount(), 1);
    EXPECT_EQ(noticeTitles(*f.fakes.notifier), std::vector<std::string>{"Re-organize finished with errors"});
    for (std::size_t i = 1; i < statuses.size(); ++i)
        EXPECT_TRUE(statuses[i].starts_with("Library 1/2 \u00B7 ")) << statuses[i];
}

// A library unplugged while the layout changed keeps the layout its sidecar records, through
// later sidecar writes; once it is back, saving the layout unchanged in Settings offers the sheet
// for it, and confirming re-lays it out.
TEST(Layout, ALibraryUnpluggedDuringAChangeIsReorganizedFromSettingsOnceBack)
{
    LayoutFixture f;
    const Destination a = f.library("A");
    const Destination b = f.library("B");
    stdfs::rename(b.url(), f.base / "B-away");
    f.model->handleVolumeChange();
    f.model->layoutChange().request(kYearMonth);
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(f.waitRelayout());
    EXPECT_TRUE(stdfs::exists(a.url() / "2023/05/A.JPG"));

    // B comes back; a later edit writes every mounted sidecar, and B's still records its layout.
    stdfs::rename(f.base / "B-away", b.url());
    f.model->handleVolumeChange();
    f.model->registry().renameLibrary(a.id, "A again");
    f.model->registry().waitForSidecarWrites();
    ASSERT_TRUE(LibrarySidecar::read(b.url()));
    EXPECT_EQ(LibrarySidecar::read(b.url())->pathTemplate, kYearCamera);
    EXPECT_EQ(LibrarySidecar::read(a.url())->pathTemplate, kYearMonth);

    SettingsTab settings(*f.model);
    auto* save = settings.findChild<QAbstractButton*>("settings.saveLayout");
    ASSERT_TRUE(save);
    EXPECT_FALSE(settings.isDirty());
    ASSERT_TRUE(save->isEnabled()) << "the unchanged layout can be saved again for B";
    save->click();
    ASSERT_TRUE(f.model->layoutChange().pending());
    EXPECT_EQ(f.model->layoutChange().pending()->affected, std::vector<Destination>{b});
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(f.waitRelayout());
    EXPECT_EQ(readFile(b.url() / "2023/05/A.JPG"), "aaaa");
    EXPECT_FALSE(stdfs::exists(b.url() / "2023/Unknown_Camera"));
    f.model->registry().waitForSidecarWrites();
    EXPECT_EQ(LibrarySidecar::read(b.url())->pathTemplate, kYearMonth);
    EXPECT_FALSE(save->isEnabled()) << "nothing is behind any more";
    f.model->layoutChange().request(kYearMonth);
    EXPECT_FALSE(f.model->layoutChange().pending());
}

// A source for runImport: a card folder with one file, scanned state faked.
void readyImport(AppState& model, const stdfs::path& card)
{
    writeMedia(card / "DCIM/100/C.JPG", "c");
    CardImport::DetectedSource source;
    source.volume.url = card;
    source.volume.name = "CARD";
    model.cardImport().seedSources({source});
    model.cardImport().chooseSource(source.id());
    ScannedFile file;
    file.sourceURL = card / "DCIM/100/C.JPG";
    file.fileName = "C.JPG";
    file.fileSize = 1;
    file.captureDate = kMay2023;
    model.cardImport().seedFiles({file});
    ASSERT_TRUE(waitUntil([&] { return !model.cardImport().neededChecking(); }));
    model.cardImport().seedNeeded({file.id()}, {file.id()});
    model.cardImport().seedPhase(CardImport::Phase::readyToImport());
}

TEST(Layout, JobsAndConfirmationsAreRefusedWhileTheyWouldTouchTheSameLibrary)
{
    // While a re-layout runs: no second confirmation, and no job starts on the moving library.
    {
        LayoutFixture f;
        const Destination lib = f.library("Lib");
        const Destination other = addLibraryAt(f.fakes, *f.model, f.base / "Other");
        f.model->probe().hold("relayout");
        f.model->layoutChange().request(kYearMonth);
        f.model->layoutChange().confirm(true);
        ASSERT_TRUE(f.model->layoutChange().running());
        f.model->layoutChange().request(kYearCamera);
        f.model->layoutChange().confirm(true);
        EXPECT_TRUE(f.model->layoutChange().pending()) << "the second confirmation is refused";
        EXPECT_EQ(f.model->registry().config().pathTemplate, kYearMonth);

        const std::string refusal = "Lib is being re-organized. Try again when it is done.";
        struct Start {
            const char* job;
            std::function<void()> run;
            std::function<bool()> started;
        };
        const Start starts[] = {
            {"backup",
             [&] {
                 f.model->backup().chooseSource(other.id);
                 f.model->backup().chooseTargets({lib.id});
                 f.model->backup().run();
             },
             [&] { return f.model->backup().running(); }},
            {"re-organise",
             [&] {
                 f.model->reorganize().chooseLibrary(lib.id);
                 f.model->reorganize().addFolders({other.url()});
                 f.model->reorganize().run();
             },
             [&] { return f.model->reorganize().running(); }},
            {"import",
             [&] {
                 f.model->cardImport().chooseLibraries({lib.id});
                 readyImport(*f.model, f.base / "card");
                 f.model->cardImport().runImport();
             },
             [&] { return f.model->cardImport().phase().kind == CardImport::Phase::Kind::importing; }},
        };
        for (const Start& s : starts) {
            SCOPED_TRACE(s.job);
            s.run();
            // Backup, import and re-organise say so on their own error lines.
            const std::string job = s.job;
            EXPECT_EQ(job == "backup"   ? shown(f.model->backup().error())
                      : job == "import" ? importErrorText(f.model->cardImport())
                                        : shown(f.model->reorganize().error()),
                      refusal);
            EXPECT_FALSE(s.started());
        }
        f.model->probe().release("relayout");
        ASSERT_TRUE(f.waitRelayout());
    }

    // While an import, backup or re-organise uses an affected library: the confirmation waits.
    const char* jobs[] = {"mirror", "reorganize", "import"};
    for (const char* job : jobs) {
        SCOPED_TRACE(job);
        LayoutFixture f;
        const Destination lib = f.library("Lib");
        const Destination other = addLibraryAt(f.fakes, *f.model, f.base / "Other");
        f.model->probe().hold(job);
        if (std::string(job) == "mirror") {
            f.model->backup().chooseSource(lib.id);
            f.model->backup().chooseTargets({other.id});
            f.model->backup().run();
        } else if (std::string(job) == "reorganize") {
            f.model->reorganize().chooseLibrary(lib.id);
            f.model->reorganize().addFolders({other.url()});
            f.model->reorganize().run();
        } else {
            f.model->cardImport().chooseLibraries({lib.id});
            readyImport(*f.model, f.base / "card");
            f.model->cardImport().runImport();
        }
        ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting(job); }));
        // One process runs every case, so the stored template is whatever the last case left.
        const PathTemplate before = f.model->registry().config().pathTemplate;
        f.model->layoutChange().request(PathTemplate({PathComponent::year, PathComponent::day}));
        f.model->layoutChange().confirm(true);
        EXPECT_EQ(shown(f.model->layoutChange().error()),
                  "Wait until the running import, backup or re-organise has finished, then confirm again.");
        EXPECT_TRUE(f.model->layoutChange().pending());
        EXPECT_EQ(f.model->registry().config().pathTemplate, before);
        EXPECT_FALSE(f.model->layoutChange().running());
        f.model->probe().release(job);
    }
}

TEST(Layout, ModelDestroyedDuringARelayoutStopsItAndAppliesNothingLate)
{
    {
        LayoutFixture f;
        f.library("Lib");
        f.model->probe().hold("relayout");
        f.model->layoutChange().request(kYearMonth);
        f.model->layoutChange().confirm(true);
        ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting("relayout"); }));
        f.model.reset();
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.fakes.notifier->notices.empty());
        EXPECT_TRUE(stdfs::exists(f.base / "Lib/2023/Unknown_Camera/A.JPG"));
    }
}

} // namespace
} // namespace vesk::test
