/*
 * Tests a backup preview for leftover work: any unlisted folder, or any target with copies, checks
 * or conflicts.
 */
#include "core/records/MirrorPlan.h"

#include <algorithm>

namespace vesk {

bool MirrorPlan::nothingToCopy() const {
    return unreadableFolders.empty() && std::all_of(targets.begin(), targets.end(), [](const TargetPlan& t) {
               return t.filesToCopy == 0 && t.filesToCheck == 0 && t.conflicts.empty();
           });
}

} // namespace vesk
