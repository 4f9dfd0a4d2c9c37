// The Libraries screen over the model: renaming and year ranges reach config.json and the library
// sidecar one field at a time, the steppers' bounds, capacity and offline cards, the empty state;
// a failed configuration save shown on every screen that saves.
#include "WorkflowFixture.h"

#include "app/design/SmallSwitch.h"
#include "app/design/TokenLabel.h"
#include "app/model/PreviewSeeder.h"
#include "app/screens/backup/MirrorTab.h"
#include "app/screens/home/HomeTab.h"
#include "app/screens/home/OnboardingView.h"
#include "app/screens/import/CameraResolveBanner.h"
#include "app/screens/shared/CameraResolveSheet.h"
#include "app/screens/shared/CameraUnknownRow.h"
#include "app/screens/import/DestinationsFooter.h"
#include "app/screens/libraries/LibrariesTab.h"
#include "app/screens/libraries/LibrariesTexts.h"
#include "app/screens/libraries/LibraryCard.h"
#include "app/screens/organize/OrganizeTab.h"
#include "app/screens/settings/SettingsTab.h"
#include "core/base/Json.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/platform/IoFaults.h"
#include "core/store/LibrarySidecar.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTest>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

// The current calendar year, taken from the model's clock in local time. The default year range
// ends at this year, so the expectations below are built from it.
int thisYear(const AppState& model) { return int(dates::localFields(model.services().clock->now()).year); }

// Parses config.json from disk on every call and returns one stored library, so assertions see
// what was saved rather than the in-memory configuration.
Json storedLibrary(std::size_t index = 0)
{
    return Json::parse(readFile(AppConfig::defaultURL()))["destinations"][index];
}

// Finds a card's controls by object name on each call. `shown` dereferences the lookup without a
// null check, so it must only be given names that the card contains.
struct Card {
    LibraryCard* card;
    QLineEdit* name() { return card->findChild<QLineEdit*>("library.name"); }
    SmallSwitch* limit() { return card->findChild<SmallSwitch*>("library.limitYears"); }
    QSpinBox* from() { return card->findChild<QSpinBox*>("library.from"); }
    QSpinBox* to() { return card->findChild<QSpinBox*>("library.to"); }
    bool shown(const char* name) { return !card->findChild<QWidget*>(name)->isHidden(); }
    // Editing the text alone is not expected to save anything; the Return key press is what
    // commits the name.
    void rename(const QString& text)
    {
        name()->setText(text);
        QTest::keyClick(name(), Qt::Key_Return);
    }
};

