/*
 * Tests PathLayoutEditor by driving the widget directly and reading its children by object name:
 * chips, remove buttons, separators, the filename chip and the add button's menu. The tests check
 * the componentsChanged reports and the add menu's offerings. They check drag reordering through
 * beginDrag, drag-enter and drop events, and endDrag. They check the slide animation after a
 * remove, a reorder and an animated reset, and keyboard moves, removal and focus. The helpers
 * below find a chip, list the menu texts, send a drag-enter, and compare where the visible items
 * stand with where flowPlace puts the same sizes.
 */
#include "app/screens/shared/PathLayoutEditor.h"

#include "app/design/Animations.h"
#include "app/design/FlowGeometry.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace VESK_UNITY_ID {
using namespace vesk;
using C = PathComponent;

namespace {

// The starting layout for most tests; the drag cases' expected orders are worked from this order.
const std::vector<C> kDefault{C::year, C::monthNumberName, C::day, C::camera};

// Chips are named "chip." plus the component's raw name; null when the editor has no child of that
// name, so callers that dereference it assert first.
QWidget* chip(PathLayoutEditor& e, const char* raw) { return e.findChild<QWidget*>(QStringLiteral("chip.") + raw); }

QStringList menuTexts(PathLayoutEditor& e)
{
    QStringList out;
    auto* add = e.findChild<QToolButton*>(QStringLiteral("addButton"));
    // An empty list stands both for a missing or hidden add button and for an empty menu; the
    // tests do not tell these apart.
    if (!add || add->isHidden()) return out;
    for (QAction* a : add->menu()->actions()) out << a->text();
    return out;
}

// Sends a drag with the given data into a chip, as the drag machinery would; true when accepted.
bool enter(QWidget* target, const QMimeData* data)
{
    // The handler decides by accepting or ignoring the event, so the result is read back from the
    // event after sendEvent returns.
    QDragEnterEvent enterEvent(QPoint(5, 5), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enterEvent);
    return enterEvent.isAccepted();
}

// The shown items' rectangles in layout order, as placed and as the flow geometry puts them.
std::vector<QRect> placed(PathLayoutEditor& e)
{
    std::vector<QRect> out;
    for (int i = 0; i < e.layout()->count(); ++i)
        if (QWidget* w = e.layout()->itemAt(i)->widget(); w && !w->isHidden()) out.push_back(w->geometry());
    return out;
}

std::vector<QRect> flowPlaces(PathLayoutEditor& e)
{
    std::vector<QSizeF> sizes;
    for (int i = 0; i < e.layout()->count(); ++i)
        if (QWidget* w = e.layout()->itemAt(i)->widget(); w && !w->isHidden()) sizes.emplace_back(w->sizeHint());
    std::vector<QRect> out;
    // Only visible widgets are measured, in layout order, so the list lines up index by index with
    // placed(e).
    for (const QRectF& r : flowPlace(QRectF(e.contentsRect()), sizes, 8, 10))
        out.emplace_back(QPoint(int(std::floor(r.x())), int(std::floor(r.y()))), r.size().toSize());
    return out;
}

} // namespace

