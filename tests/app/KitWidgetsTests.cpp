// The rounded panel (the card and surface looks among its own), the token label in both layouts, the
// tick box, the two button styles and the progress bar.
#include "KitTestSupport.h"

#include "app/design/DashedButton.h"
#include "app/design/FocusRing.h"
#include "app/design/RoundedPanel.h"
#include "app/design/Scheme.h"
#include "app/design/SmallSwitch.h"
#include "app/design/SymbolButton.h"
#include "app/design/TextButton.h"
#include "app/design/TextLinkButton.h"
#include "app/design/TickBox.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/design/VeskProgressBar.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace VESK_UNITY_ID {
using namespace vesk;
using vesk::test::blend;
using vesk::test::grabImage;
using vesk::test::near;

TEST(VeskButtons, OpacityByState)
{
    // The first argument decides most: when it is false the result is 0.45 whatever the second,
    // and that 0.45 is the same factor the disabled fill below is blended with. When it is true,
    // the second argument picks 1.0 or 0.85.
    EXPECT_EQ(VeskPrimaryButton::opacity(true, false), 1.0);
    EXPECT_EQ(VeskPrimaryButton::opacity(true, true), 0.85);
    EXPECT_EQ(VeskPrimaryButton::opacity(false, false), 0.45);
    EXPECT_EQ(VeskPrimaryButton::opacity(false, true), 0.45);
    // The ghost button has a one-argument form (true gives 0.6, false gives 1.0) and a
    // two-argument form that gives 0.4 whenever its second argument is false, whatever the first.
    // The 0.4 matches the disabled blend checked in the ghost test.
    EXPECT_EQ(VeskGhostButton::opacity(true), 0.6);
    EXPECT_EQ(VeskGhostButton::opacity(false), 1.0);
    EXPECT_EQ(VeskGhostButton::opacity(false, false), 0.4);
    EXPECT_EQ(VeskGhostButton::opacity(true, false), 0.4);
}

TEST(VeskButtons, PrimaryFillIsAccentAndDimsWhenDisabled)
{
    QWidget window;
    applyScheme(&window, ColorScheme::light);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    auto* button = new VeskPrimaryButton("Import", &window);
    layout->addWidget(button);
    window.resize(300, 120);
    window.show();
    // Probing 8 px in from the left keeps the sample on the fill and off the label, so only the
    // fill colour is tested.
    const QPoint probe(button->x() + 8, button->y() + button->height() / 2); // left padding, no text there
    const QColor accent = color(Token::accent, ColorScheme::light);
    const QColor canvas = color(Token::canvas, ColorScheme::light);
    EXPECT_TRUE(near(grabImage(window).pixelColor(probe), accent));
    button->setEnabled(false);
    // Each channel is accent × 0.45 + canvas × 0.55, compared with the default tolerance of 6 per
    // channel.
    EXPECT_TRUE(near(grabImage(window).pixelColor(probe), blend(accent, canvas, 0.45)));
    // The primary label's font must resolve to the SemiBold face, not just a bold weight.
    EXPECT_EQ(QFontInfo(button->font()).styleName(), "SemiBold");
}

