// Keyboard focus across the application: a layer handing it back, and the walk of the Tab chain
// on every preview screen in both themes.
#include "ModelFixture.h"

#include "app/design/AccessibleRole.h"
#include "app/design/FocusRing.h"
#include "app/design/LayerFocus.h"
#include "app/design/ScreenFocus.h"
#include "app/design/VeskGhostButton.h"
#include "app/model/PreviewSeeder.h"
#include "app/screens/home/HomeTab.h"
#include "app/screens/home/OnboardingView.h"
#include "app/screens/backup/MirrorTab.h"
#include "app/screens/libraries/LibrariesTab.h"
#include "app/screens/calendar/AddEventSheet.h"
#include "app/screens/calendar/CalendarTab.h"
#include "app/screens/calendar/DayMediaGrid.h"
#include "app/screens/settings/SettingsTab.h"
#include "app/screens/shared/PathLayoutEditor.h"
#include "app/shell/MainWindow.h"
#include "WorkflowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

namespace {

struct WalkCase {
    PreviewScreen screen;
    ColorScheme scheme;
};

std::string describe(const QWidget& w)
{
    std::string name = w.metaObject()->className();
    if (!w.objectName().isEmpty()) name += " '" + w.objectName().toStdString() + "'";
    if (auto* button = qobject_cast<const QAbstractButton*>(&w); button && !button->text().isEmpty())
        name += " \"" + button->text().toStdString() + "\"";
    return name;
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++count;
    return count;
}

// Runs the test from the folder holding the 30 demo photos the build writes, as the screenshots do.
struct InDemoFolder {
    std::filesystem::path old = std::filesystem::current_path();
    InDemoFolder() { std::filesystem::current_path(VESK_DEMO_ROOT); }
    ~InDemoFolder() { std::filesystem::current_path(old); }
};

class KeyboardWalk : public testing::TestWithParam<WalkCase> {};

} // namespace

// A layer closing gives the keyboard back the way the control had it: a control clicked before the
// layer opened shows no ring after it closes, one reached by Tab shows it again.
TEST(LayerFocus, FocusGivenBackKeepsHowTheControlGotIt)
{
    for (const Qt::FocusReason before : {Qt::MouseFocusReason, Qt::TabFocusReason}) {
        SCOPED_TRACE(before);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* other = new VeskGhostButton(QStringLiteral("Other"), 13, &window);
        auto* control = new VeskGhostButton(QStringLiteral("Open"), 13, &window);
        column->addWidget(other);
        auto* layer = new QWidget(&window);
        auto* inside = new VeskGhostButton(QStringLiteral("Close"), 13, layer);
        column->addWidget(control);
        column->addWidget(layer);
        layer->hide();
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus(Qt::MouseFocusReason);
        if (before == Qt::TabFocusReason) QTest::keyClick(other, Qt::Key_Tab);
        else QTest::mouseClick(control, Qt::LeftButton);
        ASSERT_TRUE(control->hasFocus());
        const bool ringBefore = focusRing::shown(*control);
        EXPECT_EQ(ringBefore, before == Qt::TabFocusReason);

        LayerFocus focus(*layer);
        layer->show();
        focus.enter();
        EXPECT_TRUE(inside->hasFocus());
        focus.leave();
        layer->hide();
        EXPECT_TRUE(control->hasFocus());
        EXPECT_EQ(focusRing::shown(*control), ringBefore);
    }
}

// On every preview screen, in both themes, each Tab stop shows that it holds the keyboard (its
// pixels change) and shows nothing when a click gave it the focus.
TEST_P(KeyboardWalk, EveryTabStopShowsKeyboardFocusAndNotClickFocus)
{
    const WalkCase c = GetParam();
    InDemoFolder demo;
    ASSERT_EQ(PreviewSeeder::demoPhotos().size(), 30u);
    setenv("VESK_PREVIEW", toString(c.screen).c_str(), 1);
    FakeServices fakes;
    ManualClock clock{*dates::localDateTime(2026, 7, 10, 15)};
    fakes.services->clock = &clock;
    auto model = std::make_unique<AppState>(*fakes.services, AppState::LaunchOptions{true});
    PreviewSeeder(*model).seed(c.screen);
    auto window = std::make_unique<MainWindow>(*model, c.scheme, nullptr);
    window->resize(1200, 800);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QCoreApplication::processEvents();

    std::vector<QWidget*> stops;
    for (int step = 0; step < 400; ++step) {
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* stop = QApplication::focusWidget();
        ASSERT_NE(stop, nullptr) << "Tab left the window";
        if (!stops.empty() && stop == stops.back()) {
            ADD_FAILURE() << toString(c.screen) << ": Tab stays on " << describe(*stop);
            break;
        }
        if (std::find(stops.begin(), stops.end(), stop) != stops.end()) break; // round the chain once
        stops.push_back(stop);
        // The stop with a margin round it, as the window shows it: a text field's ring goes along
        // the box it is drawn on.
        QCoreApplication::processEvents();
        QWidget* top = stop->window(); // the main window, or a sheet of its own
        const QRect around =
            QRect(stop->mapTo(top, QPoint(0, 0)), stop->size()).adjusted(-16, -16, 16, 16) & top->rect();
        const QImage keyboard = top->grab(around).toImage();
        stop->clearFocus();
        stop->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        const QImage click = top->grab(around).toImage();
        EXPECT_GE(differingPixels(keyboard, click), 20)
            << toString(c.screen) << ": stop " << stops.size() << ", " << describe(*stop)
            << " looks the same focused from the keyboard and by a click";
    }
    EXPECT_FALSE(stops.empty()) << toString(c.screen) << " has no Tab stop";
    unsetenv("VESK_PREVIEW");
}

namespace {

std::vector<WalkCase> walkCases()
{
    std::vector<WalkCase> cases;
    for (std::size_t i = 0; i < previewScreenCount; ++i)
        for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light})
            cases.push_back({PreviewScreen(i), scheme});
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(PreviewScreens, KeyboardWalk, testing::ValuesIn(walkCases()),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                             return toString(info.param.screen) +
                                    (info.param.scheme == ColorScheme::dark ? "_dusk" : "_shore");
                         });
} // namespace VESK_UNITY_ID

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

namespace {

// A main window over a model seeded for one preview screen.
class PreviewWindow {
public:
    explicit PreviewWindow(PreviewScreen screen, int width = 1200, int height = 800) : screen_(screen)
    {
        setenv("VESK_PREVIEW", toString(screen).c_str(), 1);
        fakes_.services->clock = &clock_;
        model_ = std::make_unique<AppState>(*fakes_.services, AppState::LaunchOptions{true});
        PreviewSeeder(*model_).seed(screen);
        window_ = std::make_unique<MainWindow>(*model_, ColorScheme::light, nullptr);
        window_->resize(width, height);
        window_->show();
        window_->activateWindow();
    }
    ~PreviewWindow()
    {
        window_.reset();
        unsetenv("VESK_PREVIEW");
    }
    bool active() const
    {
        if (!QTest::qWaitForWindowActive(window_.get())) return false;
        QCoreApplication::processEvents();
        return true;
    }
    MainWindow& window() { return *window_; }
    AppState& model() { return *model_; }
    FakeServices& fakes() { return fakes_; }
    // The last input a key, or the mouse (on the window's bare frame, where it touches nothing).
    void pressKey() { QTest::keyClick(window_.get(), Qt::Key_Shift); }
    void click() { QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(1, 1)); }
    std::string name() const { return toString(screen_); }

private:
    PreviewScreen screen_;
    FakeServices fakes_;
    ManualClock clock_{*dates::localDateTime(2026, 7, 10, 15)};
    std::unique_ptr<AppState> model_;
    std::unique_ptr<MainWindow> window_;
};

QWidget* focusWidget() { return QApplication::focusWidget(); }

// The Tab stops from the current focus round the chain once, in Tab order.
std::vector<QWidget*> walkTab()
{
    std::vector<QWidget*> stops;
    for (int step = 0; step < 400 && focusWidget(); ++step) {
        QTest::keyClick(focusWidget(), Qt::Key_Tab);
        QWidget* stop = focusWidget();
        if (!stop || std::find(stops.begin(), stops.end(), stop) != stops.end()) break;
        stops.push_back(stop);
    }
    return stops;
}

// An event on the day the calendar shows (today), as the user would tag it.
void addEventOnShownDay(AppState& model)
{
    const Date today = dates::startOfLocalDay(model.now());
    model.calendar().seedEvents({LibraryEvent{1, "Goa trip", today, today, "#BF6A3A"}});
}

// Back up at rest with a target taken off, so the add row offers the libraries left.
void showAddRowWithLibraries(PreviewWindow& app)
{
    app.model().backup().seed({});
    QAbstractButton* remove = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto removes = app.window().findChildren<QAbstractButton*>("removeTarget");
        remove = removes.isEmpty() ? nullptr : removes.back();
        return remove && remove->isVisible();
    }));
    remove->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QWidget* add = app.window().findChild<QWidget*>("addDriveDropdown");
        return add && add->isVisible();
    }));
}

QRect onScreen(const QWidget& w) { return QRect(w.mapToGlobal(QPoint(0, 0)), w.size()); }

// Whether w shows whole inside every scrolling view round it and inside its window.
bool inSight(const QWidget& w)
{
    for (const QWidget* p = w.parentWidget(); p; p = p->parentWidget()) {
        auto* view = qobject_cast<const QAbstractScrollArea*>(p);
        if (!view || !view->viewport()->isAncestorOf(&w)) continue;
        if (!view->viewport()->rect().contains(QRect(w.mapTo(view->viewport(), QPoint(0, 0)), w.size()))) return false;
    }
    return w.window()->rect().contains(QRect(w.mapTo(w.window(), QPoint(0, 0)), w.size()));
}

// Whether b reads before a: wholly above it, or beside it on its line and to its left.
bool readsBefore(const QRect& b, const QRect& a)
{
    if (b.bottom() < a.top()) return true;
    const bool sameLine = b.top() <= a.bottom() && a.top() <= b.bottom();
    return sameLine && b.right() < a.left();
}

} // namespace

// A sheet opened after a key starts on its first field or control with the ring, never on the
// header's ×; opened after a click it starts there with no ring.
TEST(FocusOnOpen, SheetsStartOnTheirFirstFieldOrControl)
{
    struct Case {
        const char* sheet;
        std::function<void(AppState&)> open;
        const char* first;
    };
    const Case cases[] = {
        {"feedback", [](AppState& m) { m.insights().presentFeedback(FeedbackMessage::Kind::idea); }, "feedbackText"},
        {"diagnostics", [](AppState& m) { m.insights().presentDiagnostics(); }, "previewBox"},
    };
    for (const Case& c : cases) {
        for (const bool byKey : {true, false}) {
            SCOPED_TRACE(std::string(c.sheet) + (byKey ? " after a key" : " after a click"));
            PreviewWindow app(PreviewScreen::home);
            ASSERT_TRUE(app.active());
            byKey ? app.pressKey() : app.click();
            c.open(app.model());
            ASSERT_TRUE(QTest::qWaitFor([&] {
                QDialog* sheet = app.window().currentSheet();
                return sheet && focusWidget() && sheet->isAncestorOf(focusWidget());
            }));
            EXPECT_EQ(focusWidget()->objectName(), c.first);
            EXPECT_EQ(focusRing::shown(*focusWidget()), byKey);
        }
    }
}

