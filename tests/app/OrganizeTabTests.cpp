// The organise screen: its rules and texts as tables, the preview's folder cards, drops on the
// empty state, and runs over the real engine with the other drive a tmpfs in a private mount
// namespace (modes and their confirmation, the plan gate, collisions, a cancel mid-run).
#include "VolumeFixture.h"
#include "WorkflowFixture.h"

#include "app/design/TickBox.h"
#include "app/design/TokenLabel.h"
#include "app/model/PreviewSeeder.h"
#include "app/screens/organize/OrganizeTab.h"
#include "app/screens/organize/OrganizeTexts.h"
#include "core/base/Hashing.h"
#include "core/engine/FileHashing.h"
#include "core/platform/IoFaults.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <future>
#include <map>
#include <set>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace stdfs = std::filesystem;
using namespace OrganizeTexts;
using Plan = ReorganizePlan;
using Result = ReorganizeResult;

// Checks the organise screen at three depths: the OrganizeTexts rule and text functions through
// case tables, an OrganizeTab over a faked AppState whose folders, volumes, timers and probes the
// tests steer, and DriveRun, which builds the tab over real tmpfs mounts so the scanner and engine
// move actual bytes. The helpers here (file, plan, figures, drop, pathsOf, digests, contents) turn
// inputs and widget output into plain values for the expectations. Many tab tests follow one
// order: make the model, write media, build and show the tab, add folders, then poll with
// waitUntil, because scanning and planning land later on the event loop. kYearCamera is the
// year-then-camera layout the run tests request, which is why their files land under
// 2023/Unknown_Camera.
const PathTemplate kYearCamera({PathComponent::year, PathComponent::camera});

// Builds a scanned file whose camera ID falls back to the camera name when no ID is given, so
// file(p, 1, nullopt, "id") has an ID but no name. That is the shape the /d case below relies on.
ScannedFile file(const std::string& path, std::int64_t size, std::optional<std::string> camera,
                 std::optional<std::string> id = std::nullopt)
{
    ScannedFile f;
    f.sourceURL = path;
    // Only the last path component is kept, so "/b/two/sub/b.jpg" gets the file name "b.jpg".
    f.fileName = stdfs::path(path).filename().string();
    f.fileSize = size;
    f.cameraID = id ? id : camera;
    f.cameraName = camera;
    return f;
}

// Joins the text of each piece of the figures line into one string, so tests can compare the whole
// line as it reads on screen.
QString figures(const FolderStats& stats)
{
    QString out;
    // An empty FolderStats gives no pieces, so this returns an empty string for it.
    for (const auto& piece : figuresLine(stats)) out += piece.text;
    return out;
}

// Builds a plan whose file count is the sum of files to relocate and collisions. For example,
// plan(3, 2) counts 5 files, which is the "5 files" in every confirmation message below. The
// defaults of 100 bytes free and a 10-byte largest file leave room, so canOrganise fails only
// where a case asks for less room.
Plan plan(std::int64_t toRelocate, std::int64_t collisions, std::int64_t available = 100, std::int64_t largest = 10)
{
    Plan p;
    p.toRelocate = toRelocate;
    p.collisions = collisions;
    // Collisions count towards the files shown. plan(1200, 34) therefore heads the running card as
    // 1,234 files.
    p.fileCount = toRelocate + collisions;
    p.availableBytes = available;
    p.largestFileBytes = largest;
    return p;
}

// Folder figures are gathered per folder from a flat file list. A folder matches by whole path
// components, and its subfolders are included.
TEST(OrganizeTexts, FolderFigures)
{
    const std::vector<ScannedFile> files{
        file("/a/Trip/one.jpg", 1000, "Sony"),          file("/a/Trip2/x.jpg", 5, "Fuji"),
        file("/b/two/a.jpg", 10, "Sony"),                file("/b/two/sub/b.jpg", 10, "Fuji"),
        file("/c/three/a.jpg", 1, "Sony"),               file("/c/three/b.jpg", 1, std::nullopt),
        file("/c/three/c.jpg", 1, "Fuji"),               file("/d/a.jpg", 1, std::nullopt, std::string("id")),
        file("/d/b.jpg", 1, "Sony"),
    };
    // "/a/Trip" must not take in "/a/Trip2" even though the strings share a prefix: only one.jpg
    // counts, 1000 bytes, one camera.
    EXPECT_EQ(folderStats(files, "/a/Trip"), (FolderStats{1, 1000, 1, false})) << "/a/Trip2 is another folder";
    // 1000 bytes show as "1 KB", so sizes here are in decimal units.
    EXPECT_EQ(figures(folderStats(files, "/a/Trip")), "1 files \u00B7 1 KB \u00B7 1 camera recognised");
    // The trailing slash is accepted, and b.jpg in the subfolder "sub" counts: 2 files, 10 + 10 =
    // 20 bytes, Sony and Fuji.
    EXPECT_EQ(figures(folderStats(files, "/b/two/")), "2 files \u00B7 20 bytes \u00B7 2 cameras recognised");
    // Sony, no camera and Fuji: one file without a camera turns the whole folder into "camera not
    // recognised", even though two cameras are known.
    EXPECT_EQ(figures(folderStats(files, "/c/three")), "3 files \u00B7 3 bytes \u00B7 camera not recognised");
    // An identified camera without a name counts as one more distinct value.
    EXPECT_EQ(folderStats(files, "/d").recognised, 2);
    // A folder with no files gives default stats, and the next line shows those render as no
    // pieces at all.
    EXPECT_EQ(folderStats(files, "/e"), FolderStats{});
    EXPECT_TRUE(figuresLine(FolderStats{}).empty());
    // 1234 copies of one file check the thousands separator in the file count.
    std::vector<ScannedFile> many(1234, file("/m/a.jpg", 1, std::nullopt));
    EXPECT_TRUE(figures(folderStats(many, "/m")).startsWith("1,234 files"));
}

