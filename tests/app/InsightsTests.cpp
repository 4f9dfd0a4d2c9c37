// Consent, feedback and diagnostics flows of the model.
#include "ModelFixture.h"

#include "app/model/UsageAnalyticsSink.h"
#include "app/screens/insights/ConsentCard.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/Telemetry.h"

#include <QAbstractButton>
#include <QProcess>

#include <csignal>

#include <sys/stat.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace fs = std::filesystem;

// The inner scope destroys the first model before the queue file is read, so the check proves the
// message was on disk at quit. The second model, built from the same fakes, then plays the next
// launch over that file.
TEST(Insights, SubmittedFeedbackIsTrimmedAttachedAndOnDiskAfterQuit)
{
    FakeServices fakes;
    {
        auto model = fakes.makeModel();
        // The text "\n hi \n" must come back as "hi". The email of only spaces must come back as
        // no email at all. The final true must make the message carry a diagnostics report.
        model->insights().submitFeedback(FeedbackMessage::Kind::problem, "\n hi \n", std::string("  "), true);
        // Quitting right away still leaves the message in the queue file.
    }
    const auto queued = Json::parse(readFile(FeedbackQueue::defaultURL()));
    ASSERT_EQ(queued.size(), 1u);
    const FeedbackMessage message = FeedbackMessage::fromJson(queued[0]);
    EXPECT_EQ(message.text, "hi");
    EXPECT_FALSE(message.email);
    EXPECT_EQ(message.kind, FeedbackMessage::Kind::problem);
    ASSERT_TRUE(message.diagnostics);
    // The attached report has to mention the install id that the message itself carries.
    EXPECT_NE(message.diagnostics->find(message.installID), std::string::npos);

    auto restarted = fakes.makeModel();
    // The restarted model finds the one message left in the queue.
    EXPECT_EQ(restarted->insights().queuedFeedbackCount(), 1);
    restarted->insights().flushFeedbackQueue();
    // After the flush, the message counts as pending in the feedback service and also stays
    // queued. waitUntil polls because these counts are not yet final when the call returns.
    EXPECT_TRUE(waitUntil([&] { return restarted->insights().feedback().pendingCount() == 1 && restarted->insights().queuedFeedbackCount() == 1; }));
}

TEST(Insights, ConsentPromptShowsOnlyWhileUndecided)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    InsightsModel& insights = model->insights();
    int shows = 0;
    // Only changed signals whose flags include prompt are counted, so other changes do not raise
    // the count.
    QObject::connect(&insights, &InsightsModel::changed, [&](InsightsModel::Changes what) {
        if (what & InsightsModel::Change::prompt) ++shows;
    });
    // A completed backup keeps its facts for the report and asks once.
    const DiagnosticsReport::LastBackup facts{12, 2, 30, true};
    insights.backupCompleted(facts);
    insights.promptForConsent();
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(insights.consentPromptVisible());
    EXPECT_EQ(insights.lastBackup(), facts);

    // Decided (here without the card): the next launch never asks.
    model->telemetry().setConsent(false);
    insights.refreshConsent();
    EXPECT_TRUE(insights.consentDecided());
    model.reset();
    // A new model from the same fakes acts as the next launch. Without any prompt call, a
    // completed backup must leave the card hidden.
    auto again = fakes.makeModel();
    again->insights().backupCompleted(facts);
    EXPECT_FALSE(again->insights().consentPromptVisible());
}

