#include "core/records/LongJob.h"

namespace vesk {

std::string keepAwakeReason(LongJob job)
{
    switch (job) {
    case LongJob::import: return "Importing media to your drives";
    case LongJob::mirror: return "Backing up your library";
    }
    return {};
}

} // namespace vesk
