#pragma once
// Usage statistics, feedback and diagnostics: the consent flags the privacy screens show, the
// consent prompt, the feedback and diagnostics sheets, the feedback queue (written on the
// low-priority pool; quitting waits for it), what the last completed backup did, and opening or
// saving the diagnostics report and the usage log as private files. Owns the usage statistics
// (with the analytics sink of this build), the feedback queue and, for a preview launch, its own
// diagnostics log. Fields change only through the operations below; each operation publishes
// what it changed with one changed(flags).
#include "app/model/ChangePublisher.h"
#include "app/model/JobRunner.h"
#include "core/insights/DiagnosticsReport.h"
#include "core/insights/FeedbackQueue.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

class DiagnosticsLog;
class Services;
class Telemetry;

class InsightsModel final : public QObject {
    Q_OBJECT

public:
    // What the model needs from the rest of the application, given by the root model.
    class Context {
    public:
        virtual ~Context() = default;
        // A preview never asks for consent on its own.
        virtual bool previewMode() const = 0;
    };

    // What changed with one changed() signal.
    enum class Change {
        consent = 0x01, // telemetryEnabled or consentDecided
        prompt = 0x02,  // consentPromptVisible
        sheets = 0x04,  // feedbackPresented, feedbackDraftKind or diagnosticsPresented
        queue = 0x08,   // queuedFeedbackCount
        lastBackup = 0x10,
        error = 0x20,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // A file that could not be written, with the system's own text of why; the screen that asked
    // says it in words.
    struct SaveFailure {
        std::string detail;
        friend bool operator==(const SaveFailure&, const SaveFailure&) = default;
    };

    InsightsModel(Context& context, Services& services, JobRunner& jobs, QObject* parent = nullptr);
    ~InsightsModel() override;

    // Makes the stores: for a preview launch a new private folder of its own with a placeholder
    // sink and its own diagnostics log; else the support folder, the analytics sink when this
    // build has an analytics account and a client, and the shared diagnostics log. Called once,
    // after the support folder was migrated; the flags are read without publishing.
    void open(bool previewLaunch);

    // ---- Owned objects ------------------------------------------------------------------------
    Telemetry& telemetry() const { return *telemetry_; }
    FeedbackQueue& feedback() const { return *feedback_; }
    DiagnosticsLog& diagnostics() const { return *diagnostics_; }
    // The folder that holds this launch's usage statistics, feedback and diagnostics.
    const std::filesystem::path& folder() const { return folder_; }

    // ---- State --------------------------------------------------------------------------------
    bool telemetryEnabled() const { return telemetryEnabled_; }
    // Whether consented usage events leave this computer: this build has an analytics account
    // and a client. Without one they are only recorded here, and the texts say so.
    bool analyticsClientConfigured() const { return analyticsClientConfigured_; }
    bool consentDecided() const { return consentDecided_; }
    bool consentPromptVisible() const { return consentPromptVisible_; }
    bool feedbackPresented() const { return feedbackPresented_; }
    FeedbackMessage::Kind feedbackDraftKind() const { return feedbackDraftKind_; }
    bool diagnosticsPresented() const { return diagnosticsPresented_; }
    int queuedFeedbackCount() const { return queuedFeedbackCount_; }
    // The last completed (not cancelled) backup or import, for the consent card and the report.
    const std::optional<DiagnosticsReport::LastBackup>& lastBackup() const { return lastBackup_; }
    // Why the last diagnostics file or usage log could not be written; none after one was.
    const std::optional<SaveFailure>& error() const { return error_; }

