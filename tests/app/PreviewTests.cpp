// Preview mode: the seeded fixtures, what a preview launch never writes, the demo photos, the
// per-user fixture folder, and the operations that preview mode switches off.
#include "ModelFixture.h"

#include "app/model/PreviewSeeder.h"
#include "app/screens/import/DestinationsFooter.h"
#include "app/shell/VeskSidebar.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/insights/Telemetry.h"
#include "core/store/LibrarySidecar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

namespace {

// Sets an environment variable for one test (each test runs in a process of its own).
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(std::string n, const std::string& value) : name(std::move(n))
    {
        if (const char* v = std::getenv(name.c_str())) old = v;
        setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// Runs the test from a folder that holds demo/photos with the given files.
struct DemoFolder {
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::path cwd;
    DemoFolder(const std::string& name, const std::vector<std::string>& names) : cwd(makeFolder(name))
    {
        for (const auto& n : names) writeFile(cwd / "demo" / "photos" / n, "jpeg");
        std::filesystem::current_path(cwd);
    }
    ~DemoFolder() { std::filesystem::current_path(old); }
};

std::vector<std::string> numberedPhotos(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "p%02d.%s", i, i % 2 ? "JPG" : "jpg");
        names.push_back(n);
    }
    return names;
}

Date at(int y, int m, int d) { return *dates::localStartOfDay(y, m, d); }

struct PreviewLaunch {
    ScopedEnv env;
    FakeServices fakes;
    ManualClock clock{*dates::localDateTime(2026, 7, 10, 15)};
    std::unique_ptr<AppState> model;

    explicit PreviewLaunch(PreviewScreen screen) : env("VESK_PREVIEW", toString(screen))
    {
        fakes.services->clock = &clock;
        model = std::make_unique<AppState>(*fakes.services, AppState::LaunchOptions{true});
        PreviewSeeder(*model).seed(screen);
    }
};

} // namespace

