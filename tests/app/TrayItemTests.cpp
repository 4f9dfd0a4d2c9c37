/*
 * Tests the tray layer in three steps: the RodiraIcon bar geometry and pulse, the MenuModel
 * builder that turns application state into an ordered list of entries, and the TrayItem that
 * renders those entries into a QMenu and an icon. Each TrayItem test seeds state through
 * FakeServices' model and then reads the live menu actions or the icon pixmap. This checks that
 * the menu and icon follow state changes without an explicit refresh call. Commands sent through
 * TrayItem::run are checked against the import and backup controls and against JobActivity.
 */
#include "ShellTestSupport.h"
#include "WorkflowFixture.h"
#include "fakes/FakeLoginItem.h"

#include "app/shell/MenuModel.h"
#include "app/shell/RodiraIcon.h"
#include "app/shell/TrayItem.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

namespace {

// Flattens menu entries to their visible strings, writing "---" for separators, so that a whole
// menu compares as one QStringList.
QStringList texts(const std::vector<MenuEntry>& entries)
{
    QStringList out;
    for (const MenuEntry& e : entries) out << (e.kind == MenuEntry::Kind::separator ? QStringLiteral("---") : e.text);
    return out;
}

// Builds n distinct ids "f0" to "f(n-1)". The import status counts the set's size, so ids(12)
// reads as 12 imported files.
std::set<std::string> ids(int n)
{
    std::set<std::string> out;
    for (int i = 0; i < n; ++i) out.insert("f" + std::to_string(i));
    return out;
}

} // namespace

TEST(RodiraIcon, RestRectanglesAt18)
{
    // (left, bottom, width, height) with the origin bottom-left; our rectangles grow downwards.
    const double expected[4][4] = {{4.5, 13.5, 9, 2.25}, {3.375, 9.5625, 11.25, 2.25},
                                   {3.9375, 5.625, 9.5625, 2.25}, {2.8125, 1.6875, 12.375, 2.25}};
    // With animation off, the time argument 123.4 must have no effect on the bars.
    const auto bars = RodiraIcon::bars(18, false, 123.4);
    for (int i = 0; i < 4; ++i) {
        const QRectF r = bars[std::size_t(i)].rect;
        EXPECT_DOUBLE_EQ(r.left(), expected[i][0]);
        EXPECT_DOUBLE_EQ(18 - r.bottom(), expected[i][1]);
        EXPECT_DOUBLE_EQ(r.width(), expected[i][2]);
        EXPECT_DOUBLE_EQ(r.height(), expected[i][3]);
        EXPECT_DOUBLE_EQ(bars[std::size_t(i)].radius, 1.125);
        EXPECT_EQ(bars[std::size_t(i)].opacity, 1);
    }
}

TEST(RodiraIcon, AnimatedPulse)
{
    // Each case pairs a phase p with an expected width factor k and opacity a. They follow k =
    // 0.86 + 0.14e and a = 0.25 + 0.75e, so p = 0.11 with intensity 0.5 gives 0.93 and 0.625.
    struct Case {
        double p, k, a;
    } cases[] = {{0, 0.86, 0.25}, {0.11, 0.93, 0.625}, {0.22, 1, 1}, {0.61, 0.93, 0.625}};
    for (const Case& c : cases) {
        // Bar 4 (delay 0.48) at phase p; also a time before its delay stays in range.
        for (double base : {0.48, 0.48 - 3.0}) {
            // The time is the delay plus p periods of 1.5 s. The second base, 0.48 - 3.0, is two
            // periods earlier: a negative time that must reach the same phase.
            const auto bar = RodiraIcon::bars(32, true, base + c.p * 1.5)[3];
            // At 32 px the full width of bar 4 is 22, so the case's k scales it directly.
            EXPECT_NEAR(bar.rect.width(), 22 * c.k, 1e-9) << c.p;
            EXPECT_NEAR(bar.opacity, c.a, 1e-9) << c.p;
            EXPECT_NEAR(bar.rect.center().x(), 5 + 11, 1e-9); // shrinks about its centre
        }
    }
}

// Fractions round to a whole percent: 0.625 becomes 63% and 0.005 becomes 1%. NaN and either
// infinity print as 0%.
TEST(MenuModel, Percent)
{
    EXPECT_EQ(percent(0.625), "63%");
    EXPECT_EQ(percent(0.005), "1%");
    EXPECT_EQ(percent(0), "0%");
    EXPECT_EQ(percent(1), "100%");
    EXPECT_EQ(percent(std::numeric_limits<double>::quiet_NaN()), "0%");
    EXPECT_EQ(percent(std::numeric_limits<double>::infinity()), "0%");
    EXPECT_EQ(percent(-std::numeric_limits<double>::infinity()), "0%");
}

