#pragma once
// Keeps the machine from sleeping while a long job runs. Holding is not counted here: the model
// counts its jobs and calls hold on the first and release after the last.

#include <QString>

namespace vesk {

class PowerInhibitor {
public:
    virtual ~PowerInhibitor() = default;
    // Takes the keep-awake lock with a reason shown to the user; nothing when it is already held.
    virtual void hold(const QString& reason) = 0;
    // Gives the lock back; nothing when none is held.
    virtual void release() = 0;
};

} // namespace vesk