// Checks the pure text and value helpers used by the cards, with no widgets or model involved.
TEST(LibrariesTexts, YearsCapacityAndStepperValues)
{
    EXPECT_EQ(LibrariesTexts::years({2024, 2024}), "2024");
    // A span of two different years is joined by an en dash; equal years print once.
    EXPECT_EQ(LibrariesTexts::years({2019, 2024}), "2019\u20132024");
    // The byte counts are shown in decimal units: 470,000,000,000 bytes read "470 GB" and 10^12
    // bytes read "1 TB".
    EXPECT_EQ(LibrariesTexts::capacity(470'000'000'000, 1'000'000'000'000), "470 GB free of 1 TB");
    EXPECT_EQ(LibrariesTexts::sidecarError("No space left on device"), "Could not save file: No space left on device");
    // An empty system message is replaced by "unknown error" rather than leaving the sentence
    // unfinished.
    EXPECT_EQ(LibrariesTexts::sidecarError(""), "Could not save file: unknown error");
    EXPECT_EQ(LibrariesTexts::unreadableFiles(1, "Travel"), "1 file in Travel could not be read");
    // Counts take a thousands separator and the noun follows the count, so 1 gives "file" and
    // 1,200 gives "files".
    EXPECT_EQ(LibrariesTexts::unreadableFiles(1200, "Travel"), "1,200 files in Travel could not be read");

    using R = LibrariesTexts::RangeControls;
    // A stored range (nullopt means no limit) and the switch state and stepper values expected for
    // it.
    struct Case {
        std::optional<YearRange> stored;
        R expected;
    } cases[] = {
        {std::nullopt, R{false, 2015, 2026}},
        {YearRange{2019, 2024}, R{true, 2019, 2024}},
        {YearRange{1980, 1985}, R{true, 1990, 1990}}, // before the steppers' range
        {YearRange{1985, 2000}, R{true, 1990, 2000}},
        {YearRange{2095, 2200}, R{true, 2095, 2100}},
        {YearRange{2150, 2200}, R{true, 2100, 2100}}, // after it
    };
    // 2026 stands in for the current year. With no range stored, the switch is off and the
    // steppers show 2015..2026. Stored years are clamped into 1990..2100, so 1980-1985 shows as
    // 1990-1990 and 2150-2200 as 2100-2100.
    for (const auto& c : cases)
        EXPECT_EQ(LibrariesTexts::rangeControls(c.stored, 2026), c.expected)
            << (c.stored ? c.stored->first : 0) << "-" << (c.stored ? c.stored->last : 0);
}

// A Return press saves the name to both config.json and the library's own sidecar. A name of only
// blanks saves nothing.
TEST(LibrariesTab, ReturnRenamesInConfigAndSidecarBlankKeepsTheName)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto folder = makeFolder("libs") / "Main";
    addLibraryAt(fakes, *model, folder);
    LibrariesTab tab(*model);
    ASSERT_EQ(tab.cards().size(), 1u);
    Card c{tab.cards()[0]};
    EXPECT_EQ(c.name()->text().toStdString(), model->registry().config().destinations[0].name);

    c.rename("  Summer \u2014 2024\t");
    // The sidecar is written apart from the config, so the test waits for pending sidecar writes
    // before reading the file on disk.
    model->registry().waitForSidecarWrites();
    EXPECT_EQ(storedLibrary()["name"], "  Summer \u2014 2024\t"); // blanks around a name are kept
    EXPECT_EQ(LibrarySidecar::read(folder, *model->services().clock)->libraryName, "  Summer \u2014 2024\t");

    // Records the count of finished sidecar writes, so the test can prove that the blank rename
    // triggers none.
    const auto writes = model->registry().sidecarWritesDone();
    c.rename(" \t ");
    model->registry().waitForSidecarWrites();
    EXPECT_EQ(storedLibrary()["name"], "  Summer \u2014 2024\t");
    EXPECT_EQ(model->registry().sidecarWritesDone(), writes);
    // The rejected text stays in the field; the card does not put the stored name back.
    EXPECT_EQ(c.name()->text(), " \t "); // the field is not reset
}

TEST(LibrariesTab, YearRangeSwitchAndSteppersStoreTheRangeAndSurviveAReload)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto folder = makeFolder("libs") / "Main";
    addLibraryAt(fakes, *model, folder);
    // Read once, so every expectation in both halves of the test uses the same year.
    const int year = thisYear(*model);
    {
        LibrariesTab tab(*model);
        Card c{tab.cards()[0]};
        EXPECT_FALSE(c.limit()->isChecked());
        EXPECT_FALSE(c.shown("library.range"));

        // Switching the limit on writes the default range of 2015 to this year at once, before any
        // stepper is touched.
        c.limit()->click();
        EXPECT_TRUE(c.shown("library.range"));
        EXPECT_EQ(storedLibrary()["yearRange"], Json::array({2015, year}));
        EXPECT_EQ(c.from()->text(), "From 2015");
        EXPECT_EQ(c.to()->text(), QStringLiteral("To %1").arg(year));

        // The steppers cannot cross.
        c.from()->setValue(year + 5);
        // The "from" stepper's maximum follows the "to" value, so year + 5 is clamped to this
        // year.
        EXPECT_EQ(c.from()->value(), year);
        c.to()->setValue(1995);
        // The "to" stepper's minimum follows the "from" value, which is now this year, so 1995 is
        // clamped up to this year.
        EXPECT_EQ(c.to()->value(), year);
        // Raising "to" to year + 1 first lets "from" then go down to 2018 freely.
        c.to()->stepUp();
        c.from()->setValue(2018);
        // The config is checked without waiting, because it is saved as the stepper changes. The
        // sidecar below needs the wait.
        EXPECT_EQ(storedLibrary()["yearRange"], Json::array({2018, year + 1}));
        model->registry().waitForSidecarWrites();
        EXPECT_EQ(LibrarySidecar::read(folder, *model->services().clock)->yearRange, (YearRange{2018, year + 1}));
    }

    // Dropping the model and building a new one from the same fakes reloads everything from disk.
    model.reset();
    model = fakes.makeModel();
    EXPECT_EQ(model->registry().config().destinations[0].yearRange, (YearRange{2018, year + 1}));
    LibrariesTab tab(*model);
    Card c{tab.cards()[0]};
    EXPECT_TRUE(c.limit()->isChecked());
    EXPECT_EQ(c.from()->value(), 2018);
    EXPECT_EQ(c.to()->value(), year + 1);
    // After the reload, each stepper's bound is tied to the other's stored value.
    EXPECT_EQ(c.from()->maximum(), year + 1);
    EXPECT_EQ(c.to()->minimum(), 2018);

    // Switching the limit off removes the key from the stored record instead of writing an empty
    // value.
    c.limit()->click();
    EXPECT_FALSE(storedLibrary().contains("yearRange"));
    EXPECT_EQ(model->registry().config().destinations[0].yearRange, std::nullopt);
}

// A card's edits patch only their own field of the registry's current record, never its whole
// stale copy.
TEST(LibrariesTab, EditsChangeOnlyTheirFieldOfTheCurrentRecord)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    addLibraryAt(fakes, *model, makeFolder("libs") / "Main");
    LibrariesTab tab(*model);
    Card c{tab.cards()[0]};

    // Registration follows the drive to another folder while the card still holds the old copy.
    const auto moved = makeFolder("elsewhere") / "Main";
    std::filesystem::create_directories(moved);
    {
        // With the registry's signals blocked, the tab is not told of the change. The card
        // therefore keeps its old `Destination`, as the assertion below confirms.
        const QSignalBlocker quiet(model->registry());
        model->registry().seedConfig([&](AppConfig& config) { config.destinations[0].path = moved.string(); });
    }
    ASSERT_NE(c.card->destination().path, moved.string());

    // If either edit wrote back the card's whole copy, the stored path would return to the old
    // folder. The checks below catch that.
    c.rename("Renamed");
    c.limit()->click();
    // Loaded fresh from disk, so the check covers what was saved and not only memory.
    const Destination now = AppConfig::load(AppConfig::defaultURL()).destinations[0];
    EXPECT_EQ(now.path, moved.string());
    EXPECT_EQ(now.name, "Renamed");
    EXPECT_EQ(now.yearRange, (YearRange{2015, thisYear(*model)}));
}

