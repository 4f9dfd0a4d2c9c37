// The back-up screen over the real model and real library folders: the plan's figures and button,
// the idle line without a plan, and the controls a running backup takes away.
#include "WorkflowFixture.h"

#include "app/design/VeskDropdown.h"
#include "app/screens/backup/MirrorSelection.h"
#include "app/screens/backup/MirrorTab.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QTest>

namespace vesk::test {
namespace {

namespace stdfs = std::filesystem;

bool hasText(const MirrorTab& tab, const QString& text) { return tab.texts().contains(text); }

TEST(MirrorTab, ShowsThePlanAndOffersTheButtonOnlyWithIt)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("mirrortab");
    const auto source = addLibraryAt(fakes, *model, base / "Source");
    const auto target = addLibraryAt(fakes, *model, base / "Target");
    for (int i = 0; i < 3; ++i) writeMedia(base / "Source/DCIM" / ("IMG_" + std::to_string(i) + ".JPG"), std::string(100, 'a'));
    markPopulated(*model, source, 3);

    MirrorTab tab(*model, 62, 14, 2);
    tab.show(); // appear: source = the populated library, the other becomes the target
    EXPECT_EQ(model->mirrorSourceID(), source.id);
    EXPECT_EQ(model->mirrorTargetIDs(), std::set<Uuid>{target.id});
    ASSERT_TRUE(waitUntil([&] { return tab.backUpButton() != nullptr; }));
    EXPECT_TRUE(hasText(tab, QString("3 files \u00B7 300 bytes to copy")));
    EXPECT_TRUE(hasText(tab, QString("Across 1 backup drive \u00B7 only what\u2019s missing")));
    EXPECT_TRUE(tab.backUpButton()->isEnabled());
    EXPECT_EQ(tab.removeControlCount(), 1);

    // The source unplugged: no plan, no button, and the screen says why.
    stdfs::rename(base / "Source", base / "Away");
    model->recomputeMirrorPlan();
    ASSERT_TRUE(waitUntil([&] { return hasText(tab, "Plug in the source library to plan a backup."); }));
    EXPECT_EQ(tab.backUpButton(), nullptr);
}

TEST(MirrorTab, RunningBackupLocksTheSelection)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("mirrorrun");
    const auto source = addLibraryAt(fakes, *model, base / "Source");
    addLibraryAt(fakes, *model, base / "Target");
    writeMedia(base / "Source/DCIM/IMG_1.JPG", "x");
    markPopulated(*model, source, 1);
    MirrorTab tab(*model, 62, 14, 2);
    tab.show();
    model->setMirrorRunning(true);
    ASSERT_TRUE(waitUntil([&] { return !tab.sourceDropdown()->isEnabled(); }));
    EXPECT_EQ(tab.removeControlCount(), 0);
    EXPECT_TRUE(hasText(tab, QString("writing\u2026")));
    model->setMirrorRunning(false);
}

bool hasButton(const MirrorTab& tab, const QString& text) { return tab.buttonTexts().contains(text); }

// A shown tab over a source with files and one mounted target; plan jobs are held, so the test
// publishes the plans itself.
struct HeldPlanTab {
    FakeServices fakes;
    std::unique_ptr<AppState> model = fakes.makeModel();
    stdfs::path base = makeFolder("mirrorheld");
    Destination source;
    Destination target;
    std::unique_ptr<MirrorTab> tab;

    HeldPlanTab()
    {
        source = addLibraryAt(fakes, *model, base / "Source");
        target = addLibraryAt(fakes, *model, base / "Target");
        writeMedia(base / "Source/DCIM/IMG_1.JPG", "x");
        markPopulated(*model, source, 1);
        model->jobs().hold("mirrorPlan");
        tab = std::make_unique<MirrorTab>(*model, 62, 14, 2);
        tab->show();
        QCoreApplication::processEvents();
    }
    void publish(std::int64_t files, std::int64_t bytes, std::int64_t available)
    {
        MirrorEngine::Plan plan;
        plan.targets.push_back({target.url(), files, bytes, available});
        model->setMirrorPlan(plan);
        QCoreApplication::processEvents();
    }
};