// Mode is chosen from two flags. Each row fixes the caption, the confirm button, whether it is
// destructive, the dialog title and the message for a plan of 3 relocations and 2 collisions.
TEST(OrganizeTexts, ModesAndTheirConfirmation)
{
    // The table has no row for keeping originals on another drive: without deleting, the drive
    // does not change the mode, and the first row already covers copy.
    struct Case {
        bool deleteOriginals, sameDrive;
        QString caption, button, title;
        bool destructive;
        QString message; // for a plan of 3 to relocate and 2 collisions
    };
    const std::vector<Case> cases{
        {false, true, "Originals are kept \u2014 the folder is duplicated into the library.", "Copy into Library",
         "Copy files into the library?", false,
         "5 files will be copied into the library. The source folder is left untouched."},
        {true, false, "Copy \u2192 checksum-verify \u2192 remove. Peak extra space \u2248 one file.",
         "Copy, Verify & Delete Originals", "Move files into the library?", true,
         "5 files will be copied, verified, and then removed from the source folder. Originals are deleted only after a "
         "verified copy exists."},
        {true, true, "Same drive as the library \u2014 relocated instantly by rename, no extra space.", "Move into Library",
         "Move files into the library?", true,
         "5 files will be relocated within the same drive by rename \u2014 instant, with no copying and no extra space used."},
    };
    for (const auto& c : cases) {
        // Copy is only chosen when originals are kept. Deleting on another drive means copy,
        // verify and delete; deleting on the same drive means a rename.
        const Mode m = mode(c.deleteOriginals, c.sameDrive);
        EXPECT_EQ(caption(m), c.caption);
        EXPECT_EQ(confirmButton(m), c.button);
        EXPECT_EQ(isDestructive(m), c.destructive);
        // The title depends only on the delete flag, so both deleting modes share "Move files into
        // the library?".
        EXPECT_EQ(confirmTitle(c.deleteOriginals), c.title);
        EXPECT_EQ(confirmMessage(m, plan(3, 2)), c.message);
    }
    // No plan yet reads as zero files rather than failing.
    EXPECT_TRUE(confirmMessage(Mode::copy, std::nullopt).startsWith("0 files"));
    // Deleting originals also removes those of the files already in the library: counted too.
    Plan inPlace = plan(80, 6);
    inPlace.alreadyInPlace = 11;
    EXPECT_EQ(originalsRemoved(inPlace), 97);
    EXPECT_EQ(confirmMessage(Mode::copyVerifyDelete, inPlace),
              "97 originals will be removed from the source folder: 86 after they are copied and verified, 11 already in "
              "the library. Originals are deleted only after a verified copy exists.");
    // A rename names only the 86 files it moves and mentions the 11 in-place originals in a second
    // sentence.
    EXPECT_EQ(confirmMessage(Mode::moveByRename, inPlace),
              "86 files will be relocated within the same drive by rename \u2014 instant, with no copying and no extra "
              "space used. The originals of 11 files already in the library are removed too.");
    // A copy leaves the source untouched, so the 11 already in place are not mentioned at all.
    EXPECT_EQ(confirmMessage(Mode::copy, inPlace),
              "86 files will be copied into the library. The source folder is left untouched.");
    EXPECT_EQ(organiseCaption(true), "copy \u2192 verify \u2192 remove originals");
    EXPECT_EQ(organiseCaption(false), "copy \u2192 verify \u00B7 originals kept");
    EXPECT_EQ(organiseTitle(QString("Photos")), "Organise into Photos");
    EXPECT_EQ(organiseTitle(std::nullopt), "Organise folder");
}

// The organise button needs a library, the library's drive available, and a known plan with
// something to do and room for its largest file.
TEST(OrganizeTexts, OrganiseNeedsAMountedLibraryAndAPlanWithRoom)
{
    struct Case {
        bool library, available;
        std::optional<Plan> plan;
        bool can;
    };
    // Free bytes equal to the largest file is enough (10 and 10); one byte less (9) refuses. A
    // plan of only collisions (0, 1) still counts as work.
    const std::vector<Case> cases{
        {false, false, plan(1, 0), false},
        {true, false, plan(1, 0), false},
        {true, true, std::nullopt, false}, // confirmed only against a known plan
        {true, true, plan(0, 0), false},
        {true, true, plan(0, 1), true},
        {true, true, plan(1, 0, 10, 10), true},
        {true, true, plan(1, 0, 9, 10), false},
    };
    for (const auto& c : cases) EXPECT_EQ(canOrganise(c.library, c.available, c.plan), c.can);
    EXPECT_FALSE(roomWarning(plan(1, 0, 10, 10)));
    // 2000 bytes read as "2 KB", while 999 stays in bytes.
    EXPECT_EQ(roomWarning(plan(1, 0, 999, 2000)),
              "The library volume may not have room even for one file (2 KB needed, 999 bytes free).");

    // The first flag wins over the others: while folders are being read, nothing else is said.
    EXPECT_EQ(planPlaceholder(true, true, true, true), "Reading the folders\u2026");
    // With no library chosen, the other flags make no difference.
    EXPECT_EQ(planPlaceholder(false, false, false, true), "Choose a library to see the plan.");
    EXPECT_EQ(planPlaceholder(false, true, true, true), "Working out the plan\u2026");
    EXPECT_EQ(planPlaceholder(false, true, false, true), "Plug the library in to see the plan.");
}

// Running-card texts come from the folder list and the last status string. Result texts come from
// a ReorganizeResult and a cancelled flag.
TEST(OrganizeTexts, RunningAndResultLines)
{
    // With no folders the subtitle falls back to a generic word. A trailing slash is dropped
    // before the last component is taken.
    EXPECT_EQ(runningSubtitle({}), "folder");
    EXPECT_EQ(runningSubtitle({"/x/Trip/"}), "Trip");
    // Three folders name the first and count the other two.
    EXPECT_EQ(runningSubtitle({"/x/A", "/y/B", "/z/C"}), "A + 2 more");
    // The eyebrow upper-cases the folder name.
    EXPECT_EQ(runningEyebrow({"/x/Trip"}), "ORGANISING \u00B7 TRIP");
    EXPECT_EQ(runningHeading(plan(1200, 34), 9), "Folding 1,234 files into place");
    EXPECT_EQ(runningHeading(std::nullopt, 9), "Folding 9 files into place");
    // An empty status falls back to a generic line; any other status is shown as given.
    EXPECT_EQ(runningStatus(""), "Copying & verifying\u2026");
    EXPECT_EQ(runningStatus("[1/2] A.JPG"), "[1/2] A.JPG");
    EXPECT_EQ(nudgeTitle(1), "1 camera needs a name");
    EXPECT_EQ(nudgeTitle(2), "2 cameras need a name");
    // Unlike the file counts in figures and headings, this count has no thousands separator.
    EXPECT_EQ(nudgeTitle(1234), "1234 cameras need a name");

    // 1200 files of 2000 bytes give the headline, in accent and with a check mark. A cancel turns
    // both the colour and the symbol into a warning.
    Result r;
    r.relocated = 1200;
    r.bytesRelocated = 2000;
    EXPECT_EQ(resultHeadline(r, false), "Re-organised 1200 files \u00B7 2 KB");
    EXPECT_EQ(resultToken(r, false), Token::accent);
    EXPECT_EQ(resultSymbol(r, false), "checkmark.circle.fill");
    EXPECT_EQ(resultHeadline(r, true), "Cancelled \u2014 Re-organised 1200 files \u00B7 2 KB");
    EXPECT_EQ(resultToken(r, true), Token::clayEvent);
    EXPECT_EQ(resultSymbol(r, true), "exclamationmark.triangle.fill");
    // No in-place files, deleted originals or failures give no detail lines.
    EXPECT_TRUE(resultDetails(r).isEmpty());
    r.alreadyInPlace = 2;
    r.deletedOriginals = 1;
    r.failures = {"A.JPG: boom"};
    // A single failure is enough to turn a finished, uncancelled result into the warning colour.
    EXPECT_EQ(resultToken(r, false), Token::clayEvent);
    EXPECT_EQ(resultDetails(r),
              (QStringList{"2 already in place", "1 originals removed after verification", "FAILED: A.JPG: boom"}));
}

