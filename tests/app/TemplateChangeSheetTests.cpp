// The layout-change sheet and the re-layout overlay in the main window, over the real model and
// real library folders: the texts, the mounted count tested again on mount changes, the three
// answers, the run's progress and end, and the layer taking every input while it is shown.
#include "WorkflowFixture.h"

#include "app/design/Scheme.h"
#include "app/screens/settings/RelayoutProgressOverlay.h"
#include "app/screens/settings/TemplateChangeSheet.h"
#include "app/screens/settings/TemplateChangeTexts.h"
#include "app/shell/MainWindow.h"
#include "core/base/Hashing.h"
#include "core/engine/FileHashing.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace stdfs = std::filesystem;

// year/camera is the layout every fixture starts from, and year/month is the usual layout the
// tests change to.
const PathTemplate kYearCamera({PathComponent::year, PathComponent::camera});
const PathTemplate kYearMonth({PathComponent::year, PathComponent::monthNumber});

TEST(TemplateChangeTexts, CountsTitlesAndTheFinishedState)
{
    namespace T = TemplateChangeTexts;
    EXPECT_EQ(T::explanation(1), QString("1 library is already organized the old way. New imports will use the new layout "
                                         "\u2014 so existing files won't be recognized as already imported, and importing "
                                         "would build a second folder tree next to them."));
    EXPECT_TRUE(T::explanation(2).startsWith("2 libraries are already organized the old way."));
    EXPECT_TRUE(T::explanation(1234).startsWith("1234 libraries are")); // plain digits
    // Offered for libraries left in an earlier layout, the saved one staying.
    EXPECT_EQ(T::title(false), "Change folder layout?");
    EXPECT_EQ(T::title(true), "Finish the layout change?");
    EXPECT_EQ(T::explanation(1, true), QString("1 library is still organized in an earlier layout. New imports already use "
                                               "this one \u2014 so its existing files won't be recognized as already "
                                               "imported until it is re-organized."));
    EXPECT_TRUE(T::explanation(2, true).startsWith("2 libraries are still organized in an earlier layout."));
    EXPECT_TRUE(T::explanation(2, true).endsWith("so their existing files won't be recognized as already imported until "
                                                 "they are re-organized."));
    // reorganizeTitle uses the singular form for 0 and 1 and shows the count from 2 on.
    for (const auto& [available, title] : std::vector<std::pair<int, QString>>{
             {0, "Reorganize my library to match"},
             {1, "Reorganize my library to match"},
             {2, "Reorganize my 2 libraries to match"},
             {3, "Reorganize my 3 libraries to match"}})
        EXPECT_EQ(T::reorganizeTitle(available), title) << available;
    // Names are quoted and joined with commas and a final "and"; one name takes "it", more than
    // one take "them".
    EXPECT_EQ(T::notMountedNote({"Travel"}),
              QString("\u201CTravel\u201D not mounted \u2014 reorganize it later from Settings once connected."));
    EXPECT_EQ(T::notMountedNote({"A", "B", "C"}), QString("\u201CA\u201D, \u201CB\u201D and \u201CC\u201D not mounted "
                                                          "\u2014 reorganize them later from Settings once connected."));
    // A failure count of zero gives the checkmark title and symbol, and any count above zero gives
    // the warning pair.
    EXPECT_EQ(T::finishedTitle(0), "Library re-organized");
    EXPECT_EQ(T::finishedSymbol(0), "checkmark.circle.fill");
    EXPECT_EQ(T::finishedTitle(1), "Re-organize finished with errors");
    EXPECT_EQ(T::finishedSymbol(3), "exclamationmark.triangle.fill");
    // An empty status reads Starting…, and any other status is shown as given.
    EXPECT_EQ(T::statusLine(""), QString("Starting\u2026"));
    EXPECT_EQ(T::statusLine("Library 1/1 \u00B7 [2/3] B.JPG"), QString("Library 1/1 \u00B7 [2/3] B.JPG"));
    EXPECT_EQ(T::message(std::nullopt), "");
}

