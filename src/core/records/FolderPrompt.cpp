/*
 * Builds the folder panel's title and accept label for each place that asks, putting the user's or
 * card's name into the title; the home drive's name is fixed text.
 */
#include "core/records/FolderPrompt.h"

namespace vesk {

FolderPrompt FolderPrompt::libraryFolder(const std::string& userName)
{
    return {"Choose a library folder on a drive (e.g. /media/" + userName + "/Backup/Photos)", "Use as Library"};
}

FolderPrompt FolderPrompt::cardAccess(const std::string& cardName)
{
    // The card's name sits between curly quotes, not straight ones.
    return {"Select your camera card \u201C" + cardName + "\u201D so Vesk can read it.", "Grant Access"};
}

FolderPrompt FolderPrompt::reorganizeFolders()
{
    return {"Choose one or more existing folders to re-file into your library layout", "Choose Folders"};
}

std::string FolderPrompt::homeDriveName() { return "This computer"; }

} // namespace vesk