// A configuration that cannot be saved says so on the Libraries and Settings screens' own error
// lines, and the next successful save clears them.
TEST(LibrariesTab, AFailedConfigSaveShowsOnTheLibrariesAndSettingsScreens)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    addLibraryAt(fakes, *model, makeFolder("libs") / "Main");
    LibrariesTab libraries(*model);
    SettingsTab settings(*model);
    libraries.show();
    settings.show();
    auto* librariesError = libraries.findChild<TokenLabel*>("errorText");
    auto* settingsError = settings.findChild<TokenLabel*>("errorText");
    ASSERT_TRUE(librariesError && settingsError);
    EXPECT_FALSE(librariesError->isVisible());
    EXPECT_FALSE(settingsError->isVisible());

    // A folder stands where config.json goes: the rename is kept in memory, the save fails.
    const std::filesystem::path file = AppConfig::defaultURL();
    // The config file is replaced by a non-empty directory of the same name, so writing
    // config.json fails.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "blocked");
    Card{libraries.cards()[0]}.rename("Renamed");
    // The change stays in memory even though the save failed.
    EXPECT_EQ(model->registry().config().destinations[0].name, "Renamed");
    // The same failure is shown on both screens, not only on the one where the rename was made.
    for (auto* line : {librariesError, settingsError}) {
        EXPECT_TRUE(line->isVisible());
        EXPECT_TRUE(line->text().startsWith("Could not save config: ")) << line->text().toStdString();
    }

    // Removing the directory makes the path writable again. The next rename saves, and both error
    // lines hide.
    std::filesystem::remove_all(file);
    Card{libraries.cards()[0]}.rename("Again");
    EXPECT_EQ(storedLibrary()["name"], "Again");
    EXPECT_FALSE(librariesError->isVisible());
    EXPECT_FALSE(settingsError->isVisible());
    // Lets the sidecar writes from the renames finish before the test ends.
    model->registry().waitForSidecarWrites();
}

// Files of one camera no profile knows: the camera-naming sheet offers them as "XIAOYING_".
std::vector<ScannedFile> unknownCameraFiles()
{
    std::vector<ScannedFile> files;
    for (int i = 0; i < 3; ++i) {
        ScannedFile f;
        // The names run from XIAOYING_1000.mp4 to XIAOYING_1002.mp4, all sharing the one prefix
        // that the sheet offers.
        f.fileName = "XIAOYING_" + std::to_string(1000 + i) + ".mp4";
        f.sourceURL = "/media/user/CARD/DCIM/" + f.fileName;
        f.fileSize = 1000;
        f.mediaType = MediaType::video;
        // The capture dates are one second apart from kMay2023, giving three distinct files from
        // one camera.
        f.captureDate = kMay2023 + std::chrono::seconds(i);
        files.push_back(f);
    }
    return files;
}

// Names the unknown camera in an open sheet, which saves the configuration. Its `ASSERT`s return
// only from this helper, not from the calling test.
void nameCameraIn(QWidget* sheet)
{
    auto* resolve = dynamic_cast<CameraResolveSheet*>(sheet);
    ASSERT_TRUE(resolve);
    CameraUnknownRow* row = resolve->row("XIAOYING_");
    ASSERT_TRUE(row);
    // The name field and the add button are looked up only after naming has started.
    row->startNaming();
    row->findChild<QLineEdit*>("newCameraName")->setText("Pocket");
    row->findChild<QPushButton*>("addCamera")->click();
}

