// The Settings screen end to end over the model: the draft, the status row, the three buttons, the
// template-change outcomes, and removing a named camera through its row.
#include "WorkflowFixture.h"

#include "app/design/Animations.h"
#include "app/design/Scheme.h"
#include "app/design/TokenLabel.h"
#include "app/screens/settings/SettingsTab.h"
#include "app/screens/settings/SettingsTexts.h"
#include "app/screens/settings/TemplateChangeTexts.h"
#include "app/screens/shared/PathLayoutEditor.h"
#include "core/store/LibrarySidecar.h"

#include <QAbstractButton>
#include <QDir>
#include <QLayout>
#include <QMimeData>
#include <QRegularExpression>
#include <QVariantAnimation>

#include <algorithm>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

using C = PathComponent;
const std::vector<C> kDefault = PathTemplate::defaultTemplate().components;

struct Screen {
    SettingsTab& tab;
    QAbstractButton* button(const char* name) { return tab.findChild<QAbstractButton*>(QString("settings.") + name); }
    QString status() { return tab.findChild<TokenLabel*>("settings.status")->text(); }
    Token statusToken() { return tab.findChild<TokenLabel*>("settings.status")->token(); }
    QString symbol() { return tab.findChild<QWidget*>("settings.statusSymbol")->property("symbol").toString(); }
    bool emptyShown() { return !tab.findChild<QWidget*>("settings.emptyDraft")->isHidden(); }
    PathLayoutEditor* editor() { return tab.findChild<PathLayoutEditor*>(); }
    // Reset to default, Revert, Save layout.
    std::array<bool, 3> enabled()
    {
        return {button("resetDefault")->isEnabled(), button("revert")->isEnabled(), button("saveLayout")->isEnabled()};
    }
};

