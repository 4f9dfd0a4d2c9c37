#include "core/records/ImportSummary.h"

namespace vesk {

std::vector<ImportFileResult> ImportSummary::copied() const {
    std::vector<ImportFileResult> out;
    for (const auto& r : results)
        if (r.verified && !r.skipped) out.push_back(r);
    return out;
}

std::vector<ImportFileResult> ImportSummary::skipped() const {
    std::vector<ImportFileResult> out;
    for (const auto& r : results)
        if (r.skipped) out.push_back(r);
    return out;
}

std::vector<ImportFileResult> ImportSummary::failed() const {
    std::vector<ImportFileResult> out;
    for (const auto& r : results)
        if (r.error) out.push_back(r);
    return out;
}

std::int64_t ImportSummary::totalBytesCopied() const {
    std::int64_t total = 0;
    for (const auto& r : results)
        if (r.verified && !r.skipped) total += r.file.fileSize;
    return total;
}

} // namespace vesk
