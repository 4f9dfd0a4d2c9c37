/*
 * Tests the section metadata and the VeskSidebar. It covers each AppSection's title, symbol and
 * group, the fill of the active row in each scheme, the card status chip, the light/dark toggle in
 * MainWindow, and the layout at the window's smallest size. Widgets are found by object name. Each
 * sidebar reads and writes the shared model, so clicks and seeded state are checked in both
 * directions.
 */
#include "KitTestSupport.h"
#include "ShellTestSupport.h"
#include "fakes/FakeSchemeProvider.h"

#include "app/design/Scheme.h"
#include "app/shell/AppSectionInfo.h"
#include "app/shell/MainWindow.h"
#include "app/shell/VeskSidebar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

namespace {

// Nav rows are named navRow_ followed by the section's string form.
QAbstractButton* row(QWidget& sidebar, AppSection s)
{
    return sidebar.findChild<QAbstractButton*>(QStringLiteral("navRow_") + QString::fromStdString(toString(s)));
}

} // namespace

TEST(AppSectionInfo, TitlesSymbolsAndGroups)
{
    EXPECT_EQ(sidebarTitle(AppSection::mirror), "Back up");
    EXPECT_EQ(sidebarTitle(AppSection::helpFeedback), "Help & Feedback");
    EXPECT_EQ(icon(AppSection::importMedia), "square.and.arrow.down");
    EXPECT_EQ(icon(AppSection::privacy), "lock.shield");
    // The group arrays fix the row order: mirror is third in the DO group and libraries is first
    // in LIBRARY.
    EXPECT_EQ(doSections[2], AppSection::mirror);
    EXPECT_EQ(librarySections[0], AppSection::libraries);
    // Parsing accepts only the section's string form; neither a sidebar title nor a lowercase form
    // is accepted.
    EXPECT_EQ(appSectionFromString("Help & Feedback"), std::nullopt);
    EXPECT_EQ(appSectionFromString("importmedia"), std::nullopt);
}

TEST(VeskSidebar, ActiveRowPerScheme)
{
    FakeServices services;
    auto state = services.makeModel();
    QWidget window;
    auto* sidebar = new VeskSidebar(*state, &window);
    window.resize(VeskSidebar::kWidth, 800);
    window.show();
    EXPECT_EQ(sidebar->width(), 232);
    // With no section chosen, the Home row is drawn active.
    state->setSection(std::nullopt); // none draws Home active

    for (ColorScheme s : {ColorScheme::light, ColorScheme::dark}) {
        applyScheme(&window, s);
        const QImage img = sidebar->grab().toImage();
        const QRect home = row(*sidebar, AppSection::home)->geometry();
        const int mid = home.center().y();
        if (s == ColorScheme::light) {
            // In light, the active row has a full accent fill.
            EXPECT_TRUE(near(img.pixelColor(home.right() - 5, mid), color(Token::accent, s)));
        } else {
            // In dark, the row is filled with the raised colour and has an accent strip at its
            // left edge that is less than 3 px wide.
            EXPECT_TRUE(near(img.pixelColor(home.right() - 5, mid), color(Token::raised, s)));
            EXPECT_TRUE(near(img.pixelColor(home.left(), mid), color(Token::accent, s)));
            EXPECT_TRUE(near(img.pixelColor(home.left() + 3, mid), color(Token::raised, s)));
        }
        // An inactive row has no fill.
        const QRect other = row(*sidebar, AppSection::history)->geometry();
        // The inactive row shows the plain sidebar colour at the same point.
        EXPECT_TRUE(near(img.pixelColor(other.right() - 5, other.center().y()), color(Token::sidebar, s)));
    }

    // Text in the active row: onAccent in light, textPrimary in dark (the brightest pixels).
    applyScheme(&window, ColorScheme::light);
    QImage lightRow = row(*sidebar, AppSection::home)->grab().toImage();
    bool onAccentText = false;
    // Scans part of the row's label area for any pixel within tolerance 12 of onAccent, since
    // antialiasing leaves few exact matches.
    for (int x = 40; x < 90 && !onAccentText; ++x)
        for (int y = 10; y < 28 && !onAccentText; ++y)
            onAccentText = near(lightRow.pixelColor(x, y), color(Token::onAccent, ColorScheme::light), 12);
    EXPECT_TRUE(onAccentText);

    // Clicking a row sets the model's section.
    QTest::mouseClick(row(*sidebar, AppSection::home), Qt::LeftButton);
    EXPECT_EQ(state->section(), AppSection::home);
    QTest::mouseClick(row(*sidebar, AppSection::calendar), Qt::LeftButton);
    EXPECT_EQ(state->section(), AppSection::calendar);
    auto captions = sidebar->findChildren<QLabel*>("groupLabel");
    // There are exactly two group captions, DO and then LIBRARY.
    ASSERT_EQ(captions.size(), 2);
    EXPECT_EQ(captions[0]->text(), "DO");
    EXPECT_EQ(captions[1]->text(), "LIBRARY");
}