// The layout-change sheet opens on the choice that moves no file, so a key pressed again by habit
// never re-files every library.
TEST(FocusOnOpen, LayoutChangeSheetStartsOnTheChoiceThatMovesNoFile)
{
    PreviewWindow app(PreviewScreen::layoutChange);
    ASSERT_TRUE(app.active());
    EXPECT_TRUE(QTest::qWaitFor([] { return focusWidget() && focusWidget()->objectName() == "newImportsOnlyButton"; }))
        << (focusWidget() ? describe(*focusWidget()) : "no focus");
}

// The first run's "Set up my first library" pressed from the keyboard opens step 2 on its first
// drive with the ring; clicked, on the same drive without it.
TEST(FocusOnOpen, OnboardingStepStartsOnItsFirstDrive)
{
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Return" : "click");
        PreviewWindow app(PreviewScreen::onboarding1);
        ASSERT_TRUE(app.active());
        auto* start = app.window().findChild<QAbstractButton*>("onboarding.start");
        ASSERT_NE(start, nullptr);
        if (byKey) {
            // The layer hands the keyboard to its first button as it shows: reached with Tab.
            ASSERT_EQ(focusWidget(), start);
            QTest::keyClick(start, Qt::Key_Backtab);
            QTest::keyClick(focusWidget(), Qt::Key_Tab);
            ASSERT_TRUE(focusRing::shown(*start));
            QTest::keyClick(start, Qt::Key_Return);
        } else {
            QTest::mouseClick(start, Qt::LeftButton);
        }
        // The drives are listed once measured, and the step starts on the first.
        EXPECT_TRUE(QTest::qWaitFor([] { return focusWidget() && focusWidget()->objectName() == "driveRow"; }))
            << (focusWidget() ? describe(*focusWidget()) : "no focus");
        ASSERT_NE(focusWidget(), nullptr);
        EXPECT_TRUE(focusWidget()->isVisible());
        EXPECT_EQ(focusRing::shown(*focusWidget()), byKey);
        // Space on the drive selects it; the row shows the choice in place, and a card coming
        // changes no row: the keyboard stays on the same widget, with nothing said again.
        if (byKey) {
            QWidget* row = focusWidget();
            QStringList visits;
            const auto watch = QObject::connect(qApp, &QApplication::focusChanged, &app.window(), [&](QWidget*, QWidget* now) {
                visits << (now ? now->objectName() + " " + now->property("driveID").toString() : QStringLiteral("nothing"));
            });
            QTest::keyClick(row, Qt::Key_Space);
            EXPECT_EQ(focusWidget(), row);
            EXPECT_TRUE(row->property("selected").toBool());
            app.model().cardImport().seedSources({});
            QCoreApplication::processEvents();
            QObject::disconnect(watch);
            EXPECT_EQ(focusWidget(), row);
            EXPECT_TRUE(visits.isEmpty()) << visits.join(", ").toStdString();
        }
    }
}

// Drives plugged and pulled while the first run's step 2 shows: the rows of drives still there
// stay the same widgets, so the keyboard on one of them, or on another control of the step, stays
// put; only a pulled row holding it sends it on, once, to the row now in its place.
TEST(FocusOnOpen, OnboardingDrivesComingAndGoingLeaveTheKeyboardWhereItIs)
{
    using Choice = LibraryRegistry::LibraryDriveChoice;
    const Choice extra{"x9", "X9 Pro", "/media/X9 Pro", 900'000'000'000, 2'000'000'000'000};
    struct Case {
        const char* name;
        const char* from;   // object name of the control the user is on
        int fromRow;        // which drive row, when it is one
        bool plug;          // plug the extra drive in, else pull the drive of the second row
        const char* lands;  // where the keyboard is after: "same" or "driveRow"
        int moves;
    };
    const Case cases[] = {
        {"a drive plugged in under the keyboard's row", "driveRow", 1, true, "same", 0},
        {"a drive pulled while the keyboard is on Continue", "onboarding.continue", 0, false, "same", 0},
        {"a drive pulled while the keyboard is on another row", "driveRow", 0, false, "same", 0},
        {"the drive of the keyboard's row pulled", "driveRow", 1, false, "driveRow", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewWindow app(PreviewScreen::onboarding2);
        ASSERT_TRUE(app.active());
        const std::vector<Choice> before = app.model().registry().libraryDriveChoices();
        ASSERT_EQ(before.size(), 2u);
        const auto rows = [&] {
            QList<QWidget*> shown;
            for (QWidget* w : app.window().findChildren<QWidget*>("driveRow"))
                if (w->isVisible()) shown << w;
            return shown;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }));
        QWidget* from = QLatin1String(c.from) == QLatin1String("driveRow") ? rows()[c.fromRow]
                                                                             : app.window().findChild<QWidget*>(c.from);
        ASSERT_NE(from, nullptr);
        app.pressKey();
        from->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(focusWidget(), from);
        QStringList visits;
        const auto watch = QObject::connect(qApp, &QApplication::focusChanged, &app.window(), [&](QWidget*, QWidget* now) {
            visits << (now ? now->objectName() + " " + now->property("driveID").toString() : QStringLiteral("nothing"));
        });
        std::vector<Choice> after = before;
        if (c.plug) after.push_back(extra);
        else after.erase(after.begin() + 1);
        app.model().registry().seedDriveChoices(after);
        app.model().cardImport().seedSources({}); // the mount table's change, as the model reports it
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == int(after.size()); }));
        QObject::disconnect(watch);
        QWidget* now = focusWidget();
        ASSERT_NE(now, nullptr);
        if (QLatin1String(c.lands) == QLatin1String("same")) EXPECT_EQ(now, from) << describe(*now);
        else EXPECT_TRUE(rows().contains(now)) << describe(*now);
        EXPECT_TRUE(now->isVisible());
        EXPECT_EQ(visits.size(), c.moves) << visits.join(", ").toStdString();
        EXPECT_TRUE(focusRing::shown(*now)) << describe(*now);
    }
}

// A suggestion card chosen from the keyboard hands the keyboard to the screen it opens, not to
// the sidebar.
TEST(FocusOnOpen, ScreenOpenedFromACardTakesTheKeyboard)
{
    PreviewWindow app(PreviewScreen::home);
    ASSERT_TRUE(app.active());
    const auto cards = app.window().findChildren<QAbstractButton*>("suggestionCard");
    ASSERT_FALSE(cards.isEmpty());
    QAbstractButton* card = cards.back(); // "Organize"
    const auto section = app.model().section();
    app.pressKey();
    card->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(card, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.model().section() != section; }));
    // The new screen lays out its controls a turn after it shows; the keyboard lands on the first.
    QWidget* host = app.window().findChild<QWidget*>("detailHost");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return focusWidget() && host->isAncestorOf(focusWidget()) && (focusWidget()->focusPolicy() & Qt::TabFocus);
    }));
    QWidget* focus = focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_FALSE(app.window().findChild<QWidget*>("veskSidebar")->isAncestorOf(focus)) << describe(*focus);
    EXPECT_TRUE(app.window().findChild<QWidget*>("detailHost")->isAncestorOf(focus)) << describe(*focus);
    EXPECT_TRUE(focusRing::shown(*focus)) << describe(*focus);
}

// "Name Your Cameras" marks the keyboard with the kit's ring on every stop Tab reaches, its
// naming field and buttons too, not with the stock widgets' faint frame.
TEST(FocusOnOpen, NameYourCamerasShowsTheKitsRingOnEveryStop)
{
    PreviewWindow app(PreviewScreen::organize);
    ASSERT_TRUE(app.active());
    const Date day = *dates::localDateTime(2019, 3, 14, 10);
    std::vector<ScannedFile> files;
    for (const char* name : {"AAA_0001.JPG", "BBB_0001.JPG"})
        files.push_back(ScannedFile{std::filesystem::path("/nowhere") / name, name, 10, MediaType::photo, day, std::nullopt,
                                    std::nullopt, std::nullopt});
    app.model().reorganize().seed({.folders = {"/nowhere"}, .files = files});
    QAbstractButton* name = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (name = app.window().findChild<QAbstractButton*>("nameCameras")); }));
    app.pressKey();
    name->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusWidget() && focusWidget()->window() != &app.window(); }));
    QWidget* sheet = focusWidget()->window();
    // One row's naming controls open, as "New Camera…" opens them.
    if (auto* field = sheet->findChild<QLineEdit*>("newCameraName")) {
        field->parentWidget()->show();
        field->setText("Pocket");
    }
    std::vector<QWidget*> stops;
    for (int step = 0; step < 40 && focusWidget(); ++step) {
        QTest::keyClick(focusWidget(), Qt::Key_Tab);
        QWidget* stop = focusWidget();
        if (!stop || std::find(stops.begin(), stops.end(), stop) != stops.end()) break;
        stops.push_back(stop);
        EXPECT_EQ(stop->window(), sheet);
        EXPECT_TRUE(focusRing::shown(*stop)) << describe(*stop) << " shows no ring";
    }
    EXPECT_GE(stops.size(), 4u);
}

