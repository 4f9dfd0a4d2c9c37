// The first-run setup: the overlay on a first launch, the drive options (the model's external
// volumes, then this computer; fixed samples in preview), the steps and what Finish stores.
#include "KitTestSupport.h"
#include "ShellTestSupport.h"
#include "WorkflowFixture.h"

#include "app/design/Animations.h"
#include "app/design/Format.h"
#include "app/design/SmallSwitch.h"
#include "app/design/TokenLabel.h"
#include "app/model/PreviewSeeder.h"
#include "app/screens/home/OnboardingView.h"
#include "app/screens/shared/PathLayoutEditor.h"
#include "app/shell/MainWindow.h"
#include "core/base/Json.h"
#include "core/store/LibrarySidecar.h"

#include <QDialog>
#include <QDir>
#include <QPointer>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

using C = PathComponent;

// Builds one fake volume as the volume monitor reports it, always marked removable, with free
// bytes before total bytes; a total of 0 (Beta below) gives a drive with no known size.
VolumeLister::Volume volume(const std::filesystem::path& mount, const std::string& name, std::int64_t free,
                            std::int64_t total)
{
    VolumeLister::Volume v;
    v.url = mount;
    v.name = name;
    v.isRemovable = true;
    v.availableBytes = free;
    v.capacityBytes = total;
    return v;
}

// Reads the drive list the view built: every child named "driveRow" under the "onboarding.drives"
// container, in the order findChildren returns them, which the tests take as the order shown.
struct Rows {
    OnboardingView& view;
    std::vector<QWidget*> rows() const
    {
        // The container is looked up again on each call, so rows rebuilt after a selection are
        // picked up.
        const auto found = view.findChild<QWidget*>("onboarding.drives")->findChildren<QWidget*>("driveRow");
        return std::vector<QWidget*>(found.begin(), found.end());
    }
    // Text of one named TokenLabel inside a row, such as "driveName", "drivePath", "driveFree" or
    // "driveTotal".
    QString label(QWidget* row, const char* name) const { return row->findChild<TokenLabel*>(name)->text(); }
    // A row counts as recommended when it has any child named "recommended"; whether that child is
    // visible is not checked.
    bool recommended(QWidget* row) const { return row->findChild<QWidget*>("recommended") != nullptr; }
};

// Clicks a button found by object name through QAbstractButton::click, so its clicked signal fires
// just as it would for a mouse click.
void click(OnboardingView& view, const char* name) { view.findChild<QAbstractButton*>(name)->click(); }

// With no library configured, MainWindow puts the setup in layer 2, and it opens at step 1 with a
// draft layout equal to the stored path template.
TEST(OnboardingView, NoLibraryShowsTheSetupOverLaunch)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    MainWindow window(*model, ColorScheme::light, nullptr);
    // The window lives on the stack, so delete-on-close is turned off to keep Qt from deleting it
    // a second time if it closes.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    // dynamic_cast gives null if layer 2 is empty or holds another widget, and the ASSERT stops
    // the test there.
    auto* view = dynamic_cast<OnboardingView*>(window.layer(2));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->step(), 1);
    EXPECT_EQ(view->draftComponents(), model->registry().config().pathTemplate.components);
}

