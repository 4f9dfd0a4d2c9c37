// The back-up screen over the real model and real library folders: the plan's figures and button,
// the idle line without a plan, and the controls a running backup takes away.
#include "VolumeFixture.h"
#include "WorkflowFixture.h"

#include "app/design/TokenLabel.h"
#include "app/design/VeskDropdown.h"
#include "app/screens/backup/BackupTexts.h"
#include "app/screens/backup/MirrorSelection.h"
#include "app/screens/backup/MirrorTab.h"
#include "app/design/Format.h"
#include "app/shell/MainWindow.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace stdfs = std::filesystem;

bool hasText(const MirrorTab& tab, const QString& text) { return tab.texts().contains(text); }

// Libraries on drives of their own, each drive a folder under base mounted through the fixture's
// mount table. plug and pull edit the table and tell the model, as the volume monitor would.
struct DriveTab {
    VolumeFixture volumes;
    stdfs::path base = makeFolder("mirrortab");
    FakeServices fakes;
    std::unique_ptr<AppState> model;
    std::unique_ptr<MirrorTab> tab;

    explicit DriveTab(const std::vector<std::pair<std::string, std::string>>& drives) // uuid -> folder under base
    {
        volumes.mountFolders(base, drives, *fakes.services);
        model = fakes.makeModel();
    }
    ~DriveTab()
    {
        tab.reset();
        model->registry().waitForSidecarWrites();
    }
    Destination library(const std::string& folder) { return addLibraryAt(fakes, *model, base / folder); }
    void show()
    {
        tab = std::make_unique<MirrorTab>(*model, 62, 14, 2);
        tab->show();
        QCoreApplication::processEvents();
    }
    void pull(const std::string& uuid)
    {
        volumes.pull(uuid);
        Q_EMIT fakes.volumeMonitor->unmounted();
    }
    void plug(const std::string& uuid, const std::string& folder)
    {
        volumes.plug(uuid, base / folder);
        Q_EMIT fakes.volumeMonitor->mounted();
    }
};

const std::vector<std::pair<std::string, std::string>> kTwoDrives{{"5555-AAAA", "S"}, {"7777-BBBB", "T"}};