// Sends a drop of urls to the drop zone; whether the drag and the drop were accepted.
std::pair<bool, bool> drop(QWidget* zone, const std::vector<stdfs::path>& paths)
{
    // The mime data lives on the stack. That holds because sendEvent delivers both events before
    // this function returns.
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
    mime.setUrls(urls);
    // Both events aim at the zone's centre, so the zone's own handlers receive them rather than a
    // child widget.
    const QPoint at = zone->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &dropped);
    // The flags are read after delivery, so they report what the zone's handlers decided.
    return {enter.isAccepted(), dropped.isAccepted()};
}

// Converts paths to the QStringList form the tab reports its folder cards in, so the two compare
// with EXPECT_EQ.
QStringList pathsOf(const std::vector<stdfs::path>& paths)
{
    QStringList out;
    for (const auto& p : paths) out << QString::fromStdString(p.string());
    return out;
}

// Why there is no plan or the re-organise did not start, as the screen says it.
TEST(OrganizeTexts, ProblemSentences)
{
    using Kind = ReorganizeProblem::Kind;
    // Each problem kind maps to one sentence. A blocked or failed problem carries its own text,
    // and an empty failure text becomes "unknown error".
    struct Case {
        ReorganizeProblem problem;
        QString text;
    };
    // The folder and library names hold "%1" and "%2". The expected text keeps them as written, so
    // the sentence must not be filled in with QString::arg.
    const std::vector<Case> cases = {
        {{Kind::noInput}, "Choose at least one source folder and an available library."},
        {{Kind::folderHoldsLibrary, {}, "/m/%1 old", "Photos %2"},
         QString("\u201C/m/%1 old\u201D contains the library \u201CPhotos %2\u201D. Choose folders outside the library.")},
        {{Kind::blocked, "Photos is being re-organized. Try again when it is done."},
         "Photos is being re-organized. Try again when it is done."},
        {{Kind::failed, "Input/output error"}, "Input/output error"},
        {{Kind::failed, ""}, "unknown error"},
    };
    // The sentence is also streamed as the failure note, so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(problem(c.problem), c.text) << c.text.toStdString();
}

// Seeds the preview data for the organise screen and checks its folder cards, figures, camera
// banner and column width. It then checks that the figures still fit once the window is at its
// smallest.
TEST(OrganizeTab, PreviewShowsTheFolderFiguresInAFixedPlanColumn)
{
    ::setenv("VESK_PREVIEW", "organize", 1);
    // The preview model is built straight from the fake services with a launch option set, rather
    // than through makeModel as the other tests do.
    FakeServices fakes;
    auto model = std::make_unique<AppState>(*fakes.services, AppState::LaunchOptions{true});
    PreviewSeeder(*model).seed(PreviewScreen::organize);
    OrganizeTab tab(*model);
    tab.resize(1100, 760);
    tab.show();
    // The plan column appears once the seeded plan has landed, so the test waits for both the plan
    // view and the column.
    ASSERT_TRUE(waitUntil([&] { return tab.shown() == OrganizeTab::Shown::plan && tab.rightColumn(); }));
    const auto& folders = model->reorganize().sourceFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(tab.folderCards(), pathsOf(folders));
    EXPECT_EQ(figures(tab.folderStats(folders[0])), "18 files \u00B7 347 MB \u00B7 2 cameras recognised");
    EXPECT_EQ(figures(tab.folderStats(folders[1])), "9 files \u00B7 810 MB \u00B7 camera not recognised");
    EXPECT_TRUE(tab.texts().contains("1 camera needs a name"));
    EXPECT_TRUE(tab.texts().contains("They\u2019ll file under Unknown_Camera until then."));
    // The plan column keeps a fixed width of 360 px at 1100 px wide.
    EXPECT_EQ(tab.rightColumn()->width(), 360);

    // The delete-originals tick only shows the choice: a click on it goes to the card and flips it.
    const bool deleting = model->reorganize().deleteOriginals();
    // The tick is found inside the card, and the click goes through the window at the tick's
    // centre, so it reaches whatever widget is on top there.
    const auto* tick = tab.deleteOriginalsCard()->findChild<TickBox*>();
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->isChecked(), deleting);
    // QPointer turns null once its box is deleted, so the filter below can tell new figure boxes
    // from old ones.
    QList<QPointer<QWidget>> before; // gone once deleted: a new box never takes an old one's place
    for (QWidget* box : tab.findChildren<QWidget*>("folderFigures")) before.append(box);
    QTest::mouseClick(tab.windowHandle(), Qt::LeftButton, {}, tick->mapTo(&tab, tick->rect().center()));
    // The model flag flips. That shows the click on the tick reached the card.
    EXPECT_EQ(model->reorganize().deleteOriginals(), !deleting);

    ASSERT_TRUE(tab.nameCamerasButton());
    tab.nameCamerasButton()->click();
    // Naming cameras opens a sheet held by the tab.
    ASSERT_TRUE(tab.cameraSheet());
    EXPECT_TRUE(tab.cameraSheet()->isVisible());

    // In the smallest window (980 wide less the sidebar) the figures wrap inside their cards: no
    // part of them is cut.
    // The flipped tick has the plan worked out again: its new contents replace the old ones, which
    // stay hidden until their deferred delete. The figures looked at are the new ones, however
    // late the plan comes back.
    tab.resize(980 - 233, 656);
    // Collects the visible figure boxes that were not there before the flip. Old boxes may still
    // exist but hidden until their deferred delete, so being visible alone is not enough.
    QList<QWidget*> boxes;
    ASSERT_TRUE(waitUntil([&] {
        boxes.clear();
        for (QWidget* box : tab.findChildren<QWidget*>("folderFigures"))
            if (box->isVisibleTo(&tab) && !before.contains(QPointer<QWidget>(box))) boxes.append(box);
        return tab.shown() == OrganizeTab::Shown::plan && boxes.size() == 2;
    }));
    // New contents are laid out once their layout requests are handled: wait for the figures to
    // fit, then say which did not.
    const auto allFit = [&] {
        for (QWidget* box : boxes) {
            // The card is taken as the box's grandparent, which is the widget whose right edge the
            // 16 px margin is measured against.
            QWidget* card = box->parentWidget()->parentWidget();
            for (TokenLabel* label : box->findChildren<TokenLabel*>())
                if (label->width() < label->sizeHint().width() ||
                    !box->rect().contains(QRect(label->mapTo(box, QPoint(0, 0)), label->size())) ||
                    label->mapTo(card, QPoint(label->width(), 0)).x() > card->width() - 16)
                    return false;
        }
        return true;
    };
    // Not asserted: if the figures never fit, the loop below still runs and names each label that
    // fails.
    waitUntil(allFit);
    for (QWidget* box : boxes) {
        QWidget* card = box->parentWidget()->parentWidget();
        for (TokenLabel* label : box->findChildren<TokenLabel*>()) {
            // Each failure carries the label's text.
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_GE(label->width(), label->sizeHint().width());
            const QRect inBox(label->mapTo(box, QPoint(0, 0)), label->size());
            EXPECT_TRUE(box->rect().contains(inBox));
            EXPECT_LE(label->mapTo(card, QPoint(label->width(), 0)).x(), card->width() - 16);
        }
    }
    ::unsetenv("VESK_PREVIEW");
}