    // ---- Consent ------------------------------------------------------------------------------
    // Reads the flags from the usage statistics' settings again.
    void refreshConsent();
    // Shows the consent prompt unless consent was decided, it shows already, this is a preview or
    // this launch's stores are kept apart from the user's (an answer given there would not last).
    void promptForConsent();
    // A backup or import completed: its facts go into the report, then (unless the caller offers it
    // later itself) the prompt is offered.
    void backupCompleted(const DiagnosticsReport::LastBackup& facts, bool offerPrompt = true);
    // The user's answer on the consent card or the Privacy switch: store it, publish the flags,
    // log "analytics enabled"/"analytics disabled", close the card.
    void setUsageConsent(bool granted);
    // Empties the local usage log and denies consent; logs nothing.
    void deleteUsageDataAndStop();

    // ---- Sheets -------------------------------------------------------------------------------
    void presentFeedback(FeedbackMessage::Kind draftKind);
    void dismissFeedback();
    void presentDiagnostics();
    void dismissDiagnostics();

    // ---- Feedback queue -----------------------------------------------------------------------
    void submitFeedback(FeedbackMessage::Kind kind, const std::string& text, const std::optional<std::string>& email,
                        bool includeDiagnostics);
    void flushFeedbackQueue();
    // Waits until every feedback submit and flush started so far has ended (quit and tests).
    void waitForFeedback();

    // ---- Diagnostics --------------------------------------------------------------------------
    // The report of this moment from its four sources; breadcrumbs redacted once more, so lines
    // written by an older build are too.
    DiagnosticsReport makeDiagnosticsReport() const;
    // The current diagnostics report text.
    std::string renderDiagnosticsReport() const;
    // A written file, or why it could not be written.
    struct FileOutcome {
        std::optional<std::filesystem::path> file;
        std::optional<SaveFailure> error;
    };
    // Writes the current report to a private file and opens it; a file not written is never opened.
    FileOutcome inspectDiagnostics();
    // Asks where to save, with the screen's message on the panel, and writes text there; returns
    // why a write failed (none when saved or cancelled).
    std::optional<SaveFailure> saveText(const std::string& text, const std::string& suggestedName,
                                        const std::string& panelMessage);

    // ---- Demo data and screen tests -----------------------------------------------------------
    // Stored as the user's answer, without the log line or closing the prompt.
    void seedConsent(bool granted);
    void seedLastBackup(std::optional<DiagnosticsReport::LastBackup> facts);
    void seedQueuedFeedbackCount(int count);
    // Shown whatever the answer and the launch.
    void seedConsentPrompt();

Q_SIGNALS:
    void changed(vesk::InsightsModel::Changes what);

private:
    void setConsentFlags(bool enabled, bool decided);
    void setConsentPromptVisible(bool value);
    void setSheets(bool feedback, FeedbackMessage::Kind kind, bool diagnostics);
    void setQueuedFeedbackCount(int value);
    void setLastBackup(std::optional<DiagnosticsReport::LastBackup> value);
    void setError(std::optional<SaveFailure> value);
    // The newest feedback job still running (none when all ended); drops ended ones.
    JobHandle lastFeedbackJob();

    Context& context_;
    Services& services_;
    JobRunner& jobs_;
    // One changed() per operation and per completion posted back.
    ChangePublisher<Changes> changes_;

    std::filesystem::path folder_;
    std::unique_ptr<Telemetry> telemetry_;
    std::unique_ptr<FeedbackQueue> feedback_;
    std::unique_ptr<DiagnosticsLog> ownDiagnostics_; // a preview launch's own log
    DiagnosticsLog* diagnostics_ = nullptr;
    std::vector<JobHandle> feedbackJobs_;

    bool telemetryEnabled_ = false;
    bool analyticsClientConfigured_ = false;
    bool consentDecided_ = false;
    bool consentPromptVisible_ = false;
    bool keptApart_ = false; // opened in a preview folder of its own
    bool feedbackPresented_ = false;
    FeedbackMessage::Kind feedbackDraftKind_ = FeedbackMessage::Kind::idea;
    bool diagnosticsPresented_ = false;
    int queuedFeedbackCount_ = 0;
    std::optional<DiagnosticsReport::LastBackup> lastBackup_;
    std::optional<SaveFailure> error_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(InsightsModel::Changes)

} // namespace vesk
