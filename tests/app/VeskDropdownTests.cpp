/*
 * Tests VeskDropdown, a trigger widget that opens a popup frame of option rows. It covers the
 * popup's placement and width, the order of running an option's action and closing, surviving the
 * dropdown's own deletion during an action, and keyboard use. Rows are found by object name as
 * direct children of the popup.
 */
#include "app/design/VeskDropdown.h"

#include "KitTestSupport.h"
#include "app/design/Scheme.h"
#include "app/design/Tokens.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;

namespace {

// Collects only direct children named dropdownRow, so the check and subtitle widgets inside each
// row are not counted.
QList<QWidget*> rows(QFrame* popup)
{
    QList<QWidget*> out;
    for (QWidget* w : popup->findChildren<QWidget*>(QStringLiteral("dropdownRow"), Qt::FindDirectChildrenOnly)) out << w;
    return out;
}

} // namespace

TEST(VeskDropdown, OpensExactlyItsWidthBelowTheTriggerEvenWithoutOptions)
{
    QWidget window;
    // The popup width, 240, comes from the constructor, not from the trigger's 80 px.
    auto* dropdown = new VeskDropdown(new QLabel("Pick"), {}, 240, &window);
    dropdown->move(10, 20);
    dropdown->resize(80, 24);
    window.show();
    QTest::mouseClick(dropdown, Qt::LeftButton);
    ASSERT_TRUE(dropdown->isOpen());
    ASSERT_NE(dropdown->popup(), nullptr);
    EXPECT_EQ(dropdown->popup()->width(), 240);
    // The popup opens at the trigger's bottom-left corner; 24 px is the trigger's height.
    EXPECT_EQ(dropdown->popup()->pos(), dropdown->mapToGlobal(QPoint(0, 24)));
    EXPECT_TRUE(rows(dropdown->popup()).isEmpty());
    // A second click on the trigger closes the popup.
    QTest::mouseClick(dropdown, Qt::LeftButton);
    EXPECT_FALSE(dropdown->isOpen());
}

TEST(VeskDropdown, PickingRunsTheActionThenClosesAndNeverChangesSelected)
{
    QWidget window;
    std::vector<std::string> log;
    VeskDropdown* dropdown = nullptr;
    std::vector<VeskDropdownOption> options = {
        {QUuid::createUuid(), "Photos A", QString("/media/a"), true, [&] { log.push_back("A"); }},
        {QUuid::createUuid(), "Photos B", std::nullopt, false,
         [&] {
             log.push_back(dropdown->isOpen() ? "B while open" : "B after close");
             // Replacing the options from inside the action must not break the closing that
             // follows.
             dropdown->setOptions({}); // the action may replace the options
         }},
    };
    dropdown = new VeskDropdown(new QLabel("Library"), options, 240, &window);
    window.show();
    dropdown->setOpen(true);
    auto list = rows(dropdown->popup());
    ASSERT_EQ(list.size(), 2);
    // The check mark shows only on the option marked selected, and an option without a subtitle
    // gets no subtitle label.
    EXPECT_TRUE(list[0]->findChild<QWidget*>("dropdownCheck")->isVisibleTo(list[0]));
    EXPECT_FALSE(list[1]->findChild<QWidget*>("dropdownCheck")->isVisibleTo(list[1]));
    EXPECT_EQ(list[1]->findChild<QLabel*>("dropdownSubtitle"), nullptr);
    QTest::mouseClick(list[1], Qt::LeftButton);
    // The action runs while the popup is still open; the dropdown closes only afterwards.
    EXPECT_EQ(log, std::vector<std::string>{"B while open"});
    EXPECT_FALSE(dropdown->isOpen());
    // Picking B leaves the caller's selected flags as they were; the dropdown does not move the
    // selection itself.
    EXPECT_TRUE(options[0].selected);
    EXPECT_FALSE(options[1].selected);
}

TEST(VeskDropdown, AnActionThatDeletesItsDropdownLeavesNothingTouchedAfterIt)
{
    // e.g. a folder dialog whose nested event loop rebuilds the screen that owns the dropdown
    QWidget window;
    VeskDropdown* dropdown = nullptr;
    bool ran = false;
    std::vector<VeskDropdownOption> options = {
        {QUuid::createUuid(), "Add a drive", std::nullopt, false, [&] {
             ran = true;
             // Deleting the dropdown inside the action also destroys its popup and its rows.
             delete dropdown;
         }},
    };
    dropdown = new VeskDropdown(new QLabel("Drive"), options, 240, &window);
    // A QPointer becomes null on deletion, so it reports whether the dropdown and row were
    // destroyed without touching freed memory.
    const QPointer<VeskDropdown> watch(dropdown);
    window.show();
    dropdown->setOpen(true);
    const QPointer<QWidget> row = rows(dropdown->popup()).value(0);
    ASSERT_TRUE(row);
    // The click must return without using the deleted dropdown or row.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(row.isNull());
}

// From the keyboard alone: Tab lands on the dropdown and rings it, Space opens the list on the
// selected choice, Down and Return pick the next one.
TEST(VeskDropdown, KeyboardFocusesOpensAndPicks)
{
    QWidget window;
    applyScheme(&window, ColorScheme::dark);
    std::vector<std::string> log;
    std::vector<VeskDropdownOption> options = {
        {QUuid::createUuid(), "Photos A", std::nullopt, true, [&] { log.push_back("A"); }},
        {QUuid::createUuid(), "Photos B", std::nullopt, false, [&] { log.push_back("B"); }},
    };
    auto* before = new QPushButton("Before", &window);
    auto* dropdown = new VeskDropdown(new QLabel("Library"), options, 240, &window);
    dropdown->setGeometry(0, 40, 120, 34);
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Mouse focus goes on the button first, so that Tab moves focus into the dropdown.
    before->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(dropdown->hasFocus());
    const QImage image = dropdown->grab().toImage();
    // Pixel (60, 1) on the top edge must take the accent colour of the focus ring.
    EXPECT_TRUE(test::near(image.pixelColor(60, 1), color(Token::accent, ColorScheme::dark))) << "the ring over the label";

    QTest::keyClick(dropdown, Qt::Key_Space);
    ASSERT_TRUE(dropdown->isOpen());
    // Down starts from the selected option A and moves to B; Return then runs B's action and
    // closes the popup.
    QTest::keyClick(dropdown->popup(), Qt::Key_Down);
    QTest::keyClick(dropdown->popup(), Qt::Key_Return);
    EXPECT_EQ(log, std::vector<std::string>{"B"});
    EXPECT_FALSE(dropdown->isOpen());
}
} // namespace VESK_UNITY_ID
