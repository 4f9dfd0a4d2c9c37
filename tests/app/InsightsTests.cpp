// Consent, feedback and diagnostics flows of the model.
#include "ModelFixture.h"

#include "app/model/UsageAnalyticsSink.h"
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

TEST(Insights, InspectionWritesAPrivateFileAndOpensOnlyWhatWasWritten)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto file = model->inspectDiagnostics();
    ASSERT_TRUE(file);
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
    EXPECT_FALSE(model->inspectDiagnostics());
    EXPECT_EQ(fakes.urlOpener->opened.size(), 1u);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->starts_with("Could not save file: "));
}

TEST(Insights, SaveTextReportsAFailedWriteAndIgnoresACancel)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->saveText("report", "Vesk-Diagnostics.txt");
    EXPECT_EQ(fakes.saveLocationChooser->asks.at(0).suggestedName, "Vesk-Diagnostics.txt");
    EXPECT_FALSE(model->errorMessage());
    fakes.saveLocationChooser->answers.push_back(QStringLiteral("/x/out.txt"));
    fakes.saveLocationChooser->writeFailure = QStringLiteral("No space left on device");
    model->saveText("report", "Vesk-Diagnostics.txt");
    EXPECT_EQ(model->errorMessage(), "Could not save file: No space left on device");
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
