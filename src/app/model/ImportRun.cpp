#include "app/model/ImportRun.h"

#include "app/services/Notifier.h"
#include "core/insights/ImportReport.h"
#include "core/store/SupportFolder.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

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
                                                 const std::vector<Destination>& destinations)
{
    const Date now = clock.now();
    const std::optional<std::string> name = camera ? std::optional<std::string>(camera->displayName) : std::nullopt;
    // Never over an earlier report: a clash gets " (2)", " (3)" …
    return ImportReport::write(ImportRun::reportsFolder(), ImportReport::fileName(now, name),
                               ImportReport::text(summary, name, destinations, now));
}

} // namespace

int ImportOutcome::drives() const
{
    std::set<std::string> seen;
    for (const auto& t : targets) seen.insert(t.volume.empty() ? "root:" + t.root.native() : t.volume);
    return static_cast<int>(seen.size());
}

bool ImportOutcome::complete() const
{
    for (const auto& t : targets)
        if (t.missing > 0) return false;
    return !cancelled && failed == 0 && unreadableFolders.empty();
}

std::vector<std::filesystem::path> ImportRun::Plan::roots() const
{
    std::vector<std::filesystem::path> result;
    result.reserve(targets.size());
    for (const auto& t : targets) result.push_back(t.root);
    return result;
}

ImportOutcome ImportRun::tally(const ImportEngine::Summary& summary, const std::vector<ImportOutcome::Target>& targets,
                               const std::set<std::string>& selected, std::size_t runFiles)
{
    ImportOutcome outcome;
    outcome.targets = targets;
    for (const auto& r : summary.results) {
        const bool chosen = selected.count(r.file.id()) > 0;
        bool everywhere = true;
        for (auto& t : outcome.targets) {
            const bool held = holds(r, t.root);
            std::optional<std::string> failure;
            if (r.error && !held) {
                failure = r.error;
                for (const auto& d : r.failedDestinations)
                    if (d.root == t.root) failure = d.error;
            }
            if (held) t.files += chosen ? 1 : 0;
            else everywhere = false;
            if (failure) {
                ++t.failed;
                if (!t.error) t.error = failure;
            }
        }
        outcome.placed += chosen && everywhere ? 1 : 0;
    }
    // Files and riders a library does not hold, reached or not.
    for (auto& t : outcome.targets) {
        std::int64_t held = 0;
        for (const auto& r : summary.results) held += holds(r, t.root) ? 1 : 0;
        t.missing = static_cast<int>(static_cast<std::int64_t>(runFiles) - held);
    }
    for (const auto& r : summary.copied()) outcome.copied += selected.count(r.file.id()) ? 1 : 0;
    outcome.skipped = static_cast<int>(summary.skipped().size());
    outcome.failed = static_cast<int>(summary.failed().size());
    outcome.sessionID = summary.sessionID;
    return outcome;
}

std::filesystem::path ImportRun::reportsFolder()
{
    return support::folder() / "Reports";
}

ImportRun::ImportRun(Plan plan, std::shared_ptr<PauseController> control, ImportDatabase& database, const Clock& clock,
                     Notifier* notifier, JobRunner& jobs, QObject* parent)
    : QObject(parent), plan_(std::make_shared<const Plan>(std::move(plan))), control_(std::move(control)),
      database_(database), clock_(clock), notifier_(notifier), jobs_(jobs)
{
}

void ImportRun::start()
{
    if (task_) return;
    QPointer<ImportRun> self(this);
    // Fraction and status at most ten times a second; handled files in lossless batches.
    auto progress = LatestValue<ImportEngine::Progress>::create(this, [this](const ImportEngine::Progress& p) {
        Q_EMIT this->progress(p.bytesCopied, p.totalBytes);
    });
    auto handled = Batcher<std::string>::create(this, [this](std::vector<std::string> ids) { Q_EMIT this->handled(ids); });

    task_ = jobs_.start(JobRunner::Pool::user, "import",
                        [self, plan = plan_, control = control_, database = &database_, clock = &clock_,
                         notifier = notifier_, progress, handled](std::stop_token stop) {
        const Plan& p = *plan;
        std::optional<ImportEngine::Summary> summary;
        std::string failure;
        try {
            ImportEngine engine(*database, p.pathTemplate, p.verify);
            engine.setCardFiles(*p.cardFiles);
            summary = engine.run(
                p.allFiles, p.camera, p.roots(), control.get(),
                [&](const ImportEngine::Progress& now) { progress->publish(now); },
                [&](const ScannedFile& f) {
                    if (p.selected.count(f.id())) handled->add(f.id());
                },
                stop);
        } catch (const std::exception& e) {
            failure = e.what();
            if (failure.empty()) failure = "unknown error";
        }
        progress->flush();
        handled->flush();
        if (!summary) {
            postTo(self, [self, failure] { Q_EMIT self->failed(failure); });
            return;
        }
        Result result;
        result.outcome = tally(*summary, p.targets, p.selected, p.allFiles.size());
        result.outcome.cancelled = control->isCancelled() || stop.stop_requested();
        result.outcome.verified = p.verify;
        result.outcome.unreadableFolders = p.unreadableFolders;
        result.bytesCopied = summary->totalBytesCopied();
        // The report is written here, off the GUI thread, and its file handed over with the end.
        result.reportFile = writeReport(*clock, *summary, p.camera, p.destinations);
        const ImportReport::Notice notice = ImportReport::notice(
            ImportReport::summaryLine(result.outcome.copied, result.bytesCopied, result.outcome.drives(),
                                      result.outcome.skipped, result.outcome.failed, result.outcome.cancelled),
            result.outcome.cancelled, result.outcome.complete(),
            p.camera ? std::optional<std::string>(p.camera->displayName) : std::nullopt);

        // The notification goes out even when the run (or its model) is gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, notifier, result = std::move(result), notice] {
                if (self) Q_EMIT self->finished(result);
                if (notifier) notifier->notify(QString::fromStdString(notice.title), QString::fromStdString(notice.body));
            },
            Qt::QueuedConnection);
    });
}

} // namespace vesk
