#pragma once
// The Settings screen's texts: the folder-layout status line and the camera rows' detail text.
#include "core/records/CameraProfile.h"

#include <QString>

#include <optional>

namespace vesk::SettingsTexts {

// The status line under the editor, for a dirty or a clean draft.
QString status(bool dirty);
// The status symbol's name: "pencil.circle" while dirty, else "info.circle".
QString statusSymbol(bool dirty);
// files “P…” for a first prefix P, "digit-named files" for an empty first prefix, else
// folder “H” for a first DCIM hint H, else none.
std::optional<QString> cameraDetail(const CameraProfile& profile);

} // namespace vesk::SettingsTexts