TEST(VeskButtons, GhostButtonKeepsItsOutlineWhateverTheSizeAndDimsWhenDisabled)
{
    QWidget window;
    applyScheme(&window, ColorScheme::dark);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    auto* ghost = new VeskGhostButton("Cancel", 13, &window);
    layout->addWidget(ghost);
    window.resize(300, 120);
    window.show();
    // The size argument 13 is read back as pixels at 96 dpi, so the font's point size must be 13 ×
    // 72 / 96 = 9.75.
    EXPECT_NEAR(ghost->font().pointSizeF() * 96 / 72, 13, 0.01);
    const QImage enabled = grabImage(window);
    // The 1-px outline sits on the button's edge, midway down its left side.
    const QPoint edgeAt(ghost->x(), ghost->y() + ghost->height() / 2);
    const QColor border = color(Token::chromeBorder, ColorScheme::dark);
    const QColor canvas = color(Token::canvas, ColorScheme::dark);
    // The edge pixel gets a tolerance of 10 rather than the default 6, while the interior check
    // below keeps the default.
    EXPECT_TRUE(near(enabled.pixelColor(edgeAt), border, 10));
    const QColor inside = enabled.pixelColor(ghost->x() + 4, ghost->y() + ghost->height() / 2);
    // Four pixels inside the outline the canvas still shows, so the ghost button paints no fill of
    // its own.
    EXPECT_TRUE(near(inside, canvas));
    // Disabled, outline and label fade to 40 % over the background: the button visibly does nothing.
    ghost->setEnabled(false);
    const QImage disabled = grabImage(window);
    // Checking that the two images differ at all catches a widget that ignores its disabled state
    // before the finer colour check runs.
    EXPECT_NE(disabled, enabled);
    EXPECT_TRUE(near(disabled.pixelColor(edgeAt), blend(border, canvas, 0.4), 10));
}

TEST(RoundedPanel, CardSpansItsContainerWithAnInnerBorder)
{
    QWidget window;
    applyScheme(&window, ColorScheme::light);
    auto* layout = new QVBoxLayout(&window);
    // With zero margins the card must fill the whole 400 px width the window is resized to.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = RoundedPanel::card(&window);
    card->setMinimumHeight(60);
    layout->addWidget(card);
    window.resize(400, 60);
    window.show();
    EXPECT_EQ(card->width(), 400);
    const QImage img = grabImage(*card);
    // Row 0 at the horizontal middle is the border, and the middle of the card (200, 30) is the
    // card fill.
    EXPECT_TRUE(near(img.pixelColor(200, 0), color(Token::cardBorder, ColorScheme::light), 10));
    EXPECT_TRUE(near(img.pixelColor(200, 30), color(Token::card, ColorScheme::light)));
    EXPECT_TRUE(near(img.pixelColor(1, 1), color(Token::canvas, ColorScheme::light))); // the corner is cut away
}

TEST(RoundedPanel, SurfaceIsItsFillInsideTheCardBorder)
{
    QWidget window;
    applyScheme(&window, ColorScheme::dark);
    // The surface is placed with setGeometry and no layout, so its size is exactly the 200 × 60
    // probed below.
    auto* surface = RoundedPanel::surface(Token::raised, 10, &window);
    surface->setGeometry(0, 0, 200, 60);
    window.resize(200, 60);
    window.show();
    const QImage img = grabImage(*surface);
    // Both the top edge (100, 0) and the left edge (0, 30) must carry the card border colour even
    // though the fill token is raised.
    EXPECT_TRUE(near(img.pixelColor(100, 0), color(Token::cardBorder, ColorScheme::dark), 10));
    EXPECT_TRUE(near(img.pixelColor(0, 30), color(Token::cardBorder, ColorScheme::dark), 10));
    EXPECT_TRUE(near(img.pixelColor(100, 30), color(Token::raised, ColorScheme::dark)));
    EXPECT_TRUE(near(img.pixelColor(0, 0), color(Token::canvas, ColorScheme::dark))); // the corner is cut away
}

