// The import run: copies the ticked, still needed files (and their sidecars) into every ticked
// library that is there, publishes progress, and closes with the summary, the report, the history
// reload, the re-index and a notification.
#include "app/model/AppState.h"
#include "app/services/Services.h"
#include "core/base/FileSize.h"
#include "core/engine/ImportEngine.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/ImportReport.h"
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryRecords.h"
#include "core/platform/FileSystem.h"
#include "core/records/CameraName.h"
#include "core/base/Unicode.h"
#include "core/store/ImportDatabase.h"
#include "core/store/SupportFolder.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace vesk {

namespace {

constexpr std::string_view commonExtensions[] = {"jpg", "jpeg", "png", "heic", "heif", "mp4", "mov", "xmp"};

// Whether a copy's path lies under a library root.
bool isUnder(const std::string& path, const std::filesystem::path& root)
{
    std::string prefix = root.native();
    if (prefix.empty()) return false;
    if (prefix.back() != '/') prefix += '/';
    return path.starts_with(prefix);
}

// Everything the completion needs, made on the worker and handed to the GUI thread.
struct RunEnd {
    ImportEngine::Summary summary;
    bool cancelled = false;
};

struct RunContext {
    std::vector<ScannedFile> allFiles;     // the selected files, each followed by its riders
    std::set<std::string> selected;        // ids of the selected files (riders are not)
    std::vector<AppState::ImportOutcome::Target> targets; // one per root, fixed now
    std::optional<CameraProfile> camera;
    std::vector<Destination> destinations;
    std::vector<std::filesystem::path> roots;
    PathTemplate pathTemplate;
    bool verify = true;
    Date start{};
    std::string media;
    std::string cameraText;
    std::string destinationKind;
    std::vector<std::filesystem::path> unreadableFolders;
};

} // namespace

std::filesystem::path AppState::reportsFolder()
{
    return support::folder() / "Reports";
}

std::string AppState::stemOf(const ScannedFile& file)
{
    std::filesystem::path q = file.sourceURL;
    q.replace_extension();
    return q.native();
}

std::vector<ScannedFile> AppState::sidecarRiders(const std::vector<ScannedFile>& files) const
{
    if (files.empty()) return {};
    std::unordered_set<std::string> stems;
    std::unordered_set<std::string> listed;
    for (const auto& f : files) {
        stems.insert(stemOf(f));
        listed.insert(f.id());
    }
    // A sidecar that is itself in the list does not ride a second time.
    std::vector<ScannedFile> riders;
    for (const auto& f : scannedFiles_)
        if (f.mediaType == MediaType::sidecar && stems.count(stemOf(f)) && !listed.count(f.id())) riders.push_back(f);
    return riders;
}

std::optional<CameraProfile> AppState::resolveCamera(const DetectedSource& source)
{
    if (source.match) return source.match->profile;
    const std::optional<std::string> name = cameraName::fromTyped(unknownCameraName_);
    if (!name) return std::nullopt;

    std::set<std::string> extensions;
    for (const auto& f : filesNeedingImport()) {
        const std::string ext = unicode::toLower(fs::pathExtension(std::string_view(f.fileName)));
        if (std::find(std::begin(commonExtensions), std::end(commonExtensions), ext) == std::end(commonExtensions))
            extensions.insert(ext);
    }
    CameraProfile profile;
    profile.id = "custom-" + unicode::toLower(*name);
    profile.displayName = *name;
    profile.volumeNameHints = {source.volume.name};
    profile.dcimFolderHints = CameraIdentifier::dcimSubfolderNames(source.volume.url);
    profile.signatureExtensions.assign(extensions.begin(), extensions.end());
    profile.exactPrefixMatch = false;

    registry_->addCameraProfile(profile);
    setUnknownCameraName({});
    return profile;
}

void AppState::setLastImportOutcome(std::optional<ImportOutcome> value)
{
    lastImportOutcome_ = std::move(value);
    Q_EMIT lastImportOutcomeChanged();
}

