// Consent, feedback and diagnostics: the flags the privacy screens show, the consent prompt,
// queuing feedback (written on the low-priority pool; quitting waits for it), and opening or
// saving the diagnostics report and the usage log as private files.
#include "app/model/InsightsModel.h"

#include "app/model/UsageAnalyticsSink.h"
#include "app/services/PrivateFolder.h"
#include "app/services/SaveLocationChooser.h"
#include "app/services/Services.h"
#include "app/services/UrlOpener.h"
#include "core/base/AtomicFile.h"
#include "core/base/Uuid.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryStore.h"
#include "core/store/SupportFolder.h"

#include <QThread>
#include <QUrl>

#include <cassert>
#include <cerrno>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace vesk {

namespace {

// The build's usage-analytics identifier; the placeholder means no analytics account, so events
// stay on this computer.
constexpr const char* analyticsAppID = "PASTE-ANALYTICS-APP-ID-HERE";

// Returns text without leading and trailing characters from blanks, or an empty string when text
// has only blanks; for "  hi\n" first is 2 and last is 3, so substr(2, 2) gives "hi".
std::string trim(const std::string& text, std::string_view blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Writes text to file atomically with mode 0600. Throws std::system_error.
void writePrivateFile(const std::filesystem::path& file, const std::string& text)
{
    // Mode 0600 leaves the written report readable and writable only by its owner.
    files::writeAtomically(file, text, false, files::Links::refuse, 0600);
}

// A new private folder for a preview launch's insights, made exclusively so no existing folder
// (or link) is ever reused.
std::filesystem::path makePreviewInsightsFolder()
{
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    // Up to eight random names are tried; mkdir with 0700 fails with EEXIST on any existing entry,
    // a link included, so a name clash moves on to a fresh name instead of reusing it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::filesystem::path folder = tmp / ("vesk-preview-insights-" + Uuid::random().toString());
        if (::mkdir(folder.c_str(), 0700) == 0) return folder;
        if (errno != EEXIST) return folder;
    }
    return tmp / ("vesk-preview-insights-" + Uuid::random().toString());
}

} // namespace

InsightsModel::InsightsModel(Context& context, Services& services, JobRunner& jobs, QObject* parent)
    : QObject(parent), context_(context), services_(services), jobs_(jobs),
      changes_([this](Changes what) { Q_EMIT changed(what); })
{
}

// The feedback jobs capture this and the raw queue pointer, so they must all end before the model
// and feedback_ are destroyed.
InsightsModel::~InsightsModel() { waitForFeedback(); }

void InsightsModel::open(bool previewLaunch)
{
    // promptForConsent reads this flag, so a preview launch never shows the consent prompt.
    keptApart_ = previewLaunch;
    if (previewLaunch) {
        folder_ = makePreviewInsightsFolder();
        // The preview keeps everything in its fresh folder with placeholder sinks, so nothing is
        // sent and the user's own stores stay untouched.
        telemetry_ = std::make_unique<Telemetry>(std::make_shared<TelemetryStore>(folder_, *services_.clock),
                                                 std::make_shared<PlaceholderTelemetrySink>());
        feedback_ = std::make_unique<FeedbackQueue>(folder_ / "feedback.json", std::make_shared<PlaceholderFeedbackSink>());
        // ownDiagnostics_ owns the preview's log; diagnostics_ only points at it, and in the other
        // branch at a log this model does not own.
        ownDiagnostics_ = std::make_unique<DiagnosticsLog>(folder_ / "diagnostics.log", *services_.clock);
        diagnostics_ = ownDiagnostics_.get();
    } else {
        folder_ = support::folder();
        std::shared_ptr<TelemetrySink> sink;
        // The placeholder sink is used when the identifier still begins with "PASTE-" or the
        // services give no analytics client.
        if (std::string_view(analyticsAppID).starts_with("PASTE-") || !services_.analyticsClient)
            sink = std::make_shared<PlaceholderTelemetrySink>();
        else
            sink = std::make_shared<UsageAnalyticsSink>(analyticsAppID, std::nullopt, *services_.analyticsClient);
        // True only when the usage analytics sink was chosen above, which needs both an identifier
        // and a client.
        analyticsClientConfigured_ = std::dynamic_pointer_cast<UsageAnalyticsSink>(sink) != nullptr;
        telemetry_ = std::make_unique<Telemetry>(std::make_shared<TelemetryStore>(folder_, *services_.clock),
                                                 std::move(sink));
        feedback_ = std::make_unique<FeedbackQueue>(FeedbackQueue::defaultURL(), services_.feedbackSink);
        diagnostics_ = services_.diagnostics ? services_.diagnostics : &DiagnosticsLog::shared();
    }
    // These fields are assigned directly instead of through the setters, so open marks nothing and
    // emits no changed().
    const TelemetrySettings settings = telemetry_->settings();
    telemetryEnabled_ = settings.isEnabled();
    consentDecided_ = settings.isDecided();
    queuedFeedbackCount_ = static_cast<int>(feedback_->pendingCount());
}

