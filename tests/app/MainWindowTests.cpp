/*
 * Tests MainWindow against a model built from fake services. The tests cover the window's minimum
 * size, the sidebar and centred detail layout, and rebuilding the detail screen only on a real
 * section change. They also cover deferred deletion of replaced screens, sheets opened and closed
 * by model flags, the File and Help menus, the stacking of numbered layers, keeping the keyboard
 * inside overlay layers, the onboarding decision and the close hook. Most tests use Fixture, and
 * settle() runs pending events so that updates queued from the model reach the window before
 * checks.
 */
#include "ShellTestSupport.h"

#include "app/screens/home/HomeTab.h"
#include "app/screens/import/ImportTab.h"
#include "app/screens/home/VeskSuggestionCard.h"
#include "app/screens/insights/ConsentCard.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ScreenFactory.h"
#include "app/shell/VeskSidebar.h"

#include <QAction>
#include <QDialog>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

namespace {

// Members initialise in declaration order: the services, then the model they make, then the window
// bound to it. The destructor body deletes the window before the model and services are destroyed.
struct Fixture {
    FakeServices services;
    std::unique_ptr<AppState> state = services.makeModel();
    // The window has no parent, so the fixture owns it and must delete it.
    MainWindow* window = new MainWindow(*state, ColorScheme::light, nullptr);

    Fixture() { window->show(); }
    ~Fixture() { delete window; }
    void settle() { QCoreApplication::processEvents(); }
};

} // namespace

TEST(MainWindow, MinimumSizeAndDetailCentredRightOfTheSidebar)
{
    Fixture f;
    QWidget* root = f.window->centralWidget();
    // The smallest window is 980 × 640 with the menu strip inside it, and the screen fits whole.
    // The smallest window is 980 × 640 with the menu strip counted in, unless the sidebar's column
    // needs more; at that size the screen lies whole inside the window.
    const int strip = f.window->menuBar()->sizeHint().height();
    const int column = f.window->findChild<QWidget*>("veskSidebar")->minimumSizeHint().height();
    // Height is the larger of 640 and column plus strip: a 600 column with a 24 strip gives 640, a
    // 700 column gives 724.
    EXPECT_EQ(f.window->minimumSizeHint(), QSize(980, std::max(640, column + strip)));
    // Asking for less than the minimum leaves the window at its minimum size hint.
    f.window->resize(500, 300);
    f.settle();
    EXPECT_EQ(f.window->size(), f.window->minimumSizeHint());
    EXPECT_EQ(root->width(), 980);
    EXPECT_EQ(root->geometry().bottom() + 1, f.window->height()) << "the screen's bottom lies inside the window";

    f.window->resize(1400, 800);
    f.settle();
    EXPECT_EQ(root->width(), 1400);
    auto* sidebar = f.window->findChild<QWidget*>("veskSidebar");
    EXPECT_EQ(sidebar->width(), 232);
    QWidget* detail = f.window->detail();
    const QPoint origin = detail->mapTo(root, QPoint(0, 0));
    EXPECT_EQ(detail->width(), 947);
    // The detail is centred in the space right of the sidebar's 232 plus one: (1400 − 233 − 947) /
    // 2 = 110, so x = 343.
    EXPECT_EQ(origin.x(), 233 + (1400 - 233 - 947) / 2);
    EXPECT_EQ(detail->property("screenName").toString(), "HomeTab");
}