// A model whose template is year/camera, with populated libraries in a main window.
struct SheetFixture {
    // fakes is declared before model because model is built from it, and members are initialized
    // in declaration order.
    FakeServices fakes;
    std::unique_ptr<AppState> model = fakes.makeModel();
    stdfs::path base = makeFolder("sheet");
    // Null until openWindow; owned by the fixture and deleted in its destructor.
    MainWindow* window = nullptr;

    SheetFixture()
    {
        requestLayout(*model, kYearCamera); // nothing indexed yet: applied at once
        // Replaces the probe's auto-index hook with one that does nothing.
        model->probe().autoIndexSpy = [](const std::vector<stdfs::path>&) {};
    }
    ~SheetFixture() { delete window; }

    void openWindow(ColorScheme scheme = ColorScheme::light)
    {
        // Events are processed once after show, so the window has handled its pending events
        // before a test inspects it.
        window = new MainWindow(*model, scheme, nullptr);
        window->show();
        QCoreApplication::processEvents();
    }
    // A library holding the given files in the year/camera layout, marked as indexed.
    Destination library(const std::string& name, const std::vector<std::string>& files = {"A.JPG", "B.JPG"})
    {
        // Files go under 2023/Unknown_Camera, the year/camera path, and each gets its own content:
        // with the default files, A.JPG holds "A.JPG#" and B.JPG holds "B.JPG##", dated one second
        // apart from kMay2023.
        const Destination d = addLibraryAt(fakes, *model, base / name);
        for (std::size_t i = 0; i < files.size(); ++i)
            writeMedia(d.url() / "2023/Unknown_Camera" / files[i], files[i] + std::string(i + 1, '#'),
                       kMay2023 + std::chrono::seconds(i));
        // The library is marked populated with its file count, which makes it count as already
        // organized the old way.
        markPopulated(*model, d, static_cast<std::int64_t>(files.size()));
        return d;
    }
    TemplateChangeSheet* sheet()
    {
        // Events are processed first, so a sheet the model has just asked for is shown; the result
        // is null without a window or when the current sheet is not a TemplateChangeSheet.
        QCoreApplication::processEvents();
        return window ? dynamic_cast<TemplateChangeSheet*>(window->currentSheet()) : nullptr;
    }
    // The re-layout overlay is looked up as the window's layer 3.
    RelayoutProgressOverlay* overlay() { return window ? dynamic_cast<RelayoutProgressOverlay*>(window->layer(3)) : nullptr; }
    // Reads the template from the configuration file on disk, so a check sees what was saved and
    // not only the value in memory.
    PathTemplate savedTemplate() { return AppConfig::load(AppConfig::defaultURL()).pathTemplate; }
};