// ---- Private setters: store, then mark for the operation's one publication (also when equal) ---

void InsightsModel::setConsentFlags(bool enabled, bool decided)
{
    // The setters mark even when the value is unchanged; the open batch, or the publisher itself,
    // emits the signal.
    telemetryEnabled_ = enabled;
    consentDecided_ = decided;
    changes_.mark(Change::consent);
}

void InsightsModel::setConsentPromptVisible(bool value)
{
    consentPromptVisible_ = value;
    changes_.mark(Change::prompt);
}

void InsightsModel::setSheets(bool feedback, FeedbackMessage::Kind kind, bool diagnostics)
{
    feedbackPresented_ = feedback;
    feedbackDraftKind_ = kind;
    diagnosticsPresented_ = diagnostics;
    changes_.mark(Change::sheets);
}

void InsightsModel::setQueuedFeedbackCount(int value)
{
    queuedFeedbackCount_ = value;
    changes_.mark(Change::queue);
}

void InsightsModel::setLastBackup(std::optional<DiagnosticsReport::LastBackup> value)
{
    lastBackup_ = std::move(value);
    changes_.mark(Change::lastBackup);
}

void InsightsModel::setError(std::optional<SaveFailure> value)
{
    error_ = std::move(value);
    changes_.mark(Change::error);
}

// ---- Consent ---------------------------------------------------------------------------------

void InsightsModel::refreshConsent()
{
    const TelemetrySettings settings = telemetry_->settings();
    setConsentFlags(settings.isEnabled(), settings.isDecided());
}

void InsightsModel::promptForConsent()
{
    // A launch whose stores are kept apart (the preview variable set to no screen's name) reads an
    // undecided consent whatever the user answered, and its answer goes with its folder.
    if (context_.previewMode() || keptApart_ || consentDecided_ || consentPromptVisible_) return;
    // The prompt field is set here, while consentDecided_ is set only through setConsentFlags.
    setConsentPromptVisible(true);
}

void InsightsModel::backupCompleted(const DiagnosticsReport::LastBackup& facts, bool offerPrompt)
{
    // The batch makes the backup facts and a shown prompt go out in one changed(lastBackup |
    // prompt).
    auto batch = changes_.batch();
    setLastBackup(facts);
    if (offerPrompt) promptForConsent();
}

void InsightsModel::setUsageConsent(bool granted)
{
    assert(QThread::currentThread() == thread());
    auto batch = changes_.batch();
    // The flags are read back from the stored settings after saving, not copied from granted, so
    // they show what the store actually holds.
    telemetry_->setConsent(granted);
    refreshConsent();
    diagnostics_->log(granted ? "analytics enabled" : "analytics disabled");
    // Closing the prompt in the same batch publishes consent and prompt in one signal.
    setConsentPromptVisible(false);
}

void InsightsModel::deleteUsageDataAndStop()
{
    assert(QThread::currentThread() == thread());
    auto batch = changes_.batch();
    // The flags are read back afterwards, so the screens show the denied state the store now
    // holds.
    telemetry_->deleteAllDataAndStop();
    refreshConsent();
}