// Tab goes through a screen or layer as it reads: down the page, and left to right along a line.
TEST(TabOrder, FollowsTheReadingOrder)
{
    InDemoFolder demo; // the calendar's day shows its photos, as in the screenshots
    for (PreviewScreen screen : {PreviewScreen::importReview, PreviewScreen::calendar, PreviewScreen::consent,
                                 PreviewScreen::onboarding2, PreviewScreen::onboarding3, PreviewScreen::settings,
                                 PreviewScreen::feedback, PreviewScreen::diagnostics}) {
        PreviewWindow app(screen);
        SCOPED_TRACE(app.name());
        ASSERT_TRUE(app.active());
        if (screen == PreviewScreen::calendar) {
            addEventOnShownDay(app.model());
            ASSERT_TRUE(QTest::qWaitFor([&] { return app.window().findChild<QWidget*>("deleteEvent") != nullptr; }));
            ASSERT_TRUE(QTest::qWaitFor([&] {
                QWidget* grid = app.window().findChild<QWidget*>("dayMediaGrid");
                return grid && grid->isVisible();
            }));
        }
        if (screen == PreviewScreen::feedback) {
            // Written, so every button of the sheet takes the keyboard.
            QPlainTextEdit* text = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (!text) text = w->findChild<QPlainTextEdit*>("feedbackText");
                return text && text->isVisible();
            }));
            text->setPlainText(QStringLiteral("The grid jumps."));
        }
        QWidget* sidebar = app.window().findChild<QWidget*>("veskSidebar");
        app.pressKey();
        // From the sidebar's first row when the screen is not under a layer.
        if (QWidget* home = sidebar->findChild<QWidget*>("navRow_home"); home && !focusWidget())
            home->setFocus(Qt::TabFocusReason);
        else if (!focusWidget() || focusWidget() == &app.window())
            QTest::keyClick(&app.window(), Qt::Key_Tab);
        std::vector<QWidget*> stops;
        for (QWidget* stop : walkTab())
            if (!sidebar->isAncestorOf(stop)) stops.push_back(stop);
        ASSERT_GE(stops.size(), 2u);
        if (screen == PreviewScreen::onboarding2)
            EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [](QWidget* w) { return w->objectName() == "driveRow"; }))
                << "the drives are listed and reached";
        // The content's stops come in one run; the walk may have started inside it.
        std::size_t first = 0;
        for (std::size_t i = 1; i < stops.size(); ++i)
            if (readsBefore(onScreen(*stops[i]), onScreen(*stops[i - 1]))) first = i;
        std::rotate(stops.begin(), stops.begin() + std::ptrdiff_t(first), stops.end());
        std::string order;
        for (QWidget* stop : stops) {
            const QRect r = onScreen(*stop);
            order += "\n  " + describe(*stop) + " at " + std::to_string(r.x()) + "," + std::to_string(r.y());
        }
        for (std::size_t i = 1; i < stops.size(); ++i)
            EXPECT_FALSE(readsBefore(onScreen(*stops[i]), onScreen(*stops[i - 1])))
                << describe(*stops[i]) << " comes after " << describe(*stops[i - 1]) << " but reads before it;"
                << " the order:" << order;
    }
}

// Every Tab stop of every screen with its content, and of the states the previews do not show
// (Back up with libraries to choose from, a day with an event, the event sheet, Name Your Cameras,
// the viewer), has a name of its own as assistive software reads it: its accessible name alone,
// no tooltip, no placeholder that leaves once typed in, not its colour's code, and no other stop
// of the same state reads the same. The area that holds the keyboard between a screen's
// controls, and the viewer and its picture, are named too.
TEST(TabOrder, EveryStopHasAName)
{
    struct State {
        PreviewScreen screen;
        const char* name;
        std::function<void(PreviewWindow&)> then;
    };
    auto nameOf = [](QWidget& w) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&w);
        return read ? read->text(QAccessible::Name) : QString();
    };
    std::vector<State> states;
    for (std::size_t i = 0; i < previewScreenCount; ++i) states.push_back({PreviewScreen(i), "", {}});
    states.push_back({PreviewScreen::backup, "backup idle", [](PreviewWindow& app) {
                          showAddRowWithLibraries(app);
                          focusFirstStop(*app.window().findChild<QWidget*>("detailHost"));
                      }});
    states.push_back({PreviewScreen::calendar, "calendar day with events", [](PreviewWindow& app) {
                          const Date today = dates::startOfLocalDay(app.model().now());
                          app.model().calendar().seedEvents({LibraryEvent{1, "Goa trip", today, today, "#BF6A3A"},
                                                             LibraryEvent{2, "Wedding", today, today, "#4A7FBF"}});
                          ASSERT_TRUE(QTest::qWaitFor([&] { return app.window().findChild<QWidget*>("deleteEvent"); }));
                      }});
    states.push_back({PreviewScreen::calendar, "event sheet", [](PreviewWindow& app) {
                          auto* tag = app.window().findChild<QAbstractButton*>("tagEvent");
                          ASSERT_TRUE(QTest::qWaitFor([&] { return (tag = app.window().findChild<QAbstractButton*>("tagEvent")); }));
                          tag->click();
                          ASSERT_TRUE(QTest::qWaitFor([&] { return focusWidget() && focusWidget()->window() != &app.window(); }));
                      }});
    states.push_back({PreviewScreen::calendar, "viewer", [](PreviewWindow& app) {
                          QWidget* grid = nullptr;
                          ASSERT_TRUE(QTest::qWaitFor([&] {
                              grid = app.window().findChild<QWidget*>("dayMediaGrid");
                              return grid && grid->isVisible();
                          }));
                          app.pressKey();
                          grid->setFocus(Qt::TabFocusReason);
                          QTest::keyClick(grid, Qt::Key_Return);
                          ASSERT_TRUE(QTest::qWaitFor([&] { return app.window().layer(4) && focusWidget() && app.window().layer(4)->isAncestorOf(focusWidget()); }));
                      }});
    states.push_back({PreviewScreen::importReview, "card of an unknown camera", [](PreviewWindow& app) {
                          auto cards = app.model().cardImport().sources();
                          ASSERT_FALSE(cards.empty());
                          for (auto& card : cards) card.match.reset();
                          app.model().cardImport().seedSources(cards);
                          ASSERT_TRUE(QTest::qWaitFor([&] {
                              QWidget* field = app.window().findChild<QWidget*>("cameraNameField");
                              return field && field->isVisible();
                          }));
                      }});
    states.push_back({PreviewScreen::settings, "two cameras named by the user", [](PreviewWindow& app) {
                          for (const char* name : {"Pocket", "Drone"})
                              app.model().registry().addCameraProfile(CameraProfile{std::string("user.") + name, name});
                          ASSERT_TRUE(QTest::qWaitFor([&] {
                              QWidget* trash = app.window().findChild<QWidget*>("camera.user.Drone.trash");
                              return trash && trash->isVisible();
                          }));
                      }});
    states.push_back({PreviewScreen::organize, "Name Your Cameras", [](PreviewWindow& app) {
                          const Date day = *dates::localDateTime(2019, 3, 14, 10);
                          std::vector<ScannedFile> files;
                          for (const char* name : {"AAA_0001.JPG", "BBB_0001.JPG", "CCC_0001.JPG"})
                              files.push_back(ScannedFile{std::filesystem::path("/nowhere") / name, name, 10, MediaType::photo, day,
                                                          std::nullopt, std::nullopt, std::nullopt});
                          app.model().reorganize().seed({.folders = {"/nowhere"}, .files = files});
                          QAbstractButton* name = nullptr;
                          ASSERT_TRUE(QTest::qWaitFor([&] { return (name = app.window().findChild<QAbstractButton*>("nameCameras")); }));
                          name->click();
                          ASSERT_TRUE(QTest::qWaitFor([&] { return focusWidget() && focusWidget()->window() != &app.window(); }));
                      }});
    InDemoFolder demo;
    for (const State& state : states) {
        PreviewWindow app{state.screen};
        SCOPED_TRACE(app.name() + " " + state.name);
        ASSERT_TRUE(app.active());
        if (state.then) state.then(app);
        if (HasFatalFailure()) return;
        EXPECT_FALSE(nameOf(*app.window().findChild<QWidget*>("detailHost")).isEmpty()) << "the screen's area has no name";
        if (QWidget* viewer = app.window().layer(4)) {
            EXPECT_FALSE(nameOf(*viewer).isEmpty()) << "the viewer has no name";
            for (QWidget* w : viewer->findChildren<QWidget*>()) {
                if (QString(w->metaObject()->className()).endsWith("Stage")) {
                    EXPECT_FALSE(nameOf(*w).isEmpty()) << describe(*w) << ", the picture shown, has no name";
                }
            }
        }
        if (!focusWidget()) QTest::keyClick(&app.window(), Qt::Key_Tab);
        std::map<QString, std::string> seen;
        for (QWidget* stop : walkTab()) {
            const QString name = nameOf(*stop);
            EXPECT_FALSE(name.trimmed().isEmpty()) << describe(*stop) << " has no name";
            EXPECT_FALSE(name.contains(QStringLiteral("  "))) << describe(*stop) << " is read as \"" << name.toStdString() << "\"";
            EXPECT_FALSE(name.contains(QRegularExpression(QStringLiteral("^#[0-9A-Fa-f]{6}$"))))
                << describe(*stop) << " is named by its colour's code";
            // Read as words: no sign or arrow drawn for the eye.
            EXPECT_TRUE(name.isEmpty() || name.front().isLetterOrNumber() || name.front() == QChar(0x201C))
                << describe(*stop) << " is read as \"" << name.toStdString() << "\"";
            EXPECT_FALSE(name.contains(QRegularExpression(QStringLiteral("[\\x{2190}-\\x{21FF}\\x{FF0B}]"))))
                << describe(*stop) << " is read as \"" << name.toStdString() << "\"";
            // A control that shows a choice says what it chooses, not only the choice.
            if (stop->objectName() == "libraryMenu")
                EXPECT_TRUE(name.startsWith("Library")) << "the library menu is read as \"" << name.toStdString() << "\"";
            if (stop->objectName() == "nameCameras")
                EXPECT_TRUE(name.contains("camera")) << "Organize's naming button is read as \"" << name.toStdString() << "\"";
            if (name.trimmed().isEmpty()) continue;
            const auto [at, added] = seen.emplace(name, describe(*stop));
            EXPECT_TRUE(added) << describe(*stop) << " and " << at->second << " are both read as \"" << name.toStdString() << "\"";
        }
    }
}

namespace {

// Every place the keyboard went while the log lives, each judged as it was when it went there: on
// the main window it must be on the screen's area, seen, named for assistive software, and a Tab
// stop or the area itself holding it between controls. Nothing (a control deleted, the window
// inactive) and other windows (a panel, a sheet) are listed but pass.
class FocusLog {
public:
    explicit FocusLog(MainWindow& window) : window_(window), start_(QApplication::focusWidget())
    {
        connection_ = QObject::connect(qApp, &QApplication::focusChanged, qApp, [this](QWidget*, QWidget* now) { record(now); });
    }
    ~FocusLog() { QObject::disconnect(connection_); }
    FocusLog(const FocusLog&) = delete;
    FocusLog& operator=(const FocusLog&) = delete;

    bool clean() const { return faults_ == 0; }
    std::string route() const
    {
        std::string out;
        for (const std::string& visit : visits_) out += "\n  " + visit;
        return out;
    }

private:
    void record(QWidget* now)
    {
        if (!now) {
            visits_.push_back("nothing");
            return;
        }
        std::string visit = describe(*now);
        if (now->window() != &window_) {
            visits_.push_back(visit + " (another window)");
            return;
        }
        QWidget* host = window_.findChild<QWidget*>(QStringLiteral("detailHost"));
        QString name;
        if (QAccessibleInterface* read = QAccessible::queryAccessibleInterface(now)) name = read->text(QAccessible::Name);
        std::string wrong;
        if (now != host && !host->isAncestorOf(now)) wrong += " off the screen";
        if (!now->isVisible()) wrong += " unseen";
        if (name.trimmed().isEmpty()) wrong += " unnamed";
        if (now != host && !((now->focusPolicy() & Qt::TabFocus) && now->isEnabled())) wrong += " no stop";
        // The control the user put the keyboard on (or the same one made again) may have it back;
        // no other that acts.
        const bool own = startName_.isEmpty() ? now == start_ : now->objectName() == startName_;
        if (ScreenFocus::isConsequential(*now) && !own) wrong += " acts at a press";
        if (!wrong.empty()) ++faults_;
        visits_.push_back(visit + " \"" + name.toStdString() + "\"" + (wrong.empty() ? "" : " <-" + wrong));
    }

