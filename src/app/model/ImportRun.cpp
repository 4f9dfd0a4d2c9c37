#include "app/model/ImportRun.h"

#include "app/services/Notifier.h"
#include "core/engine/ImportEngine.h"
#include "core/engine/PauseController.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/platform/VolumeIdentity.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/ImportReport.h"
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryRecords.h"
#include "core/records/MirrorReport.h"
#include "core/records/RiderPlacement.h"
#include "core/store/ImportDatabase.h"
#include "core/store/SupportFolder.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

namespace vesk {

namespace {

// Whether a copy's path lies under a library root.
bool isUnder(const std::string& path, const std::filesystem::path& root)
{
    std::string prefix = root.native();
    if (prefix.empty()) return false;
    if (prefix.back() != '/') prefix += '/';
    return path.starts_with(prefix);
}

bool holds(const ImportEngine::FileResult& result, const std::filesystem::path& root)
{
    return std::any_of(result.destinationPaths.begin(), result.destinationPaths.end(),
                       [&](const std::string& p) { return isUnder(p, root); });
}

// Writes the run's report (on the worker); the file, or none when it was not written.
std::optional<std::filesystem::path> writeReport(const Clock& clock, const ImportEngine::Summary& summary,
                                                 const std::optional<CameraProfile>& camera,
                                                 const std::vector<Destination>& destinations,
                                                 const ImportReport::Ending& ending)
{
    const Date now = clock.now();
    const std::optional<std::string> name = camera ? std::optional<std::string>(camera->displayName) : std::nullopt;
    // Never over an earlier report: a clash gets " (2)", " (3)" …
    return ImportReport::write(ImportRun::reportsFolder(), ImportReport::fileName(now, name),
                               ImportReport::text(summary, name, destinations, now, {}, ending));
}

// The media types of the selected files.
std::set<MediaType> mediaTypes(const ImportRun::Plan& plan)
{
    std::set<MediaType> types;
    for (const auto& f : plan.allFiles)
        if (plan.selected.count(f.id())) types.insert(f.mediaType);
    return types;
}

} // namespace

namespace {

// The drive a library of the run lies on.
std::string driveOf(const ImportOutcome::Target& target)
{
    return target.volume.empty() ? "root:" + target.root.native() : target.volume;
}

} // namespace

int ImportOutcome::drives() const
{
    std::set<std::string> seen;
    for (const auto& t : targets) seen.insert(driveOf(t));
    return static_cast<int>(seen.size());
}

std::vector<std::int64_t> ImportOutcome::receivedByDrive() const
{
    std::vector<std::string> order;
    std::map<std::string, std::set<std::string>> received;
    for (const auto& t : targets) {
        const std::string drive = driveOf(t);
        const auto [at, fresh] = received.try_emplace(drive);
        if (fresh) order.push_back(drive);
        at->second.insert(t.received.begin(), t.received.end());
    }
    std::vector<std::int64_t> result;
    result.reserve(order.size());
    for (const auto& drive : order) result.push_back(static_cast<std::int64_t>(received[drive].size()));
    return result;
}

std::string ImportOutcome::summaryLine(std::int64_t bytes) const
{
    return ImportReport::summaryLine(copied, copiedSidecars, bytes, receivedByDrive(), skipped, failed, cancelled);
}

bool ImportOutcome::done() const
{
    for (const auto& t : targets)
        if (t.missing > 0) return false;
    return failed == 0 && unreadableFolders.empty();
}

bool ImportOutcome::complete() const
{
    return !cancelled && done();
}

std::vector<std::filesystem::path> ImportRun::Plan::roots() const
{
    std::vector<std::filesystem::path> result;
    result.reserve(targets.size());
    for (const auto& t : targets) result.push_back(t.root);
    return result;
}

ImportOutcome ImportRun::tally(const ImportEngine::Summary& summary, const std::vector<ImportOutcome::Target>& targets,
                               const std::set<std::string>& selected, std::size_t runFiles,
                               const std::set<std::string>& rechecked)
{
    using AtRoot = ImportEngine::FileResult::AtRoot;
    ImportOutcome outcome;
    outcome.targets = targets;
    // A photo the review found in the libraries is the run's own once the run had to copy it.
    // Sidecars are counted as sidecars: those ticked, and those the run wrote a copy of.
    const auto isSidecar = [](const ImportEngine::FileResult& r) { return r.file.mediaType == MediaType::sidecar; };
    for (const auto& r : summary.results) {
        const bool wrote = !r.written().empty();
        const bool own = !isSidecar(r) && (selected.count(r.file.id()) > 0 || (wrote && rechecked.count(r.file.id()) > 0));
        const bool ownSidecar = isSidecar(r) && (selected.count(r.file.id()) > 0 || wrote);
        bool everywhere = true;
        for (auto& t : outcome.targets) {
            const AtRoot at = r.at(t.root);
            const bool copiedHere = at == AtRoot::copied || at == AtRoot::copiedUnderFreeName;
            if (copiedHere || at == AtRoot::alreadyThere) {
                t.files += own ? 1 : 0;
                t.sidecars += ownSidecar ? 1 : 0;
                t.copied += own && copiedHere ? 1 : 0;
                // The summary line counts each drive by the run's own files it got a copy of.
                if (own && copiedHere) t.received.insert(r.file.id());
            } else {
                everywhere = false;
            }
            if (at == AtRoot::failed) {
                std::optional<std::string> failure = r.error;
                for (const auto& d : r.failedDestinations)
                    if (d.root == t.root) failure = d.error;
                ++t.failed;
                if (!t.error) t.error = failure;
            }
        }
        for (const auto& path : r.written()) {
            const std::string name = std::filesystem::path(path).filename().string();
            if (name != r.file.fileName && std::find(outcome.renamed.begin(), outcome.renamed.end(), name) == outcome.renamed.end())
                outcome.renamed.push_back(name);
        }
        outcome.placed += own && everywhere ? 1 : 0;
        outcome.placedSidecars += ownSidecar && everywhere ? 1 : 0;
        if (r.error) ++outcome.failed;
        if (wrote) {
            outcome.copied += own ? 1 : 0;
            outcome.copiedSidecars += isSidecar(r) ? 1 : 0;
        } else if (!r.error && r.skipped) {
            ++outcome.skipped;
        }
    }
    // A library whose drive changed copies after they were written, or broke an entry of the run's
    // hidden files, may be damaged: its line says so and advises a check.
    for (auto& t : outcome.targets) {
        std::int64_t changed = 0;
        for (const auto& r : summary.results)
            for (const auto& d : r.failedDestinations)
                if (d.root == t.root && d.error.find("The copy changed after it was written: ") != std::string::npos) ++changed;
        std::vector<std::string> folders;
        for (const auto& folder : summary.damagedFolders) {
            const auto rel = std::filesystem::path(folder).lexically_relative(t.root);
            if (!rel.empty() && *rel.begin() != "..") folders.push_back(rel == "." ? std::string() : rel.generic_string() + "/");
        }
        if (changed == 0 && folders.empty()) continue;
        const std::string advice = MirrorReport::damagedDriveLine(changed, t.name, folders);
        t.error = t.error ? *t.error + ". " + advice : advice;
    }
    // Files and riders a library does not hold, reached or not.
    for (auto& t : outcome.targets) {
        std::int64_t held = 0;
        for (const auto& r : summary.results) held += holds(r, t.root) ? 1 : 0;
        t.missing = static_cast<int>(static_cast<std::int64_t>(runFiles) - held);
    }
    outcome.sessionID = summary.sessionID;
    return outcome;
}

std::filesystem::path ImportRun::reportsFolder()
{
    return support::folder() / "Reports";
}

ImportRun::BroughtShare::BroughtShare(const std::vector<ScannedFile>& files, const std::set<std::string>& proving)
{
    const std::vector<std::size_t> order = RiderPlacement::photosFirst(files);
    std::int64_t all = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const ScannedFile& f = files[order[k]];
        const bool brought = proving.count(f.id()) == 0;
        sizes_.push_back(f.fileSize);
        before_.push_back(all);
        broughtBefore_.push_back(broughtTotal_);
        brought_.push_back(brought);
        all += f.fileSize;
        if (brought) {
            broughtTotal_ += f.fileSize;
            lastBrought_ = static_cast<std::int64_t>(k);
        }
    }
}

