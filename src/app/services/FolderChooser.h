#pragma once
// The modal folder panel.

#include <QString>
#include <QStringList>

namespace vesk {

class FolderChooser {
public:
    struct Request {
        QString title;          // the panel's message
        QString acceptLabel;    // the accept button's text
        QString startFolder;    // where the panel opens; empty: the home folder
        bool multiple = false;  // several folders may be chosen
    };

    virtual ~FolderChooser() = default;
    // The chosen folders (absolute paths); empty when the panel was cancelled.
    virtual QStringList chooseFolders(const Request& request) = 0;
};

} // namespace vesk