TEST(OnboardingView, DriveOptionsAreTheExternalVolumesThenThisComputer)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const QString home = QDir::homePath();
    {
        // Built straight at step 2 with a dismiss callback that does nothing. The monitor has no
        // volumes yet, so the home folder is the only row, recommended and preselected.
        OnboardingView view(*model, 2, [] {});
        Rows r{view};
        ASSERT_EQ(r.rows().size(), 1u);
        EXPECT_EQ(r.label(r.rows()[0], "driveName"), "This computer");
        EXPECT_EQ(r.label(r.rows()[0], "drivePath"), home);
        EXPECT_TRUE(r.recommended(r.rows()[0]));
        EXPECT_EQ(view.selectedDrive(), home);
        EXPECT_TRUE(r.rows()[0]->property("selected").toBool());
        // The home folder's sizes arrive from the background measurement.
        const auto capacity = fs::volumeCapacity(home.toStdString());
        ASSERT_TRUE(capacity && capacity->totalBytes > 0);
        // The last option is this computer. Its total starts at 0 and is polled until the
        // background measure fills it in, and the label then shows that figure through
        // format::bytes.
        ASSERT_TRUE(waitUntil([&] { return view.driveOptions().back().totalBytes > 0; }));
        EXPECT_EQ(r.label(r.rows()[0], "driveTotal"), "of " + format::bytes(capacity->totalBytes));
    }

    // Two external volumes: Alpha with 200 GB free of 500 GB, and Beta with 1 MB free and no
    // total. They are listed in monitor order and this computer comes last.
    fakes.volumeMonitor->volumes = {volume("/media/u/Alpha", "Alpha", 200'000'000'000, 500'000'000'000),
                                    volume("/media/u/Beta", "Beta", 1'000'000, 0)};
    OnboardingView view(*model, 2, [] {});
    Rows r{view};
    const auto rows = r.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(r.label(rows[0], "driveName"), "Alpha");
    EXPECT_EQ(r.label(rows[1], "driveName"), "Beta");
    EXPECT_EQ(r.label(rows[2], "driveName"), "This computer");
    // Only the first external volume carries the recommended mark, and it is also the preselected
    // drive.
    EXPECT_EQ((std::vector<bool>{r.recommended(rows[0]), r.recommended(rows[1]), r.recommended(rows[2])}),
              (std::vector<bool>{true, false, false}));
    EXPECT_EQ(view.selectedDrive(), "/media/u/Alpha");
    // The byte counts appear in decimal units: 200'000'000'000 bytes shows as "200 GB" and
    // 500'000'000'000 as "of 500 GB".
    EXPECT_EQ(r.label(rows[0], "driveFree"), "200 GB free");
    EXPECT_EQ(r.label(rows[0], "driveTotal"), "of 500 GB");

    // Each row is a button. Clicking Beta selects it and clears the "selected" property on Alpha's
    // row.
    static_cast<QAbstractButton*>(rows[1])->click();
    EXPECT_EQ(view.selectedDrive(), "/media/u/Beta");
    EXPECT_TRUE(r.rows()[1]->property("selected").toBool());
    EXPECT_FALSE(r.rows()[0]->property("selected").toBool());
    // A drive that is gone gives no hint to the folder panel.
    fakes.volumeMonitor->volumes.pop_back();
    // Beta is the last volume, so pop_back removes it from the monitor; the selection still names
    // its path, but no URL is given for it.
    EXPECT_EQ(view.selectedDriveURL(), std::nullopt);
}

// A volume holding a DCIM folder is a camera card. Card import lists it as a source, and the drive
// list leaves it out, keeping Drive and this computer.
TEST(OnboardingView, ACameraCardIsNoLibraryDrive)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto card = makeFolder("onb-media/CARD");
    // The DCIM folder alone sets CARD apart from Drive; both have the same sizes.
    std::filesystem::create_directories(card / "DCIM");
    const auto drive = makeFolder("onb-media/Drive");
    fakes.volumeMonitor->volumes = {volume(card.string(), "CARD", 1'000'000, 2'000'000),
                                    volume(drive.string(), "Drive", 1'000'000, 2'000'000)};
    // Card sources are refreshed before the view is built, and exactly one source is expected from
    // the two volumes.
    model->cardImport().refreshSources();
    ASSERT_EQ(model->cardImport().sources().size(), 1u);
    OnboardingView view(*model, 2, [] {});
    Rows r{view};
    const auto rows = r.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(r.label(rows[0], "driveName"), "Drive");
    EXPECT_EQ(r.label(rows[1], "driveName"), "This computer");
    EXPECT_EQ(view.selectedDrive(), QString::fromStdString(drive.string()));
}

