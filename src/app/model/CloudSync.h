#pragma once
// Reads and writes the three preferences that follow the user between machines (appearance,
// user-named cameras, path template) in the shared key-value store, and reports changes made
// by other writers.
#include "core/records/CameraProfile.h"
#include "core/records/PathTemplate.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

class KeyValueStore;

class CloudSync {
public:
    // A field is none when its key is absent or its value cannot be decoded.
    struct RemotePrefs {
        std::optional<std::string> appearance;
        std::optional<std::vector<CameraProfile>> customProfiles;
        std::optional<PathTemplate> pathTemplate;
    };

    static constexpr const char* appearanceKey = "vesk.appearance";
    static constexpr const char* customProfilesKey = "vesk.customProfiles";
    static constexpr const char* pathTemplateKey = "vesk.pathTemplate";

    explicit CloudSync(KeyValueStore& store);
    CloudSync(const CloudSync&) = delete;
    CloudSync& operator=(const CloudSync&) = delete;

    // Runs on the GUI thread with what the store holds after each external change and once at start().
    std::function<void(const RemotePrefs&)> onRemoteChange;

    // Watches for external changes, synchronises and pulls once.
    void start();
    // Writes all three keys and synchronises.
    void push(const std::string& appearance, const std::vector<CameraProfile>& customProfiles,
              const PathTemplate& pathTemplate);
    // Reads the three keys and hands them to onRemoteChange.
    void pull();

private:
    KeyValueStore& store_;
    QObject context_; // ends the change connection with this object
    bool started_ = false;
};

} // namespace vesk
