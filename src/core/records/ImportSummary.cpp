/*
 * Sorts out what an import did with each file. The summary's filters pick results by their
 * verified, skipped and error flags. at() finds the file's destination under one root and checks
 * it against the copies this run wrote.
 */
#include "core/records/ImportSummary.h"

#include <algorithm>

namespace vesk {

namespace {

// Whether a copy's path lies under a library root.
bool isUnder(const std::string& path, const std::filesystem::path& root) {
    // The '/' added before the prefix test stops root "/lib" from claiming "/library/x"; an empty
    // root claims nothing.
    std::string prefix = root.native();
    if (prefix.empty()) return false;
    if (prefix.back() != '/') prefix += '/';
    return path.starts_with(prefix);
}

} // namespace

std::vector<std::string> ImportFileResult::written() const {
    // A summary that names the written copies is taken at its word; otherwise every destination of
    // a verified, unskipped file counts as written.
    if (!writtenPaths.empty()) return writtenPaths;
    return verified && !skipped ? destinationPaths : std::vector<std::string>{};
}

ImportFileResult::AtRoot ImportFileResult::at(const std::filesystem::path& root) const {
    for (const auto& path : destinationPaths) {
        if (!isUnder(path, root)) continue;
        const auto copies = written();
        // A destination under this root that the run did not write already held the content.
        if (std::find(copies.begin(), copies.end(), path) == copies.end()) return AtRoot::alreadyThere;
        // Another file at the place: the copy went under a free name ("stem (2).ext").
        return std::filesystem::path(path).filename() == file.fileName ? AtRoot::copied : AtRoot::copiedUnderFreeName;
    }
    // With no destination under this root, any error on the result counts as a failure here;
    // without one, the run did not reach it.
    return error ? AtRoot::failed : AtRoot::notReached;
}

std::vector<ImportFileResult> ImportSummary::copied() const {
    std::vector<ImportFileResult> out;
    for (const auto& r : results)
        if (r.verified && !r.skipped) out.push_back(r);
    return out;
}

std::vector<ImportFileResult> ImportSummary::skipped() const {
    std::vector<ImportFileResult> out;
    for (const auto& r : results)
        if (r.skipped && !r.error) out.push_back(r);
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