TEST(MenuModel, JobAndCardSections)
{
    FakeServices services;
    auto state = services.makeModel();
    // Every menu ends with this tail of Open, Feedback and Quit between separators. Passing false
    // for both flags leaves out the login switch.
    const QStringList fixed = {"---", "Open Vesk", "Send Feedback\u2026", "---", "Quit Vesk"};

    // With no card sources, the card section collapses to one placeholder line.
    EXPECT_EQ(texts(buildMenuModel(*state, false, false)), QStringList({"No camera cards detected"}) + fixed);

    // Each card reads vendor, dash, volume name. A card with no vendor shows "Unknown camera".
    state->cardImport().seedSources({card("Untitled", std::string("Ricoh")), card("EOS_DIGITAL", std::nullopt)});
    EXPECT_EQ(texts(buildMenuModel(*state, false, false)),
              QStringList({"Ricoh \u2014 Untitled", "Unknown camera \u2014 EOS_DIGITAL"}) + fixed);
    state->cardImport().seedSources({});

    state->cardImport().seedPhase(CardImport::Phase::importing());
    // "12/58" comes from the imported set's size and the total, and "21%" comes from fraction
    // 0.21. The speed and remaining texts are joined by a middle dot on a second line.
    state->cardImport().seedRun({.fraction = 0.21, .total = 58, .imported = ids(12)});
    state->activity().seedTexts(JobActivity::Job::import, "38.1 MB/s", "about 8 min left");
    state->activity().seedTexts(JobActivity::Job::mirror, "9 MB/s", "about 1h left");
    state->backup().seed({.running = true}); // only the import block is shown, with the import's texts
    EXPECT_EQ(texts(buildMenuModel(*state, false, false)),
              QStringList({"Importing 12/58 \u00B7 21%", "38.1 MB/s \u00B7 about 8 min left", "Pause Import",
                           "Cancel Import", "---", "No camera cards detected"}) + fixed);
    // The status line is a plain line entry, and the third entry carries the pause command that
    // TrayItem dispatches.
    const auto lines = buildMenuModel(*state, false, false);
    EXPECT_EQ(lines[0].kind, MenuEntry::Kind::line);
    EXPECT_EQ(lines[2].command, MenuEntry::Command::pauseImport);

    // A paused import drops the speed line, so Resume and Cancel follow the status directly.
    state->cardImport().seedRun({.fraction = 0.21, .total = 58, .imported = ids(12), .paused = true});
    EXPECT_EQ(texts(buildMenuModel(*state, false, false)).mid(0, 3),
              QStringList({"Import paused \u00B7 21%", "Resume Import", "Cancel Import"}));

    state->cardImport().seedPhase(CardImport::Phase::finished("done"));
    // Once the import has finished, a running backup takes the top block and uses the mirror
    // texts. An empty remaining text leaves the speed on its own, with no dot.
    state->backup().seed({.running = true, .fraction = 0.64});
    state->activity().seedTexts(JobActivity::Job::mirror, "38.1 MB/s", {});
    EXPECT_EQ(texts(buildMenuModel(*state, false, false)).mid(0, 5),
              QStringList({"Backing up \u00B7 64%", "38.1 MB/s", "Pause Backup", "Cancel Backup", "---"}));

    // The login switch only in an installed build, before the last separator.
    const auto installed = buildMenuModel(*state, true, true);
    // size() - 3 is the slot just before the final separator and Quit. With both flags true the
    // switch appears there, checked.
    EXPECT_EQ(installed[installed.size() - 3].kind, MenuEntry::Kind::toggle);
    EXPECT_EQ(installed[installed.size() - 3].text, "Start Vesk at Login");
    EXPECT_TRUE(installed[installed.size() - 3].checked);
}

