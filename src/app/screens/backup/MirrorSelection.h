#pragma once
// The back-up screen's selection model: which library is the source, which are targets, which can
// still be added, and the figures of the current plan. A snapshot of the model's values, no widgets;
// the actions go through the backup model's operations, which work the plan out again.

#include "core/records/MirrorPlan.h"
#include "core/records/Destination.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk {

class AppState;

struct MirrorSelection {
    // Inputs, as read from the model.
    std::vector<Destination> destinations;      // configuration order
    std::vector<bool> mounted;                  // one flag per destination (the model's isAvailable)
    std::vector<std::string> drives;            // one per destination: the drive it lies on (volumeKey)
    std::map<Uuid, std::int64_t> fileCounts;    // indexed files per library
    std::optional<Uuid> sourceID;
    std::optional<Uuid> defaultSourceID;        // the backup model's default source
    std::set<Uuid> targetIDs;
    std::optional<MirrorPlan> plan;
    bool running = false;
    int maxTargets = 2;

    static MirrorSelection read(const AppState& state, int maxTargets);

    std::vector<Destination> available() const;
    // The source shown when none is chosen: the model's default, or with no library mounted the
    // first configured one.
    std::optional<Destination> bestPrimary() const;
    std::optional<Destination> primary() const;
    std::vector<Destination> targets() const;
    std::vector<Destination> addable() const;
    // The plan entry whose target root is this library's root (compared as the model builds it).
    std::optional<MirrorPlan::TargetPlan> targetPlan(const Destination& library) const;
    // The library lies on the shown source's drive (a copy there is no backup); false for the
    // source itself.
    bool onSourceDrive(const Destination& library) const;
    // The libraries of the list that lie on other drives than the shown source.
    std::vector<Destination> offSourceDrive(const std::vector<Destination>& libraries) const;
    std::int64_t combinedFiles() const;
    std::int64_t combinedBytes() const;
    // Same-size files on the targets whose content the run still has to compare.
    std::int64_t combinedChecks() const;
    bool allFit() const;
    // The add row is offered below fewer than maxTargets rows, but not under an empty column of a
    // running backup.
    bool showsAddRow() const;
    // Target rows plus the add row.
    int rowCount() const;
};

// The screen's actions, through the backup model's operations.
namespace mirrorActions {
void appear(AppState& state, int maxTargets);
void selectSource(AppState& state, const Destination& library);
void addTarget(AppState& state, const Uuid& id);
void removeTarget(AppState& state, const Uuid& id);
// Asks for a folder, adds it as a library and makes it a target of the shown source.
void addDrive(AppState& state);
} // namespace mirrorActions

} // namespace vesk
