// The preferences that follow the user between machines: what is pushed, and how a change made
// elsewhere is merged into the local appearance and configuration.
#include "app/model/AppState.h"

#include "app/model/CloudSync.h"
#include "core/store/AppConfig.h"

namespace vesk {

void AppState::pushGlobalPrefsToCloud()
{
    if (!cloudReady_ || applyingRemotePrefs_ || previewMode()) return;
    const AppConfig& config = registry_->config();
    cloudSync_->push(toString(appearance_), config.customProfiles, config.pathTemplate);
}

void AppState::applyRemotePrefs(const CloudSync::RemotePrefs& remote)
{
    assertGuiThread();
    applyingRemotePrefs_ = true;
    if (remote.appearance) {
        if (auto a = appearanceFromString(*remote.appearance); a && *a != appearance_) setAppearance(*a);
    }
    registry_->applyRemotePrefs(remote.customProfiles, remote.pathTemplate);
    applyingRemotePrefs_ = false;
}

} // namespace vesk