TEST(TrayItem, MenuLinesDisabledAndLoginSwitchSnapsBack)
{
    FakeServices services;
    auto state = services.makeModel();
    FakeLoginItem login;
    // Every login call fails, so the toggle must return to its earlier state.
    login.failCalls = true;
    int opened = 0;
    // The callback counts how often the window-opening hook runs.
    TrayItem tray(*state, &login, nullptr, [&] { ++opened; });
    QList<QAction*> actions = tray.menu()->actions();
    ASSERT_EQ(actions[0]->text(), "No camera cards detected");
    // Status lines are shown but cannot be clicked.
    EXPECT_FALSE(actions[0]->isEnabled());

    QAction* toggle = nullptr;
    for (QAction* a : tray.menu()->actions())
        if (a->text() == "Start Vesk at Login") toggle = a;
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    // Triggering the unchecked switch asks to register exactly once. When that fails, the check is
    // put back without issuing the opposite unregister call.
    toggle->trigger();
    EXPECT_EQ(login.registerCalls, 1);
    EXPECT_EQ(login.unregisterCalls, 0); // snapping back makes no second call
    for (QAction* a : tray.menu()->actions())
        if (a->text() == "Start Vesk at Login") {
            EXPECT_FALSE(a->isChecked());
        }

    // Send Feedback both runs the open callback and marks feedback as presented in the insights
    // model.
    tray.run(MenuEntry::Command::sendFeedback);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(state->insights().feedbackPresented());

    // Seeding sources after construction rewrites the first action's text, so the menu follows the
    // model without a rebuild call.
    state->cardImport().seedSources({card("Untitled", std::string("Ricoh"))});
    EXPECT_EQ(tray.menu()->actions()[0]->text(), "Ricoh \u2014 Untitled");

    // When the first argument is true, the bar colour depends on the desktop string: black for
    // KDE, white for ubuntu:GNOME. False or no value gives white.
    EXPECT_EQ(TrayItem::barColor(true, "KDE"), QColor(Qt::black));
    EXPECT_EQ(TrayItem::barColor(true, "ubuntu:GNOME"), QColor(Qt::white));
    EXPECT_EQ(TrayItem::barColor(false, "KDE"), QColor(Qt::white));
    EXPECT_EQ(TrayItem::barColor(std::nullopt, "XFCE"), QColor(Qt::white));
}

TEST(TrayItem, CommandsDriveTheModelAndTheIconFollowsItsTicks)
{
    FakeServices services;
    // The manual clock drives the icon's phase. 999.33 s puts the top bar at full opacity.
    ManualClock clock(dates::fromSecondsSince2001(999.33)); // top bar at the peak of its pulse
    services.services->clock = &clock;
    auto state = services.makeModel();
    state->cardImport().seedPhase(CardImport::Phase::importing());
    state->cardImport().seedRun({.control = true});
    state->activity().jobStarted(JobActivity::Job::import);
    TrayItem tray(*state, nullptr, nullptr, [] {});

    // Alpha at the centre of the top bar of a 32-pixel icon.
    const auto topAlpha = [&] { return tray.icon()->icon().pixmap(32, 32).toImage().pixelColor(16, 6).alpha(); };
    EXPECT_EQ(topAlpha(), 255);
    clock.set(dates::fromSecondsSince2001(1000.5)); // start of the top bar's cycle: opacity 0.25
    EXPECT_EQ(topAlpha(), 255);              // not redrawn before the model's next tick
    // Advancing the fake timers by 100 ms fires the model's tick, which redraws the icon. An
    // opacity of 0.25 of 255 is about 64.
    services.timers->advance(std::chrono::milliseconds(100));
    EXPECT_NEAR(topAlpha(), 64, 3);

    // Pausing through the tray pauses both the import control and the model and stops the icon
    // animation, so the next redraw is at full alpha.
    tray.run(MenuEntry::Command::pauseImport);
    EXPECT_TRUE(state->cardImport().control()->isPaused());
    EXPECT_TRUE(state->cardImport().paused());
    EXPECT_FALSE(state->activity().iconAnimating());
    EXPECT_EQ(topAlpha(), 255); // paused: full bars
    // Index 1 is Resume because a paused import shows no speed line under its status.
    EXPECT_EQ(tray.menu()->actions()[1]->text(), "Resume Import");

    tray.run(MenuEntry::Command::resumeImport);
    EXPECT_FALSE(state->cardImport().control()->isPaused());
    EXPECT_TRUE(state->activity().iconAnimating());
    tray.run(MenuEntry::Command::cancelImport);
    EXPECT_TRUE(state->cardImport().control()->isCancelled());

    state->cardImport().seedPhase(CardImport::Phase::idle());
    state->activity().jobFinished(JobActivity::Job::import); // as the import's end reports it
    // A real backup, held before its first file.
    const auto base = makeFolder("traybackup");
    const Destination from = addLibraryAt(services, *state, base / "S");
    const Destination to = addLibraryAt(services, *state, base / "T");
    writeMedia(base / "S/A.JPG", "a");
    // Holding the probe named "mirror" stops the real backup before its first file, so it is still
    // running when the tray commands arrive.
    state->probe().hold("mirror");
    state->backup().chooseSource(from.id);
    state->backup().chooseTargets({to.id});
    state->backup().run();
    ASSERT_TRUE(state->backup().running());
    const JobActivity& activity = state->activity();
    EXPECT_TRUE(activity.running(JobActivity::Job::mirror));
    // A running mirror job holds keep-awake until the job ends.
    EXPECT_TRUE(activity.keepAwakeHeld());
    const auto control = state->backup().control();
    ASSERT_TRUE(control);
    // Pause and resume act on the backup's own control and are reflected in JobActivity's paused
    // and animating flags.
    tray.run(MenuEntry::Command::pauseBackup);
    EXPECT_TRUE(control->isPaused());
    EXPECT_TRUE(state->backup().paused());
    EXPECT_TRUE(activity.paused());
    EXPECT_EQ(topAlpha(), 255);
    tray.run(MenuEntry::Command::resumeBackup);
    EXPECT_FALSE(state->backup().paused());
    EXPECT_TRUE(activity.iconAnimating());
    tray.run(MenuEntry::Command::cancelBackup);
    EXPECT_TRUE(control->isCancelled());
    // The cancelled backup can only end once the held probe is released. The loop then polls until
    // it is no longer running.
    state->probe().release("mirror");
    ASSERT_TRUE(waitUntil([&] { return !state->backup().running(); }));
    // The end of the mirror clears both the running state and keep-awake.
    EXPECT_FALSE(activity.running());
    EXPECT_FALSE(activity.keepAwakeHeld());
}