TEST(MirrorTab, PlanFiguresAndTheOneByteShortTarget)
{
    HeldPlanTab f;
    MirrorTab& tab = *f.tab;
    EXPECT_TRUE(hasText(tab, QString("Checking what\u2019s missing\u2026")));
    EXPECT_EQ(tab.backUpButton(), nullptr);

    f.publish(1234, 2'500'000'000, 2'500'000'000); // equal bytes fit
    ASSERT_NE(tab.backUpButton(), nullptr);
    EXPECT_TRUE(hasText(tab, QString("1,234 files \u00B7 2.5 GB to copy")));
    EXPECT_TRUE(hasText(tab, QString("Across 1 backup drive \u00B7 only what\u2019s missing")));
    EXPECT_TRUE(hasText(tab, "ready"));
    EXPECT_EQ(static_cast<QAbstractButton*>(tab.backUpButton())->text(), "Back up 2.5 GB");
    EXPECT_TRUE(tab.backUpButton()->isEnabled());

    f.publish(1234, 2'500'000'000, 2'499'999'999);
    ASSERT_NE(tab.backUpButton(), nullptr);
    EXPECT_TRUE(hasText(tab, "needs 1 byte more"));
    EXPECT_TRUE(hasText(tab, QString("A backup drive is out of space \u2014 see the flag above")));
    EXPECT_FALSE(tab.backUpButton()->isEnabled());
    QTest::mouseClick(static_cast<QAbstractButton*>(tab.backUpButton()), Qt::LeftButton);
    EXPECT_FALSE(f.model->mirrorRunning());
}

TEST(MirrorTab, RunningFormPercentPausedAndTheDimmedAddRow)
{
    HeldPlanTab f;
    MirrorTab& tab = *f.tab;
    f.model->setMirrorRunning(true);
    f.model->setMirrorStatus("");
    f.model->setMirrorFraction(0.125);
    f.model->setJobSpeedText("48 MB/s");
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasText(tab, "13%"));
    EXPECT_TRUE(hasText(tab, QString("Copying & verifying to 1 drive\u2026")));
    EXPECT_TRUE(hasText(tab, "48 MB/s"));
    EXPECT_TRUE(hasButton(tab, "Pause"));
    // One target of two: the add row stays, dimmed and without its dropdown.
    auto* dimmed = tab.findChild<QWidget*>("addRowDimmed");
    ASSERT_NE(dimmed, nullptr);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(dimmed->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.4);
    EXPECT_EQ(tab.removeControlCount(), 0);

    f.model->setMirrorPaused(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasText(tab, QString("Paused \u2014 resume when you\u2019re ready")));
    EXPECT_FALSE(hasText(tab, "48 MB/s"));
    EXPECT_TRUE(hasButton(tab, "Resume"));
    EXPECT_FALSE(hasButton(tab, "Pause"));
    f.model->setMirrorPaused(false);
    f.model->setMirrorRunning(false);
}

TEST(MirrorTab, OnlyTheNewestPlanIsShown)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("mirrornewest");
    const auto source = addLibraryAt(fakes, *model, base / "Source");
    const auto first = addLibraryAt(fakes, *model, base / "First");
    const auto second = addLibraryAt(fakes, *model, base / "Second");
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) writeMedia(base / "Source/DCIM" / name, std::string(100, 'a'));
    writeMedia(base / "First/DCIM/A.JPG", std::string(100, 'a')); // the first target lacks two files
    markPopulated(*model, source, 3);

    // The plan for both targets is held back; the selection changes before it can land.
    model->jobs().hold("mirrorPlan");
    MirrorTab tab(*model, 62, 14, 2);
    tab.show();
    ASSERT_EQ(model->mirrorTargetIDs(), (std::set<Uuid>{first.id, second.id}));
    ASSERT_TRUE(waitUntil([&] { return model->jobs().isHeldWaiting("mirrorPlan"); }));
    mirrorActions::removeTarget(*model, second.id);
    model->jobs().release("mirrorPlan");
    ASSERT_TRUE(waitUntil([&] { return tab.backUpButton() != nullptr; }));
    waitUntil([&] { return model->jobs().activeCount() == 0; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasText(tab, QString("2 files \u00B7 200 bytes to copy")));
    EXPECT_TRUE(hasText(tab, QString("Across 1 backup drive \u00B7 only what\u2019s missing")));
    EXPECT_EQ(static_cast<QAbstractButton*>(tab.backUpButton())->text(), "Back up 200 bytes");
}

TEST(MirrorTab, ErrorLineShowsTheModelsMessage)
{
    HeldPlanTab f;
    EXPECT_TRUE(f.tab->errorText().isEmpty());
    f.model->setErrorMessage(std::string("Choose at least one available target."));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.tab->errorText(), "Choose at least one available target.");
    f.model->setErrorMessage(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.tab->errorText().isEmpty());
}

} // namespace
} // namespace vesk::test