TEST(SettingsTab, DraftStatusAndTemplateChangeOutcomes)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination lib = addLibraryAt(fakes, *model, makeFolder("settings") / "Lib");
    ASSERT_EQ(model->registry().config().pathTemplate.components, kDefault);

    auto tab = std::make_unique<SettingsTab>(*model);
    Screen s{*tab};
    EXPECT_EQ(s.enabled(), (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(s.symbol(), "info.circle");
    EXPECT_EQ(s.status(), SettingsTexts::status(false));
    EXPECT_FALSE(s.emptyShown());

    // A reorder with the same components is a change; the editor's own remove and add too.
    s.editor()->setComponents(kDefault);
    std::unique_ptr<QMimeData> drag(s.editor()->beginDrag(C::year));
    s.editor()->dragEntered(C::monthNumberName);
    s.editor()->endDrag();
    const std::vector<C> swapped{C::monthNumberName, C::year, C::day, C::camera};
    EXPECT_EQ(tab->draft(), swapped);
    EXPECT_EQ(s.status(), "Unsaved layout \u2014 Save to apply, or Revert to discard.");
    EXPECT_EQ(s.statusToken(), Token::clayEvent);
    EXPECT_EQ(s.symbol(), "pencil.circle");
    EXPECT_EQ(s.enabled(), (std::array<bool, 3>{true, true, true}));

    // Nothing indexed: applied once the library is looked through, to config.json and its sidecar.
    s.button("saveLayout")->click();
    ASSERT_TRUE(waitUntil([&] { return !model->layoutChange().checking(); }));
    EXPECT_EQ(model->registry().config().pathTemplate.components, swapped);
    EXPECT_EQ(AppConfig::load(AppConfig::defaultURL(), SystemClock::shared()).pathTemplate.components, swapped);
    model->registry().waitForSidecarWrites();
    EXPECT_EQ(LibrarySidecar::read(lib.url())->pathTemplate.components, swapped);
    EXPECT_EQ(s.symbol(), "info.circle");
    EXPECT_EQ(s.enabled(), (std::array<bool, 3>{true, false, false}));

    // Indexed files: the sheet's request; Cancel keeps the draft dirty, a confirmation cleans it.
    markPopulated(*model, lib, 3);
    s.button("resetDefault")->click();
    EXPECT_EQ(tab->draft(), kDefault);
    EXPECT_EQ(s.enabled(), (std::array<bool, 3>{false, true, true})); // draft = default, saved differs
    s.button("saveLayout")->click();
    ASSERT_TRUE(model->layoutChange().pending());
    model->layoutChange().withdraw();
    EXPECT_EQ(s.symbol(), "pencil.circle");
    EXPECT_EQ(model->registry().config().pathTemplate.components, swapped);
    s.button("saveLayout")->click();
    model->layoutChange().confirm(false);
    EXPECT_EQ(model->registry().config().pathTemplate.components, kDefault);
    EXPECT_EQ(s.symbol(), "info.circle");

    // Hiding and showing keeps the draft; leaving and returning (a new screen) resets it.
    tab->show();
    s.editor()->remove(C::day);
    tab->hide();
    tab->show();
    EXPECT_EQ(tab->draft(), (std::vector<C>{C::year, C::monthNumberName, C::camera}));
    // A later config change is not taken into the draft.
    model->registry().seedConfig([](AppConfig& c) { c.pathTemplate = PathTemplate({C::year}); });
    EXPECT_EQ(tab->draft(), (std::vector<C>{C::year, C::monthNumberName, C::camera}));
    tab = std::make_unique<SettingsTab>(*model);
    EXPECT_EQ(tab->draft(), std::vector<C>{C::year});

    // Removing every chip: the empty text, Save off, Revert and Reset on.
    Screen e{*tab};
    e.editor()->remove(C::year);
    EXPECT_TRUE(e.emptyShown());
    EXPECT_EQ(e.enabled(), (std::array<bool, 3>{true, true, false}));
    // An empty saved layout opens empty and clean (with no library left in another layout).
    model->database()->replaceDayIndex(lib.path, {});
    model->registry().refreshLibraryStats();
    model->registry().seedConfig([](AppConfig& c) { c.pathTemplate = PathTemplate(); });
    tab = std::make_unique<SettingsTab>(*model);
    Screen empty{*tab};
    EXPECT_TRUE(empty.emptyShown());
    EXPECT_EQ(empty.enabled(), (std::array<bool, 3>{true, false, false}));
}

TEST(SettingsTab, StatusTexts)
{
    struct Row {
        bool dirty;
        std::vector<std::string> behind;
        QString status;
        QString symbol;
    };
    const QString normal = "Changing the layout affects new imports. Existing files stay until you re-organise them.";
    const QString unsaved = "Unsaved layout \u2014 Save to apply, or Revert to discard.";
    const Row rows[] = {
        {false, {}, normal, "info.circle"},
        {true, {}, unsaved, "pencil.circle"},
        {true, {"T7"}, unsaved, "pencil.circle"}, // an edit is what Save applies then
        {false, {"T7"}, "\u201CT7\u201D is still in an earlier layout \u2014 Save layout to re-organize it to match.",
         "folder.badge.gearshape"},
        {false, {"T7", "Backup"}, "\u201CT7\u201D and \u201CBackup\u201D are still in an earlier layout \u2014 Save layout to "
                                  "re-organize them to match.", "folder.badge.gearshape"},
        {false, {"A", "B", "C"}, "\u201CA\u201D, \u201CB\u201D and \u201CC\u201D are still in an earlier layout \u2014 "
                                 "Save layout to re-organize them to match.", "folder.badge.gearshape"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SettingsTexts::status(r.dirty, r.behind), r.status);
        EXPECT_EQ(SettingsTexts::statusSymbol(r.dirty, !r.behind.empty()), r.symbol);
    }
}

// The status row's own sentences, the layout-change sheet's explanation and the finished overlay
// spell re-organising one way. The texts given as they stand ("Reorganize my library to match",
// "…until you re-organise them.") keep their own spelling and are pinned where they are shown.
TEST(SettingsTab, OneSpellingOfReorganizeAcrossStatusAndSheet)
{
    namespace T = TemplateChangeTexts;
    const QString texts[] = {SettingsTexts::status(false, {"T7"}), SettingsTexts::status(false, {"T7", "B"}),
                             T::explanation(1, true), T::explanation(2, true), T::finishedTitle(0),
                             T::finishedTitle(2)};
    const QRegularExpression word(QStringLiteral("re-?organi[sz]"), QRegularExpression::CaseInsensitiveOption);
    for (const QString& text : texts) {
        auto matches = word.globalMatch(text);
        ASSERT_TRUE(matches.hasNext()) << text.toStdString();
        while (matches.hasNext())
            EXPECT_EQ(matches.next().captured().toLower(), "re-organiz") << text.toStdString();
    }
}

TEST(SettingsTab, CameraDetailTexts)
{
    const auto profile = [](std::vector<std::string> prefixes, std::vector<std::string> hints) {
        CameraProfile p;
        p.id = "x";
        p.displayName = "X";
        p.filenamePrefixes = std::move(prefixes);
        p.dcimFolderHints = std::move(hints);
        return p;
    };
    EXPECT_EQ(SettingsTexts::cameraDetail(profile({"DSCF", "IMG_"}, {"100MSDCF"})), "files \u201CDSCF\u2026\u201D");
    EXPECT_EQ(SettingsTexts::cameraDetail(profile({"", "DSCF"}, {})), "digit-named files");
    EXPECT_EQ(SettingsTexts::cameraDetail(profile({}, {"100MSDCF", "101"})), "folder \u201C100MSDCF\u201D");
    EXPECT_EQ(SettingsTexts::cameraDetail(profile({}, {})), std::nullopt);
}

TEST(SettingsTab, TrashRemovesTheCameraEverywhere)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const Destination lib = addLibraryAt(fakes, *model, makeFolder("cams") / "Lib");
    model->registry().assignCamera("<b>X</b> & Co", CameraPattern{"ABC_"});
    model->registry().waitForSidecarWrites();
    ASSERT_EQ(model->registry().config().customProfiles.size(), 1u);
    const std::string id = model->registry().config().customProfiles[0].id;
    const QString row = QStringLiteral("camera.") + QString::fromStdString(id);

    SettingsTab tab(*model);
    ASSERT_NE(tab.findChild<QWidget*>(row), nullptr);
    // Shown as plain text, as the model stored it.
    EXPECT_EQ(tab.findChild<TokenLabel*>(row + ".name")->text(),
              QString::fromStdString(model->registry().config().customProfiles[0].displayName));
    EXPECT_TRUE(tab.findChild<TokenLabel*>(row + ".name")->text().startsWith("<b>X"));
    EXPECT_EQ(tab.findChild<TokenLabel*>(row + ".detail")->text(), "files \u201CABC_\u2026\u201D");
    EXPECT_EQ(tab.findChild<QWidget*>("camera.none"), nullptr);

    tab.findChild<QAbstractButton*>(row + ".trash")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tab.findChild<QWidget*>(row), nullptr);
    EXPECT_NE(tab.findChild<QWidget*>("camera.none"), nullptr);
    EXPECT_TRUE(model->registry().config().customProfiles.empty());
    EXPECT_TRUE(AppConfig::load(AppConfig::defaultURL(), SystemClock::shared()).customProfiles.empty());
    model->registry().waitForSidecarWrites();
    EXPECT_TRUE(LibrarySidecar::read(lib.url())->customProfiles.empty());
    EXPECT_FALSE(fakes.keyValueStore->datas.value("vesk.customProfiles").contains("ABC_"));

    // A change made elsewhere (another session adds a camera to the shared store) shows at once;
    // the store's notification does not bring the removed camera back.
    CameraProfile other;
    other.id = "cam.other";
    other.displayName = "Other";
    auto datas = fakes.keyValueStore->datas;
    datas.insert("vesk.customProfiles", QByteArray::fromStdString(toJson(std::vector<CameraProfile>{other}).dump()));
    fakes.keyValueStore->changeExternally(fakes.keyValueStore->strings, datas);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(tab.findChild<QWidget*>("camera.cam.other"), nullptr);
    EXPECT_EQ(tab.findChild<QWidget*>(row), nullptr);
    EXPECT_EQ(tab.findChild<QWidget*>("camera.none"), nullptr);

    // Removing and adding the library again reads its sidecar: the camera stays gone.
    const auto gone = [&] {
        return std::none_of(model->registry().config().customProfiles.begin(), model->registry().config().customProfiles.end(),
                            [&](const CameraProfile& p) { return p.id == id; });
    };
    model->registry().removeDestination(lib);
    addLibraryAt(fakes, *model, lib.url());
    EXPECT_TRUE(gone());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tab.findChild<QWidget*>(row), nullptr);
}