// Every screen whose actions save the configuration says where the user acted that the save
// failed (the change would be gone at the next launch).
TEST(ConfigSaveErrors, ShowOnEveryScreenThatSaves)
{
    // The widgets of one screen, owned here, and a reader for the error text that screen currently
    // shows.
    struct Screen {
        std::vector<std::unique_ptr<QWidget>> widgets;
        std::function<QString()> errorText;
    };
    // Each case names a screen, says whether a library must exist first (for removing or
    // reorganizing), builds the screen, and then performs the action that saves.
    struct Case {
        const char* where;
        bool withLibrary; // a library exists before the save fails
        // Builds the screen, then (with the configuration unwritable) makes the change there.
        std::function<Screen(FakeServices&, AppState&)> build;
        std::function<void(FakeServices&, AppState&, Screen&)> act;
    };
    // Builds a reader that looks up the "errorText" label at each call. It returns empty text when
    // the label is missing or hidden; `isVisibleTo` judges visibility relative to the screen
    // widget.
    auto labelText = [](QWidget* w) {
        return [w] {
            auto* label = w->findChild<TokenLabel*>("errorText");
            return label && label->isVisibleTo(w) ? label->text() : QString();
        };
    };
    // Queues one answer for the fake folder chooser, so the next add picks a freshly created
    // folder.
    auto addFolder = [](FakeServices& fakes) {
        const auto folder = makeFolder("save-errors") / "Added";
        std::filesystem::create_directories(folder);
        fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
    };
    const Case cases[] = {
        {"import footer: add", false,
         [&](FakeServices&, AppState& m) {
             Screen s;
             s.widgets.emplace_back(new DestinationsFooter(m));
             s.errorText = labelText(s.widgets[0].get());
             return s;
         },
         [&](FakeServices& f, AppState&, Screen& s) {
             addFolder(f);
             s.widgets[0]->findChild<QAbstractButton*>("addDestination")->click();
         }},
        {"import footer: remove", true,
         [&](FakeServices&, AppState& m) {
             Screen s;
             s.widgets.emplace_back(new DestinationsFooter(m));
             s.errorText = labelText(s.widgets[0].get());
             return s;
         },
         [](FakeServices&, AppState&, Screen& s) { s.widgets[0]->findChild<QAbstractButton*>("removeLibrary")->click(); }},
        {"back-up add row", false,
         [](FakeServices&, AppState& m) {
             Screen s;
             auto* tab = new MirrorTab(m, 62, 14, 2);
             s.widgets.emplace_back(tab);
             // This screen exposes its error through its own accessor instead of a child label.
             s.errorText = [tab] { return tab->errorText(); };
             return s;
         },
         [&](FakeServices& f, AppState&, Screen& s) {
             addFolder(f);
             s.widgets[0]->findChild<QAbstractButton*>("addDriveButton")->click();
         }},
        {"home", false,
         [&](FakeServices&, AppState& m) {
             Screen s;
             s.widgets.emplace_back(new HomeTab(m));
             s.errorText = labelText(s.widgets[0].get());
             return s;
         },
         [&](FakeServices& f, AppState&, Screen& s) {
             addFolder(f);
             s.widgets[0]->findChild<QAbstractButton*>("welcome.choose")->click();
         }},
        {"onboarding, then the Home screen under it", false,
         [&](FakeServices&, AppState& m) {
             Screen s;
             s.widgets.emplace_back(new HomeTab(m));
             s.widgets.emplace_back(new OnboardingView(m, 3, [] {}));
             // The error is expected on the Home screen beneath the onboarding view, where the
             // user returns after finishing.
             s.errorText = labelText(s.widgets[0].get());
             return s;
         },
         [&](FakeServices& f, AppState&, Screen& s) {
             addFolder(f);
             // Finishing onboarding adds the queued folder as a library, which saves the
             // configuration.
             static_cast<OnboardingView*>(s.widgets[1].get())->finish();
         }},
        {"camera naming on Import", false,
         [&](FakeServices&, AppState& m) {
             // The files are seeded before the banner is built, so it starts out knowing of the
             // unknown camera.
             m.cardImport().seedFiles(unknownCameraFiles());
             Screen s;
             s.widgets.emplace_back(new DestinationsFooter(m));
             s.widgets.emplace_back(new CameraResolveBanner(m));
             s.errorText = labelText(s.widgets[0].get());
             return s;
         },
         [](FakeServices&, AppState&, Screen& s) {
             auto* banner = static_cast<CameraResolveBanner*>(s.widgets[1].get());
             banner->openSheet();
             nameCameraIn(banner->sheet());
         }},
        {"camera naming on Organize", true,
         [](FakeServices&, AppState& m) {
             // The reorganize run is seeded over the card folder and the existing library, so the
             // tab offers camera naming.
             m.reorganize().seed({.folders = {"/media/user/CARD/DCIM"},
                                  .library = m.registry().config().destinations[0].id,
                                  .files = unknownCameraFiles()});
             Screen s;
             auto* tab = new OrganizeTab(m);
             s.widgets.emplace_back(tab);
             s.errorText = [tab] { return tab->errorText(); };
             return s;
         },
         [](FakeServices&, AppState&, Screen& s) {
             auto* tab = static_cast<OrganizeTab*>(s.widgets[0].get());
             tab->nameCamerasButton()->click();
             nameCameraIn(tab->cameraSheet());
         }},
    };
    // Each case gets its own fakes and model, so no error or library carries over from one case to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        FakeServices fakes;
        auto model = fakes.makeModel();
        if (c.withLibrary) addLibraryAt(fakes, *model, makeFolder("save-errors") / "Main");
        Screen screen = c.build(fakes, *model);
        for (auto& w : screen.widgets) w->show();
        // Events are processed once after showing, so the screen's first state settles before
        // checking that no error is shown.
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen.errorText().isEmpty()) << screen.errorText().toStdString();

        // A folder stands where config.json goes: the change is made in memory, the save fails.
        const std::filesystem::path file = AppConfig::defaultURL();
        std::filesystem::remove(file);
        std::filesystem::create_directories(file / "blocked");
        c.act(fakes, *model, screen);
        // The registry records the error as soon as the action returns. The screen's line may
        // appear later, hence the wait below.
        ASSERT_TRUE(model->registry().error());
        EXPECT_TRUE(waitUntil([&] { return screen.errorText().contains("Could not save config: "); }, 5000))
            << screen.errorText().toStdString();
        // Restores a writable config path and drains sidecar writes before the model goes away.
        std::filesystem::remove_all(file);
        model->registry().waitForSidecarWrites();
    }
}

