// The back-up screen over the real model and real library folders: the plan's figures and button,
// the idle line without a plan, and the controls a running backup takes away.
#include "WorkflowFixture.h"

#include "app/design/VeskDropdown.h"
#include "app/screens/backup/MirrorTab.h"

#include <QAbstractButton>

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
    EXPECT_TRUE(hasText(tab, QString("\u25CF writing\u2026")));
    model->setMirrorRunning(false);
}

} // namespace
} // namespace vesk::test