TEST(Insights, ConsentAnswerIsStoredLoggedAndClosesTheCard)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->insights().promptForConsent();
    // The answers alternate four times. Each one must flip telemetry, keep consent decided and
    // hide the card, and each must add exactly one log line.
    for (const bool granted : {false, true, false, true}) {
        model->insights().setUsageConsent(granted);
        EXPECT_EQ(model->insights().telemetryEnabled(), granted);
        EXPECT_TRUE(model->insights().consentDecided());
        EXPECT_FALSE(model->insights().consentPromptVisible());
        EXPECT_EQ(model->diagnostics().recent().back().text, granted ? "analytics enabled" : "analytics disabled");
    }
    // Four entries means the log held nothing else: one line per answer and no other lines.
    EXPECT_EQ(model->diagnostics().recent().size(), 4u);
    // Once an answer exists, asking again must not show the card.
    model->insights().promptForConsent();
    EXPECT_FALSE(model->insights().consentPromptVisible());

    // Delete & stop: log emptied, consent denied, the install id kept, no log line.
    model->telemetry().track("import_started", TelemetryKind::info, {});
    const std::string id = model->telemetry().installID();
    model->insights().deleteUsageDataAndStop();
    EXPECT_TRUE(model->telemetry().recentEvents().empty());
    EXPECT_FALSE(model->insights().telemetryEnabled());
    EXPECT_EQ(model->telemetry().installID(), id);
    // Still four entries: deleting the data and stopping adds no log line of its own.
    EXPECT_EQ(model->diagnostics().recent().size(), 4u);
}

// The launch killed at once after "Not now" (run by the test below as a process of its own): it
// answers on the real card over the support folder it is given, then ends by SIGKILL.
TEST(InsightsLaunch, AnswersNotNowAndIsKilled)
{
    const char* data = std::getenv("VESK_TEST_CONSENT_DATA");
    // Run directly, this test is skipped. Only the parent test sets the variable that gives it a
    // data folder.
    if (!data) GTEST_SKIP() << "runs only as the child of ConsentAnswerLastsAcrossLaunches";
    // Pointing XDG_DATA_HOME at the parent's folder makes the stored answer land where the
    // parent's later models will read it.
    setenv("XDG_DATA_HOME", data, 1);
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->insights().backupCompleted({12, 2, 30, true});
    ASSERT_TRUE(model->insights().consentPromptVisible());
    ConsentCard card(*model);
    card.resize(900, 700);
    card.show();
    // The button is found by its object name. The assert stops the child if the card no longer has
    // it.
    auto* notNow = card.findChild<QAbstractButton*>(QStringLiteral("notNow"));
    ASSERT_NE(notNow, nullptr);
    // Clicking "Not now" must both store an answer and close the card. After that, the process is
    // killed without a normal shutdown.
    notNow->click();
    ASSERT_FALSE(model->insights().consentPromptVisible());
    ::raise(SIGKILL);
}