TEST(MainWindow, AnotherSectionRebuildsTheScreenTheSameOneKeepsIt)
{
    Fixture f;
    // QPointer turns null when the screen is deleted, which shows whether it was rebuilt.
    QPointer<QWidget> home = f.window->detail();
    f.state->setSection(AppSection::home);
    EXPECT_EQ(f.window->detail(), home.data());
    f.state->setSection(std::nullopt); // none is Home too
    EXPECT_EQ(f.window->detail(), home.data());
    f.state->setSection(AppSection::mirror);
    // The replaced screen is only hidden and queued for deletion; it goes when DeferredDelete
    // events are sent.
    ASSERT_FALSE(home.isNull()) << "deleted once control is back in the event loop";
    EXPECT_TRUE(home->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(home.isNull());
    EXPECT_EQ(f.window->detail()->property("screenName").toString(), "MirrorTab");
    EXPECT_EQ(ScreenFactory::screenName(AppSection::helpFeedback), "HelpFeedbackTab");
}

TEST(MainWindow, HomesImportCardStartsOneScanAndItsScreenOutlivesTheClick)
{
    Fixture f;
    const auto library = makeFolder("mw-lib");
    // The fake folder chooser's queued answer is the folder that addLibrary takes.
    f.services.folderChooser->answers.push_back({QString::fromStdString(library.string())});
    ASSERT_TRUE(f.state->registry().addLibrary());
    // Background sidecar writes finish first, so they cannot overlap the card setup below.
    f.state->registry().waitForSidecarWrites();
    const auto card = makeFolder("mw-media/CARD");
    writeFile(card / "DCIM" / "100TEST" / "A.JPG", "a");
    // The fake volume monitor reports one volume at the card folder, holding the single A.JPG.
    f.services.volumeMonitor->volumes.push_back({card, "CARD", true, 1'000'000'000, 500'000'000});
    f.state->cardImport().refreshSources();
    ASSERT_EQ(f.state->cardImport().sources().size(), 1u);
    f.settle();

    auto* home = dynamic_cast<HomeTab*>(f.window->detail());
    ASSERT_NE(home, nullptr);
    ASSERT_FALSE(home->suggestionCards().empty());
    int scans = 0;
    // Counts only phase changes that enter scanning, so repeated change signals in one scan count
    // once.
    QObject::connect(&f.state->cardImport(), &CardImport::changed, [&](CardImport::Changes what) {
        if (!(what & CardImport::Change::phase)) return;
        if (f.state->cardImport().phase().kind == CardImport::Phase::Kind::scanning) ++scans;
    });
    QPointer<QWidget> homeScreen(home);
    // Clicking the first suggestion card both switches to Import and starts the scan.
    QTest::mouseClick(home->suggestionCards().front(), Qt::LeftButton);
    EXPECT_EQ(scans, 1) << "the section switch starts no second scan";
    EXPECT_NE(dynamic_cast<ImportTab*>(f.window->detail()), nullptr);
    // The screen whose card was clicked is hidden, not deleted inside its own click handler.
    ASSERT_FALSE(homeScreen.isNull()) << "the clicked screen outlives its click";
    EXPECT_TRUE(homeScreen->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(homeScreen.isNull());
    ASSERT_TRUE(waitUntil([&] { return f.state->cardImport().phase().kind != CardImport::Phase::Kind::scanning; }));
    // The scan finds exactly the one file written to the card.
    EXPECT_EQ(f.state->cardImport().scannedFiles().size(), 1u);
}

TEST(MainWindow, SheetsAreBoundBothWaysOneAtATime)
{
    Fixture f;
    // Two sheets are requested, but only the feedback sheet shows; diagnostics waits until it
    // closes.
    f.state->insights().presentFeedback(FeedbackMessage::Kind::idea);
    f.state->insights().presentDiagnostics();
    f.settle();
    QDialog* sheet = f.window->currentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "sheet_FeedbackPanel");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Escape writes back to the model, clearing feedbackPresented, and the waiting diagnostics
    // sheet then opens.
    QTest::keyClick(sheet, Qt::Key_Escape);
    f.settle();
    EXPECT_FALSE(f.state->insights().feedbackPresented());
    ASSERT_NE(f.window->currentSheet(), nullptr);
    EXPECT_EQ(f.window->currentSheet()->objectName(), "sheet_DiagnosticsExportPanel");

    // The model closes a sheet by writing its flag; nothing is written back.
    f.state->insights().dismissDiagnostics();
    f.settle();
    EXPECT_EQ(f.window->currentSheet(), nullptr);

    // A pending layout change with a random id also opens a sheet, and Escape clears the pending
    // change.
    LayoutChange::Pending change;
    change.id = Uuid::random();
    f.state->layoutChange().seedPending(change);
    f.settle();
    ASSERT_NE(f.window->currentSheet(), nullptr);
    QTest::keyClick(f.window->currentSheet(), Qt::Key_Escape);
    f.settle();
    EXPECT_EQ(f.state->layoutChange().pending(), std::nullopt);
}

TEST(MainWindow, HelpMenuOnlyChangesTheModel)
{
    Fixture f;
    QStringList menus;
    for (QAction* a : f.window->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, QStringList({"File", "Help"}));
    QMenu* help = f.window->menuBar()->actions()[1]->menu();
    QStringList items;
    for (QAction* a : help->actions()) items << a->text();
    EXPECT_EQ(items, QStringList({"Send Feedback\u2026", "Export Diagnostics\u2026"}));
    f.state->insights().presentFeedback(FeedbackMessage::Kind::problem);
    f.state->insights().dismissFeedback();
    // Send Feedback resets the draft kind to idea even though a problem report was opened before.
    help->actions()[0]->trigger();
    EXPECT_EQ(f.state->insights().feedbackDraftKind(), FeedbackMessage::Kind::idea);
    EXPECT_TRUE(f.state->insights().feedbackPresented());
    help->actions()[1]->trigger();
    EXPECT_TRUE(f.state->insights().diagnosticsPresented());
    QMenu* file = f.window->menuBar()->actions()[0]->menu();
    EXPECT_EQ(file->actions()[0]->text(), "Quit Vesk");
}

TEST(MainWindow, LayersStackInOrderConsentAboveViewer)
{
    Fixture f;
    f.state->insights().seedConsentPrompt();
    // The viewer opens on a loaded day's item.
    f.state->calendar().seedLoadedDays({{dates::startOfLocalDay(f.state->now()), {"/pictures/a.jpg"}}});
    f.state->viewer().open("/pictures/a.jpg");
    // Consent prompt and viewer are both up, as layers 5 and 4.
    ASSERT_TRUE(f.window->layer(4) && f.window->layer(5));
    const QObjectList order = f.window->centralWidget()->children();
    // Later children of the central widget are stacked above earlier ones, so list order is
    // stacking order.
    EXPECT_GT(order.indexOf(f.window->layer(5)), order.indexOf(f.window->layer(4)));
    EXPECT_GT(order.indexOf(f.window->layer(4)), order.indexOf(f.window->layer(2))); // setup is shown: no library
    // The consent layer covers the whole central widget.
    EXPECT_EQ(f.window->layer(5)->geometry(), f.window->centralWidget()->rect());
    f.state->viewer().close();
    // Closing the viewer removes its layer, so the lookup returns null.
    EXPECT_EQ(f.window->layer(4), nullptr);
}

// While the consent card or the viewer is over the window, the keyboard stays on it: Tab and
// Shift+Tab cycle among the layer's own widgets, Space acts there, and neither reaches the sidebar
// (whose row had the focus) nor changes the section. When the layer goes, the row has it back.
TEST(MainWindow, KeysStayOnTheConsentCardAndTheViewerAndComeBackAfter)
{
    Fixture f;
    // Onboarding (layer 2) is skipped first, so it neither holds the keyboard nor counts as a
    // layer.
    QTest::mouseClick(f.window->layer(2)->findChild<QWidget*>("onboarding.skip"), Qt::LeftButton);
    ASSERT_EQ(f.window->layer(2), nullptr);
    auto* sidebar = f.window->findChild<QWidget*>("veskSidebar");
    QAbstractButton* homeRow = nullptr;
    for (auto* b : sidebar->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Home")) homeRow = b;
    ASSERT_NE(homeRow, nullptr);
    // Sends a key to whatever has focus, runs events, and returns the widget focused afterwards.
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(f.window->focusWidget(), key, mods);
        f.settle();
        return f.window->focusWidget();
    };

    // The consent card: three stops (the disclosure and the two buttons), round and round.
    homeRow->setFocus();
    f.state->insights().seedConsentPrompt();
    QWidget* card = f.window->layer(5);
    ASSERT_NE(card, nullptr);
    QWidget* first = f.window->focusWidget();
    ASSERT_TRUE(card->isAncestorOf(first));
    std::vector<QWidget*> seen{first};
    // Three Tabs visit the other two stops and come back to the first.
    for (int i = 0; i < 3; ++i) {
        QWidget* now = press(Qt::Key_Tab);
        ASSERT_TRUE(card->isAncestorOf(now)) << i;
        seen.push_back(now);
    }
    EXPECT_EQ(seen[3], seen[0]);
    EXPECT_NE(seen[1], seen[0]);
    EXPECT_NE(seen[2], seen[1]);
    // From seen[0], Shift+Tab goes back to seen[2].
    EXPECT_EQ(press(Qt::Key_Backtab, Qt::ShiftModifier), seen[2]);
    // Tab from seen[2] wraps to seen[0], the disclosure.
    press(Qt::Key_Tab);
    press(Qt::Key_Space); // on the disclosure: the lists open, nothing else
    EXPECT_TRUE(static_cast<ConsentCard*>(card)->detailsShown());
    EXPECT_EQ(f.state->section().value_or(AppSection::home), AppSection::home);
    EXPECT_TRUE(f.state->insights().consentPromptVisible());
    QTest::mouseClick(card->findChild<QAbstractButton*>("notNow"), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.window->layer(5), nullptr);
    EXPECT_EQ(f.window->focusWidget(), homeRow);

    // The viewer has no focusable widget: it holds the keyboard itself.
    f.state->calendar().seedLoadedDays({{dates::startOfLocalDay(f.state->now()), {"/pictures/a.jpg"}}});
    f.state->viewer().open("/pictures/a.jpg");
    QWidget* viewer = f.window->layer(4);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(f.window->focusWidget(), viewer);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(press(Qt::Key_Tab), viewer);
    EXPECT_EQ(press(Qt::Key_Backtab, Qt::ShiftModifier), viewer);
    press(Qt::Key_Return);
    EXPECT_EQ(f.state->section().value_or(AppSection::home), AppSection::home);
    f.state->viewer().close();
    f.settle();
    EXPECT_EQ(f.window->focusWidget(), homeRow);
}

TEST(MainWindow, OnboardingDecisionAndStep)
{
    using P = PreviewScreen;
    struct Case {
        std::optional<P> preview;
        bool runSetup, hasLibraries, dismissed, expected;
    } cases[] = {
        {P::onboarding2, false, true, true, true}, {std::nullopt, true, true, true, true},
        {std::nullopt, false, true, false, false}, {std::nullopt, false, false, false, true},
        {std::nullopt, false, false, true, false}, {P::home, false, false, true, false},
    };
    // A preview of an onboarding step or runSetup forces setup on. Otherwise it shows only when
    // there is no library and it was not dismissed, and a Home preview keeps it off.
    for (const Case& c : cases)
        EXPECT_EQ(MainWindow::showOnboarding({c.preview, c.runSetup, c.hasLibraries, c.dismissed}), c.expected);
    // Onboarding previews pick their own step; no preview starts at step 1.
    EXPECT_EQ(MainWindow::initialStep(P::onboarding1), 1);
    EXPECT_EQ(MainWindow::initialStep(P::onboarding2), 2);
    EXPECT_EQ(MainWindow::initialStep(P::onboarding3), 3);
    EXPECT_EQ(MainWindow::initialStep(std::nullopt), 1);

    // Dismissing setup hides it for this window and clears runSetup; a new window shows it again.
    Fixture f;
    ASSERT_NE(f.window->layer(2), nullptr);
    f.state->setRunSetup(true);
    QTest::mouseClick(f.window->layer(2)->findChild<QWidget*>("onboarding.skip"), Qt::LeftButton);
    EXPECT_FALSE(f.state->runSetup());
    EXPECT_EQ(f.window->layer(2), nullptr);
    // A new window on the same model shows setup again, since the dismissal belonged to the first
    // window.
    MainWindow second(*f.state, std::nullopt, nullptr);
    // The window lives on the stack, so deletion on close is turned off.
    second.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_NE(second.layer(2), nullptr);
}

TEST(MainWindow, ClosingQuitsOnlyWhenTheStartUpSaysSo)
{
    FakeServices services;
    auto state = services.makeModel();
    int quits = 0;
    QPointer<MainWindow> withoutTray = new MainWindow(*state, std::nullopt, nullptr);
    // The close hook is called once when the window closes.
    withoutTray->setOnClose([&] { ++quits; });
    withoutTray->show();
    withoutTray->close();
    EXPECT_EQ(quits, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window is deleted only once DeferredDelete events are sent.
    EXPECT_TRUE(withoutTray.isNull()); // closing deletes the window

    // With no hook set, closing does not call the earlier hook, and quits stays 1.
    QPointer<MainWindow> withTray = new MainWindow(*state, std::nullopt, nullptr);
    withTray->show();
    withTray->close();
    EXPECT_EQ(quits, 1);
}
} // namespace VESK_UNITY_ID