// ---- Sheets ----------------------------------------------------------------------------------

void InsightsModel::presentFeedback(FeedbackMessage::Kind draftKind)
{
    // setSheets takes all three fields, so each call passes on the other sheet's current state to
    // leave it as it is.
    setSheets(true, draftKind, diagnosticsPresented_);
}

void InsightsModel::dismissFeedback() { setSheets(false, feedbackDraftKind_, diagnosticsPresented_); }

void InsightsModel::presentDiagnostics() { setSheets(feedbackPresented_, feedbackDraftKind_, true); }

void InsightsModel::dismissDiagnostics() { setSheets(feedbackPresented_, feedbackDraftKind_, false); }

// ---- Feedback queue --------------------------------------------------------------------------

void InsightsModel::submitFeedback(FeedbackMessage::Kind kind, const std::string& text,
                                   const std::optional<std::string>& email, bool includeDiagnostics)
{
    assert(QThread::currentThread() == thread());
    FeedbackMessage message;
    message.id = Uuid::random();
    message.kind = kind;
    // The text is trimmed of all ASCII whitespace, but the email only of spaces and tabs; an email
    // that trims to nothing is left absent.
    message.text = trim(text, " \t\n\r\v\f");
    if (email) {
        std::string e = trim(*email, " \t");
        if (!e.empty()) message.email = std::move(e);
    }
    message.includeDiagnostics = includeDiagnostics;
    // The report is rendered here on the model's thread, before the job starts, because it reads
    // the model's own state.
    if (includeDiagnostics) message.diagnostics = renderDiagnosticsReport();
    message.createdAt = services_.clock->now();
    message.installID = telemetry_->installID();

    // The job holds the queue through a raw pointer, which stays valid because the destructor
    // waits for every job.
    FeedbackQueue* queue = feedback_.get();
    JobHandle previous = lastFeedbackJob();
    // The message is copied into the lambda, which then moves it into the queue; the captured
    // previous job orders this submit after any earlier submit or flush.
    feedbackJobs_.push_back(jobs_.start(JobRunner::Pool::low, "feedback", [this, queue, previous, message](std::stop_token) mutable {
        if (previous) previous->waitFinished();
        queue->submit(std::move(message));
        const int count = static_cast<int>(queue->pendingCount());
        // The count is taken on the worker, but it is published on the model's thread in a batch
        // of its own.
        postTo(this, [this, count] {
            auto batch = changes_.batch();
            setQueuedFeedbackCount(count);
        });
    }));

    // The event is tracked as soon as the job starts, not after the queue has accepted the
    // message.
    telemetry_->track("feedback_sent", TelemetryKind::info,
                      {TelemetryProperty("kind", vesk::toString(kind)),
                       TelemetryProperty("diag", includeDiagnostics ? "yes" : "no")});
}

void InsightsModel::flushFeedbackQueue()
{
    assert(QThread::currentThread() == thread());
    FeedbackQueue* queue = feedback_.get();
    JobHandle previous = lastFeedbackJob();
    feedbackJobs_.push_back(jobs_.start(JobRunner::Pool::low, "feedback", [this, queue, previous](std::stop_token) {
        // One queue job at a time, in order: overlapping flushes would offer a message twice.
        if (previous) previous->waitFinished();
        queue->flush();
        const int count = static_cast<int>(queue->pendingCount());
        postTo(this, [this, count] {
            auto batch = changes_.batch();
            setQueuedFeedbackCount(count);
        });
    }));
}

// With jobs [A ended, B running], last is B, A is dropped, and B is returned; if B has also ended,
// an empty handle is returned.
JobHandle InsightsModel::lastFeedbackJob()
{
    // The newest handle is taken before the erase below, which may remove it.
    JobHandle last = feedbackJobs_.empty() ? JobHandle() : feedbackJobs_.back();
    std::erase_if(feedbackJobs_, [](const JobHandle& j) { return j->isFinished(); });
    return last && !last->isFinished() ? last : JobHandle();
}

