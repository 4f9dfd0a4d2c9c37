// The re-organise workflow: collecting source folders, scanning them, the preview plan, and the
// cancellable run that files their media into one library's layout (ReorganizeEngine).
#include "app/model/ReorganizeJob.h"

#include "app/services/FolderChooser.h"
#include "app/services/Services.h"
#include "core/base/Cancellation.h"
#include "core/base/Date.h"
#include "core/engine/FileScanner.h"
#include "app/model/IndexWorker.h"
#include "core/engine/ReorganizeEngine.h"
#include "core/platform/FileSystem.h"
#include "core/records/FolderPrompt.h"
#include "core/records/JobStatus.h"
#include "core/records/ReorganizeReport.h"

#include <QThread>

#include <algorithm>
#include <cassert>
#include <utility>

namespace vesk {

namespace {

// A file lies under a folder when its path is the folder's or continues it after a "/".
bool liesUnder(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    // Trailing slashes are stripped down to a lone "/", so "/photos/" and "/photos" compare the
    // same. The comparison is on the path text only.
    std::string f = folder.native();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    const std::string& p = file.native();
    // "/photos/a.jpg" lies under "/photos"; "/photos2/a.jpg" does not, since the character after
    // the prefix is not '/'. The root "/" is special-cased because its text already ends in the
    // separator.
    return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && (f == "/" || p[f.size()] == '/'));
}

bool liesUnderAny(const std::filesystem::path& file, const std::vector<std::filesystem::path>& folders)
{
    // False for an empty folder list, so filtering with it drops every file when no folder is
    // given.
    return std::any_of(folders.begin(), folders.end(), [&](const std::filesystem::path& folder) { return liesUnder(file, folder); });
}

// The chosen folders that are not listed yet, in the order given, each once (a folder given twice
// would be scanned twice and its files counted twice).
std::vector<std::filesystem::path> newFolders(const std::vector<std::filesystem::path>& chosen,
                                              const std::vector<std::filesystem::path>& listed)
{
    // For example, chosen {A, B, A} with listed {B} gives {A}; `out` doubles as the record of what
    // was taken.
    std::vector<std::filesystem::path> out;
    for (const auto& c : chosen)
        if (std::find(listed.begin(), listed.end(), c) == listed.end() && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    return out;
}

} // namespace

// Only references are kept: context, services and the job runner must outlive this object.
ReorganizeJob::ReorganizeJob(Context& context, Services& services, JobRunner& jobs, QObject* parent)
    : QObject(parent), context_(context), services_(services), jobs_(jobs)
{
}

// Destruction asks every task still held to stop.
ReorganizeJob::~ReorganizeJob() { shutDown(); }

void ReorganizeJob::shutDown()
{
    // Asks the run, the plan and each scan to stop; the handles themselves are kept.
    if (task_) task_->cancel();
    if (planTask_) planTask_->cancel();
    for (const auto& scan : scanTasks_)
        if (scan) scan->cancel();
}

// ---- Private setters: store, then mark the change (also when equal) ---------------------------

void ReorganizeJob::setSourceFolders(std::vector<std::filesystem::path> value)
{
    sourceFolders_ = std::move(value);
    changes_.mark(Change::folders);
}

void ReorganizeJob::setScannedFiles(std::vector<ScannedFile> value)
{
    scannedFiles_ = std::move(value);
    changes_.mark(Change::files);
}

void ReorganizeJob::setScanning(bool value)
{
    scanning_ = value;
    changes_.mark(Change::scanning);
}

void ReorganizeJob::setPlan(std::optional<ReorganizeEngine::Plan> value)
{
    plan_ = std::move(value);
    changes_.mark(Change::plan);
}

void ReorganizeJob::setRunning(bool value)
{
    running_ = value;
    changes_.mark(Change::run);
}

void ReorganizeJob::setProgress(double fraction, std::string status)
{
    fraction_ = fraction;
    status_ = std::move(status);
    changes_.mark(Change::progress);
}

void ReorganizeJob::setOutcome(std::optional<ReorganizeEngine::Result> result, std::optional<Outcome> outcome)
{
    // Callers that only clear the result pass lastOutcome_ back, keeping the last outcome shown.
    result_ = std::move(result);
    lastOutcome_ = std::move(outcome);
    changes_.mark(Change::outcome);
}

void ReorganizeJob::setError(std::optional<ReorganizeProblem> value)
{
    error_ = std::move(value);
    changes_.mark(Change::error);
}

// ---- Folders, scans and plan -----------------------------------------------------------------

std::optional<Destination> ReorganizeJob::library() const
{
    // Looked up again on each call, so a library that has gone yields none.
    return context_.findLibrary(libraryID_);
}

// Only the first folder holding the library is reported, in list order.
std::optional<ReorganizeProblem> ReorganizeJob::nestedProblem(const Destination& library) const
{
    // Scanning the library while its files are moved would file them again and again.
    for (const auto& folder : sourceFolders_)
        if (fs::liesWithin(library.url(), folder))
            return ReorganizeProblem{ReorganizeProblem::Kind::folderHoldsLibrary, {}, folder.string(), library.name};
    return std::nullopt;
}

// The chosen library comes first, then each other library overlapping any given folder. For
// example, library L at /lib with folders {/old} and library M at /old/archive gives {L, M}. The
// run relies on the chosen one being first.
std::vector<Destination> ReorganizeJob::heldLibraries(const Destination& library,
                                                      const std::vector<std::filesystem::path>& folders) const
{
    std::vector<Destination> out{library};
    for (const auto& d : context_.libraries())
        if (d.id != library.id && std::any_of(folders.begin(), folders.end(), [&](const std::filesystem::path& folder) {
                return fs::overlaps(folder, d.url());
            }))
            out.push_back(d);
    return out;
}

bool ReorganizeJob::sameDriveAsLibrary() const
{
    const auto lib = library();
    if (!lib || sourceFolders_.empty() || !drive_) return false;
    // The folders of the latest plan request: a folder that came or went asks for a new plan.
    return drive_->root == lib->url() && drive_->folders == planBasis_.folders && drive_->same;
}

void ReorganizeJob::chooseFolders()
{
    assert(QThread::currentThread() == thread());
    if (!services_.folderChooser) return;
    FolderChooser::Request request;
    // The dialog's title and button label come from FolderPrompt rather than literals.
    const FolderPrompt prompt = FolderPrompt::reorganizeFolders();
    request.title = QString::fromStdString(prompt.title);
    request.acceptLabel = QString::fromStdString(prompt.acceptLabel);
    request.multiple = true;
    const QStringList chosen = services_.folderChooser->chooseFolders(request);
    if (chosen.isEmpty()) return;
    std::vector<std::filesystem::path> urls;
    for (const auto& c : chosen) urls.emplace_back(c.toStdString());
    addNewFolders(urls);
}

void ReorganizeJob::addFolders(const std::vector<std::filesystem::path>& urls)
{
    assert(QThread::currentThread() == thread());
    std::vector<std::filesystem::path> folders;
    for (const auto& u : urls) {
        std::error_code ec;
        // Only directories are kept; an error while checking counts as not a directory.
        if (std::filesystem::is_directory(u, ec)) folders.push_back(u);
    }
    addNewFolders(folders);
}

void ReorganizeJob::addNewFolders(const std::vector<std::filesystem::path>& chosen)
{
    // The batch is held to the end of the method and covers every mark made here.
    auto batch = changes_.batch();
    const auto added = newFolders(chosen, sourceFolders_);
    // When nothing is new, no change is marked and no scan starts.
    if (added.empty()) return;
    std::vector<std::filesystem::path> list = sourceFolders_;
    list.insert(list.end(), added.begin(), added.end());
    setSourceFolders(std::move(list));
    // Each added folder's device is recorded now, so folderPresent can later notice a different
    // device at the same path.
    recordFolderDevices(added);
    // The old result no longer fits the folder list and is cleared, while the last outcome is
    // kept.
    setOutcome(std::nullopt, lastOutcome_);
    // Only the added folders are scanned; earlier files stay.
    scan(added);
}

void ReorganizeJob::recordFolderDevices(const std::vector<std::filesystem::path>& folders)
{
    for (const auto& folder : folders)
        if (const auto facts = fs::stat(folder, true)) folderDevices_[folder] = facts->device;
}

bool ReorganizeJob::folderPresent(const std::filesystem::path& folder) const
{
    // A preview's sample folders stand for folders that are there.
    if (context_.previewMode()) return true;
    const auto facts = fs::stat(folder, true);
    if (!facts || !facts->isDirectory) return false;
    const auto recorded = folderDevices_.find(folder);
    // Present when no device was recorded or the device is unchanged. For example, a folder
    // recorded on a drive that is now unplugged reads on another device; if it is empty it is
    // taken as the leftover mount folder and counted absent.
    if (recorded == folderDevices_.end() || recorded->second == facts->device) return true;
    // Another device: the empty mount folder an unplugged drive leaves, or the drive itself back
    // under another number.
    std::error_code ec;
    // An error while listing the folder also counts as absent.
    return !std::filesystem::is_empty(folder, ec) && !ec;
}

std::vector<std::filesystem::path> ReorganizeJob::presentFolders() const
{
    std::vector<std::filesystem::path> out;
    // Keeps the listed order, skipping folders that are not present.
    for (const auto& folder : sourceFolders_)
        if (folderPresent(folder)) out.push_back(folder);
    return out;
}

void ReorganizeJob::rescanFolders()
{
    auto batch = changes_.batch();
    // Files under present folders are dropped and will be found again. Files under absent folders
    // are kept, so a drive that left keeps its scanned files.
    const auto folders = presentFolders();
    std::vector<ScannedFile> files = scannedFiles_;
    std::erase_if(files, [&](const ScannedFile& f) {
        return liesUnderAny(f.sourceURL, folders);
    });
    setScannedFiles(std::move(files));
    // With no folder present there is nothing to scan, and the plan is recomputed directly, which
    // may report the folder as not connected.
    if (folders.empty()) return recomputePlan();
    // The plan counts what the scan finds: until then there is none.
    planGeneration_.next();
    if (planTask_) planTask_->cancel();
    setPlan(std::nullopt);
    // This scan covers every folder: one still running would add its files a second time.
    scanGeneration_.next();
    for (const auto& task : scanTasks_)
        if (task) task->cancel();
    scanTasks_.clear();
    // Cancelled scans either post nothing or are dropped by the generation check, so the count
    // starts over at zero before this scan.
    scansRunning_ = 0;
    scan(folders); // works the plan out when it returns
}

void ReorganizeJob::librariesWritten(const std::vector<std::filesystem::path>& roots)
{
    auto batch = changes_.batch();
    // Writes are ignored during a run and in preview.
    if (running_ || context_.previewMode()) return;
    const auto lib = library();
    bool replan = false;
    for (const auto& written : roots) {
        for (const auto& folder : sourceFolders_)
            if (fs::overlaps(written, folder)) return rescanFolders();
        // A write touching only the library makes the plan stale; it is redone once after all
        // roots are checked.
        if (lib && fs::overlaps(written, lib->url())) replan = true;
    }
    if (replan) recomputePlan();
}

void ReorganizeJob::scan(const std::vector<std::filesystem::path>& folders)
{
    // Counted: the flag goes off only when the last of several overlapping scans has returned.
    ++scansRunning_;
    setScanning(true);
    // Finished or empty handles are pruned so the list does not grow with every batch.
    std::erase_if(scanTasks_, [](const JobHandle& j) { return !j || j->isFinished(); });
    ReorganizeJob* self = this;
    scanTasks_.push_back(jobs_.start(JobRunner::Pool::user, "reorgScan",
                                     [self, folders, profiles = context_.cameraProfiles(),
                                      generation = scanGeneration_.current()](std::stop_token stop) {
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
        // A stopped scan posts nothing back.
        if (stop.stop_requested()) return;
        postTo(self, [self, files = std::move(files), generation]() mutable {
            ReorganizeJob& m = *self;
            // A reply from before the latest rescan would add files a second time, so it is
            // dropped.
            if (!m.scanGeneration_.isCurrent(generation)) return;
            auto batch = m.changes_.batch();
            // A folder removed while it was scanned drops what its scan found.
            std::erase_if(files, [&](const ScannedFile& f) {
                return !liesUnderAny(f.sourceURL, m.sourceFolders_);
            });
            std::vector<ScannedFile> list = m.scannedFiles_;
            list.insert(list.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
            m.setScannedFiles(std::move(list));
            // Clamped so the count never goes below zero.
            m.scansRunning_ = std::max(0, m.scansRunning_ - 1);
            if (m.scansRunning_ == 0) m.setScanning(false);
            m.recomputePlan();
        });
    }));
}

void ReorganizeJob::removeFolder(const std::filesystem::path& folder)
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    std::vector<std::filesystem::path> folders = sourceFolders_;
    std::erase(folders, folder);
    setSourceFolders(std::move(folders));
    // The folder's device record goes with it, so adding the path again records the device afresh.
    folderDevices_.erase(folder);
    std::vector<ScannedFile> files = scannedFiles_;
    // Removing "/a" drops "/a/x.jpg" but keeps "/ab/y.jpg".
    std::erase_if(files, [&](const ScannedFile& f) { return liesUnder(f.sourceURL, folder); });
    setScannedFiles(std::move(files));
    setOutcome(std::nullopt, lastOutcome_);
    recomputePlan();
}

void ReorganizeJob::chooseLibrary(std::optional<Uuid> id)
{
    auto batch = changes_.batch();
    // An empty ID leaves library() empty, so the plan recomputed below is cleared with no problem
    // set.
    libraryID_ = std::move(id);
    changes_.mark(Change::options);
    recomputePlan();
}

void ReorganizeJob::chooseDeleteOriginals(bool on)
{
    auto batch = changes_.batch();
    // No replan: the option is only read when a run starts.
    deleteOriginals_ = on;
    changes_.mark(Change::options);
}

void ReorganizeJob::reidentifyFiles()
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    // Applies the current camera profiles to the files already scanned, without reading the
    // folders again.
    const CameraIdentifier identifier(context_.cameraProfiles());
    std::vector<ScannedFile> files = scannedFiles_;
    identifier.reidentify(files);
    setScannedFiles(std::move(files));
    recomputePlan();
}

