#pragma once
// The persisted configuration of this machine, "config.json" in the support folder: the
// libraries, the cameras the user has named and the one folder layout every library follows.

#include "core/records/CameraProfile.h"
#include "core/base/Date.h"
#include "core/records/Destination.h"
#include "core/base/Json.h"
#include "core/records/PathTemplate.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vesk {

struct AppConfig {
    std::vector<Destination> destinations;
    std::vector<CameraProfile> customProfiles;
    PathTemplate pathTemplate = PathTemplate::defaultTemplate();

    friend bool operator==(const AppConfig&, const AppConfig&) = default;

    // <support folder>/config.json. Every store finds the support folder as this file's folder.
    static std::filesystem::path defaultURL();

    // Never fails: a missing file gives the empty configuration; a file that cannot be read or
    // decoded is kept aside (so the next save does not destroy the user's libraries) and gives
    // the empty configuration.
    static AppConfig load(const std::filesystem::path& file, const Clock& clock = SystemClock::shared());
    // Writes atomically, pretty-printed with sorted keys; creates the folder first. Throws
    // std::system_error; the file is then as it was.
    void save(const std::filesystem::path& file) const;

    // All three keys always.
    Json toJson() const;
    // Missing or null keys take their defaults; one bad element fails the whole document
    // (JsonDecodeError). Unknown keys, such as an older layout's bookmarks, are ignored.
    static AppConfig fromJson(const Json& object);
};

// A save of the configuration that failed, with the system's text (the screens say it in a
// sentence).
struct ConfigSaveError {
    std::string detail;
    friend bool operator==(const ConfigSaveError&, const ConfigSaveError&) = default;
};

} // namespace vesk