// A drop on the empty state takes only folders, keeps their first-seen order and drops repeats. It
// is accepted even when nothing in it is a folder.
TEST(OrganizeTab, ADropAddsItsNewFoldersInOrderAndIsAlwaysAccepted)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("organize-drop");
    writeMedia(base / "one/A.JPG", "a");
    writeMedia(base / "two/B.JPG", "b");
    writeMedia(base / "two/C.JPG", "c");
    // written with writeFile rather than writeMedia, and lying directly in base, it is the plain
    // file in the drops below.
    writeFile(base / "loose.JPG", "l");
    OrganizeTab tab(*model);
    tab.show();
    ASSERT_TRUE(tab.dropZone());

    // Only files: accepted all the same, nothing changes.
    EXPECT_EQ(drop(tab.dropZone(), {base / "loose.JPG"}), std::make_pair(true, true));
    // Lets anything the drop queued run before checking that nothing changed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->reorganize().sourceFolders().empty());
    EXPECT_EQ(tab.shown(), OrganizeTab::Shown::empty);

    // "one" twice and a file among the folders: the cards come out as one and two only.
    EXPECT_EQ(drop(tab.dropZone(), {base / "one", base / "loose.JPG", base / "one", base / "two"}),
              std::make_pair(true, true));
    ASSERT_TRUE(waitUntil([&] { return !model->reorganize().scanning() && tab.folderCards().size() == 2; }));
    EXPECT_EQ(tab.folderCards(), pathsOf({base / "one", base / "two"}));
    // A, B and C: scanning "one" a second time would give 4.
    EXPECT_EQ(model->reorganize().scannedFiles().size(), 3u) << "each folder scanned once";
    EXPECT_EQ(tab.shown(), OrganizeTab::Shown::plan);
    // Once folders are listed, the drop zone is gone from the tab.
    EXPECT_EQ(tab.dropZone(), nullptr) << "further folders come through the panel";
}

// Removing "Trip" must drop only its own files, not those of "Trip2" whose path starts with the
// same letters.
TEST(OrganizeTab, RemovingAFolderKeepsTheFilesOfItsNamesake)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("organize-remove");
    writeMedia(base / "a/Trip/A.JPG", "a");
    writeMedia(base / "a/Trip2/B.JPG", "bb");
    OrganizeTab tab(*model);
    tab.show();
    model->reorganize().addFolders({base / "a/Trip", base / "a/Trip2"});
    ASSERT_TRUE(waitUntil([&] { return !model->reorganize().scanning() && tab.folderCards().size() == 2; }));
    EXPECT_EQ(tab.folderStats(base / "a/Trip").files, 1);
    // The first card is Trip, because addFolders keeps the given order.
    tab.removeButton(0)->click();
    ASSERT_TRUE(waitUntil([&] { return tab.folderCards().size() == 1; }));
    EXPECT_EQ(tab.folderCards(), pathsOf({base / "a/Trip2"}));
    ASSERT_EQ(model->reorganize().scannedFiles().size(), 1u);
    EXPECT_EQ(model->reorganize().scannedFiles()[0].fileName, "B.JPG");
    // Trip2 alone: 1 file of 2 bytes ("bb") with no camera known.
    EXPECT_EQ(tab.folderStats(base / "a/Trip2"), (FolderStats{1, 2, 0, true}));
}

// A source folder that contains the chosen library gets a problem line instead of a plan, and the
// organise button stays disabled.
TEST(OrganizeTab, AFolderHoldingTheLibrarySaysWhyThereIsNoPlan)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("organize-nested");
    const Destination lib = addLibraryAt(fakes, *model, base / "Photos/Lib");
    model->reorganize().chooseLibrary(lib.id);
    writeMedia(base / "Photos/A.JPG", "a");
    OrganizeTab tab(*model);
    tab.show();
    model->reorganize().addFolders({base / "Photos"});
    // The library is named by its folder's last component, "Lib", inside curly quotes.
    const QString why = QString::fromStdString("\u201C" + (base / "Photos").string() +
                                               "\u201D contains the library \u201CLib\u201D. Choose folders outside the library.");
    ASSERT_TRUE(waitUntil([&] { return !model->reorganize().scanning() && tab.texts().contains(why); }));
    // The plan placeholder does not also show.
    EXPECT_FALSE(tab.texts().contains("Working out the plan\u2026"));
    EXPECT_FALSE(tab.organiseButton()->isEnabled());
}