double ImportRun::BroughtShare::at(std::int64_t fileIndex, std::int64_t bytesRead) const
{
    if (lastBrought_ < 0) return 1.0; // nothing to bring
    const auto last = static_cast<std::int64_t>(sizes_.size()) - 1;
    const auto k = static_cast<std::size_t>(std::clamp<std::int64_t>(fileIndex - 1, 0, last));
    // Empty files tell nothing by their bytes: they are brought once the run is past the last.
    if (broughtTotal_ == 0) return static_cast<std::int64_t>(k) > lastBrought_ ? 1.0 : 0.0;
    const std::int64_t within = std::clamp<std::int64_t>(bytesRead - before_[k], 0, sizes_[k]);
    const std::int64_t done = broughtBefore_[k] + (brought_[k] ? within : 0);
    return static_cast<double>(done) / static_cast<double>(broughtTotal_);
}

ImportRun::ImportRun(Plan plan, std::shared_ptr<PauseController> control, Tools tools, QObject* parent)
    : QObject(parent), plan_(std::make_shared<const Plan>(std::move(plan))), control_(std::move(control)), tools_(tools)
{
}

void ImportRun::start()
{
    if (task_) return;
    started_ = tools_.clock.now();
    tools_.diagnostics.log("import start \u00B7 " + std::to_string(plan_->selected.size()) + " new \u00B7 " +
                           (plan_->camera ? plan_->camera->displayName : std::string("camera")) + " \u00B7 " +
                           TelemetryBucket::mediaMix(mediaTypes(*plan_)));
    QPointer<ImportRun> self(this);
    // Fraction and status at most ten times a second; handled files in lossless batches.
    struct Reported {
        ImportEngine::Progress engine;
        double brought = 0;
    };
    auto progress = LatestValue<Reported>::create(this, [this](const Reported& p) {
        Q_EMIT this->progress(p.engine.bytesCopied, p.engine.totalBytes, p.brought);
        Q_EMIT this->readBacks(p.engine.filesChecked, p.engine.filesToCheck);
    });
    auto handled = Batcher<std::string>::create(this, [this](std::vector<std::string> ids) { Q_EMIT this->handled(ids); });

    task_ = tools_.jobs.start(JobRunner::Pool::user, "import",
                              [self, plan = plan_, control = control_, database = &tools_.database,
                               clock = &tools_.clock, notifier = tools_.notifier, progress, handled](std::stop_token stop) {
        const Plan& p = *plan;
        // The files the review found in the libraries by size and time alone go last: they are
        // read again, card file and library copies, and only the same content proves them there
        // (other content at the place gets the card file a copy under a free name).
        std::vector<ScannedFile> files = p.allFiles;
        std::set<std::string> rechecked;
        if (p.cardFiles) {
            std::set<std::string> taken;
            for (const auto& f : p.allFiles) taken.insert(f.id());
            for (std::size_t i : StaysOnCard::inLibraries(*p.cardFiles, p.needed, taken)) {
                files.push_back((*p.cardFiles)[i]);
                rechecked.insert(files.back().id());
            }
        }
        // Until the run says otherwise, History holds every file it is to copy or prove as staying
        // on the card: a run killed on the way leaves no file named safe that it never got in.
        std::set<std::string> runIDs;
        std::set<std::string> neededOrRun = p.needed;
        for (const auto& f : files) {
            runIDs.insert(f.id());
            neededOrRun.insert(f.id());
        }
        const auto noteStays = [database](std::int64_t session, const StaysOnCard& stays) {
            try {
                database->noteStaysOnCard(session, static_cast<std::int64_t>(stays.files.size()), stays.kindsText(),
                                          static_cast<std::int64_t>(stays.leftOut.size()), stays.leftOutNames(),
                                          static_cast<std::int64_t>(stays.notCopied.size()), stays.notCopiedNames(),
                                          static_cast<std::int64_t>(stays.unchecked.size()), stays.uncheckedNames());
            } catch (const std::exception&) {
                // A row it cannot note keeps its status.
            }
        };
        const std::vector<ScannedFile>& scanned = p.cardFiles ? *p.cardFiles : p.allFiles;
        // Each file stays needed on the card's next review until the run proves it in every
        // library (written there, or read and found the same), whatever its name, size and time
        // say there: recorded before the run reads anything, so a cancel, a failure or a kill
        // leaves it so, and cleared as the run proves each file.
        const std::filesystem::path cardRoot = p.cardRoot.value_or(std::filesystem::path());
        std::vector<UnprovenCardFile> proven;
        const auto clearProven = [&] {
            try {
                database->clearUnprovenCardFiles(p.cardKey, proven);
            } catch (const std::exception&) {
                // Left recorded: the next review asks for them once more, and a run proves them again.
            }
            proven.clear();
        };
        if (!p.cardKey.empty()) {
            try {
                database->noteUnprovenCardFiles(p.cardKey, UnprovenCardFile::of(files, cardRoot));
            } catch (const std::exception&) {
                // The session cannot be opened either: the run fails with the database's error.
            }
        }
        std::optional<ImportEngine::Summary> summary;
        std::string failure;
        try {
            ImportEngine engine(*database, p.pathTemplate, p.verify);
            engine.setOnSessionStarted([&](std::int64_t session) {
                noteStays(session, StaysOnCard::of(scanned, p.passedBy, neededOrRun, {}, runIDs, rechecked));
            });
            engine.setCardFiles(*p.cardFiles);
            if (p.scannedDevice) engine.setScannedDevice(*p.scannedDevice);
            if (p.cardRoot) engine.setCardRoot(*p.cardRoot);
            // A card read through a driver that may answer overlapping reads wrongly is read twice.
            if (!files.empty())
                engine.setSourceReadTwice(
                    DriveFacts::of(p.cardRoot.value_or(files.front().sourceURL.parent_path())).overlappingReadsMayErr);
            const BroughtShare share(files, rechecked);
            summary = engine.run(
                files, p.camera, p.roots(), control.get(),
                [&](const ImportEngine::Progress& now) {
                    progress->publish({now, share.at(now.fileIndex, now.bytesCopied)});
                },
                [&](const ScannedFile& f) {
                    if (p.selected.count(f.id())) handled->add(f.id());
                    if (p.cardKey.empty()) return;
                    if (auto record = UnprovenCardFile::of(f, cardRoot)) proven.push_back(std::move(*record));
                    if (proven.size() >= ImportEngine::batchSize) clearProven();
                },
                stop);
        } catch (const std::exception& e) {
            failure = e.what(); // may be empty: the screens then say the error is unknown
        }
        clearProven();
        progress->flush();
        handled->flush();
        if (!summary) {
            postTo(self, [self, failure] { self->fail(failure); });
            return;
        }
        Result result;
        result.outcome = tally(*summary, p.targets, p.selected, files.size(), rechecked);
        result.outcome.cancelled = control->isCancelled() || stop.stop_requested();
        result.outcome.verified = p.verify;
        result.outcome.unreadableFolders = p.unreadableFolders;
        result.outcome.offline = p.offline;
        // A card file is off the card only where a library of the run holds it: copied there, or
        // its copy there read and found the same. Every other file the run was to copy or prove
        // (not reached after a cancel, failed everywhere) stays on the card alone, whatever the
        // review took it for, and so do the new files it was not asked for. Those the review found
        // there that the run never reached are named apart: not copied, but not checked either;
        // so are those whose copies it wrote and did not read back before it ended.
        std::set<std::string> held;
        std::set<std::string> unreached = rechecked;
        for (const auto& r : summary->results) {
            if (!r.destinationPaths.empty()) held.insert(r.file.id());
            unreached.erase(r.file.id());
        }
        for (const auto& f : summary->unread) unreached.insert(f.id());
        // Each library's line names them apart from the files not copied.
        for (auto& t : result.outcome.targets) t.unchecked = static_cast<int>(unreached.size());
        const StaysOnCard& stays = result.outcome.staysOnCard =
            StaysOnCard::of(scanned, p.passedBy, neededOrRun, held, runIDs, unreached);
        // The size of every file and rider the run wrote a copy of.
        for (const auto& r : summary->results)
            if (!r.written().empty()) result.bytesCopied += r.file.fileSize;
        // History names what the run left on the card, in place of what it noted at its start.
        noteStays(summary->sessionID, stays);
        // The report is written here, off the GUI thread, and its file handed over with the end.
        result.reportFile =
            writeReport(*clock, *summary, p.camera, p.destinations, {result.outcome.cancelled, stays});
        const ImportReport::Notice notice = ImportReport::notice(
            result.outcome.summaryLine(result.bytesCopied),
            result.outcome.cancelled, result.outcome.complete(),
            p.camera ? std::optional<std::string>(p.camera->displayName) : std::nullopt, stays);

        // The notification goes out even when the run (or its model) is gone, but not once the
        // services that own the notifier are.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, notifier, result = std::move(result), notice] {
                if (self) self->end(result);
                if (auto n = notifier.lock()) n->notify(QString::fromStdString(notice.title), QString::fromStdString(notice.body));
            },
            Qt::QueuedConnection);
    });
}