TEST(Preview, SeededCalendarKeepsTheUsersStoresUntouched)
{
    PreviewLaunch launch(PreviewScreen::calendar);
    AppState& model = *launch.model;
    EXPECT_EQ(model.section(), AppSection::calendar);
    EXPECT_EQ(model.previewScreen, PreviewScreen::calendar);

    // 75 hashed days from 1 January to 16 June, and the three recent days.
    const auto& stats = model.calendar().dayStats();
    EXPECT_EQ(stats.size(), 78u);
    EXPECT_FALSE(stats.count(at(2026, 1, 1)));
    EXPECT_EQ(stats.at(at(2026, 1, 2)).fileCount, 8);
    EXPECT_FALSE(stats.count(at(2026, 1, 3)));
    EXPECT_EQ(stats.at(at(2026, 1, 4)).fileCount, 40);
    EXPECT_EQ(stats.at(at(2026, 1, 9)).totalBytes, 120 * 9000000LL);
    EXPECT_EQ(stats.at(at(2026, 7, 10)).fileCount, 124);
    EXPECT_EQ(stats.at(at(2026, 7, 9)).fileCount, 58);
    EXPECT_EQ(stats.at(at(2026, 7, 8)).fileCount, 31);
    ASSERT_EQ(model.calendar().events().size(), 1u);
    EXPECT_EQ(model.calendar().events()[0].name, "Goa trip");
    EXPECT_EQ(model.calendar().events(at(2026, 3, 19) + std::chrono::hours(20)).size(), 1u);
    EXPECT_EQ(model.calendar().filesByDay().size(), 3u); // no demo folder: three empty days

    // The user's stores are not written, and the index opens in the launch's own folder.
    EXPECT_FALSE(std::filesystem::exists(AppConfig::defaultURL()));
    EXPECT_FALSE(std::filesystem::exists(supportFolder() / "imports.db"));
    EXPECT_TRUE(std::filesystem::exists(model.insights().folder() / "imports.db"));
    const auto nvme = model.registry().config().destinations.at(0);
    EXPECT_EQ(nvme.name, "NVME internal");
    EXPECT_TRUE(std::filesystem::is_directory(nvme.path));
    model.registry().writeSidecars();
    model.registry().saveConfig();
    model.registry().waitForSidecarWrites();
    EXPECT_FALSE(std::filesystem::exists(LibrarySidecar::url(nvme.path)));
    EXPECT_FALSE(std::filesystem::exists(AppConfig::defaultURL()));

    // Loaders, index runs and the volume listing stay off: a card mounted later adds nothing, and
    // nothing that ends later replaces the seeded days with the sample libraries' empty index.
    const auto seededStats = stats;
    const auto seededFiles = model.calendar().filesByDay();
    const auto sources = model.cardImport().sources();
    model.handleVolumeChange();
    Q_EMIT launch.fakes.volumeMonitor->mounted();
    launch.fakes.timers->advance(std::chrono::seconds(2));
    EXPECT_EQ(model.cardImport().sources().size(), sources.size());
    model.calendar().load();
    model.calendar().loadDayWindow(at(2026, 1, 2));
    model.calendar().reindex();
    ASSERT_TRUE(waitUntil([&] { return model.probe().activeJobs() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.calendar().indexing());
    EXPECT_FALSE(model.calendar().backgroundIndexing());
    EXPECT_EQ(model.calendar().dayStats(), seededStats);
    EXPECT_EQ(model.calendar().filesByDay(), seededFiles);
}

// Every file below the folders with their contents, so any file created, changed or removed shows.
std::map<std::string, std::string> filesBelow(const std::vector<std::filesystem::path>& roots)
{
    std::map<std::string, std::string> files;
    for (const auto& root : roots) {
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            files[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path()) : "<folder>";
    }
    return files;
}

// A preview is a preview from the start: starting it, seeding it and using it (the sidebar's
// appearance switch, adding a library, a new layout, a volume change) leave the user's
// configuration folder, support folder and library folders exactly as they were.
TEST(Preview, APreviewLaunchWritesNothingOfTheUsers)
{
    // The user's own set-up: one library and a configuration without a bookmark store yet.
    const auto library = makeFolder("users-library");
    AppConfig users;
    Destination d;
    d.id = Uuid::random();
    d.name = "Mine";
    d.path = library.string();
    users.destinations = {d};
    users.save(AppConfig::defaultURL());
    writeFile(supportFolder() / "diagnostics.log", "[]");
    const std::vector<std::filesystem::path> watched{std::getenv("XDG_CONFIG_HOME"), std::getenv("XDG_DATA_HOME"), library};
    const auto before = filesBelow(watched);

    PreviewLaunch launch(PreviewScreen::home);
    AppState& model = *launch.model;
    VeskSidebar sidebar(model);
    sidebar.show();
    auto* toggle = sidebar.findChild<QAbstractButton*>("appearanceToggle");
    ASSERT_TRUE(toggle);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTest::mouseClick(toggle, Qt::LeftButton);
    const auto added = makeFolder("preview-added");
    launch.fakes.folderChooser->answers.push_back({QString::fromStdString(added.string())});
    ASSERT_TRUE(model.registry().addLibrary());
    model.layoutChange().request(PathTemplate({PathComponent::year, PathComponent::camera}));
    model.handleVolumeChange();
    model.registry().waitForSidecarWrites();
    QCoreApplication::processEvents();

    EXPECT_EQ(filesBelow(watched), before);
    EXPECT_FALSE(std::filesystem::exists(LibrarySidecar::url(added)));
}

TEST(Preview, AnUnknownScreenNameSeedsNothingButKeepsInsightsApart)
{
    ScopedEnv env("VESK_PREVIEW", "Calendar");
    EXPECT_FALSE(previewScreenFromString("Calendar").has_value());
    FakeServices fakes;
    auto model = fakes.makeModel(); // the entry seeds nothing for a name it does not know
    EXPECT_NE(model->insights().folder(), supportFolder());
    EXPECT_TRUE(std::filesystem::exists(supportFolder() / "imports.db"));
    EXPECT_TRUE(model->calendar().dayStats().empty());
    for (const auto& e : model->telemetry().recentEvents()) EXPECT_NE(e.name, "app_launched");
}

TEST(Preview, DemoPhotosBecomeScannedFilesAndCalendarDays)
{
    struct Case {
        int photos;
        std::size_t scanned, needed;
        std::size_t twoDaysAgo, yesterday, today;
    };
    for (const Case c : {Case{30, 12, 10, 5, 5, 7}, Case{7, 7, 7, 5, 2, 0}}) {
        SCOPED_TRACE(c.photos);
        auto names = numberedPhotos(c.photos);
        names.push_back("skipped.jpeg");
        if (c.photos == 30) names.push_back("zz/nested.Jpg");
        DemoFolder demo("demo-" + std::to_string(c.photos), names);
        const auto photos = PreviewSeeder::demoPhotos();
        ASSERT_EQ(photos.size(), static_cast<std::size_t>(c.photos + (c.photos == 30)));
        EXPECT_EQ(photos[1], demo.cwd / "demo" / "photos" / "p01.JPG");
        if (c.photos == 30) {
            EXPECT_EQ(photos.back(), demo.cwd / "demo" / "photos" / "zz" / "nested.Jpg");
        }

        PreviewLaunch launch(PreviewScreen::importReview);
        AppState& model = *launch.model;
        EXPECT_EQ(model.cardImport().phase(), CardImport::Phase::readyToImport());
        ASSERT_EQ(model.cardImport().scannedFiles().size(), c.scanned);
        EXPECT_EQ(model.cardImport().neededIDs().size(), c.needed);
        EXPECT_EQ(model.cardImport().selectedIDs(), model.cardImport().neededIDs());
        if (c.scanned > 9) {
            EXPECT_FALSE(model.cardImport().neededIDs().count(model.cardImport().scannedFiles()[8].id()));
        }
        EXPECT_EQ(model.cardImport().scannedFiles()[0].captureDate, at(2026, 7, 10));
        EXPECT_EQ(model.cardImport().scannedFiles()[6].captureDate, at(2026, 7, 9) + std::chrono::seconds(7200));
        const auto& days = model.calendar().filesByDay();
        EXPECT_EQ(days.at(at(2026, 7, 8)).size(), c.twoDaysAgo);
        EXPECT_EQ(days.at(at(2026, 7, 9)).size(), c.yesterday);
        EXPECT_EQ(days.at(at(2026, 7, 10)).size(), c.today);
        EXPECT_EQ(model.calendar().itemsByDay().at(at(2026, 7, 8)).size(), c.twoDaysAgo);
    }
}

TEST(Preview, ScreensApplyTheirOwnState)
{
    {
        PreviewLaunch launch(PreviewScreen::importing);
        EXPECT_EQ(launch.model->cardImport().importTotal(), 58);
        EXPECT_EQ(launch.model->cardImport().selectedDestinationIDs().size(), 2u);
        EXPECT_EQ(launch.model->activity().speedText(JobActivity::Job::import), "38.1 MB/s");
    }
    {
        // The sample library is a real folder, so it counts as mounted, yet the footer shows it
        // where a drive of its name is mounted, not the temporary folder that stands in for it.
        PreviewLaunch launch(PreviewScreen::importReview);
        const Destination nvme = launch.model->registry().config().destinations.at(0);
        EXPECT_TRUE(launch.model->registry().isAvailable(nvme));
        DestinationsFooter footer(*launch.model);
        const auto* path = footer.findChild<QLabel*>("libraryPath");
        ASSERT_TRUE(path);
        EXPECT_TRUE(path->text().startsWith("/media/") && path->text().endsWith("/NVME internal"))
            << path->text().toStdString();
    }
    {
        PreviewLaunch launch(PreviewScreen::backup);
        const auto& libs = launch.model->registry().config().destinations;
        ASSERT_EQ(libs.size(), 4u);
        EXPECT_TRUE(std::filesystem::is_directory(libs[1].path)); // T7 Touch is a created folder here
        EXPECT_FALSE(std::filesystem::exists(libs[3].path));
        EXPECT_TRUE(launch.model->backup().running());
        EXPECT_FALSE(launch.model->backup().plan().has_value());
        // The offline drives sit where this system would mount them; the status line is one a
        // run shows ("[file/files] name"), at the point the progress bar stands.
        EXPECT_EQ(libs[3].path, (std::filesystem::path(libs[3].path).parent_path() / "Archive 2018").string());
        EXPECT_TRUE(libs[3].path.starts_with("/media/")) << libs[3].path;
        const QRegularExpression runLine(QStringLiteral("^\\[(\\d+)/(\\d+)\\] \\S+$"));
        const auto match = runLine.match(QString::fromStdString(launch.model->backup().status()));
        ASSERT_TRUE(match.hasMatch()) << launch.model->backup().status();
        EXPECT_NEAR(match.captured(1).toDouble() / match.captured(2).toDouble(), launch.model->backup().fraction(), 0.01);
    }
    {
        // From Home's card to Import: the review shows the sample files, with no error of a scan
        // of the folder that stands in for the card.
        PreviewLaunch launch(PreviewScreen::home);
        ScannedFile sample;
        sample.sourceURL = "/media/user/Untitled/DCIM/100MSDCF/DSCF0001.JPG";
        sample.fileName = "DSCF0001.JPG";
        sample.mediaType = MediaType::photo;
        launch.model->cardImport().seedFiles({sample});
        const auto files = launch.model->cardImport().scannedFiles().size();
        launch.model->startImport(launch.model->cardImport().sources().at(0));
        EXPECT_EQ(launch.model->section(), AppSection::importMedia);
        EXPECT_EQ(launch.model->cardImport().phase().kind, CardImport::Phase::Kind::readyToImport);
        EXPECT_EQ(launch.model->cardImport().scannedFiles().size(), files);
        EXPECT_FALSE(launch.model->cardImport().error().has_value());
    }
    {
        PreviewLaunch launch(PreviewScreen::organize);
        const auto& files = launch.model->reorganize().scannedFiles();
        ASSERT_EQ(files.size(), 27u);
        EXPECT_EQ(files[3].fileName, "DSC04803.ARW");
        EXPECT_EQ(files[3].fileSize, 41000000);
        EXPECT_EQ(files[6].cameraName, "Fujifilm");
        EXPECT_EQ(files[26].fileName, "XIAOYING_1008.mp4");
    }
    {
        PreviewLaunch launch(PreviewScreen::feedback);
        EXPECT_TRUE(launch.model->insights().feedbackPresented());
        EXPECT_EQ(launch.model->insights().queuedFeedbackCount(), 1);
        EXPECT_TRUE(launch.model->insights().telemetryEnabled());
        EXPECT_EQ(launch.model->telemetry().recentEvents().size(), 4u);
        // Sample drives live where this system mounts them, under their own names, never under a
        // macOS /Volumes or a marker no drive has.
        const std::string offline = launch.model->registry().config().destinations[1].path;
        EXPECT_TRUE(offline.starts_with("/media/") && offline.ends_with("/T7 Touch")) << offline;
        EXPECT_FALSE(std::filesystem::exists(offline));
        // The sample events carry what a run on this system records for its system and chip.
        const DeviceEnvironment& env = DeviceEnvironment::system();
        int system = 0;
        for (const TelemetryEvent& event : launch.model->telemetry().recentEvents())
            for (const auto& [key, value] : event.payload()) {
                if (key == "chip") {
                    EXPECT_EQ(value, env.chip()) << event.name;
                }
                if (key == env.osProperty().key) {
                    EXPECT_EQ(value, env.osVersion()) << event.name;
                }
                system += key == "chip" || key == env.osProperty().key;
            }
        EXPECT_EQ(system, 2);
        // The sample log lines are ones a run here writes: a refused card, not a sandbox's fallback.
        std::vector<std::string> lines;
        for (const auto& entry : launch.model->diagnostics().recent()) lines.push_back(entry.text);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], "ERR card_permission_denied");
        for (const std::string& line : lines) EXPECT_EQ(line.find("sandbox"), std::string::npos) << line;
    }
    {
        // "Save layout" on the unedited layout brings the library left behind up to it, from the
        // layout its files lie in.
        PreviewLaunch launch(PreviewScreen::settings);
        LayoutChange& change = launch.model->layoutChange();
        ASSERT_EQ(change.librariesBehind().size(), 1u);
        change.request(launch.model->registry().config().pathTemplate);
        ASSERT_TRUE(change.pending().has_value());
        EXPECT_TRUE(change.pending()->finishing);
        ASSERT_EQ(change.pending()->affected.size(), 1u);
        EXPECT_EQ(change.pending()->affected[0].name, "NVME internal");
        EXPECT_NE(change.pending()->layouts.at(0), launch.model->registry().config().pathTemplate);
    }
}

