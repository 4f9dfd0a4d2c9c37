/*
 * Builds detected card sources for the shell's tests, each mounted under /media/user by its volume
 * name.
 */
#pragma once
// Models with cards for the shell's tests.
#include "ModelFixture.h"

namespace vesk::test {

inline CardImport::DetectedSource card(const std::string& volumeName, std::optional<std::string> camera)
{
    CardImport::DetectedSource s;
    s.volume.url = "/media/user/" + volumeName;
    s.volume.name = volumeName;
    // Without a camera, match stays default-constructed.
    if (camera) {
        CameraMatch m;
        m.profile.id = *camera;
        m.profile.displayName = *camera;
        s.match = m;
    }
    return s;
}

} // namespace vesk::test
