#pragma once
// External volumes the test sets; the test emits mounted()/unmounted() itself.

#include "app/services/VolumeMonitor.h"

namespace vesk::test {

class FakeVolumeMonitor final : public VolumeMonitor {
    Q_OBJECT
public:
    std::vector<VolumeLister::Volume> externalVolumes() const override
    {
        ++listCount;
        return volumes;
    }

    std::vector<VolumeLister::Volume> volumes;
    mutable int listCount = 0;
};

} // namespace vesk::test
