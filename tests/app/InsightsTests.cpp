// Consent, feedback and diagnostics flows of the model.
#include "ModelFixture.h"

#include "app/model/UsageAnalyticsSink.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/Telemetry.h"

#include <sys/stat.h>

#include <thread>

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

TEST(Insights, SubmittedFeedbackIsTrimmedAttachedAndOnDiskAfterQuit)
{
    FakeServices fakes;
    {
        auto model = fakes.makeModel();
        model->submitFeedback(FeedbackMessage::Kind::problem, "\n hi \n", std::string("  "), true);
        // Quitting right away still leaves the message in the queue file.
    }
    const auto queued = Json::parse(readFile(FeedbackQueue::defaultURL()));
    ASSERT_EQ(queued.size(), 1u);
    const FeedbackMessage message = FeedbackMessage::fromJson(queued[0]);
    EXPECT_EQ(message.text, "hi");
    EXPECT_FALSE(message.email);
    EXPECT_EQ(message.kind, FeedbackMessage::Kind::problem);
    ASSERT_TRUE(message.diagnostics);
    EXPECT_NE(message.diagnostics->find(message.installID), std::string::npos);

    auto restarted = fakes.makeModel();
    EXPECT_EQ(restarted->queuedFeedbackCount(), 1);
    restarted->flushFeedbackQueue();
    EXPECT_TRUE(waitUntil([&] { return restarted->feedback().pendingCount() == 1 && restarted->queuedFeedbackCount() == 1; }));
}

TEST(Insights, ConsentPromptShowsOnlyWhileUndecided)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    int shows = 0;
    QObject::connect(model.get(), &AppState::consentPromptVisibleChanged, [&] { ++shows; });
    model->maybePromptForConsent();
    model->maybePromptForConsent();
    EXPECT_EQ(shows, 1);
    model->setConsentPromptVisible(false);
    model->telemetry().setConsent(false);
    model->refreshTelemetryFlags();
    EXPECT_TRUE(model->consentDecided());
    model->maybePromptForConsent();
    EXPECT_FALSE(model->consentPromptVisible());
}

TEST(Insights, ConsentAnswerIsStoredLoggedAndClosesTheCard)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->maybePromptForConsent();
    for (const bool granted : {false, true, false, true}) {
        model->setUsageConsent(granted);
        EXPECT_EQ(model->telemetryEnabled(), granted);
        EXPECT_TRUE(model->consentDecided());
        EXPECT_FALSE(model->consentPromptVisible());
        EXPECT_EQ(model->diagnostics().recent().back().text, granted ? "analytics enabled" : "analytics disabled");
    }
    EXPECT_EQ(model->diagnostics().recent().size(), 4u);
    model->maybePromptForConsent();
    EXPECT_FALSE(model->consentPromptVisible());

    // Delete & stop: log emptied, consent denied, the install id kept, no log line.
    model->telemetry().track("import_started", TelemetryKind::info, {});
    const std::string id = model->telemetry().installID();
    model->deleteUsageDataAndStop();
    EXPECT_TRUE(model->telemetry().recentEvents().empty());
    EXPECT_FALSE(model->telemetryEnabled());
    EXPECT_EQ(model->telemetry().installID(), id);
    EXPECT_EQ(model->diagnostics().recent().size(), 4u);
}