// A folder refused as a library (it already is one) is said on the screen where it was offered,
// never on the others, and the line goes with the next thing done there. Onboarding names the
// library as the Libraries screen does.
TEST(AddRefusals, ShowWhereTheAddWasTriedUntilTheNextAction)
{
    struct Case {
        const char* where;
        std::function<QWidget*(AppState&)> make;
        const char* add;
    };
    const Case cases[] = {
        {"import footer", [](AppState& m) { return static_cast<QWidget*>(new DestinationsFooter(m)); }, "addDestination"},
        {"back-up add row", [](AppState& m) { return static_cast<QWidget*>(new MirrorTab(m, 62, 14, 2)); }, "addDriveButton"},
        {"libraries header", [](AppState& m) { return static_cast<QWidget*>(new LibrariesTab(m)); }, "libraries.add"},
    };
    // Returns the first label visible within the screen that carries the refusal phrase, or empty
    // text if there is none.
    auto lineOf = [](QWidget& screen) {
        for (auto* label : screen.findChildren<TokenLabel*>())
            if (label->isVisibleTo(&screen) && label->text().contains("it is not added")) return label->text();
        return QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        FakeServices fakes;
        auto model = fakes.makeModel();
        const auto folder = makeFolder("refusals") / "Main";
        // The folder is already registered, so offering it again from any screen must be refused.
        const Destination library = addLibraryAt(fakes, *model, folder);
        std::unique_ptr<QWidget> screen(c.make(*model));
        // Home and Libraries are shown alongside the screen under test, to prove the refusal stays
        // off them.
        std::unique_ptr<QWidget> home(new HomeTab(*model));
        std::unique_ptr<QWidget> libraries(new LibrariesTab(*model));
        screen->show();
        home->show();
        libraries->show();
        QCoreApplication::processEvents();
        auto* add = screen->findChild<QAbstractButton*>(c.add);
        ASSERT_NE(add, nullptr);
        fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
        add->click();
        // The registry holds the refusal, and the wait below covers the screen's redraw.
        ASSERT_TRUE(model->registry().addRefusal());
        const QString expected =
            QString("This folder is already the library \u201C%1\u201D \u2014 it is not added again").arg(QString::fromStdString(library.name));
        EXPECT_TRUE(waitUntil([&] { return lineOf(*screen).contains(expected); })) << lineOf(*screen).toStdString();
        for (QWidget* other : {home.get(), libraries.get()})
            EXPECT_TRUE(lineOf(*other).isEmpty()) << "shown on " << other->objectName().toStdString();
        // The next press on the screen takes it away.
        QTest::mousePress(screen.get(), Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseRelease(screen.get(), Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_TRUE(waitUntil([&] { return lineOf(*screen).isEmpty(); })) << lineOf(*screen).toStdString();
        model->registry().waitForSidecarWrites();
    }

    // Onboarding's last step refuses the folder with the library's name.
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto folder = makeFolder("refusals") / "Main";
    const Destination library = addLibraryAt(fakes, *model, folder);
    OnboardingView onboarding(*model, 3, [] {});
    LibrariesTab libraries(*model);
    onboarding.show();
    libraries.show();
    fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
    onboarding.finish();
    QCoreApplication::processEvents();
    // Onboarding's refusal must not appear on the Libraries screen.
    EXPECT_TRUE(lineOf(libraries).isEmpty()) << "onboarding's refusal shown on Libraries";
    auto* refusal = onboarding.findChild<TokenLabel*>("onboarding.refusal");
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->isVisibleTo(&onboarding));
    EXPECT_EQ(refusal->text(), QString("This folder is already the library \u201C%1\u201D \u2014 it is not added again")
                                   .arg(QString::fromStdString(library.name)));
    model->registry().waitForSidecarWrites();
}

// A folder on a mounted camera card is never a library: Libraries, Import's footer and onboarding
// refuse it with the card's name, whether chosen at the card's root, in its DCIM folder or through
// a link, and nothing is written on the card.
TEST(AddRefusals, AFolderOnACameraCardIsRefusedAndNothingIsWrittenThere)
{
    struct Case {
        const char* where;
        std::function<QWidget*(AppState&)> make;
        const char* add;
    };
    const Case cases[] = {
        {"import footer", [](AppState& m) { return static_cast<QWidget*>(new DestinationsFooter(m)); }, "addDestination"},
        {"libraries header", [](AppState& m) { return static_cast<QWidget*>(new LibrariesTab(m)); }, "libraries.add"},
        {"onboarding", [](AppState& m) { return static_cast<QWidget*>(new OnboardingView(m, 3, [] {})); }, nullptr},
    };
    // Gives each case its own base folder, so links and card folders from earlier cases are not
    // reused.
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        FakeServices fakes;
        auto model = fakes.makeModel();
        const auto base = makeFolder("card-refusal-" + std::to_string(++run));
        const auto card = base / "EOS_DIGITAL";
        std::filesystem::create_directories(card / "DCIM/100CANON");
        // A link pointing into the card's DCIM folder, to show that a path reached through a link
        // is still recognised as on the card.
        std::filesystem::create_directory_symlink(card / "DCIM", base / "link");
        fakes.volumeMonitor->volumes.push_back({card, "EOS_DIGITAL", true, 1'000'000'000, 500'000'000});
        // Once the volume is reported, the model takes it up as an import source; the assertion
        // below confirms exactly one.
        model->handleVolumeChange();
        ASSERT_EQ(model->cardImport().sources().size(), 1u);
        std::unique_ptr<QWidget> screen(c.make(*model));
        screen->show();
        QCoreApplication::processEvents();
        // The card's root, a folder deep inside it, and the link are each offered in turn on the
        // same screen.
        for (const auto& folder : {card, card / "DCIM/100CANON", base / "link"}) {
            SCOPED_TRACE(folder.string());
            fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
            // A null button name marks the onboarding case, where finishing is what adds the
            // folder.
            if (c.add) {
                auto* add = screen->findChild<QAbstractButton*>(c.add);
                ASSERT_NE(add, nullptr);
                add->click();
            } else {
                static_cast<OnboardingView*>(screen.get())->finish();
            }
            QCoreApplication::processEvents();
            // After every attempt the configuration still has no library.
            EXPECT_TRUE(model->registry().config().destinations.empty());
            const QString expected = "This folder lies on the camera card \u201CEOS_DIGITAL\u201D \u2014 a card is what you "
                                     "import from, not a library; it is not added";
            bool shown = false;
            for (auto* label : screen->findChildren<TokenLabel*>())
                shown = shown || (label->isVisibleTo(screen.get()) && label->text() == expected);
            EXPECT_TRUE(shown);
        }
        model->registry().waitForSidecarWrites();
        // None of the refused folders got a .vesk settings folder, so nothing was written on the
        // card.
        EXPECT_FALSE(std::filesystem::exists(card / ".vesk"));
        EXPECT_FALSE(std::filesystem::exists(card / "DCIM/100CANON/.vesk"));
        EXPECT_FALSE(std::filesystem::exists(card / "DCIM/.vesk"));
    }
}

// The preview's sample libraries lie on this computer's disk: they have none of its capacity to
// show beside their sample figures, while any other folder is measured.
TEST(LibrariesTab, PreviewSampleLibrariesShowNoCapacityOfThisComputersDisk)
{
    FakeServices fakes;
    // Built directly with launch options, so the preview seeder can fill in its sample libraries.
    auto model = std::make_unique<AppState>(*fakes.services, AppState::LaunchOptions{true});
    PreviewSeeder(*model).seed(PreviewScreen::libraries);
    const auto& libraries = model->registry().config().destinations;
    ASSERT_FALSE(libraries.empty());
    std::vector<std::filesystem::path> folders;
    for (const auto& d : libraries) folders.push_back(d.url());
    // A real temporary folder, added last, as the one entry that must be measured.
    folders.push_back(makeFolder("not-a-sample"));
    std::optional<LibraryRegistry::Capacities> found;
    QObject receiver;
    // Results come back through the callback, one entry per folder in the order given, while
    // `receiver` is alive.
    model->registry().measureCapacities(folders, &receiver, [&](LibraryRegistry::Capacities c) { found = std::move(c); });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }));
    ASSERT_EQ(found->size(), folders.size());
    // Every sample library gets no capacity figure; only the final, non-sample folder does.
    for (std::size_t i = 0; i + 1 < folders.size(); ++i) EXPECT_FALSE((*found)[i].has_value()) << folders[i];
    EXPECT_TRUE(found->back().has_value()) << "a folder of this computer's is measured";
}

