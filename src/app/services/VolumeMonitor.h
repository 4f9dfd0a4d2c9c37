#pragma once
// Tells the model when external volumes come and go, and lists them.

#include "core/platform/VolumeLister.h"

#include <QObject>

#include <vector>

namespace vesk {

class VolumeMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VolumeMonitor() override = default;

    // The mounted external volumes in mount order.
    virtual std::vector<VolumeLister::Volume> externalVolumes() const = 0;

Q_SIGNALS:
    // An external volume appeared (a change that also removed one counts as a mount).
    void mounted();
    // External volumes only went away.
    void unmounted();
};

} // namespace vesk