TEST(VeskSidebar, ChipTexts)
{
    FakeServices services;
    auto state = services.makeModel();
    auto texts = [&] {
        // The tuple lets each expectation compare title, subtitle and card flag together.
        const auto t = VeskSidebar::chipTexts(*state);
        return std::tuple(t.title.toStdString(), t.subtitle.toStdString(), t.card);
    };
    // With no card, the chip reads "No card" with a prompt, and the card flag is off.
    EXPECT_EQ(texts(), std::tuple("No card", "insert to import", false));
    state->cardImport().seedSources({card("Untitled", std::nullopt), card("RICOH", std::string("Ricoh"))});
    // With two cards and none chosen, the first card, which has no vendor, gives "Unknown camera
    // card".
    EXPECT_EQ(texts(), std::tuple("Unknown camera card", "ready to import", true));
    state->cardImport().chooseSource(state->cardImport().sources()[1].id());
    // Choosing the second source switches the title to its vendor.
    EXPECT_EQ(texts(), std::tuple("Ricoh card", "ready to import", true));

    VeskSidebar sidebar(*state);
    // A live sidebar updates its chip label when the sources change.
    EXPECT_EQ(sidebar.findChild<QLabel*>("chipTitle")->text(), "Ricoh card");
    state->cardImport().seedSources({});
    EXPECT_EQ(sidebar.findChild<QLabel*>("chipTitle")->text(), "No card");
}

TEST(VeskSidebar, ToggleFlipsTheSchemeOnShowAndAForcedThemeStays)
{
    FakeServices services;
    auto state = services.makeModel();
    FakeSchemeProvider system;
    // The fake desktop reports dark, which the "system" appearance follows.
    system.value = DesktopScheme::dark;
    {
        MainWindow window(*state, std::nullopt, &system);
        // Turning off delete-on-close leaves the stack-allocated window to be destroyed only at
        // the end of its scope.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_EQ(window.scheme(), ColorScheme::dark); // appearance "system" follows the desktop
        auto* toggle = window.findChild<QAbstractButton*>("appearanceToggle");
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->toolTip(), "Switch to light mode");
        // Clicking the toggle stores light as the appearance and flips the scheme; the tooltip
        // then offers the opposite mode.
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(state->appearance(), AppState::Appearance::light);
        EXPECT_EQ(window.scheme(), ColorScheme::light);
        EXPECT_EQ(toggle->toolTip(), "Switch to dark mode");
    }
    // A theme given at start (a preview's) names the other theme too, whichever it is, also when
    // the application's palette is already that theme's (as the application sets it at start).
    const QPalette appPalette = QApplication::palette();
    for (const ColorScheme theme : {ColorScheme::dark, ColorScheme::light}) {
        // The application palette is set to the given theme before each window, so the tooltip
        // must come from the given theme rather than from a difference in palette.
        QApplication::setPalette(paletteFor(theme));
        MainWindow given(*state, theme, &system);
        given.setAttribute(Qt::WA_DeleteOnClose, false);
        given.show();
        EXPECT_EQ(given.findChild<QAbstractButton*>("appearanceToggle")->toolTip(),
                  theme == ColorScheme::dark ? "Switch to light mode" : "Switch to dark mode");
    }
    // Restores the palette so later tests start from the original one.
    QApplication::setPalette(appPalette);
    {
        state->setAppearance(AppState::Appearance::dark);
        // A theme given at construction overrides both the stored appearance and the desktop.
        MainWindow forced(*state, ColorScheme::light, &system);
        forced.setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_EQ(forced.scheme(), ColorScheme::light);
        // Under a forced theme, the toggle leaves the stored appearance dark and the scheme light.
        QTest::mouseClick(forced.findChild<QAbstractButton*>("appearanceToggle"), Qt::LeftButton);
        EXPECT_EQ(state->appearance(), AppState::Appearance::dark);
        EXPECT_EQ(forced.scheme(), ColorScheme::light);
        // A desktop change is ignored as well.
        system.set(DesktopScheme::dark);
        EXPECT_EQ(forced.scheme(), ColorScheme::light);
    }
}

TEST(VeskSidebar, NothingIsSqueezedAtTheWindowsSmallestSize)
{
    FakeServices services;
    auto state = services.makeModel();
    MainWindow window(*state, std::nullopt, nullptr);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    // Resizing to 100×100 pushes the window down to its minimum size.
    window.resize(100, 100);
    // Processes pending events so the layout applies the resize before any geometry is read.
    QCoreApplication::processEvents();
    QWidget* sidebar = window.findChild<QWidget*>("veskSidebar");
    EXPECT_LE(sidebar->height(), 672); // the default size holds the whole column
    QWidget* mark = sidebar->findChild<QWidget*>("rodiraMark");
    ASSERT_NE(mark, nullptr);
    // The wordmark keeps its full 25 px height and its fixed top offset.
    EXPECT_EQ(mark->height(), 25);
    EXPECT_EQ(mark->mapTo(sidebar, QPoint(0, 0)).y(), VeskSidebar::kWordmarkTop);
    const QRect chip = sidebar->findChild<QWidget*>("statusChip")->geometry();
    // QRect::bottom is inclusive, so the -1 leaves exactly 16 px below the chip.
    EXPECT_EQ(chip.bottom(), sidebar->height() - 16 - 1); // 16 below the chip
}
} // namespace VESK_UNITY_ID
