/*
 * Moves the three preferences that follow the user between the application and the shared
 * key-value store. start() connects the store's external-change signal to pull(), then
 * synchronises and pulls, so onRemoteChange hears the stored values at start and after each
 * outside change. push() writes appearance as text and the other two as JSON bytes, then
 * synchronises. pull() reads them back, leaving a field empty when its key is absent or will not
 * parse.
 */
#include "app/model/CloudSync.h"

#include "app/services/KeyValueStore.h"

#include <exception>

namespace vesk {

CloudSync::CloudSync(KeyValueStore& store) : store_(store) {}

void CloudSync::start()
{
    // started_ lets start() run again without connecting a second time, which would make each
    // external change pull twice.
    if (!started_) {
        started_ = true;
        QObject::connect(&store_, &KeyValueStore::changedExternally, &context_, [this] { pull(); });
    }
    store_.synchronize();
    pull();
}

void CloudSync::push(const std::string& appearance, const std::vector<CameraProfile>& customProfiles,
                     const PathTemplate& pathTemplate)
{
    store_.setString(QLatin1String(appearanceKey), QString::fromStdString(appearance));
    try {
        const std::string json = toJson(customProfiles).dump();
        store_.setData(QLatin1String(customProfilesKey), QByteArray::fromStdString(json));
    } catch (const std::exception&) {
        // An unencodable value leaves its key as it was.
    }
    try {
        const std::string json = pathTemplate.toJson().dump();
        store_.setData(QLatin1String(pathTemplateKey), QByteArray::fromStdString(json));
    } catch (const std::exception&) {
    }
    store_.synchronize();
}

void CloudSync::pull()
{
    RemotePrefs remote;
    if (auto text = store_.string(QLatin1String(appearanceKey))) remote.appearance = text->toStdString();
    if (auto data = store_.data(QLatin1String(customProfilesKey))) {
        try {
            remote.customProfiles = cameraProfilesFromJson(Json::parse(data->toStdString()));
        } catch (const std::exception&) {
        }
    }
    if (auto data = store_.data(QLatin1String(pathTemplateKey))) {
        try {
            remote.pathTemplate = PathTemplate::fromJson(Json::parse(data->toStdString()));
        } catch (const std::exception&) {
        }
    }
    if (onRemoteChange) onRemoteChange(remote);
}

} // namespace vesk