    MainWindow& window_;
    QPointer<QWidget> start_;
    QString startName_ = start_ ? start_->objectName() : QString();
    QMetaObject::Connection connection_;
    std::vector<std::string> visits_;
    int faults_ = 0;
};

// The window loses the keyboard to another one and gets it back, as a desktop gives it back a
// moment after a panel over it closes.
void deactivateAndBack(QWidget& window)
{
    QWidget other;
    other.resize(40, 40);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QCoreApplication::processEvents();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace

// A control the keyboard reaches is scrolled into sight: on a day with more events than their list
// shows, Tab from "Tag event" goes down the delete buttons, each in view while it holds the keyboard.
TEST(ScreenFocus, ControlReachedByTabIsScrolledIntoSight)
{
    InDemoFolder demo;
    PreviewWindow app(PreviewScreen::calendar);
    ASSERT_TRUE(app.active());
    const Date today = dates::startOfLocalDay(app.model().now());
    std::vector<LibraryEvent> events;
    for (int i = 1; i <= 12; ++i) events.push_back(LibraryEvent{i, "Event " + std::to_string(i), today, today, "#BF6A3A"});
    app.model().calendar().seedEvents(events);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window().findChildren<QWidget*>("deleteEvent").size() == 12; }));
    auto* list = app.window().findChild<QScrollArea*>("eventList");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->widget()->height() > list->viewport()->height(); }));
    // The list scrolled to its end, as a wheel leaves it.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    auto* tag = app.window().findChild<QWidget*>("tagEvent");
    app.pressKey();
    tag->setFocus(Qt::TabFocusReason);
    int deletes = 0;
    for (int step = 0; step < 40 && deletes < 12; ++step) {
        QTest::keyClick(focusWidget(), Qt::Key_Tab);
        QWidget* at = focusWidget();
        ASSERT_NE(at, nullptr);
        if (at->objectName() != "deleteEvent") continue;
        ++deletes;
        const QRect shown(at->mapTo(list->viewport(), QPoint(0, 0)), at->size());
        EXPECT_TRUE(list->viewport()->rect().contains(shown))
            << "delete button " << deletes << " at " << shown.y() << " of " << list->viewport()->height();
    }
    EXPECT_EQ(deletes, 12);
}

// The first run's setup ends with the keyboard on the screen under it, with the ring: when the
// window comes back from the folder panel while the setup is still going, and when it comes back
// only after the setup has gone.
TEST(ScreenFocus, FirstRunSetupEndsWithTheKeyboardOnTheScreen)
{
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "window back after the setup went" : "window back from the panel");
        FakeServices fakes;
        auto model = fakes.makeModel();
        MainWindow window(*model, ColorScheme::light, nullptr);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.resize(1200, 800);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget* setup = window.layer(2);
        ASSERT_NE(setup, nullptr) << "no first-run setup";
        setup->findChild<QAbstractButton*>("onboarding.start")->click();
        auto* next = setup->findChild<QAbstractButton*>("onboarding.continue");
        ASSERT_TRUE(QTest::qWaitFor([&] { return next->isVisible() && next->isEnabled(); }));
        next->click();
        auto* finish = setup->findChild<QAbstractButton*>("onboarding.finish");
        ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible() && finish->isEnabled(); }));

        const auto folder = makeFolder(late ? "first-run-late" : "first-run") / "Photos";
        std::filesystem::create_directories(folder);
        fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
        QWidget other; // what is active once the panel closes, when the window comes back late
        other.resize(40, 40);
        fakes.folderChooser->whileOpen = [&] {
            QDialog panel(&window);
            panel.setWindowModality(Qt::WindowModal);
            QTimer::singleShot(0, &panel, [&] {
                panel.activateWindow();
                QTimer::singleShot(0, &panel, &QDialog::accept);
            });
            panel.exec();
            if (late) {
                other.show();
                other.activateWindow();
                (void)QTest::qWaitForWindowActive(&other);
            }
        };
        QTest::keyClick(&window, Qt::Key_Shift);
        finish->setFocus(Qt::TabFocusReason);
        FocusLog log(window);
        QTest::keyClick(finish, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.layer(2) == nullptr; })) << "the setup stays";
        ASSERT_EQ(model->registry().config().destinations.size(), 1u);
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
        if (late) other.hide();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget* host = window.findChild<QWidget*>("detailHost");
        const auto onScreen = [&] {
            QWidget* f = focusWidget();
            return f && f != host && host->isAncestorOf(f) && f->isVisible() && (f->focusPolicy() & Qt::TabFocus) &&
                !ScreenFocus::isConsequential(*f);
        };
        EXPECT_TRUE(QTest::qWaitFor(onScreen)) << "the keyboard is on "
                                               << (focusWidget() ? describe(*focusWidget()) : "nothing") << "; it went:" << log.route();
        if (focusWidget()) EXPECT_TRUE(focusRing::shown(*focusWidget())) << describe(*focusWidget());
        EXPECT_TRUE(log.clean()) << "the keyboard went:" << log.route();
        // The next launch is a first one again.
        model->registry().waitForSidecarWrites();
        model->registry().removeDestination(model->registry().config().destinations.front());
    }
}

// The end of a backup moves the keyboard once, from the running view's button that went to a
// control of the finished view that changes nothing, never by way of another.
TEST(ScreenFocus, EndOfABackupMovesTheKeyboardOnce)
{
    PreviewWindow app(PreviewScreen::backup);
    ASSERT_TRUE(app.active());
    QWidget* pause = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* b : app.window().findChildren<QAbstractButton*>())
            if (b->text() == "Pause" && b->isVisible()) pause = b;
        return pause != nullptr;
    }));
    app.pressKey();
    pause->setFocus(Qt::TabFocusReason);
    FocusLog log(app.window());
    QStringList visits;
    const auto watch = QObject::connect(qApp, &QApplication::focusChanged, &app.window(), [&](QWidget*, QWidget* now) {
        visits << (now ? now->objectName() : QStringLiteral("nothing"));
    });
    // As a run ends: its progress full, then no longer running, then its outcome, each in a turn
    // of its own and each shown before the next comes.
    auto* tab = app.window().findChild<MirrorTab*>();
    ASSERT_NE(tab, nullptr);
    const auto shows = [&](const QString& text) { return tab->texts().contains(text); };
    app.model().backup().seed({.running = true, .fraction = 1.0, .status = "Finishing"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("100%")); })) << tab->texts().join(" | ").toStdString();
    app.model().backup().seed({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->buttonTexts().contains(QStringLiteral("Pause")); }));
    BackupJob::Outcome outcome;
    outcome.copied = 12;
    app.model().backup().seedOutcome(outcome, "Backed up 12 files");
    QWidget* host = app.window().findChild<QWidget*>("detailHost");
    const auto landed = [&] {
        QWidget* f = focusWidget();
        return f && f != host && host->isAncestorOf(f) && f->isVisible() && !ScreenFocus::isConsequential(*f);
    };
    // The outcome line stands once the screen has taken the run's last change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->findChild<QWidget*>("outcome") != nullptr; }))
        << tab->texts().join(" | ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor(landed)) << log.route();
    QObject::disconnect(watch);
    EXPECT_EQ(visits.size(), 1) << visits.join(", ").toStdString();
    EXPECT_TRUE(log.clean()) << log.route();
}

// An event deleted from the keyboard in a scrolled list leaves the list where it was, and the
// keyboard on the list's next row, or on the row before when the last event went: never on another
// delete button, where one more Space deletes an event the user never aimed at.
TEST(ScreenFocus, EventDeletedFromTheKeyboardKeepsTheListsPlace)
{
    InDemoFolder demo;
    PreviewWindow app(PreviewScreen::calendar);
    ASSERT_TRUE(app.active());
    const Date today = dates::startOfLocalDay(app.model().now());
    std::vector<LibraryEvent> events;
    for (int i = 1; i <= 14; ++i) events.push_back(LibraryEvent{i, "Event " + std::to_string(i), today, today, "#BF6A3A"});
    app.model().calendar().seedEvents(events);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window().findChildren<QWidget*>("deleteEvent").size() == 14; }));
    auto* list = app.window().findChild<QScrollArea*>("eventList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->widget()->height() > list->viewport()->height(); }));
    auto nameOf = [](const QWidget* w) {
        QAccessibleInterface* read = w ? QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w)) : nullptr;
        return read ? read->text(QAccessible::Name).toStdString() : std::string();
    };
    auto deleteOf = [](int event) { return "Delete event \u201CEvent " + std::to_string(event) + "\u201D"; };
    auto rowOf = [&](const QWidget* w) {
        const std::string name = nameOf(w);
        return w && w->objectName() == "eventRow" ? name.substr(0, name.find(',')) : std::string();
    };
    auto tabTo = [&](int event) {
        for (int step = 0; step < 40 && nameOf(focusWidget()) != deleteOf(event); ++step) QTest::keyClick(focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(nameOf(focusWidget()), deleteOf(event));
    };
    app.pressKey();
    app.window().findChild<QWidget*>("tagEvent")->setFocus(Qt::TabFocusReason);
    tabTo(8);
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    FocusLog log(app.window());
    QTest::keyClick(focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window().findChildren<QWidget*>("deleteEvent").size() == 13; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(rowOf(focusWidget()), "Event 9") << log.route();
    if (focusWidget()) EXPECT_TRUE(focusRing::shown(*focusWidget()));

    tabTo(14);
    QTest::keyClick(focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window().findChildren<QWidget*>("deleteEvent").size() == 12; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rowOf(focusWidget()), "Event 13") << log.route();
    QWidget* at = focusWidget();
    ASSERT_NE(at, nullptr);
    EXPECT_TRUE(focusRing::shown(*at));
    EXPECT_TRUE(list->viewport()->rect().contains(QRect(at->mapTo(list->viewport(), QPoint(0, 0)), at->size())));
}

// Escape in the viewer gives the keyboard back to the day's grid on the tile of the photo it
// showed last, not the one it was opened on.
TEST(ScreenFocus, ViewerClosedByEscapeGivesTheKeyboardBackToItsTile)
{
    InDemoFolder demo;
    PreviewWindow app(PreviewScreen::calendar);
    ASSERT_TRUE(app.active());
    DayMediaGrid* grid = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        grid = app.window().findChild<DayMediaGrid*>("dayMediaGrid");
        return grid && grid->isVisible() && grid->items().size() >= 4;
    }));
    app.pressKey();
    grid->setFocus(Qt::TabFocusReason);
    QTest::keyClick(grid, Qt::Key_Right);
    ASSERT_EQ(grid->currentTile(), 1);
    const auto lastShown = grid->items()[3].id();
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window().layer(4) != nullptr; }));
    FocusLog log(app.window());
    const ViewerSession& viewer = app.model().viewer();
    const int opened = viewer.index();
    for (int step = 1; step <= 2; ++step) {
        QTest::keyClick(focusWidget(), Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.index() == opened + step; })) << viewer.index();
    }
    ASSERT_EQ(viewer.current()->id(), lastShown);
    QTest::keyClick(focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window().layer(4) == nullptr; }));
    grid = app.window().findChild<DayMediaGrid*>("dayMediaGrid");
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusWidget() == grid; })) << log.route();
    ASSERT_TRUE(grid->currentTile().has_value());
    EXPECT_EQ(grid->items()[std::size_t(*grid->currentTile())].id(), lastShown);
    EXPECT_TRUE(focusRing::shown(*grid));
}