TEST(MirrorTab, ShowsThePlanAndOffersTheButtonOnlyWithIt)
{
    DriveTab f(kTwoDrives);
    const auto source = f.library("S/Source");
    const auto target = f.library("T/Target");
    for (int i = 0; i < 3; ++i) writeMedia(f.base / "S/Source/DCIM" / ("IMG_" + std::to_string(i) + ".JPG"), std::string(100, 'a'));
    markPopulated(*f.model, source, 3);

    f.show(); // appear: source = the populated library, the other becomes the target
    MirrorTab& tab = *f.tab;
    EXPECT_EQ(f.model->backup().sourceID(), source.id);
    EXPECT_EQ(f.model->backup().targetIDs(), std::set<Uuid>{target.id});
    ASSERT_TRUE(waitUntil([&] { return tab.backUpButton() != nullptr; }));
    EXPECT_TRUE(hasText(tab, QString("3 files \u00B7 300 bytes to copy")));
    EXPECT_TRUE(hasText(tab, QString("Across 1 backup drive \u00B7 only what\u2019s missing")));
    EXPECT_TRUE(tab.backUpButton()->isEnabled());
    EXPECT_EQ(tab.removeControlCount(), 1);

    // The source's folder gone: no plan, no button, and the screen says why.
    stdfs::rename(f.base / "S/Source", f.base / "S/Away");
    f.model->backup().recomputePlan();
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

// A shown tab over a source with files and one mounted target on another drive; plan jobs are
// held, so the test publishes the plans itself.
struct HeldPlanTab : DriveTab {
    Destination source;
    Destination target;

    HeldPlanTab() : DriveTab(kTwoDrives)
    {
        source = library("S/Source");
        target = library("T/Target");
        writeMedia(base / "S/Source/DCIM/IMG_1.JPG", "x");
        markPopulated(*model, source, 1);
        model->probe().hold("mirrorPlan");
        show();
    }
    void publish(std::int64_t files, std::int64_t bytes, std::int64_t available, bool spaceKnown = true)
    {
        MirrorPlan plan;
        plan.targets.push_back({target.url(), files, bytes, available});
        plan.targets.back().spaceKnown = spaceKnown;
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

// A target short of space says so on one line, centred in its row like "ready", at the smallest
// window too: the library's long name is shortened first.
TEST(MirrorTab, AnOutOfSpaceStatusSitsOnOneLineInTheMiddleOfItsRow)
{
    HeldPlanTab f;
    f.model->registry().seedConfig([&](AppConfig& config) {
        for (auto& d : config.destinations)
            if (d.id == f.target.id) d.name = "A backup library with a name far too long for its row on the screen";
    });
    f.publish(1234, 2'500'000'000, 1'000'000);
    f.tab->resize(MainWindow::kMinWidth - 232, 700);
    QCoreApplication::processEvents();
    TokenLabel* status = nullptr;
    for (auto* label : f.tab->findChildren<TokenLabel*>())
        if (label->isVisibleTo(f.tab.get()) && label->text().startsWith("needs ")) status = label;
    ASSERT_NE(status, nullptr);
    QWidget* row = status->parentWidget();
    while (row && row->height() != 62) row = row->parentWidget();
    ASSERT_NE(row, nullptr);
    const QFontMetrics metrics(status->font());
    EXPECT_LE(status->height(), metrics.height() + 2) << "one line";
    EXPECT_GE(status->width(), metrics.horizontalAdvance(status->text())) << "never shortened";
    const int centre = status->mapTo(row, status->rect().center()).y();
    EXPECT_NEAR(centre, row->height() / 2, 2);
}

// Conflicts are named beside whatever else holds the plan back, here a target on the source's drive.
TEST(MirrorTab, ConflictsAreNamedBesideTheSameDriveNote)
{
    HeldPlanTab f;
    const auto twin = f.library("S/Twin");
    f.model->backup().chooseTargets({f.target.id, twin.id});
    MirrorPlan plan;
    plan.targets.push_back({f.target.url(), 0, 0, 1000, {"DCIM/IMG_1.JPG"}});
    plan.targets.push_back({twin.url(), 0, 0, 1000});
    f.model->backup().seedPlan(plan);
    QCoreApplication::processEvents();
    const QString sameDrive = QString("\u201C%1\u201D is on the source\u2019s drive \u2014 a copy there is no backup.")
                                  .arg(QString::fromStdString(twin.name));
    EXPECT_TRUE(hasText(*f.tab, sameDrive)) << f.tab->texts().join(" | ").toStdString();
    EXPECT_TRUE(hasText(*f.tab, BackupTexts::conflictLine({"DCIM/IMG_1.JPG on \u201C" + f.target.name + "\u201D"})))
        << f.tab->texts().join(" | ").toStdString();
}

// The drive count under the figures counts the drives that get copies, not every chosen one.
TEST(MirrorTab, TheDriveCountCountsOnlyTheDrivesThatGetCopies)
{
    DriveTab f({{"5555-AAAA", "S"}, {"7777-BBBB", "T"}, {"9999-CCCC", "U"}});
    const auto source = f.library("S/Source");
    const auto first = f.library("T/First");
    const auto second = f.library("U/Second");
    writeMedia(f.base / "S/Source/DCIM/IMG_1.JPG", "x");
    markPopulated(*f.model, source, 1);
    f.model->probe().hold("mirrorPlan");
    f.show();
    f.model->backup().chooseTargets({first.id, second.id});
    const QString one("Across 1 backup drive \u00B7 only what\u2019s missing");
    const QString two("Across 2 backup drives \u00B7 only what\u2019s missing");
    struct Case {
        std::int64_t firstFiles, secondFiles;
        QString summary, across;
    } cases[] = {
        {605, 0, "605 files \u00B7 5.1 MB to copy", one},
        {0, 605, "605 files \u00B7 5.1 MB to copy", one},
        {600, 5, "605 files \u00B7 5.1 MB to copy", two},
    };
    for (const auto& c : cases) {
        MirrorPlan plan;
        plan.targets.push_back({first.url(), c.firstFiles, c.firstFiles ? 5'100'000 - c.secondFiles * 1000 : 0, 1'000'000'000});
        plan.targets.push_back({second.url(), c.secondFiles, c.secondFiles ? (c.firstFiles ? c.secondFiles * 1000 : 5'100'000) : 0,
                                1'000'000'000});
        f.model->backup().seedPlan(plan);
        QCoreApplication::processEvents();
        EXPECT_TRUE(hasText(*f.tab, c.summary)) << f.tab->texts().join(" | ").toStdString();
        EXPECT_TRUE(hasText(*f.tab, c.across)) << f.tab->texts().join(" | ").toStdString();
        EXPECT_FALSE(hasText(*f.tab, c.across == one ? two : one));
    }
}

// A drive that reports no size (0 total and 0 free, as fusefat does) has unknown free space: the
// backup is offered and the run fails where the drive fills, if it does.
TEST(MirrorTab, ADriveOfUnknownFreeSpaceIsNotOutOfSpace)
{
    HeldPlanTab f;
    f.publish(3, 63'000'000, 0, false);
    MirrorTab& tab = *f.tab;
    ASSERT_NE(tab.backUpButton(), nullptr);
    EXPECT_TRUE(tab.backUpButton()->isEnabled());
    EXPECT_TRUE(hasText(tab, QString("Across 1 backup drive \u00B7 only what\u2019s missing")));
    EXPECT_TRUE(hasText(tab, "ready"));
    EXPECT_FALSE(hasText(tab, QString("A backup drive is out of space \u2014 see the flag above")));
}

// The last run's outcome stays above the plan's figures and button: "complete" only when nothing
// failed; each failure names its library, the source's unreadable folders marked as such.
TEST(MirrorTab, TheLastOutcomeStaysAboveThePlan)
{
    HeldPlanTab f;
    MirrorTab& tab = *f.tab;
    f.publish(1, 1, 1'000);
    const std::string summary = "Mirrored 3 files (300 bytes), 0 already present";
    f.model->backup().seedOutcome(BackupJob::Outcome{3, 0, 0, 0, false, true, {}}, summary);
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasText(tab, QString::fromStdString("Backup complete \u00B7 " + summary)));
    ASSERT_NE(tab.backUpButton(), nullptr);

    BackupJob::Outcome partial{3, 0, 0, 2, false, true, {}};
    partial.failedOn = {{"Source", true, 1, "2024: Cannot read source: /x/2024"}, {"Target", false, 1, "No space left on device"}};
    f.model->backup().seedOutcome(partial, summary + ", 2 FAILED");
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasText(tab, QString::fromStdString("Backup finished with errors \u00B7 " + summary + ", 2 FAILED")));
    EXPECT_TRUE(hasText(tab, "1 failed on Source (source): 2024: Cannot read source: /x/2024"));
    EXPECT_TRUE(hasText(tab, "1 failed on Target: No space left on device"));
    EXPECT_FALSE(hasText(tab, QString::fromStdString("Backup complete \u00B7 " + summary)));
}

TEST(MirrorTab, RunningFormPercentPausedAndTheDimmedAddRow)
{
    HeldPlanTab f;
    MirrorTab& tab = *f.tab;
    f.model->backup().seed({.running = true, .fraction = 0.125});
    f.model->activity().seedTexts(JobActivity::Job::mirror, "48 MB/s", {});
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
    DriveTab f(kTwoDrives);
    AppState* model = f.model.get();
    const auto source = f.library("S/Source");
    const auto first = f.library("T/First");
    const auto second = f.library("T/Second");
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) writeMedia(f.base / "S/Source/DCIM" / name, std::string(100, 'a'));
    writeMedia(f.base / "T/First/DCIM/A.JPG", std::string(100, 'a')); // the first target lacks two files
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
    ASSERT_EQ(importErrorText(model->cardImport()), "Eject failed: device busy");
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
        model->activity().seedTexts(JobActivity::Job::mirror, std::to_string(i) + " MB/s", {});
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Presses the named button, does what comes between, and releases the same button, which
    // must have outlived it; none when it did not.
    QPointer<QAbstractButton> pressAcross(const char* name, const std::function<void()>& between, const char* went)
    {
        QPointer<QAbstractButton> button = tab->button(name);
        if (!button) {
            ADD_FAILURE() << "no " << name << " button";
            return button;
        }
        QTest::mousePress(button, Qt::LeftButton);
        between();
        if (!button) {
            ADD_FAILURE() << went;
            return button;
        }
        QTest::mouseRelease(button, Qt::LeftButton);
        return button;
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
        const auto button = f.pressAcross(
            name, [&] { for (int i = 1; i <= 3; ++i) f.tick(i); }, "the button went with a progress tick");
        ASSERT_TRUE(button);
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

// A drive or a card coming mid-run, and new library figures, leave the running form's widgets in
// place: a press on Pause or Cancel before them still acts on its release.
TEST(MirrorTab, PauseAndCancelActWhileDrivesAndCardsComeAndGo)
{
    for (const char* name : {"Pause", "Cancel"}) {
        SCOPED_TRACE(name);
        RunningTab f;
        const auto control = f.model->backup().control();
        ASSERT_TRUE(control);
        int volumeChanges = 0;
        QObject::connect(&f.model->registry(), &LibraryRegistry::changed, [&](LibraryRegistry::Changes what) {
            if (what & LibraryRegistry::Change::availability) ++volumeChanges;
        });
        const auto button = f.pressAcross(name, [&] {
            Q_EMIT f.fakes.volumeMonitor->mounted();
            EXPECT_TRUE(waitUntil([&] { return volumeChanges > 0; }));
            f.model->registry().refreshLibraryStats();
            f.tick(4);
        }, "the button went with a drive change");
        ASSERT_TRUE(button);
        if (std::string(name) == "Pause") {
            EXPECT_TRUE(control->isPaused());
            // Paused, the same button now resumes.
            QCoreApplication::processEvents();
            ASSERT_TRUE(button);
            EXPECT_EQ(button->text(), "Resume");
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_FALSE(control->isPaused());
        } else {
            EXPECT_TRUE(control->isCancelled());
        }
    }
}

// "In sync" covers every chosen target: with one of two chosen backup drives unplugged, a plan
// with nothing to copy for the other says which drive to plug in.
TEST(MirrorTab, InSyncOnlyWhileEveryChosenTargetIsMounted)
{
    DriveTab f({{"5555-AAAA", "S"}, {"7777-BBBB", "T"}, {"9999-CCCC", "U"}});
    const auto source = f.library("S/Photos");
    const auto first = f.library("T/First");
    const auto second = f.library("U/Second");
    for (const char* folder : {"S/Photos", "T/First", "U/Second"}) writeMedia(f.base / folder / "DCIM/IMG_1.JPG", "x");
    markPopulated(*f.model, source, 1);
    f.model->backup().chooseSource(source.id);
    f.model->backup().chooseTargets({first.id, second.id});
    f.show();
    // No index has compared the copies there yet: the backup reads them once, then it is in sync.
    ASSERT_TRUE(waitUntil([&] { return f.tab->backUpButton() && hasText(*f.tab, "2 files to check"); }))
        << f.tab->texts().join(" | ").toStdString();
    QTest::mouseClick(static_cast<QAbstractButton*>(f.tab->backUpButton()), Qt::LeftButton);
    const QString inSync("In sync \u2014 everything here is already on every backup.");
    ASSERT_TRUE(waitUntil([&] { return !f.model->backup().running() && hasText(*f.tab, inSync); }))
        << f.tab->texts().join(" | ").toStdString();

    f.pull("9999-CCCC");
    const QString plugIn = QString("Plug in \u201C%1\u201D to mirror this library to it.").arg(QString::fromStdString(second.name));
    ASSERT_TRUE(waitUntil([&] { return hasText(*f.tab, plugIn); })) << f.tab->texts().join(" | ").toStdString();
    EXPECT_FALSE(hasText(*f.tab, QString("In sync \u2014 everything here is already on the backup.")));

    // Something to copy: the figures, the button for the mounted drive, and still the plug-in line.
    writeMedia(f.base / "S/Photos/DCIM/IMG_2.JPG", "y");
    f.model->backup().recomputePlan();
    ASSERT_TRUE(waitUntil([&] { return f.tab->backUpButton() != nullptr; })) << f.tab->texts().join(" | ").toStdString();
    EXPECT_TRUE(f.tab->backUpButton()->isEnabled());
    EXPECT_TRUE(hasText(*f.tab, plugIn));
    f.plug("9999-CCCC", "U");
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

// The folder the plain add row adds is meant as a backup drive: it becomes a target at once and the
// plan counts it, with no second pick from a list.
TEST(MirrorTab, TheDriveAddedFromTheAddRowIsATargetAtOnce)
{
    DriveTab f({{"5555-AAAA", "S"}, {"7777-BBBB", "T"}, {"9999-CCCC", "U"}});
    const auto source = f.library("S/Photos");
    const auto first = f.library("T/Backup");
    for (int i = 0; i < 3; ++i) writeMedia(f.base / "S/Photos/DCIM" / ("IMG_" + std::to_string(i) + ".JPG"), std::string(100, 'a'));
    markPopulated(*f.model, source, 3);
    f.show();
    ASSERT_TRUE(waitUntil([&] { return f.tab->backUpButton() != nullptr; }));
    ASSERT_EQ(f.model->backup().targetIDs(), std::set<Uuid>{first.id});
    auto* add = f.tab->findChild<QAbstractButton*>("addDriveButton");
    ASSERT_NE(add, nullptr);
    stdfs::create_directories(f.base / "U/Backup");
    f.fakes.folderChooser->answers.push_back({QString::fromStdString((f.base / "U/Backup").string())});
    QTest::mouseClick(add, Qt::LeftButton);
    const auto& libraries = f.model->registry().config().destinations;
    ASSERT_EQ(libraries.size(), 3u);
    EXPECT_EQ(f.model->backup().targetIDs(), (std::set<Uuid>{first.id, libraries[2].id}));
    EXPECT_TRUE(waitUntil([&] {
        return hasText(*f.tab, QString("Across 2 backup drives \u00B7 only what\u2019s missing")) && f.tab->backUpButton();
    })) << f.tab->texts().join(" | ").toStdString();
    EXPECT_TRUE(hasText(*f.tab, QString::fromStdString(libraries[2].name)));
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
    // The unplug re-works the plan in the background, and its result rebuilds the rows once more.
    TokenLabel* notMounted = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (notMounted = shownLabel(*tab, QStringLiteral("not mounted"))) != nullptr; }));
    EXPECT_EQ(notMounted->textFont().weight(), QFont::Medium);
    model->backup().seed({.running = true, .fraction = 0.5});
    TokenLabel* job = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (job = shownLabel(*tab, QStringLiteral("ONE JOB \u00B7 ALL DESTINATIONS"))) != nullptr; }));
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

// The plan, its figures and the Back up button follow the source and the target as their drives
// come and go while the screen shows, without leaving the section.
TEST(MirrorTab, PlanFollowsDrivesPluggedInAndPulled)
{
    DriveTab f({{"5555-AAAA", "S"}, {"7777-BBBB", "T"}});
    const auto source = f.library("S/Photos");
    f.library("T/Backup");
    for (int i = 0; i < 3; ++i) writeMedia(f.base / "S/Photos/DCIM" / ("IMG_" + std::to_string(i) + ".JPG"), std::string(100, 'a'));
    markPopulated(*f.model, source, 3);
    f.show();
    const QString toCopy("3 files \u00B7 300 bytes to copy");
    const QString across("Across 1 backup drive \u00B7 only what\u2019s missing");
    ASSERT_TRUE(waitUntil([&] { return f.tab->backUpButton() != nullptr; }));
    EXPECT_TRUE(hasText(*f.tab, across));

    f.pull("7777-BBBB");
    // The chosen target is named: it is the drive to plug in.
    const QString plugIn = QString("Plug in \u201C%1\u201D to mirror this library to it.")
                               .arg(QString::fromStdString(f.model->registry().config().destinations[1].name));
    ASSERT_TRUE(waitUntil([&] { return hasText(*f.tab, plugIn); })) << f.tab->texts().join(" | ").toStdString();
    EXPECT_EQ(f.tab->backUpButton(), nullptr);
    EXPECT_FALSE(hasText(*f.tab, toCopy));
    EXPECT_TRUE(hasText(*f.tab, "not mounted"));

    f.plug("7777-BBBB", "T");
    ASSERT_TRUE(waitUntil([&] { return f.tab->backUpButton() != nullptr; })) << f.tab->texts().join(" | ").toStdString();
    EXPECT_TRUE(hasText(*f.tab, toCopy));
    EXPECT_TRUE(hasText(*f.tab, across));

    f.pull("5555-AAAA");
    ASSERT_TRUE(waitUntil([&] { return hasText(*f.tab, "Plug in the source library to plan a backup."); }))
        << f.tab->texts().join(" | ").toStdString();
    EXPECT_EQ(f.tab->backUpButton(), nullptr);

    f.plug("5555-AAAA", "S");
    ASSERT_TRUE(waitUntil([&] { return f.tab->backUpButton() != nullptr; })) << f.tab->texts().join(" | ").toStdString();
    EXPECT_TRUE(hasText(*f.tab, toCopy));
    EXPECT_EQ(f.model->backup().sourceID(), source.id);
}

// Counts are of drives: two targets on one backup drive are one drive, and a target on the
// source's own drive is marked and is no backup drive (though it is still written to).
TEST(MirrorTab, CountsDrivesAndMarksATargetOnTheSourcesDrive)
{
    DriveTab f({{"5555-AAAA", "S"}, {"7777-BBBB", "T"}});
    const auto source = f.library("S/Photos");
    const auto twin = f.library("S/Twin");
    const auto a = f.library("T/A");
    const auto b = f.library("T/B");
    writeMedia(f.base / "S/Photos/DCIM/IMG_1.JPG", "x");
    markPopulated(*f.model, source, 1);
    f.model->backup().chooseSource(source.id);
    f.model->backup().chooseTargets({twin.id, a.id, b.id});
    f.show();
    ASSERT_TRUE(waitUntil([&] { return f.tab->backUpButton() != nullptr; })) << f.tab->texts().join(" | ").toStdString();
    EXPECT_TRUE(hasText(*f.tab, QString("Across 1 backup drive \u00B7 only what\u2019s missing")))
        << f.tab->texts().join(" | ").toStdString();
    // The drive count stands over the files bound for that drive; the twin's copy is named apart,
    // and the button states the same figures.
    EXPECT_TRUE(hasText(*f.tab, QString("2 files \u00B7 2 bytes to copy"))) << f.tab->texts().join(" | ").toStdString();
    EXPECT_TRUE(f.tab->buttonTexts().contains(BackupTexts::backUpButton(2))) << f.tab->buttonTexts().join(" | ").toStdString();
    EXPECT_TRUE(hasText(*f.tab, QString("\u201C%1\u201D is on the source\u2019s drive \u2014 a copy there is no backup.")
                                    .arg(QString::fromStdString(twin.name))));
    EXPECT_EQ(f.tab->texts().count("same drive as the source"), 1);
    EXPECT_EQ(f.tab->texts().count("ready"), 2);

    // A running backup writes to two drives: the source's and the backup drive.
    BackupJob::Seed running;
    running.running = true;
    f.model->backup().seed(running);
    ASSERT_TRUE(waitUntil([&] { return hasText(*f.tab, QString("Copying & verifying to 2 drives\u2026")); }))
        << f.tab->texts().join(" | ").toStdString();
    f.model->backup().seed({});

    // Only the twin left: nothing would be backed up on another drive, so nothing is offered.
    f.model->backup().chooseTargets({twin.id});
    const QString sameDrive = QString("\u201C%1\u201D is on the source\u2019s drive \u2014 a copy there is no backup.")
                                  .arg(QString::fromStdString(twin.name));
    ASSERT_TRUE(waitUntil([&] { return hasText(*f.tab, sameDrive) && f.tab->backUpButton(); }))
        << f.tab->texts().join(" | ").toStdString();
    EXPECT_FALSE(f.tab->backUpButton()->isEnabled());
    EXPECT_FALSE(hasText(*f.tab, QString("Across 0 backup drives \u00B7 only what\u2019s missing")));

    // A file of its size there, still to check: still no "In sync", and nothing offered.
    writeMedia(f.base / "S/Twin/DCIM/IMG_1.JPG", "x");
    f.model->backup().recomputePlan();
    ASSERT_TRUE(waitUntil([&] { return hasText(*f.tab, "1 file to check") && hasText(*f.tab, sameDrive); }))
        << f.tab->texts().join(" | ").toStdString();
    ASSERT_TRUE(f.tab->backUpButton());
    EXPECT_FALSE(f.tab->backUpButton()->isEnabled());
    for (const auto& text : f.tab->texts()) EXPECT_FALSE(text.startsWith("In sync")) << text.toStdString();
}

// One drive reached through two mount points (a share without a volume UUID, mounted twice): a
// library found through either mount is on the source's drive and no backup drive, while a
// library on another drive still is one.
TEST(MirrorTab, ATargetReachedThroughAnotherMountOfTheSourcesDriveIsNoBackupDrive)
{
    DriveTab f(std::vector<std::pair<std::string, std::string>>{{"7777-BBBB", "T"}});
    const stdfs::path table = f.volumes.proc / "self/mountinfo";
    std::string lines = readFile(table);
    for (const char* point : {"S", "S-again"}) {
        stdfs::create_directories(f.base / point);
        lines += "40 1 0:53 / " + (f.base / point).string() + " rw,relatime - nfs4 nas:/photos rw\n";
    }
    writeFile(table, lines);
    Q_EMIT f.fakes.volumeMonitor->mounted();
    const auto source = f.library("S/Photos");
    const auto twin = f.library("S-again/Twin");
    const auto backup = f.library("T/Backup");
    ASSERT_TRUE(f.model->registry().isAvailable(source) && f.model->registry().isAvailable(twin));
    EXPECT_EQ(f.model->registry().driveCount({source, twin}), 1);
    EXPECT_EQ(f.model->registry().driveCount({source, twin, backup}), 2);

    writeMedia(f.base / "S/Photos/DCIM/IMG_1.JPG", "x");
    markPopulated(*f.model, source, 1);
    f.model->backup().chooseSource(source.id);
    f.model->backup().chooseTargets({twin.id});
    f.show();
    const QString across("Across 1 backup drive \u00B7 only what\u2019s missing");
    const QString sameDrive = QString("\u201C%1\u201D is on the source\u2019s drive \u2014 a copy there is no backup.")
                                  .arg(QString::fromStdString(twin.name));
    ASSERT_TRUE(waitUntil([&] { return hasText(*f.tab, sameDrive) && f.tab->backUpButton(); }))
        << f.tab->texts().join(" | ").toStdString();
    EXPECT_FALSE(f.tab->backUpButton()->isEnabled());
    EXPECT_FALSE(hasText(*f.tab, across));
    EXPECT_EQ(f.tab->texts().count("same drive as the source"), 1);

    f.model->backup().chooseTargets({twin.id, backup.id});
    ASSERT_TRUE(waitUntil([&] { return hasText(*f.tab, across) && f.tab->backUpButton(); }))
        << f.tab->texts().join(" | ").toStdString();
    EXPECT_TRUE(f.tab->backUpButton()->isEnabled());
}

// A grab of the window beside the screenshots, to look at.
void grabWindow(QWidget& window, const std::string& name)
{
    const stdfs::path out = stdfs::path(VESK_FIXTURES_DIR).parent_path().parent_path() / "build" / "screenshots";
    stdfs::create_directories(out);
    window.grab().save(QString::fromStdString((out / (name + "-980x640.png")).string()));
}

// Whether the widget lies whole inside the window, left to right.
bool withinWidth(const QWidget& widget, const QWidget& window)
{
    const QPoint at = widget.mapTo(&window, QPoint(0, 0));
    return at.x() >= 0 && at.x() + widget.width() <= window.width();
}

// Other files at three source files' paths on the target while two more remain to copy, in the
// smallest window: the conflicts are named beside the figures, every line of the card stays inside
// the window (wrapped, shown whole), and so do the target's status and remove button; the run
// then ends "finished with conflicts", never with the complete mark.
TEST(MirrorTab, ConflictsAreNamedBesideFilesToCopyAndTheCardStaysInTheSmallestWindow)
{
    DriveTab f(kTwoDrives);
    const auto source = f.library("S/Photos");
    const auto target = f.library("T/Backup drive for the studio");
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "DCIM/100CANON/IMG_000" + std::to_string(i) + ".JPG";
        writeMedia(f.base / "S/Photos" / name, "source " + std::to_string(i));
        if (i <= 3) writeMedia(f.base / "T/Backup drive for the studio" / name, "edited elsewhere");
    }
    markPopulated(*f.model, source, 5);
    f.model->backup().chooseSource(source.id);
    f.model->backup().chooseTargets({target.id});
    MainWindow window(*f.model, ColorScheme::light, nullptr);
    window.resize(980, 640);
    window.show();
    f.model->setSection(AppSection::mirror);
    QCoreApplication::processEvents();
    auto* tab = window.findChild<MirrorTab*>();
    ASSERT_NE(tab, nullptr);

    const QString conflicts = QString("Not in sync \u2014 another file stands at the path of 3 source files, and a "
                                      "backup never overwrites it: DCIM/100CANON/IMG_0001.JPG on \u201C%1\u201D, "
                                      "DCIM/100CANON/IMG_0002.JPG on \u201C%1\u201D, DCIM/100CANON/IMG_0003.JPG on "
                                      "\u201C%1\u201D")
                                  .arg(QString::fromStdString(target.name));
    ASSERT_TRUE(waitUntil([&] { return tab->backUpButton() && hasText(*tab, conflicts); }))
        << tab->texts().join(" | ").toStdString();
    EXPECT_TRUE(hasText(*tab, QString("2 files \u00B7 %1 to copy").arg(format::bytes(16))));
    const auto allInside = [&] {
        QCoreApplication::processEvents();
        for (auto* label : tab->findChildren<TokenLabel*>()) {
            if (!label->isVisibleTo(tab) || label->text().isEmpty()) continue;
            EXPECT_TRUE(withinWidth(*label, window)) << label->text().toStdString();
            if (label->hasHeightForWidth())
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
        for (auto* button : tab->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(tab)) EXPECT_TRUE(withinWidth(*button, window)) << button->toolTip().toStdString();
    };
    allInside();
    grabWindow(window, "backup-conflicts");
    EXPECT_TRUE(hasText(*tab, "ready"));
    EXPECT_EQ(tab->removeControlCount(), 1);

    QTest::mouseClick(static_cast<QAbstractButton*>(tab->backUpButton()), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !f.model->backup().running() && !tab->backUpButton() && hasText(*tab, conflicts); }))
        << tab->texts().join(" | ").toStdString();
    const QString outcome = QString::fromStdString("Backup finished with conflicts \u00B7 " + f.model->backup().status()) +
                            QString(" \u00B7 in conflict: DCIM/100CANON/IMG_0001.JPG on \u201C%1\u201D, "
                                    "DCIM/100CANON/IMG_0002.JPG on \u201C%1\u201D, DCIM/100CANON/IMG_0003.JPG on \u201C%1\u201D")
                                .arg(QString::fromStdString(target.name));
    EXPECT_TRUE(hasText(*tab, outcome)) << tab->texts().join(" | ").toStdString();
    for (const auto& text : tab->texts()) {
        EXPECT_FALSE(text.startsWith("Backup complete")) << text.toStdString();
        EXPECT_FALSE(text.startsWith("In sync")) << text.toStdString();
    }
    allInside();
    grabWindow(window, "backup-finished-with-conflicts");
    EXPECT_EQ(readFile(f.base / "T/Backup drive for the studio/DCIM/100CANON/IMG_0001.JPG"), "edited elsewhere");
}

// Another photo of the same size at a source photo's path on the backup, and a copy whose
// content no index has compared yet: the plan offers Back up to check them and never says "In
// sync"; the run names the conflict in its outcome line, the plan under it names it too, also
// after a relaunch; once the other photo makes way, the next plan is in sync without reading
// again what the run compared.
TEST(MirrorTab, ASameSizeOtherFileOnTheBackupIsAConflictNeverInSync)
{
    DriveTab f(kTwoDrives);
    const auto source = f.library("S/Photos");
    const auto target = f.library("T/Backup");
    writeMedia(f.base / "S/Photos/DCIM/IMG_1.JPG", "photo A1");
    writeMedia(f.base / "T/Backup/DCIM/IMG_1.JPG", "photo B1");
    writeMedia(f.base / "S/Photos/DCIM/IMG_2.JPG", "the same");
    writeMedia(f.base / "T/Backup/DCIM/IMG_2.JPG", "the same");
    markPopulated(*f.model, source, 2);
    f.model->backup().chooseSource(source.id);
    f.model->backup().chooseTargets({target.id});
    f.show();
    const auto noInSync = [&] {
        for (const auto& text : f.tab->texts()) EXPECT_FALSE(text.startsWith("In sync")) << text.toStdString();
    };

    ASSERT_TRUE(waitUntil([&] { return f.tab->backUpButton() && hasText(*f.tab, "2 files to check"); }))
        << f.tab->texts().join(" | ").toStdString();
    EXPECT_TRUE(f.tab->backUpButton()->isEnabled());
    EXPECT_EQ(f.tab->buttonTexts().filter("Back up"), QStringList{"Back up"});
    noInSync();

    const QString conflict = QString("Not in sync \u2014 another file stands at the path of 1 source file, and a backup "
                                     "never overwrites it: DCIM/IMG_1.JPG on \u201C%1\u201D")
                                 .arg(QString::fromStdString(target.name));
    QTest::mouseClick(static_cast<QAbstractButton*>(f.tab->backUpButton()), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !f.model->backup().running() && hasText(*f.tab, conflict); }))
        << f.tab->texts().join(" | ").toStdString();
    EXPECT_EQ(f.model->backup().status(), "Mirrored 0 files (" + formatFileSize(0) + "), 1 already present, 1 conflict");
    EXPECT_TRUE(hasText(*f.tab, QString("Backup finished with conflicts \u00B7 %1 \u00B7 in conflict: DCIM/IMG_1.JPG on "
                                        "\u201C%2\u201D")
                                    .arg(QString::fromStdString(f.model->backup().status()),
                                         QString::fromStdString(target.name))))
        << f.tab->texts().join(" | ").toStdString();
    EXPECT_EQ(f.tab->backUpButton(), nullptr);
    noInSync();
    EXPECT_EQ(readFile(f.base / "T/Backup/DCIM/IMG_1.JPG"), "photo B1");

    // After a relaunch the indexes still tell the two photos apart.
    f.tab.reset();
    f.model->registry().waitForSidecarWrites();
    f.model = f.fakes.makeModel();
    f.model->backup().chooseSource(source.id);
    f.model->backup().chooseTargets({target.id});
    f.show();
    ASSERT_TRUE(waitUntil([&] { return hasText(*f.tab, conflict); })) << f.tab->texts().join(" | ").toStdString();
    EXPECT_EQ(f.tab->backUpButton(), nullptr);
    noInSync();

    // The other photo taken away and the source's copied: in sync, nothing left to check.
    stdfs::remove(f.base / "T/Backup/DCIM/IMG_1.JPG");
    f.model->backup().recomputePlan();
    ASSERT_TRUE(waitUntil([&] { return f.tab->backUpButton() && hasText(*f.tab, QString("1 files \u00B7 %1 to copy").arg(format::bytes(8))); }))
        << f.tab->texts().join(" | ").toStdString();
    QTest::mouseClick(static_cast<QAbstractButton*>(f.tab->backUpButton()), Qt::LeftButton);
    const QString inSync("In sync \u2014 everything here is already on the backup.");
    ASSERT_TRUE(waitUntil([&] { return !f.model->backup().running() && hasText(*f.tab, inSync); }))
        << f.tab->texts().join(" | ").toStdString();
    EXPECT_EQ(f.model->backup().status(), "Mirrored 1 files (" + formatFileSize(8) + "), 1 already present");
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
