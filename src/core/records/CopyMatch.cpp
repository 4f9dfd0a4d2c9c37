#include "core/records/CopyMatch.h"

#include <algorithm>

namespace vesk {

bool CopyMatch::sameTime(std::int64_t a, std::int64_t b, int stepA, int stepB) {
    const std::int64_t apart = a > b ? a - b : b - a;
    return apart < std::max({stepA, stepB, 1});
}

CopyMatch::Verdict CopyMatch::judge(const Side& a, const Side& b) {
    if (a.size != b.size) return Verdict::different;
    if (a.state == Digest::known && b.state == Digest::known)
        return a.digest == b.digest ? Verdict::same : Verdict::different;
    // A content seen to change since it was read is unknown until read again: its facts may be
    // the old ones put back on new bytes.
    if (a.state == Digest::dropped || b.state == Digest::dropped) return Verdict::toCheck;
    if (a.name != b.name) return Verdict::different;
    if (!a.captured || !b.captured) return Verdict::toCheck;
    return sameTime(*a.captured, *b.captured, a.timeStep, b.timeStep) ? Verdict::same : Verdict::toCheck;
}

} // namespace vesk
