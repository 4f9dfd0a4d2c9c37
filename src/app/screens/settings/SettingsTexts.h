#pragma once
// The Settings screen's texts: the folder-layout status line and the camera rows' detail text.
#include "core/records/CameraProfile.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace vesk::SettingsTexts {

// The status line under the editor, for a dirty or a clean draft. A clean draft with libraries
// (their names) still in an earlier layout says which ones, and that "Save layout" re-organizes
// them.
QString status(bool dirty, const std::vector<std::string>& behind = {});
// The status line while a saved layout waits for the libraries to be looked through.
QString checkingLibraries();
// The status symbol's name: "pencil.circle" while dirty, "folder.badge.gearshape" while libraries
// are behind, else "info.circle".
QString statusSymbol(bool dirty, bool behind = false);
// files “P…” for a first prefix P, "digit-named files" for an empty first prefix, else
// folder “H” for a first DCIM hint H, else none.
std::optional<QString> cameraDetail(const CameraProfile& profile);

} // namespace vesk::SettingsTexts