TEST(OnboardingView, BackKeepsTheChoices)
{
    FakeServices fakes;
    // Here the volumes are set before the model is made, and both are listed. The test checks that
    // choices made on steps 2 and 3 survive going back to step 1 and forward again.
    fakes.volumeMonitor->volumes = {volume("/media/u/Alpha", "Alpha", 1, 2), volume("/media/u/Beta", "Beta", 1, 2)};
    auto model = fakes.makeModel();
    OnboardingView view(*model, 1, [] {});
    click(view, "onboarding.start");
    EXPECT_EQ(view.step(), 2);
    // selectDrive takes the same path string that selectedDrive returns.
    view.selectDrive("/media/u/Beta");
    // Toggling the year-range switch turns on holdYearRange, which is checked after the round
    // trip.
    view.findChild<SmallSwitch*>("onboarding.yearRange")->click();
    click(view, "onboarding.continue");
    EXPECT_EQ(view.step(), 3);
    // The stored layout has four components: year, monthNumberName, day and camera. Removing
    // camera leaves the three expected at the end.
    view.findChild<PathLayoutEditor*>()->remove(C::camera);
    // The back button of each step is named after that step's forward button with ".back" added.
    click(view, "onboarding.finish.back");
    EXPECT_EQ(view.step(), 2);
    click(view, "onboarding.continue.back");
    EXPECT_EQ(view.step(), 1);
    // Back on step 1, the welcome page is shown again and the drive picker is hidden.
    EXPECT_FALSE(view.findChild<QWidget*>("onboarding.welcome")->isHidden());
    EXPECT_TRUE(view.findChild<QWidget*>("onboarding.pickDrive")->isHidden());

    click(view, "onboarding.start");
    // Pressing start again returns to step 2 with the drive, the switch and the draft layout as
    // they were left.
    EXPECT_EQ(view.selectedDrive(), "/media/u/Beta");
    EXPECT_TRUE(view.holdYearRange());
    EXPECT_EQ(view.draftComponents(), (std::vector<C>{C::year, C::monthNumberName, C::day}));
}

TEST(OnboardingView, ACancelledPanelKeepsTheLayoutStepAndTheTemplateChange)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    int dismissed = 0;
    // Starts at the layout step and counts every call of the dismiss callback.
    OnboardingView view(*model, 3, [&] { ++dismissed; });
    // Removing day leaves year, monthNumberName and camera, which Finish then stores in the
    // config.
    view.findChild<PathLayoutEditor*>()->remove(C::day);
    // No answer is queued for the fake folder chooser, so the panel is cancelled.
    click(view, "onboarding.finish");

    // After a cancel the setup is not dismissed and stays on step 3. The template change is
    // already saved, but no destination is added.
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(view.step(), 3);
    EXPECT_EQ(model->registry().config().pathTemplate.components, (std::vector<C>{C::year, C::monthNumberName, C::camera}));
    EXPECT_TRUE(model->registry().config().destinations.empty());
    ASSERT_EQ(fakes.folderChooser->requests.size(), 1u);
    EXPECT_EQ(fakes.folderChooser->requests[0].startFolder, QDir::homePath()); // the preselected drive
}

TEST(OnboardingView, FinishAddsTheLibraryWithThisYearAndClosesTheSetup)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    MainWindow window(*model, ColorScheme::light, nullptr);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QPointer<OnboardingView> view = dynamic_cast<OnboardingView*>(window.layer(2));
    ASSERT_TRUE(view);
    click(*view, "onboarding.start");
    // The year-range switch is on, so the new library's range becomes {year, year}.
    view->findChild<SmallSwitch*>("onboarding.yearRange")->click();
    click(*view, "onboarding.continue");
    // A media type is added to the default layout, and the draft taken next is what the saved
    // config must end up holding.
    view->findChild<PathLayoutEditor*>()->add(C::mediaType);
    const std::vector<C> draft = view->draftComponents();

    const auto folder = makeFolder("drive/Photos");
    // The queued answer is what the folder chooser returns when Finish opens it.
    fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
    click(*view, "onboarding.finish");

    // A completed Finish removes the setup from layer 2 and clears runSetup.
    EXPECT_EQ(window.layer(2), nullptr);
    EXPECT_FALSE(model->runSetup());
    ASSERT_EQ(model->registry().config().destinations.size(), 1u);
    // The year comes from the services' clock in local time, so the expected range follows
    // whatever the clock's now() gives.
    const std::int64_t year = dates::localFields(model->services().clock->now()).year;
    EXPECT_EQ(model->registry().config().destinations[0].path, folder.string());
    EXPECT_EQ(model->registry().config().destinations[0].yearRange, (YearRange{year, year}));
    // The layout is asked for once the panel has closed: the new library's folder is looked at
    // first, and holding no photos it takes the layout at once.
    EXPECT_TRUE(waitUntil([&] { return AppConfig::load(AppConfig::defaultURL()).pathTemplate.components == draft; }));
    EXPECT_FALSE(model->layoutChange().pending());
    // The raw JSON shows the year range is stored as a two-element array of the same year.
    EXPECT_EQ(Json::parse(readFile(AppConfig::defaultURL()))["destinations"][0]["yearRange"], Json::array({year, year}));
}