// When the control holding the keyboard goes away (hidden, disabled, deleted, made again), the
// keyboard stays on its screen, on the control nearest to where it was that removes, ejects,
// deletes and changes nothing; on the way it is held by the screen's area and never passes the
// sidebar, a page, a control nobody sees or can name, or one that acts at a press. A panel over
// the window (folders chosen) leaves the window inactive while the screen rebuilds.
TEST(ScreenFocus, KeyboardStaysOnTheScreenWhenItsControlGoesAway)
{
    InDemoFolder demo; // the review shows the card's files
    const auto folders = makeFolder("keepfocus");
    writeMedia(folders / "Trip/IMG_0001.JPG", "photo");
    writeMedia(folders / "More/IMG_0002.JPG", "photo");
    struct Case {
        const char* name;
        PreviewScreen screen;
        std::function<void(PreviewWindow&)> prepare; // leaves the keyboard on the control to use
        std::vector<Qt::Key> keys;
        std::function<bool(const QWidget&)> lands; // where the keyboard should end
        std::function<void(PreviewWindow&)> then = {}; // after the keys
        std::vector<Qt::Key> more = {}; // pressed where the keyboard landed; it stays on the screen
        bool keeps = false; // the keyboard stays on the control the user put it on, whatever it does
    };
    auto isChip = [](const QWidget& w) {
        return w.objectName().startsWith("chip.") && !w.objectName().endsWith(".remove");
    };
    auto named = [](const char* objectName) {
        return [objectName](const QWidget& w) { return w.objectName() == QLatin1String(objectName); };
    };
    auto anywhere = [](const QWidget& w) { return w.objectName() != "detailHost"; };
    // The screen left has no control that acts on nothing ("Add destination" opens a panel that
    // adds the folder it shows): its area holds the keyboard.
    auto theArea = [](const QWidget& w) { return w.objectName() == "detailHost"; };
    auto start = [](PreviewWindow& app, const char* objectName) {
        QWidget* control = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            control = nullptr;
            for (QWidget* w : app.window().findChild<QWidget*>("detailHost")->findChildren<QWidget*>(objectName))
                if (w->isVisible() && w->isEnabled()) control = w;
            return control != nullptr;
        })) << objectName;
        app.pressKey();
        control->setFocus(Qt::TabFocusReason);
    };
    // The folder panel is a window of its own over the main one while it is up.
    auto panelChooses = [&](PreviewWindow& app, const char* folder) {
        app.fakes().folderChooser->answers.push_back({QString::fromStdString((folders / folder).string())});
        app.fakes().folderChooser->whileOpen = [&app] {
            QDialog panel(&app.window());
            panel.setWindowModality(Qt::WindowModal);
            QTimer::singleShot(0, &panel, [&panel] {
                panel.activateWindow();
                QTimer::singleShot(0, &panel, &QDialog::accept);
            });
            panel.exec();
        };
    };
    const Case cases[] = {
        {"Back up: a library from the add row", PreviewScreen::backup,
         [&](PreviewWindow& app) {
             showAddRowWithLibraries(app);
             start(app, "addDriveDropdown");
         },
         {Qt::Key_Return, Qt::Key_Down, Qt::Key_Return}, anywhere},
        {"Organize: a library from the picker", PreviewScreen::organize,
         [&](PreviewWindow& app) { start(app, "libraryPicker"); },
         {Qt::Key_Return, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, named("libraryPicker")},
        {"Organize: folders chosen in a panel", PreviewScreen::home,
         [&](PreviewWindow& app) {
             panelChooses(app, "Trip");
             app.model().setSection(AppSection::organize);
             start(app, "chooseFolders");
         },
         {Qt::Key_Space}, [](const QWidget& w) { return w.objectName() != "chooseFolders"; }},
        {"Organize: more folders added in a panel", PreviewScreen::home,
         [&](PreviewWindow& app) {
             app.model().setSection(AppSection::organize);
             app.model().reorganize().addFolders({folders / "Trip"});
             panelChooses(app, "More");
             start(app, "addFolders");
         },
         {Qt::Key_Space}, anywhere},
        {"Import: Import more", PreviewScreen::safe, [&](PreviewWindow& app) { start(app, "importMore"); },
         {Qt::Key_Return}, anywhere},
        {"Import: Eject, and the card goes", PreviewScreen::importReview, [&](PreviewWindow& app) { start(app, "ejectButton"); },
         {Qt::Key_Space}, theArea,
         [](PreviewWindow& app) {
             static_cast<FakeEjector&>(*app.fakes().services->ejector).finish();
             app.model().cardImport().seedSources({});
         }},
        {"Import: the card pulled while a tile holds the keyboard", PreviewScreen::importReview,
         [&](PreviewWindow& app) { start(app, "fileGrid"); }, {}, theArea,
         [](PreviewWindow& app) {
             // The card's files go with it; the review has none to show.
             app.model().cardImport().seedSources({});
             app.model().cardImport().replaceFiles({});
         }},
        {"Import: another card swapped into the reader while a tile holds the keyboard", PreviewScreen::importReview,
         [&](PreviewWindow& app) { start(app, "fileGrid"); }, {}, anywhere,
         [](PreviewWindow& app) {
             // The same path, another volume: the first card's review goes.
             auto cards = app.model().cardImport().sources();
             ASSERT_FALSE(cards.empty());
             for (auto& card : cards) {
                 card.identity = "swapped";
                 card.volume.name = "OTHER";
             }
             app.model().cardImport().seedSources(cards);
             app.model().cardImport().seedPhase(CardImport::Phase::idle());
             app.model().cardImport().replaceFiles({});
         }},
        {"Import: Re-scan", PreviewScreen::importReview, [&](PreviewWindow& app) { start(app, "rescanButton"); },
         {Qt::Key_Space}, anywhere},
        {"Import: Re-scan of a card emptied meanwhile", PreviewScreen::importReview,
         [&](PreviewWindow& app) { start(app, "rescanButton"); }, {Qt::Key_Space}, anywhere,
         [](PreviewWindow& app) {
             app.model().cardImport().seedPhase(CardImport::Phase::scanning());
             QCoreApplication::processEvents();
             app.model().cardImport().replaceFiles({});
             app.model().cardImport().seedPhase(CardImport::Phase::readyToImport());
         },
         {Qt::Key_End, Qt::Key_Up}},
        {"Calendar: an event deleted while its delete button holds the keyboard", PreviewScreen::calendar,
         [&](PreviewWindow& app) {
             const Date today = dates::startOfLocalDay(app.model().now());
             app.model().calendar().seedEvents({LibraryEvent{1, "Goa trip", today, today, "#BF6A3A"},
                                                LibraryEvent{2, "Wedding", today, today, "#4A7FBF"},
                                                LibraryEvent{3, "Party", today, today, "#4ABF7F"}});
             QList<QWidget*> deletes;
             ASSERT_TRUE(QTest::qWaitFor([&] { return (deletes = app.window().findChildren<QWidget*>("deleteEvent")).size() == 3; }));
             app.pressKey();
             deletes[1]->setFocus(Qt::TabFocusReason); // "Wedding"
         },
         {}, anywhere,
         [](PreviewWindow& app) {
             // Gone by another way than its button (a reload without it): the next row's delete
             // button comes to its place, and is no aim of the user's.
             const Date today = dates::startOfLocalDay(app.model().now());
             app.model().calendar().seedEvents({LibraryEvent{1, "Goa trip", today, today, "#BF6A3A"},
                                                LibraryEvent{3, "Party", today, today, "#4ABF7F"}});
         }},
        {"Import: a tile unticked, then the card pulled", PreviewScreen::importReview,
         [&](PreviewWindow& app) {
             start(app, "fileGrid");
             QTest::keyClick(focusWidget(), Qt::Key_Space);
         },
         {}, theArea,
         [](PreviewWindow& app) {
             app.model().cardImport().seedSources({});
             app.model().cardImport().replaceFiles({});
         }},
        {"Import: a library removed from the footer with the keyboard", PreviewScreen::importReview,
         [&](PreviewWindow& app) { start(app, "removeLibrary"); }, {Qt::Key_Space},
         [](const QWidget& w) { return w.objectName() != "importButton"; }},
        {"Organize: a drive comes and goes while the keyboard is on a choice", PreviewScreen::organize,
         [&](PreviewWindow& app) { start(app, "deleteOriginals"); }, {}, named("deleteOriginals"),
         [](PreviewWindow& app) {
             for (int change = 0; change < 2; ++change) {
                 app.model().registry().volumesChanged();
                 QCoreApplication::processEvents();
             }
         },
         {}, true},
        {"Settings: Revert", PreviewScreen::settings,
         [&](PreviewWindow& app) {
             // The first level moved a place along: the draft differs from the saved layout.
             QWidget* chip = nullptr;
             for (QWidget* w : app.window().findChildren<QWidget*>())
                 if (!chip && isChip(*w) && w->isVisible()) chip = w;
             ASSERT_NE(chip, nullptr);
             app.pressKey();
             chip->setFocus(Qt::TabFocusReason);
             QTest::keyClick(chip, Qt::Key_Right, Qt::ControlModifier);
             start(app, "settings.revert");
         },
         {Qt::Key_Space}, isChip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewWindow app(c.screen);
        ASSERT_TRUE(app.active());
        c.prepare(app);
        if (HasFatalFailure()) return;
        FocusLog log(app.window());
        for (const Qt::Key key : c.keys) {
            QWidget* to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : focusWidget();
            ASSERT_NE(to, nullptr);
            QTest::keyClick(to, key);
        }
        // A scan the keys started ends first (the preview's is at once, a card's takes its time).
        const auto scanEnded = [&] { return app.model().cardImport().phase().kind != CardImport::Phase::Kind::scanning; };
        ASSERT_TRUE(QTest::qWaitFor(scanEnded));
        if (c.then) c.then(app);
        ASSERT_TRUE(QTest::qWaitFor(scanEnded));
        // The screen rebuilds while the window may be inactive; the desktop gives the keyboard
        // back a moment later.
        deactivateAndBack(app.window());
        QWidget* host = app.window().findChild<QWidget*>("detailHost");
        const auto landed = [&] {
            QWidget* f = focusWidget();
            if (f == host) return c.lands(*f);
            return f && host->isAncestorOf(f) && f->isVisible() && (f->focusPolicy() & Qt::TabFocus) &&
                (c.keeps || !ScreenFocus::isConsequential(*f)) && c.lands(*f);
        };
        EXPECT_TRUE(QTest::qWaitFor(landed)) << "the keyboard is on " << (focusWidget() ? describe(*focusWidget()) : "nothing")
                                             << "; it went:" << log.route();
        if (focusWidget() && focusWidget() != host) EXPECT_TRUE(focusRing::shown(*focusWidget())) << describe(*focusWidget());
        for (const Qt::Key key : c.more) {
            QTest::keyClick(focusWidget(), key);
            EXPECT_TRUE(QTest::qWaitFor(landed)) << "after a key the keyboard is on "
                                                 << (focusWidget() ? describe(*focusWidget()) : "nothing") << "; it went:" << log.route();
        }
        EXPECT_TRUE(log.clean()) << "the keyboard went:" << log.route();
        if (c.keeps || !focusWidget()) continue;
        // Each arrow from the landing, pressed over and over, goes among the screen's controls that
        // act on nothing, and a Space where it ends removes no library and changes no setting.
        const AppConfig config = app.model().registry().config();
        for (const Qt::Key arrow : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up}) {
            for (int press = 0; press < 8; ++press) {
                QTest::keyClick(focusWidget(), arrow);
                QWidget* f = focusWidget();
                ASSERT_NE(f, nullptr);
                EXPECT_TRUE((f == host || host->isAncestorOf(f)) && !ScreenFocus::isConsequential(*f))
                    << "an arrow put the keyboard on " << describe(*f);
            }
        }
        QTest::keyClick(focusWidget(), Qt::Key_Space);
        app.model().registry().waitForSidecarWrites();
        EXPECT_EQ(app.model().registry().config(), config) << "Space on " << describe(*focusWidget()) << " changed the setup";
    }
}

