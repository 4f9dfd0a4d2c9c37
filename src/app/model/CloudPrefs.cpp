// The preferences that follow the user between machines: what is pushed, and how a change made
// elsewhere is merged into the local configuration.
#include "app/model/AppState.h"

#include "app/model/CloudSync.h"

#include <set>

namespace vesk {

void AppState::pushGlobalPrefsToCloud()
{
    if (!cloudReady || applyingRemotePrefs) return;
    cloudSync_->push(toString(appearance_), config_.customProfiles, config_.pathTemplate);
}

void AppState::applyRemotePrefs(const CloudSync::RemotePrefs& remote)
{
    assertGuiThread();
    applyingRemotePrefs = true;
    if (remote.appearance) {
        if (auto a = appearanceFromString(*remote.appearance); a && *a != appearance_) setAppearance(*a);
    }
    bool camerasAdded = false;
    if (remote.customProfiles) {
        std::set<std::string> known;
        for (const auto& p : config_.customProfiles) known.insert(p.id);
        std::vector<CameraProfile> added;
        for (const auto& p : *remote.customProfiles)
            if (!known.count(p.id)) added.push_back(cleanedProfile(p));
        if (!added.empty()) {
            camerasAdded = true;
            mutateConfig([&](AppConfig& c) {
                c.customProfiles.insert(c.customProfiles.end(), added.begin(), added.end());
            });
        }
    }
    if (remote.pathTemplate && *remote.pathTemplate != config_.pathTemplate && config_.destinations.empty()) {
        mutateConfig([&](AppConfig& c) { c.pathTemplate = *remote.pathTemplate; });
        saveConfig();
        applyingRemotePrefs = false;
        return;
    }
    if (camerasAdded) saveConfig();
    applyingRemotePrefs = false;
}

} // namespace vesk
