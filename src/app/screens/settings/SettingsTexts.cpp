/*
 * Builds the Settings screen's strings from plain arguments. Each function only reads its inputs,
 * so callers decide what to show from the draft's dirty flag and the names of the libraries still
 * behind.
 */
#include "app/screens/settings/SettingsTexts.h"

#include "app/design/Format.h"

namespace vesk::SettingsTexts {

QString status(bool dirty, const std::vector<std::string>& behind)
{
    // Dirty wins over behind: an unsaved draft shows the Save/Revert hint even while libraries
    // lag.
    if (dirty) return QStringLiteral("Unsaved layout \u2014 Save to apply, or Revert to discard.");
    if (behind.empty())
        return QStringLiteral("Changing the layout affects new imports. Existing files stay until you "
                              "re-organise them.");
    // The verb agrees with the count. One name gives "… is still … re-organize it", and two or
    // more give "are … them".
    return format::quotedNames(behind) + (behind.size() == 1
                        ? QStringLiteral(" is still in an earlier layout \u2014 Save layout to re-organize it to match.")
                        : QStringLiteral(" are still in an earlier layout \u2014 Save layout to re-organize them to match."));
}

QString checkingLibraries()
{
    return QStringLiteral("Looking through the libraries for files not indexed yet\u2026");
}

QString statusSymbol(bool dirty, bool behind)
{
    if (dirty) return QStringLiteral("pencil.circle");
    return behind ? QStringLiteral("folder.badge.gearshape") : QStringLiteral("info.circle");
}

std::optional<QString> cameraDetail(const CameraProfile& profile)
{
    // Prefixes win over DCIM hints even when the first prefix is empty. Only the first entry of
    // either list is shown.
    if (!profile.filenamePrefixes.empty()) {
        const std::string& first = profile.filenamePrefixes.front();
        if (first.empty()) return QStringLiteral("digit-named files");
        return QStringLiteral("files \u201C") + QString::fromStdString(first) + QStringLiteral("\u2026\u201D");
    }
    if (!profile.dcimFolderHints.empty())
        return QStringLiteral("folder \u201C") + QString::fromStdString(profile.dcimFolderHints.front()) +
               QStringLiteral("\u201D");
    // Neither list has an entry, so the row shows no detail.
    return std::nullopt;
}

} // namespace vesk::SettingsTexts