// The plan view shows the re-organise's own error and a failed save of the configuration (a camera
// named here saves it), never another workflow's failure.
TEST(OrganizeTab, ErrorLineShowsTheReorganisesErrorAndAFailedSave)
{
    // Error line ordering: first empty, then unchanged by the import's error, then the re-organise
    // refusal, then the refusal plus the config save failure.
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("organize-error");
    writeMedia(base / "src/A.JPG", "a");
    OrganizeTab tab(*model);
    tab.show();
    model->reorganize().addFolders({base / "src"});
    ASSERT_TRUE(waitUntil([&] { return !model->reorganize().scanning() && tab.shown() == OrganizeTab::Shown::plan; }));
    EXPECT_TRUE(tab.errorText().isEmpty());

    // Another workflow's error: a failed eject (the import's).
    fakes.failEject(*model, base / "card");
    // Confirms the eject failure really is on the import before checking that the organise screen
    // ignores it.
    ASSERT_EQ(importErrorText(model->cardImport()), "Eject failed: device busy");
    QCoreApplication::processEvents();
    // Both queued signals and an explicit refresh have run, so an empty line here is not just a
    // late update.
    tab.refresh();
    EXPECT_TRUE(tab.errorText().isEmpty()) << tab.errorText().toStdString();

    // No library chosen: the re-organise's refusal shows.
    model->reorganize().run();
    EXPECT_TRUE(waitUntil([&] { return tab.errorText() == "Choose at least one source folder and an available library."; }))
        << tab.errorText().toStdString();

    // A failed configuration save joins it on a line of its own.
    fakes.failConfigSave(*model);
    // The save error's text is taken from the registry itself. The two messages are joined by one
    // newline, refusal first.
    const std::string both = "Choose at least one source folder and an available library.\n" + *shown(model->registry().error());
    EXPECT_TRUE(waitUntil([&] { return tab.errorText().toStdString() == both; })) << tab.errorText().toStdString();
}

// The plan and the organise button follow the library's drive while the screen shows; a click the
// model refuses (the library gone before a volume change told anyone) says why on the error line.
TEST(OrganizeTab, PlanFollowsTheLibrarysDriveAndARefusedClickSaysWhy)
{
    // VolumeFixture makes folder L stand for volume 9999-CCCC, so pull and plug can change mount
    // state without real drives.
    VolumeFixture volumes;
    const auto base = makeFolder("organize-drive");
    FakeServices fakes;
    volumes.mountFolders(base, {{"9999-CCCC", "L"}}, *fakes.services);
    auto model = fakes.makeModel();
    const Destination lib = addLibraryAt(fakes, *model, base / "L/Photos");
    writeMedia(base / "src/A.JPG", "a");
    model->reorganize().chooseLibrary(lib.id);
    OrganizeTab tab(*model);
    tab.show();
    model->reorganize().addFolders({base / "src"});
    const auto enabled = [&] { return tab.organiseButton() && tab.organiseButton()->isEnabled(); };
    // Scanning and planning finish before the button enables.
    ASSERT_TRUE(waitUntil(enabled));

    volumes.pull("9999-CCCC");
    // The signal is sent by hand after the fixture changes the mount table, as a volume monitor
    // would.
    Q_EMIT fakes.volumeMonitor->unmounted();
    ASSERT_TRUE(waitUntil([&] { return tab.texts().contains("Plug the library in to see the plan."); }))
        << tab.texts().join(" | ").toStdString();
    // With the library's drive gone, the plan is dropped as well as the button disabled.
    EXPECT_FALSE(model->reorganize().plan());
    EXPECT_FALSE(tab.organiseButton()->isEnabled());

    volumes.plug("9999-CCCC", base / "L");
    Q_EMIT fakes.volumeMonitor->mounted();
    // Plugging back and announcing the mount brings the plan and the button back without any user
    // action.
    ASSERT_TRUE(waitUntil(enabled)) << tab.texts().join(" | ").toStdString();
    EXPECT_TRUE(tab.errorText().isEmpty());

    // The library folder vanishes with no volume signal, so the button is still enabled when
    // clicked.
    stdfs::rename(base / "L/Photos", base / "L/Away");
    QTest::mouseClick(tab.organiseButton(), Qt::LeftButton);
    // The model refuses the run, and the refusal shows on the error line instead of a
    // confirmation.
    EXPECT_TRUE(waitUntil([&] { return tab.errorText() == "Choose at least one source folder and an available library."; }))
        << tab.errorText().toStdString();
    EXPECT_EQ(tab.confirmDialog(), nullptr);
    // Lets the registry's pending sidecar writes finish before the fixtures under them go away.
    model->registry().waitForSidecarWrites();
}

// The drive of the listed folder pulled (its mount point left empty): the plan says so instead of
// being worked out for good, and comes back with the drive.
TEST(OrganizeTab, APulledFolderDriveSaysItIsNotConnected)
{
    // The listed folder's drive is C, volume 7777-DDDD. The library sits outside it, under base.
    VolumeFixture volumes;
    const auto base = makeFolder("organize-folder-drive");
    FakeServices fakes;
    volumes.mountFolders(base, {{"7777-DDDD", "C"}}, *fakes.services);
    auto model = fakes.makeModel();
    const Destination lib = addLibraryAt(fakes, *model, base / "Photos");
    writeMedia(base / "C/DCIM/A.JPG", "a");
    model->reorganize().chooseLibrary(lib.id);
    OrganizeTab tab(*model);
    tab.show();
    writeMedia(base / "local/B.JPG", "b");
    model->reorganize().addFolders({base / "C/DCIM", base / "local"});
    const auto enabled = [&] { return tab.organiseButton() && tab.organiseButton()->isEnabled(); };
    ASSERT_TRUE(waitUntil(enabled));
    // Counts the cards carrying the not-connected mark, found by object name.
    const auto marked = [&] { return tab.findChildren<QWidget*>(QStringLiteral("folderNotConnected")).size(); };
    EXPECT_EQ(marked(), 0);

    // One of two folders pulled: its card says so and the plan covers the other.
    stdfs::rename(base / "C", base / "C-out");
    stdfs::create_directories(base / "C");
    volumes.pull("7777-DDDD");
    Q_EMIT fakes.volumeMonitor->unmounted();
    const QString line = "The drive of \u201CDCIM\u201D is not connected. Plug it in to see the plan.";
    // Waits for both the mark on one card and an enabled button, since the plan now covers the
    // local folder only.
    ASSERT_TRUE(waitUntil([&] { return marked() == 1 && enabled(); })) << tab.texts().join(" | ").toStdString();
    EXPECT_TRUE(tab.texts().contains(OrganizeTexts::folderNotConnected())) << tab.texts().join(" | ").toStdString();
    // With one folder still readable, the drive-specific line does not replace the plan.
    EXPECT_FALSE(tab.texts().contains(line));
    // Only B.JPG from local remains in the plan.
    EXPECT_EQ(model->reorganize().plan()->fileCount, 1);

    // Every folder gone: the plan names the drive.
    model->reorganize().removeFolder(base / "local");
    // With only the pulled folder left, the plan placeholder names the folder's last component.
    ASSERT_TRUE(waitUntil([&] { return tab.texts().contains(line); })) << tab.texts().join(" | ").toStdString();
    EXPECT_FALSE(tab.organiseButton() && tab.organiseButton()->isEnabled());

    stdfs::remove(base / "C");
    stdfs::rename(base / "C-out", base / "C");
    volumes.plug("7777-DDDD", base / "C");
    Q_EMIT fakes.volumeMonitor->mounted();
    ASSERT_TRUE(waitUntil(enabled)) << tab.texts().join(" | ").toStdString();
    model->registry().waitForSidecarWrites();
}

