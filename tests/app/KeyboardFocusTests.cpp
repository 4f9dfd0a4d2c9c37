// Keyboard focus across the application: a layer handing it back, and the walk of the Tab chain
// on every preview screen in both themes.
#include "ModelFixture.h"

#include "app/design/FocusRing.h"
#include "app/design/LayerFocus.h"
#include "app/design/VeskGhostButton.h"
#include "app/model/PreviewSeeder.h"
#include "app/shell/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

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
        control->setFocus(before);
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