TEST(RoundedPanel, NegativeRadiusMakesACapsuleOfWhateverHeight)
{
    const QColor canvas = color(Token::canvas, ColorScheme::light), card = color(Token::card, ColorScheme::light);
    for (int height : {20, 44}) {
        QWidget window;
        applyScheme(&window, ColorScheme::light);
        auto* panel = new RoundedPanel({Token::card, 1, Token::cardBorder, 1, -1, 1, {}}, &window);
        panel->setGeometry(0, 0, 200, height);
        window.resize(200, height);
        window.show();
        const QImage img = grabImage(*panel);
        // The probe inset scales with the height: 2 px for height 20 and 4 px for height 44.
        // Corner points such as (2, 2) and (197, 17) lie outside a curve whose radius is half the
        // height.
        const int in = height / 10;
        // The corners are cut away along the half-height curve; the ends still reach the edges.
        EXPECT_TRUE(near(img.pixelColor(in, in), canvas)) << height;
        EXPECT_TRUE(near(img.pixelColor(199 - in, height - 1 - in), canvas)) << height;
        // The tight tolerance of 2 makes this a strict check that the leftmost pixel at mid-height
        // is not canvas. The capsule's rounded end still touches the widget's edge there.
        EXPECT_FALSE(near(img.pixelColor(0, height / 2), canvas, 2)) << height;
        // At x = height / 2 the probe sits at the centre of the end's half circle, which must
        // already be card fill.
        EXPECT_TRUE(near(img.pixelColor(height / 2, height / 2), card)) << height;
        EXPECT_TRUE(near(img.pixelColor(100, height / 2), card)) << height;
    }
}

TEST(TokenLabel, KitLayoutDrawsItsTokenAndShortensToItsWidth)
{
    QWidget window;
    applyScheme(&window, ColorScheme::dark);
    const QFont font = veskFont(fonts::sans, 13);
    auto* label = new TokenLabel(QStringLiteral("IMG_0001.CR3"), font, Token::accent, &window);
    EXPECT_EQ(label->layout(), TokenLabel::Layout::kit);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The height hint is the font's line height rounded up, so a line height of 15.3 would give
    // 16.
    EXPECT_EQ(label->sizeHint().height(), int(std::ceil(QFontMetricsF(font).height())));
    const int shortWidth = label->sizeHint().width();
    label->setText(QStringLiteral("A much longer name for the same file.CR3"));
    EXPECT_GT(label->sizeHint().width(), shortWidth);
    label->setElideRight(true);
    // Squeezing the label back to the short text's width forces the longer text to be shortened.
    label->setGeometry(0, 0, shortWidth, label->sizeHint().height());
    window.resize(400, 40);
    window.show();
    // The shown text ends in U+2026, the horizontal ellipsis, while text() below still returns the
    // full string.
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026))) << label->shownText().toStdString();
    EXPECT_EQ(label->text(), QStringLiteral("A much longer name for the same file.CR3"));
    // Drawn in the token's colour of the window's scheme, whatever its palette says.
    const QImage img = grabImage(*label);
    // The loops stop at the first pixel within 12 of the dark-scheme accent. One such pixel
    // anywhere is enough to show the label drew in its token's colour.
    bool accent = false;
    for (int x = 0; x < img.width() && !accent; ++x)
        for (int y = 0; y < img.height() && !accent; ++y)
            accent = near(img.pixelColor(x, y), color(Token::accent, ColorScheme::dark), 12);
    EXPECT_TRUE(accent);
}

TEST(TokenLabel, QLabelLayoutRecoloursWithTheSchemeAndMeasuresAWrappedTextAtItsCap)
{
    QWidget window;
    applyScheme(&window, ColorScheme::light);
    auto* label =
        TokenLabel::qlabel(QStringLiteral("Anything below is anonymous, and you can switch it off here at any "
                                          "time without losing a thing."),
                           veskFont(fonts::sans, 14), Token::textMuted, &window);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The two fonts are compared by pixel size, the unit in which the kit's fonts are given.
    EXPECT_EQ(label->textFont().pixelSize(), veskFont(fonts::sans, 14).pixelSize());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), color(Token::textMuted, ColorScheme::light));
    // Reapplying a scheme to the window must re-resolve the label's token, with no call on the
    // label itself.
    applyScheme(&window, ColorScheme::dark);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), color(Token::textMuted, ColorScheme::dark));
    // Changing the token takes effect at once in the current dark scheme.
    label->setToken(Token::clayEvent);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), color(Token::clayEvent, ColorScheme::dark));

    label->setWordWrap(true);
    label->setMaximumWidth(160);
    EXPECT_TRUE(label->hasHeightForWidth());
    // The maximum width of 160 caps the measurement, so asking for 1000 px must give the same
    // height as 160.
    EXPECT_EQ(label->heightForWidth(1000), label->heightForWidth(160));
    // At least two lines tall proves the text was measured wrapped at 160 px rather than laid out
    // on one 1000 px line.
    EXPECT_GE(label->heightForWidth(1000), 2 * QFontMetrics(label->font()).height()); // wrapped at 160, not 1000
}