void ImportRun::fail(const std::string& error)
{
    tools_.diagnostics.log("ERR import_failed");
    tools_.telemetry.track("error_type", TelemetryKind::error,
                           {TelemetryProperty("kind", "import_failed"),
                            DeviceEnvironment::system().osProperty()});
    Q_EMIT failed(error);
}

void ImportRun::end(const Result& ended)
{
    const Plan& p = *plan_;
    const ImportOutcome& outcome = ended.outcome;
    const double seconds = std::chrono::duration<double>(tools_.clock.now() - started_).count();
    std::set<std::string> cameraNames;
    for (const auto& f : p.allFiles)
        if (p.selected.count(f.id()) && f.cameraName) cameraNames.insert(*f.cameraName);
    std::string cameras;
    auto it = cameraNames.begin();
    if (it != cameraNames.end()) cameras = *it++;
    if (it != cameraNames.end()) cameras += "+" + *it;
    std::vector<TelemetryProperty> props{TelemetryProperty("files", TelemetryBucket::fileCount(outcome.copied)),
                                         TelemetryProperty("dur", TelemetryBucket::durationSeconds(seconds)),
                                         TelemetryProperty("media", TelemetryBucket::mediaMix(mediaTypes(p))),
                                         TelemetryProperty("dest", TelemetryBucket::destinationType(p.roots()))};
    if (!cameras.empty()) props.emplace_back("camera", cameras);
    if (outcome.failed > 0) props.emplace_back("failed", std::to_string(outcome.failed));
    const DeviceEnvironment& env = DeviceEnvironment::system();
    props.emplace_back("vesk", env.appVersion());
    props.emplace_back("chip", env.chip());
    tools_.telemetry.track("import_finished", TelemetryKind::info, std::move(props));

    const std::string tail =
        std::to_string(p.targets.size()) + " dest \u00B7 " + (p.verify ? "sha-256 verified" : "fast");
    const std::string files = std::to_string(outcome.copied) + " files \u00B7 ";
    // Only a complete import is logged as a backup.
    if (outcome.cancelled) tools_.diagnostics.log("import_cancelled \u00B7 " + files + tail);
    else if (!outcome.complete())
        tools_.diagnostics.log("ERR import_incomplete \u00B7 " + files + std::to_string(outcome.failed) +
                               " failed \u00B7 " + tail);
    else tools_.diagnostics.log("backup_ok \u00B7 " + files + tail);

    Result result = ended;
    result.seconds = static_cast<std::int64_t>(std::llround(seconds));
    Q_EMIT finished(result);
}

} // namespace vesk