TEST(LibrariesTab, ARangeOutsideTheSteppersShowsClampedAndWritesNothingUntilEdited)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    addLibraryAt(fakes, *model, makeFolder("libs") / "Main");
    // A stored range of 1980-1985 lies wholly before the steppers' lowest year. It is saved, and
    // the sidecar writes are drained so the count below starts settled.
    model->registry().seedConfig([](AppConfig& config) { config.destinations[0].yearRange = YearRange{1980, 1985}; });
    model->registry().saveConfig();
    model->registry().waitForSidecarWrites();
    const auto writes = model->registry().sidecarWritesDone();

    LibrariesTab tab(*model);
    Card c{tab.cards()[0]};
    EXPECT_TRUE(c.limit()->isChecked());
    // Both steppers show the clamped 1990, while the stored range stays untouched.
    EXPECT_EQ(c.from()->value(), 1990);
    EXPECT_EQ(c.to()->value(), 1990);
    model->registry().waitForSidecarWrites();
    // Merely showing clamped values must write neither the sidecar nor the config.
    EXPECT_EQ(model->registry().sidecarWritesDone(), writes);
    EXPECT_EQ(storedLibrary()["yearRange"], Json::array({1980, 1985}));

    // The first real edit stores what the steppers show: "from" is 1990 and "to" steps up from
    // 1990 to 1991.
    c.to()->stepUp();
    EXPECT_EQ(storedLibrary()["yearRange"], Json::array({1990, 1991}));
}

