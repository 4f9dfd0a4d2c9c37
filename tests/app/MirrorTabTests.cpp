// The back-up screen over the real model and real library folders: the plan's figures and button,
// the idle line without a plan, and the controls a running backup takes away.
#include "VolumeFixture.h"
#include "WorkflowFixture.h"

#include "app/design/TokenLabel.h"
#include "app/design/VeskDropdown.h"
#include "app/screens/backup/MirrorSelection.h"
#include "app/screens/backup/MirrorTab.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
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
    EXPECT_EQ(model->backup().sourceID(), source.id);
    EXPECT_EQ(model->backup().targetIDs(), std::set<Uuid>{target.id});
    ASSERT_TRUE(waitUntil([&] { return tab.backUpButton() != nullptr; }));
    EXPECT_TRUE(hasText(tab, QString("3 files \u00B7 300 bytes to copy")));
    EXPECT_TRUE(hasText(tab, QString("Across 1 backup drive \u00B7 only what\u2019s missing")));
    EXPECT_TRUE(tab.backUpButton()->isEnabled());
    EXPECT_EQ(tab.removeControlCount(), 1);

    // The source unplugged: no plan, no button, and the screen says why.
    stdfs::rename(base / "Source", base / "Away");
    model->backup().recomputePlan();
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
    model->backup().seed({.running = true});
    ASSERT_TRUE(waitUntil([&] { return !tab.sourceDropdown()->isEnabled(); }));
    EXPECT_EQ(tab.removeControlCount(), 0);
    EXPECT_TRUE(hasText(tab, QString("writing\u2026")));
    model->backup().seed({});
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
        model->probe().hold("mirrorPlan");
        tab = std::make_unique<MirrorTab>(*model, 62, 14, 2);
        tab->show();
        QCoreApplication::processEvents();
    }
    void publish(std::int64_t files, std::int64_t bytes, std::int64_t available)
    {
        MirrorEngine::Plan plan;
        plan.targets.push_back({target.url(), files, bytes, available});
        model->backup().seedPlan(plan);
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
    EXPECT_FALSE(f.model->backup().running());
}

TEST(MirrorTab, RunningFormPercentPausedAndTheDimmedAddRow)
{
    HeldPlanTab f;
    MirrorTab& tab = *f.tab;
    f.model->backup().seed({.running = true, .fraction = 0.125});
    f.model->activity().seedTexts("48 MB/s", {});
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

    f.model->backup().pause();
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasText(tab, QString("Paused \u2014 resume when you\u2019re ready")));
    EXPECT_FALSE(hasText(tab, "48 MB/s"));
    EXPECT_TRUE(hasButton(tab, "Resume"));
    EXPECT_FALSE(hasButton(tab, "Pause"));
    f.model->backup().seed({});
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
    model->probe().hold("mirrorPlan");
    MirrorTab tab(*model, 62, 14, 2);
    tab.show();
    ASSERT_EQ(model->backup().targetIDs(), (std::set<Uuid>{first.id, second.id}));
    ASSERT_TRUE(waitUntil([&] { return model->probe().isHeldWaiting("mirrorPlan"); }));
    mirrorActions::removeTarget(*model, second.id);
    model->probe().release("mirrorPlan");
    ASSERT_TRUE(waitUntil([&] { return tab.backUpButton() != nullptr; }));
    waitUntil([&] { return model->probe().activeJobs() == 0; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasText(tab, QString("2 files \u00B7 200 bytes to copy")));
    EXPECT_TRUE(hasText(tab, QString("Across 1 backup drive \u00B7 only what\u2019s missing")));
    EXPECT_EQ(static_cast<QAbstractButton*>(tab.backUpButton())->text(), "Back up 200 bytes");
}

// The error line shows the backup's own error only: another workflow's failure (an eject) stays
// off this screen.
TEST(MirrorTab, ErrorLineShowsOnlyTheBackupsError)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("mirrorerror");
    const auto source = addLibraryAt(fakes, *model, base / "Source");
    writeMedia(base / "Source/DCIM/IMG_1.JPG", "x");
    markPopulated(*model, source, 1);
    MirrorTab tab(*model, 62, 14, 2);
    tab.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab.errorText().isEmpty());

    // An eject that fails sets the card import's error.
    fakes.failEject(*model, base / "card");
    ASSERT_EQ(model->cardImport().error(), "Eject failed: device busy");
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab.errorText().isEmpty()) << tab.errorText().toStdString();

    // Only one library, so no target: the backup's refusal shows.
    model->backup().run();
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.errorText(), "Choose at least one available target.");
}

// A shown tab over a real backup held before its first file.
struct RunningTab {
    FakeServices fakes;
    std::unique_ptr<AppState> model = fakes.makeModel();
    stdfs::path base = makeFolder("mirrorrunning");
    std::unique_ptr<MirrorTab> tab;