TEST(TemplateChangeSheet, MountedCountIsTestedAgainOnMountChanges)
{
    SheetFixture f;
    const Destination a = f.library("A");
    const Destination b = f.library("B");
    const Destination c = f.library("C");
    f.openWindow();
    // A template with many components gives a long example path, so the new path shown on the
    // sheet has to be shortened.
    const PathTemplate everything({PathComponent::year, PathComponent::monthNumberName, PathComponent::day,
                                   PathComponent::fullDate, PathComponent::camera, PathComponent::mediaType,
                                   PathComponent::fileExtension, PathComponent::yearMonth});
    requestLayout(*f.model, everything);
    TemplateChangeSheet* sheet = f.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), 470);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->explanationText().startsWith("3 libraries are already organized the old way."));

    // The example rows: the whole paths, drawn shortened at the head so the file name shows.
    EXPECT_EQ(sheet->nowPath(), QString::fromStdString(kYearCamera.examplePath()));
    EXPECT_EQ(sheet->newPath(), QString::fromStdString(everything.examplePath()));
    EXPECT_EQ(sheet->shownNowPath(), sheet->nowPath());
    EXPECT_TRUE(sheet->shownNewPath().startsWith(QString("\u2026"))) << sheet->shownNewPath().toStdString();
    EXPECT_TRUE(sheet->shownNewPath().endsWith("DSC01234.ARW"));

    struct Step {
        std::vector<Destination> unplug;
        QString title;
        bool enabled;
        QString note;
    };
    // Unplugging adds up: no library unplugged leaves 3 mounted, then B and C leave 1 with the
    // button still enabled, then A leaves none, the button disabled and all three named.
    const Step steps[] = {
        {{}, "Reorganize my 3 libraries to match", true, ""},
        {{b, c}, "Reorganize my library to match", true, TemplateChangeTexts::notMountedNote({"B", "C"})},
        {{a}, "Reorganize my library to match", false, TemplateChangeTexts::notMountedNote({"A", "B", "C"})},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.title.toStdString());
        // Renaming a library's folder away makes it count as not mounted.
        for (const auto& d : s.unplug) stdfs::rename(d.url(), f.base / (d.name + "-away"));
        // What a mount change does: the model republishes the detected volumes.
        f.model->cardImport().refreshSources();
        EXPECT_EQ(sheet->reorganizeButton()->text(), s.title);
        EXPECT_EQ(sheet->reorganizeButton()->isEnabled(), s.enabled);
        EXPECT_EQ(sheet->notMountedText(), s.note);
    }
    // With nothing mounted the other two answers still work: new imports only saves the layout.
    QTest::mouseClick(sheet->newImportsOnlyButton(), Qt::LeftButton);
    EXPECT_EQ(f.savedTemplate(), everything);
    EXPECT_EQ(f.sheet(), nullptr);
    EXPECT_EQ(f.overlay(), nullptr);
}