TEST(PathLayoutEditor, ChipsSeparatorsAndTheAddMenu)
{
    PathLayoutEditor e(kDefault);
    std::vector<std::vector<C>> seen;
    QObject::connect(&e, &PathLayoutEditor::componentsChanged, [&](const std::vector<C>& c) { seen.push_back(c); });
    // Each of the four components gets one separator after its chip, including the one before the
    // filename chip; an empty layout has none (checked below).
    EXPECT_EQ(e.findChildren<QLabel*>(QStringLiteral("separator")).size(), 4);
    ASSERT_NE(chip(e, "monthNumberName"), nullptr);
    EXPECT_EQ(e.findChild<QWidget*>(QStringLiteral("chip.monthNumberName.remove"))->toolTip(),
              "Remove Month (number + name)");
    EXPECT_EQ(PathLayoutEditor::shortTitle(C::monthNumberName), "Month");
    EXPECT_NE(e.findChild<QWidget*>(QStringLiteral("filenameChip")), nullptr);
    // The menu offers only components not in the layout, in a fixed order with a sample value
    // after the title: 10 components minus the 4 in use leaves these 6.
    EXPECT_EQ(menuTexts(e), QStringList({"Month (number)   06", "Month (name)   June", "Year-Month   2026-06",
                                         "Full date   2026-06-12", "Media type   RAW", "File extension   ARW"}));

    qobject_cast<QAbstractButton*>(e.findChild<QWidget*>(QStringLiteral("chip.day.remove")))->click();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back(), (std::vector<C>{C::year, C::monthNumberName, C::camera}));
    // The removed day comes back at its fixed place between Month (name) and Year-Month, not at
    // the end of the menu.
    EXPECT_EQ(menuTexts(e).mid(1, 3), QStringList({"Month (name)   June", "Day   12", "Year-Month   2026-06"}));

    // A component listed twice loses both entries on one remove.
    e.setComponents({C::day, C::year, C::day});
    int shownDays = 0;
    for (QWidget* w : e.findChildren<QWidget*>(QStringLiteral("chip.day"))) shownDays += w->isHidden() ? 0 : 1;
    // A duplicate gets a chip of its own, so two visible widgets share the name "chip.day".
    EXPECT_EQ(shownDays, 2);
    e.remove(C::day);
    EXPECT_EQ(e.components(), std::vector<C>{C::year});

    // add appends at the end of the list and reports the new list.
    e.add(C::mediaType);
    EXPECT_EQ(seen.back(), (std::vector<C>{C::year, C::mediaType}));

    e.setComponents({kAllPathComponents.begin(), kAllPathComponents.end()});
    EXPECT_TRUE(menuTexts(e).isEmpty());
    e.remove(C::fullDate);
    EXPECT_EQ(menuTexts(e), QStringList{"Full date   2026-06-12"});

    e.setComponents({});
    EXPECT_TRUE(e.findChildren<QLabel*>(QStringLiteral("separator")).isEmpty());
    EXPECT_FALSE(e.findChild<QWidget*>(QStringLiteral("filenameChip"))->isHidden());
    EXPECT_EQ(menuTexts(e).size(), 10);
}