    explicit RunningTab(bool fastCopy = false)
    {
        const auto source = addLibraryAt(fakes, *model, base / "Source");
        const auto target = addLibraryAt(fakes, *model, base / "Target");
        writeMedia(base / "Source/DCIM/IMG_1.JPG", "x");
        markPopulated(*model, source, 1);
        model->setFastCopy(fastCopy);
        model->probe().hold("mirror");
        model->backup().chooseSource(source.id);
        model->backup().chooseTargets({target.id});
        model->backup().run();
        EXPECT_TRUE(model->backup().running());
        // The switch changed after the start says nothing about the running job.
        model->setFastCopy(!fastCopy);
        show();
        // The plan worked out on appearing has landed, so only ticks reach the screen below.
        waitUntil([&] { return model->backup().planState().kind != BackupJob::PlanState::Kind::computing; });
        QCoreApplication::processEvents();
    }
    ~RunningTab()
    {
        tab.reset();
        model->backup().cancel();
        model->probe().release("mirror");
        waitUntil([&] { return !model->backup().running(); });
    }
    // Leaves the section and comes back: a new screen over the same model.
    void show()
    {
        tab = std::make_unique<MirrorTab>(*model, 62, 14, 2);
        tab->show();
        QCoreApplication::processEvents();
    }
    // Ticks as the running job publishes them, with the widget tree's deferred deletes done.
    void tick(int i)
    {
        model->backup().seed({.running = true, .fraction = i / 10.0, .status = "[" + std::to_string(i) + "/9] IMG.JPG"});
        model->activity().seedTexts(std::to_string(i) + " MB/s", {});
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// A press and its release that straddle progress ticks still act: the buttons are not rebuilt.
TEST(MirrorTab, PauseAndCancelActAcrossProgressTicks)
{
    for (const char* name : {"Pause", "Cancel"}) {
        SCOPED_TRACE(name);
        RunningTab f;
        const auto control = f.model->backup().control();
        ASSERT_TRUE(control);
        QPointer<QAbstractButton> button = f.tab->button(name);
        ASSERT_TRUE(button);
        QTest::mousePress(button, Qt::LeftButton);
        for (int i = 1; i <= 3; ++i) f.tick(i);
        ASSERT_TRUE(button) << "the button went with a progress tick";
        QTest::mouseRelease(button, Qt::LeftButton);
        // The figures followed the ticks in place.
        EXPECT_TRUE(hasText(*f.tab, "30%"));
        if (std::string(name) == "Pause") {
            EXPECT_TRUE(f.model->backup().paused());
            EXPECT_TRUE(control->isPaused());
        } else {
            EXPECT_TRUE(control->isCancelled());
        }
    }
}

// The SHA-256 mark says what the running job does, also on a screen opened after it started.
TEST(MirrorTab, VerifyMarkFollowsTheRunNotTheSwitch)
{
    const QString mark = QString("\u2713 sha-256");
    {
        RunningTab fast(true);
        EXPECT_FALSE(hasText(*fast.tab, mark));
        fast.show(); // leave and come back mid-run
        EXPECT_FALSE(hasText(*fast.tab, mark));
    }
    RunningTab verified(false);
    verified.show();
    EXPECT_TRUE(hasText(*verified.tab, mark));
}

// An unplugged drive can leave its empty mount folder behind: the screen judges it as the model
// does, so it is neither chosen as a target nor offered as mounted.
TEST(MirrorTab, EmptyFolderOfAnUnpluggedDriveIsNoTarget)
{
    VolumeFixture volumes;
    const auto base = makeFolder("mirrorunplugged");
    stdfs::create_directories(base / "Drive/Photos");
    volumes.mount({{"BBBB-2222", base / "Drive"}});
    FakeServices fakes;
    volumes.use(*fakes.services);
    auto model = fakes.makeModel();
    const auto source = addLibraryAt(fakes, *model, base / "Source");
    const auto target = addLibraryAt(fakes, *model, base / "Target");
    addLibraryAt(fakes, *model, base / "Drive/Photos");
    writeMedia(base / "Source/DCIM/IMG_1.JPG", "x");
    markPopulated(*model, source, 1);
    stdfs::remove_all(base / "Drive/Photos/.vesk");
    volumes.mount({});
    Q_EMIT fakes.volumeMonitor->unmounted();
    ASSERT_TRUE(stdfs::is_directory(base / "Drive/Photos"));

    MirrorTab tab(*model, 62, 14, 2);
    tab.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->backup().targetIDs(), std::set<Uuid>{target.id});
    model->registry().waitForSidecarWrites();
}

TEST(MirrorTab, WithNothingLeftToAddTheAddRowIsAPlainButton)
{
    HeldPlanTab f;
    auto* add = f.tab->findChild<QAbstractButton*>("addDriveButton");
    ASSERT_NE(add, nullptr);
    for (QWidget* w = add; w; w = w->parentWidget()) EXPECT_EQ(dynamic_cast<VeskDropdown*>(w), nullptr);
    const auto asked = f.fakes.folderChooser->requests.size();
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(f.fakes.folderChooser->requests.size(), asked + 1);
}

// The shown label of a text (TokenLabel has no meta-object of its own: found by dynamic_cast).
TokenLabel* shownLabel(QWidget& tab, const QString& text)
{
    for (auto* w : tab.findChildren<QWidget*>())
        if (auto* l = dynamic_cast<TokenLabel*>(w); l && l->text() == text && l->isVisibleTo(&tab)) return l;
    return nullptr;
}

// With no target yet (the add row alone) the source column is taller than one row: the diagram
// grows to it and nothing in it is squeezed. The captions keep their tracking ("SOURCE" 1.6,
// "ONE JOB · ALL DESTINATIONS" 1) and an unplugged target reads "not mounted" in medium.
TEST(MirrorTab, SourceColumnWholeWithoutTargetsAndTheCaptionsTypography)
{
    // Rebuilt contents show once the posted show has run.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("mirrorlone");
    const auto source = addLibraryAt(fakes, *model, base / "Source");
    writeMedia(base / "Source/DCIM/IMG_1.JPG", "x");
    markPopulated(*model, source, 1);
    auto tab = std::make_unique<MirrorTab>(*model, 62, 14, 2);
    tab->resize(760, 640);
    tab->show();
    settle();
    ASSERT_TRUE(model->backup().targetIDs().empty());
    TokenLabel* eyebrow = shownLabel(*tab, QStringLiteral("SOURCE"));
    ASSERT_NE(eyebrow, nullptr);
    EXPECT_NEAR(eyebrow->textFont().letterSpacing(), 1.6, 0.02);
    EXPECT_EQ(eyebrow->textFont().letterSpacingType(), QFont::AbsoluteSpacing);
    VeskDropdown* dropdown = nullptr;
    for (auto* w : tab->findChildren<QWidget*>())
        if (auto* d = dynamic_cast<VeskDropdown*>(w); d && d->isVisibleTo(tab.get()) && !dropdown) dropdown = d;
    ASSERT_NE(dropdown, nullptr);
    EXPECT_GE(dropdown->height(), dropdown->sizeHint().height());
    EXPECT_GE(eyebrow->height(), eyebrow->sizeHint().height());
    EXPECT_LE(eyebrow->mapTo(tab.get(), QPoint(0, eyebrow->height())).y(), dropdown->mapTo(tab.get(), QPoint(0, 0)).y());

    // An unplugged target; then a running backup's caption.
    const auto away = addLibraryAt(fakes, *model, base / "Away");
    model->backup().chooseTargets({away.id});
    stdfs::remove_all(base / "Away");
    model->registry().waitForSidecarWrites();
    Q_EMIT fakes.volumeMonitor->unmounted();
    tab = std::make_unique<MirrorTab>(*model, 62, 14, 2);
    tab->show();
    settle();
    TokenLabel* notMounted = shownLabel(*tab, QStringLiteral("not mounted"));
    ASSERT_NE(notMounted, nullptr);
    EXPECT_EQ(notMounted->textFont().weight(), QFont::Medium);
    model->backup().seed({.running = true, .fraction = 0.5});
    settle();
    TokenLabel* job = shownLabel(*tab, QStringLiteral("ONE JOB \u00B7 ALL DESTINATIONS"));
    ASSERT_NE(job, nullptr);
    EXPECT_NEAR(job->textFont().letterSpacing(), 1.0, 0.02);
    model->backup().seed({});
}

// Five targets in the smallest window: the page scrolls instead of squeezing the card.
TEST(MirrorTab, PageScrollsWhenTheCardIsTallerThanTheWindow)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("mirrorfive");
    const auto source = addLibraryAt(fakes, *model, base / "Source");
    std::set<Uuid> targets;
    for (int i = 0; i < 5; ++i) targets.insert(addLibraryAt(fakes, *model, base / ("T" + std::to_string(i))).id);
    writeMedia(base / "Source/DCIM/IMG_1.JPG", "x");
    markPopulated(*model, source, 1);
    model->backup().chooseSource(source.id);
    model->backup().chooseTargets(targets);
    MirrorTab tab(*model, 62, 14, 2);
    tab.resize(760, 640);
    tab.show();
    QCoreApplication::processEvents();
    auto* scroll = tab.findChild<QScrollArea*>("mirror.scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    const QMargins m = scroll->widget()->layout()->contentsMargins();
    EXPECT_EQ(m, QMargins(44, 40, 44, 32));
    EXPECT_EQ(scroll->widget()->layout()->spacing(), 16);
    model->registry().waitForSidecarWrites();
}

} // namespace
} // namespace vesk::test
