/*
 * Asks for a save path through a non-native dialog opened in the home folder with the suggested
 * name filled in, and writes bytes through QSaveFile; write returns an error text, or none on
 * success.
 */
#include "app/services/DialogSaveLocationChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>

namespace vesk {

std::optional<QString> DialogSaveLocationChooser::chooseSaveLocation(const QString& suggestedName,
                                                                     const QString& message)
{
    QFileDialog dialog(parent_, message);
    dialog.setObjectName(QStringLiteral("saveLocationChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> DialogSaveLocationChooser::write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // A short write is a failure: the error text is read first, then cancelWriting discards the
    // temporary file.
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // commit moves the finished file into place; its failure is reported the same way.
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

} // namespace vesk