// The mount table waking with no drive changed (and the second look the model takes a moment after
// a mount) announces the drives and the card's camera groups again, unchanged: the preview stays
// the same widgets, period after period, instead of being made again under the keyboard.
TEST(OrganizeTab, ThePreviewAtRestIsNotMadeAgainByVolumeWakesThatChangeNothing)
{
    // Volume wakes that change nothing must leave the preview's widgets in place. The test keeps
    // QPointers to two buttons and checks they are the same objects after four rounds.
    VolumeFixture volumes;
    const auto base = makeFolder("organize-rest");
    FakeServices fakes;
    volumes.mountFolders(base, {{"9999-EEEE", "L"}}, *fakes.services);
    auto model = fakes.makeModel();
    const Destination lib = addLibraryAt(fakes, *model, base / "L/Photos");
    // With no camera recorded for A.JPG, the name-cameras banner appears, giving a second widget
    // to watch.
    writeMedia(base / "src/A.JPG", "a"); // no camera recorded: the banner offers to name it
    model->reorganize().chooseLibrary(lib.id);
    OrganizeTab tab(*model);
    tab.show();
    model->reorganize().addFolders({base / "src"});
    ASSERT_TRUE(waitUntil([&] { return tab.organiseButton() && tab.organiseButton()->isEnabled() && tab.nameCamerasButton(); }))
        << tab.texts().join(" | ").toStdString();
    // QPointer turns null if the button is deleted, so a rebuild in between would show here.
    const QPointer<QAbstractButton> shown = tab.organiseButton();
    const QPointer<QAbstractButton> banner = tab.nameCamerasButton();

    // Each announcement of the groups is followed by a turn of the event loop queued behind
    // whatever the screen queued for it.
    int handled = 0;
    // The counter goes up one event-loop turn after each groups change. By then anything the
    // screen queued for that change has run.
    QObject::connect(&model->cameraNaming(), &CameraNaming::changed, &tab, [&](CameraNaming::Changes what) {
        if (what & CameraNaming::Change::groups) QTimer::singleShot(0, &tab, [&] { ++handled; });
    });
    // Each round sends a mount signal, then advances the fake timers 1500 ms to set off the
    // model's delayed second look. Each waits for its own groups announcement.
    for (int period = 0; period < 4; ++period) {
        SCOPED_TRACE(period);
        // Re-read for the second wait of the round, so each wait needs a new announcement.
        int before = handled;
        Q_EMIT fakes.volumeMonitor->mounted();
        ASSERT_TRUE(waitUntil([&] { return handled > before; }));
        before = handled;
        fakes.timers->advance(std::chrono::milliseconds(1500));
        ASSERT_TRUE(waitUntil([&] { return handled > before; }));
    }
    // Not deleted, and still the same object the tab returns, so neither button was made again.
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(tab.organiseButton(), shown.data());
    EXPECT_EQ(tab.nameCamerasButton(), banner.data());
    model->registry().waitForSidecarWrites();
}