TEST(SettingsTab, ResetAndRevertSlideTheChips)
{
    animations::setEnabled(true);
    struct AnimationsOff {
        ~AnimationsOff() { animations::setEnabled(false); }
    } restore;
    FakeServices fakes;
    auto model = fakes.makeModel();
    SettingsTab tab(*model);
    tab.resize(947, 800);
    tab.show();
    QCoreApplication::processEvents();
    Screen s{tab};
    auto* slide = tab.findChild<QVariantAnimation*>("pathLayoutEditor.slide");
    ASSERT_NE(slide, nullptr);
    for (const char* button : {"resetDefault", "revert"}) {
        s.editor()->remove(C::monthNumberName);
        slide->setCurrentTime(slide->duration());
        s.button(button)->click();
        EXPECT_EQ(slide->state(), QAbstractAnimation::Running) << button;
        slide->setCurrentTime(slide->duration());
        EXPECT_EQ(tab.draft(), kDefault);
        EXPECT_EQ(s.editor()->components(), kDefault);
    }
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

// Offscreen grabs in both themes, for looking at (written to build/screenshots, or $VESK_GRAB_DIR
// when set): the default layout at 947 px, and a dirty draft at 600 px, where the chips wrap and a
// row breaks between a chip and its "/"; both with two named cameras.
TEST(SettingsTab, GrabsInBothThemesWrapTheChipsWhenNarrow)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->registry().assignCamera("Fuji X100", CameraPattern{"DSCF"});
    model->registry().assignCamera("Drone", CameraPattern{"DJI_"});
    for (const auto& [scheme, theme] : {std::pair{ColorScheme::dark, "dusk"}, std::pair{ColorScheme::light, "shore"}}) {
        for (int width : {947, 600}) {
            SettingsTab tab(*model);
            applyScheme(&tab, scheme);
            if (width == 600) tab.findChild<PathLayoutEditor*>()->add(C::fullDate);
            tab.resize(width, 900);
            tab.show();
            QCoreApplication::processEvents();
            auto* editor = tab.findChild<PathLayoutEditor*>();
            const int chipHeight = tab.findChild<QWidget*>("chip.year")->height();
            if (width == 600) {
                EXPECT_GT(editor->height(), 2 * chipHeight); // two rows or more
                // The last chip ends the first row and its "/" opens the second.
                QLayout* flow = editor->layout();
                const int at = flow->indexOf(tab.findChild<QWidget*>("chip.fullDate"));
                ASSERT_GE(at, 0);
                const QRect chip = flow->itemAt(at)->geometry();
                const QRect separator = flow->itemAt(at + 1)->geometry();
                EXPECT_EQ(separator.x(), 0);
                EXPECT_GT(separator.y(), chip.bottom());
            } else {
                EXPECT_LT(editor->height(), 2 * chipHeight);
            }
            const QImage grab = tab.grab().toImage();
            EXPECT_FALSE(grab.isNull());
            const QString dir = qEnvironmentVariable("VESK_GRAB_DIR", QStringLiteral(VESK_SCREENSHOTS_DIR));
            QDir().mkpath(dir);
            EXPECT_TRUE(grab.save(dir + QStringLiteral("/settings-%1-%2.png").arg(width).arg(theme)));
        }
    }
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