TEST(TemplateChangeSheet, CancelEscapeAndCloseKeepTheLayoutNewImportsOnlyMovesNothing)
{
    SheetFixture f;
    const Destination lib = f.library("Lib");
    f.openWindow();
    using Answer = std::function<void(TemplateChangeSheet&)>;
    // Three ways of dismissing the sheet; each must clear the pending change and keep year/camera
    // both in memory and on disk.
    const std::pair<const char*, Answer> cancels[] = {
        {"cancel", [](TemplateChangeSheet& s) { QTest::mouseClick(s.cancelButton(), Qt::LeftButton); }},
        {"escape", [](TemplateChangeSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"close", [](TemplateChangeSheet& s) { s.close(); }},
    };
    for (const auto& [name, answer] : cancels) {
        SCOPED_TRACE(name);
        requestLayout(*f.model, kYearMonth);
        TemplateChangeSheet* sheet = f.sheet();
        ASSERT_NE(sheet, nullptr);
        answer(*sheet);
        EXPECT_EQ(f.model->layoutChange().pending(), std::nullopt);
        EXPECT_EQ(f.sheet(), nullptr);
        EXPECT_EQ(f.model->registry().config().pathTemplate, kYearCamera);
        EXPECT_EQ(f.savedTemplate(), kYearCamera);
    }

    // The model clears the change itself: the sheet goes; a newer change gets its own sheet, which
    // the old one's closing leaves pending.
    requestLayout(*f.model, kYearMonth);
    ASSERT_NE(f.sheet(), nullptr);
    // Withdrawing from the model closes the sheet without any answer.
    f.model->layoutChange().withdraw();
    EXPECT_EQ(f.sheet(), nullptr);
    requestLayout(*f.model, kYearMonth);
    // Held in a QPointer because the newer request below may delete this sheet when it replaces
    // it.
    QPointer<TemplateChangeSheet> first = f.sheet();
    ASSERT_TRUE(first);
    requestLayout(*f.model, PathTemplate({PathComponent::year, PathComponent::day}));
    TemplateChangeSheet* second = f.sheet();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    ASSERT_TRUE(f.model->layoutChange().pending());
    // The second sheet carries the id of the newest pending change, so the first sheet's closing
    // did not clear it.
    EXPECT_EQ(second->pending().id, f.model->layoutChange().pending()->id);
    EXPECT_EQ(second->newPath(), QString::fromStdString(PathTemplate({PathComponent::year, PathComponent::day}).examplePath()));

    QTest::mouseClick(second->newImportsOnlyButton(), Qt::LeftButton);
    EXPECT_EQ(f.savedTemplate(), PathTemplate({PathComponent::year, PathComponent::day}));
    EXPECT_EQ(f.sheet(), nullptr);
    EXPECT_FALSE(f.model->layoutChange().running());
    // New imports only saves the layout and leaves the existing files in their year/camera
    // folders.
    EXPECT_TRUE(stdfs::exists(lib.url() / "2023/Unknown_Camera/A.JPG"));
    EXPECT_TRUE(stdfs::exists(lib.url() / "2023/Unknown_Camera/B.JPG"));
}

TEST(TemplateChangeSheet, ARefusedReorganizeKeepsTheSheetOpenAndSaysWhyOnItsOwnErrorLine)
{
    SheetFixture f;
    const Destination lib = f.library("Lib");
    // A second library, not populated, used as the backup's target.
    const Destination other = addLibraryAt(f.fakes, *f.model, f.base / "Other");
    f.openWindow();
    // A backup reads the library: moving its files now is refused.
    f.model->probe().hold("mirror");
    f.model->backup().chooseSource(lib.id);
    f.model->backup().chooseTargets({other.id});
    f.model->backup().run();
    ASSERT_TRUE(f.model->backup().running());
    requestLayout(*f.model, kYearMonth);
    TemplateChangeSheet* sheet = f.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->errorText().isEmpty());
    QTest::mouseClick(sheet->reorganizeButton(), Qt::LeftButton);
    // The refusal keeps the same sheet open and leaves the old layout saved.
    EXPECT_EQ(f.sheet(), sheet);
    const QString refusal = "Wait until the running import, backup or re-organize has finished, then confirm again.";
    EXPECT_EQ(sheet->errorText(), refusal);
    EXPECT_EQ(f.savedTemplate(), kYearCamera);

    // Other workflows' failures (an eject, the import's; a configuration save, the registry's) are not the sheet's.
    f.fakes.failEject(*f.model, f.base / "card");
    ASSERT_EQ(importErrorText(f.model->cardImport()), "Eject failed: device busy");
    f.fakes.failConfigSave(*f.model);
    ASSERT_TRUE(f.model->registry().error());
    // Events run so any error broadcast reaches the sheet, whose line must still show only the
    // refusal.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->errorText(), refusal);
    f.model->probe().release("mirror");
    // Releasing the backup and waiting for it lets it finish before the fixture is torn down.
    ASSERT_TRUE(waitUntil([&] { return !f.model->backup().running(); }));
}

// Maps each regular file's name to its SHA-256, skipping paths that contain /.vesk; keys are file
// names only, so trees can be compared wherever the files now sit.
std::map<std::string, std::string> digests(const stdfs::path& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().string().find("/.vesk") == std::string::npos)
            out[e.path().filename().string()] = Hashing::sha256(e.path());
    return out;
}