// From where the keyboard stands on each sheet, layer, card and onboarding step that has a control
// acting at a press, every arrow pressed over and over stays among the stops of that sheet, layer
// or screen that act on nothing, and never enters a text field; Space then Return where it ends
// changes no setting, library or consent, starts no re-filing and opens no folder panel.
TEST(ScreenFocus, ArrowsMoveAmongNeutralStopsOnEverySheetLayerAndStep)
{
    InDemoFolder demo;
    struct Case {
        const char* name;
        PreviewScreen screen;
        const char* from = nullptr; // the control the walk starts on; else where the keyboard landed
        std::function<void(AppState&)> change = {}; // moves the keyboard first, as the screen changes
    };
    const auto pullTheCard = [](AppState& m) {
        m.cardImport().seedSources({});
        m.cardImport().replaceFiles({});
    };
    const Case cases[] = {
        {"the layout-change sheet", PreviewScreen::layoutChange},
        {"the consent card", PreviewScreen::consent},
        {"onboarding step 2", PreviewScreen::onboarding2},
        {"onboarding step 2 from Back", PreviewScreen::onboarding2, "onboarding.continue.back"},
        {"onboarding step 3", PreviewScreen::onboarding3},
        {"onboarding step 3 from Back", PreviewScreen::onboarding3, "onboarding.finish.back"},
        {"Import, the card pulled from the review", PreviewScreen::importReview, "fileGrid", pullTheCard},
        {"Import, from the remove button before Add destination", PreviewScreen::importReview, "removeLibrary"},
        {"Libraries from Run setup", PreviewScreen::libraries, "libraries.runSetup"},
        {"Libraries from Add Library", PreviewScreen::libraries, "libraries.add"},
    };
    const auto isText = [](const QWidget& w) {
        return qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QPlainTextEdit*>(&w);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewWindow app(c.screen);
        ASSERT_TRUE(app.active());
        QWidget* host = app.window().findChild<QWidget*>("detailHost");
        const auto onAStop = [&] {
            QWidget* f = focusWidget();
            return f && f != host && f->isVisible() && (f->focusPolicy() & Qt::TabFocus);
        };
        ASSERT_TRUE(QTest::qWaitFor(onAStop));
        if (c.screen == PreviewScreen::layoutChange)
            ASSERT_TRUE(QTest::qWaitFor([&] { return app.window().currentSheet() && app.window().currentSheet()->isAncestorOf(focusWidget()); }));
        if (c.from) {
            QWidget* from = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                for (QWidget* w : app.window().findChildren<QWidget*>(c.from))
                    if (!from && w->isVisible() && w->isEnabled()) from = w;
                return from != nullptr;
            })) << c.from;
            app.pressKey();
            from->setFocus(Qt::TabFocusReason);
        }
        if (c.change) {
            c.change(app.model());
            // Every control the screen has left acts at a press: its area holds the keyboard.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return focusWidget() && (focusWidget() == host || host->isAncestorOf(focusWidget())) && !ScreenFocus::isConsequential(*focusWidget());
            }));
        }
        // The sheet, the layer or the screen the walk starts in, which the arrows never leave.
        QWidget* scope = focusWidget()->window();
        for (QWidget* w = focusWidget(); w && !w->isWindow(); w = w->parentWidget())
            if (w == host || w->property("veskLayer").isValid()) {
                scope = w;
                break;
            }
        QWidget* const from = focusWidget(); // the user's own stop, which an arrow may leave it on
        const std::string start = describe(*from);
        const AppConfig config = app.model().registry().config();
        const bool consent = app.model().insights().telemetryEnabled();
        const bool decided = app.model().insights().consentDecided();
        for (const Qt::Key arrow : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left, Qt::Key_Down, Qt::Key_Up}) {
            for (int press = 0; press < 8; ++press) {
                QTest::keyClick(focusWidget(), arrow);
                QWidget* f = focusWidget();
                ASSERT_NE(f, nullptr);
                EXPECT_TRUE((f == scope || scope->isAncestorOf(f)) && (f == from || !ScreenFocus::isConsequential(*f)) && !isText(*f))
                    << "from " << start << " an arrow put the keyboard on " << describe(*f);
            }
        }
        const std::string end = describe(*focusWidget());
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            QWidget* to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : focusWidget();
            QTest::keyClick(to ? to : &app.window(), key);
            QCoreApplication::processEvents();
        }
        app.model().registry().waitForSidecarWrites();
        const std::string where = "from " + start + ", Space then Return on " + end;
        EXPECT_EQ(app.model().registry().config(), config) << where << " changed the setup";
        EXPECT_EQ(app.model().insights().telemetryEnabled(), consent) << where;
        EXPECT_EQ(app.model().insights().consentDecided(), decided) << where;
        EXPECT_FALSE(app.model().layoutChange().running() || app.model().layoutChange().message()) << where << " re-filed the libraries";
        EXPECT_TRUE(app.fakes().folderChooser->requests.empty()) << where << " opened the folder panel";
        if (auto* year = app.window().findChild<QAbstractButton*>("onboarding.yearRange")) EXPECT_FALSE(year->isChecked()) << where;
    }
}
} // namespace VESK_UNITY_ID

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

// A re-filing that ends gives the keyboard to the layer's Done, whether the window is active then
// or comes back to it later; Tab keeps it there, Return closes the layer, and the keyboard is then
// on a control of Settings that acts on nothing. The layer carries the title it shows.
TEST(ScreenFocus, LayerThatEndsItsWorkGivesTheKeyboardToDone)
{
    for (const bool inactive : {true, false}) {
        SCOPED_TRACE(inactive ? "window inactive at the run's end" : "window active at the run's end");
        PreviewWindow app(PreviewScreen::settings);
        ASSERT_TRUE(app.active());
        app.pressKey();
        app.model().layoutChange().seed({.running = true, .fraction = 0.5, .status = "Library 1/2"});
        auto* overlay = qobject_cast<QWidget*>(app.window().layer(3));
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->accessibleName(), "Re-organizing your library");
        QWidget other; // a sheet or a panel over the window as the run ends
        other.resize(40, 40);
        if (inactive) {
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        }
        app.model().layoutChange().seed({.message = "Re-organized 3 files (3 bytes) to the new layout"});
        QCoreApplication::processEvents();
        if (inactive) {
            other.hide();
            app.window().activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&app.window()));
        }
        auto* done = app.window().findChild<QWidget*>("doneButton");
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(overlay->accessibleName(), "Library re-organized");
        EXPECT_TRUE(QTest::qWaitFor([&] { return focusWidget() == done; }))
            << (focusWidget() ? describe(*focusWidget()) : "nothing");
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            QTest::keyClick(focusWidget() ? focusWidget() : &app.window(), key);
            EXPECT_EQ(focusWidget(), done) << "after " << QKeySequence(key).toString().toStdString();
        }
        QTest::keyClick(focusWidget() ? focusWidget() : &app.window(), Qt::Key_Return);
        EXPECT_EQ(app.model().layoutChange().message(), std::nullopt) << "Return did not press Done";
        QWidget* host = app.window().findChild<QWidget*>("detailHost");
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QWidget* f = focusWidget();
            return f && f != host && host->isAncestorOf(f) && f->isVisible() && (f->focusPolicy() & Qt::TabFocus) &&
                !ScreenFocus::isConsequential(*f);
        })) << "the keyboard is on " << (focusWidget() ? describe(*focusWidget()) : "nothing");
        EXPECT_TRUE(QTest::qWaitFor([&] { return app.window().layer(3) == nullptr; }));
    }
}