TEST(Insights, EveryReportOutputShowsOnlyRedactedBreadcrumbs)
{
    FakeServices fakes;
    // A log written by an older build that stored a raw home path, there before the log loads.
    const double now = dates::toSecondsSince2001(fakes.services->clock->now());
    writeFile(DiagnosticsLog::defaultURL(), "[{\"date\":" + std::to_string(now - 60) + ",\"text\":\"ERR old /home/ann/Pictures/raw.jpg\"}]");
    auto model = fakes.makeModel();
    model->diagnostics().log("import /home/ann/Pictures/x.jpg from /media/ann/CARD/DCIM/100/x.jpg");

    const auto check = [](const std::string& text) {
        EXPECT_NE(text.find("<home>/"), std::string::npos) << text;
        EXPECT_NE(text.find("/Volumes/<card>/DCIM/"), std::string::npos) << text;
        EXPECT_EQ(text.find("ann"), std::string::npos) << text;
        EXPECT_EQ(text.find("CARD"), std::string::npos) << text;
    };
    std::string preview;
    for (const auto& line : model->makeDiagnosticsReport().previewLines(4)) preview += line + "\n";
    check(preview);
    EXPECT_NE(preview.find("ERR old <home>/"), std::string::npos) << preview;

    const auto inspected = model->inspectDiagnostics();
    ASSERT_TRUE(inspected.file);
    check(readFile(*inspected.file));

    fakes.saveLocationChooser->answers.push_back(QStringLiteral("/x/Vesk-Diagnostics.txt"));
    EXPECT_FALSE(model->saveText(model->renderDiagnosticsReport(), "Vesk-Diagnostics.txt"));
    check(fakes.saveLocationChooser->writes.at(0).bytes.toStdString());

    model->submitFeedback(FeedbackMessage::Kind::problem, "hi", std::nullopt, true);
    model->waitForFeedback();
    check(readFile(model->feedback().url()));
}

TEST(Insights, InspectionWritesAPrivateFileAndOpensOnlyWhatWasWritten)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto outcome = model->inspectDiagnostics();
    const auto& file = outcome.file;
    ASSERT_TRUE(file);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(file->parent_path(), fs::path(std::getenv("XDG_RUNTIME_DIR")) / "Vesk");
    EXPECT_TRUE(file->filename().string().starts_with("Vesk-Diagnostics-"));
    struct stat st {};
    ASSERT_EQ(::stat(file->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(fakes.urlOpener->opened.size(), 1u);

    // A file where the private folder belongs: nothing is written, nothing opened, the error shown.
    fs::remove_all(file->parent_path());
    writeFile(file->parent_path(), "in the way");
    fs::remove_all(support::cachesRoot() / "Vesk");
    writeFile(support::cachesRoot() / "Vesk", "in the way");
    const auto failed = model->inspectDiagnostics();
    EXPECT_FALSE(failed.file);
    EXPECT_EQ(fakes.urlOpener->opened.size(), 1u);
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->starts_with("Could not save file: "));
}

TEST(Insights, SaveTextReportsAFailedWriteAndIgnoresACancel)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    EXPECT_FALSE(model->saveText("report", "Vesk-Diagnostics.txt"));
    EXPECT_EQ(fakes.saveLocationChooser->asks.at(0).suggestedName, "Vesk-Diagnostics.txt");
    fakes.saveLocationChooser->answers.push_back(QStringLiteral("/x/out.txt"));
    fakes.saveLocationChooser->writeFailure = QStringLiteral("No space left on device");
    EXPECT_EQ(model->saveText("report", "Vesk-Diagnostics.txt"), "Could not save file: No space left on device");
}

TEST(UsageAnalyticsSink, FirstSendsFromTwoThreadsInitialiseTheClientOnce)
{
    FakeAnalyticsClient client;
    UsageAnalyticsSink a("11111111-2222-3333-4444-555555555555", std::nullopt, client);
    UsageAnalyticsSink b("11111111-2222-3333-4444-555555555555", std::nullopt, client);
    TelemetryEvent event;
    event.name = "import_completed";
    event.properties = {TelemetryProperty("files", "1"), TelemetryProperty("files", "2")};
    std::thread t1([&] { a.send(event, "ID"); });
    std::thread t2([&] { b.send(event, "ID"); });
    t1.join();
    t2.join();
    EXPECT_EQ(client.initializeCount.load(), 1);
    const auto sent = client.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].parameters.at("files"), "2");
    EXPECT_EQ(sent[0].userID, "ID");
}

} // namespace
} // namespace vesk::test
