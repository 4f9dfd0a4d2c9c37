/*
 * Picks the card files the import review offers. check gives a DestinationChecker every scanned
 * file and, where an index is given, tells it which copies lost their digest and which card files
 * a run left unproven. It then asks the checker which files some library lacks. fromAnswers reads
 * answer i as file i and turns the answers into ids, holding back a missing sidecar whose photo is
 * offered anyway.
 */
#include "core/engine/NeededFiles.h"

#include "core/engine/DestinationChecker.h"
#include "core/records/RiderPlacement.h"
#include "core/store/ImportDatabase.h"

#include <map>

namespace vesk {

std::set<std::string> NeededFiles::fromAnswers(const std::vector<ScannedFile>& files, const std::vector<bool>& missing)
{
    // Per stem: whether a photo (any non-sidecar) of that name is needed.
    std::map<std::string, bool> photoNeeded;
    // Done in full before the second pass, so a sidecar listed ahead of its photo still finds that
    // photo's answer; with |= one missing non-sidecar is enough to mark its stem needed.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].mediaType != MediaType::sidecar) photoNeeded[RiderPlacement::stem(files[i])] |= missing[i];

    std::set<std::string> needed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!missing[i]) continue;
        const ScannedFile& f = files[i];
        if (f.mediaType != MediaType::sidecar) {
            needed.insert(f.id());
            continue;
        }
        // Example: a photo and its sidecar both missing give true for the stem, so only the
        // photo's id goes in; a photo present everywhere gives false, so the sidecar goes in
        // alone; no photo of that stem leaves no entry, so nothing is offered.
        if (auto it = photoNeeded.find(RiderPlacement::stem(f)); it != photoNeeded.end() && !it->second) needed.insert(f.id());
    }
    return needed;
}

std::set<std::string> NeededFiles::check(const std::vector<ScannedFile>& files, const std::optional<CameraProfile>& camera,
                                         const std::vector<std::filesystem::path>& roots, const PathTemplate& pathTemplate,
                                         ImportDatabase* index, const std::optional<Card>& card)
{
    std::vector<const ScannedFile*> candidates;
    candidates.reserve(files.size());
    for (const auto& f : files) candidates.push_back(&f);
    DestinationChecker checker(pathTemplate);
    if (index)
        for (const auto& root : roots) {
            // A failed read skips only that root; the other roots still add theirs.
            try {
                checker.addDroppedCopies(root, index->droppedDigestPaths(IndexedFile::rootKey(root.string())));
            } catch (const std::exception&) {
                // An unreadable index knows of no dropped digest: the quick look alone decides.
            }
        }
    if (index && card) {
        try {
            for (const auto& id : UnprovenCardFile::among(files, card->root, index->unprovenCardFiles(card->key)))
                checker.unprovenFiles.insert(id);
        } catch (const std::exception&) {
            // An unreadable index knows of no run's findings: the quick look alone decides.
        }
    }
    return fromAnswers(files, checker.needsImport(candidates, camera, roots));
}

} // namespace vesk