TEST(LibrariesTab, CapacityFiguresAndTheOfflineCard)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto online = makeFolder("libs") / "Online";
    const auto offline = makeFolder("libs") / "Offline";
    addLibraryAt(fakes, *model, online);
    const Destination gone = addLibraryAt(fakes, *model, offline);
    // The offline library is given 4,329 indexed files and then has its folder deleted, so it has
    // stored figures but no drive.
    markPopulated(*model, gone, 4329);
    std::filesystem::remove_all(offline);

    LibrariesTab tab(*model);
    ASSERT_EQ(tab.cards().size(), 2u);
    Card on{tab.cards()[0]}, off{tab.cards()[1]};
    // The capacity is measured in the background; the wait lets the online card finish before its
    // figures are read.
    ASSERT_TRUE(waitUntil([&] { return !on.card->measuring(); }));

    EXPECT_TRUE(on.card->available());
    EXPECT_FALSE(on.shown("library.offline"));
    // The card's total must match what the filesystem reports for the same folder.
    const auto capacity = fs::volumeCapacity(online);
    ASSERT_TRUE(capacity && capacity->totalBytes > 0);
    EXPECT_EQ(on.card->totalBytes(), capacity->totalBytes);
    EXPECT_TRUE(on.shown("library.capacity"));
    EXPECT_TRUE(on.card->findChild<TokenLabel*>("library.capacityText")->text().contains(" free of "));
    // Indexed with no files yet: zero figures and no years.
    EXPECT_EQ(on.card->findChild<QWidget*>("library.stat.files")->findChild<TokenLabel*>("value")->text(), "0");
    // With no files, the card has no "years on disk" statistic at all.
    EXPECT_EQ(on.card->findChild<QWidget*>("library.stat.years on disk"), nullptr);

    EXPECT_FALSE(off.card->available());
    EXPECT_TRUE(off.shown("library.offline"));
    EXPECT_FALSE(off.shown("library.capacity"));
    // An offline card still shows its stored figures instead of the not-indexed placeholder.
    EXPECT_EQ(off.card->findChild<QWidget*>("library.notIndexed"), nullptr);
    const auto* files = off.card->findChild<QWidget*>("library.stat.files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->findChild<TokenLabel*>("value")->text(), "4,329");
    // The 4,329 files are shown with a thousands separator, and their year comes from the stored
    // figures.
    EXPECT_EQ(off.card->findChild<QWidget*>("library.stat.years on disk")->findChild<TokenLabel*>("value")->text(),
              "2023");
}

TEST(LibrariesTab, AFailedSettingsWriteIsLoggedAndShownOnItsCard)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto linked = makeFolder("settings") / "Linked";
    const auto full = makeFolder("settings") / "Full";
    const Uuid linkedID = addLibraryAt(fakes, *model, linked).id;
    const Uuid fullID = addLibraryAt(fakes, *model, full).id;
    LibrariesTab tab(*model);
    ASSERT_EQ(tab.cards().size(), 2u);
    Card a{tab.cards()[0]}, b{tab.cards()[1]};
    EXPECT_FALSE(a.shown("library.sidecarError"));
    // Reads the sidecar error line of a card. It assumes the label exists, which holds for every
    // card in this test.
    const auto errorText = [](Card& c) { return c.card->findChild<TokenLabel*>("library.sidecarError")->text(); };

    // A settings folder that is a link is never written through.
    const auto elsewhere = makeFolder("settings/elsewhere");
    // Replaces the library's settings folder with a link to another folder. The write must refuse
    // it and leave the other folder empty.
    std::filesystem::remove_all(linked / ".vesk");
    std::filesystem::create_directory_symlink(elsewhere, linked / ".vesk");
    // A full drive keeps its old file (one that differs from what is written, so it is written).
    LibrarySidecar elsewhereNamed = *LibrarySidecar::read(full);
    elsewhereNamed.libraryName = "Named elsewhere";
    elsewhereNamed.write(full);
    const std::string before = readFile(full / ".vesk" / "library.json");
    {
        // Write operations fail with ENOSPC (No space left on device) while this scope lasts. The
        // registry writes and drains inside it.
        io::ScopedFault noSpace(io::Op::write, 1, ENOSPC, 1000);
        model->registry().writeSidecars();
        model->registry().waitForSidecarWrites();
    }
    // Both libraries report their own error.
    ASSERT_TRUE(waitUntil([&] { return model->registry().sidecarError(linkedID) && model->registry().sidecarError(fullID); }));
    // The linked folder received nothing through the link.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    // The failed write left the full drive's previous file byte for byte.
    EXPECT_EQ(readFile(full / ".vesk" / "library.json"), before);
    EXPECT_NE(model->registry().sidecarError(fullID)->find("No space left on device"), std::string::npos)
        << *model->registry().sidecarError(fullID);
    EXPECT_TRUE(a.shown("library.sidecarError"));
    EXPECT_TRUE(b.shown("library.sidecarError"));
    EXPECT_EQ(errorText(b), "Could not save file: " + QString::fromStdString(*model->registry().sidecarError(fullID)));
    // One log entry per failed library, two in all, and neither may contain a library's folder
    // path.
    int logged = 0;
    for (const auto& entry : model->diagnostics().recent()) {
        if (!entry.text.starts_with("ERR sidecar_write_failed \u00B7 ")) continue;
        ++logged;
        EXPECT_EQ(entry.text.find(linked.string()), std::string::npos) << entry.text;
        EXPECT_EQ(entry.text.find(full.string()), std::string::npos) << entry.text;
    }
    EXPECT_EQ(logged, 2);

    // Once the link is gone and the drive has room, the next write succeeds and the notice goes.
    std::filesystem::remove(linked / ".vesk");
    model->registry().writeSidecars();
    model->registry().waitForSidecarWrites();
    ASSERT_TRUE(waitUntil([&] { return !model->registry().sidecarError(linkedID) && !model->registry().sidecarError(fullID); }));
    EXPECT_FALSE(a.shown("library.sidecarError"));
    EXPECT_FALSE(b.shown("library.sidecarError"));
    // The linked library now has a readable sidecar of its own.
    EXPECT_TRUE(LibrarySidecar::read(linked));
}