TEST(Insights, ConsentAnswerLastsAcrossLaunches)
{
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The parent's own XDG_DATA_HOME is handed to the child, so both processes share one support
    // folder.
    env.insert(QStringLiteral("VESK_TEST_CONSENT_DATA"), QString::fromLocal8Bit(std::getenv("XDG_DATA_HOME")));
    first.setProcessEnvironment(env);
    // Merged channels put the child's whole output into the failure messages below.
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=InsightsLaunch.AnswersNotNowAndIsKilled")});
    // The child gets up to 120 seconds to finish.
    ASSERT_TRUE(first.waitForFinished(120'000));
    const std::string output = first.readAll().toStdString();
    // A crash exit with code SIGKILL proves the child reached its last line. A failed assertion
    // there returns from the test before the kill, so the child would end with a normal exit
    // instead.
    ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << output;
    ASSERT_EQ(first.exitCode(), SIGKILL) << output;

    const DiagnosticsReport::LastBackup facts{3, 1, 5, true};
    // A null entry means the preview variable is left unset, which is the ordinary launch. The
    // other two entries set it.
    for (const char* preview : {static_cast<const char*>(nullptr), "Calendar", ""}) {
        // The launches after it: an ordinary one, and ones with the preview variable left set to
        // no screen's name (their usage statistics are kept apart from the user's).
        SCOPED_TRACE(preview ? std::string("VESK_PREVIEW=") + preview : std::string("ordinary launch"));
        if (preview) setenv("VESK_PREVIEW", preview, 1);
        FakeServices fakes;
        auto model = fakes.makeModel();
        model->insights().backupCompleted(facts);
        // After "Not now", no later launch shows the card, and telemetry stays off.
        EXPECT_FALSE(model->insights().consentPromptVisible());
        EXPECT_FALSE(model->insights().telemetryEnabled());
        // The variable is cleared at the end of each round, so it does not reach the next round or
        // the final model.
        unsetenv("VESK_PREVIEW");
    }
    FakeServices fakes;
    auto model = fakes.makeModel();
    // Launches made with the preview variable set must not have changed or cleared the stored
    // answer.
    EXPECT_TRUE(model->insights().consentDecided()) << "the answer is still the user's";
}

TEST(Insights, EveryReportOutputShowsOnlyRedactedBreadcrumbs)
{
    FakeServices fakes;
    // A log written by an older build that stored a raw home path, there before the log loads.
    const double now = dates::toSecondsSince2001(fakes.services->clock->now());
    writeFile(DiagnosticsLog::defaultURL(), "[{\"date\":" + std::to_string(now - 60) + ",\"text\":\"ERR old /home/ann/Pictures/raw.jpg\"}]");
    auto model = fakes.makeModel();
    // One line holds both a home path and a path on a mounted card, so both kinds of redaction are
    // tested at once.
    model->diagnostics().log("import /home/ann/Pictures/x.jpg from /media/ann/CARD/DCIM/100/x.jpg");

    // Every output must show the home and card placeholders, and must keep neither the user name
    // nor the card's volume name.
    const auto check = [](const std::string& text) {
        EXPECT_NE(text.find("<home>/"), std::string::npos) << text;
        EXPECT_NE(text.find("/media/<card>/DCIM/"), std::string::npos) << text;
        EXPECT_EQ(text.find("ann"), std::string::npos) << text;
        EXPECT_EQ(text.find("CARD"), std::string::npos) << text;
    };
    std::string preview;
    // The preview lines are joined with newlines so that one text can be checked.
    for (const auto& line : model->insights().makeDiagnosticsReport().previewLines(4)) preview += line + "\n";
    check(preview);
    // The entry loaded from the older file is redacted as well, not just lines logged by this run.
    EXPECT_NE(preview.find("ERR old <home>/"), std::string::npos) << preview;

    const auto inspected = model->insights().inspectDiagnostics();
    ASSERT_TRUE(inspected.file);
    check(readFile(*inspected.file));

    // The fake chooser answers with this path. saveText returns no failure, and the bytes it wrote
    // are then checked.
    fakes.saveLocationChooser->answers.push_back(QStringLiteral("/x/Vesk-Diagnostics.txt"));
    EXPECT_FALSE(model->insights().saveText(model->insights().renderDiagnosticsReport(), "Vesk-Diagnostics.txt", "Save"));
    check(fakes.saveLocationChooser->writes.at(0).bytes.toStdString());

    // Feedback with diagnostics attached is the fourth output. It is read from the feedback
    // service's file after the send has finished.
    model->insights().submitFeedback(FeedbackMessage::Kind::problem, "hi", std::nullopt, true);
    model->insights().waitForFeedback();
    check(readFile(model->insights().feedback().url()));
}

TEST(Insights, InspectionWritesAPrivateFileAndOpensOnlyWhatWasWritten)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const auto outcome = model->insights().inspectDiagnostics();
    const auto& file = outcome.file;
    ASSERT_TRUE(file);
    EXPECT_FALSE(outcome.error);
    // The inspection file goes into a Vesk folder under XDG_RUNTIME_DIR.
    EXPECT_EQ(file->parent_path(), fs::path(std::getenv("XDG_RUNTIME_DIR")) / "Vesk");
    EXPECT_TRUE(file->filename().string().starts_with("Vesk-Diagnostics-"));
    struct stat st {};
    ASSERT_EQ(::stat(file->c_str(), &st), 0);
    // The file must be readable by the owner only (0600), and its folder must be 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The written file is opened exactly once.
    ASSERT_EQ(fakes.urlOpener->opened.size(), 1u);

    // A file where the private folder belongs: nothing is written, nothing opened, the error shown.
    fs::remove_all(file->parent_path());
    writeFile(file->parent_path(), "in the way");
    fs::remove_all(support::cachesRoot() / "Vesk");
    writeFile(support::cachesRoot() / "Vesk", "in the way");
    const auto failed = model->insights().inspectDiagnostics();
    EXPECT_FALSE(failed.file);
    // The opener count stays at one: a failed inspection opens nothing.
    EXPECT_EQ(fakes.urlOpener->opened.size(), 1u);
    ASSERT_TRUE(failed.error);
    EXPECT_FALSE(failed.error->detail.empty());
    // The same error is also kept as the model's current error.
    EXPECT_EQ(model->insights().error(), failed.error);
}

// Restores an environment variable when the test ends.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    // A null value unsets the variable. The previous value, if there was one, is remembered first.
    ScopedEnv(std::string n, const char* value) : name(std::move(n))
    {
        if (const char* v = std::getenv(name.c_str())) old = v;
        if (value) ::setenv(name.c_str(), value, 1);
        else ::unsetenv(name.c_str());
    }
    // This runs even when an ASSERT ends a loop round early, so a failed case never leaks its
    // environment into later tests.
    ~ScopedEnv()
    {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

TEST(Insights, InspectionFallsBackToTheCacheFolderWhenTheRuntimeFolderIsUnusable)
{
    const fs::path runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path cache = support::cachesRoot() / "Vesk";
    struct Case {
        const char* what;
        std::optional<std::string> runtimeDir; // none: unset
        std::function<void()> prepare;
        fs::path expectedFolder;
    };
    // Unset, empty and relative values, and a file where the runtime folder belongs, all fall back
    // to the cache folder. A runtime folder that already exists with mode 0755 is still used, but
    // it must end up as 0700.
    const std::vector<Case> cases{
        {"unset", std::nullopt, [] {}, cache},
        {"empty", std::string(), [] {}, cache},
        {"relative", std::string("run/user"), [] {}, cache},
        {"a file in the way", runtime.string(), [&] { writeFile(runtime / "Vesk", "in the way"); }, cache},
        {"open to others", runtime.string(), [&] { fs::create_directories(runtime / "Vesk"); ::chmod((runtime / "Vesk").c_str(), 0755); },
         runtime / "Vesk"},
    };
    for (const auto& c : cases) {
        // Both folders are removed before each case, so leftovers from one case cannot decide the
        // next.
        fs::remove_all(runtime / "Vesk");
        fs::remove_all(cache);
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtimeDir ? c.runtimeDir->c_str() : nullptr);
        c.prepare();
        FakeServices fakes;
        auto model = fakes.makeModel();
        const auto outcome = model->insights().inspectDiagnostics();
        ASSERT_TRUE(outcome.file) << c.what << ": " << (outcome.error ? outcome.error->detail : "");
        EXPECT_EQ(outcome.file->parent_path(), c.expectedFolder) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat(c.expectedFolder.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
        ASSERT_EQ(::stat(outcome.file->c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
        ASSERT_EQ(fakes.urlOpener->opened.size(), 1u) << c.what;
        // What was opened must be exactly the file that was written, not just any file.
        EXPECT_EQ(fakes.urlOpener->opened[0].toLocalFile().toStdString(), outcome.file->string()) << c.what;
    }
}

// Delivers every message; while the gate is closed, a delivery waits for the test to open it.
struct GatedDeliveringSink final : FeedbackSink {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = true;
    std::vector<std::string> offered;
    bool send(const FeedbackMessage& m) override
    {
        std::unique_lock guard(lock);
        offered.push_back(m.text);
        entered = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return open; });
        return true;
    }
};

TEST(Insights, QueueJobsRunOneAtATimeSoADeliveringSinkGetsEachMessageOnce)
{
    FakeServices fakes;
    auto sink = std::make_shared<GatedDeliveringSink>();
    fakes.services->feedbackSink = sink;
    auto model = fakes.makeModel();
    // Waiting here keeps the start-up flush from overlapping the first round.
    model->insights().waitForFeedback(); // the start-up flush of an empty queue
    // Each round: two "Try now" clicks while the submit's own flush is still delivering. Run
    // side by side, a flush would copy the queue before the other removed the message and offer
    // it again; the rounds give such an overlap many chances to show.
    std::vector<std::string> submitted;
    for (int round = 0; round < 20; ++round) {
        {
            // The gate is closed and the flag cleared under the lock, before the submit can reach
            // send.
            std::lock_guard guard(sink->lock);
            sink->entered = false;
            sink->open = false;
        }
        submitted.push_back("message " + std::to_string(round));
        model->insights().submitFeedback(FeedbackMessage::Kind::idea, submitted.back(), std::nullopt, false);
        {
            // This wait ensures the two extra flushes below are requested while a delivery is
            // blocked inside send.
            std::unique_lock guard(sink->lock);
            ASSERT_TRUE(sink->changed.wait_for(guard, std::chrono::seconds(30), [&] { return sink->entered; }));
        }
        model->insights().flushFeedbackQueue();
        model->insights().flushFeedbackQueue();
        {
            std::lock_guard guard(sink->lock);
            sink->open = true;
        }
        // Notifying after the lock is released lets the blocked send wake up and finish.
        sink->changed.notify_all();
        model->insights().waitForFeedback();
    }
    // Equal lists mean each message was offered exactly once, and in the order it was submitted.
    EXPECT_EQ(sink->offered, submitted);
    EXPECT_EQ(model->insights().feedback().pendingCount(), 0u);
    EXPECT_TRUE(waitUntil([&] { return model->insights().queuedFeedbackCount() == 0; }));
    // After the last delivery, the queue file holds an empty JSON array.
    EXPECT_EQ(Json::parse(readFile(FeedbackQueue::defaultURL())), Json::array());
}

TEST(Insights, SaveTextReportsAFailedWriteAndIgnoresACancel)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    // No answer is queued in the chooser, so this first call counts as a cancel and reports no
    // failure. The ask still records the suggested name and the message.
    EXPECT_FALSE(model->insights().saveText("report", "Vesk-Diagnostics.txt", "Where to?"));
    EXPECT_EQ(fakes.saveLocationChooser->asks.at(0).suggestedName, "Vesk-Diagnostics.txt");
    EXPECT_EQ(fakes.saveLocationChooser->asks.at(0).message, "Where to?");
    fakes.saveLocationChooser->answers.push_back(QStringLiteral("/x/out.txt"));
    // The chooser's write failure text comes back as the SaveFailure detail and is also stored as
    // the model's error.
    fakes.saveLocationChooser->writeFailure = QStringLiteral("No space left on device");
    const InsightsModel::SaveFailure noSpace{"No space left on device"};
    EXPECT_EQ(model->insights().saveText("report", "Vesk-Diagnostics.txt", "Where to?"), noSpace);
    EXPECT_EQ(model->insights().error(), noSpace);
}

TEST(UsageAnalyticsSink, FirstSendsFromTwoThreadsInitialiseTheClientOnce)
{
    FakeAnalyticsClient client;
    // Both sinks are built with the same arguments and share one client.
    UsageAnalyticsSink a("11111111-2222-3333-4444-555555555555", std::nullopt, client);
    UsageAnalyticsSink b("11111111-2222-3333-4444-555555555555", std::nullopt, client);
    TelemetryEvent event;
    event.name = "import_completed";
    event.properties = {TelemetryProperty("files", "1"), TelemetryProperty("files", "2")};
    // The first sends run from two threads at once, yet the client must be initialised only once.
    std::thread t1([&] { a.send(event, "ID"); });
    std::thread t2([&] { b.send(event, "ID"); });
    t1.join();
    t2.join();
    EXPECT_EQ(client.initializeCount.load(), 1);
    const auto sent = client.sent();
    ASSERT_EQ(sent.size(), 2u);
    // The two properties share the name "files", and the later value, "2", is the one sent. Both
    // events are the same, so checking the first one is enough.
    EXPECT_EQ(sent[0].parameters.at("files"), "2");
    EXPECT_EQ(sent[0].userID, "ID");
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