// Where the keyboard lands hangs on the screen's order and on what the user pressed, never on the
// window's width: Re-scan keeps it through its own scan (never passing "Cancel Scan"), a card
// swapped in the reader leaves it on Re-scan, a card pulled on the screen's area, as every control
// left acts at a press ("Add destination" opens a panel that adds the folder it shows).
TEST(ScreenFocus, LandingFollowsTheScreensOrderAtAnyWidth)
{
    InDemoFolder demo;
    struct Case {
        const char* name;
        const char* from;
        std::function<void(AppState&)> change;
        const char* lands;
    };
    const Case cases[] = {
        {"Re-scan of a card emptied meanwhile", "rescanButton",
         [](AppState& m) {
             m.cardImport().seedPhase(CardImport::Phase::scanning());
             QCoreApplication::processEvents();
             m.cardImport().replaceFiles({});
             m.cardImport().seedPhase(CardImport::Phase::readyToImport());
         },
         "rescanButton"},
        {"another card in the same reader", "fileGrid",
         [](AppState& m) {
             auto cards = m.cardImport().sources();
             for (auto& card : cards) {
                 card.identity = "swapped";
                 card.volume.name = "OTHER";
             }
             m.cardImport().seedSources(cards);
             m.cardImport().seedPhase(CardImport::Phase::idle());
             m.cardImport().replaceFiles({});
         },
         "rescanButton"},
        {"the card pulled", "fileGrid",
         [](AppState& m) {
             m.cardImport().seedSources({});
             m.cardImport().replaceFiles({});
         },
         "detailHost"},
    };
    for (const int width : {1190, 1590}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            PreviewWindow app(PreviewScreen::importReview, width);
            ASSERT_TRUE(app.active());
            QWidget* from = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                from = app.window().findChild<QWidget*>(c.from);
                return from && from->isVisible() && from->isEnabled();
            }));
            app.pressKey();
            from->setFocus(Qt::TabFocusReason);
            FocusLog log(app.window());
            QStringList visits;
            const auto watch = QObject::connect(qApp, &QApplication::focusChanged, &app.window(), [&](QWidget*, QWidget* now) {
                visits << (now ? now->objectName() : QStringLiteral("nothing"));
            });
            c.change(app.model());
            EXPECT_TRUE(QTest::qWaitFor([&] { return focusWidget() && focusWidget()->objectName() == c.lands; }))
                << (focusWidget() ? describe(*focusWidget()) : "nothing") << "; it went:" << log.route();
            QObject::disconnect(watch);
            // Held by the screen's area at most on the way: no other control passed.
            for (const QString& visit : visits)
                EXPECT_TRUE(visit == "detailHost" || visit == c.lands) << "passed " << visit.toStdString() << ";" << log.route();
            EXPECT_TRUE(log.clean()) << log.route();
        }
    }
}

// A control reached from the keyboard is brought into sight also where a view lays out its own
// rows: the review scrolled down, Shift+Tab from the grid reaches "None" and "All new" in the
// summary above the tiles, each scrolled back into the grid's viewport.
TEST(ScreenFocus, SummaryButtonsReachedFromTheScrolledReviewAreInSight)
{
    InDemoFolder demo;
    PreviewWindow app(PreviewScreen::importReview, 1200, 600); // low enough that the tiles scroll
    ASSERT_TRUE(app.active());
    QAbstractScrollArea* grid = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        grid = app.window().findChild<QAbstractScrollArea*>("fileGrid");
        return grid && grid->isVisible() && grid->verticalScrollBar()->maximum() > 0;
    })) << (grid ? grid->verticalScrollBar()->maximum() : -1);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    app.pressKey();
    grid->setFocus(Qt::TabFocusReason);
    std::vector<std::string> reached;
    for (int step = 0; step < 2; ++step) {
        QTest::keyClick(focusWidget(), Qt::Key_Backtab);
        QWidget* at = focusWidget();
        ASSERT_NE(at, nullptr);
        reached.push_back(at->objectName().toStdString());
        ASSERT_TRUE(grid->viewport()->isAncestorOf(at)) << describe(*at);
        const QRect shown(at->mapTo(grid->viewport(), QPoint(0, 0)), at->size());
        EXPECT_TRUE(grid->viewport()->rect().contains(shown)) << describe(*at) << " at " << shown.y();
    }
    EXPECT_EQ(reached, (std::vector<std::string>{"selectNone", "allNew"}));
}
} // namespace VESK_UNITY_ID

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

namespace {

// The alerts raised while a test listens as assistive technology does.
std::vector<QString>& heardAlerts()
{
    static std::vector<QString> heard;
    return heard;
}

void hearAlert(QWidget& message)
{
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&message);
    heardAlerts().push_back(read ? read->text(QAccessible::Name) : QString());
}

} // namespace

// The kit's dropdown says it is a combo box and a layout chip a button; a failure shown while the
// keyboard is elsewhere ("Eject failed: …") is raised to assistive technology as an alert.
TEST(Accessibility, KitControlsSayWhatTheyAreAndFailuresAreHeard)
{
    {
        PreviewWindow app(PreviewScreen::organize);
        ASSERT_TRUE(app.active());
        QWidget* picker = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = app.window().findChild<QWidget*>("libraryPicker")); }));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(picker)->role(), QAccessible::ComboBox);
    }
    {
        PreviewWindow app(PreviewScreen::settings);
        ASSERT_TRUE(app.active());
        QWidget* chip = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QWidget* w : app.window().findChildren<QWidget*>())
                if (!chip && w->objectName().startsWith("chip.") && !w->objectName().endsWith(".remove")) chip = w;
            return chip != nullptr;
        }));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(chip)->role(), QAccessible::Button);
    }
    PreviewWindow app(PreviewScreen::importReview);
    ASSERT_TRUE(app.active());
    heardAlerts().clear();
    const auto before = AccessibleRole::listenToAlerts(hearAlert);
    app.fakes().failEject(app.model(), makeFolder("busy-card"));
    EXPECT_TRUE(QTest::qWaitFor([] {
        return std::any_of(heardAlerts().begin(), heardAlerts().end(),
                           [](const QString& heard) { return heard.startsWith("Eject failed"); });
    })) << heardAlerts().size() << " alerts heard";
    AccessibleRole::listenToAlerts(before);
}

// A failure or refusal shown on Home, Libraries, Settings or onboarding is raised as an alert:
// Home's line, made again by each rebuild, once while it reads the same.
TEST(Accessibility, FailuresOnHomeLibrariesSettingsAndOnboardingAreHeard)
{
    const auto before = AccessibleRole::listenToAlerts(hearAlert);
    const auto heard = [](const QString& start) {
        return std::count_if(heardAlerts().begin(), heardAlerts().end(), [&](const QString& h) { return h.startsWith(start); });
    };
    for (const char* which : {"Home", "Libraries", "Settings"}) {
        SCOPED_TRACE(which);
        const bool home = std::string_view(which) == "Home";
        FakeServices fakes;
        auto model = fakes.makeModel();
        addLibraryAt(fakes, *model, makeFolder("heard-failures") / "Main");
        std::unique_ptr<QWidget> screen(home ? static_cast<QWidget*>(new HomeTab(*model))
                                        : std::string_view(which) == "Libraries" ? static_cast<QWidget*>(new LibrariesTab(*model))
                                                                                 : new SettingsTab(*model));
        screen->show();
        QCoreApplication::processEvents();
        heardAlerts().clear();
        FakeServices::failConfigSave(*model);
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard("Could not save config") == 1; })) << heardAlerts().size() << " alerts heard";
        if (home) {
            // Another rebuild with the same failure standing says nothing more.
            const QPointer<QWidget> line = screen->findChild<QWidget*>("errorText");
            Q_EMIT model->importHistory().changed({});
            ASSERT_TRUE(QTest::qWaitFor([&] { return !line && screen->findChild<QWidget*>("errorText"); }));
            for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
            EXPECT_EQ(heard("Could not save config"), 1);
        }
        std::filesystem::remove_all(AppConfig::defaultURL());
        model->registry().waitForSidecarWrites();
    }
    {
        SCOPED_TRACE("onboarding");
        FakeServices fakes;
        auto model = fakes.makeModel();
        const auto folder = makeFolder("heard-failures") / "Main";
        addLibraryAt(fakes, *model, folder);
        OnboardingView onboarding(*model, 3, [] {});
        onboarding.show();
        heardAlerts().clear();
        fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
        onboarding.finish();
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard("This folder is already the library") == 1; }))
            << heardAlerts().size() << " alerts heard";
        model->registry().waitForSidecarWrites();
    }
    AccessibleRole::listenToAlerts(before);
}

// The calendar's refusals are heard as those of the other screens: the header's line once as it
// appears, and the add-event sheet's line on every refused "Add" (the keyboard stays on the button).
TEST(Accessibility, CalendarAndItsSheetAreHeard)
{
    const auto before = AccessibleRole::listenToAlerts(hearAlert);
    const auto heard = [](const QString& start) {
        return std::count_if(heardAlerts().begin(), heardAlerts().end(), [&](const QString& h) { return h.startsWith(start); });
    };
    writeFile(supportFolder() / "imports.db", std::string(4096, 'x')); // no database: refresh and add refuse
    FakeServices fakes;
    auto model = fakes.makeModel();
    ASSERT_EQ(model->database(), nullptr);
    addLibraryAt(fakes, *model, makeFolder("heard-calendar") / "Main");
    CalendarTab tab(*model);
    tab.show();
    QCoreApplication::processEvents();
    heardAlerts().clear();
    tab.findChild<QAbstractButton*>(QStringLiteral("refreshIndex"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard(QStringLiteral("Can\u2019t refresh")) == 1; }))
        << heardAlerts().size() << " alerts heard";

    tab.showAddEvent();
    AddEventSheet* sheet = tab.addEventSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText(QStringLiteral("Lost"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        sheet->addButton()->click();
        ASSERT_FALSE(sheet->errorText().isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard(sheet->errorText()) == attempt; }))
            << heardAlerts().size() << " alerts heard, attempt " << attempt;
    }
    model->registry().waitForSidecarWrites();
    AccessibleRole::listenToAlerts(before);
}

// A control tells assistive technology what it is and what state it is in: the re-organise's
// "Delete originals after a verified copy" is a check box, on by default, that Space turns off;
// the calendar's events are list items of a list.
TEST(Accessibility, TheDeleteChoiceIsACheckBoxAndEventsAreListItems)
{
    {
        PreviewWindow app(PreviewScreen::organize);
        ASSERT_TRUE(app.active());
        QPointer<QAbstractButton> choice;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (choice = app.window().findChild<QAbstractButton*>("deleteOriginals")); }));
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(choice.data());
        EXPECT_EQ(read->role(), QAccessible::CheckBox);
        EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Delete originals after a verified copy"));
        EXPECT_TRUE(read->state().checkable);
        EXPECT_TRUE(app.model().reorganize().deleteOriginals());
        EXPECT_TRUE(read->state().checked);
        app.pressKey();
        choice->setFocus(Qt::TabFocusReason);
        QTest::keyClick(choice.data(), Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app.model().reorganize().deleteOriginals(); }));
        QAbstractButton* now = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            now = app.window().findChild<QAbstractButton*>("deleteOriginals");
            return now && now->isVisible() && !now->isChecked();
        }));
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(now)->state().checked);
    }
    PreviewWindow app(PreviewScreen::calendar);
    ASSERT_TRUE(app.active());
    addEventOnShownDay(app.model());
    QWidget* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = app.window().findChild<QWidget*>("eventRow")); }));
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row);
    EXPECT_EQ(read->role(), QAccessible::ListItem);
    EXPECT_TRUE(read->text(QAccessible::Name).startsWith(QStringLiteral("Goa trip, ")));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row->parentWidget())->role(), QAccessible::List);
    // The row's focus ring runs along its edge, clear of the colour dot first in the row.
    const QWidget* dot = row->layout()->itemAt(0)->widget();
    ASSERT_NE(dot, nullptr);
    EXPECT_GT(dot->x(), int(focusRing::kWidth));
    EXPECT_LT(dot->geometry().right(), row->width() - int(focusRing::kWidth));
}