// A press of the running card's Cancel and its release that straddle progress ticks still act:
// ticks update the bar and status line in place instead of rebuilding the card.
TEST(OrganizeTab, CancelActsAcrossProgressTicks)
{
    // Cancel is pressed and released around three progress ticks. The button must survive them,
    // and the release must still cancel the run.
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto base = makeFolder("organize-ticks");
    const Destination lib = addLibraryAt(fakes, *model, base / "Lib");
    writeMedia(base / "src/A.JPG", "a");
    model->reorganize().chooseLibrary(lib.id);
    model->reorganize().addFolders({base / "src"});
    ASSERT_TRUE(waitUntil([&] { return !model->reorganize().scanning() && model->reorganize().plan(); }));
    // Holding this probe keeps the run going, so the tab is built while it is running.
    model->probe().hold("reorganize");
    model->reorganize().run();
    ASSERT_TRUE(model->reorganize().running());
    // The tab is on the heap so it can be destroyed before the model at the end.
    auto tab = std::make_unique<OrganizeTab>(*model);
    tab->show();
    // The plan worked out on appearing has landed, so only ticks reach the screen below.
    ASSERT_TRUE(waitUntil([&] { return model->reorganize().plan() && tab->shown() == OrganizeTab::Shown::running; }));
    QCoreApplication::processEvents();

    QPointer<QAbstractButton> cancel = tab->cancelRunButton();
    ASSERT_TRUE(cancel);
    // Press only. A click needs the release on the same widget, so deleting the button in between
    // would lose the cancel.
    QTest::mousePress(cancel, Qt::LeftButton);
    for (int i = 1; i <= 3; ++i) {
        // Each tick sets a fraction and a status of "[i/9] IMG.JPG", as a running engine would.
        model->reorganize().seedRun({.running = true, .fraction = i / 10.0, .status = "[" + std::to_string(i) + "/9] IMG.JPG"});
        QCoreApplication::processEvents();
        // Deferred deletes are flushed on purpose: a button scheduled for deleteLater would really
        // go now, and the QPointer would show it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_TRUE(cancel) << "the button went with a progress tick";
    QTest::mouseRelease(cancel, Qt::LeftButton);
    // The last tick's status is on screen, so the ticks were applied, in place.
    EXPECT_TRUE(tab->texts().contains("[3/9] IMG.JPG"));
    EXPECT_TRUE(model->reorganize().task()->isCancelled());

    // Lets the held run end so the test does not leave it running.
    model->probe().release("reorganize");
    EXPECT_TRUE(waitUntil([&] { return !model->reorganize().running(); }));
    // The tab goes before the model it refers to.
    tab.reset();
}

// A library on one tmpfs and folders on another (or the same), over the real scanner and engine.
struct DriveRun {
    // Members are built in order: the fakes before the model made from them, and the base folder
    // before anything mounts under it.
    FakeServices fakes;
    std::unique_ptr<AppState> model = fakes.makeModel();
    stdfs::path base = makeFolder("organize-run");
    std::unique_ptr<OrganizeTab> tab;
    Destination library;

    // Mounts a 16 MB tmpfs at base/name; false if the mount fails, with errno saying why.
    bool mount(const std::string& name) { return mountTmpfs(base / name, "16m"); }
    // Requests the year/camera layout, registers and chooses the library, turns on deleting
    // originals, and only then builds and shows the tab and adds the folders. The tab therefore
    // sees the folders arrive.
    void open(const stdfs::path& libraryFolder, const std::vector<stdfs::path>& folders)
    {
        requestLayout(*model, kYearCamera);
        library = addLibraryAt(fakes, *model, libraryFolder);
        model->reorganize().chooseLibrary(library.id);
        model->reorganize().chooseDeleteOriginals(true);
        tab = std::make_unique<OrganizeTab>(*model);
        tab->resize(1100, 760);
        tab->show();
        model->reorganize().addFolders(folders);
    }
    // Ready to organise: scanning done, a plan present, and the organise button enabled.
    bool planned()
    {
        return waitUntil([&] { return !model->reorganize().scanning() && model->reorganize().plan() && tab->organiseButton() &&
                                      tab->organiseButton()->isEnabled(); });
    }
    // Opens the confirmation; its confirm button.
    QAbstractButton* confirmation()
    {
        // The click opens the confirmation dialog, which the tab keeps.
        tab->organiseButton()->click();
        QMessageBox* box = tab->confirmDialog();
        if (!box || !box->isVisible()) return nullptr;
        // Returns the first button that does not reject. Its role tells whether the mode is
        // destructive.
        for (auto* b : box->buttons())
            if (box->buttonRole(b) != QMessageBox::RejectRole) return b;
        return nullptr;
    }
    // The tab and model go before the unmount, so nothing still works on the drives. MNT_DETACH
    // unmounts even if something is busy, and tolerates a drive that was never mounted.
    ~DriveRun()
    {
        tab.reset();
        model.reset();
        for (const char* d : {"driveA", "driveB"}) ::umount2((base / d).c_str(), MNT_DETACH);
    }
};

// Maps each regular file's path relative to root to its SHA-256. The .vesk folder is not entered,
// so only media files compare.
std::map<std::string, std::string> digests(const stdfs::path& root)
{
    std::map<std::string, std::string> out;
    for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
        // Skipping recursion still visits .vesk itself, but a folder is not a regular file, so it
        // adds nothing.
        if (it->path().filename() == ".vesk") it.disable_recursion_pending();
        else if (it->is_regular_file()) out[it->path().lexically_relative(root).string()] = Hashing::sha256(it->path());
    }
    return out;
}

// Merges the digests of both maps into one multiset, ignoring paths. A file lost or duplicated
// across source and library changes the counts.
std::multiset<std::string> contents(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b = {})
{
    std::multiset<std::string> out;
    for (const auto& m : {a, b})
        for (const auto& [path, digest] : m) out.insert(digest);
    return out;
}

// Two tmpfs drives: the library folder already holds a different A.JPG. Moving two files with
// originals deleted must keep it, put the new A under a free name, and empty the source.
TEST(OrganizeRun, AcrossDrivesEveryFileLandsVerifiedAndACollisionTakesAFreeName)
{
    std::string why;
    // Skips the test where the process cannot get a private mount namespace, and reports why.
    if (!privateMounts(why)) GTEST_SKIP() << "no private mount namespace: " << why;
    DriveRun r;
    ASSERT_TRUE(r.mount("driveA") && r.mount("driveB")) << std::strerror(errno);
    writeMedia(r.base / "driveA/old/A.JPG", "alpha");
    writeMedia(r.base / "driveA/old/deep/B.JPG", "bravo", kMay2023 + std::chrono::seconds(1));
    // The file already in the library, at the path the new A.JPG is expected to take.
    writeMedia(r.base / "driveB/Lib/2023/Unknown_Camera/A.JPG", "another alpha");
    // Records the source digests before the run, since the originals are deleted.
    const auto before = digests(r.base / "driveA/old");

    // While the plan is worked out, nothing can be confirmed.
    r.model->probe().hold("reorgPlan");
    r.open(r.base / "driveB/Lib", {r.base / "driveA/old"});
    ASSERT_TRUE(waitUntil([&] { return !r.model->reorganize().scanning() && r.model->probe().isHeldWaiting("reorgPlan"); }));
    // Refreshed by hand, because the held plan sends nothing.
    r.tab->refresh();
    EXPECT_FALSE(r.tab->organiseButton()->isEnabled());
    EXPECT_TRUE(r.tab->texts().contains("Working out the plan\u2026"));
    r.model->probe().release("reorgPlan");
    ASSERT_TRUE(r.planned());
    EXPECT_FALSE(r.model->reorganize().sameDriveAsLibrary());
    // A.JPG meets the file already in the library.
    EXPECT_EQ(r.model->reorganize().plan()->collisions, 1);

    QAbstractButton* go = r.confirmation();
    ASSERT_TRUE(go);
    // Shown as written: the "&" is no mnemonic marker ("Verify _Delete").
    EXPECT_EQ(QString(go->text()).replace("&&", "&"), "Copy, Verify & Delete Originals");
    EXPECT_TRUE(QKeySequence::mnemonic(go->text()).isEmpty());
    EXPECT_EQ(r.tab->confirmDialog()->buttonRole(go), QMessageBox::DestructiveRole);
    EXPECT_EQ(r.tab->confirmDialog()->text(), "Move files into the library?");
    // 1 relocation + 1 collision = 2 files.
    EXPECT_TRUE(r.tab->confirmDialog()->informativeText().startsWith("2 files will be copied, verified"));
    go->click();
    // Running right after the click, without a turn of the event loop.
    EXPECT_TRUE(r.model->reorganize().running());
    ASSERT_TRUE(waitUntil([&] { return !r.model->reorganize().running() && r.tab->shown() == OrganizeTab::Shown::plan; }));

    const auto lib = r.library.url() / "2023/Unknown_Camera";
    // The colliding A gets the free name "A (2).JPG" with the source's digest. The library's own
    // A.JPG keeps its digest.
    EXPECT_EQ(digests(lib), (std::map<std::string, std::string>{{"A (2).JPG", before.at("A.JPG")},
                                                                {"A.JPG", Hashing::sha256(lib / "A.JPG")},
                                                                {"B.JPG", before.at("deep/B.JPG")}}));
    EXPECT_EQ(readFile(lib / "A.JPG"), "another alpha") << "never overwritten";
    EXPECT_TRUE(digests(r.base / "driveA/old").empty()) << "originals go once verified";
    // "alpha" and "bravo" are 5 bytes each: 10 bytes for the 2 files.
    EXPECT_TRUE(r.tab->texts().contains("Re-organised 2 files \u00B7 10 bytes"));
    EXPECT_TRUE(r.tab->texts().contains("2 originals removed after verification"));
}

