// The re-organise workflow: collecting source folders, scanning them, the preview plan, and the
// cancellable run that files their media into one library's layout (ReorganizeEngine).
#include "app/model/AppState.h"
#include "app/services/FolderChooser.h"
#include "app/services/Services.h"
#include "core/base/Cancellation.h"
#include "core/base/FileSize.h"
#include "core/engine/FileScanner.h"
#include "core/platform/FileSystem.h"

#include <algorithm>

namespace vesk {

namespace {

// A file lies under a folder when its path is the folder's or continues it after a "/".
bool liesUnder(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    // Trailing slashes are stripped down to a lone "/", so "/photos/" compares as "/photos". The
    // match is on the path text only; ".." and links are not resolved.
    std::string f = folder.native();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    const std::string& p = file.native();
    // With folder "/photos", "/photos/a.jpg" matches. "/photos2/a.jpg" fails because the character
    // after the prefix is '2', not '/'. The root "/" needs its own case: its text already ends in
    // the separator, so the character after it is the first name's letter.
    return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && (f == "/" || p[f.size()] == '/'));
}

// The chosen folders that are not listed yet, in the order given, each once (a folder given twice
// would be scanned twice and its files counted twice).
std::vector<std::filesystem::path> newFolders(const std::vector<std::filesystem::path>& chosen,
                                              const std::vector<std::filesystem::path>& listed)
{
    // `out` is both the result and the record of what was already taken. For example, chosen {A,
    // B, A} with listed {B} gives {A}. The searches are linear, so the cost grows with the square
    // of the folder count.
    std::vector<std::filesystem::path> out;
    for (const auto& c : chosen)
        if (std::find(listed.begin(), listed.end(), c) == listed.end() && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    return out;
}

} // namespace

// Stores and always emits, also when the new value equals the old one.
void AppState::setLastReorgOutcome(std::optional<JobOutcome> value)
{
    lastReorgOutcome_ = std::move(value);
    Q_EMIT lastReorgOutcomeChanged();
}

// Looks the ID up again in the configured destinations on every call. A library removed from the
// configuration yields none, even while its ID is still set.
std::optional<Destination> AppState::reorgLibrary() const
{
    if (!reorgLibraryID_) return std::nullopt;
    for (const auto& d : config_.destinations)
        if (d.id == *reorgLibraryID_) return d;
    return std::nullopt;
}

// Reports only the first source folder that holds the library, in list order.
std::optional<std::string> AppState::nestedReorgProblem(const Destination& library) const
{
    // Scanning the library while its files are moved would file them again and again.
    for (const auto& folder : reorgSourceFolders_)
        if (fs::liesWithin(library.url(), folder))
            return "\u201C" + folder.string() + "\u201D contains the library \u201C" + library.name +
                   "\u201D. Choose folders outside the library.";
    return std::nullopt;
}

// True only when the last plan that landed was made for this library root and for exactly this
// folder list, in the same order, and every folder shared the drive. A folder added, removed or
// reordered since then gives false until a new plan arrives.
bool AppState::sameDriveAsLibrary() const
{
    const auto library = reorgLibrary();
    if (!library || reorgSourceFolders_.empty() || !reorgDrive_) return false;
    return reorgDrive_->root == library->url() && reorgDrive_->folders == reorgSourceFolders_ && reorgDrive_->same;
}

// Only asks the running task to stop; running state and status are reset later by the run's posted
// reply.
void AppState::cancelReorganize()
{
    assertGuiThread();
    if (reorgTask) reorgTask->cancel();
}

void AppState::chooseReorgSource()
{
    assertGuiThread();
    // With no folder chooser service the request does nothing.
    if (!services_.folderChooser) return;
    FolderChooser::Request request;
    request.title = QStringLiteral("Choose one or more existing folders to re-file into your library layout");
    request.acceptLabel = QStringLiteral("Choose Folders");
    request.multiple = true;
    const QStringList chosen = services_.folderChooser->chooseFolders(request);
    // An empty list means the dialog returned nothing to add.
    if (chosen.isEmpty()) return;
    std::vector<std::filesystem::path> urls;
    for (const auto& c : chosen) urls.emplace_back(c.toStdString());
    // Already listed and repeated choices are dropped. When nothing is new there is no rescan, and
    // the last result stays shown.
    const auto added = newFolders(urls, reorgSourceFolders_);
    if (added.empty()) return;
    mutateReorgSourceFolders([&](auto& list) { list.insert(list.end(), added.begin(), added.end()); });
    // The previous run's result no longer describes the folder list, so it is cleared.
    setReorgResult(std::nullopt);
    // Only the added folders are scanned; files found by earlier scans are kept and the new ones
    // appended.
    scanReorgFolders(added);
}

void AppState::addReorgFolders(const std::vector<std::filesystem::path>& urls)
{
    assertGuiThread();
    std::vector<std::filesystem::path> folders;
    for (const auto& u : urls) {
        std::error_code ec;
        // Paths that are not directories, or that cannot be examined (the error is swallowed), are
        // skipped, so a dropped file never becomes a source folder.
        if (std::filesystem::is_directory(u, ec)) folders.push_back(u);
    }
    const auto added = newFolders(folders, reorgSourceFolders_);
    if (added.empty()) return;
    mutateReorgSourceFolders([&](auto& list) { list.insert(list.end(), added.begin(), added.end()); });
    setReorgResult(std::nullopt);
    scanReorgFolders(added);
}

void AppState::scanReorgFolders(const std::vector<std::filesystem::path>& folders)
{
    // With nothing to scan, the plan is still recomputed, so every call ends with a fresh plan
    // request.
    if (folders.empty()) {
        recomputeReorgPlan();
        return;
    }
    // Counted: the flag goes off only when the last of several overlapping scans has returned.
    ++reorgScansRunning_;
    setReorgScanning(true);
    // Finished or empty handles are pruned here, so the list does not grow with every folder batch
    // added.
    std::erase_if(reorgScanTasks_, [](const JobHandle& j) { return !j || j->isFinished(); });
    AppState* self = this;
    // The camera profiles are copied into the task on the GUI thread, so the worker reads no model
    // state.
    reorgScanTasks_.push_back(jobs_.start(JobRunner::Pool::user, "reorgScan",
                                          [self, folders, profiles = allCameraProfiles()](std::stop_token stop) {
        const FileScanner scanner{CameraIdentifier(profiles)};
        std::vector<ScannedFile> files;
        for (const auto& folder : folders) {
            if (stop.stop_requested()) break;
            try {
                auto found = scanner.scan(folder, {}, false, {}, stop);
                files.insert(files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
            } catch (const std::exception&) {
                // An unreadable folder adds nothing; the run itself reports it.
            }
        }
        // A stopped scan posts nothing back, and the files it found so far are dropped.
        if (stop.stop_requested()) return;
        // The reply runs through postTo on the model's side and only there touches the folder and
        // file lists.
        postTo(self, [self, files = std::move(files)]() mutable {
            AppState& m = *self;
            // A folder removed while it was scanned drops what its scan found.
            std::erase_if(files, [&](const ScannedFile& f) {
                return std::none_of(m.reorgSourceFolders_.begin(), m.reorgSourceFolders_.end(),
                                    [&](const std::filesystem::path& folder) { return liesUnder(f.sourceURL, folder); });
            });
            m.mutateReorgScannedFiles([&](auto& list) {
                list.insert(list.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
            });
            // Clamped so the count never goes below zero.
            m.reorgScansRunning_ = std::max(0, m.reorgScansRunning_ - 1);
            if (m.reorgScansRunning_ == 0) m.setReorgScanning(false);
            // The plan is worked out again from all scanned files, including those of earlier
            // scans.
            m.recomputeReorgPlan();
        });
    }));
}

void AppState::removeReorgSource(const std::filesystem::path& folder)
{
    assertGuiThread();
    // Dropping the folder also drops every scanned file under it by path prefix. For example,
    // removing "/a" drops "/a/x.jpg" but keeps "/ab/y.jpg".
    mutateReorgSourceFolders([&](auto& list) { std::erase(list, folder); });
    mutateReorgScannedFiles([&](auto& list) {
        std::erase_if(list, [&](const ScannedFile& f) { return liesUnder(f.sourceURL, folder); });
    });
    setReorgResult(std::nullopt);
    recomputeReorgPlan();
}

void AppState::recomputeReorgPlan()
{
    assertGuiThread();
    // Each request takes a new generation. A reply carrying an older one is ignored, so only the
    // newest plan lands even when an older task finishes later.
    const std::uint64_t generation = reorgPlanGeneration_.next();
    if (reorgPlanTask_) reorgPlanTask_->cancel();
    reorgPlanProblem_.reset();
    const auto library = reorgLibrary();
    // Nesting is checked only when there are folders and the library is available; otherwise no
    // problem is recorded.
    if (!reorgSourceFolders_.empty() && library && isAvailable(*library)) reorgPlanProblem_ = nestedReorgProblem(*library);
    // The plan is cleared before any early return, so an old plan never shows beside a new problem
    // or a missing library.
    setReorgPlan(std::nullopt);
    if (reorgSourceFolders_.empty() || !library || !isAvailable(*library) || reorgPlanProblem_) return;

    // The engine is held by a shared pointer so the worker lambda keeps it alive after this call
    // returns.
    auto engine = std::make_shared<ReorganizeEngine>(config_.pathTemplate, CameraIdentifier(allCameraProfiles()));
    AppState* self = this;
    reorgPlanTask_ = jobs_.start(JobRunner::Pool::user, "reorgPlan",
                                 [self, generation, engine, files = reorgScannedFiles_, root = library->url(),
                                  folders = reorgSourceFolders_](std::stop_token stop) {
        auto plan = engine->plan(files, root);
        if (stop.stop_requested()) return;
        // Every folder must share the library's drive for the originals to go by rename.
        bool same = true;
        for (const auto& folder : folders)
            if (!(same = fs::sameDrive(folder, root))) break;
        // The drive record is stored alongside the plan; sameDriveAsLibrary compares it with the
        // current state.
        postTo(self, [self, generation, plan, drive = ReorgDrive{root, folders, same}] {
            if (!self->reorgPlanGeneration_.isCurrent(generation)) return;
            self->reorgDrive_ = drive;
            self->setReorgPlan(plan);
        });
    });
}

void AppState::runReorganize()
{
    assertGuiThread();
    if (reorgRunning_) return; // one run at a time; the running one is left alone
    const auto library = reorgLibrary();
    if (reorgSourceFolders_.empty() || !library || !isAvailable(*library)) {
        setErrorMessage(std::string("Choose at least one source folder and an available library."));
        return;
    }
    if (auto problem = nestedReorgProblem(*library)) {
        setErrorMessage(*problem);
        return;
    }
    // A reason returned by relayoutBlock for this library stops the run and is shown as the error.
    if (auto blocked = relayoutBlock({*library})) {
        setErrorMessage(*blocked);
        return;
    }

    dates::refreshZone();
    setReorgRunning(true);
    setReorgStatus("Starting\u2026");
    setReorgFraction(0);
    setReorgResult(std::nullopt);
    setErrorMessage(std::nullopt);

    auto engine = std::make_shared<ReorganizeEngine>(config_.pathTemplate, CameraIdentifier(allCameraProfiles()));
    const std::filesystem::path root = library->url();
    // The option and folder list are copied now, so changes made during the run do not affect it.
    const bool deleteOriginals = reorgDeleteOriginals_;
    const std::vector<std::filesystem::path> folders = reorgSourceFolders_;
    // While running, reorgRoots_ names the library being written; the reply clears it on every
    // path that is not stale.
    reorgRoots_ = {root};
    const std::uint64_t generation = reorgRunGeneration_.next();

    // Updates from an older run, or arriving after running went off, are ignored by the callback.
    auto progress = LatestValue<ReorganizeEngine::Progress>::create(this, [this, generation](const ReorganizeEngine::Progress& p) {
        if (!reorgRunGeneration_.isCurrent(generation) || !reorgRunning_) return;
        // The fraction is bytes processed over the byte total, with a zero total giving 0 instead
        // of a division. For example, 250 of 1000 bytes gives 0.25.
        setReorgFraction(p.totalBytes >= 1 ? static_cast<double>(p.bytesProcessed) / static_cast<double>(p.totalBytes) : 0.0);
        // For example, "[3/40] " followed by the current file.
        setReorgStatus("[" + std::to_string(p.index) + "/" + std::to_string(p.count) + "] " + p.currentFile);
    });

    AppState* self = this;
    reorgTask = jobs_.start(JobRunner::Pool::user, "reorganize",
                            [self, generation, engine, root, deleteOriginals, folders, progress](std::stop_token stop) {
        std::optional<ReorganizeEngine::Result> result;
        std::string failure;
        bool cancelledBeforeFirstFile = false;
        try {
            result = engine->run(folders, root, deleteOriginals,
                                 [&](const ReorganizeEngine::Progress& p) { progress->publish(p); }, stop);
        } catch (const Cancelled&) {
            cancelledBeforeFirstFile = true;
        } catch (const std::exception& e) {
            failure = e.what();
            // An empty exception message is replaced, so the shown error is never blank.
            if (failure.empty()) failure = "unknown error";
        }
        progress->flush();
        // Read after the engine returns, so a stop during the run marks its result as partial.
        const bool cancelled = stop.stop_requested();
        postTo(self, [self, generation, result = std::move(result), failure, cancelled, cancelledBeforeFirstFile] {
            // A reply from a run superseded by a newer one is dropped entirely.
            if (!self->reorgRunGeneration_.isCurrent(generation)) return;
            AppState& m = *self;
            m.reorgRoots_.clear();
            if (cancelledBeforeFirstFile) {
                // Nothing was touched: no error, and folders, files and plan stay as they were.
                m.setLastReorgOutcome(JobOutcome{0, 0, 0, 0, true, true});
                m.setReorgRunning(false);
                m.setReorgStatus("Re-organize cancelled");
                return;
            }
            // On failure the error is shown and the status cleared; the plan is not recomputed and
            // the result stays cleared.
            if (!result) {
                m.setErrorMessage(failure);
                m.setReorgRunning(false);
                m.setReorgStatus({});
                return;
            }
            const auto& r = *result;
            const auto failures = static_cast<std::int64_t>(r.failures.size());
            m.setLastReorgOutcome(JobOutcome{r.relocated, r.alreadyInPlace, 0, failures, cancelled, true});
            m.setReorgResult(r);
            m.setReorgRunning(false);
            // A cancelled run leaves the fraction where it stopped.
            if (!cancelled) m.setReorgFraction(1.0);
            // Files have moved, so the plan is worked out again.
            m.recomputeReorgPlan();
            // For example, 12 relocated, 3 already in place, 1 failure and cancelled gives
            // "Cancelled — Re-organized 12 files (…), 3 already in place, 1 FAILED".
            std::string body = "Re-organized " + std::to_string(r.relocated) + " files (" + formatFileSize(r.bytesRelocated) + ")";
            if (r.alreadyInPlace > 0) body += ", " + std::to_string(r.alreadyInPlace) + " already in place";
            if (failures > 0) body += ", " + std::to_string(failures) + " FAILED";
            if (cancelled) body = "Cancelled \u2014 " + body;
            // Cancellation wins over failures for the title.
            const std::string title = cancelled      ? "Re-organize cancelled"
                                      : failures > 0 ? "Re-organize finished with errors"
                                                     : "Re-organize complete";
            if (m.services_.notifier)
                m.services_.notifier->notify(QString::fromStdString(title), QString::fromStdString(body));
        });
    });
}

} // namespace vesk