ReorganizeJob::PlanBasis ReorganizeJob::planBasis() const
{
    // Only present folders enter the basis, so a drive leaving or returning changes it.
    PlanBasis basis{std::nullopt, false, context_.pathTemplate(), presentFolders()};
    if (const auto lib = library()) {
        basis.library = lib->url();
        basis.mounted = context_.isAvailable(*lib);
    }
    return basis;
}

void ReorganizeJob::recheckPlan()
{
    // No replanning while a run is in progress. Otherwise a new plan is requested only when the
    // library, its availability, the template or the present folders differ from the last request.
    if (running_) return;
    if (PlanBasis basis = planBasis(); basis != planBasis_) recomputePlan(std::move(basis));
}

void ReorganizeJob::recomputePlan() { recomputePlan(planBasis()); }

void ReorganizeJob::recomputePlan(PlanBasis basis)
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    // The basis is stored before any check, so recheckPlan and sameDriveAsLibrary compare against
    // the latest request even when no plan is produced.
    planBasis_ = std::move(basis);
    const std::uint64_t generation = planGeneration_.next();
    if (planTask_) planTask_->cancel();
    planProblem_.reset();
    const auto lib = library();
    const bool available = lib && context_.isAvailable(*lib);
    // A folder whose drive left is not counted: its files could not be filed.
    const std::vector<std::filesystem::path> folders = planBasis_.folders;
    // Nesting is checked against every listed folder, present or not.
    if (!sourceFolders_.empty() && available) planProblem_ = nestedProblem(*lib);
    // Files arriving in the library, or in another one a folder lies in, would make the plan
    // wrong as soon as it is made.
    if (!sourceFolders_.empty() && available && !planProblem_)
        if (auto writing = context_.beingWritten(heldLibraries(*lib, folders)))
            planProblem_ = ReorganizeProblem{ReorganizeProblem::Kind::blocked, *writing};
    // The plan is cleared before any early return, so an old plan never shows beside a new
    // problem.
    setPlan(std::nullopt);
    // When folders are listed but none is present, the first listed folder is named as not
    // connected; preview skips this.
    if (!sourceFolders_.empty() && folders.empty() && available && !planProblem_ && !context_.previewMode())
        planProblem_ = ReorganizeProblem{ReorganizeProblem::Kind::folderNotConnected, {}, sourceFolders_.front().string()};
    if (folders.empty() || !available || planProblem_) return;
    std::vector<ScannedFile> files;
    // Only files under present folders are planned. For example, with /a present and /b absent,
    // files from /b are left out.
    for (const auto& f : scannedFiles_)
        if (liesUnderAny(f.sourceURL, folders))
            files.push_back(f);

    // The engine is shared so the worker keeps it alive after this method returns.
    auto engine = std::make_shared<ReorganizeEngine>(context_.pathTemplate(), CameraIdentifier(context_.cameraProfiles()));
    ReorganizeJob* self = this;
    planTask_ = jobs_.start(JobRunner::Pool::user, "reorgPlan",
                            [self, generation, engine, files = std::move(files), root = lib->url(),
                             folders](std::stop_token stop) {
        auto plan = engine->plan(files, root);
        if (stop.stop_requested()) return;
        // Every folder must share the library's drive for the originals to go by rename.
        bool same = true;
        // The loop stops at the first folder on another drive, leaving `same` false.
        for (const auto& folder : folders)
            if (!(same = fs::sameDrive(folder, root))) break;
        // The drive record lands with the plan; sameDriveAsLibrary reads it.
        postTo(self, [self, generation, plan, drive = Drive{root, folders, same}] {
            // Any newer request has moved the generation on, so this outdated plan is dropped.
            if (!self->planGeneration_.isCurrent(generation)) return;
            auto batch = self->changes_.batch();
            self->drive_ = drive;
            self->setPlan(plan);
        });
    });
}