TEST(RelayoutProgressOverlay, ReorganizeRunsWithProgressThenDoneRemovesTheLayer)
{
    SheetFixture f;
    const Destination lib = f.library("Lib", {"A.JPG", "B.JPG", "C.JPG"});
    const auto before = digests(lib.url());
    ASSERT_EQ(before.size(), 3u);
    f.openWindow();
    // Holding relayout keeps the run in progress so the running overlay can be checked.
    f.model->probe().hold("relayout");
    requestLayout(*f.model, kYearMonth);
    TemplateChangeSheet* sheet = f.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->reorganizeButton()->text(), "Reorganize my library to match");
    QTest::mouseClick(sheet->reorganizeButton(), Qt::LeftButton);
    EXPECT_EQ(f.sheet(), nullptr);

    RelayoutProgressOverlay* overlay = f.overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->showsRunning());
    EXPECT_EQ(overlay->title(), "Re-organizing your library");
    EXPECT_EQ(overlay->statusText(), QString("Starting\u2026"));
    // The overlay covers the whole central widget, and its card is at most 520 pixels wide.
    EXPECT_EQ(overlay->geometry(), f.window->centralWidget()->rect());
    EXPECT_LE(overlay->card()->width(), 520);
    // An empty seeded status still reads Starting…, and a seeded fraction of 0.25 shows as
    // progress 0.25.
    f.model->layoutChange().seed({.running = true, .status = ""});
    EXPECT_EQ(overlay->statusText(), QString("Starting\u2026"));
    f.model->layoutChange().seed({.running = true, .fraction = 0.25});
    EXPECT_DOUBLE_EQ(overlay->progress(), 0.25);

    f.model->probe().release("relayout");
    // Waits until the run has ended and its finishing message has been published.
    ASSERT_TRUE(waitUntil([&] { return !f.model->layoutChange().running() && f.model->layoutChange().message(); }));
    // The same overlay switches to its finished form instead of being replaced.
    EXPECT_EQ(f.overlay(), overlay);
    EXPECT_FALSE(overlay->showsRunning());
    EXPECT_EQ(overlay->title(), "Library re-organized");
    EXPECT_EQ(overlay->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(overlay->messageText(), QString::fromStdString(*f.model->layoutChange().message()));
    EXPECT_TRUE(overlay->messageText().startsWith("Re-organized 3 files ("));
    EXPECT_DOUBLE_EQ(overlay->progress(), 1.0);
    // Each file now sits under 2023/05 with unchanged content, the tree holds the same three names
    // and digests, and the old camera folder is gone.
    for (const auto& [name, digest] : before) EXPECT_EQ(Hashing::sha256(lib.url() / "2023/05" / name), digest) << name;
    EXPECT_EQ(digests(lib.url()), before);
    EXPECT_FALSE(stdfs::exists(lib.url() / "2023/Unknown_Camera"));

    // Done clears the message, and that removes the layer.
    QTest::mouseClick(overlay->doneButton(), Qt::LeftButton);
    EXPECT_EQ(f.model->layoutChange().message(), std::nullopt);
    EXPECT_EQ(f.overlay(), nullptr);
}

TEST(RelayoutProgressOverlay, FailedFilesChangeTheTitleAndSymbol)
{
    SheetFixture f;
    f.library("Good");
    const Destination failing = f.library("Failing");
    f.openWindow(ColorScheme::dark);
    f.model->probe().hold("relayout");
    requestLayout(*f.model, kYearMonth);
    // Confirms through the model instead of the sheet; the run then waits at the held relayout
    // point.
    f.model->layoutChange().confirm(true);
    ASSERT_TRUE(waitUntil([&] { return f.model->probe().isHeldWaiting("relayout"); }));
    // Its folder turns into a file after the confirmation: its run fails.
    stdfs::rename(failing.url(), f.base / "moved-away");
    writeFile(failing.url(), "not a folder");
    f.model->probe().release("relayout");
    ASSERT_TRUE(waitUntil([&] { return !f.model->layoutChange().running() && f.model->layoutChange().message(); }));
    RelayoutProgressOverlay* overlay = f.overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->title(), "Re-organize finished with errors");
    EXPECT_EQ(overlay->symbol(), "exclamationmark.triangle.fill");
    // The first line of the message ends with the failed count, and the last line names the
    // library that failed.
    const QStringList lines = overlay->messageText().split(u'\n');
    EXPECT_TRUE(lines.front().endsWith(", 1 FAILED")) << overlay->messageText().toStdString();
    EXPECT_TRUE(lines.back().startsWith("1 failed on Failing: ")) << overlay->messageText().toStdString();
}