TEST(PathLayoutEditor, DragReordersOnlyItsOwnDrags)
{
    struct Case {
        // Each step drags one component over the chips listed, in order, then drops on the last
        // one entered.
        std::vector<std::pair<C, std::vector<C>>> steps; // dragged component, chips entered
        std::vector<C> expected;
    } cases[] = {
        {{{C::year, {C::day}}}, {C::monthNumberName, C::day, C::year, C::camera}},
        {{{C::camera, {C::monthNumberName}}}, {C::year, C::camera, C::monthNumberName, C::day}},
        {{{C::year, {C::day, C::camera}}}, {C::monthNumberName, C::day, C::camera, C::year}},
        {{{C::day, {C::day}}}, kDefault},
    };
    for (const Case& c : cases) {
        PathLayoutEditor e(kDefault);
        for (const auto& [dragged, targets] : c.steps) {
            QWidget* source = chip(e, toString(dragged).data());
            std::unique_ptr<QMimeData> data(e.beginDrag(dragged));
            // beginDrag fades the source chip while the drag lasts.
            EXPECT_DOUBLE_EQ(source->property("chipOpacity").toDouble(), 0.4);
            for (C t : targets) EXPECT_TRUE(enter(chip(e, toString(t).data()), data.get()));
            // Reordering moves the existing chip widgets rather than making new ones.
            EXPECT_EQ(chip(e, toString(dragged).data()), source); // the drag source survives the reorder
            QDropEvent drop(QPointF(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(chip(e, toString(targets.back()).data()), &drop);
            EXPECT_TRUE(drop.isAccepted());
            EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
            e.endDrag();
        }
        EXPECT_EQ(e.components(), c.expected);
    }

    // After a drag ends (anywhere) nothing stays faded and a later enter moves nothing; a drag
    // that is not this editor's is never accepted.
    PathLayoutEditor e(kDefault);
    std::unique_ptr<QMimeData> data(e.beginDrag(C::year));
    e.endDrag();
    for (QWidget* w : e.findChildren<QWidget*>()) {
        if (w->property("chipOpacity").isValid()) {
            // endDrag restores full opacity on every widget that carries the property, not only
            // the dragged chip.
            EXPECT_DOUBLE_EQ(w->property("chipOpacity").toDouble(), 1.0);
        }
    }
    // Mime data from a drag that has ended no longer reorders anything.
    EXPECT_FALSE(enter(chip(e, "day"), data.get()));
    EXPECT_EQ(e.components(), kDefault);

    QMimeData foreign;
    foreign.setText(QStringLiteral("year"));
    std::unique_ptr<QMimeData> own(e.beginDrag(C::year));
    // A plain text drag naming a component is refused, and so is a live drag begun by another
    // editor: only the current beginDrag's data is accepted.
    EXPECT_FALSE(enter(chip(e, "day"), &foreign));
    PathLayoutEditor other(kDefault);
    std::unique_ptr<QMimeData> others(other.beginDrag(C::year));
    EXPECT_FALSE(enter(chip(e, "camera"), others.get()));
    EXPECT_EQ(e.components(), kDefault);
}

TEST(PathLayoutEditor, RemoveReorderAndResetSlideFromWhereTheChipsStoodToTheirFlowPlaces)
{
    animations::setEnabled(true);
    struct AnimationsOff {
        // Switches animations off again on every way out of the test, including a failed ASSERT.
        ~AnimationsOff() { animations::setEnabled(false); }
    } restore;
    PathLayoutEditor e(kDefault);
    e.resize(420, 300); // narrow enough to wrap
    e.show();
    // Places the chips before the first step, so the first step's starting position is a real one.
    e.layout()->activate();
    auto* slide = e.findChild<QVariantAnimation*>(QStringLiteral("pathLayoutEditor.slide"));
    ASSERT_NE(slide, nullptr);

    const std::function<void()> steps[] = {
        [&] { e.remove(C::day); },
        [&] {
            std::unique_ptr<QMimeData> data(e.beginDrag(C::camera));
            // Calls dragEntered directly rather than sending an event. From year, month, camera,
            // this moves camera into year's slot and gives camera, year, month.
            e.dragEntered(C::year);
            e.endDrag();
        },
        [&] { e.setComponentsAnimated(kDefault); },
    };
    for (const auto& step : steps) {
        QWidget* camera = chip(e, "camera");
        const QPoint before = camera->pos();
        step();
        ASSERT_EQ(slide->state(), QAbstractAnimation::Running);
        // The slide starts from the chips' old positions, so at time zero the items are not yet on
        // their flow places.
        EXPECT_EQ(camera->pos(), before); // starts where it stood
        EXPECT_NE(placed(e), flowPlaces(e));
        slide->setCurrentTime(slide->duration() / 2);
        EXPECT_NE(camera->pos(), before);
        slide->setCurrentTime(slide->duration());
        EXPECT_EQ(slide->state(), QAbstractAnimation::Stopped);
        // Once the slide has run its full duration it stops and every visible item stands where
        // flowPlace puts it.
        EXPECT_EQ(placed(e), flowPlaces(e));
        EXPECT_EQ(chip(e, "camera"), camera);
    }
    // Remove day, reorder, then the animated reset bring the layout back to the default.
    EXPECT_EQ(e.components(), kDefault);

    // An addition and the owner's plain setComponents do not slide, nor does anything with the
    // switch off.
    e.add(C::mediaType);
    EXPECT_NE(slide->state(), QAbstractAnimation::Running);
    animations::setEnabled(false);
    e.remove(C::year);
    EXPECT_NE(slide->state(), QAbstractAnimation::Running);
}
// From the keyboard each chip is a stop in path order: Ctrl or Alt with an arrow moves it (Tab
// then follows the new order), Delete and Backspace remove it and the keyboard stays on the next
// chip, ending on "Add".
TEST(PathLayoutEditor, KeyboardMovesAndRemovesChips)
{
    PathLayoutEditor editor(kDefault);
    std::vector<std::vector<C>> reported;
    QObject::connect(&editor, &PathLayoutEditor::componentsChanged, [&](const std::vector<C>& c) { reported.push_back(c); });
    // The window must be shown and active so that key clicks reach the focused chip and Tab moves
    // focus.
    editor.resize(600, 200);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    QWidget* day = chip(editor, "day");
    ASSERT_TRUE(day->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(day->accessibleName().isEmpty());
    EXPECT_FALSE(chip(editor, "day.remove")->accessibleName().isEmpty());
    // The keys are told where the mouse user sees them too.
    for (const char* key : {"Delete", "Ctrl", "Alt"}) EXPECT_TRUE(day->toolTip().contains(key)) << key;
    day->setFocus(Qt::TabFocusReason);

    // Ctrl+Left swaps day with its left neighbour: year, month, day, camera becomes year, day,
    // month, camera.
    QTest::keyClick(day, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(editor.components(), (std::vector<C>{C::year, C::day, C::monthNumberName, C::camera}));
    QTest::keyClick(day, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(day, Qt::Key_Left, Qt::ControlModifier); // already first: nothing
    EXPECT_EQ(editor.components(), (std::vector<C>{C::day, C::year, C::monthNumberName, C::camera}));
    QTest::keyClick(day, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(editor.components(), (std::vector<C>{C::year, C::day, C::monthNumberName, C::camera}));
    // Three reports for four key clicks, because the move that could not go further left changed
    // nothing and reported nothing.
    EXPECT_EQ(reported.size(), 3u);
    ASSERT_TRUE(day->hasFocus());
    QTest::keyClick(day, Qt::Key_Tab);
    // The tab order follows the new order: month now comes after day.
    EXPECT_EQ(QApplication::focusWidget(), chip(editor, "monthNumberName")) << "Tab follows the chips' new order";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), day);

    QTest::keyClick(day, Qt::Key_Delete);
    EXPECT_EQ(editor.components(), (std::vector<C>{C::year, C::monthNumberName, C::camera}));
    // Focus moves to the chip that followed the removed one.
    EXPECT_EQ(QApplication::focusWidget(), chip(editor, "monthNumberName"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(editor.components(), (std::vector<C>{C::year}));
    // Two more removals take month and then camera, leaving only year, so focus falls on the add
    // button.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "addButton") << "after the last chip: Add";

    // "Add" opened from the keyboard highlights its first item: Return adds it at once.
    auto* menu = editor.findChild<QMenu*>("addMenu");
    ASSERT_NE(menu, nullptr);
    const QString first = menu->actions().front()->objectName();
    QAction* highlighted = nullptr;
    // Opening the menu can block in the menu's own event loop, so the check and the Return key are
    // queued beforehand to run inside that loop.
    QTimer::singleShot(0, menu, [&] {
        if (QTest::qWaitFor([&] { return menu->isVisible() && menu->activeAction(); })) highlighted = menu->activeAction();
        QTest::keyClick(menu, Qt::Key_Return);
        // Closes a menu left open, so the key click below returns even when Return did nothing.
        if (menu->isVisible()) menu->close();
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_NE(highlighted, nullptr) << "the menu opened with no item highlighted";
    // The item added by Return is appended last, and its action's object name is "add." plus its
    // raw name, which matches the menu's first item.
    EXPECT_EQ(QStringLiteral("add.") + QString::fromStdString(std::string(toString(editor.components().back()))), first);
}
} // namespace VESK_UNITY_ID
