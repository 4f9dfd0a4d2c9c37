// The folder and save panels driven through the offscreen widget tree, and the atomic save write.
#include "app/services/DialogFolderChooser.h"
#include "app/services/DialogSaveLocationChooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace VESK_UNITY_ID {
using namespace vesk;

namespace {

// Runs act on the panel once it is open and modal.
void whenPanelOpens(std::function<void(QFileDialog&)> act)
{
    // The timer polls every 5 ms on the application object and re-arms itself while no QFileDialog
    // is the active modal widget, so act runs once, from inside the chooser's modal loop, after
    // the panel has opened. It never gives up, so a chooser that opens no panel leaves the poll
    // running.
    QTimer::singleShot(5, qApp, [act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) act(*dialog);
        else whenPanelOpens(act);
    });
}

// Returns the label of the panel's accepting button: the Open button's text if the button box has
// one, otherwise the first button's text, and an empty string when the panel has no button box.
QString acceptText(QFileDialog& dialog)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box ? box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open)->text()
                                                     : box->buttons().value(0)->text()
               : QString();
}

} // namespace

TEST(DialogChoosers, FolderPanelIsOursWithTitleButtonAndStartFolderAndTakesSeveralFolders)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("A");
    QDir(dir.path()).mkpath("B");
    DialogFolderChooser chooser;

    QString title, button, start;
    // native starts true, so the check below fails unless the handler actually ran and found the
    // non-native option set.
    bool native = true;
    // The handler records what the panel shows and then rejects it, so chooseFolders returns with
    // nothing chosen.
    whenPanelOpens([&](QFileDialog& d) {
        title = d.windowTitle();
        button = acceptText(d);
        start = d.directory().absolutePath();
        native = !d.testOption(QFileDialog::DontUseNativeDialog);
        d.reject();
    });
    // The last request field is false here and true in the several-folder request below.
    EXPECT_TRUE(chooser.chooseFolders({"Select your camera card", "Grant Access", dir.path(), false}).isEmpty());
    EXPECT_EQ(title, "Select your camera card");
    EXPECT_EQ(button, "Grant Access");
    EXPECT_EQ(start, dir.path());
    EXPECT_FALSE(native);

    // Several folders, picked in the panel's list (selected here the way a ctrl-click does).
    whenPanelOpens([&](QFileDialog& d) {
        // The list view is found by its object name inside the non-native panel; the file model
        // fills its rows asynchronously, so they may not be listed yet.
        auto* view = d.findChild<QListView*>("listView");
        auto* model = d.findChild<QFileSystemModel*>();
        ASSERT_TRUE(view && model);
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection); // ctrl/shift-click take more
        // Waits up to 500 rounds of at most 20 ms each, about 10 s in all, until both subfolders A
        // and B are listed under the temporary folder.
        const auto waitForRows = [&] {
            for (int i = 0; i < 500 && model->rowCount(model->index(dir.path())) < 2; ++i)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        };
        waitForRows();
        // Select on whole rows adds to the current selection instead of replacing it, so A and B
        // end up selected together.
        view->selectionModel()->select(model->index(dir.path() + "/A"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->selectionModel()->select(model->index(dir.path() + "/B"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        static_cast<QDialog&>(d).accept();
    });
    QStringList chosen = chooser.chooseFolders({"Add folders", "Add", dir.path(), true});
    // Sorted so the check does not depend on the order in which the folders come back; joining
    // with '|' compares both paths in one expectation.
    chosen.sort();
    EXPECT_EQ(chosen.join('|').toStdString(), (dir.path() + "/A|" + dir.path() + "/B").toStdString());
}

TEST(DialogChoosers, SavePanelProposesTheNameAndWritesAtomically)
{
    QTemporaryDir dir;
    DialogSaveLocationChooser chooser;
    QString proposed, title;
    whenPanelOpens([&](QFileDialog& d) {
        title = d.windowTitle();
        // The proposed name is read from the file name edit, found by its object name, with an
        // empty string if it is absent; selectFile then swaps in a path in the temporary folder,
        // so the returned path differs from the proposal.
        proposed = d.findChild<QLineEdit*>("fileNameEdit") ? d.findChild<QLineEdit*>("fileNameEdit")->text() : QString();
        d.selectFile(dir.path() + "/Report.txt");
        static_cast<QDialog&>(d).accept();
    });
    const auto path = chooser.chooseSaveLocation("Vesk-Diagnostics.txt", "Choose where to save.");
    EXPECT_EQ(title, "Choose where to save.");
    EXPECT_EQ(proposed, "Vesk-Diagnostics.txt");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path() + "/Report.txt");

    // nullopt from write means success; the second write over the existing file must replace its
    // contents entirely, which reading back "second" checks.
    EXPECT_EQ(chooser.write(*path, "first"), std::nullopt);
    EXPECT_EQ(chooser.write(*path, "second"), std::nullopt);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second");
    // A folder where the file's folder should be: an error text, nothing written.
    const auto failure = chooser.write(*path + "/inside.txt", "x");
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isEmpty());

    // Rejecting the panel must make chooseSaveLocation return nullopt rather than any path.
    whenPanelOpens([](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(chooser.chooseSaveLocation("x.txt", "m"), std::nullopt);
}
} // namespace VESK_UNITY_ID