TEST(Preview, FixtureRootIsTheUsersOwnRealFolderOrNothingIsCreated)
{
    const std::filesystem::path runtime = std::getenv("XDG_RUNTIME_DIR");
    {
        const auto root = PreviewSeeder::previewFixtureRoot();
        ASSERT_TRUE(root.has_value());
        EXPECT_EQ(*root, runtime / "vesk-preview");
        struct stat st {};
        ASSERT_EQ(::lstat(root->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // A link in its place (made by someone else) is never followed.
    std::filesystem::remove_all(runtime / "vesk-preview");
    const auto target = makeFolder("link-target");
    std::filesystem::create_directory_symlink(target, runtime / "vesk-preview");
    EXPECT_FALSE(PreviewSeeder::previewFixtureRoot().has_value());
    {
        PreviewLaunch launch(PreviewScreen::home);
        EXPECT_TRUE(std::filesystem::is_empty(target));
        for (const auto& d : launch.model->registry().config().destinations) EXPECT_FALSE(std::filesystem::exists(d.path));
    }
    // Without a runtime folder: a per-user folder in the temporary folder; one writable by others is refused.
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", "");
    const auto perUser = std::filesystem::temp_directory_path() / ("vesk-preview-" + std::to_string(::getuid()));
    EXPECT_EQ(PreviewSeeder::previewFixtureRoot(), perUser);
    ::chmod(perUser.c_str(), 0777);
    EXPECT_FALSE(PreviewSeeder::previewFixtureRoot().has_value());
}

TEST(Preview, SwitchedOffOperationsReturnAtOnce)
{
    FakeServices fakes;
    auto model = std::make_unique<AppState>(*fakes.services, AppState::LaunchOptions{true});
    int stores = 0;
    std::vector<QMetaObject::Connection> counters;
    counters.push_back(QObject::connect(&model->registry(), &LibraryRegistry::changed, [&] { ++stores; }));
    counters.push_back(QObject::connect(&model->backup(), &BackupJob::changed, [&] { ++stores; }));
    counters.push_back(QObject::connect(&model->cardImport(), &CardImport::changed, [&] { ++stores; }));
    counters.push_back(QObject::connect(&model->calendar(), &CalendarModel::changed, [&] { ++stores; }));
    counters.push_back(QObject::connect(&model->viewer(), &ViewerSession::changed, [&] { ++stores; }));
    counters.push_back(QObject::connect(&model->insights(), &InsightsModel::changed, [&] { ++stores; }));
    model->registry().saveConfig();
    model->saveLocal();
    model->registry().writeSidecars();
    model->registry().refreshLibraryStats();
    model->cardImport().refreshSources();
    model->cardImport().recomputeNeeded();
    model->backup().recomputePlan();
    model->calendar().load();
    model->calendar().loadDayWindow(at(2026, 1, 1));
    model->viewer().extendIfNeeded();
    model->insights().promptForConsent();
    EXPECT_EQ(stores, 0);
    EXPECT_FALSE(std::filesystem::exists(AppConfig::defaultURL()));
    EXPECT_EQ(model->registry().sidecarWritesDone(), 0);
}
} // namespace VESK_UNITY_ID
