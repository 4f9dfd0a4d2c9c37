/*
 * Keeps one process-wide animation switch. It starts unread (−1), is filled lazily from
 * VESK_ANIMATIONS by enabled(), and can be overwritten by setEnabled.
 */
#include "app/design/Animations.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>

namespace vesk::animations {
namespace {

std::atomic<int>& state()
{
    // -1 = not read yet, 0 = off, 1 = on.
    static std::atomic<int> value{-1};
    return value;
}

} // namespace

bool enabled()
{
    int v = state().load(std::memory_order_relaxed);
    if (v < 0) {
        const QByteArray env = qgetenv("VESK_ANIMATIONS").trimmed().toLower();
        // Only the value "off", compared after trimming and lowering case, disables animations.
        // Any other value, or no value, enables them.
        v = env == "off" ? 0 : 1;
        state().store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

void setEnabled(bool on) { state().store(on ? 1 : 0, std::memory_order_relaxed); }

int duration(int milliseconds) { return enabled() ? milliseconds : 0; }

} // namespace vesk::animations