void InsightsModel::waitForFeedback()
{
    // The jobs end in the order they were started, since each one waits for its predecessor.
    for (const auto& job : feedbackJobs_) job->waitFinished();
    feedbackJobs_.clear();
}

// ---- Diagnostics -----------------------------------------------------------------------------

DiagnosticsReport InsightsModel::makeDiagnosticsReport() const
{
    DiagnosticsReport report;
    report.installID = telemetry_->installID();
    report.lastBackup = lastBackup_;
    report.breadcrumbs = diagnostics_->recent();
    // Redaction is idempotent; this catches raw lines a diagnostics.log from an older build holds.
    const auto places = PathRedactor::Places::current();
    // The places are computed once and applied to every breadcrumb line.
    for (auto& entry : report.breadcrumbs) entry.text = PathRedactor::redactLine(entry.text, places);
    report.events = telemetry_->recentEvents();
    return report;
}

std::string InsightsModel::renderDiagnosticsReport() const
{
    return makeDiagnosticsReport().render(*services_.clock, *services_.environment);
}

InsightsModel::FileOutcome InsightsModel::inspectDiagnostics()
{
    assert(QThread::currentThread() == thread());
    auto batch = changes_.batch();
    // When no private folder is available, a permission-denied error is thrown into the catch
    // below, so the caller gets a SaveFailure instead of a path.
    const auto folder = privateFolder();
    // The seconds go into the file name, so 1000 gives "Vesk-Diagnostics-1000.txt"; two reports in
    // the same second use the same name.
    const auto seconds = static_cast<long long>(dates::toUnixSeconds(services_.clock->now()));
    try {
        if (!folder) throw std::system_error(std::make_error_code(std::errc::permission_denied), "no private folder");
        const std::filesystem::path file = *folder / ("Vesk-Diagnostics-" + std::to_string(seconds) + ".txt");
        writePrivateFile(file, renderDiagnosticsReport());
        // The error is cleared only after the write succeeded, and before the file is opened.
        setError(std::nullopt);
        // Without a URL opener the file is still written and returned; it is just not opened.
        if (services_.urlOpener) services_.urlOpener->open(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        return {file, std::nullopt};
    } catch (const std::exception& e) {
        // Never open a file that was not written; the panel that asked shows why.
        SaveFailure failure{e.what()};
        setError(failure);
        return {std::nullopt, std::move(failure)};
    }
}

std::optional<InsightsModel::SaveFailure> InsightsModel::saveText(const std::string& text, const std::string& suggestedName,
                                                                  const std::string& panelMessage)
{
    assert(QThread::currentThread() == thread());
    auto batch = changes_.batch();
    // Having no chooser counts as a cancel: nothing is written and no error is set.
    if (!services_.saveLocationChooser) return std::nullopt;
    const auto path = services_.saveLocationChooser->chooseSaveLocation(QString::fromStdString(suggestedName),
                                                                        QString::fromStdString(panelMessage));
    if (!path) return std::nullopt;
    // write returns a message only on failure; that message becomes both the published error and
    // the return value.
    if (auto written = services_.saveLocationChooser->write(*path, QByteArray::fromStdString(text))) {
        SaveFailure failure{written->toStdString()};
        setError(failure);
        return failure;
    }
    // A successful save clears an error left by an earlier failed save.
    setError(std::nullopt);
    return std::nullopt;
}

// ---- Demo data -------------------------------------------------------------------------------

void InsightsModel::seedConsent(bool granted)
{
    auto batch = changes_.batch();
    // This differs from setUsageConsent because it writes no log line and leaves the prompt as it
    // is.
    telemetry_->setConsent(granted);
    refreshConsent();
}

void InsightsModel::seedLastBackup(std::optional<DiagnosticsReport::LastBackup> facts) { setLastBackup(std::move(facts)); }

void InsightsModel::seedQueuedFeedbackCount(int count) { setQueuedFeedbackCount(count); }

void InsightsModel::seedConsentPrompt() { setConsentPromptVisible(true); }

} // namespace vesk
