// Consent, feedback and diagnostics: the flags the privacy screens show, the consent prompt,
// queuing feedback (written on the low-priority pool; quitting waits for it), and opening or
// saving the diagnostics report and the usage log as private files.
#include "app/model/AppState.h"

#include "app/services/PrivateFolder.h"
#include "app/services/SaveLocationChooser.h"
#include "app/services/Services.h"
#include "app/services/UrlOpener.h"
#include "core/base/AtomicFile.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/DiagnosticsReport.h"
#include "core/insights/Telemetry.h"
#include "core/store/SupportFolder.h"

#include <QUrl>

#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// Returns the part of text between its first and last character not in blanks, or an empty string
// when every character is a blank; for example "  hi \n" with blanks " \n" gives first 2 and last
// 3, so "hi".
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
    files::writeAtomically(file, text, false, files::Links::refuse, 0600);
}

} // namespace

std::string AppState::forLog(const std::exception& error) const
{
    // Gathers the support folder, the insights folder, each destination's path and each card
    // source's volume, so PathRedactor::markKnown can mark these places wherever they appear in
    // the exception's text.
    std::vector<std::filesystem::path> known{support::folder(), insightsFolder_};
    for (const auto& d : config_.destinations) known.emplace_back(d.path);
    for (const auto& source : cardImport_->sources()) known.push_back(source.volume.url);
    return PathRedactor::markKnown(error.what(), known);
}

void AppState::refreshTelemetryFlags()
{
    // Both flags come from one settings read, so they agree with each other.
    const TelemetrySettings settings = telemetry_->settings();
    setTelemetryEnabled(settings.isEnabled());
    setConsentDecided(settings.isDecided());
}

void AppState::maybePromptForConsent()
{
    // The prompt is shown at most once at a time and never in a preview or after a decision was
    // made.
    if (previewMode || consentDecided_ || consentPromptVisible_) return;
    setConsentPromptVisible(true);
}

void AppState::setUsageConsent(bool granted)
{
    assertGuiThread();
    telemetry_->setConsent(granted);
    // Flags are re-read after the change, so the screens show what telemetry stored rather than
    // the requested value.
    refreshTelemetryFlags();
    diagnostics_->log(granted ? "analytics enabled" : "analytics disabled");
    setConsentPromptVisible(false);
}

void AppState::deleteUsageDataAndStop()
{
    assertGuiThread();
    telemetry_->deleteAllDataAndStop();
    refreshTelemetryFlags();
}

DiagnosticsReport AppState::makeDiagnosticsReport() const
{
    DiagnosticsReport report;
    report.installID = telemetry_->installID();
    report.lastBackup = lastBackupSummary;
    report.breadcrumbs = diagnostics_->recent();
    // Redaction is idempotent; this catches raw lines a diagnostics.log from an older build holds.
    const auto places = PathRedactor::Places::current();
    // The places are worked out once and applied to every breadcrumb.
    for (auto& entry : report.breadcrumbs) entry.text = PathRedactor::redactLine(entry.text, places);
    report.events = telemetry_->recentEvents();
    return report;
}

std::string AppState::renderDiagnosticsReport() const
{
    return makeDiagnosticsReport().render(*services_.clock, *services_.environment);
}

