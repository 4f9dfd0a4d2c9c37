#pragma once
// What the folder panel says when Vesk asks for a folder: its title and the label of its accept
// button, for each place that asks.
#include <string>

namespace vesk {

struct FolderPrompt {
    std::string title;
    std::string acceptLabel;
    friend bool operator==(const FolderPrompt&, const FolderPrompt&) = default;

    // A folder to add as a library, the example path under the user's media folder.
    static FolderPrompt libraryFolder(const std::string& userName);
    // The camera card Vesk cannot read yet.
    static FolderPrompt cardAccess(const std::string& cardName);
    // Folders to re-file into the library layout (several at once).
    static FolderPrompt reorganizeFolders();
    // The name the home folder's drive is offered under for a first library.
    static std::string homeDriveName();
};

} // namespace vesk