TEST(TickBox, DropMovesTheBoxDownInATallerWidget)
{
    QWidget window;
    applyScheme(&window, ColorScheme::light);
    auto* tick = new TickBox({19, 5, 11, Token::chromeBorder, std::nullopt, 1}, &window);
    tick->setChecked(true);
    window.resize(40, 40);
    window.show();
    // The box is expected to be 19 wide and 20 high, one pixel taller than wide.
    EXPECT_EQ(tick->size(), QSize(19, 20));
    const QImage img = grabImage(*tick);
    const QColor accent = color(Token::accent, ColorScheme::light);
    // The row above the box is checked with the wide tolerance of 30, so even a faint accent there
    // fails. The box must sit below row 0.
    EXPECT_FALSE(near(img.pixelColor(9, 0), accent, 30)); // the row above the box
    // The bottom row (y = 19) is accent, which shows the checked box was pushed down to the
    // widget's lower edge.
    EXPECT_TRUE(near(img.pixelColor(9, 19), accent));     // the box's bottom edge
    EXPECT_TRUE(near(img.pixelColor(2, 10), accent));
}

TEST(VeskProgressBar, FillCoversTheClampedFraction)
{
    // Values below 0 clamp to 0 and values above 1 clamp to 1. NaN counts as full, 1, not empty.
    EXPECT_EQ(VeskProgressBar::clampedFraction(-0.2), 0);
    EXPECT_EQ(VeskProgressBar::clampedFraction(0.5), 0.5);
    EXPECT_EQ(VeskProgressBar::clampedFraction(1.7), 1);
    EXPECT_EQ(VeskProgressBar::clampedFraction(std::numeric_limits<double>::quiet_NaN()), 1);

    QWidget window;
    applyScheme(&window, ColorScheme::light);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The 8 matches the height the bar is expected to take in the layout below.
    auto* bar = new VeskProgressBar(0.5, Token::accent, Token::hairline, 8, &window);
    layout->addWidget(bar);
    window.resize(200, 8);
    window.show();
    EXPECT_EQ(bar->height(), 8);
    const QColor fill = color(Token::accent, ColorScheme::light), track = color(Token::hairline, ColorScheme::light);
    struct Case {
        double value;
        QColor at50, at150;
    } cases[] = {{-0.2, track, track}, {0.5, fill, track}, {1.7, fill, fill}, {std::nan(""), fill, fill}};
    for (const Case& c : cases) {
        bar->setValue(c.value);
        const QImage img = grabImage(*bar);
        EXPECT_TRUE(near(img.pixelColor(50, 4), c.at50)) << c.value;
        EXPECT_TRUE(near(img.pixelColor(150, 4), c.at150)) << c.value;
    }
}

