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

std::string pathWithoutExtension(const std::filesystem::path& p)
{
    std::filesystem::path q = p;
    q.replace_extension();
    return q.native();
}

// Everything the completion needs, made on the worker and handed to the GUI thread.
struct RunEnd {
    ImportEngine::Summary summary;
    bool cancelled = false;
};

struct RunContext {
    std::vector<ScannedFile> allFiles;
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

std::vector<ScannedFile> AppState::sidecarRiders(const std::vector<ScannedFile>& files) const
{
    if (files.empty()) return {};
    std::unordered_set<std::string> stems;
    for (const auto& f : files) stems.insert(pathWithoutExtension(f.sourceURL));
    std::vector<ScannedFile> riders;
    for (const auto& f : scannedFiles_)
        if (f.mediaType == MediaType::sidecar && stems.count(pathWithoutExtension(f.sourceURL))) riders.push_back(f);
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

    const auto& list = config_.customProfiles;
    if (std::none_of(list.begin(), list.end(), [&](const CameraProfile& p) { return p.id == profile.id; })) {
        mutateConfig([&](AppConfig& c) { c.customProfiles.push_back(profile); });
        saveConfig();
        writeSidecars();
        pushGlobalPrefsToCloud();
    }
    setUnknownCameraName({});
    return profile;
}

void AppState::setLastImportOutcome(std::optional<ImportOutcome> value)
{
    lastImportOutcome_ = std::move(value);
    Q_EMIT lastImportOutcomeChanged();
}

void AppState::writeReport(const ImportEngine::Summary& summary, const std::optional<CameraProfile>& camera,
                           const std::vector<Destination>& destinations)
{
    const Date now = services_.clock->now();
    const std::optional<std::string> name = camera ? std::optional<std::string>(camera->displayName) : std::nullopt;
    // Never over an earlier report: a clash gets " (2)", " (3)" …
    lastReportFile_ = ImportReport::write(reportsFolder(), ImportReport::fileName(now, name),
                                          ImportReport::text(summary, name, destinations, now));
}

void AppState::runImport()
{
    assertGuiThread();
    const auto source = selectedSource();
    if (!source || phase_.kind != Phase::Kind::readyToImport) return;
    if (!database_) {
        // Refusing in silence would leave the user pressing a dead button.
        std::string description = databaseError_.value_or("unknown error");
        const std::string prefix = "ERR database_open_failed \u00B7 ";
        if (description.starts_with(prefix)) description.erase(0, prefix.size());
        setErrorMessage("Import history could not be opened: " + description);
        return;
    }
    const std::vector<Destination> destinations = selectedDestinations();
    if (destinations.empty()) {
        setErrorMessage(std::string("Select at least one available destination."));
        return;
    }
    if (auto blocked = relayoutBlock(destinations)) {
        setErrorMessage(*blocked);
        return;
    }

    dates::refreshZone();
    setPhase(Phase::importing());
    setFractionComplete(0);
    setImportedIDs({});
    setErrorMessage(std::nullopt);
    importSourceID_ = source->id();

    importControl = std::make_shared<PauseController>();
    setImportPaused(false);
    resetThroughput(Job::import);
    beginBackupActivity("Importing media to your drives");

    const std::vector<ScannedFile> files = filesToImport();
    RunContext ctx;
    ctx.allFiles = files;
    for (auto& rider : sidecarRiders(files)) ctx.allFiles.push_back(std::move(rider));
    setImportTotal(static_cast<int>(files.size()));

    ctx.camera = resolveCamera(*source);
    ctx.destinations = destinations;
    for (const auto& d : destinations) ctx.roots.push_back(d.url());
    ctx.pathTemplate = config_.pathTemplate;
    ctx.verify = !fastCopy_;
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
    std::shared_ptr<PauseController> control = importControl;

    // Fraction and status at most ten times a second; handled files in lossless batches.
    auto progress = LatestValue<ImportEngine::Progress>::create(this, [this, generation](const ImportEngine::Progress& p) {
        if (!importGeneration_.isCurrent(generation) || phase_.kind != Phase::Kind::importing) return;
        setFractionComplete(p.totalBytes >= 1 ? static_cast<double>(p.bytesCopied) / static_cast<double>(p.totalBytes) : 0.0);
        updateThroughput(Job::import, p.bytesCopied, p.totalBytes);
    });
    auto handled = Batcher<std::string>::create(this, [this, generation](std::vector<std::string> ids) {
        if (!importGeneration_.isCurrent(generation)) return;
        mutateImportedIDs([&](std::set<std::string>& set) { set.insert(ids.begin(), ids.end()); });
    });

    auto shared = std::make_shared<RunContext>(std::move(ctx));
    importTask = jobs_.start(JobRunner::Pool::user, "import",
                             [self, generation, notifier, database, control, progress, handled, shared](std::stop_token stop) {
        const RunContext& c = *shared;
        std::optional<ImportEngine::Summary> summary;
        std::string failure;
        try {
            ImportEngine engine(*database, c.pathTemplate, c.verify);
            summary = engine.run(
                c.allFiles, c.camera, c.roots, control.get(),
                [&](const ImportEngine::Progress& p) { progress->publish(p); },
                [&](const ScannedFile& f) {
                    if (f.mediaType != MediaType::sidecar) handled->add(f.id());
                },
                stop);
        } catch (const std::exception& e) {
            failure = e.what();
            if (failure.empty()) failure = "unknown error";
        }
        progress->flush();
        handled->flush();
        const bool cancelled = control->isCancelled() || stop.stop_requested();

        // The notification goes out even when the model is gone; everything else needs the model.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, notifier, shared, summary = std::move(summary), failure, cancelled]() {
                const RunContext& c = *shared;
                if (!summary) {
                    if (!self || !self->importGeneration_.isCurrent(generation)) return;
                    AppState& m = *self;
                    m.setErrorMessage(failure);
                    m.setPhase(Phase::idle());
                    m.importSourceID_.reset();
                    m.setImportPaused(false);
                    m.importControl.reset();
                    m.resetThroughput(Job::import);
                    m.endBackupActivity();
                    m.diagnostics_->log("ERR import_failed");
                    m.telemetry_->track("error_type", TelemetryKind::error,
                                        {TelemetryProperty("kind", "import_failed"),
                                         TelemetryProperty("macos", DeviceEnvironment::system().osVersion())});
                    return;
                }
                int n = 0;
                for (const auto& r : summary->copied()) n += r.file.mediaType != MediaType::sidecar ? 1 : 0;
                const auto k = summary->skipped().size();
                const auto f = summary->failed().size();
                std::string text = "Copied " + std::to_string(n) + " files (" +
                                   formatFileSize(summary->totalBytesCopied()) + ") to " +
                                   std::to_string(c.roots.size()) + " drive(s)";
                if (k > 0) text += ", " + std::to_string(k) + " skipped";
                if (f > 0) text += ", " + std::to_string(f) + " FAILED";
                // A cancelled run must never read like a finished one.
                if (cancelled) text = "Cancelled \u2014 " + text;
                const std::string title =
                    cancelled ? "Import cancelled" : (f > 0 ? "Import finished with errors" : "Import complete");
                const std::string body = (c.camera ? c.camera->displayName : std::string("Camera")) + ": " + text;

                if (self && self->importGeneration_.isCurrent(generation)) {
                    AppState& m = *self;
                    ImportOutcome outcome;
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
                    m.resetThroughput(Job::import);
                    m.endBackupActivity();
                    m.reloadSessions();
                    m.autoIndex(c.roots);
                    m.writeReport(*summary, c.camera, c.destinations);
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
                    m.lastBackupSummary = DiagnosticsReport::LastBackup{
                        n, static_cast<std::int64_t>(c.roots.size()), static_cast<std::int64_t>(std::llround(seconds)),
                        c.verify};
                    m.maybePromptForConsent();
                }
                if (notifier) notifier->notify(QString::fromStdString(title), QString::fromStdString(body));
            },
            Qt::QueuedConnection);
    });
}

} // namespace vesk