// The first library is laid out in the layout the setup just chose: a folder already holding photos
// raises no question about it and records that layout; a folder carrying another library's sidecar
// keeps the layout it records, and is the one thing asked about.
TEST(OnboardingView, TheFirstLibraryTakesTheChosenLayoutWithoutAQuestion)
{
    // Each pass builds its own fakes, model and window, so the two cases share nothing but the
    // config file, which is removed at the end of each pass.
    for (const bool carriesSidecar : {false, true}) {
        SCOPED_TRACE(carriesSidecar ? "folder with a sidecar" : "folder with photos");
        FakeServices fakes;
        auto model = fakes.makeModel();
        MainWindow window(*model, ColorScheme::light, nullptr);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QPointer<OnboardingView> view = dynamic_cast<OnboardingView*>(window.layer(2));
        ASSERT_TRUE(view);
        // Jumps straight to the layout step without going through the drive step.
        view->setStep(3);
        view->findChild<PathLayoutEditor*>()->remove(C::camera);
        const PathTemplate chosen(view->draftComponents());
        const auto folder = makeFolder(carriesSidecar ? "drive/Kept" : "drive/Shots");
        // A photo under 2024 means the folder already holds files when it is chosen.
        writeFile(folder / "2024/IMG_0001.JPG", "photo");
        // fullDate is a layout different from the chosen one, so a sidecar carrying it conflicts
        // with the choice.
        const PathTemplate recorded({C::fullDate});
        if (carriesSidecar) {
            LibrarySidecar other;
            other.pathTemplate = recorded;
            other.write(folder);
        }
        fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
        click(*view, "onboarding.finish");

        ASSERT_EQ(model->registry().config().destinations.size(), 1u);
        // The sidecar is read only after the layout check has finished and the registry's pending
        // sidecar writes have completed.
        ASSERT_TRUE(waitUntil([&] { return !model->layoutChange().checking(); }));
        model->registry().waitForSidecarWrites();
        const auto written = LibrarySidecar::read(folder);
        ASSERT_TRUE(written);
        if (!carriesSidecar) {
            EXPECT_FALSE(model->layoutChange().pending());
            EXPECT_EQ(model->registry().config().pathTemplate, chosen);
            EXPECT_EQ(written->pathTemplate, chosen);
        } else {
            ASSERT_TRUE(model->layoutChange().pending());
            EXPECT_EQ(model->layoutChange().pending()->layouts, std::vector<PathTemplate>{recorded});
            EXPECT_EQ(written->pathTemplate, recorded) << "its files still lie in the layout it records";
            // Ends the open question before the pass's window and model are destroyed.
            model->layoutChange().withdraw();
        }
        std::filesystem::remove(AppConfig::defaultURL()); // the next case is a first launch again
    }
}

// Setup run again over libraries that hold files: the layout question it raises opens once the
// folder panel has closed, never over it, whether the panel adds a library or is cancelled.
TEST(OnboardingView, TheLayoutQuestionWaitsForTheFolderPanelToClose)
{
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "panel cancelled" : "library added");
        FakeServices fakes;
        auto model = fakes.makeModel();
        // The library exists before the window and has 3 files marked, so a new layout for it
        // raises the layout question.
        const Destination library = addLibraryAt(fakes, *model, makeFolder("drive/Main"));
        markPopulated(*model, library, 3);
        MainWindow window(*model, ColorScheme::light, nullptr);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        // Asks for setup to run again over the existing library, and the window shows it in layer
        // 2.
        model->setRunSetup(true);
        QPointer<OnboardingView> view = dynamic_cast<OnboardingView*>(window.layer(2));
        ASSERT_TRUE(view);
        view->setStep(3);
        view->findChild<PathLayoutEditor*>()->remove(C::day);
        // True while any QDialog belonging to the window is visible, which is how the layout
        // question shows up.
        const auto sheetShown = [&] {
            for (auto* dialog : window.findChildren<QDialog*>())
                if (dialog->isVisible()) return true;
            return false;
        };
        bool overPanel = false;
        // whileOpen is set only around finish(). Each call processes queued events, so a question
        // posted during the panel would open then, and records whether any dialog was visible.
        fakes.folderChooser->whileOpen = [&] {
            QCoreApplication::processEvents();
            overPanel = overPanel || sheetShown();
        };
        // In the cancel case no answer is queued, so the chooser returns nothing.
        if (!cancel) fakes.folderChooser->answers.push_back({QString::fromStdString(makeFolder("drive/New").string())});
        view->finish();
        fakes.folderChooser->whileOpen = nullptr;
        EXPECT_FALSE(overPanel) << "a sheet opened over the folder panel";
        EXPECT_TRUE(waitUntil([&] { return sheetShown(); })) << "the question is asked once the panel is closed";
        // Withdraws the question and waits for sidecar writes before this pass's objects go out of
        // scope.
        model->layoutChange().withdraw();
        model->registry().waitForSidecarWrites();
    }
}

