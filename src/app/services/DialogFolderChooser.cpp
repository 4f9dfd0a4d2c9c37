/*
 * Shows a modal, non-native folder dialog built from a Request and returns the chosen folders as
 * absolute paths, or an empty list when the dialog is cancelled.
 */
#include "app/services/DialogFolderChooser.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>

namespace vesk {

QStringList DialogFolderChooser::chooseFolders(const Request& request)
{
    QFileDialog dialog(parent_, request.title);
    dialog.setObjectName(QStringLiteral("folderChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.acceptLabel.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    dialog.setDirectory(request.startFolder.isEmpty() ? QDir::homePath() : request.startFolder);
    if (request.multiple) {
        // Directory mode takes one folder; the panel's own views take several.
        for (auto* view : dialog.findChildren<QAbstractItemView*>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    QStringList folders;
    for (const QString& f : dialog.selectedFiles())
        if (QFileInfo(f).isDir()) folders.push_back(QFileInfo(f).absoluteFilePath());
    // Keeps a single-folder request to at most one entry even if the dialog returned more.
    if (!request.multiple && folders.size() > 1) folders = folders.mid(0, 1);
    return folders;
}

} // namespace vesk
