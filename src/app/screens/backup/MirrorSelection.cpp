/*
 * Builds a value snapshot of the back-up screen's selection from the library registry and the
 * backup job, then answers every question from that copy alone. It reports which library is shown
 * as source, which are targets or can still be added, which share the source's drive, and the
 * plan's summed figures. read fills the fields and every other member only reads them, so a
 * snapshot goes stale when the model changes and is read again rather than updated. The
 * mirrorActions functions change the job through its own operations; appear reads a snapshot only
 * to choose defaults.
 */
#include "app/screens/backup/MirrorSelection.h"

#include "app/model/AppState.h"
#include "app/model/BackupJob.h"

#include <algorithm>

namespace vesk {

// mounted and drives are filled in the same loop that walks destinations, so index i of each
// describes the same library; later lookups still bound their loops by both sizes.
MirrorSelection MirrorSelection::read(const AppState& state, int maxTargets)
{
    MirrorSelection s;
    s.destinations = state.registry().config().destinations;
    for (const auto& d : s.destinations) {
        s.mounted.push_back(state.registry().isAvailable(d));
        s.drives.push_back(state.registry().volumeKey(d));
    }
    // A library without stats gets no entry, which is why callers check contains before at.
    for (const auto& [id, stat] : state.registry().libraryStats()) s.fileCounts[id] = stat.fileCount;
    const BackupJob& backup = state.backup();
    s.sourceID = backup.sourceID();
    // With no default source defaultSourceID stays empty, and bestPrimary then falls back to the
    // first configured library.
    if (const auto fallback = backup.defaultSource()) s.defaultSourceID = fallback->id;
    s.targetIDs = backup.targetIDs();
    s.plan = backup.plan();
    s.running = backup.running();
    s.maxTargets = maxTargets;
    return s;
}

// Keeps configuration order; a destination without a mounted flag counts as not mounted.
std::vector<Destination> MirrorSelection::available() const
{
    std::vector<Destination> out;
    for (std::size_t i = 0; i < destinations.size(); ++i)
        if (i < mounted.size() && mounted[i]) out.push_back(destinations[i]);
    return out;
}

// An empty defaultSourceID compares unequal to every id, so the first configured library is
// returned; nullopt only when nothing is configured. Mount state is not consulted here.
std::optional<Destination> MirrorSelection::bestPrimary() const
{
    for (const auto& d : destinations)
        if (d.id == defaultSourceID) return d;
    if (destinations.empty()) return std::nullopt;
    return destinations.front();
}

// A chosen source wins only while it names a configured library; a stale id, such as one for a
// removed library, falls through to bestPrimary.
std::optional<Destination> MirrorSelection::primary() const
{
    if (sourceID)
        for (const auto& d : destinations)
            if (d.id == *sourceID) return d;
    return bestPrimary();
}

// Chosen ids in configuration order, minus the shown source, so a source id left in targetIDs
// never becomes a row; ids naming no configured library are dropped.
std::vector<Destination> MirrorSelection::targets() const
{
    const auto p = primary();
    std::vector<Destination> out;
    for (const auto& d : destinations)
        if (targetIDs.contains(d.id) && !(p && p->id == d.id)) out.push_back(d);
    return out;
}

// The complement of targets: each configured library neither chosen nor the source, mounted or
// not.
std::vector<Destination> MirrorSelection::addable() const
{
    const auto p = primary();
    std::vector<Destination> out;
    for (const auto& d : destinations)
        if (!targetIDs.contains(d.id) && !(p && p->id == d.id)) out.push_back(d);
    return out;
}

// Matched by root URL, not by id; nullopt with no plan or no matching entry.
std::optional<MirrorPlan::TargetPlan> MirrorSelection::targetPlan(const Destination& library) const
{
    if (!plan) return std::nullopt;
    for (const auto& t : plan->targets)
        if (t.targetRoot == library.url()) return t;
    return std::nullopt;
}

// Each library's drive is found through its index in destinations; a library without a drive entry
// yields nullptr and so false. Example: source on drive key "A" and library on "A" gives true, on
// "B" false.
bool MirrorSelection::onSourceDrive(const Destination& library) const
{
    const auto p = primary();
    if (!p || p->id == library.id) return false;
    const auto driveOf = [&](const Uuid& id) -> const std::string* {
        for (std::size_t i = 0; i < destinations.size() && i < drives.size(); ++i)
            if (destinations[i].id == id) return &drives[i];
        return nullptr;
    };
    const std::string* source = driveOf(p->id);
    const std::string* other = driveOf(library.id);
    return source && other && *source == *other;
}

// Keeps the input's order.
std::vector<Destination> MirrorSelection::offSourceDrive(const std::vector<Destination>& libraries) const
{
    std::vector<Destination> out;
    for (const auto& d : libraries)
        if (!onSourceDrive(d)) out.push_back(d);
    return out;
}

// Sums every plan entry, those on the source's drive included; 0 without a plan.
std::int64_t MirrorSelection::combinedFiles() const
{
    std::int64_t sum = 0;
    if (plan)
        for (const auto& t : plan->targets) sum += t.filesToCopy;
    return sum;
}

std::int64_t MirrorSelection::combinedBytes() const
{
    std::int64_t sum = 0;
    if (plan)
        for (const auto& t : plan->targets) sum += t.bytesToCopy;
    return sum;
}

std::int64_t MirrorSelection::combinedChecks() const
{
    std::int64_t sum = 0;
    if (plan)
        for (const auto& t : plan->targets) sum += t.filesToCheck;
    return sum;
}

// True with no plan or an empty plan.
bool MirrorSelection::allFit() const
{
    if (!plan) return true;
    for (const auto& t : plan->targets)
        if (!t.fits()) return false;
    return true;
}

// With maxTargets 2: 0 targets idle shows the row, 1 target shows it, 2 do not; 0 targets while
// running hides it.
bool MirrorSelection::showsAddRow() const
{
    const auto n = targets().size();
    if (n == 0 && running) return false;
    return static_cast<int>(n) < maxTargets;
}

// Example: 1 target with maxTargets 2 gives 2 rows, which sizes the diagram.
int MirrorSelection::rowCount() const
{
    return static_cast<int>(targets().size()) + (showsAddRow() ? 1 : 0);
}

namespace mirrorActions {

// The plan is recomputed first so the snapshot below carries a current plan.
void appear(AppState& state, int maxTargets)
{
    BackupJob& backup = state.backup();
    backup.recomputePlan();
    auto s = MirrorSelection::read(state, maxTargets);
    // A source id that names no configured library counts as absent, so the shown source is the
    // one the job uses.
    const bool configured = s.sourceID && std::any_of(s.destinations.begin(), s.destinations.end(),
                                                      [&](const Destination& d) { return d.id == *s.sourceID; });
    if (!configured) {
        const auto best = s.bestPrimary();
        backup.chooseSource(best ? std::optional<Uuid>(best->id) : std::nullopt);
        // Re-read so s.primary() below sees the job's new source rather than the stale one.
        s.sourceID = backup.sourceID();
    }
    // Defaults are filled only when nothing is chosen, so a user's empty-by-removal choice is
    // replaced on the next appearance. Example: maxTargets 2, mounted A (source), B, C, D gives
    // targets B and C.
    if (backup.targetIDs().empty()) {
        const auto p = s.primary();
        // The source of backups of its own is a target only by the user's own choice.
        const std::set<Uuid> sources = backup.otherSources();
        std::set<Uuid> chosen;
        for (const auto& d : s.available()) {
            // The cap is checked before the skips, so it counts only libraries actually chosen.
            if (static_cast<int>(chosen.size()) >= maxTargets) break;
            if ((p && p->id == d.id) || sources.contains(d.id)) continue;
            chosen.insert(d.id);
        }
        backup.chooseTargets(std::move(chosen));
    }
}

void selectSource(AppState& state, const Destination& library)
{
    // The targets are the ones last chosen for that source, never the previous source's.
    state.backup().switchSource(library.id);
}

// The whole set is handed back; inserting an id already present still calls chooseTargets with an
// unchanged set.
void addTarget(AppState& state, const Uuid& id)
{
    auto ids = state.backup().targetIDs();
    ids.insert(id);
    state.backup().chooseTargets(std::move(ids));
}

// Erasing an absent id likewise passes the unchanged set.
void removeTarget(AppState& state, const Uuid& id)
{
    auto ids = state.backup().targetIDs();
    ids.erase(id);
    state.backup().chooseTargets(std::move(ids));
}

void addDrive(AppState& state)
{
    // The folder chosen here is meant as a backup drive: it becomes a target at once, so the plan
    // counts it without the user picking it again.
    std::set<Uuid> known;
    // The ids known before the add let the loop below find the new library as the one id not in
    // this set.
    for (const auto& d : state.registry().config().destinations) known.insert(d.id);
    // Nothing changes when the registry reports that the add did not happen.
    if (!state.registry().addLibrary(std::nullopt, std::nullopt)) return;
    // The current source is never made its own target.
    for (const auto& d : state.registry().config().destinations)
        if (!known.contains(d.id) && state.backup().sourceID() != d.id) addTarget(state, d.id);
}

} // namespace mirrorActions

} // namespace vesk