// Files whose facts a walk cannot read are named on their library's card, and the rest of the
// library is indexed; once readable again they are counted and the line goes.
TEST(LibrariesTab, FilesAWalkCouldNotReadAreNamedOnTheCard)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto folder = makeFolder("unreadable") / "Lib";
    for (const char* name : {"IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG"}) writeMedia(folder / "DCIM" / name, name);
    const Destination library = addLibraryAt(fakes, *model, folder);
    LibrariesTab tab(*model);
    Card card{tab.cards()[0]};
    // Starts a reindex and returns whether it finished within the wait.
    const auto reindex = [&] {
        model->calendar().reindex();
        return waitUntil([&] { return !model->calendar().indexing(); });
    };
    // Adding the library starts background indexing, which must end before faults are injected.
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().backgroundIndexing(); }));
    // Only the stat of IMG_2.JPG fails, with EUCLEAN, and only for this one reindex.
    io::Faults::failStatOf("IMG_2.JPG", EUCLEAN);
    ASSERT_TRUE(reindex());
    io::Faults::reset();
    // A per-file failure does not set the calendar's overall error.
    EXPECT_FALSE(model->calendar().error());
    ASSERT_TRUE(waitUntil([&] { return card.shown("library.unreadable"); }));
    EXPECT_EQ(card.card->findChild<TokenLabel*>("library.unreadable")->text(),
              "1 file in " + QString::fromStdString(library.name) + " could not be read");
    // The other two files are still indexed.
    EXPECT_EQ(model->registry().indexedFileCount(library.id), 2);

    // Without faults, the reindex counts all three files and the line goes away.
    ASSERT_TRUE(reindex());
    ASSERT_TRUE(waitUntil([&] { return !card.shown("library.unreadable"); }));
    EXPECT_EQ(model->registry().indexedFileCount(library.id), 3);
}

TEST(LibrariesTab, EmptyStateAddRemoveAndRunSetup)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    LibrariesTab tab(*model);
    EXPECT_TRUE(tab.cards().empty());
    EXPECT_FALSE(tab.findChild<QWidget*>("libraries.empty")->isHidden());

    // A cancelled panel changes nothing.
    tab.findChild<QAbstractButton*>("libraries.addFirst")->click();
    // No answer was queued, so the fake chooser acts as a cancelled panel and nothing is added.
    EXPECT_TRUE(model->registry().config().destinations.empty());

    const auto folder = makeFolder("libs/First");
    fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
    tab.findChild<QAbstractButton*>("libraries.addFirst")->click();
    ASSERT_EQ(tab.cards().size(), 1u);
    EXPECT_TRUE(tab.findChild<QWidget*>("libraries.empty")->isHidden());

    // Removing the only library brings back the empty state.
    tab.cards()[0]->findChild<QAbstractButton*>("library.remove")->click();
    EXPECT_TRUE(model->registry().config().destinations.empty());
    EXPECT_TRUE(tab.cards().empty());
    EXPECT_FALSE(tab.findChild<QWidget*>("libraries.empty")->isHidden());
    EXPECT_TRUE(std::filesystem::is_directory(folder)); // the folder stays on the drive
    QCoreApplication::processEvents();

    // Without a database nothing is indexed.
    model->registry().seedStats({}, std::nullopt);
    // The stats are seeded empty, with no database, both before and after the add, so the new card
    // is built with nothing indexed.
    fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
    tab.findChild<QAbstractButton*>("libraries.add")->click();
    model->registry().seedStats({}, std::nullopt);
    ASSERT_EQ(tab.cards().size(), 1u);
    // A library with nothing indexed gets the not-indexed placeholder.
    EXPECT_NE(tab.cards()[0]->findChild<QWidget*>("library.notIndexed"), nullptr);

    tab.findChild<QAbstractButton*>("libraries.runSetup")->click();
    // The setup button on that placeholder asks the model to run setup.
    EXPECT_TRUE(model->runSetup());
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