// With animations on, the setup fades in over the window and out after Finish: every paint of the
// fading layer is one painter on one device, with no warning logged.
TEST(OnboardingView, FadesInAndOutWithoutPainterWarnings)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    // Whatever it collects while the test runs must be empty at the end.
    PainterWarnings warnings;
    animations::setEnabled(true);
    // Turns animations off again when the test returns, including an early return from a failed
    // ASSERT.
    struct Restore {
        ~Restore() { animations::setEnabled(false); }
    } restore;
    MainWindow window(*model, ColorScheme::dark, nullptr);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(1200, 800);
    window.show();
    QPointer<OnboardingView> view = dynamic_cast<OnboardingView*>(window.layer(2));
    ASSERT_TRUE(view);
    // Paint while the fade runs, the way the window system asks for frames.
    auto paintUntil = [&](const std::function<bool()>& done) {
        return waitUntil([&] {
            window.repaint();
            (void)window.grab();
            return done();
        }, 5000);
    };
    // The fade-in is over once the view has no graphics effect left, or the view is gone.
    ASSERT_TRUE(paintUntil([&] { return !view || !view->graphicsEffect(); }));
    click(*view, "onboarding.start");
    click(*view, "onboarding.continue");
    const auto folder = makeFolder("drive/Photos");
    fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
    click(*view, "onboarding.finish");
    // The QPointer becomes null once the view is deleted after its fade-out.
    ASSERT_TRUE(paintUntil([&] { return view.isNull(); }));
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

TEST(OnboardingView, PreviewListsOnlyTheTwoSampleDrives)
{
    FakeServices fakes;
    fakes.volumeMonitor->volumes = {volume("/media/u/Alpha", "Alpha", 1, 2)};
    // Built directly with launch option true. The check below shows the registry then offers no
    // drive choices even though Alpha is mounted.
    auto model = std::make_unique<AppState>(*fakes.services, AppState::LaunchOptions{true});
    EXPECT_TRUE(model->registry().libraryDriveChoices().empty()); // a preview never lists a real drive
    // Seeding for the step-2 preview screen fills in exactly two sample drives.
    PreviewSeeder(*model).seed(PreviewScreen::onboarding2);
    OnboardingView view(*model, 2, [] {});
    Rows r{view};
    const auto rows = r.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(r.label(rows[0], "driveName"), "NVME internal");
    EXPECT_TRUE(r.recommended(rows[0]));
    EXPECT_EQ(r.label(rows[0], "driveFree"), "470 GB free");
    EXPECT_EQ(r.label(rows[0], "driveTotal"), "of 1 TB");
    EXPECT_EQ(r.label(rows[1], "driveName"), "T7 Touch");
    EXPECT_FALSE(r.recommended(rows[1]));
    EXPECT_EQ(r.label(rows[1], "driveFree"), "214 GB free");
    // In preview the selection is the sample drive's id, not a mount path.
    EXPECT_EQ(view.selectedDrive(), "nvme");
    EXPECT_EQ(view.findChild<QWidget*>("onboarding.pickDrive")->findChild<TokenLabel*>("onboarding.stepText")->text(),
              "Step 2 of 3");
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
