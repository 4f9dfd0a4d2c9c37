#include "app/screens/settings/SettingsTexts.h"

namespace vesk::SettingsTexts {

QString status(bool dirty)
{
    return dirty ? QStringLiteral("Unsaved layout \u2014 Save to apply, or Revert to discard.")
                 : QStringLiteral("Changing the layout affects new imports. Existing files stay until you "
                                  "re-organise them.");
}

QString statusSymbol(bool dirty) { return dirty ? QStringLiteral("pencil.circle") : QStringLiteral("info.circle"); }

std::optional<QString> cameraDetail(const CameraProfile& profile)
{
    if (!profile.filenamePrefixes.empty()) {
        const std::string& first = profile.filenamePrefixes.front();
        if (first.empty()) return QStringLiteral("digit-named files");
        return QStringLiteral("files \u201C") + QString::fromStdString(first) + QStringLiteral("\u2026\u201D");
    }
    if (!profile.dcimFolderHints.empty())
        return QStringLiteral("folder \u201C") + QString::fromStdString(profile.dcimFolderHints.front()) +
               QStringLiteral("\u201D");
    return std::nullopt;
}

} // namespace vesk::SettingsTexts
