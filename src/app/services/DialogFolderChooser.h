#pragma once
// The folder panel as a non-native QFileDialog (the same panel on every desktop, and one that can
// take several folders at once).

#include "app/services/FolderChooser.h"

class QWidget;

namespace vesk {

class DialogFolderChooser final : public FolderChooser {
public:
    // The panels are modal to parent (none: to the application).
    explicit DialogFolderChooser(QWidget* parent = nullptr) : parent_(parent) {}
    QStringList chooseFolders(const Request& request) override;

private:
    QWidget* parent_;
};

} // namespace vesk