// Progress while the menu is open changes only texts: the actions the user may be pointing at
// stay the same objects, so a click between two ticks is never lost.
TEST(TrayItem, ProgressTicksKeepTheMenusActions)
{
    FakeServices services;
    auto state = services.makeModel();
    TrayItem tray(*state, nullptr, nullptr, [] {});
    // Returns the current action with exactly this text, or null.
    const auto action = [&](const QString& text) -> QAction* {
        for (QAction* a : tray.menu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    };

    state->cardImport().seedPhase(CardImport::Phase::importing());
    state->cardImport().seedRun({.total = 10});
    state->activity().seedTexts(JobActivity::Job::import, "1 MB/s", {});
    // A QPointer turns null if its action is deleted, so these pointers detect a menu rebuild.
    QPointer<QAction> pause = action("Pause Import");
    QPointer<QAction> cancel = action("Cancel Import");
    QPointer<QAction> status = tray.menu()->actions().value(0);
    ASSERT_TRUE(pause && cancel && status);
    // Five progress ticks, each changing the fraction, the imported count and the speed text.
    for (int i = 1; i <= 5; ++i) {
        state->cardImport().seedRun({.fraction = i / 10.0, .total = 10, .imported = ids(i)});
        state->activity().seedTexts(JobActivity::Job::import, std::to_string(i) + " MB/s", {});
    }
    // The same action objects survive; only their texts changed.
    ASSERT_TRUE(pause && cancel && status);
    EXPECT_EQ(status->text(), "Importing 5/10 \u00B7 50%");
    // The speed line also keeps its place as the second action.
    EXPECT_EQ(action("5 MB/s"), tray.menu()->actions().value(1));
    // A click on the pointer kept from before the ticks still pauses the import.
    pause->trigger();
    EXPECT_TRUE(state->cardImport().paused());
    // Returning to idle lets the backup block take the top of the menu.
    state->cardImport().seedPhase(CardImport::Phase::idle());

    // The same for a backup's ticks.
    state->backup().seed({.running = true, .fraction = 0.1});
    QPointer<QAction> pauseBackup = action("Pause Backup");
    ASSERT_TRUE(pauseBackup);
    for (int i = 2; i <= 6; ++i) state->backup().seed({.running = true, .fraction = i / 10.0});
    ASSERT_TRUE(pauseBackup);
    EXPECT_EQ(tray.menu()->actions().value(0)->text(), "Backing up \u00B7 60%");
    pauseBackup->trigger();
    EXPECT_TRUE(state->backup().paused());
    // Clearing the backup seed leaves the model with no running job.
    state->backup().seed({});
}
} // namespace VESK_UNITY_ID
