#pragma once
// Camera descriptions by which cards and files are identified: sixteen built in, more named by
// the user. Their JSON form is shared by config.json, the library sidecars and the synced
// preference value.

#include "core/base/Json.h"

#include <string>
#include <vector>

namespace vesk {

struct CameraProfile {
    std::string id;
    std::string displayName;
    std::vector<std::string> volumeNameHints;
    std::vector<std::string> dcimFolderHints;
    std::vector<std::string> signatureExtensions;
    std::vector<std::string> filenamePrefixes;
    std::vector<std::string> includeExtensions;
    bool exactPrefixMatch = false;

    friend bool operator==(const CameraProfile&, const CameraProfile&) = default;

    // All eight keys are always written, lists also when empty.
    Json toJson() const;
    // "id" and "displayName" are required; lists and the flag are optional (missing or null gives
    // empty/false); a wrongly typed value throws JsonDecodeError.
    static CameraProfile fromJson(const Json& object);

    // The sixteen built-in profiles, in their fixed order (ties in identification go to the earlier).
    static const std::vector<CameraProfile>& builtIn();
};

Json toJson(const std::vector<CameraProfile>& profiles);
// A JSON array of profiles; one bad element fails the whole array.
std::vector<CameraProfile> cameraProfilesFromJson(const Json& array);

// A profile with its identification score.
struct CameraMatch {
    CameraProfile profile;
    int score = 0;

    friend bool operator==(const CameraMatch&, const CameraMatch&) = default;
};

} // namespace vesk
