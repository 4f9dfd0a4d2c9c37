#pragma once
// Which of a card's scanned files the import review offers: those the chosen libraries still lack.
// Sidecars are asked about too: a run that ended between a photo and its sidecar leaves the photo
// present and the sidecar missing, and the sidecar must still be offered.
#include "core/records/CameraProfile.h"
#include "core/records/PathTemplate.h"
#include "core/records/ScannedFile.h"
#include "core/records/UnprovenCardFile.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk {

class ImportDatabase;

struct NeededFiles {
    // The ids to offer, from one answer per file (true: some library lacks it). A missing photo or
    // clip is offered. A missing sidecar whose photo is needed rides with that photo's tick; one
    // whose photo is already everywhere is a new file of its own; one without a photo on the card
    // never rides and is not offered.
    static std::set<std::string> fromAnswers(const std::vector<ScannedFile>& files, const std::vector<bool>& missing);
    // The card the files were scanned on: the key runs record its files under, and its folder.
    using Card = UnprovenCardFile::Card;
    // Looks at the libraries (a stat per file and library) and answers as fromAnswers. With an
    // index, a copy whose digest it dropped (the file was seen to change since it was read) is
    // no copy until a job reads it, whatever its name, size and time (CopyMatch); with the card
    // too, so is every copy of a card file a run left unproven (UnprovenCardFile).
    static std::set<std::string> check(const std::vector<ScannedFile>& files, const std::optional<CameraProfile>& camera,
                                       const std::vector<std::filesystem::path>& roots, const PathTemplate& pathTemplate,
                                       ImportDatabase* index = nullptr, const std::optional<Card>& card = {});
};

} // namespace vesk