// With the library on the same tmpfs as the source, the move is a rename. Turning deleting off
// switches to a plain copy, whose button is not destructive.
TEST(OrganizeRun, OneMountMovesByRename)
{
    std::string why;
    if (!privateMounts(why)) GTEST_SKIP() << "no private mount namespace: " << why;
    DriveRun r;
    ASSERT_TRUE(r.mount("driveA")) << std::strerror(errno);
    writeMedia(r.base / "driveA/old/A.JPG", "alpha");
    r.open(r.base / "driveA/Lib", {r.base / "driveA/old"});
    ASSERT_TRUE(r.planned());
    EXPECT_TRUE(r.model->reorganize().sameDriveAsLibrary());
    EXPECT_TRUE(r.tab->texts().contains(caption(Mode::moveByRename)));
    QAbstractButton* go = r.confirmation();
    ASSERT_TRUE(go);
    EXPECT_EQ(go->text(), "Move into Library");
    EXPECT_EQ(r.tab->confirmDialog()->buttonRole(go), QMessageBox::DestructiveRole);

    // Originals kept: the plain copy, no role.
    r.tab->confirmDialog()->reject();
    r.tab->deleteOriginalsCard()->click();
    // Waits for the copy caption, since the plan is made again after the flag changes.
    ASSERT_TRUE(waitUntil([&] { return r.tab->texts().contains(caption(Mode::copy)); }));
    go = r.confirmation();
    ASSERT_TRUE(go);
    EXPECT_EQ(go->text(), "Copy into Library");
    EXPECT_EQ(r.tab->confirmDialog()->buttonRole(go), QMessageBox::AcceptRole);
    EXPECT_EQ(r.tab->confirmDialog()->text(), "Copy files into the library?");
}

// The engine is frozen in its second write. Cancel pressed then must keep the running view until
// the engine actually stops, and no file may be lost or duplicated.
TEST(OrganizeRun, ACancelKeepsTheRunningViewUntilTheEngineStopsAndLosesNoFile)
{
    std::string why;
    if (!privateMounts(why)) GTEST_SKIP() << "no private mount namespace: " << why;
    DriveRun r;
    ASSERT_TRUE(r.mount("driveA") && r.mount("driveB")) << std::strerror(errno);
    // Three files of 100, 101 and 102 bytes with distinct letters, so each digest is different.
    for (int i = 0; i < 3; ++i)
        writeMedia(r.base / "driveA/old" / ("F" + std::to_string(i) + ".JPG"), std::string(100 + i, char('a' + i)),
                   kMay2023 + std::chrono::seconds(i));
    const auto before = contents(digests(r.base / "driveA/old"));
    r.open(r.base / "driveB/Lib", {r.base / "driveA/old"});
    ASSERT_TRUE(r.planned());

    // The engine stops inside the second file's copy until the screen's Cancel has been pressed.
    std::promise<void> reached, proceed;
    // Shared so the fault callback can hold its own copy and wait on it from the engine's thread.
    auto proceeding = proceed.get_future().share();
    // On the second write, the callback signals that it got there, then blocks until the test lets
    // it go.
    io::Faults::onNth(io::Op::write, 2, [&reached, proceeding] {
        reached.set_value();
        proceeding.wait();
    });
    auto inside = reached.get_future();
    QAbstractButton* go = r.confirmation();
    ASSERT_TRUE(go);
    go->click();
    // Waits without blocking until the engine is frozen inside that write.
    ASSERT_TRUE(waitUntil([&] { return inside.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(waitUntil([&] { return r.tab->shown() == OrganizeTab::Shown::running && r.tab->cancelRunButton(); }));
    EXPECT_TRUE(r.tab->texts().contains("ORGANISING \u00B7 OLD"));
    EXPECT_TRUE(r.tab->texts().contains("Folding 3 files into place"));
    r.tab->cancelRunButton()->click();
    QCoreApplication::processEvents();
    // The engine is still frozen, so the screen keeps the running view after Cancel.
    EXPECT_EQ(r.tab->shown(), OrganizeTab::Shown::running) << "the engine has not stopped yet";
    proceed.set_value();
    ASSERT_TRUE(waitUntil([&] { return !r.model->reorganize().running() && r.tab->shown() == OrganizeTab::Shown::plan; }));
    // Clears the fault hook so it cannot affect later writes.
    io::Faults::reset();

    ASSERT_TRUE(r.model->reorganize().result());
    // Only the first file, 100 bytes of "a", was relocated before the cancel took effect.
    EXPECT_EQ(r.model->reorganize().result()->relocated, 1);
    EXPECT_TRUE(r.tab->texts().contains("Cancelled \u2014 Re-organised 1 files \u00B7 100 bytes"));
    // Compares file contents as a multiset over the source and the library together, so each file
    // being in one place or the other both pass.
    EXPECT_EQ(contents(digests(r.base / "driveA/old"), digests(r.library.url())), before)
        << "source and library together still hold every file, once";
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