// Every kit control marks keyboard focus with a ring of the kit's tokens (on an accent fill, the
// colour drawn on the accent, two pixels in), and never marks focus a click gave it.
TEST(FocusRing, KitControlsShowKeyboardFocusAndNotClickFocus)
{
    struct Case {
        const char* name;
        std::function<QAbstractButton*(QWidget*)> make;
        bool checked; // a tick box or switch that is on wears the accent
    };
    const Case cases[] = {
        {"primary", [](QWidget* p) { return new VeskPrimaryButton("Save", p); }, false},
        {"ghost", [](QWidget* p) { return new VeskGhostButton("Open", 13, p); }, false},
        {"symbol", [](QWidget* p) { return new SymbolButton("xmark", 13, Token::textFaint, p); }, false},
        {"text", [](QWidget* p) { return new TextButton("View", veskFont(fonts::sans, 13), Token::accent, p); }, false},
        {"link", [](QWidget* p) { return new TextLinkButton("Preview", 12, Token::accent, p); }, false},
        {"tick off", [](QWidget* p) { return new TickBox(p); }, false},
        {"tick on", [](QWidget* p) { return new TickBox(p); }, true},
        {"switch off", [](QWidget* p) { return new SmallSwitch(p); }, false},
        {"switch on", [](QWidget* p) { return new SmallSwitch(p); }, true},
        {"dashed", [](QWidget* p) { return new DashedButton("Add destination", p); }, false},
    };
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (scheme == ColorScheme::dark ? " dark" : " light"));
            QWidget window;
            applyScheme(&window, scheme);
            auto* layout = new QHBoxLayout(&window);
            auto* before = new VeskGhostButton("Before", 13, &window);
            layout->addWidget(before);
            QAbstractButton* control = c.make(&window);
            control->setChecked(c.checked);
            // Fixing the size to the size hint keeps the layout from stretching the control, so
            // the probe's coordinates refer to the control's own painting.
            control->setFixedSize(control->sizeHint());
            layout->addWidget(control, 0, Qt::AlignTop);
            // A checked tick box or switch and the primary button all paint an accent fill, so
            // their ring is the on-accent colour and sits two pixels in.
            const bool onAccent = c.checked || std::string(c.name) == "primary";
            window.show();
            window.activateWindow();
            // Keyboard and focus events reach the widgets only once the window is active, so every
            // step below depends on this wait.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            const QColor ring = color(onAccent ? Token::onAccent : Token::accent, scheme);
            // The middle of the top edge, on the ring's 2-pixel line.
            const QPoint probe(control->width() / 2, onAccent ? 3 : 1);
            auto ringShown = [&] { return near(grabImage(*control).pixelColor(probe), ring, 10); };

            // Before anything has focus, no ring may show.
            EXPECT_FALSE(ringShown());
            // Focus is placed on "Before" by mouse so that the Tab that follows is the only
            // keyboard step that brings focus to the control.
            before->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(before, Qt::Key_Tab);
            ASSERT_TRUE(control->hasFocus());
            // The ring is checked both through focusRing::shown and in the pixels, so a control
            // that records the state but does not paint it still fails.
            EXPECT_TRUE(focusRing::shown(*control));
            EXPECT_TRUE(ringShown());

            // The click lands in the control's centre, where it can toggle a tick box or switch.
            // The following setChecked puts the look back so the probe colour stays valid.
            QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() / 2, control->height() / 2));
            control->setChecked(c.checked); // the click only moves focus here; the look stays as it was
            EXPECT_TRUE(control->hasFocus());
            EXPECT_FALSE(focusRing::shown(*control));
            EXPECT_FALSE(ringShown());
            // Moving focus away and back by mouse reason checks that a fresh click focus also
            // stays unmarked.
            before->setFocus(Qt::MouseFocusReason);
            control->setFocus(Qt::MouseFocusReason);
            EXPECT_FALSE(ringShown()) << "focus from a click";
            // Focus the program moves (a layer opening, a screen changing) shows the ring after a
            // key and not after a click.
            before->setFocus(Qt::MouseFocusReason);
            // OtherFocusReason follows the last input: after the mouse-reason step it must not
            // show the ring.
            control->setFocus(Qt::OtherFocusReason);
            EXPECT_FALSE(ringShown()) << "moved by the program after a click";
            before->setFocus(Qt::MouseFocusReason);
            // Escape on "Before" makes a key the last input, so the program's next focus move must
            // show the ring.
            QTest::keyClick(before, Qt::Key_Escape);
            control->setFocus(Qt::OtherFocusReason);
            EXPECT_TRUE(ringShown()) << "moved by the program after a key";
        }
    }
}
// Return acts on the kit's buttons as Space does, and neither acts on a button that holds focus
// without showing it: the first key there shows the ring, the next one acts.
TEST(FocusRing, ReturnAndSpaceActOnlyOnAButtonThatShowsTheRing)
{
    // Return, the keypad's Enter and Space must all behave alike.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* before = new VeskGhostButton("Before", 13, &window);
        auto* control = new VeskPrimaryButton("Eject", &window);
        auto* toggle = new SmallSwitch(&window);
        // The casts give the initializer list one element type so the three widgets can be
        // iterated together.
        for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(control), static_cast<QWidget*>(toggle)})
            layout->addWidget(w);
        int clicks = 0;
        // The lambda captures the counter by reference, which is safe because the window, and with
        // it the button, is destroyed inside the same loop pass.
        QObject::connect(control, &QAbstractButton::clicked, [&] { ++clicks; });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        // Reached by Tab: the key acts at once.
        before->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QTest::keyClick(control, key);
        // Focus came by Tab, so one key press gives exactly one click.
        EXPECT_EQ(clicks, 1);
        QTest::keyClick(control, Qt::Key_Tab);
        // Tab moves focus on to the switch, and the same key must flip it.
        QTest::keyClick(toggle, key);
        EXPECT_TRUE(toggle->isChecked()) << "a switch flips";

        // Moved there by the program after a click: the first key shows the ring, the second acts.
        QTest::mouseClick(before, Qt::LeftButton);
        control->setFocus(Qt::OtherFocusReason);
        // A mouse click followed by a program focus move leaves the button focused but unmarked,
        // which is the precondition for the next two steps.
        ASSERT_FALSE(focusRing::shown(*control));
        QTest::keyClick(control, key);
        EXPECT_EQ(clicks, 1) << "acted on a focus the user could not see";
        EXPECT_TRUE(focusRing::shown(*control));
        QTest::keyClick(control, key);
        EXPECT_EQ(clicks, 2);

        // Return with a modifier is not the button's.
        QTest::keyClick(control, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(clicks, 2);
    }
}
// A link's ring runs round its words, not through them: no letter reaches the ring's band.
TEST(FocusRing, LinkRingLeavesTheLettersClear)
{
    QWidget window;
    applyScheme(&window, ColorScheme::light);
    auto* layout = new QHBoxLayout(&window);
    // The descenders of j, g and y, the capitals and the comma give ink near the bottom and top of
    // the line, where a ring could cut through letters.
    auto* link = new TextLinkButton("Privacy Policy, jgy", 13, Token::accent, &window);
    // The symbol is added so its glyph is covered by the same clearance check as the words.
    link->setSymbol("link");
    layout->addWidget(link);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Without focus no ring is drawn, so every non-background pixel belongs to the words or the
    // symbol.
    link->clearFocus(); // the words alone
    const QImage plain = grabImage(*link);
    // The top-left pixel is taken as background and must be ink-free for the scan to mean
    // anything.
    const QColor background = plain.pixelColor(0, 0);
    // The band is the ring's width truncated to whole pixels, measured in from each of the four
    // edges.
    const int band = int(focusRing::kWidth);
    int ink = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            if (near(plain.pixelColor(x, y), background, 8)) continue;
            ++ink;
            const bool inBand = x < band || y < band || x >= plain.width() - band || y >= plain.height() - band;
            EXPECT_FALSE(inBand) << "a letter at " << x << "," << y << " lies under the ring";
            // Stopping at the first offending pixel reports one failure instead of one for every
            // pixel of the letter.
            if (inBand) return;
        }
    // Requiring more than 50 ink pixels keeps the scan from passing on a blank image.
    EXPECT_GT(ink, 50);
}
} // namespace VESK_UNITY_ID