// ---- Run -------------------------------------------------------------------------------------

bool ReorganizeJob::checkStart()
{
    auto batch = changes_.batch();
    const auto lib = library();
    // The checks run in order (input, nesting, then block); the first that fails sets the error
    // and stops the start.
    if (presentFolders().empty() || !lib || !context_.isAvailable(*lib)) {
        setError(ReorganizeProblem{ReorganizeProblem::Kind::noInput});
        return false;
    }
    if (auto problem = nestedProblem(*lib)) {
        setError(*problem);
        return false;
    }
    // libraryBlock is given the chosen library plus every library a present folder overlaps.
    if (auto blocked = context_.libraryBlock(heldLibraries(*lib, presentFolders()))) {
        setError(ReorganizeProblem{ReorganizeProblem::Kind::blocked, *blocked});
        return false;
    }
    return true;
}

void ReorganizeJob::run()
{
    auto batch = changes_.batch();
    assert(QThread::currentThread() == thread());
    if (running_) return; // one run at a time; the running one is left alone
    if (!checkStart()) return;
    const auto lib = library();

    dates::refreshZone();
    const std::filesystem::path root = lib->url();
    // The folders present now are the ones the run works on; absent ones are skipped.
    const std::vector<std::filesystem::path> folders = presentFolders();
    // Every library the run may take an original out of is held with the one it files into.
    busyRoots_.clear();
    for (const auto& held : heldLibraries(*lib, folders)) busyRoots_.push_back(held.url());
    // writtenRoots_ is refilled only when a run returns a result.
    writtenRoots_.clear();
    setRunning(true);
    setProgress(0, JobStatus::starting());
    setOutcome(std::nullopt, lastOutcome_);
    setError(std::nullopt);
    changes_.after([this] { Q_EMIT started(); });

    auto engine = std::make_shared<ReorganizeEngine>(context_.pathTemplate(), CameraIdentifier(context_.cameraProfiles()));
    const bool deleteOriginals = deleteOriginals_;
    // With a plan in hand, the engine receives the path and size of each scanned file under the
    // run's folders.
    if (plan_) {
        std::map<std::filesystem::path, std::int64_t> confirmed;
        for (const auto& f : scannedFiles_)
            if (liesUnderAny(f.sourceURL, folders)) confirmed.emplace(f.sourceURL, f.fileSize);
        engine->confirmFiles(std::move(confirmed));
    }
    const std::uint64_t generation = runGeneration_.next();

    // Updates from an older run, or arriving after running went off, are ignored.
    auto progress = LatestValue<ReorganizeEngine::Progress>::create(this, [this, generation](const ReorganizeEngine::Progress& p) {
        if (!runGeneration_.isCurrent(generation) || !running_) return;
        // For example, 250 of 1000 bytes gives 0.25; a zero total gives 0 instead of a division.
        setProgress(p.totalBytes >= 1 ? static_cast<double>(p.bytesProcessed) / static_cast<double>(p.totalBytes) : 0.0,
                    JobStatus::file(p.index, p.count, p.currentFile));
        Q_EMIT this->progress(p.bytesProcessed, p.totalBytes);
    });

    ReorganizeJob* self = this;
    ImportDatabase* database = context_.database();
    task_ = jobs_.start(JobRunner::Pool::user, "reorganize",
                        [self, generation, engine, root, deleteOriginals, folders, progress, database,
                         held = busyRoots_](std::stop_token stop) {
        std::optional<ReorganizeEngine::Result> result;
        std::string failure;
        bool cancelledBeforeFirstFile = false;
        // Done on the worker before the engine starts, for every held root.
        if (database) IndexWorker::forgetFolderTimes(*database, held);
        try {
            result = engine->run(folders, root, deleteOriginals,
                                 [&](const ReorganizeEngine::Progress& p) { progress->publish(p); }, stop);
        } catch (const Cancelled&) {
            // A Cancelled exception is treated as a stop before any file; a stop that still
            // returns a result is a partial run.
            cancelledBeforeFirstFile = true;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Before the end is reported, so the index walk it brings keeps the files' digests.
        if (result && database) IndexWorker::recordDigests(*database, {{root.string(), result->digests}},
                                                                {{root.string(), result->moves}});
        progress->flush();
        // Read after the engine returns, so a stop during the run marks its result as partial.
        const bool cancelled = stop.stop_requested();
        postTo(self, [self, generation, result = std::move(result), failure, cancelled, cancelledBeforeFirstFile] {
            // A reply from a superseded run is dropped whole, leaving busyRoots_ as the newer run
            // set it.
            if (!self->runGeneration_.isCurrent(generation)) return;
            ReorganizeJob& m = *self;
            auto batch = m.changes_.batch();
            // busyRoots_ is emptied on every path from here on.
            const std::vector<std::filesystem::path> held = std::exchange(m.busyRoots_, {});
            if (cancelledBeforeFirstFile) {
                // Nothing was touched: no error, and folders, files and plan stay as they were.
                const Outcome outcome{0, 0, 0, true};
                // The previous result and the progress fraction are kept as they were.
                m.setOutcome(m.result_, outcome);
                m.setRunning(false);
                m.setProgress(m.fraction_, ReorganizeReport::cancelledStatus());
                m.changes_.after([&m, outcome] { Q_EMIT m.finished(outcome); });
                return;
            }
            if (!result) {
                // The plan is recomputed after a failure, since the run may have moved some files
                // before failing.
                m.setError(ReorganizeProblem{ReorganizeProblem::Kind::failed, failure});
                m.setRunning(false);
                m.setProgress(m.fraction_, {});
                m.recomputePlan();
                m.changes_.after([&m] { Q_EMIT m.failed(); });
                return;
            }
            const auto& r = *result;
            // Originals that left took files out of the libraries they lay in; copies went into
            // the chosen one (the first held).
            if (r.deletedOriginals > 0) m.writtenRoots_ = held;
            else if (r.relocated > 0 && !held.empty()) m.writtenRoots_ = {held.front()};
            const auto failures = static_cast<std::int64_t>(r.failures.size());
            const Outcome outcome{r.relocated, r.alreadyInPlace, failures, cancelled};
            m.setOutcome(r, outcome);
            m.setRunning(false);
            // A cancelled run leaves the fraction where it stopped; otherwise the bar fills while
            // the last status stays.
            if (!cancelled) m.setProgress(1.0, m.status_);
            // Moved originals left their folders: what is there now is planned.
            m.rescanFolders();
            const std::string body =
                ReorganizeReport::summaryLine(r.relocated, r.bytesRelocated, r.alreadyInPlace, failures, cancelled);
            // The title and summary text come from ReorganizeReport and include the failure count
            // and whether the run was cancelled.
            const std::string title = ReorganizeReport::noticeTitle(cancelled, failures);
            if (m.services_.notifier)
                m.services_.notifier->notify(QString::fromStdString(title), QString::fromStdString(body));
            m.changes_.after([&m, outcome] { Q_EMIT m.finished(outcome); });
        });
    });
}

void ReorganizeJob::cancel()
{
    // Only asks the task to stop; the reply resets the running state.
    assert(QThread::currentThread() == thread());
    if (task_) task_->cancel();
}

// ---- Seeding ---------------------------------------------------------------------------------

void ReorganizeJob::seed(Seed selection)
{
    // Replaces folders, device records, library, option and files in one batch, without scanning
    // or planning.
    auto batch = changes_.batch();
    setSourceFolders(std::move(selection.folders));
    folderDevices_.clear();
    // Devices are recorded for the seeded folders as they exist now.
    recordFolderDevices(sourceFolders_);
    libraryID_ = std::move(selection.library);
    deleteOriginals_ = selection.deleteOriginals;
    changes_.mark(Change::options);
    setScannedFiles(std::move(selection.files));
}

void ReorganizeJob::seedRun(const RunSeed& run)
{
    auto batch = changes_.batch();
    // Running is set only when it differs from the seed, while progress is always set.
    if (running_ != run.running) setRunning(run.running);
    setProgress(run.fraction, run.status);
}

} // namespace vesk