// The consent card never covers its "First backup complete" pill: at the default size and the
// smallest, with the shared-data lists shut and open, and when the summary comes after the card.
TEST(ScreenGeometry, TheConsentCardKeepsClearOfItsPill)
{
    for (const QSize size : {QSize(1200, 800), QSize(980, 640)}) {
        PreviewWindow app(PreviewScreen::consent, size.width(), size.height());
        SCOPED_TRACE(size.height());
        ASSERT_TRUE(app.active());
        QWidget *pill = nullptr, *card = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            pill = app.window().findChild<QWidget*>("successPill");
            card = app.window().findChild<QWidget*>("consentCardBody");
            return pill && card && pill->isVisible() && card->isVisible();
        }));
        const auto clear = [&] {
            const QRect p(pill->mapTo(&app.window(), QPoint(0, 0)), pill->size());
            const QRect c(card->mapTo(&app.window(), QPoint(0, 0)), card->size());
            return p.bottom() < c.top() && c.bottom() < app.window().height();
        };
        EXPECT_TRUE(QTest::qWaitFor(clear));
        auto* disclosure = app.window().findChild<QAbstractButton*>("disclosure");
        disclosure->click();
        EXPECT_TRUE(QTest::qWaitFor(clear)) << "lists open";
        disclosure->click();
        const auto summary = app.model().insights().lastBackup();
        app.model().insights().seedLastBackup(std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pill->isVisible(); }));
        app.model().insights().seedLastBackup(summary);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pill->isVisible(); }));
        EXPECT_TRUE(QTest::qWaitFor(clear)) << "summary after the card";
    }
}

// Onboarding's layout step keeps its place while its chips change: removing one (the chips then
// take a line less) or adding it back moves nothing above the editor.
TEST(ScreenGeometry, TheLayoutStepKeepsItsPlaceWhileItsChipsChange)
{
    for (const QSize size : {QSize(1200, 800), QSize(980, 640)}) {
        PreviewWindow app(PreviewScreen::onboarding3, size.width(), size.height());
        SCOPED_TRACE(size.height());
        ASSERT_TRUE(app.active());
        PathLayoutEditor* editor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = app.window().findChild<PathLayoutEditor*>()) && editor->isVisible(); }));
        QWidget* preview = app.window().findChild<QWidget*>("onboarding.preview");
        const auto top = [&] { return preview->mapTo(&app.window(), QPoint(0, 0)).y(); };
        QWidget* step = app.window().findChild<QWidget*>("onboarding.folderLayout");
        const int before = top();
        const int tall = step->height();
        editor->remove(PathComponent::camera);
        ASSERT_TRUE(QTest::qWaitFor([&] { return step->height() < tall; })) << "the chips take a line less";
        EXPECT_EQ(top(), before);
        editor->add(PathComponent::camera);
        ASSERT_TRUE(QTest::qWaitFor([&] { return step->height() == tall; }));
        EXPECT_EQ(top(), before);
    }
}

// Ctrl+Q quits as File ▸ Quit Vesk does, from the window and from a sheet over it.
TEST(Accessibility, CtrlQQuitsFromTheWindowAndItsSheets)
{
    PreviewWindow app(PreviewScreen::home);
    ASSERT_TRUE(app.active());
    auto* quit = app.window().findChild<QAction*>("quitAction");
    ASSERT_NE(quit, nullptr);
    QObject::disconnect(quit, &QAction::triggered, qApp, nullptr); // the test process goes on
    int asked = 0;
    QObject::connect(quit, &QAction::triggered, &app.window(), [&] { ++asked; });
    QTest::keyClick(focusWidget() ? focusWidget() : &app.window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    app.model().insights().presentFeedback(FeedbackMessage::Kind::idea);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = app.window().currentSheet()) && sheet->isActiveWindow(); }));
    QTest::keyClick(focusWidget() ? focusWidget() : sheet, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, 2);
}
} // namespace VESK_UNITY_ID

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

// The end of an import moves the keyboard once, from the running view's button to a control of
// the finished view that acts on nothing, passing no other control on the way.
TEST(ScreenFocus, EndOfAnImportMovesTheKeyboardOnce)
{
    InDemoFolder demo;
    PreviewWindow app(PreviewScreen::importing);
    ASSERT_TRUE(app.active());
    QWidget* pause = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        pause = app.window().findChild<QWidget*>("pauseButton");
        return pause && pause->isVisible();
    }));
    app.pressKey();
    pause->setFocus(Qt::TabFocusReason);
    FocusLog log(app.window());
    QStringList visits;
    const auto watch = QObject::connect(qApp, &QApplication::focusChanged, &app.window(), [&](QWidget*, QWidget* now) {
        if (!now || now->objectName() != "detailHost") visits << (now ? now->objectName() : QStringLiteral("nothing"));
    });
    // As a run ends: its progress full, then finished, with what it copied, each in a turn of its
    // own. After each, a turn queued behind whatever the screen queued for it has run.
    const auto screenTookIt = [&] {
        bool ran = false;
        QTimer::singleShot(0, &app.window(), [&ran] { ran = true; });
        return QTest::qWaitFor([&] { return ran; });
    };
    app.model().cardImport().seedProgress(1.0);
    ASSERT_TRUE(screenTookIt());
    std::set<std::string> ids;
    for (const auto& f : app.model().cardImport().scannedFiles()) ids.insert(f.id());
    app.model().cardImport().seedPhase(CardImport::Phase::finished("made landfall"));
    ASSERT_TRUE(screenTookIt());
    app.model().cardImport().seedRun({.imported = std::move(ids)});
    ASSERT_TRUE(screenTookIt());
    QWidget* host = app.window().findChild<QWidget*>("detailHost");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QWidget* f = focusWidget();
        return f && f != host && host->isAncestorOf(f) && f->isVisible() && !ScreenFocus::isConsequential(*f);
    })) << log.route();
    ASSERT_TRUE(screenTookIt());
    QWidget* landing = focusWidget();
    ASSERT_NE(landing, nullptr);
    EXPECT_TRUE(inSight(*landing)) << describe(*landing) << " is out of its view";
    // The consent card comes a while later, over the finished view: the keyboard stays where it
    // landed until a key is pressed, which brings it into the card and acts on nothing beneath.
    app.model().insights().seedConsentPrompt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window().layer(5) && app.window().layer(5)->isVisible(); }));
    ASSERT_TRUE(screenTookIt());
    QObject::disconnect(watch);
    EXPECT_EQ(visits.size(), 1) << visits.join(", ").toStdString() << log.route();
    EXPECT_TRUE(log.clean()) << log.route();
    const auto phase = app.model().cardImport().phase().kind;
    QTest::keyClick(focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(app.window().layer(5)->isAncestorOf(focusWidget())) << (focusWidget() ? describe(*focusWidget()) : "nothing");
    EXPECT_EQ(app.model().cardImport().phase().kind, phase) << "Space reached the screen under the card";
    EXPECT_TRUE(app.model().insights().consentPromptVisible());
}
} // namespace VESK_UNITY_ID

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

// A layout chip deleted from the keyboard hands the keyboard straight to the stop that takes its
// place, without passing the first chip on the way; the last chip too.
TEST(ScreenFocus, ChipDeletedFromTheKeyboardMovesTheKeyboardOnce)
{
    for (const bool last : {true, false}) {
        SCOPED_TRACE(last ? "the last chip" : "the first chip");
        PreviewWindow app(PreviewScreen::settings);
        ASSERT_TRUE(app.active());
        std::vector<QWidget*> chips;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            chips.clear();
            for (QWidget* w : app.window().findChildren<QWidget*>())
                if (w->objectName().startsWith("chip.") && !w->objectName().endsWith(".remove") && w->isVisible()) chips.push_back(w);
            return chips.size() >= 2;
        }));
        std::sort(chips.begin(), chips.end(), [](QWidget* a, QWidget* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
        QWidget* chip = last ? chips.back() : chips.front();
        app.pressKey();
        chip->setFocus(Qt::TabFocusReason);
        FocusLog log(app.window());
        QStringList visits;
        const auto watch = QObject::connect(qApp, &QApplication::focusChanged, &app.window(), [&](QWidget*, QWidget* now) {
            visits << (now ? now->objectName() : QStringLiteral("nothing"));
        });
        QTest::keyClick(chip, Qt::Key_Delete);
        QCoreApplication::processEvents();
        QObject::disconnect(watch);
        ASSERT_NE(focusWidget(), nullptr);
        EXPECT_EQ(visits.join(", ").toStdString(), focusWidget()->objectName().toStdString()) << log.route();
        EXPECT_NE(focusWidget(), chip);
        EXPECT_TRUE(focusWidget()->isVisible());
    }
}
} // namespace VESK_UNITY_ID

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

// "Tag an Event" marks the keyboard with the kit's ring on every stop Tab reaches, its name and
// date fields and its buttons too.
TEST(FocusOnOpen, TagAnEventShowsTheKitsRingOnEveryStop)
{
    InDemoFolder demo;
    PreviewWindow app(PreviewScreen::calendar);
    ASSERT_TRUE(app.active());
    QAbstractButton* tag = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tag = app.window().findChild<QAbstractButton*>("tagEvent")); }));
    app.pressKey();
    tag->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tag, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusWidget() && focusWidget()->window() != &app.window(); }));
    QWidget* sheet = focusWidget()->window();
    sheet->findChild<QLineEdit*>("eventName")->setText("Goa trip"); // so "Add" takes the keyboard too
    std::vector<std::string> seen;
    for (int step = 0; step < 40 && focusWidget(); ++step) {
        QTest::keyClick(focusWidget(), Qt::Key_Tab);
        QWidget* stop = focusWidget();
        if (!stop) break;
        const std::string name = stop->objectName().toStdString();
        if (!seen.empty() && seen.back() == name) continue; // Tab through a date's fields
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) break;
        seen.push_back(name);
        EXPECT_TRUE(focusRing::shown(*stop)) << describe(*stop) << " shows no ring";
    }
    for (const char* name : {"eventName", "fromDate", "toDate", "cancelButton", "addButton"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name << " never reached";
}
} // namespace VESK_UNITY_ID