TEST(RelayoutProgressOverlay, TakesEveryClickAndKeyWhileShown)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    // A bare widget instead of a MainWindow, so the overlay is tested on its own over a button.
    QWidget root;
    root.resize(1190, 800);
    int clicksBelow = 0;
    auto* below = new QPushButton(QStringLiteral("below"), &root);
    below->setGeometry(0, 0, 200, 200);
    QObject::connect(below, &QPushButton::clicked, [&] { ++clicksBelow; });
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    below->setFocus();

    // The running state is seeded before the overlay is built, so it starts in its running form.
    model->layoutChange().seed({.running = true});
    auto* overlay = new RelayoutProgressOverlay(*model, &root);
    overlay->show();
    // A click where the button lies under the overlay must not reach the button, and focus moves
    // to the overlay.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicksBelow, 0);
    EXPECT_EQ(QApplication::focusWidget(), overlay);
    // Space, Tab, Space: no key and no Tab can move focus to the button below, so focus stays
    // inside the overlay.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(clicksBelow, 0);
    EXPECT_TRUE(overlay->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == overlay);

    // Finished: Tab stays on Done, and Return there dismisses.
    model->layoutChange().seed({.message = "Re-organized 3 files (3 bytes) to the new layout"});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), overlay->doneButton());
    // Space on the focused Done button dismisses it, which clears the message.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(model->layoutChange().message(), std::nullopt);
    EXPECT_EQ(clicksBelow, 0);
}

// Offscreen grabs of the sheet and of both overlay columns in both themes, written to
// $VESK_GRAB_DIR when set (for looking at; not compared).
TEST(TemplateChangeSheet, GrabsInBothThemes)
{
    // Empty when unset: nothing is saved, but the grabs are still taken and checked.
    const QByteArray dir = qgetenv("VESK_GRAB_DIR");
    SheetFixture f;
    f.library("Studio");
    f.library("Archive");
    const Destination away = f.library("Travel");
    // Travel is moved away so the sheet shows the not-mounted note.
    stdfs::rename(away.url(), f.base / "Travel-away");
    requestLayout(*f.model, kYearMonth);
    ASSERT_TRUE(f.model->layoutChange().pending());
    for (const auto& [scheme, theme] : {std::pair{ColorScheme::dark, "dusk"}, std::pair{ColorScheme::light, "shore"}}) {
        // The sheet is built directly over the pending change, without a window.
        TemplateChangeSheet sheet(*f.model, *f.model->layoutChange().pending());
        applyScheme(&sheet, scheme);
        sheet.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.notMountedText(), TemplateChangeTexts::notMountedNote({"Travel"}));
        const QImage sheetGrab = sheet.grab().toImage();
        EXPECT_FALSE(sheetGrab.isNull());
        if (!dir.isEmpty()) sheetGrab.save(QString::fromUtf8(dir) + QStringLiteral("/template-change-sheet-%1.png").arg(theme));

        QWidget window;
        window.resize(1190, 720);
        applyScheme(&window, scheme);
        // Sample status and fraction are seeded to show the running column.
        f.model->layoutChange().seed(
            {.running = true, .fraction = 0.42, .status = "Library 1/2 \u00B7 [148/2108] 2023/Unknown_Camera/DSC01234.ARW"});
        auto* overlay = new RelayoutProgressOverlay(*f.model, &window);
        window.show();
        QCoreApplication::processEvents();
        if (!dir.isEmpty()) window.grab().save(QString::fromUtf8(dir) + QStringLiteral("/relayout-running-%1.png").arg(theme));
        // Seeding a message switches the same overlay to its finished form.
        f.model->layoutChange().seed({.message = "Re-organized 2106 files (14 GB) to the new layout"});
        QCoreApplication::processEvents();
        EXPECT_FALSE(overlay->showsRunning());
        if (!dir.isEmpty()) window.grab().save(QString::fromUtf8(dir) + QStringLiteral("/relayout-finished-%1.png").arg(theme));
    }
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