void AppState::submitFeedback(FeedbackMessage::Kind kind, const std::string& text,
                              const std::optional<std::string>& email, bool includeDiagnostics)
{
    assertGuiThread();
    FeedbackMessage message;
    message.id = Uuid::random();
    message.kind = kind;
    // The text loses all leading and trailing ASCII whitespace, while the email loses only spaces
    // and tabs; an email that is blank after trimming is left unset.
    message.text = trim(text, " \t\n\r\v\f");
    if (email) {
        std::string e = trim(*email, " \t");
        if (!e.empty()) message.email = std::move(e);
    }
    message.includeDiagnostics = includeDiagnostics;
    // The report is rendered now on the GUI thread, so it describes the state at submission, not
    // when the job runs.
    if (includeDiagnostics) message.diagnostics = renderDiagnosticsReport();
    message.createdAt = services_.clock->now();
    message.installID = telemetry_->installID();

    FeedbackQueue* queue = feedback_.get();
    // The job waits for the last unfinished feedback job, so submits and flushes reach the queue
    // in the order they were asked for.
    JobHandle previous = lastFeedbackJob();
    // The lambda is mutable so its copy of the message can be moved into submit.
    feedbackJobs_.push_back(jobs_.start(JobRunner::Pool::low, "feedback", [this, queue, previous, message](std::stop_token) mutable {
        if (previous) previous->waitFinished();
        queue->submit(std::move(message));
        const int count = static_cast<int>(queue->pendingCount());
        postTo(this, [this, count] { setQueuedFeedbackCount(count); });
    }));

    // Only the kind and whether diagnostics were included are tracked, never the text or email.
    telemetry_->track("feedback_sent", TelemetryKind::info,
                      {TelemetryProperty("kind", vesk::toString(kind)),
                       TelemetryProperty("diag", includeDiagnostics ? "yes" : "no")});
}

void AppState::flushFeedbackQueue()
{
    assertGuiThread();
    FeedbackQueue* queue = feedback_.get();
    JobHandle previous = lastFeedbackJob();
    feedbackJobs_.push_back(jobs_.start(JobRunner::Pool::low, "feedback", [this, queue, previous](std::stop_token) {
        // One queue job at a time, in order: overlapping flushes would offer a message twice.
        if (previous) previous->waitFinished();
        queue->flush();
        const int count = static_cast<int>(queue->pendingCount());
        postTo(this, [this, count] { setQueuedFeedbackCount(count); });
    }));
}

JobHandle AppState::lastFeedbackJob()
{
    // The last job is taken before finished jobs are pruned; for [A finished, B running] it
    // returns B and leaves [B], and when B has finished it returns none.
    JobHandle last = feedbackJobs_.empty() ? JobHandle() : feedbackJobs_.back();
    std::erase_if(feedbackJobs_, [](const JobHandle& j) { return j->isFinished(); });
    return last && !last->isFinished() ? last : JobHandle();
}

void AppState::waitForFeedback()
{
    // Jobs are waited for in start order, which is also the order they chain on each other.
    for (const auto& job : feedbackJobs_) job->waitFinished();
    feedbackJobs_.clear();
}

AppState::FileOutcome AppState::inspectDiagnostics()
{
    assertGuiThread();
    const auto folder = privateFolder();
    // The file name carries the current Unix seconds, so reports made in different seconds get
    // different names.
    const auto seconds = static_cast<long long>(dates::toUnixSeconds(services_.clock->now()));
    try {
        // A missing private folder is turned into a permission error so it takes the same failure
        // path as a failed write.
        if (!folder) throw std::system_error(std::make_error_code(std::errc::permission_denied), "no private folder");
        const std::filesystem::path file = *folder / ("Vesk-Diagnostics-" + std::to_string(seconds) + ".txt");
        writePrivateFile(file, renderDiagnosticsReport());
        // The file is opened only after the write succeeded; without an opener it is written and
        // returned unopened.
        if (services_.urlOpener) services_.urlOpener->open(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        return {file, std::nullopt};
    } catch (const std::exception& e) {
        // Never open a file that was not written; the panel that asked shows why.
        return {std::nullopt, std::string("Could not save file: ") + e.what()};
    }
}

std::optional<std::string> AppState::saveText(const std::string& text, const std::string& suggestedName)
{
    assertGuiThread();
    // Without a chooser, or when the user picks no location, this returns none, just as a
    // successful write does.
    if (!services_.saveLocationChooser) return std::nullopt;
    const auto path = services_.saveLocationChooser->chooseSaveLocation(
        QString::fromStdString(suggestedName),
        QStringLiteral("Choose where to save. This file contains no photos, filenames, or locations."));
    if (!path) return std::nullopt;
    if (auto failure = services_.saveLocationChooser->write(*path, QByteArray::fromStdString(text)))
        return "Could not save file: " + failure->toStdString();
    return std::nullopt;
}

} // namespace vesk