void AppState::setImportError(std::optional<std::string> value)
{
    importError_ = std::move(value);
    Q_EMIT importErrorChanged();
}

std::optional<std::filesystem::path> AppState::writeReport(const Clock& clock, const ImportEngine::Summary& summary,
                                                           const std::optional<CameraProfile>& camera,
                                                           const std::vector<Destination>& destinations)
{
    const Date now = clock.now();
    const std::optional<std::string> name = camera ? std::optional<std::string>(camera->displayName) : std::nullopt;
    // Never over an earlier report: a clash gets " (2)", " (3)" …
    return ImportReport::write(reportsFolder(), ImportReport::fileName(now, name),
                               ImportReport::text(summary, name, destinations, now));
}

void AppState::runImport()
{
    assertGuiThread();
    const auto source = selectedSource();
    // While the needed files are worked out again the ticks answer an older library set: the
    // Import button waits for the answer, and so does this.
    if (!source || phase_.kind != Phase::Kind::readyToImport || neededChecking_) return;
    if (!database_) {
        // Refusing in silence would leave the user pressing a dead button.
        std::string description = databaseError_.value_or("unknown error");
        const std::string prefix = "ERR database_open_failed \u00B7 ";
        if (description.starts_with(prefix)) description.erase(0, prefix.size());
        setImportError("Import history could not be opened: " + description);
        return;
    }
    const std::vector<Destination> destinations = selectedDestinations();
    if (destinations.empty()) {
        setImportError(std::string("Select at least one available destination."));
        return;
    }
    if (auto blocked = relayoutBlock(destinations)) {
        setImportError(*blocked);
        return;
    }

    dates::refreshZone();
    // Captured now: the screens and the outcome claim verification only if the run does it.
    importVerifies_ = !fastCopy_;
    setPhase(Phase::importing());
    setFractionComplete(0);
    setImportedIDs({});
    setImportError(std::nullopt);
    importSourceID_ = source->id();

    importControl = std::make_shared<PauseController>();
    setImportPaused(false);
    activity_->jobStarted(JobActivity::Job::import);

    const std::vector<ScannedFile> files = filesToImport();
    RunContext ctx;
    // Each rider goes right after the first file of its stem, so a run that stops early never
    // leaves a photo copied without its sidecar queued far behind it.
    {
        std::vector<ScannedFile> riders = sidecarRiders(files);
        std::vector<bool> taken(riders.size(), false);
        for (const auto& f : files) {
            ctx.allFiles.push_back(f);
            ctx.selected.insert(f.id());
            const std::string stem = stemOf(f);
            for (std::size_t i = 0; i < riders.size(); ++i)
                if (!taken[i] && stemOf(riders[i]) == stem) {
                    ctx.allFiles.push_back(riders[i]);
                    taken[i] = true;
                }
        }
    }
    setImportTotal(static_cast<int>(files.size()));

    ctx.camera = resolveCamera(*source);
    ctx.destinations = destinations;
    for (const auto& d : destinations) {
        ctx.roots.push_back(d.url());
        ImportOutcome::Target target;
        target.id = d.id;
        target.name = d.name;
        target.root = d.url();
        target.volume = registry_->volumeKey(d);
        ctx.targets.push_back(std::move(target));
    }
    ctx.pathTemplate = registry_->config().pathTemplate;
    ctx.verify = importVerifies_;
    ctx.start = services_.clock->now();
    std::set<MediaType> types;
    std::set<std::string> cameraNames;
    for (const auto& f : files) {
        types.insert(f.mediaType);
        if (f.cameraName) cameraNames.insert(*f.cameraName);
    }
    ctx.media = TelemetryBucket::mediaMix(types);
    {
        auto it = cameraNames.begin();
        if (it != cameraNames.end()) ctx.cameraText = *it++;
        if (it != cameraNames.end()) ctx.cameraText += "+" + *it;
    }
    ctx.destinationKind = TelemetryBucket::destinationType(ctx.roots);
    ctx.unreadableFolders = scanUnreadableFolders_;

    diagnostics_->log("import start \u00B7 " + std::to_string(files.size()) + " new \u00B7 " +
                      (ctx.camera ? ctx.camera->displayName : std::string("camera")) + " \u00B7 " + ctx.media);

    const std::uint64_t generation = importGeneration_.next();
    QPointer<AppState> self(this);
    Notifier* notifier = services_.notifier.get();
    ImportDatabase* database = database_.get();
    const Clock* clock = services_.clock;
    std::shared_ptr<PauseController> control = importControl;

    // Fraction and status at most ten times a second; handled files in lossless batches.
    auto progress = LatestValue<ImportEngine::Progress>::create(this, [this, generation](const ImportEngine::Progress& p) {
        if (!importGeneration_.isCurrent(generation) || phase_.kind != Phase::Kind::importing) return;
        setFractionComplete(p.totalBytes >= 1 ? static_cast<double>(p.bytesCopied) / static_cast<double>(p.totalBytes) : 0.0);
        activity_->jobProgress(JobActivity::Job::import, p.bytesCopied, p.totalBytes);
    });
    auto handled = Batcher<std::string>::create(this, [this, generation](std::vector<std::string> ids) {
        if (!importGeneration_.isCurrent(generation)) return;
        mutateImportedIDs([&](std::set<std::string>& set) { set.insert(ids.begin(), ids.end()); });
    });

    auto shared = std::make_shared<RunContext>(std::move(ctx));
    importTask = jobs_.start(JobRunner::Pool::user, "import",
                             [self, generation, notifier, database, clock, control, progress, handled, shared](std::stop_token stop) {
        const RunContext& c = *shared;
        std::optional<ImportEngine::Summary> summary;
        std::string failure;
        try {
            ImportEngine engine(*database, c.pathTemplate, c.verify);
            summary = engine.run(
                c.allFiles, c.camera, c.roots, control.get(),
                [&](const ImportEngine::Progress& p) { progress->publish(p); },
                [&](const ScannedFile& f) {
                    if (c.selected.count(f.id())) handled->add(f.id());
                },
                stop);
        } catch (const std::exception& e) {
            failure = e.what();
            if (failure.empty()) failure = "unknown error";
        }
        progress->flush();
        handled->flush();
        const bool cancelled = control->isCancelled() || stop.stop_requested();
        // The report is written here, off the GUI thread, and its file handed over with the end.
        std::optional<std::filesystem::path> reportFile;
        if (summary) reportFile = writeReport(*clock, *summary, c.camera, c.destinations);

        // The notification goes out even when the model is gone; everything else needs the model.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, notifier, shared, summary = std::move(summary), failure, cancelled, reportFile]() {
                const RunContext& c = *shared;
                if (!summary) {
                    if (!self || !self->importGeneration_.isCurrent(generation)) return;
                    AppState& m = *self;
                    m.setImportError(failure);
                    m.setPhase(Phase::idle());
                    m.importSourceID_.reset();
                    m.setImportPaused(false);
                    m.importControl.reset();
                    m.activity_->jobFinished(JobActivity::Job::import);
                    m.diagnostics_->log("ERR import_failed");
                    m.telemetry_->track("error_type", TelemetryKind::error,
                                        {TelemetryProperty("kind", "import_failed"),
                                         TelemetryProperty("macos", DeviceEnvironment::system().osVersion())});
                    return;
                }
                int n = 0;
                for (const auto& r : summary->copied()) n += c.selected.count(r.file.id()) ? 1 : 0;
                const auto k = summary->skipped().size();
                const auto f = summary->failed().size();

                // What each library of the run holds now, by the paths the engine reports.
                ImportOutcome outcome;
                outcome.targets = c.targets;
                for (const auto& r : summary->results) {
                    const bool selected = c.selected.count(r.file.id()) > 0;
                    bool everywhere = true;
                    for (auto& t : outcome.targets) {
                        const bool holds = std::any_of(r.destinationPaths.begin(), r.destinationPaths.end(),
                                                       [&](const std::string& p) { return isUnder(p, t.root); });
                        std::optional<std::string> failure;
                        if (r.error && !holds) {
                            failure = r.error;
                            for (const auto& d : r.failedDestinations)
                                if (d.root == t.root) failure = d.error;
                        }
                        if (holds) t.files += selected ? 1 : 0;
                        else everywhere = false;
                        if (failure) {
                            ++t.failed;
                            if (!t.error) t.error = failure;
                        }
                    }
                    outcome.placed += selected && everywhere ? 1 : 0;
                }
                // Files and riders a library does not hold, reached or not.
                for (auto& t : outcome.targets) {
                    std::int64_t held = 0;
                    for (const auto& r : summary->results)
                        held += std::any_of(r.destinationPaths.begin(), r.destinationPaths.end(),
                                            [&](const std::string& p) { return isUnder(p, t.root); });
                    t.missing = static_cast<int>(static_cast<std::int64_t>(c.allFiles.size()) - held);
                }
                const int drives = outcome.drives();

                std::string text = "Copied " + std::to_string(n) + " files (" +
                                   formatFileSize(summary->totalBytesCopied()) + ") to " +
                                   std::to_string(drives) + " drive(s)";
                if (k > 0) text += ", " + std::to_string(k) + " skipped";
                if (f > 0) text += ", " + std::to_string(f) + " FAILED";
                // A cancelled run must never read like a finished one.
                if (cancelled) text = "Cancelled \u2014 " + text;
                const std::string title =
                    cancelled ? "Import cancelled" : (f > 0 ? "Import finished with errors" : "Import complete");
                const std::string body = (c.camera ? c.camera->displayName : std::string("Camera")) + ": " + text;

                if (self && self->importGeneration_.isCurrent(generation)) {
                    AppState& m = *self;
                    outcome.copied = n;
                    outcome.skipped = static_cast<int>(k);
                    outcome.failed = static_cast<int>(f);
                    outcome.cancelled = cancelled;
                    outcome.verified = c.verify;
                    outcome.unreadableFolders = c.unreadableFolders;
                    outcome.sessionID = summary->sessionID;
                    m.setLastImportOutcome(outcome);
                    m.setPhase(Phase::finished(text));
                    m.setProgressText({});
                    m.setScannedFiles({});
                    m.importSourceID_.reset();
                    m.setImportPaused(false);
                    m.importControl.reset();
                    m.activity_->jobFinished(JobActivity::Job::import);
                    m.lastReportFile_ = reportFile;
                    m.reloadSessionsInBackground();
                    m.autoIndex(c.roots);
                    const double seconds =
                        std::chrono::duration<double>(m.services_.clock->now() - c.start).count();
                    std::vector<TelemetryProperty> props{
                        TelemetryProperty("files", TelemetryBucket::fileCount(n)),
                        TelemetryProperty("dur", TelemetryBucket::durationSeconds(seconds)),
                        TelemetryProperty("media", c.media), TelemetryProperty("dest", c.destinationKind)};
                    if (!c.cameraText.empty()) props.emplace_back("camera", c.cameraText);
                    if (f > 0) props.emplace_back("failed", std::to_string(f));
                    const DeviceEnvironment& env = DeviceEnvironment::system();
                    props.emplace_back("vesk", env.appVersion());
                    props.emplace_back("chip", env.chip());
                    m.telemetry_->track("import_finished", TelemetryKind::info, std::move(props));
                    m.diagnostics_->log("backup_ok \u00B7 " + std::to_string(n) + " files \u00B7 " +
                                        std::to_string(c.roots.size()) + " dest \u00B7 " +
                                        (c.verify ? "sha-256 verified" : "fast"));
                    m.insights().backupCompleted({n, static_cast<std::int64_t>(drives),
                                                  static_cast<std::int64_t>(std::llround(seconds)), c.verify});
                }
                if (notifier) notifier->notify(QString::fromStdString(title), QString::fromStdString(body));
            },
            Qt::QueuedConnection);
    });
}

} // namespace vesk
